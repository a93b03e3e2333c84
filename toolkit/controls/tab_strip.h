#pragma once

// The tab bar's strip: its tabs side by side (sharing the width, or each at its own width when
// scrollable) over a divider, with the selection indicator painted between the tabs the
// selection animation stands between. The indicator follows the animation by repainting alone;
// the tabs are not rebuilt or laid out again while it moves.

#include "base/notifier.h"
#include "toolkit/foundation/color.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include <memory>

namespace toolkit {

template <typename T>
class Animation;

/// How the selected tab is marked.
enum class TabIndicatorStyle {
    underline, ///< a line of the indicator weight under the tab
    pill,      ///< a filled, fully rounded box behind the tab, inset 3 at the sides and 4 above and below
    none,
};

struct TabStripLook {
    TabIndicatorStyle indicator = TabIndicatorStyle::underline;
    Color indicatorColor;
    double indicatorWeight = 2; ///< logical pixels; the strip is this much taller than its tabs
    Color dividerColor;         ///< a 1 px line along the bottom (transparent for none)
    double tabHeight = 46;
    bool scrollable = false;
    friend bool operator==(const TabStripLook&, const TabStripLook&) = default;
};

class RenderTabStrip final : public RenderBoxContainer {
public:
    /// `position` is the selection as a fractional tab index (it must outlive the render object's
    /// attachment; the widget keeps it alive).
    RenderTabStrip(TabStripLook look, std::shared_ptr<Animation<double>> position);
    ~RenderTabStrip() override;

    void setLook(const TabStripLook& look);
    void setPosition(std::shared_ptr<Animation<double>> position);
    /// Tab `index`'s box in the strip's coordinates (empty before layout or out of range).
    Rect tabRect(int index) const;
    /// Where the indicator is painted now, in the strip's coordinates (empty for none).
    Rect indicatorRect() const;

    void attach(PipelineOwner& owner) override;
    void detach() override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderTabStrip"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    /// The width of each tab under `constraints`.
    std::vector<double> tabWidths(const BoxConstraints& constraints);
    void listen();
    void unlisten();

    TabStripLook look_;
    std::shared_ptr<Animation<double>> position_;
    base::ListenerId listener_ = 0;
};

struct TabStripArgs {
    KeyPtr key;
    TabStripLook look;
    std::shared_ptr<Animation<double>> position;
    WidgetList children;
};

class TabStrip final : public MultiChildWidget<TabStrip, TabStripArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    ~TabStrip() override;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

} // namespace toolkit
