#pragma once

// The layout controls of the box family builder:
//
// - HitWrap: a flow (wrap) whose children stay tappable where they overflow its bounds
//   (RenderHitWrap sits round the wrap's layout object and still tests the wrap's children for a
//   point outside).
// - ChildlessBoxFiller: the stand-in size of an empty box that has only a background, only a
//   height or only a width: it spans the room the incoming constraints give on the open axis.
// - InlineBnbLayout: a page's content above a bottom navigation bar that the document placed
//   inside an element, filling the screen height that the safe area and the bar leave.
// - unboundedPageHeight: the height an element that fills its page takes where its height is
//   unbounded (the camera, the map).

#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widget_of.h"

namespace talvoapps {

/// The screen height less the safe-area insets, less 56 when the nearest scaffold has an app bar
/// and 56 more when it has a bottom navigation bar; logical pixels, 0 without a screen.
double unboundedPageHeight(toolkit::BuildContext& context);

class RenderHitWrap final : public toolkit::RenderProxyBox {
public:
    bool hitTest(toolkit::HitTestResult& result, toolkit::Offset position) override;
    std::string debugName() const override { return "RenderHitWrap"; }
};

/// The hit-test layer of HitWrap round its one child (the wrap).
class HitWrapLayer final : public toolkit::SingleChildRenderObjectWidget {
public:
    explicit HitWrapLayer(toolkit::WidgetPtr child) : SingleChildRenderObjectWidget(nullptr, std::move(child)) {}
    ~HitWrapLayer() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "HitWrapLayer"; }
};

class HitWrap final : public toolkit::StatelessWidgetOf<HitWrap, toolkit::WrapArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~HitWrap() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "HitWrap"; }
};

class ChildlessBoxFiller final : public toolkit::StatelessWidget {
public:
    ChildlessBoxFiller(bool hasWidth, bool hasHeight)
        : StatelessWidget(nullptr), hasWidth(hasWidth), hasHeight(hasHeight) {}
    ~ChildlessBoxFiller() override;
    static toolkit::WidgetPtr make(bool hasWidth, bool hasHeight) {
        return std::make_shared<const ChildlessBoxFiller>(hasWidth, hasHeight);
    }
    /// The size the filler takes under `constraints`, as (width, height) of a sized box; an axis
    /// left open is none.
    static toolkit::SizedBoxArgs sizeFor(bool hasWidth, bool hasHeight, const toolkit::BoxConstraints& constraints);
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "ChildlessBoxFiller"; }

    const bool hasWidth;
    const bool hasHeight;
};

class InlineBnbLayout final : public toolkit::StatelessWidget {
public:
    InlineBnbLayout(toolkit::WidgetPtr content, toolkit::WidgetPtr bar)
        : StatelessWidget(nullptr), content(std::move(content)), bar(std::move(bar)) {}
    ~InlineBnbLayout() override;
    static toolkit::WidgetPtr make(toolkit::WidgetPtr content, toolkit::WidgetPtr bar) {
        return std::make_shared<const InlineBnbLayout>(std::move(content), std::move(bar));
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "InlineBnbLayout"; }

    const toolkit::WidgetPtr content;
    const toolkit::WidgetPtr bar;
};

} // namespace talvoapps
