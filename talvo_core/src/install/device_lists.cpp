#include "talvo_core/src/install/device_lists.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "talvo_core/host/adb_locator.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/process_runner.h"

#include <algorithm>
#include <charconv>

namespace talvo_core {

namespace {

constexpr auto kListTime = std::chrono::seconds(20);
constexpr auto kPropsTime = std::chrono::seconds(15);
constexpr auto kXcrunTime = std::chrono::seconds(30);

std::string_view formFactorName(AndroidFormFactor form) {
    switch (form) {
    case AndroidFormFactor::watch: return "Wear OS";
    case AndroidFormFactor::tv: return "Android TV";
    case AndroidFormFactor::phone: break;
    }
    return "Android";
}

int wholeNumber(std::string_view text) {
    text = base::trimAscii(text);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string propertyOf(const std::map<std::string, std::string>& props, const std::string& name) {
    auto found = props.find(name);
    return found == props.end() ? std::string() : found->second;
}

base::Value objectAt(const base::Value& map, std::string_view key) {
    base::Value value = map.get(key);
    return value.isMap() ? value : base::Value::map();
}

} // namespace

std::string AndroidDevice::label() const {
    std::string text = model + " · " + std::string(formFactorName(formFactor));
    if (emulator) text += " emulator";
    if (api >= 1) text += " · API " + std::to_string(api);
    return text;
}

std::string AndroidDevice::blocker() const {
    if (noPermissions) return usbPermissionHint();
    if (unauthorized)
        return "Unauthorized — unlock the device and accept the \"Allow USB debugging?\" prompt, then refresh.";
    if (api >= 1 && api < kPlayerMinimumApi)
        return "Android API " + std::to_string(api) + " is below the player's minimum of " +
               std::to_string(kPlayerMinimumApi) + " (Android 7.0). Use a newer device or emulator.";
    return {};
}

std::optional<std::pair<std::string, std::string>> AndroidDeviceScanner::parseDeviceLine(std::string_view line) {
    line = base::trimAscii(line);
    if (line.empty() || line.starts_with("List of devices") || line.starts_with("*") || line.starts_with("adb server"))
        return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::string_view part : base::splitAt(line, " \t"))
        if (!part.empty()) parts.push_back(part);
    if (parts.size() < 2) return std::nullopt;
    return std::pair{std::string(parts[0]), std::string(parts[1])};
}

std::map<std::string, std::string> AndroidDeviceScanner::parseGetprop(std::string_view output) {
    // Each line reads "[key]: [value]"; the value runs to the line's last "]". Read by hand: a
    // backtracking pattern recursed once per character and overflowed the stack on a long value.
    std::map<std::string, std::string> props;
    for (std::string_view raw : base::splitAt(output, '\n')) {
        std::string_view text = base::trimAscii(raw);
        if (text.size() < 6 || text.front() != '[' || text.back() != ']') continue;
        std::size_t keyEnd = text.find(']');
        if (keyEnd < 2 || keyEnd + 1 >= text.size() || text[keyEnd + 1] != ':') continue;
        std::size_t open = keyEnd + 2;
        while (open < text.size() && base::isAsciiSpace(text[open])) ++open;
        if (open + 1 >= text.size() || text[open] != '[') continue;
        std::string_view value = text.substr(open + 1, text.size() - open - 2);
        if (value.find('\r') != std::string_view::npos) continue;
        props[std::string(text.substr(1, keyEnd - 1))] = std::string(value);
    }
    return props;
}

AndroidDevice AndroidDeviceScanner::fromProperties(const std::string& serial,
                                                   const std::map<std::string, std::string>& props) {
    AndroidDevice device;
    device.serial = serial;
    std::string model(base::trimAscii(propertyOf(props, "ro.product.model")));
    device.model = model.empty() ? serial : model;
    std::string characteristics = propertyOf(props, "ro.build.characteristics");
    device.formFactor = characteristics.find("watch") != std::string::npos ? AndroidFormFactor::watch
                        : characteristics.find("tv") != std::string::npos  ? AndroidFormFactor::tv
                                                                           : AndroidFormFactor::phone;
    device.emulator = serial.starts_with("emulator-") || characteristics.find("emulator") != std::string::npos;
    device.api = wholeNumber(propertyOf(props, "ro.build.version.sdk"));
    return device;
}

void AndroidDeviceScanner::sort(std::vector<AndroidDevice>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const AndroidDevice& a, const AndroidDevice& b) {
        bool aWatch = a.formFactor == AndroidFormFactor::watch;
        bool bWatch = b.formFactor == AndroidFormFactor::watch;
        if (aWatch != bWatch) return !aWatch;
        if (a.emulator != b.emulator) return !a.emulator;
        return a.model < b.model;
    });
}

base::Task<std::vector<AndroidDevice>> AndroidDeviceScanner::list() {
    std::vector<AndroidDevice> devices;
    std::optional<std::string> adb = AdbLocator::find();
    if (!adb) co_return devices;
    std::vector<std::string> listDevices{"devices", "-l"};
    ProcessRunResult listing = co_await runner_.run(*adb, std::move(listDevices), {.timeLimit = kListTime});
    if (listing.exitCode != 0) co_return devices;
    for (std::string_view line : base::splitAt(listing.standardOutput, '\n')) {
        auto parsed = parseDeviceLine(line);
        if (!parsed) continue;
        const auto& [serial, state] = *parsed;
        if (state == "unauthorized") {
            devices.push_back(
                {.serial = serial, .model = serial, .emulator = serial.starts_with("emulator-"), .unauthorized = true});
        } else if (state == "no" && line.find("no permissions") != std::string_view::npos) {
            devices.push_back({.serial = serial, .model = serial, .noPermissions = true});
        } else if (state == "device") {
            std::vector<std::string> getprop{"-s", serial, "shell", "getprop"};
            ProcessRunResult props = co_await runner_.run(*adb, std::move(getprop), {.timeLimit = kPropsTime});
            devices.push_back(fromProperties(serial, props.exitCode == 0 ? parseGetprop(props.standardOutput)
                                                                         : std::map<std::string, std::string>{}));
        }
    }
    sort(devices);
    co_return devices;
}

bool DeviceScanner::isSimulator(const base::Value& device, const std::set<std::string>& simulatorUdids) {
    base::Value hardware = objectAt(device, "hardwareProperties");
    for (base::Value id : {hardware.get("udid"), device.get("identifier")})
        if (id.isString() && simulatorUdids.contains(base::toUpperAscii(id.asString()))) return true;
    std::string reality = hardware.get("reality").asString();
    if (!reality.empty()) return base::toLowerAscii(reality) != "physical";
    return objectAt(device, "connectionProperties").get("transportType").asString() == "sameMachine";
}

std::optional<bool> DeviceScanner::developerModeOf(std::string_view output) {
    std::string text = base::toLowerAscii(output);
    if (text.find("developermodestatus: enabled") != std::string::npos) return true;
    if (text.find("developer mode is disabled") != std::string::npos ||
        text.find("developermodestatus: disabled") != std::string::npos)
        return false;
    return std::nullopt;
}

base::Task<std::optional<bool>> DeviceScanner::developerMode(std::string identifier) {
    if (identifier.empty()) co_return std::nullopt;
    std::vector<std::string> query{"devicectl", "device", "info", "details", "--device", identifier};
    ProcessRunResult details = co_await runner_.run("xcrun", std::move(query), {.timeLimit = kXcrunTime});
    co_return developerModeOf(details.standardOutput + "\n" + details.standardError);
}

base::Task<std::set<std::string>> DeviceScanner::simulatorUdids() {
    std::set<std::string> udids;
    std::vector<std::string> query{"simctl", "list", "devices", "--json"};
    ProcessRunResult listing = co_await runner_.run("xcrun", std::move(query), {.timeLimit = kXcrunTime});
    if (listing.exitCode != 0) co_return udids;
    base::Result<base::Value> parsed = base::parseJson(listing.standardOutput);
    if (!parsed || !parsed->isMap() || !parsed->get("devices").isMap()) co_return udids;
    for (const auto& [runtime, entries] : *parsed->get("devices").asMap()) {
        if (!entries.isList()) continue;
        for (const base::Value& entry : *entries.asList()) {
            std::string udid = entry.isMap() ? entry.get("udid").asString() : std::string();
            if (!udid.empty()) udids.insert(base::toUpperAscii(udid));
        }
    }
    co_return udids;
}

base::Task<std::vector<IosDevice>> DeviceScanner::list() {
    std::vector<IosDevice> devices;
    // devicectl writes its answer to a file; it lives in a private folder, removed in every case.
    base::Result<PrivateFolder> folder = PrivateFolder::make("corvane-devices-");
    if (!folder) co_return devices;
    std::string file = *folder / "devices.json";
    std::vector<std::string> query{"devicectl", "list", "devices", "--json-output", file};
    ProcessRunResult listing = co_await runner_.run("xcrun", std::move(query), {.timeLimit = kXcrunTime});
    if (listing.exitCode != 0) co_return devices;
    base::Result<std::string> text = base::readFile(file);
    if (!text) co_return devices;
    base::Result<base::Value> parsed = base::parseJson(*text);
    if (!parsed) throw base::Exception("devicectl's device list is not JSON: " + parsed.error().message);
    base::Value list = parsed->isMap() ? objectAt(*parsed, "result").get("devices") : base::Value();
    if (!list.isList()) co_return devices;
    std::set<std::string> simulators = co_await simulatorUdids();
    for (const base::Value& entry : *list.asList()) {
        if (!entry.isMap() || isSimulator(entry, simulators)) continue;
        base::Value hardware = objectAt(entry, "hardwareProperties");
        base::Value properties = objectAt(entry, "deviceProperties");
        base::Value connection = objectAt(entry, "connectionProperties");
        std::string platform = base::toLowerAscii(hardware.get("platform").asString());
        std::string type = base::toLowerAscii(hardware.get("deviceType").asString());
        bool phoneOrPad = platform.find("ios") != std::string::npos || platform.find("ipados") != std::string::npos ||
                          type.find("ipad") != std::string::npos || type.find("iphone") != std::string::npos;
        if (!phoneOrPad) continue;
        IosDevice device;
        device.available = connection.get("tunnelState").asString() != "unavailable";
        device.identifier = entry.get("identifier").asString();
        device.name = properties.get("name").asString();
        if (device.name.empty()) device.name = "iOS device";
        if (device.available) device.developerMode = co_await developerMode(device.identifier);
        device.wired = connection.get("transportType").asString() == "wired";
        devices.push_back(std::move(device));
    }
    co_return devices;
}

} // namespace talvo_core
