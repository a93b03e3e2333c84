#pragma once

// SVG documents rendered to images through librsvg.

#include "base/error.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/image.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

/// Larger documents are refused unread.
inline constexpr std::size_t kMaxSvgBytes = 8u << 20;

/// Renders an SVG document scaled to fit `size` (logical pixels, aspect ratio kept, centred)
/// into an image of size × pixelRatio device pixels.
base::Result<Image> renderSvg(std::string_view document, Size size, double pixelRatio = 1);
/// A picture `renderSvgCached` kept for the source, size and ratio, or a null image.
Image cachedSvg(const std::string& source, Size size, double pixelRatio);
/// `renderSvg`, kept in a process-wide cache of decoded pictures by source, size and ratio.
base::Result<Image> renderSvgCached(const std::string& source, std::string_view document, Size size, double pixelRatio);
/// The document's own size in pixels when it declares one (width/height or a view box).
std::optional<Size> svgIntrinsicSize(std::string_view document);

} // namespace toolkit
