/*
 * Connects the padding, alignment, centring and baseline widgets to their render boxes. A create
 * hook builds a box from the widget's args, and the matching update hook writes args into an
 * existing box through setters, so an argument added to one hook must be added to the other.
 */
#include "toolkit/widgets/align.h"

#include "toolkit/rendering/shifted_box.h"

namespace toolkit {

using detail::as;

std::unique_ptr<RenderObject> Padding::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderPadding>(args.padding);
}

void Padding::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderPadding>(ro).setPadding(args.padding);
}

std::unique_ptr<RenderObject> Align::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderPositionedBox>(args.alignment, args.widthFactor, args.heightFactor);
}

void Align::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderPositionedBox>(ro);
    box.setAlignment(args.alignment);
    box.setWidthFactor(args.widthFactor);
    box.setHeightFactor(args.heightFactor);
}

std::unique_ptr<RenderObject> Center::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderPositionedBox>(Alignment::center(), args.widthFactor, args.heightFactor);
}

// No alignment is written here: the box got Alignment::center() when it was created, and Center
// has no argument that could change it.
void Center::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderPositionedBox>(ro);
    box.setWidthFactor(args.widthFactor);
    box.setHeightFactor(args.heightFactor);
}

std::unique_ptr<RenderObject> Baseline::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderBaseline>(args.baseline, args.baselineType);
}

void Baseline::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderBaseline>(ro);
    box.setBaseline(args.baseline);
    box.setBaselineType(args.baselineType);
}

} // namespace toolkit
