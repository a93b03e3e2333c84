#include "toolkit/controls/tab_strip.h"

#include "toolkit/animation/animation.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

constexpr double kPillInsetX = 3;
constexpr double kPillInsetY = 4;

} // namespace

RenderTabStrip::RenderTabStrip(TabStripLook look, std::shared_ptr<Animation<double>> position)
    : look_(look), position_(std::move(position)) {}

RenderTabStrip::~RenderTabStrip() { unlisten(); }

void RenderTabStrip::setLook(const TabStripLook& look) {
    if (look == look_) return;
    const bool relayout = look.tabHeight != look_.tabHeight || look.indicatorWeight != look_.indicatorWeight ||
                          look.scrollable != look_.scrollable;
    look_ = look;
    if (relayout) {
        markNeedsLayout();
    } else {
        markNeedsPaint();
    }
}

void RenderTabStrip::setPosition(std::shared_ptr<Animation<double>> position) {
    if (position == position_) return;
    const bool attached = listener_ != 0;
    unlisten();
    position_ = std::move(position);
    if (attached) listen();
    markNeedsPaint();
}

void RenderTabStrip::attach(PipelineOwner& owner) {
    RenderBoxContainer::attach(owner);
    listen();
}

void RenderTabStrip::detach() {
    unlisten();
    RenderBoxContainer::detach();
}

void RenderTabStrip::listen() {
    if (!position_ || listener_) return;
    listener_ = position_->addListener([this] { markNeedsPaint(); });
}

void RenderTabStrip::unlisten() {
    if (position_ && listener_) position_->removeListener(listener_);
    listener_ = 0;
}

std::vector<double> RenderTabStrip::tabWidths(const BoxConstraints& constraints) {
    std::vector<double> widths;
    const int n = childCount();
    if (n == 0) return widths;
    widths.reserve(size_t(n));
    double widest = 0;
    for (int i = 0; i < n; ++i) {
        widths.push_back(childAt(i)->getMaxIntrinsicWidth(look_.tabHeight));
        widest = std::max(widest, widths.back());
    }
    if (look_.scrollable) return widths;
    // Fixed tabs share the width; without a bounded width each is as wide as the widest.
    const double share = constraints.hasBoundedWidth() ? constraints.maxWidth / n : widest;
    std::fill(widths.begin(), widths.end(), share);
    return widths;
}

Size RenderTabStrip::computeDryLayout(const BoxConstraints& constraints) {
    double total = 0;
    for (double w : tabWidths(constraints)) total += w;
    return constraints.constrain({total, look_.tabHeight + look_.indicatorWeight});
}

void RenderTabStrip::performLayout() {
    const BoxConstraints& c = boxConstraints();
    const std::vector<double> widths = tabWidths(c);
    double x = 0;
    for (int i = 0; i < childCount(); ++i) {
        RenderBox* child = childAt(i);
        child->layout(BoxConstraints::tight({widths[size_t(i)], look_.tabHeight}));
        containerData(*child).offset = {x, 0};
        x += widths[size_t(i)];
    }
    setSize(c.constrain({x, look_.tabHeight + look_.indicatorWeight}));
}

double RenderTabStrip::computeMinIntrinsicWidth(double height) { return computeMaxIntrinsicWidth(height); }

double RenderTabStrip::computeMaxIntrinsicWidth(double) {
    double total = 0;
    for (double w : tabWidths(BoxConstraints())) total += w;
    return total;
}

double RenderTabStrip::computeMinIntrinsicHeight(double) { return look_.tabHeight + look_.indicatorWeight; }

double RenderTabStrip::computeMaxIntrinsicHeight(double) { return look_.tabHeight + look_.indicatorWeight; }

Rect RenderTabStrip::tabRect(int index) const {
    if (index < 0 || index >= childCount() || !hasSize()) return Rect::zero();
    const RenderBox* child = childAt(index);
    return Rect::fromOffsetSize(containerData(*child).offset, child->size());
}

Rect RenderTabStrip::indicatorRect() const {
    const int n = childCount();
    if (n == 0 || look_.indicator == TabIndicatorStyle::none || !hasSize()) return Rect::zero();
    // A selection read outside the tabs is held at the nearest end.
    const double value = std::clamp(position_ ? position_->value() : 0.0, 0.0, double(n - 1));
    const int from = int(std::floor(value));
    const int to = std::min(from + 1, n - 1);
    const Rect box = Rect::lerp(tabRect(from), tabRect(to), value - from);
    if (look_.indicator == TabIndicatorStyle::pill) {
        return Rect::fromLTRB(box.left + kPillInsetX, box.top + kPillInsetY, box.right - kPillInsetX,
                              box.bottom - kPillInsetY);
    }
    return Rect::fromLTRB(box.left, box.bottom, box.right, box.bottom + look_.indicatorWeight);
}

void RenderTabStrip::paint(PaintingContext& context, Offset offset) {
    Canvas& canvas = context.canvas();
    const Rect indicator = indicatorRect().shift(offset);
    const bool pill = look_.indicator == TabIndicatorStyle::pill;
    if (pill && !indicator.isEmpty()) {
        const double r = indicator.height() / 2;
        canvas.drawRRect(RRect::fromRectXY(indicator, r, r), Paint(look_.indicatorColor));
    }
    defaultPaint(context, offset);
    if (!look_.dividerColor.isTransparent()) {
        const double y = offset.dy + size().height - 1;
        canvas.drawRect(Rect::fromLTWH(offset.dx, y, size().width, 1), Paint(look_.dividerColor));
    }
    if (!pill && !indicator.isEmpty()) canvas.drawRect(indicator, Paint(look_.indicatorColor));
}

TabStrip::~TabStrip() = default;

std::unique_ptr<RenderObject> TabStrip::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderTabStrip>(args.look, args.position);
}

void TabStrip::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& strip = detail::as<RenderTabStrip>(renderObject);
    strip.setLook(args.look);
    strip.setPosition(args.position);
}

} // namespace toolkit
