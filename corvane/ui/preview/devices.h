#pragma once

// The preview's devices and finishes: `DeviceSpec`, one device the preview can draw (its logical
// screen size, pixel ratio, screen corner, cut-out and safe insets), the fixed table of twelve the
// developer chooses from, and `DeviceFinish`, the eight body colours with the shades a drawn body
// is painted in. Both are compared by identity: the tables' entries are constants, and other code
// may build further devices at run time (a pane-sized desktop, a store screenshot size).

#include "toolkit/foundation/color.h"

#include <array>
#include <string>
#include <string_view>

namespace corvane {

enum class DeviceKind { phone, tablet, watch, desktop };

/// "Phone", "Tablet", "Watch", "Desktop".
const char* labelOf(DeviceKind kind);
/// The Material symbol shown beside a kind in lists and menus ("phone_iphone" …).
const char* iconOf(DeviceKind kind);

enum class Cutout { dynamicIsland, notch, punchHole, none };

struct DeviceSpec {
    std::string name;
    DeviceKind kind = DeviceKind::phone;
    double width = 0;        ///< logical screen width, points
    double height = 0;       ///< logical screen height, points
    double pixelRatio = 1;   ///< physical pixels per point
    double cornerRadius = 0; ///< screen corner radius, points
    Cutout cutout = Cutout::none;
    double safeTop = 0;    ///< points
    double safeBottom = 0; ///< points

    /// `width` × `pixelRatio`, rounded half away from zero.
    int pxW() const;
    int pxH() const;
    /// "1179 × 2556 px".
    std::string pixels() const;
    /// "393 × 852 pt".
    std::string logical() const;
    /// "@3x", "@2.625x".
    std::string density() const;
};

/// The twelve devices in menu order; the first is the default wherever a name is missing or
/// unknown, and the first of each kind is what a new app of that kind gets.
extern const std::array<DeviceSpec, 12> kDevices;

/// The table entry named exactly `name`, else the first entry.
const DeviceSpec& deviceNamed(std::string_view name);

struct DeviceFinish {
    std::string id;    ///< stored in the app record
    std::string label; ///< shown to the user
    toolkit::Color color;

    /// The entry of `kFinishes` with exactly `id`, else "black".
    static const DeviceFinish& named(std::string_view id);
    /// Whether the colour's relative luminance is above one half (only "white" is).
    bool isLight() const;
    /// The five shades of a drawn body, top-left to bottom-right; the third is the side buttons'.
    std::array<toolkit::Color, 5> ramp() const;
};

extern const std::array<DeviceFinish, 8> kFinishes;

} // namespace corvane
