#pragma once

// The sliver controls of a scrolling page that holds sticky headers:
//
// - SliverContent: a list of slivers as one control. A screen, tab or rail page that receives it
//   as its content puts the slivers into its own scroll view; anywhere else it shows them in a
//   scroll view of its own (shrink-wrapped and not scrollable by itself where the height is
//   unbounded, so an enclosing page scrolls it).
// - StickyHeaderDelegate: the pinned header of a flat section, filling its extent over a light
//   shadow.
// - SectionHeaderDelegate: the pinned header of a section with sub-sections: the section header
//   above a clipped strip that shows the active sub-header, or the previous and the next one slid
//   by the push distance while one pushes the other away.
// - SubSectionTracker: follows the nearest scroll view and moves the active index and the push
//   state as its sub-section passes under the pinned area.

#include "base/notifier.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>

namespace talvoapps {

/// A sub-section being pushed in (-1 for none) and how far it has pushed (logical pixels).
struct SubPushState {
    int index = -1;
    double distance = 0;
    friend bool operator==(const SubPushState&, const SubPushState&) = default;
};

using ActiveIndexNotifier = std::shared_ptr<base::ValueNotifier<int>>;
using PushStateNotifier = std::shared_ptr<base::ValueNotifier<SubPushState>>;

class SliverContent final : public toolkit::StatelessWidget {
public:
    explicit SliverContent(toolkit::WidgetList slivers) : StatelessWidget(nullptr), slivers(std::move(slivers)) {}
    ~SliverContent() override;
    static toolkit::WidgetPtr make(toolkit::WidgetList slivers) {
        return std::make_shared<const SliverContent>(std::move(slivers));
    }
    /// The widget as a SliverContent, or null.
    static const SliverContent* cast(const toolkit::WidgetPtr& widget);

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "SliverContent"; }

    const toolkit::WidgetList slivers;
};

/// The header box of a flat section; `sliver` makes the pinned header that holds it.
class StickyHeaderDelegate final : public toolkit::StatelessWidget {
public:
    StickyHeaderDelegate(toolkit::WidgetPtr header, double minHeight, double maxHeight)
        : StatelessWidget(nullptr), header(std::move(header)), minHeight(minHeight), maxHeight(maxHeight) {}
    ~StickyHeaderDelegate() override;
    /// A pinned persistent header between the two heights (the larger taken as the full one).
    static toolkit::WidgetPtr sliver(toolkit::WidgetPtr header, double minHeight, double maxHeight);

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StickyHeaderDelegate"; }

    const toolkit::WidgetPtr header;
    const double minHeight;
    const double maxHeight;
};

struct SectionHeaderDelegateArgs {
    toolkit::WidgetPtr header;
    double headerHeight = 50;       ///< logical pixels
    toolkit::WidgetList subHeaders; ///< in sub-section order
    double subHeaderHeight = 50;    ///< logical pixels
    ActiveIndexNotifier activeIndex;
    PushStateNotifier pushState;
};

class SectionHeaderDelegate final
    : public toolkit::StatelessWidgetOf<SectionHeaderDelegate, SectionHeaderDelegateArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~SectionHeaderDelegate() override;
    /// A pinned header of the header height plus the sub-header height.
    static toolkit::WidgetPtr sliver(Args args);

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "SectionHeaderDelegate"; }
};

struct SubSectionTrackerArgs {
    int index = 0;
    ActiveIndexNotifier activeIndex;
    PushStateNotifier pushState;
    double pinnedHeight = 0;    ///< logical pixels: section header plus sub-header
    double subHeaderHeight = 0; ///< logical pixels
    toolkit::WidgetPtr child;
};

class SubSectionTracker final : public toolkit::StatefulWidgetOf<SubSectionTracker, SubSectionTrackerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SubSectionTracker() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "SubSectionTracker"; }

    /// The band's state after a scroll: the sub-header shown and the push.
    struct Report {
        int activeIndex = 0;
        SubPushState push;
        friend bool operator==(const Report&, const Report&) = default;
    };
    /// The next state of the band when sub-section `index` spans `top` to `bottom` (logical pixels
    /// down from the scroll view's top) and the pinned band ends at `line`; `now` is the state before.
    static Report step(int index, double top, double bottom, double line, double subHeaderHeight, Report now);
};

} // namespace talvoapps
