#pragma once

// Decoding a picture at the size it is shown: one dimension is given in device pixels and the
// other follows the picture's aspect ratio. A picture whose header declares more pixels than the
// bound is refused before its pixels are decoded, so a small file that claims to be huge costs
// nothing.

#include "base/error.h"
#include "toolkit/painting/image.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace toolkit {

/// The most pixels a declared picture may have (a 48-megapixel photo fits).
inline constexpr std::size_t kMostDecodedPixels = 50'000'000;

/// The picture in `bytes` at `width` (or, when only it is given, `height`) device pixels, the
/// other side following the aspect ratio; at its natural size when neither is given. Sizes below 1
/// count as absent. Fails when the bytes do not decode or declare more than `mostPixels` pixels.
base::Result<Image> decodeImageSized(std::string_view bytes, std::optional<int> width, std::optional<int> height,
                                     std::size_t mostPixels = kMostDecodedPixels);

} // namespace toolkit
