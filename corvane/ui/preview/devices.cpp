#include "corvane/ui/preview/devices.h"

namespace corvane {

const std::vector<DeviceSpec>& kDevices() {
    using enum DeviceKind;
    static const std::vector<DeviceSpec> devices = {
        {"iPhone 15 Pro", phone, 393, 852, 3, 55, Cutout::dynamicIsland, 59, 34},
        {"iPhone 15 Pro Max", phone, 430, 932, 3, 55, Cutout::dynamicIsland, 59, 34},
        {"iPhone 13 mini", phone, 375, 812, 3, 44, Cutout::notch, 50, 34},
        {"iPhone SE", phone, 375, 667, 2, 8, Cutout::none, 20, 0},
        {"Pixel 8", phone, 412, 915, 2.625, 28, Cutout::punchHole, 28, 24},
        {"Galaxy S23", phone, 360, 780, 3, 30, Cutout::punchHole, 28, 24},
        {"iPad mini", tablet, 744, 1133, 2, 24, Cutout::none, 24, 20},
        {"iPad Pro 11", tablet, 834, 1194, 2, 24, Cutout::none, 24, 20},
        {"Apple Watch 45mm", watch, 198, 242, 2, 44, Cutout::none, 28, 0},
        {"Pixel Watch", watch, 192, 192, 2, 96, Cutout::none, 20, 20},
        {"MacBook Air 13", desktop, 1280, 832, 2, 10, Cutout::none, 0, 0},
        {"Desktop 1440", desktop, 1440, 900, 1, 8, Cutout::none, 0, 0},
    };
    return devices;
}

const DeviceSpec& deviceNamed(std::string_view name) {
    for (const DeviceSpec& device : kDevices())
        if (device.name == name) return device;
    return kDevices().front();
}

} // namespace corvane
