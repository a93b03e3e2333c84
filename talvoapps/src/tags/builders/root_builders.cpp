#include "talvoapps/src/tags/builders/root_builders.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/tags/builders/box_builders.h"
#include "talvoapps/src/tags/builders/flex_builders.h"
#include "talvoapps/src/tags/builders/sliver_content.h"
#include "talvoapps/src/tags/builders/sticky_header.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/animation/implicit_animations.h"
#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

namespace {

/// Above this many children a page's list is split into chunks behind repaint boundaries.
constexpr std::size_t kPlainColumnLimit = 40;

constexpr Color kNoticeBackground{0x1FFF9800};
constexpr Color kNoticeText{0xFFE65100};

bool anySticky(const WidgetList& controls) {
    return std::any_of(controls.begin(), controls.end(), [](const WidgetPtr& w) { return StickyHeader::cast(w); });
}

WidgetPtr boxSliver(WidgetList controls, CrossAxisAlignment cross) {
    return SliverToBoxAdapter::make(
        {.child = Column::make(
             {.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = cross, .children = std::move(controls)})});
}

/// The controls from `i` up to the next sticky header; `i` ends on that header (or the end).
WidgetList gatherPlain(const WidgetList& controls, std::size_t& i) {
    WidgetList gathered;
    while (i < controls.size() && !StickyHeader::cast(controls[i])) gathered.push_back(controls[i++]);
    return gathered;
}

struct SubSection {
    const StickyHeader* header = nullptr;
    WidgetList content;
};

WidgetPtr sectionWithSubSections(const StickyHeader& section) {
    std::vector<SubSection> subs;
    WidgetList pending;
    for (const WidgetPtr& control : section.args.content) {
        if (const StickyHeader* nested = StickyHeader::cast(control)) {
            if (!subs.empty()) subs.back().content.insert(subs.back().content.end(), pending.begin(), pending.end());
            pending.clear();
            subs.push_back({nested, {}});
        } else {
            pending.push_back(control);
        }
    }
    if (!subs.empty()) subs.back().content.insert(subs.back().content.end(), pending.begin(), pending.end());
    if (subs.empty()) return LayoutBuilders::buildFlatSection(section, section.args.content);

    auto activeIndex = std::make_shared<base::ValueNotifier<int>>(0);
    auto pushState = std::make_shared<base::ValueNotifier<SubPushState>>(SubPushState{});
    double h = section.args.maxHeight;
    double s = subs.front().header->args.maxHeight;
    WidgetList subHeaders;
    for (const SubSection& sub : subs) subHeaders.push_back(sub.header->args.header);

    WidgetList slivers{SectionHeaderDelegate::sliver({.header = section.args.header,
                                                      .headerHeight = h,
                                                      .subHeaders = subHeaders,
                                                      .subHeaderHeight = s,
                                                      .activeIndex = activeIndex,
                                                      .pushState = pushState})};
    for (std::size_t j = 0; j < subs.size(); ++j) {
        WidgetList column;
        if (j > 0)
            column.push_back(
                SizedBox::make({.height = subs[j].header->args.maxHeight, .child = subs[j].header->args.header}));
        column.insert(column.end(), subs[j].content.begin(), subs[j].content.end());
        if (column.empty()) continue;
        slivers.push_back(
            SliverToBoxAdapter::make({.child = SubSectionTracker::make({
                                          .index = static_cast<int>(j),
                                          .activeIndex = activeIndex,
                                          .pushState = pushState,
                                          .pinnedHeight = h + s,
                                          .subHeaderHeight = s,
                                          .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                 .children = std::move(column)}),
                                      })}));
    }
    return SliverMainAxisGroup::make({.slivers = std::move(slivers)});
}

WidgetPtr swappedScreenNotice() {
    return DecoratedBox::make({
        .decoration = BoxDecoration{.color = kNoticeBackground},
        .child = Padding::make({
            .padding = EdgeInsets::all(12),
            .child = Text::plain(std::string(LayoutBuilders::kSwappedScreenNotice),
                                 TextStyle{.color = kNoticeText, .fontSize = 13}),
        }),
    });
}

BuiltBuilder emptyRootBox() {
    return [](WidgetList) { return SizedBox::make({.width = 0, .height = 0}); };
}

} // namespace

RyxFragment::~RyxFragment() = default;

const RyxFragment* RyxFragment::cast(const WidgetPtr& widget) { return dynamic_cast<const RyxFragment*>(widget.get()); }

WidgetPtr LayoutBuilders::buildFlatSection(const StickyHeader& header, const WidgetList& content) {
    WidgetList slivers{StickyHeaderDelegate::sliver(header.args.header, header.args.minHeight, header.args.maxHeight)};
    if (!content.empty()) slivers.push_back(boxSliver(content, CrossAxisAlignment::start));
    return SliverMainAxisGroup::make({.slivers = std::move(slivers)});
}

WidgetList LayoutBuilders::buildSlivers(const WidgetList& controls) {
    WidgetList result;
    std::size_t i = 0;
    while (i < controls.size()) {
        const StickyHeader* sticky = StickyHeader::cast(controls[i]);
        if (!sticky) {
            WidgetList gathered = gatherPlain(controls, i);
            result.push_back(boxSliver(std::move(gathered), CrossAxisAlignment::start));
            continue;
        }
        ++i;
        if (!sticky->args.content.empty()) {
            result.push_back(sectionWithSubSections(*sticky));
            continue;
        }
        WidgetList gathered = gatherPlain(controls, i);
        if (sticky->args.mode == StickyMode::stack) {
            result.push_back(
                StickyHeaderDelegate::sliver(sticky->args.header, sticky->args.minHeight, sticky->args.maxHeight));
            if (!gathered.empty()) result.push_back(boxSliver(std::move(gathered), CrossAxisAlignment::stretch));
            continue;
        }
        result.push_back(buildFlatSection(*sticky, gathered));
    }
    return result;
}

BuiltBuilder LayoutBuilders::buildRoot(const TagDataPtr& record, int, int, const ChildRenderer&) {
    bool holdsScreen =
        record && record->children.size() == 1 && record->children.front() && record->children.front()->tag == "screen";
    return [holdsScreen](WidgetList children) -> WidgetPtr {
        if (holdsScreen && children.size() == 1) {
            WidgetPtr screen = children.front();
            return LayoutBuilder::make(
                {.builder = [screen](BuildContext&, const BoxConstraints& constraints) -> WidgetPtr {
                    if (constraints.hasBoundedHeight() && constraints.hasBoundedWidth()) return screen;
                    RyxWarnings::warn("swap", kSwappedScreenWarning);
                    return swappedScreenNotice();
                }});
        }
        if (children.size() == 1 && SliverContent::cast(children.front())) return children.front();
        if (anySticky(children)) return SliverContent::make(buildSlivers(children));
        WidgetPtr column = Column::make(
            {.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::start, .children = children});
        // A transparent surface gives the fragment's ink and tap effects somewhere to draw.
        WidgetPtr surface = AnimatedContainer::make({.color = Color(0x00000000), .child = std::move(column)});
        return std::make_shared<const RyxFragment>(std::move(children), std::move(surface));
    };
}

BuiltBuilder LayoutBuilders::buildMain(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](WidgetList children) -> WidgetPtr {
        if (anySticky(children)) return SliverContent::make(buildSlivers(children));
        if (children.size() > kPlainColumnLimit) return LayoutBuilders::chunkedColumn(std::move(children));
        return Column::make({.children = std::move(children)});
    };
}

BuiltBuilder LayoutBuilders::buildSection(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](WidgetList children) { return columnOrChild(std::move(children)); };
}

BuiltBuilder LayoutBuilders::buildConfig(const TagDataPtr&, int, int, const ChildRenderer&) { return emptyRootBox(); }
BuiltBuilder LayoutBuilders::buildGlobals(const TagDataPtr&, int, int, const ChildRenderer&) { return emptyRootBox(); }
BuiltBuilder LayoutBuilders::buildStyles(const TagDataPtr&, int, int, const ChildRenderer&) { return emptyRootBox(); }

void LayoutBuilders::installRootBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildRoot", &buildRoot);
    TagRegistry::rebindBuilder("LayoutBuilders::buildMain", &buildMain);
    TagRegistry::rebindBuilder("LayoutBuilders::buildSection", &buildSection);
    TagRegistry::rebindBuilder("LayoutBuilders::buildConfig", &buildConfig);
    TagRegistry::rebindBuilder("LayoutBuilders::buildGlobals", &buildGlobals);
    TagRegistry::rebindBuilder("LayoutBuilders::buildStyles", &buildStyles);
}

} // namespace talvoapps
