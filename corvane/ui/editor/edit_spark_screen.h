#pragma once

// SparkScreen: what the preview draws, as the edit spark compares it before and after an edit.
// A reading walks the preview's render tree and records every drawn box of a telling kind (text,
// pictures, decorated boxes) with a hash of what it shows and its area on the screen; two
// readings are compared to find where something was added, changed, removed or resized. It also
// finds an element's words among the preview's texts when the readings tell nothing.

#include "corvane/ui/editor/edit_spark_source.h"
#include "toolkit/foundation/geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace toolkit {
class RenderObject;
struct TextSpan;
} // namespace toolkit

namespace corvane {

/// One drawn thing of the preview.
struct SparkDrawn {
    std::size_t hash = 0;
    toolkit::Rect rect; ///< its area on the screen
    toolkit::Size size; ///< its laid-out width and height
};

/// Where a spark lands: on what is drawn now, or (`gone`) where something was drawn before.
struct SparkLanding {
    bool gone = false;
    toolkit::Rect rect; ///< on the screen
    friend bool operator==(const SparkLanding&, const SparkLanding&) = default;
};

class SparkScreen {
public:
    /// Above this many cells the middles of two readings are not matched item by item.
    static constexpr std::size_t kMaxCells = 4'000'000;

    /// The drawn things at or below `root`, parents before children; offstage subtrees are skipped.
    static std::vector<SparkDrawn> read(const toolkit::RenderObject* root);
    /// Where `now` differs from `before`: the union of what is new, else of what is gone, else of
    /// the innermost boxes whose size changed; none when nothing differs.
    static std::optional<SparkLanding> diff(const std::vector<SparkDrawn>& before, const std::vector<SparkDrawn>& now);
    /// Where the element's words show in the preview at `preview` (its texts, else a band between
    /// its neighbours' texts); none without a laid-out preview box.
    static std::optional<toolkit::Rect> byWords(const SparkSource& source, const SparkElement& element,
                                                const toolkit::RenderObject* preview);
    /// A hash of a span's texts, styles and kinds.
    static std::size_t spanHash(const toolkit::TextSpan& span);
};

/// The area of a laid-out box on the screen; none for an object that is not an attached box with
/// a size.
std::optional<toolkit::Rect> screenRectOf(const toolkit::RenderObject* object);

} // namespace corvane
