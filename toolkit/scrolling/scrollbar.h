#pragma once

// Scrollbar: a thumb along the edge of the scroll view below it, sized by the visible share
// of the content and placed by the offset. It shows while that view scrolls (or always) and
// can be dragged to scroll.

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>

namespace toolkit {

struct ScrollbarArgs {
    KeyPtr key;
    /// Show the thumb even when the view is not scrolling.
    bool thumbVisibility = false;
    double thickness = 6;       ///< logical pixels
    double minThumbLength = 18; ///< logical pixels
    Color color = Color(0x66000000);
    WidgetPtr child;
};

class Scrollbar final : public StatefulWidgetOf<Scrollbar, ScrollbarArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;

    /// The thumb's start and length along a track of `viewport` for these metrics.
    struct Thumb {
        double offset = 0;
        double length = 0;
    };
    static Thumb thumbFor(double pixels, double minExtent, double maxExtent, double viewport, double minLength);
};

} // namespace toolkit
