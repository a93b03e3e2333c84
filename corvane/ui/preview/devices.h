#pragma once

// DeviceSpec: one preview device (its logical screen size, pixel ratio, corner radius, cut-out and
// safe insets) and the table of the devices the developer chooses from, first the default.

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class DeviceKind { phone, tablet, watch, desktop };
enum class Cutout { dynamicIsland, notch, punchHole, none };

struct DeviceSpec {
    std::string name;
    DeviceKind kind = DeviceKind::phone;
    double width = 0;  ///< logical points
    double height = 0; ///< logical points
    double pixelRatio = 1;
    double cornerRadius = 0;
    Cutout cutout = Cutout::none;
    double safeTop = 0;
    double safeBottom = 0;
};

/// The devices in menu order; the first is the default.
const std::vector<DeviceSpec>& kDevices();
/// The device of that exact name, else the first of the table.
const DeviceSpec& deviceNamed(std::string_view name);

} // namespace corvane
