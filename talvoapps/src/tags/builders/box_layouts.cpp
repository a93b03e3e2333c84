/*
 * Handles boxes whose size or tap area depends on what surrounds them. Hit testing runs on render
 * objects after layout, while the other parts act at build time, turning incoming constraints,
 * media data and the nearest scaffold into a fixed size. Missing media data counts as a height of
 * 0, and subtractions stop at 0, so no negative height reaches a sized box.
 */
#include "talvoapps/src/tags/builders/box_layouts.h"

#include "talvoapps/src/tags/builders/page_services.h"

#include "toolkit/overlay/scaffold.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

namespace {

/// The room a scaffold keeps for its own bottom navigation bar when nothing else says.
constexpr double kBottomBarAllowance = 56;

} // namespace

// ---- HitWrap ------------------------------------------------------------------------------------

bool RenderHitWrap::hitTest(HitTestResult& result, Offset position) {
    Size own = size();
    // Inside the bounds the ordinary proxy test does the work. The right and bottom edges are
    // exclusive, so at width 100 a point at x = 100 takes the overflow path below.
    if (position.dx >= 0 && position.dy >= 0 && position.dx < own.width && position.dy < own.height)
        return RenderProxyBox::hitTest(result, position);
    RenderBox* wrap = child();
    if (!wrap) return false;
    // The wrap itself refuses points outside its size, so its children are tested here, topmost
    // first, each at the offset the wrap paints it at.
    std::vector<RenderBox*> children = RenderBox::boxChildren(*wrap);
    // Later children paint over earlier ones, so the reverse walk lets the topmost one take the
    // tap, and the first hit ends the search.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        RenderBox* item = *it;
        bool hit = result.addWithPaintOffset(item->parentOffset(), position,
                                             [item](HitTestResult& r, Offset p) { return item->hitTest(r, p); });
        if (hit) {
            // The child has already added its own entries, so adding the wrap and then this object
            // keeps the path ordered from innermost to outermost.
            result.add(*wrap, position);
            result.add(*this, position);
            return true;
        }
    }
    return false;
}

HitWrapLayer::~HitWrapLayer() = default;

std::unique_ptr<RenderObject> HitWrapLayer::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderHitWrap>();
}

HitWrap::~HitWrap() = default;

WidgetPtr HitWrap::build(BuildContext&) const { return std::make_shared<const HitWrapLayer>(Wrap::make(args)); }

// ---- ChildlessBoxFiller -------------------------------------------------------------------------

ChildlessBoxFiller::~ChildlessBoxFiller() = default;

// The width is tried first. With only a height set and a maximum width of 300, the result is width
// 300 and no height; with only a width set and a maximum height of 200, it is height 200. With
// both set, or no bounded open axis, it is 0 by 0.
SizedBoxArgs ChildlessBoxFiller::sizeFor(bool hasWidth, bool hasHeight, const BoxConstraints& constraints) {
    if (!hasWidth && constraints.hasBoundedWidth()) return {.width = constraints.maxWidth};
    if (hasHeight || !constraints.hasBoundedHeight()) return {.width = 0, .height = 0};
    return {.height = constraints.maxHeight};
}

WidgetPtr ChildlessBoxFiller::build(BuildContext&) const {
    bool width = hasWidth;
    bool height = hasHeight;
    return LayoutBuilder::make({.builder = [width, height](BuildContext&, const BoxConstraints& constraints) {
        return SizedBox::make(sizeFor(width, height, constraints));
    }});
}

double unboundedPageHeight(BuildContext& context) {
    constexpr double kBarAllowance = 56;
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    if (!media) return 0;
    double height = media->size.height - media->padding.top - media->padding.bottom;
    // On an 800 high screen with insets of 24 and 34, both bars leave 800 - 58 - 112 = 630.
    if (ScaffoldState* scaffold = Scaffold::of(context)) {
        if (scaffold->widget().args.appBar) height -= kBarAllowance;
        if (scaffold->widget().args.bottomNavigationBar) height -= kBarAllowance;
    }
    return std::max(0.0, height);
}

// ---- InlineBnbLayout ----------------------------------------------------------------------------

InlineBnbLayout::~InlineBnbLayout() = default;

WidgetPtr InlineBnbLayout::build(BuildContext& context) const {
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    double screen = media ? media->size.height : 0;
    double insets = media ? media->padding.top + media->padding.bottom : 0;
    double reserved = BottomNavPadding::of(context);
    // An inherited reservation above 0 wins; the scaffold's own bar is looked up just when there
    // is none.
    if (!(reserved > 0)) {
        ScaffoldState* scaffold = Scaffold::of(context);
        reserved = scaffold && scaffold->widget().args.bottomNavigationBar ? kBottomBarAllowance : 0;
    }
    double height = std::max(0.0, screen - insets - reserved);
    // The fixed height gives Expanded a finite space to fill, which it needs inside a column.
    return SizedBox::make({
        .height = height,
        .child = Column::make({.children = {Expanded::make({.child = content}), bar}}),
    });
}

} // namespace talvoapps
