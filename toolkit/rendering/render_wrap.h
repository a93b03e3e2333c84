/*
 * Declares a container that wraps its children, and the data it stores on each child. Settings
 * arrive through the constructor or setters; a change to the clip mode needs only a repaint, while
 * the others request layout. Layout groups the children into temporary Run records, then writes
 * each child's offset and run index into its parent data.
 */
#pragma once

// Wrap: children in runs along the main axis, starting a new run when the next child does not
// fit; runs are stacked along the cross axis with `runSpacing` between them.

#include "toolkit/rendering/render_box.h"
#include "toolkit/rendering/render_flex.h"

namespace toolkit {

// Serves both children within a run and runs within the box, where only free space is shared out.
enum class WrapAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class WrapCrossAlignment { start, end, center };

struct WrapParentData : ContainerBoxParentData {
    int runIndex = 0; ///< the run the child was placed in at the last layout
};

class RenderWrap final : public RenderBoxContainer {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderWrap(Axis direction = Axis::horizontal, WrapAlignment alignment = WrapAlignment::start,
                        double spacing = 0, WrapAlignment runAlignment = WrapAlignment::start, double runSpacing = 0,
                        WrapCrossAlignment crossAxisAlignment = WrapCrossAlignment::start,
                        TextDirection textDirection = TextDirection::ltr,
                        VerticalDirection verticalDirection = VerticalDirection::down, Clip clipBehavior = Clip::none);

    void setDirection(Axis value);
    void setAlignment(WrapAlignment value);
    void setSpacing(double value);
    void setRunAlignment(WrapAlignment value);
    void setRunSpacing(double value);
    void setCrossAxisAlignment(WrapCrossAlignment value);
    void setTextDirection(TextDirection value);
    void setVerticalDirection(VerticalDirection value);
    void setClipBehavior(Clip value);
    // Reflects the last performLayout; a setter that requests layout does not update it by itself.
    bool hasVisualOverflow() const { return hasVisualOverflow_; }

    void setupParentData(RenderObject& child) override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderWrap"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;

private:
    // A contiguous range of children, starting at firstChild. mainExtent includes the spacing
    // between its children but none after the last one.
    struct Run {
        double mainExtent = 0;
        double crossExtent = 0;
        int firstChild = 0;
        int childCount = 0;
    };
    // With dry set, children are only asked for their sizes. The vectors receive the runs and one
    // size per child, in child order.
    Size layoutRuns(const BoxConstraints& constraints, bool dry, std::vector<Run>* runs, std::vector<Size>* childSizes);
    double crossIntrinsicFor(double mainLimit);

    Axis direction_;
    WrapAlignment alignment_;
    double spacing_;
    WrapAlignment runAlignment_;
    double runSpacing_;
    WrapCrossAlignment crossAxisAlignment_;
    TextDirection textDirection_;
    VerticalDirection verticalDirection_;
    Clip clipBehavior_;
    // Written during layout and read by paint to decide whether to clip.
    bool hasVisualOverflow_ = false;
};

} // namespace toolkit
