#include "toolkit/widgets/visibility.h"

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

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
