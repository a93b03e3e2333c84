#include "corvane/ui/kit/shell_capture.h"

#include "toolkit/painting/image.h"
#include "toolkit/painting/png_encoder.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/element.h"

namespace corvane {

namespace {

toolkit::RenderRepaintBoundary* boundaryOf(const toolkit::GlobalKey<>& key) {
    toolkit::Element* element = key.currentElement();
    if (!element) return nullptr;
    return dynamic_cast<toolkit::RenderRepaintBoundary*>(element->findRenderObject());
}

} // namespace

const std::shared_ptr<toolkit::GlobalKey<>>& ShellCapture::key() {
    static const auto key = toolkit::makeGlobalKey("shell-capture");
    return key;
}

const std::shared_ptr<toolkit::GlobalKey<>>& ShellCapture::overKey() {
    static const auto key = toolkit::makeGlobalKey("over-capture");
    return key;
}

std::optional<std::vector<std::uint8_t>> ShellCapture::captureNow() {
    // Where an over page is mounted, it is what the user sees; a key on anything but a repaint
    // boundary gives no picture.
    toolkit::RenderRepaintBoundary* boundary = nullptr;
    if (overKey()->currentElement()) boundary = boundaryOf(*overKey());
    else boundary = boundaryOf(*key());
    if (!boundary) return std::nullopt;
    toolkit::Image image = boundary->toImage(1);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    std::vector<std::uint8_t> rgba = image.toRgba();
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    image = toolkit::Image(); // released before encoding, also when encoding throws
    return toolkit::encodePng(rgba, width, height);
}

base::Task<std::optional<std::vector<std::uint8_t>>> ShellCapture::capture() { co_return captureNow(); }

} // namespace corvane
