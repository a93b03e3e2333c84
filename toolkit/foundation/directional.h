#pragma once

// Insets and alignments written by reading direction (start/end), resolved to left/right
// with a TextDirection.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/text_direction.h"

namespace toolkit {

/// Insets by reading direction: `start` is left in left-to-right text and right otherwise.
struct EdgeInsetsDirectional {
    double start = 0;
    double top = 0;
    double end = 0;
    double bottom = 0;

    static constexpr EdgeInsetsDirectional only(double start = 0, double top = 0, double end = 0, double bottom = 0) {
        return {start, top, end, bottom};
    }
    constexpr EdgeInsets resolve(TextDirection direction) const {
        return direction == TextDirection::rtl ? EdgeInsets{end, top, start, bottom}
                                               : EdgeInsets{start, top, end, bottom};
    }
    friend constexpr bool operator==(const EdgeInsetsDirectional&, const EdgeInsetsDirectional&) = default;
};

/// An alignment whose x follows the reading direction: start is −1 in left-to-right text.
struct AlignmentDirectional {
    double start = 0;
    double y = 0;

    static constexpr AlignmentDirectional topStart() { return {-1, -1}; }
    static constexpr AlignmentDirectional topCenter() { return {0, -1}; }
    static constexpr AlignmentDirectional topEnd() { return {1, -1}; }
    static constexpr AlignmentDirectional centerStart() { return {-1, 0}; }
    static constexpr AlignmentDirectional center() { return {0, 0}; }
    static constexpr AlignmentDirectional centerEnd() { return {1, 0}; }
    static constexpr AlignmentDirectional bottomStart() { return {-1, 1}; }
    static constexpr AlignmentDirectional bottomCenter() { return {0, 1}; }
    static constexpr AlignmentDirectional bottomEnd() { return {1, 1}; }

    constexpr Alignment resolve(TextDirection direction) const {
        return {direction == TextDirection::rtl ? -start : start, y};
    }
    friend constexpr bool operator==(AlignmentDirectional, AlignmentDirectional) = default;
};

} // namespace toolkit
