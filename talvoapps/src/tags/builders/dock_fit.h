#pragma once

// The two layout objects of the bottom bar's floating "dock" form:
//
// - DockFit centres the styled dock across the available width at its natural width, and gives
//   it no more than that width when it would be wider.
// - DockItemsRow puts the bar's items side by side at their natural widths, each centred on the
//   tallest; when they do not fit, every item gets the same share of the width instead of
//   overflowing.

#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include <string>

namespace talvoapps {

class RenderDockFit final : public toolkit::RenderShiftedBox {
public:
    ~RenderDockFit() override;
    std::string debugName() const override { return "RenderDockFit"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;
};

class RenderDockItemsRow final : public toolkit::RenderBoxContainer {
public:
    ~RenderDockItemsRow() override;
    std::string debugName() const override { return "RenderDockItemsRow"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
};

struct DockFitArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
};

class DockFit final : public toolkit::SingleChildWidget<DockFit, DockFitArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    ~DockFit() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject&) const override {}
    std::string debugName() const override { return "DockFit"; }
};

struct DockItemsRowArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetList children;
};

class DockItemsRow final : public toolkit::MultiChildWidget<DockItemsRow, DockItemsRowArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    ~DockItemsRow() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject&) const override {}
    std::string debugName() const override { return "DockItemsRow"; }
};

} // namespace talvoapps
