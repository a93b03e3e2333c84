/*
 * Breaks children into runs and places them. layoutRuns does the breaking for both real and dry
 * layout, so both follow one rule; performLayout takes its runs and child sizes and turns them
 * into offsets, calling distribute once for the runs and once per run for the children in it.
 * crossIntrinsicFor repeats the breaking rule with intrinsic sizes instead of laid-out ones. paint
 * depends on the overflow flag left by the last performLayout.
 */
#include "toolkit/rendering/render_wrap.h"

#include "toolkit/rendering/painting_context.h"

#include <algorithm>

namespace toolkit {

namespace {

// Slack for rounding in summed extents, so a run that passes its limit by floating-point noise is
// neither broken nor counted as overflow.
constexpr double kTolerance = 1e-10;

// Splits free space into a lead before the first item and a gap between neighbours; callers add
// their fixed spacing to the gap afterwards. With 60 free and 3 items, spaceBetween gives lead 0
// and gap 30, spaceAround 10 and 20, spaceEvenly 15 and 15.
void distribute(WrapAlignment alignment, double freeSpace, int count, double& leading, double& between) {
    leading = 0;
    between = 0;
    switch (alignment) {
    case WrapAlignment::start: break;
    case WrapAlignment::end: leading = freeSpace; break;
    case WrapAlignment::center: leading = freeSpace / 2; break;
    // A lone item has no gap to widen and would divide by zero, so it stays at the start.
    case WrapAlignment::spaceBetween: between = count > 1 ? freeSpace / (count - 1) : 0; break;
    case WrapAlignment::spaceAround:
        between = count > 0 ? freeSpace / count : 0;
        leading = between / 2;
        break;
    case WrapAlignment::spaceEvenly:
        between = count > 0 ? freeSpace / (count + 1) : 0;
        leading = between;
        break;
    }
}

} // namespace

RenderWrap::RenderWrap(Axis direction, WrapAlignment alignment, double spacing, WrapAlignment runAlignment,
                       double runSpacing, WrapCrossAlignment crossAxisAlignment, TextDirection textDirection,
                       VerticalDirection verticalDirection, Clip clipBehavior)
    : direction_(direction), alignment_(alignment), spacing_(spacing), runAlignment_(runAlignment),
      runSpacing_(runSpacing), crossAxisAlignment_(crossAxisAlignment), textDirection_(textDirection),
      verticalDirection_(verticalDirection), clipBehavior_(clipBehavior) {}

// Generated setters return early on an equal value, so setting the same value again requests no
// layout.
#define TOOLKIT_WRAP_SETTER(Name, Type, member)                                                                        \
    void RenderWrap::Name(Type value) {                                                                                \
        if (member == value) return;                                                                                   \
        member = value;                                                                                                \
        markNeedsLayout();                                                                                             \
    }

TOOLKIT_WRAP_SETTER(setDirection, Axis, direction_)
TOOLKIT_WRAP_SETTER(setAlignment, WrapAlignment, alignment_)
TOOLKIT_WRAP_SETTER(setSpacing, double, spacing_)
TOOLKIT_WRAP_SETTER(setRunAlignment, WrapAlignment, runAlignment_)
TOOLKIT_WRAP_SETTER(setRunSpacing, double, runSpacing_)
TOOLKIT_WRAP_SETTER(setCrossAxisAlignment, WrapCrossAlignment, crossAxisAlignment_)
TOOLKIT_WRAP_SETTER(setTextDirection, TextDirection, textDirection_)
TOOLKIT_WRAP_SETTER(setVerticalDirection, VerticalDirection, verticalDirection_)

#undef TOOLKIT_WRAP_SETTER

void RenderWrap::setClipBehavior(Clip value) {
    // Clipping changes only how the box is drawn, so a repaint is enough.
    if (clipBehavior_ == value) return;
    clipBehavior_ = value;
    markNeedsPaint();
}

void RenderWrap::setupParentData(RenderObject& child) {
    // Parent data of another type is replaced, because performLayout casts it to WrapParentData
    // without a check.
    if (!dynamic_cast<WrapParentData*>(child.parentData())) {
        child.setParentData(std::make_unique<WrapParentData>());
    }
}

// Greedy line breaking. With a limit of 100, spacing 10 and widths 40, 40 and 30, the second child
// ends at 90 and stays, while the third would end at 130 and opens a new run; the main extent is
// then 90. The returned size is constrained and so can be smaller than the runs need. Either
// out-pointer may be null.
Size RenderWrap::layoutRuns(const BoxConstraints& c, bool dry, std::vector<Run>* runsOut, std::vector<Size>* sizesOut) {
    const bool horizontal = direction_ == Axis::horizontal;
    const double mainLimit = horizontal ? c.maxWidth : c.maxHeight;
    // Only the main axis is capped; the cross axis is left unbounded so that each child picks its
    // own cross size.
    const BoxConstraints childConstraints =
        horizontal ? BoxConstraints(0, c.maxWidth, 0, kInfinity) : BoxConstraints(0, kInfinity, 0, c.maxHeight);
    std::vector<Run> runs;
    std::vector<Size> sizes;
    sizes.reserve(children().size());
    Run run;
    int index = 0;
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        // A dry pass only asks for the size. Otherwise the comma expression lays the child out
        // first and then reads the size that resulted.
        Size s = dry ? child.getDryLayout(childConstraints)
                     : (child.layout(childConstraints, ParentUsesSize::yes), child.size());
        sizes.push_back(s);
        double childMain = horizontal ? s.width : s.height;
        double childCross = horizontal ? s.height : s.width;
        // The childCount test keeps a first child that is too large in its run; without it an
        // empty run would be pushed ahead of that child.
        if (run.childCount > 0 && run.mainExtent + spacing_ + childMain > mainLimit + kTolerance) {
            runs.push_back(run);
            run = Run{};
            run.firstChild = index;
        }
        if (run.childCount > 0) run.mainExtent += spacing_;
        run.mainExtent += childMain;
        run.crossExtent = std::max(run.crossExtent, childCross);
        ++run.childCount;
        ++index;
    }
    // The last run is still open when the loop ends. With no children nothing is pushed, and the
    // content size is zero before constraining.
    if (run.childCount > 0) runs.push_back(run);

    double mainExtent = 0;
    double crossExtent = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        mainExtent = std::max(mainExtent, runs[i].mainExtent);
        crossExtent += runs[i].crossExtent + (i > 0 ? runSpacing_ : 0);
    }
    if (runsOut) *runsOut = std::move(runs);
    if (sizesOut) *sizesOut = std::move(sizes);
    return c.constrain(horizontal ? Size{mainExtent, crossExtent} : Size{crossExtent, mainExtent});
}

Size RenderWrap::computeDryLayout(const BoxConstraints& constraints) {
    return layoutRuns(constraints, true, nullptr, nullptr);
}

void RenderWrap::performLayout() {
    std::vector<Run> runs;
    std::vector<Size> sizes;
    Size own = layoutRuns(boxConstraints(), false, &runs, &sizes);
    setSize(own);
    const bool horizontal = direction_ == Axis::horizontal;
    const double containerMain = horizontal ? own.width : own.height;
    const double containerCross = horizontal ? own.height : own.width;
    // The extents are summed again from the runs because own is already constrained and may hide
    // an excess.
    double runsCross = 0;
    double runsMain = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        runsCross += runs[i].crossExtent + (i > 0 ? runSpacing_ : 0);
        runsMain = std::max(runsMain, runs[i].mainExtent);
    }
    hasVisualOverflow_ = runsMain > containerMain + kTolerance || runsCross > containerCross + kTolerance;

    // A flipped axis is filled from its far edge backwards. Text direction governs whichever axis
    // is horizontal, vertical direction the other one.
    const bool flipMain =
        horizontal ? textDirection_ == TextDirection::rtl : verticalDirection_ == VerticalDirection::up;
    const bool flipCross =
        horizontal ? verticalDirection_ == VerticalDirection::up : textDirection_ == TextDirection::rtl;
    double runLeading = 0;
    double runBetween = 0;
    // Free space is held at zero or more, so runs that overflow begin at the leading edge and
    // spill past the end instead of being shifted backwards.
    distribute(runAlignment_, std::max(0.0, containerCross - runsCross), static_cast<int>(runs.size()), runLeading,
               runBetween);
    runBetween += runSpacing_;
    // Unflipped, this is the near edge of the next run and moves on after the run is placed.
    // Flipped, it is the far edge, so the run's extent is subtracted before its children are
    // placed.
    double crossPosition = flipCross ? containerCross - runLeading : runLeading;
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        double leading = 0;
        double between = 0;
        distribute(alignment_, std::max(0.0, containerMain - run.mainExtent), run.childCount, leading, between);
        between += spacing_;
        if (flipCross) crossPosition -= run.crossExtent;
        double mainPosition = flipMain ? containerMain - leading : leading;
        for (int i = run.firstChild; i < run.firstChild + run.childCount; ++i) {
            RenderBox& child = *childAt(i);
            Size s = sizes[static_cast<size_t>(i)];
            double childMain = horizontal ? s.width : s.height;
            double childCross = horizontal ? s.height : s.width;
            double free = run.crossExtent - childCross;
            double crossOffset = 0;
            // Start and end refer to the direction in which runs stack, so with a flipped cross
            // axis start puts a smaller child at the far side of its run.
            switch (crossAxisAlignment_) {
            case WrapCrossAlignment::start: crossOffset = flipCross ? free : 0; break;
            case WrapCrossAlignment::end: crossOffset = flipCross ? 0 : free; break;
            case WrapCrossAlignment::center: crossOffset = free / 2; break;
            }
            // Flipped children step back by their own extent before placement, so only the gap
            // remains to subtract afterwards. In a container of 100 with spacing 10 and start
            // alignment, children of 30 and 20 land at 70 and 40.
            if (flipMain) mainPosition -= childMain;
            auto& data = *static_cast<WrapParentData*>(child.parentData());
            data.runIndex = static_cast<int>(r);
            data.offset = horizontal ? Offset{mainPosition, crossPosition + crossOffset}
                                     : Offset{crossPosition + crossOffset, mainPosition};
            mainPosition += flipMain ? -between : childMain + between;
        }
        crossPosition += flipCross ? -runBetween : run.crossExtent + runBetween;
    }
}

// Sums the largest cross extent of each run for a given main limit, without laying anything out.
// An infinite limit gives one run, so the result is the largest child's cross extent.
double RenderWrap::crossIntrinsicFor(double mainLimit) {
    const bool horizontal = direction_ == Axis::horizontal;
    double total = 0;
    double runMain = 0;
    double runCross = 0;
    int inRun = 0;
    int runCount = 0;
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        double childMain = horizontal ? child.getMaxIntrinsicWidth(kInfinity) : child.getMaxIntrinsicHeight(kInfinity);
        // Capped first, so the cross extent is asked for at a main extent that fits the limit.
        childMain = std::min(childMain, mainLimit);
        double childCross = horizontal ? child.getMaxIntrinsicHeight(childMain) : child.getMaxIntrinsicWidth(childMain);
        if (inRun > 0 && runMain + spacing_ + childMain > mainLimit + kTolerance) {
            // runCount holds the runs already closed, so the first run adds no runSpacing.
            total += runCross + (runCount > 0 ? runSpacing_ : 0);
            ++runCount;
            runMain = 0;
            runCross = 0;
            inRun = 0;
        }
        if (inRun > 0) runMain += spacing_;
        runMain += childMain;
        runCross = std::max(runCross, childCross);
        ++inRun;
    }
    if (inRun > 0) total += runCross + (runCount > 0 ? runSpacing_ : 0);
    return total;
}

double RenderWrap::computeMinIntrinsicWidth(double height) {
    if (direction_ == Axis::vertical) return crossIntrinsicFor(height);
    double r = 0;
    // Each child can stand alone in a run, so the widest single minimum is enough.
    for (const auto& c : children()) r = std::max(r, c->getMinIntrinsicWidth(kInfinity));
    return r;
}

double RenderWrap::computeMaxIntrinsicWidth(double height) {
    if (direction_ == Axis::vertical) return crossIntrinsicFor(height);
    double r = 0;
    for (const auto& c : children()) r += c->getMaxIntrinsicWidth(kInfinity);
    // The widest case is one run with a gap between neighbours, two gaps for three children. The
    // empty check matters because size() is unsigned and subtracting 1 from zero would wrap
    // around.
    if (!children().empty()) r += spacing_ * static_cast<double>(children().size() - 1);
    return r;
}

double RenderWrap::computeMinIntrinsicHeight(double width) {
    if (direction_ == Axis::horizontal) return crossIntrinsicFor(width);
    double r = 0;
    // As for the minimum width, the largest single child decides when runs are vertical.
    for (const auto& c : children()) r = std::max(r, c->getMinIntrinsicHeight(kInfinity));
    return r;
}

double RenderWrap::computeMaxIntrinsicHeight(double width) {
    if (direction_ == Axis::horizontal) return crossIntrinsicFor(width);
    double r = 0;
    for (const auto& c : children()) r += c->getMaxIntrinsicHeight(kInfinity);
    if (!children().empty()) r += spacing_ * static_cast<double>(children().size() - 1);
    return r;
}

std::optional<double> RenderWrap::computeDistanceToActualBaseline(TextBaseline baseline) {
    return defaultComputeDistanceToHighestActualBaseline(baseline);
}

void RenderWrap::paint(PaintingContext& context, Offset offset) {
    // The clip is pushed only when there is overflow to cut off and a clip mode to cut it with.
    if (!hasVisualOverflow_ || clipBehavior_ == Clip::none) {
        defaultPaint(context, offset);
        return;
    }
    context.pushClipRect(
        offset, Rect::fromLTWH(0, 0, size().width, size().height),
        [this](PaintingContext& c, Offset o) { defaultPaint(c, o); }, clipBehavior_);
}

} // namespace toolkit
