#pragma once

// SVG documents rendered to images through librsvg.

#include "base/error.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/image.h"

#include <optional>
#include <string_view>

namespace toolkit {

/// Renders an SVG document scaled to fit `size` (logical pixels, aspect ratio kept, centred)
/// into an image of size × pixelRatio device pixels.
base::Result<Image> renderSvg(std::string_view document, Size size, double pixelRatio = 1);
/// The document's own size in pixels when it declares one (width/height or a view box).
std::optional<Size> svgIntrinsicSize(std::string_view document);

} // namespace toolkit
