#pragma once

// CameraPreview: a controller's live picture, in a box of the preview's height by its width (the
// camera's landscape size turned upright), scaled to cover the area it is given with its aspect
// kept and clipped to it. Rebuilt with each new preview picture. UI thread only.

#include "talvoapps/src/charts/camera/camera_platform.h"

#include "toolkit/widgets/widget.h"

#include <optional>

namespace talvoapps {

class CameraPreview {
public:
    CameraPreview() = delete;

    /// `assumed` is the landscape size used while the controller knows none; without it the box
    /// is the area's own size.
    static toolkit::WidgetPtr make(CameraControllerPtr controller, std::optional<toolkit::Size> assumed = {});
};

} // namespace talvoapps
