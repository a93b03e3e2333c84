#include "toolkit/widgets/sized_box.h"

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"

namespace toolkit {

using detail::as;

WidgetPtr SizedBox::expand(WidgetPtr child, KeyPtr key) {
    return make({.key = std::move(key), .width = kInfinity, .height = kInfinity, .child = std::move(child)});
}

WidgetPtr SizedBox::shrink(WidgetPtr child, KeyPtr key) {
    return make({.key = std::move(key), .width = 0, .height = 0, .child = std::move(child)});
}

WidgetPtr SizedBox::square(double dimension, WidgetPtr child) {
    return make({.width = dimension, .height = dimension, .child = std::move(child)});
}

std::unique_ptr<RenderObject> SizedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderConstrainedBox>(BoxConstraints::tightFor(args.width, args.height));
}

void SizedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderConstrainedBox>(ro).setAdditionalConstraints(BoxConstraints::tightFor(args.width, args.height));
}

std::unique_ptr<RenderObject> ConstrainedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderConstrainedBox>(args.constraints);
}

void ConstrainedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderConstrainedBox>(ro).setAdditionalConstraints(args.constraints);
}

std::unique_ptr<RenderObject> LimitedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderLimitedBox>(args.maxWidth, args.maxHeight);
}

void LimitedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderLimitedBox>(ro);
    box.setMaxWidth(args.maxWidth);
    box.setMaxHeight(args.maxHeight);
}

std::unique_ptr<RenderObject> UnconstrainedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderUnconstrainedBox>(args.alignment, args.constrainedAxis, args.clipBehavior);
}

void UnconstrainedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderUnconstrainedBox>(ro);
    box.setAlignment(args.alignment);
    box.setConstrainedAxis(args.constrainedAxis);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> OverflowBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderConstrainedOverflowBox>(args.alignment, args.minWidth, args.maxWidth, args.minHeight,
                                                          args.maxHeight);
}

void OverflowBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderConstrainedOverflowBox>(ro);
    box.setAlignment(args.alignment);
    box.setLimits(args.minWidth, args.maxWidth, args.minHeight, args.maxHeight);
}

std::unique_ptr<RenderObject> FractionallySizedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderFractionallySizedBox>(args.widthFactor, args.heightFactor, args.alignment);
}

void FractionallySizedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderFractionallySizedBox>(ro);
    box.setWidthFactor(args.widthFactor);
    box.setHeightFactor(args.heightFactor);
    box.setAlignment(args.alignment);
}

std::unique_ptr<RenderObject> IntrinsicWidth::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderIntrinsicWidth>(args.stepWidth, args.stepHeight);
}

void IntrinsicWidth::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderIntrinsicWidth>(ro);
    box.setStepWidth(args.stepWidth);
    box.setStepHeight(args.stepHeight);
}

std::unique_ptr<RenderObject> IntrinsicHeight::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderIntrinsicHeight>();
}

std::unique_ptr<RenderObject> AspectRatio::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderAspectRatio>(args.aspectRatio);
}

void AspectRatio::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderAspectRatio>(ro).setAspectRatio(args.aspectRatio);
}

std::unique_ptr<RenderObject> FittedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderFittedBox>(args.fit, args.alignment, args.clipBehavior);
}

void FittedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderFittedBox>(ro);
    box.setFit(args.fit);
    box.setAlignment(args.alignment);
    box.setClipBehavior(args.clipBehavior);
}

} // namespace toolkit
