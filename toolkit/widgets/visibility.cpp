#include "toolkit/widgets/visibility.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/build_owner.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>
#include <typeinfo>

namespace toolkit {

using detail::as;

std::unique_ptr<RenderObject> Offstage::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderOffstage>(args.offstage);
}

void Offstage::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderOffstage>(ro).setOffstage(args.offstage);
}

std::unique_ptr<RenderObject> IgnorePointer::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderIgnorePointer>(args.ignoring);
}

void IgnorePointer::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderIgnorePointer>(ro).setIgnoring(args.ignoring);
}

std::unique_ptr<RenderObject> AbsorbPointer::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderAbsorbPointer>(args.absorbing);
}

void AbsorbPointer::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderAbsorbPointer>(ro).setAbsorbing(args.absorbing);
}

WidgetPtr Visibility::build(BuildContext&) const {
    if (args.maintainSize) {
        return IgnorePointer::make(
            {.ignoring = !args.visible,
             .child = Opacity::make({.opacity = args.visible ? 1.0 : 0.0, .child = args.child})});
    }
    if (args.maintainState) return Offstage::make({.offstage = !args.visible, .child = args.child});
    if (args.visible) return args.child;
    return args.replacement ? args.replacement : SizedBox::shrink();
}

bool shownInView(RenderObject& node) {
    if (!node.attached()) return false;
    Rect rect = node.paintBounds();
    RenderObject* child = &node;
    for (RenderObject* parent = node.parent(); parent; child = parent, parent = parent->parent()) {
        if (typeid(*parent) == typeid(RenderOffstage) && static_cast<const RenderOffstage*>(parent)->offstage())
            return false;
        Matrix4 toParent;
        parent->applyUpcomingPaintTransform(*child, toParent);
        // Most steps only shift: a shift is cheaper than the corners of a transformed rectangle.
        const std::array<double, 16>& m = toParent.storage();
        if (m[0] == 1 && m[1] == 0 && m[4] == 0 && m[5] == 1 && m[3] == 0 && m[7] == 0 && m[15] == 1)
            rect = rect.shift(toParent.getTranslation());
        else rect = toParent.transformRect(rect);
        if (parent->clipsChildren()) rect = rect.intersect(parent->paintBounds());
        if (rect.isEmpty()) return false;
    }
    // The root is the view.
    return !rect.intersect(child->paintBounds()).isEmpty();
}

Rect shownPartOf(RenderObject& node, Rect rect) {
    if (!node.attached()) return Rect::zero();
    const Rect asked = rect;
    // From node's coordinates to the current parent's, axis by axis: x' = scale.dx · x + shift.dx.
    Offset scale{1, 1};
    Offset shift;
    auto place = [](const Rect& r, Offset s, Offset t) {
        const double l = r.left * s.dx + t.dx, h = r.right * s.dx + t.dx;
        const double u = r.top * s.dy + t.dy, d = r.bottom * s.dy + t.dy;
        return Rect::fromLTRB(std::min(l, h), std::min(u, d), std::max(l, h), std::max(u, d));
    };
    RenderObject* child = &node;
    for (RenderObject* parent = node.parent(); parent; child = parent, parent = parent->parent()) {
        if (typeid(*parent) == typeid(RenderOffstage) && static_cast<const RenderOffstage*>(parent)->offstage())
            return Rect::zero();
        Matrix4 toParent;
        parent->applyUpcomingPaintTransform(*child, toParent);
        const std::array<double, 16>& m = toParent.storage();
        // A step that turns, skews or scales to nothing cannot be followed back.
        if (m[1] != 0 || m[4] != 0 || m[3] != 0 || m[7] != 0 || m[15] != 1 || m[0] == 0 || m[5] == 0) return asked;
        const Offset stepScale{m[0], m[5]};
        const Offset stepShift = toParent.getTranslation();
        rect = place(rect, stepScale, stepShift);
        shift = Offset{stepScale.dx * shift.dx + stepShift.dx, stepScale.dy * shift.dy + stepShift.dy};
        scale = Offset{stepScale.dx * scale.dx, stepScale.dy * scale.dy};
        if (parent->clipsChildren()) rect = rect.intersect(parent->paintBounds());
        if (rect.isEmpty()) return Rect::zero();
    }
    rect = rect.intersect(child->paintBounds());
    if (rect.isEmpty()) return Rect::zero();
    return place(rect, Offset{1 / scale.dx, 1 / scale.dy}, Offset{-shift.dx / scale.dx, -shift.dy / scale.dy});
}

namespace {

class ShownInViewState final : public State<ShownInView> {
public:
    void initState() override {
        owner_ = context().owner();
        if (owner_) check_ = owner_->addLayoutCheck([this] { check(); });
    }
    void dispose() override {
        if (owner_) owner_->removeLayoutCheck(check_);
    }
    WidgetPtr build(BuildContext&) override { return widget().args.child; }

private:
    void check() {
        if (!mounted()) return;
        RenderObject* node = context().findRenderObject();
        if (!node) return;
        const bool shown = shownInView(*node);
        if (shown == shown_) return;
        shown_ = shown;
        if (widget().args.onChanged) widget().args.onChanged(shown);
    }

    BuildOwner* owner_ = nullptr;
    std::uint64_t check_ = 0;
    bool shown_ = true;
};

} // namespace

std::unique_ptr<State<>> ShownInView::createState() const { return std::make_unique<ShownInViewState>(); }

WidgetList KeyedSubtree::ensureUniqueKeysForList(const WidgetList& children) {
    WidgetList keyed;
    keyed.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i];
        if (!child || child->key()) {
            keyed.push_back(child);
            continue;
        }
        keyed.push_back(make(valueKey<int>(static_cast<int>(i)), child));
    }
    return keyed;
}

} // namespace toolkit
