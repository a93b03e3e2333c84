#include "talvoapps/src/controls/device/shake_state_registry.h"

#include "base/ascii.h"
#include "base/notifier.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace talvoapps {

namespace {

constexpr std::chrono::microseconds kLongestWindow = std::chrono::seconds(60);

bool isAxis(std::string_view token) { return token == "x" || token == "y" || token == "z"; }

bool isMode(std::string_view token) { return token == "value" || token == "total" || token == "avg" || token == "max"; }

std::vector<std::string_view> tokensOf(std::string_view path) {
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        std::size_t dot = path.find('.', start);
        tokens.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return tokens;
        start = dot + 1;
    }
}

std::map<std::string, std::shared_ptr<ShakeSensorState>, std::less<>>& sensors() {
    static auto* made = [] {
        auto* map = new std::map<std::string, std::shared_ptr<ShakeSensorState>, std::less<>>();
        base::ResettableState::join("ShakeStateRegistry", [map] { map->clear(); });
        return map;
    }();
    return *made;
}

} // namespace

void ShakeSensorState::addSample(const AccelSample& sample) {
    // Kept in time order, which the windows' cut relies on; a late sample goes into its place.
    if (samples.empty() || samples.back().timeMs <= sample.timeMs) {
        samples.push_back(sample);
    } else {
        samples.insert(std::upper_bound(samples.begin(), samples.end(), sample,
                                        [](const AccelSample& a, const AccelSample& b) { return a.timeMs < b.timeMs; }),
                       sample);
    }
    const std::int64_t oldest = sample.timeMs - kLongestWindow.count() / 1000;
    while (!samples.empty() && samples.front().timeMs < oldest) samples.pop_front();
}

bool ShakeSensorState::validPath(std::string_view path) {
    if (path.empty()) return false;
    bool axis = false, mode = false, window = false;
    for (std::string_view token : tokensOf(path)) {
        bool* seen = isAxis(token) ? &axis : isMode(token) ? &mode : parseWindow(token) ? &window : nullptr;
        if (!seen || *seen) return false;
        *seen = true;
    }
    return mode || window;
}

std::optional<std::chrono::microseconds> ShakeSensorState::parseWindow(std::string_view token) {
    // Digits, an optional fraction, then "s" or "ms".
    const bool milliseconds = token.ends_with("ms");
    if (!milliseconds && !token.ends_with("s")) return std::nullopt;
    const std::string_view number = token.substr(0, token.size() - (milliseconds ? 2 : 1));
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "0" : number.substr(point + 1);
    if (whole.empty() || fraction.empty() || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    double value = 0; // from_chars reads "." whatever the locale says
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range)
        return whole.find_first_not_of('0') == std::string_view::npos ? std::chrono::microseconds(0) : kLongestWindow;
    const double micros = std::round(value * (milliseconds ? 1000.0 : 1000000.0));
    if (micros > static_cast<double>(kLongestWindow.count())) return kLongestWindow;
    return std::chrono::microseconds(static_cast<std::int64_t>(micros));
}

double ShakeSensorState::compute(std::string_view path) const {
    std::optional<std::string_view> axis;
    std::string_view mode = "value";
    std::optional<std::chrono::microseconds> window;
    for (std::string_view token : tokensOf(path)) {
        if (isAxis(token)) axis = token;
        else if (isMode(token)) mode = token;
        else window = parseWindow(token);
    }
    if (!window) return rounded(samples.empty() ? 0 : samples.back().valueFor(axis));
    if (samples.empty()) return rounded(0);
    // The axis read once, not per sample: a full window holds thousands of them.
    const int index = !axis ? -1 : *axis == "x" ? 0 : *axis == "y" ? 1 : 2;
    auto valueOf = [index](const AccelSample& sample) {
        switch (index) {
        case 0: return std::abs(sample.x);
        case 1: return std::abs(sample.y);
        case 2: return std::abs(sample.z);
        default: return std::sqrt(sample.x * sample.x + sample.y * sample.y + sample.z * sample.z);
        }
    };
    // Sample times are whole milliseconds and come in order; the window keeps those not before
    // its start.
    const double start = static_cast<double>(samples.back().timeMs) * 1000 - static_cast<double>(window->count());
    auto first = std::partition_point(samples.begin(), samples.end(), [start](const AccelSample& sample) {
        return static_cast<double>(sample.timeMs) * 1000 < start;
    });
    if (first == samples.end()) return rounded(0);
    double result = 0;
    if (mode == "max") {
        result = valueOf(*first);
        for (auto it = first; it != samples.end(); ++it) result = std::max(result, valueOf(*it));
    } else if (mode == "total") {
        for (auto it = std::next(first); it != samples.end(); ++it)
            result += valueOf(*it) * static_cast<double>(it->timeMs - std::prev(it)->timeMs) / 1000;
    } else {
        for (auto it = first; it != samples.end(); ++it) result += valueOf(*it);
        result /= static_cast<double>(std::distance(first, samples.end()));
    }
    return rounded(result);
}

void ShakeSensorState::refresh() {
    for (const auto& [path, notifier] : readings) notifier->setValue(base::Value(compute(path)));
}

double ShakeSensorState::rounded(double value) const {
    if (!std::isfinite(value)) return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(precision, 0, 10), value);
    return std::strtod(text, nullptr);
}

std::shared_ptr<ShakeSensorState> ShakeStateRegistry::registerSensor(std::string_view id) {
    const std::string key = base::toLowerAscii(id);
    auto& all = sensors();
    auto found = all.find(key);
    if (found == all.end()) found = all.emplace(key, std::make_shared<ShakeSensorState>(key)).first;
    return found->second;
}

void ShakeStateRegistry::unregisterSensor(std::string_view id) {
    auto& all = sensors();
    auto found = all.find(base::toLowerAscii(id));
    if (found == all.end()) return;
    std::shared_ptr<ShakeSensorState> state = found->second;
    all.erase(found);
    if (const auto& removed = onRemove().get())
        for (const auto& [path, notifier] : state->readings) removed(state->id + "." + path);
}

RyxVariablePtr ShakeStateRegistry::materialize(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    auto& all = sensors();
    auto found = all.find(name.substr(0, dot));
    const std::string_view path = name.substr(dot + 1);
    if (found == all.end() || !ShakeSensorState::validPath(path)) return nullptr;
    ShakeSensorState& state = *found->second;
    auto reading = state.readings.find(path);
    if (reading == state.readings.end())
        reading = state.readings.emplace(std::string(path), std::make_shared<RyxVariable>(base::Value(0.0))).first;
    RyxVariablePtr notifier = reading->second;
    if (const auto& materialized = onMaterialize().get()) materialized(std::string(name), notifier);
    notifier->setValue(base::Value(state.compute(path)));
    return notifier;
}

base::Hook<ShakeStateRegistry::Materialized>& ShakeStateRegistry::onMaterialize() {
    static base::Hook<Materialized> hook("ShakeStateRegistry::onMaterialize");
    return hook;
}

base::Hook<ShakeStateRegistry::Removed>& ShakeStateRegistry::onRemove() {
    static base::Hook<Removed> hook("ShakeStateRegistry::onRemove");
    return hook;
}

} // namespace talvoapps
