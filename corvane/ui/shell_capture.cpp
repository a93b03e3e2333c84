#include "corvane/ui/shell_capture.h"

#include "corvane/services/program/png.h"
#include "toolkit/painting/image.h"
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

std::vector<std::uint8_t> ShellCapture::rgbaOf(const toolkit::Image& image) {
    const int width = image.width();
    const int height = image.height();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const toolkit::Color c = image.colorAt(x, y);
            rgba[i++] = static_cast<std::uint8_t>(c.red());
            rgba[i++] = static_cast<std::uint8_t>(c.green());
            rgba[i++] = static_cast<std::uint8_t>(c.blue());
            rgba[i++] = static_cast<std::uint8_t>(c.alpha());
        }
    }
    return rgba;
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
    std::vector<std::uint8_t> rgba = rgbaOf(image);
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    image = toolkit::Image(); // released before encoding, also when encoding throws
    return encodePng(rgba, width, height);
}

base::Task<std::optional<std::vector<std::uint8_t>>> ShellCapture::capture() { co_return captureNow(); }

} // namespace corvane
