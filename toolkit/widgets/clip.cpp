/*
 * Turns each clip widget's arguments into a render object and, when the widget is replaced, copies
 * them into the existing one. Both paths must carry the same arguments: one passed only at
 * creation would keep its old value after a rebuild. The child is not handled here.
 */
#include "toolkit/widgets/clip.h"

namespace toolkit {

using detail::as;

std::unique_ptr<RenderObject> ClipRect::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipRect>(args.clipper, args.clipBehavior);
}

void ClipRect::updateRenderObject(BuildContext&, RenderObject& ro) const {
    // The type named here must match the one createRenderObject makes above.
    auto& box = as<RenderClipRect>(ro);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> ClipRRect::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipRRect>(args.borderRadius, args.clipper, args.clipBehavior);
}

void ClipRRect::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipRRect>(ro);
    // The radius is passed on even when a clipper is set; choosing between them is left to the
    // render object.
    box.setBorderRadius(args.borderRadius);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> ClipOval::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipOval>(args.clipper, args.clipBehavior);
}

void ClipOval::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipOval>(ro);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> ClipPath::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipPath>(args.clipper, args.clipBehavior);
}

void ClipPath::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipPath>(ro);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

} // namespace toolkit
