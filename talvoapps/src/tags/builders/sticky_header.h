#pragma once

// StickyHeader: a section header with the section's content, made by the "sticky" tag. The
// builders of a scrolling page (root, main, tab content) recognise it among their children and
// pin its header (LayoutBuilders::buildSlivers); built anywhere else it is a plain column of the
// header, in a box of its full height, and the content.

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <string>

namespace talvoapps {

/// How the headers of successive sections behave when pinned: `replace` lets the next section's
/// header push the previous one away, `stack` piles them up under each other.
enum class StickyMode { replace, stack };

/// "StickyMode.replace" or "StickyMode.stack".
std::string toString(StickyMode mode);

struct StickyHeaderArgs {
    toolkit::KeyPtr key;
    double minHeight = 50; ///< logical pixels, the header's smallest height when pinned
    double maxHeight = 50; ///< logical pixels, the header's full height
    toolkit::WidgetPtr header;
    /// The section's controls; when not empty it begins with a nested StickyHeader.
    toolkit::WidgetList content;
    StickyMode mode = StickyMode::replace;
};

class StickyHeader final : public toolkit::StatelessWidgetOf<StickyHeader, StickyHeaderArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~StickyHeader() override;
    /// The widget as a StickyHeader, or null.
    static const StickyHeader* cast(const toolkit::WidgetPtr& widget);

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StickyHeader"; }
};

} // namespace talvoapps
