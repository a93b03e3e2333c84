#include "talvoapps/src/controls/device/sensor_use.h"

#include "base/ascii.h"

namespace talvoapps {

base::Hook<SensorUse>& SensorUse::hook() {
    static base::Hook<SensorUse> instance("SensorUse");
    return instance;
}

void addSensorNames(std::string_view text, SensorNames& names) {
    constexpr std::string_view kMark = "$sensor.";
    for (std::size_t at = text.find(kMark); at != std::string_view::npos; at = text.find(kMark, at + 1)) {
        std::size_t end = at + kMark.size();
        while (end < text.size() && base::isAsciiWordChar(text[end])) ++end;
        if (end > at + kMark.size()) names.emplace(text.substr(at + kMark.size(), end - at - kMark.size()));
    }
}

} // namespace talvoapps
