#pragma once

// ZoomBuilders: the zoom element, a viewport over its content that pinches to zoom, drags to pan
// once zoomed in, twists to rotate when allowed, and double-taps to zoom in or back. Commands by
// id ("zoom", "rotate", "reset"), readings by id ("zoom", "x", "y", "rotation"); changes may
// animate. Unrotated, the content always covers the viewport; rotated, the viewport's centre
// always shows some of it.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/geometry.h"

#include <optional>
#include <string_view>

namespace talvoapps {

class ZoomBuilders {
public:
    ZoomBuilders() = delete;

    static BuiltBuilder buildZoom(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);
    static void install();

    /// A command argument "S" or "S@x,y": the scale (none when it is not a number) and the point
    /// (none when absent or unreadable, meaning the viewport's centre).
    struct ScaleAt {
        double value = 1;
        std::optional<toolkit::Offset> at;
    };
    static std::optional<ScaleAt> parseScaleAt(std::string_view argument);
};

} // namespace talvoapps
