#pragma once

// The layout objects and inherited scopes of the style system: the small single-child boxes that
// give size tokens their meaning relative to the parent's constraints (ExplicitSize,
// SafeFraction, BendHeight, BlockWidth, MinContentWidth, ContainAspectRatio), the scopes that
// the document build and the style container put round elements (ShrinkWrapScope, BleedInset,
// SelectionScope), and the edge-bleed request of "bleed-top"/"bleed-bottom" (TopBleedRequest,
// counted on an EdgeBleed scope's counters).
//
// Each control is immutable; its render object is updated in place and marked for layout when
// a setting changes. Unless said otherwise a box paints and hit-tests its child at its origin.

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include "base/notifier.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>

namespace talvoapps {

// ---- ExplicitSize -------------------------------------------------------------------------

/// Lets a fixed-size box inside keep its size under a parent that forces a larger one: the
/// minimum of each axis with an explicit size is dropped for the child, and the own size is the
/// child's clamped into the incoming constraints (the child sits at the top-left corner).
class RenderExplicitSize final : public toolkit::RenderProxyBox {
public:
    RenderExplicitSize(bool explicitWidth, bool explicitHeight)
        : explicitWidth_(explicitWidth), explicitHeight_(explicitHeight) {}
    void setExplicit(bool width, bool height);
    std::string debugName() const override { return "RenderExplicitSize"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;

private:
    toolkit::BoxConstraints forChild(const toolkit::BoxConstraints& c) const;
    bool explicitWidth_;
    bool explicitHeight_;
};

struct ExplicitSizeArgs {
    toolkit::KeyPtr key;
    bool explicitWidth = false;  ///< the width token gave a finite width
    bool explicitHeight = false; ///< the height token gave a finite height
    toolkit::WidgetPtr child;
};
class ExplicitSize final : public toolkit::SingleChildWidget<ExplicitSize, ExplicitSizeArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
};

// ---- SafeFraction -------------------------------------------------------------------------

/// A fraction of the parent's bounded size: the child is tight at max × factor on each axis
/// with a factor; on an unbounded axis the factor is ignored and one "style" warning is given
/// per process (for both axes together).
class RenderSafeFraction final : public toolkit::RenderProxyBox {
public:
    RenderSafeFraction(std::optional<double> widthFactor, std::optional<double> heightFactor)
        : widthFactor_(widthFactor), heightFactor_(heightFactor) {}
    void setFactors(std::optional<double> widthFactor, std::optional<double> heightFactor);
    std::string debugName() const override { return "RenderSafeFraction"; }
    /// Makes the next fraction on an unbounded axis warn again (tests only).
    static void resetWarnedForTesting();

    static constexpr const char* kWidthWarning =
        "w-full (or w-1/2 …) has no width to be a fraction of here (inside a row's child, or another unbounded "
        "width): the element keeps its own width. Give the parent a width, or use flex-1 in the row.";
    static constexpr const char* kHeightWarning =
        "h-full (or h-1/2 …) has no height to be a fraction of here (inside a scrolling page or column): the "
        "element keeps its own height.";

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;

private:
    toolkit::BoxConstraints forChild(const toolkit::BoxConstraints& c, bool warn) const;
    std::optional<double> widthFactor_;
    std::optional<double> heightFactor_;
};

struct SafeFractionArgs {
    toolkit::KeyPtr key;
    std::optional<double> widthFactor;  ///< finite and above 0, or none
    std::optional<double> heightFactor; ///< finite and above 0, or none
    toolkit::WidgetPtr child;
};
class SafeFraction final : public toolkit::SingleChildWidget<SafeFraction, SafeFractionArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
};

// ---- BendHeight ---------------------------------------------------------------------------

/// A height that content taller than it may exceed, up to the parent's maximum (or `cap` when
/// that is unbounded); a child that stays at the height or takes all it is offered (a scroll
/// view) is held at the height.
class RenderBendHeight final : public toolkit::RenderProxyBox {
public:
    RenderBendHeight(double height, double cap) : height_(height), cap_(cap) {}
    void setHeight(double height);
    void setCap(double cap);
    std::string debugName() const override { return "RenderBendHeight"; }

protected:
    void performLayout() override;
    double computeMinIntrinsicHeight(double width) override { return height_; }
    double computeMaxIntrinsicHeight(double width) override { return height_; }

private:
    double height_; ///< logical pixels
    double cap_;    ///< logical pixels; the style container passes twice the screen height
};

struct BendHeightArgs {
    toolkit::KeyPtr key;
    double height = 0; ///< the explicit height plus the vertical margins
    double cap = 0;
    toolkit::WidgetPtr child;
};
class BendHeight final : public toolkit::SingleChildWidget<BendHeight, BendHeightArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
};

// ---- BlockWidth ---------------------------------------------------------------------------

/// A block that fills the width of its line (tight at the maximum width) unless it hugs or the
/// width is unbounded; without a child it is as wide as the bounded maximum and 0 high.
class RenderBlockWidth final : public toolkit::RenderProxyBox {
public:
    explicit RenderBlockWidth(bool hug) : hug_(hug) {}
    void setHug(bool hug);
    bool hug() const { return hug_; }
    std::string debugName() const override { return "RenderBlockWidth"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;

private:
    toolkit::BoxConstraints forChild(const toolkit::BoxConstraints& c) const;
    bool hug_;
};

struct BlockWidthArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
};
/// Reads `hug` from ShrinkWrapScope::of at its place whenever it is created or updated.
class BlockWidth final : public toolkit::SingleChildWidget<BlockWidth, BlockWidthArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
};

// ---- MinContentWidth ----------------------------------------------------------------------

/// As narrow as the child's minimum intrinsic width (a paragraph's longest word).
class RenderMinContentWidth final : public toolkit::RenderProxyBox {
public:
    std::string debugName() const override { return "RenderMinContentWidth"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;
    double computeMaxIntrinsicWidth(double height) override;

private:
    toolkit::BoxConstraints forChild(const toolkit::BoxConstraints& c);
};

struct MinContentWidthArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
};
class MinContentWidth final : public toolkit::SingleChildWidget<MinContentWidth, MinContentWidthArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
};

// ---- ContainAspectRatio -------------------------------------------------------------------

/// An aspect-ratio box that first fills unbounded axes from the nearest box ancestors with a
/// finite maximum (so "aspect-16/9" inside a sideways-scrolling row takes the width there is).
/// When nothing bounds either axis it takes the child's intrinsic size at the ratio.
class RenderContainAspectRatio final : public toolkit::RenderProxyBox {
public:
    explicit RenderContainAspectRatio(double aspectRatio) : aspectRatio_(aspectRatio > 0 ? aspectRatio : 1) {}
    void setAspectRatio(double aspectRatio);
    double aspectRatio() const { return aspectRatio_; }
    std::string debugName() const override { return "RenderContainAspectRatio"; }

protected:
    void performLayout() override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    toolkit::BoxConstraints fitted(const toolkit::BoxConstraints& c) const;
    toolkit::Size sizeFor(const toolkit::BoxConstraints& c);
    double aspectRatio_; ///< width ÷ height, above 0
};

struct ContainAspectRatioArgs {
    toolkit::KeyPtr key;
    double aspectRatio = 1; ///< width ÷ height
    toolkit::WidgetPtr child;
};
class ContainAspectRatio final : public toolkit::SingleChildWidget<ContainAspectRatio, ContainAspectRatioArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
};

// ---- Scopes -------------------------------------------------------------------------------

/// Whether the box-family elements below hug their content (inline) or fill their line.
class ShrinkWrapScope final : public toolkit::InheritedWidget {
public:
    ShrinkWrapScope(bool hug, toolkit::WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), hug(hug) {}
    static toolkit::WidgetPtr make(bool hug, toolkit::WidgetPtr child) {
        return std::make_shared<const ShrinkWrapScope>(hug, std::move(child));
    }
    /// The nearest scope's flag (false without one), with a dependency.
    static bool of(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "ShrinkWrapScope"; }

    const bool hug;
};

/// The screen body's top inset that a "bleed-top" element added to its padding, so that a stack
/// inside can let full-height layers reach the top edge.
class BleedInset final : public toolkit::InheritedWidget {
public:
    BleedInset(double top, toolkit::WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), top(top) {}
    static toolkit::WidgetPtr make(double top, toolkit::WidgetPtr child) {
        return std::make_shared<const BleedInset>(top, std::move(child));
    }
    /// The nearest scope's inset (0 without one), without a dependency.
    static double topOf(const toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "BleedInset"; }

    const double top; ///< logical pixels
};

/// Whether the item below is the selected one (the "active:" condition prefix).
class SelectionScope final : public toolkit::InheritedWidget {
public:
    SelectionScope(bool selected, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), selected(selected) {}
    static toolkit::WidgetPtr make(bool selected, toolkit::WidgetPtr child) {
        return std::make_shared<const SelectionScope>(selected, std::move(child));
    }
    /// The nearest scope's flag, or none without a scope; with a dependency.
    static std::optional<bool> maybeOf(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "SelectionScope"; }

    const bool selected;
};

/// A counter of bleed requests, shared by its scope; requests hold it weakly.
using BleedCounter = base::ValueNotifier<int>;
using BleedCounterPtr = std::shared_ptr<BleedCounter>;

/// The edge-bleed scope that a screen (or a fixed layer, a portal page) puts round its body:
/// while its top counter is above 0 the page starts at the very top of the screen.
class EdgeBleed final : public toolkit::InheritedWidget {
public:
    EdgeBleed(BleedCounterPtr top, BleedCounterPtr bottom, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), top(std::move(top)), bottom(std::move(bottom)) {}
    static toolkit::WidgetPtr make(BleedCounterPtr top, BleedCounterPtr bottom, toolkit::WidgetPtr child) {
        return std::make_shared<const EdgeBleed>(std::move(top), std::move(bottom), std::move(child));
    }
    /// The nearest scope without a dependency, or null.
    static const EdgeBleed* of(const toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "EdgeBleed"; }

    const BleedCounterPtr top;    ///< always present
    const BleedCounterPtr bottom; ///< may be null (a screen has none)
};

/// The insets of the screen body under its bars, for "bleed-top" and "bleed-bottom", and the
/// height of the box the body is laid out in.
class BodyInsets final : public toolkit::InheritedWidget {
public:
    BodyInsets(double top, double bottom, double availableHeight, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), top(top), bottom(bottom), availableHeight(availableHeight) {}
    static toolkit::WidgetPtr make(double top, double bottom, toolkit::WidgetPtr child) {
        return make(top, bottom, 0, std::move(child));
    }
    static toolkit::WidgetPtr make(double top, double bottom, double availableHeight, toolkit::WidgetPtr child) {
        return std::make_shared<const BodyInsets>(top, bottom, availableHeight, std::move(child));
    }
    /// The nearest scope, or null; with a dependency.
    static const BodyInsets* maybeOf(toolkit::BuildContext& context);
    /// The nearest scope's top inset (0 without one), with a dependency.
    static double topOf(toolkit::BuildContext& context);
    /// The larger of the nearest scope's bottom inset and the media's bottom padding.
    static double bottomOf(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "BodyInsets"; }

    const double top;             ///< logical pixels
    const double bottom;          ///< logical pixels
    const double availableHeight; ///< logical pixels
};

// ---- TopBleedRequest ----------------------------------------------------------------------

struct TopBleedRequestArgs {
    toolkit::KeyPtr key;
    /// The scope's counter. Held weakly: the scope may go before this element's last frame.
    std::weak_ptr<BleedCounter> requests;
    toolkit::WidgetPtr child;
};
/// Holds one count on its counter from the frame after it is mounted to the frame after it is
/// disposed; shows its child unchanged.
class TopBleedRequest final : public toolkit::StatefulWidgetOf<TopBleedRequest, TopBleedRequestArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "TopBleedRequest"; }
};

} // namespace talvoapps
