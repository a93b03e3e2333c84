#include "talvoapps/src/controls/element/id_readings.h"

#include "talvoapps/src/controls/language/element_readings.h"

#include "base/hook.h"

#include <algorithm>

namespace talvoapps {

namespace {

base::Hook<RyxIdReadings::Publisher>& publisher() {
    static base::Hook<RyxIdReadings::Publisher> instance("RyxIdReadings publisher");
    return instance;
}

} // namespace

void RyxIdReadings::setPublisher(Publisher value) { publisher().set(std::move(value)); }

RyxIdReadings::~RyxIdReadings() = default;

void RyxIdReadings::publishReading(const std::string& key, base::Value value) {
    std::optional<std::string> id = readingsId();
    if (!id || id->empty()) return;
    auto known =
        std::find_if(readings_.begin(), readings_.end(), [&](const auto& entry) { return entry.first == key; });
    const Publisher& p = publisher().get();
    if (known == readings_.end() || !known->second) {
        // Registered once, at the key's first publication: that value is the one it falls back to.
        if (p.publish) p.publish(*id, key, value, this);
        else MediaStateRegistry::registerReading(*id, key, value, {}, this);
        RyxVariablePtr notifier = MediaStateRegistry::get(*id + "." + key);
        if (known == readings_.end()) readings_.emplace_back(key, notifier);
        else known->second = notifier;
        // A publisher that keeps readings elsewhere is handed every value.
        if (!notifier) return;
        known = std::find_if(readings_.begin(), readings_.end(), [&](const auto& entry) { return entry.first == key; });
    }
    // The registry hands an existing notifier back unchanged, so the value is set every time.
    known->second->setValue(std::move(value));
}

void RyxIdReadings::publishReadings(const std::vector<std::pair<std::string, base::Value>>& readings) {
    for (const auto& [key, value] : readings) publishReading(key, value);
}

void RyxIdReadings::unpublishReadings() {
    std::optional<std::string> id = readingsId();
    if (id && !id->empty() && !readings_.empty()) {
        std::vector<std::string> keys = publishedKeys();
        const Publisher& p = publisher().get();
        if (p.withdraw) p.withdraw(*id, keys, this);
        else MediaStateRegistry::unregisterProperties(*id, keys, this);
    }
    readings_.clear();
}

std::vector<std::string> RyxIdReadings::publishedKeys() const {
    std::vector<std::string> keys;
    keys.reserve(readings_.size());
    for (const auto& entry : readings_) keys.push_back(entry.first);
    return keys;
}

} // namespace talvoapps
