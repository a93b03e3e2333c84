/*
 * Arranges children along one axis in two passes: inflexible children first at their natural main
 * size, then flexible ones from the space that remains. Real layout and dry layout both run
 * computeSizes and pass it a different child callback, so the sharing rules live in one place.
 * After a real run the flex sets its own constrained size, and positionChildren then turns the
 * leftover space into offsets in each child's parent data. It also records the overflow, which
 * paint later reads to decide whether to clip. Intrinsic sizes take a separate path that queries
 * the children without laying them out.
 */
#include "toolkit/rendering/render_flex.h"

#include "base/log.h"

#include <algorithm>
#include <typeinfo>

namespace toolkit {

namespace {

// The static flag lets the message through on the first call only, so repeated layouts do not
// flood the log.
void warnUnboundedFlexOnce() {
    static bool warned = false;
    if (warned) return;
    warned = true;
    base::log("Rendering", "A flexible child is inside a flex with an unbounded main axis; it is laid out at its "
                           "natural size instead.");
}

const char* axisName(Axis a) { return a == Axis::horizontal ? "horizontal" : "vertical"; }

} // namespace

RenderFlex::RenderFlex(Axis direction, MainAxisAlignment mainAxisAlignment, MainAxisSize mainAxisSize,
                       CrossAxisAlignment crossAxisAlignment, TextDirection textDirection,
                       VerticalDirection verticalDirection, std::optional<TextBaseline> textBaseline, Clip clipBehavior)
    : direction_(direction), mainAxisAlignment_(mainAxisAlignment), mainAxisSize_(mainAxisSize),
      crossAxisAlignment_(crossAxisAlignment), textDirection_(textDirection), verticalDirection_(verticalDirection),
      textBaseline_(textBaseline), clipBehavior_(clipBehavior) {}

RenderFlex::~RenderFlex() = default;

// Setting an equal value is a no-op, which avoids needless layouts. Even the alignment and
// direction setters need a layout rather than a repaint, because child offsets are computed in
// positionChildren and stored.
#define TOOLKIT_FLEX_SETTER(Name, Type, member)                                                                        \
    void RenderFlex::Name(Type value) {                                                                                \
        if (member == value) return;                                                                                   \
        member = value;                                                                                                \
        markNeedsLayout();                                                                                             \
    }

TOOLKIT_FLEX_SETTER(setDirection, Axis, direction_)
TOOLKIT_FLEX_SETTER(setMainAxisAlignment, MainAxisAlignment, mainAxisAlignment_)
TOOLKIT_FLEX_SETTER(setMainAxisSize, MainAxisSize, mainAxisSize_)
TOOLKIT_FLEX_SETTER(setCrossAxisAlignment, CrossAxisAlignment, crossAxisAlignment_)
TOOLKIT_FLEX_SETTER(setTextDirection, TextDirection, textDirection_)
TOOLKIT_FLEX_SETTER(setVerticalDirection, VerticalDirection, verticalDirection_)
TOOLKIT_FLEX_SETTER(setTextBaseline, std::optional<TextBaseline>, textBaseline_)

#undef TOOLKIT_FLEX_SETTER

void RenderFlex::setClipBehavior(Clip value) {
    if (clipBehavior_ == value) return;
    clipBehavior_ = value;
    // Clipping affects neither sizes nor offsets, so a repaint is enough.
    markNeedsPaint();
}

namespace {

// The flex data of a child, or null. Children of a flex carry exactly this type, so a type
// comparison settles the common case before the full cast.
const FlexParentData* flexDataOf(const ParentData* data) {
    // Must come before the typeid test, which throws when it dereferences a null pointer.
    if (!data) return nullptr;
    if (typeid(*data) == typeid(FlexParentData)) return static_cast<const FlexParentData*>(data);
    // Reached by types derived from FlexParentData, which the exact comparison above rejects, and
    // by unrelated types, which yield null.
    return dynamic_cast<const FlexParentData*>(data);
}

} // namespace

// Existing flex data is kept, so a flex factor already set on the child survives. Anything else is
// replaced, and that is what makes the unchecked static_cast in flexData valid for children of
// this flex.
void RenderFlex::setupParentData(RenderObject& child) {
    if (!flexDataOf(child.parentData())) {
        child.emplaceParentData<FlexParentData>();
    }
}

// Takes the checked lookup, so a child whose data is not flex data counts as inflexible instead of
// being misread. Negative factors become 0.
int RenderFlex::flexOf(const RenderBox& child) {
    const FlexParentData* data = flexDataOf(child.parentData());
    return data && data->flex ? std::max(0, *data->flex) : 0;
}

Size RenderFlex::layoutChild(RenderBox& child, const BoxConstraints& constraints) {
    // The size is read right after and feeds the flex's own layout, hence ParentUsesSize::yes.
    child.layout(constraints, ParentUsesSize::yes);
    return child.size();
}

Size RenderFlex::dryLayoutChild(RenderBox& child, const BoxConstraints& constraints) {
    return child.getDryLayout(constraints);
}

// True when the main axis starts at the far edge: the right for a right-to-left row, the bottom
// for an upward column.
bool RenderFlex::flipMainAxis() const {
    return direction_ == Axis::horizontal ? textDirection_ == TextDirection::rtl
                                          : verticalDirection_ == VerticalDirection::up;
}

// The cross axis takes the other setting: a row looks at the vertical direction, a column at the
// text direction.
bool RenderFlex::flipCrossAxis() const {
    return direction_ == Axis::horizontal ? verticalDirection_ == VerticalDirection::up
                                          : textDirection_ == TextDirection::rtl;
}

RenderFlex::LayoutSizes RenderFlex::computeSizes(const BoxConstraints& constraints, ChildLayouter layout,
                                                 bool useBaselines) {
    const bool horizontal = direction_ == Axis::horizontal;
    const double maxMain = horizontal ? constraints.maxWidth : constraints.maxHeight;
    const double maxCross = horizontal ? constraints.maxHeight : constraints.maxWidth;
    // With an unbounded main axis there is no finite remainder to divide, so flex factors are
    // ignored below.
    const bool canFlex = maxMain < kInfinity;
    // Stretching needs a finite cross limit; without one the children keep their natural cross
    // size.
    const bool stretch = crossAxisAlignment_ == CrossAxisAlignment::stretch && maxCross < kInfinity;
    // Baselines only line up across a row, and only once a text baseline is chosen. Otherwise this
    // alignment adds nothing to the sizes.
    const bool baseline =
        useBaselines && crossAxisAlignment_ == CrossAxisAlignment::baseline && horizontal && textBaseline_;

    auto innerConstraints = [&](double minMain, double maxMainExtent) {
        // When stretching, minimum and maximum cross extent are equal, which forces the child to
        // fill the cross axis.
        double minCross = stretch ? maxCross : 0;
        return horizontal ? BoxConstraints(minMain, maxMainExtent, minCross, maxCross)
                          : BoxConstraints(minCross, maxCross, minMain, maxMainExtent);
    };

    LayoutSizes sizes;
    double maxAbove = 0;
    double maxBelow = 0;
    // Adds a laid-out child to the running totals. For baseline alignment it tracks the deepest
    // part above and below the baseline separately, since they may come from different children.
    auto account = [&](RenderBox& child, Size childSize) {
        sizes.allocatedSize += mainExtent(childSize);
        sizes.crossSize = std::max(sizes.crossSize, crossExtent(childSize));
        if (!baseline) return;
        std::optional<double> d = child.getDistanceToBaseline(*textBaseline_, true);
        if (!d) return;
        maxAbove = std::max(maxAbove, *d);
        maxBelow = std::max(maxBelow, childSize.height - *d);
    };

    int totalFlex = 0;
    RenderBox* lastFlexChild = nullptr;
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        int flex = childFlex(child);
        if (flex > 0 && canFlex) {
            totalFlex += flex;
            lastFlexChild = &child;
            // Flexible children wait for the second pass, because their share is known only after
            // every inflexible child has been measured.
            continue;
        }
        if (flex > 0) warnUnboundedFlexOnce();
        // The main axis is left unbounded, so these children may together exceed the flex;
        // positionChildren reports that as overflow.
        account(child, layout(child, innerConstraints(0, kInfinity)));
    }

    // Clamped at 0, so flexible children get a zero share when the inflexible ones already use up
    // the room.
    const double freeSpace = std::max(0.0, (canFlex ? maxMain : 0) - sizes.allocatedSize);
    if (totalFlex > 0) {
        const double spacePerFlex = freeSpace / totalFlex;
        double allocatedFlexSpace = 0;
        for (const auto& owned : children()) {
            RenderBox& child = *owned;
            int flex = childFlex(child);
            if (flex <= 0) continue;
            // The last flexible child takes whatever is left, so rounding in the division leaves
            // no gap. With 300 available, 100 used and factors 1 and 3, one unit is 50: the first
            // gets 50, the last 200 - 50 = 150.
            double maxExtent = &child == lastFlexChild ? freeSpace - allocatedFlexSpace : spacePerFlex * flex;
            maxExtent = std::max(0.0, maxExtent);
            // A tight fit makes minimum equal maximum, so the child must fill its share; a loose
            // one may be smaller.
            double minExtent = fitOf(child) == FlexFit::tight ? maxExtent : 0;
            account(child, layout(child, innerConstraints(minExtent, maxExtent)));
            // Counts the share offered, not the size taken. What a loose child leaves unused does
            // not go to its siblings but remains free space for the main axis alignment.
            allocatedFlexSpace += maxExtent;
        }
    }

    if (baseline) {
        sizes.maxBaseline = maxAbove;
        // The aligned row can be taller than its tallest child. Heights 20 and 30 with baselines
        // at 15 and 10 give 15 above and 20 below, so 35.
        sizes.crossSize = std::max(sizes.crossSize, maxAbove + maxBelow);
    }
    // Filling the main axis requires a finite maximum; otherwise the flex wraps its children.
    sizes.mainSize = canFlex && mainAxisSize_ == MainAxisSize::max ? maxMain : sizes.allocatedSize;
    return sizes;
}

// Requires that the flex's own size is set and every child has been laid out, since both are read
// here.
void RenderFlex::positionChildren(const LayoutSizes& sizes) {
    const bool horizontal = direction_ == Axis::horizontal;
    const Size own = size();
    const double actualMain = mainExtent(own);
    const double actualCross = crossExtent(own);
    // Uses the size after constraining, so a flex forced larger gains space to distribute and one
    // forced smaller overflows.
    const double delta = actualMain - sizes.allocatedSize;
    overflow_ = std::max(0.0, -delta);
    const double remaining = std::max(0.0, delta);
    const int count = childCount();

    double leading = 0;
    double between = 0;
    // With 60 left over and three children, spaceBetween puts 30 between them, spaceAround 20
    // between and 10 at the ends, spaceEvenly 15 everywhere. The count checks avoid dividing by
    // zero. On overflow the remainder is 0 and the children are packed from the start edge.
    switch (mainAxisAlignment_) {
    case MainAxisAlignment::start: break;
    case MainAxisAlignment::end: leading = remaining; break;
    case MainAxisAlignment::center: leading = remaining / 2; break;
    case MainAxisAlignment::spaceBetween: between = count > 1 ? remaining / (count - 1) : 0; break;
    case MainAxisAlignment::spaceAround:
        between = count > 0 ? remaining / count : 0;
        leading = between / 2;
        break;
    case MainAxisAlignment::spaceEvenly:
        between = count > 0 ? remaining / (count + 1) : 0;
        leading = between;
        break;
    }

    const bool flipMain = flipMainAxis();
    const bool flipCross = flipCrossAxis();
    double mainPosition = flipMain ? actualMain - leading : leading;
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        const Size childSize = child.size();
        double crossPosition = 0;
        switch (crossAxisAlignment_) {
        case CrossAxisAlignment::start:
        case CrossAxisAlignment::end: {
            // The comparison acts as an exclusive or: start without a flip and end with a flip
            // both land at 0.
            bool atStart = (crossAxisAlignment_ == CrossAxisAlignment::start) != flipCross;
            crossPosition = atStart ? 0 : actualCross - crossExtent(childSize);
            break;
        }
        case CrossAxisAlignment::center: crossPosition = (actualCross - crossExtent(childSize)) / 2; break;
        case CrossAxisAlignment::stretch: crossPosition = 0; break;
        case CrossAxisAlignment::baseline:
            if (horizontal && textBaseline_) {
                if (std::optional<double> d = child.getDistanceToBaseline(*textBaseline_, true)) {
                    // Pushes the child down until its baseline meets the largest one: 10 against
                    // 15 moves it by 5. A child without a baseline stays at 0.
                    crossPosition = sizes.maxBaseline - *d;
                }
            }
            break;
        }
        double extent = mainExtent(childSize);
        // When flipped, the position marks the child's far edge, so its extent comes off before
        // placing it. In a width of 100, children of 30 and 20 land at 70 and 50.
        if (flipMain) mainPosition -= extent;
        Offset at = horizontal ? Offset{mainPosition, crossPosition} : Offset{crossPosition, mainPosition};
        flexData(child).offset = at;
        mainPosition += flipMain ? -between : extent + between;
    }
}

void RenderFlex::layoutAsFlex() {
    const BoxConstraints& c = boxConstraints();
    LayoutSizes sizes = computeSizes(c, layoutChild, true);
    Size own =
        direction_ == Axis::horizontal ? Size{sizes.mainSize, sizes.crossSize} : Size{sizes.crossSize, sizes.mainSize};
    // Must precede positionChildren, which reads size().
    setSize(c.constrain(own));
    positionChildren(sizes);
}

Size RenderFlex::dryLayoutAsFlex(const BoxConstraints& constraints) {
    LayoutSizes sizes = computeSizes(constraints, dryLayoutChild, false);
    Size own =
        direction_ == Axis::horizontal ? Size{sizes.mainSize, sizes.crossSize} : Size{sizes.crossSize, sizes.mainSize};
    return constraints.constrain(own);
}

// Shared by the four intrinsic queries. The sizing axis, compared with the flex direction, selects
// the main or cross calculation, and kind selects the question put to each child.
double RenderFlex::intrinsicSize(Axis sizingDirection, double extent, IntrinsicKind kind) {
    auto childSize = [&](RenderBox& child, double e) {
        switch (kind) {
        case IntrinsicKind::minWidth: return child.getMinIntrinsicWidth(e);
        case IntrinsicKind::maxWidth: return child.getMaxIntrinsicWidth(e);
        case IntrinsicKind::minHeight: return child.getMinIntrinsicHeight(e);
        case IntrinsicKind::maxHeight: return child.getMaxIntrinsicHeight(e);
        }
        return 0.0;
    };
    if (sizingDirection == direction_) {
        // Main axis: inflexible children add up; flexible ones need the largest share per flex.
        double totalFlex = 0;
        double inflexible = 0;
        double maxFlexFraction = 0;
        for (const auto& owned : children()) {
            int flex = childFlex(*owned);
            totalFlex += flex;
            double s = childSize(*owned, extent);
            if (flex > 0) {
                maxFlexFraction = std::max(maxFlexFraction, s / flex);
            } else {
                inflexible += s;
            }
        }
        // The neediest flexible child sets the unit for all. Factors 1 and 2 wanting 50 and 60
        // give units of 50 and 30, so with 40 inflexible the result is 50 * 3 + 40 = 190.
        return maxFlexFraction * totalFlex + inflexible;
    }
    // Cross axis: give each child its main extent (inflexible: natural; flexible: its share of
    // `extent`) and take the largest cross size.
    const bool horizontal = direction_ == Axis::horizontal;
    int totalFlex = 0;
    double inflexibleSpace = 0;
    double maxCross = 0;
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        int flex = childFlex(child);
        totalFlex += flex;
        if (flex > 0) continue;
        double main = horizontal ? child.getMaxIntrinsicWidth(kInfinity) : child.getMaxIntrinsicHeight(kInfinity);
        inflexibleSpace += main;
        maxCross = std::max(maxCross, childSize(child, main));
    }
    // Mirrors the sharing in computeSizes: an extent of 200 with 80 inflexible and factors 1 and 2
    // gives 40 and 80.
    double spacePerFlex = totalFlex > 0 ? std::max(0.0, extent - inflexibleSpace) / totalFlex : 0;
    for (const auto& owned : children()) {
        int flex = childFlex(*owned);
        if (flex > 0) maxCross = std::max(maxCross, childSize(*owned, spacePerFlex * flex));
    }
    return maxCross;
}

double RenderFlex::computeMinIntrinsicWidth(double height) {
    return intrinsicSize(Axis::horizontal, height, IntrinsicKind::minWidth);
}
double RenderFlex::computeMaxIntrinsicWidth(double height) {
    return intrinsicSize(Axis::horizontal, height, IntrinsicKind::maxWidth);
}
double RenderFlex::computeMinIntrinsicHeight(double width) {
    return intrinsicSize(Axis::vertical, width, IntrinsicKind::minHeight);
}
double RenderFlex::computeMaxIntrinsicHeight(double width) {
    return intrinsicSize(Axis::vertical, width, IntrinsicKind::maxHeight);
}

// Children of a row sit side by side, so the highest baseline counts; in a column the first child
// that has one decides.
std::optional<double> RenderFlex::computeDistanceToActualBaseline(TextBaseline baseline) {
    if (direction_ == Axis::horizontal) return defaultComputeDistanceToHighestActualBaseline(baseline);
    return defaultComputeDistanceToFirstActualBaseline(baseline);
}

void RenderFlex::paint(PaintingContext& context, Offset offset) {
    if (!hasOverflow() || clipBehavior_ == Clip::none) {
        defaultPaint(context, offset);
        return;
    }
    // The clip rectangle is in the flex's own coordinates, starting at 0, because the offset is
    // passed separately.
    context.pushClipRect(
        offset, Rect::fromLTWH(0, 0, size().width, size().height),
        [this](PaintingContext& c, Offset o) { defaultPaint(c, o); }, clipBehavior_);
}

void RenderFlex::debugDescribe(std::vector<std::string>& properties) const {
    RenderBox::debugDescribe(properties);
    properties.push_back(std::string("direction=") + axisName(direction_));
    if (hasOverflow()) properties.push_back("overflow");
}

} // namespace toolkit
