#pragma once

// The swipe-to-dismiss row (`dismissible`, also `swipe-row` and `swipeable`): the row follows the
// finger over a `background` child; past the threshold it flies out, collapses and fires
// `dismiss` (or `dismissleft` and the like when such a handler exists), released short it springs
// back. With `dismiss="false"` crossing the threshold fires `reveal` and the row springs back; a
// `confirm` condition checked at the threshold can veto the dismissal. Handlers run after the
// animation, so a handler that deletes the record keeps a list in step with what the user saw.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/controls/dismissible.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <string_view>

namespace talvoapps {

struct RyxDismissibleArgs {
    TagAttributes attributes; ///< the row's attributes, for `confirm` and the event handlers
    toolkit::DismissDirection direction = toolkit::DismissDirection::horizontal;
    double threshold = 0.4;                  ///< share of the row's extent, 0..1
    std::chrono::milliseconds movement{200}; ///< fly-out time
    std::chrono::milliseconds resize{300};   ///< collapse time
    bool revealOnly = false;                 ///< crossing the threshold only fires `reveal`
    toolkit::WidgetPtr leftBackground;       ///< shown by a swipe to the right (or down)
    toolkit::WidgetPtr rightBackground;      ///< shown by a swipe to the left (or up)
    toolkit::WidgetPtr content;
};

class RyxDismissible final : public toolkit::StatefulWidgetOf<RyxDismissible, RyxDismissibleArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxDismissible() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxDismissible"; }
};

class DismissibleBuilders {
public:
    DismissibleBuilders() = delete;

    enum class Side { left, right, both };

    static BuiltBuilder buildDismissible(const TagDataPtr& record, int index, int siblingCount,
                                         const ChildRenderer& renderChild);
    /// Where a `background` child goes: by its `side` ("left"/"start", "right"/"end"), else
    /// opposite its `swipe` ("left" → right, "right" → left), else both.
    static Side backgroundSide(std::string_view side, std::string_view swipe);
    /// "left" (towards the start edge only), "right", "vertical", "up", "down", "none"; anything
    /// else is horizontal. Trimmed, any case.
    static toolkit::DismissDirection directionOf(std::string_view text);
    /// The word of a concrete direction ("left", "right", "up", "down"); empty for others.
    static std::string_view wordOf(toolkit::DismissDirection direction);
    static void install();
};

} // namespace talvoapps
