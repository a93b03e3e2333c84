#pragma once

// The top of a document and plain sections: "root" (how a fetched or swapped fragment's
// top-level elements are assembled), "main", "section"/"article"/"update", and the data tags
// "config", "globals" and "styles", which take no space (the document pipeline reads them).
// `buildSlivers` turns a page's controls holding sticky headers into slivers with pinned headers
// and sub-sections; root, main and tab pages use it.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/widgets/framework.h"

namespace talvoapps {

class StickyHeader;

/// What the root builder makes of an ordinary fragment: it shows `child`; a host that lays the
/// fragment out in a stack takes `children` one by one instead.
class RyxFragment final : public toolkit::StatelessWidget {
public:
    RyxFragment(toolkit::WidgetList children, toolkit::WidgetPtr child)
        : StatelessWidget(nullptr), children(std::move(children)), child(std::move(child)) {}
    ~RyxFragment() override;
    /// The widget as a RyxFragment, or null.
    static const RyxFragment* cast(const toolkit::WidgetPtr& widget);
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override { return child; }
    std::string debugName() const override { return "RyxFragment"; }

    const toolkit::WidgetList children; ///< the fragment's built top-level controls
    const toolkit::WidgetPtr child;
};

namespace LayoutBuilders {

BuiltBuilder buildRoot(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildMain(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildSection(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// "config", "globals" and "styles": an empty box of size zero whatever the children.
BuiltBuilder buildConfig(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildGlobals(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildStyles(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Box slivers for the runs of ordinary controls, and for each sticky header a pinned header:
/// in a group of its own (replace mode, so the next section's header takes its place), side by
/// side at the top level (stack mode), or a section with sub-sections when it holds nested ones.
toolkit::WidgetList buildSlivers(const toolkit::WidgetList& controls);
/// A group of the header pinned over the content's column (no box sliver for no content).
toolkit::WidgetPtr buildFlatSection(const StickyHeader& header, const toolkit::WidgetList& content);

/// The message and the notice of a whole screen swapped into an unbounded area.
inline constexpr std::string_view kSwappedScreenWarning =
    "a whole <screen> was swapped into an element: navigate:url pushes it as a page; a swap takes RYX without a "
    "<screen>.";
inline constexpr std::string_view kSwappedScreenNotice = "This is a whole <screen>: open it with navigate:";

void installRootBuilders();

} // namespace LayoutBuilders

} // namespace talvoapps
