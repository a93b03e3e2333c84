#pragma once

// PathBuilders: the readers of point lists that the path tag and the drawing surface share.

#include "toolkit/foundation/geometry.h"

#include <string_view>
#include <vector>

namespace talvoapps {

class PathBuilders {
public:
    PathBuilders() = delete;

    /// Every number of the text (an optional "-", digits, optionally "." and digits) paired in order
    /// into points; a lone last number is dropped, and separators do not matter. Empty without two
    /// numbers. Linear in the text's length.
    static std::vector<toolkit::Offset> parsePoints(std::string_view text);
    /// The numbers of the text, read as `parsePoints` reads them, at most `limit` of them.
    static std::vector<double> parseNumbers(std::string_view text, std::size_t limit = std::size_t(-1));
};

} // namespace talvoapps
