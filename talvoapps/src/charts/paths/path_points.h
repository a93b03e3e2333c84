#pragma once

// PathBuilders: the path tag's builder and the readers the path tag and the drawing surface share:
// point lists, SVG path data, a path element's shape, and dashing.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/path.h"

#include <optional>
#include <string_view>
#include <vector>

namespace talvoapps {

class TagAttributes;

class PathBuilders {
public:
    PathBuilders() = delete;

    /// The builder of the `path` tag: a `RyxPath` of the element's attributes; children are dropped.
    static BuiltBuilder buildPath(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);
    static void install();

    /// Every number of the text (an optional "-", digits, optionally "." and digits) paired in order
    /// into points; a lone last number is dropped, and separators do not matter. Empty without two
    /// numbers. Linear in the text's length.
    static std::vector<toolkit::Offset> parsePoints(std::string_view text);
    /// The numbers of the text, read as `parsePoints` reads them, at most `limit` of them.
    static std::vector<double> parseNumbers(std::string_view text, std::size_t limit = std::size_t(-1));

    /// A path from SVG path data (M L H V C S Q T A Z, either case). Never fails: it stops at the
    /// first command that lacks numbers and returns what it built; unknown commands are skipped
    /// with their numbers. One pass over the text, no recursion.
    static toolkit::Path parseSvg(std::string_view text);
    /// The shape of a path element: `d` when it is not blank, else the polyline of `points`
    /// (closed when `closed` is set); none without either.
    static std::optional<toolkit::Path> parse(const TagAttributes& attributes);

    /// The smallest dash or gap, in the path's units, unless the caller gives another.
    static constexpr double kMinDashLength = 0.1;
    /// Past this many pieces a contour is stroked solid instead of dashed.
    static constexpr std::size_t kMaxDashPieces = 20000;
    /// The dash pieces of `path` (on, off, on, … cycling, starting "on", shifted back by `phase`),
    /// each contour measured by its length; curves are measured flattened. A pattern that is
    /// empty, not finite, has a negative length or does not sum above 0 gives `path` unchanged.
    /// Each length is at least `minLength`, and a contour that would need more than
    /// `kMaxDashPieces` pieces is given whole, so no pattern can stall a frame.
    static toolkit::Path dashed(const toolkit::Path& path, const std::vector<double>& dash, double phase = 0,
                                double minLength = kMinDashLength);
};

} // namespace talvoapps
