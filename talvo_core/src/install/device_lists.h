#pragma once

// Device lists: the Android devices adb sees, classified by form factor, emulator, API level and
// what stops them from taking the player, and the iOS devices Apple's devicectl lists (simulators
// left out). Every command is bounded in time; a missing tool or a failing listing gives an empty
// list, never an error.

#include "base/task.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class Value;
}

namespace talvo_core {

class ProcessRunner;

enum class AndroidFormFactor { phone, watch, tv };

struct AndroidDevice {
    std::string serial;
    std::string model;
    AndroidFormFactor formFactor = AndroidFormFactor::phone;
    bool emulator = false;
    int api = 0;
    bool unauthorized = false;
    bool noPermissions = false;

    std::string label() const;
    /// Why the player cannot go to this device, or empty.
    std::string blocker() const;
    bool operator==(const AndroidDevice&) const = default;
};

/// The player's lowest Android API level (Android 7.0).
inline constexpr int kPlayerMinimumApi = 24;

/// One device, emulator or simulator a deploy target can reach.
struct Destination {
    std::string id;
    std::string detail;
    std::string label;
    bool usable = false;
    std::string blocker;
    bool operator==(const Destination&) const = default;
};

class AndroidDeviceScanner {
public:
    explicit AndroidDeviceScanner(ProcessRunner& runner) : runner_(runner) {}

    /// The devices adb reports, ready ones with their properties; sorted phones and TVs before
    /// watches, real devices before emulators, then by model.
    base::Task<std::vector<AndroidDevice>> list();

    /// (serial, state) of one line of "adb devices -l", or none for headers, notices and blanks.
    static std::optional<std::pair<std::string, std::string>> parseDeviceLine(std::string_view line);
    /// The "[name]: [value]" lines of getprop; a later line of the same name wins.
    static std::map<std::string, std::string> parseGetprop(std::string_view output);
    /// The record of a ready device from its properties.
    static AndroidDevice fromProperties(const std::string& serial, const std::map<std::string, std::string>& props);
    static void sort(std::vector<AndroidDevice>& devices);

private:
    ProcessRunner& runner_;
};

struct IosDevice {
    std::string identifier;
    std::string name;
    bool available = false;
    std::optional<bool> developerMode;
    bool wired = false;
    bool operator==(const IosDevice&) const = default;
};

class DeviceScanner {
public:
    explicit DeviceScanner(ProcessRunner& runner) : runner_(runner) {}

    /// Physical iPhones and iPads that devicectl lists; empty without Apple's tools. Output that is
    /// not JSON fails (after its file is removed).
    base::Task<std::vector<IosDevice>> list();
    /// The simulator UDIDs simctl lists, upper-case.
    base::Task<std::set<std::string>> simulatorUdids();
    static bool isSimulator(const base::Value& device, const std::set<std::string>& simulatorUdids);
    /// Developer Mode from the text of "devicectl device info details".
    static std::optional<bool> developerModeOf(std::string_view output);

private:
    base::Task<std::optional<bool>> developerMode(std::string identifier);
    ProcessRunner& runner_;
};

} // namespace talvo_core
