/*
 * Builds the widget tree for a live camera picture: the layout builder supplies the area, and the
 * listenable builder inside it reads the controller again at each preview change.
 */
#include "talvoapps/src/charts/camera/camera_preview.h"

#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

using namespace toolkit;

// The builders capture the shared pointer as well as the raw one, so the controller outlives the
// notifier they listen to.
WidgetPtr CameraPreview::make(CameraControllerPtr controller, std::optional<Size> assumed) {
    if (!controller) return SizedBox::make({});
    CameraController* raw = controller.get();
    return LayoutBuilder::make(
        {.builder = [controller, raw, assumed](BuildContext&, const BoxConstraints& constraints) {
            return ListenableBuilder::make(
                {.listenable = &raw->previewChanged(),
                 .builder = [controller, raw, assumed, constraints](BuildContext&, const WidgetPtr&) -> WidgetPtr {
                     std::optional<Size> landscape = raw->previewSize();
                     if (!landscape) landscape = assumed;
                     // Width and height swap to stand the picture upright: 1280 by 720 becomes a
                     // box 720 wide and 1280 high.
                     Size box = landscape ? Size{landscape->height, landscape->width}
                                          : Size{constraints.maxWidth, constraints.maxHeight};
                     const Image picture = raw->previewImage();
                     WidgetPtr shown =
                         picture.isNull()
                             ? SizedBox::make({.width = box.width, .height = box.height})
                             : RawImage::make(
                                   {.image = picture, .width = box.width, .height = box.height, .fit = BoxFit::cover});
                     // Covering takes the larger scale. In an area of 400 by 400, a 720 by 1280
                     // box becomes 400 by about 711, and the clip cuts the excess height.
                     return ClipRect::make(
                         {.child = SizedBox::make({.width = constraints.maxWidth,
                                                   .height = constraints.maxHeight,
                                                   .child = FittedBox::make({.fit = BoxFit::cover, .child = shown})})});
                 }});
        }});
}

} // namespace talvoapps
