#include "talvoapps/src/controls/element/ryx_qr.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <qrencode.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace talvoapps {

std::optional<QrImage> RyxQr::image(std::string_view value) {
    // Version 0 asks for the smallest version that holds the data; encodeData keeps byte mode.
    QRcode* code = QRcode_encodeData(static_cast<int>(value.size()),
                                     reinterpret_cast<const unsigned char*>(value.data()), 0, QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    QrImage result;
    result.moduleCount = code->width;
    result.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < result.dark.size(); ++i) result.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return result;
}

toolkit::WidgetPtr RyxQr::make(Args args) {
    std::optional<QrImage> encoded = image(args.value);
    if (!encoded) return toolkit::SizedBox::shrink();
    auto painter = std::make_shared<const QrPainter>(std::make_shared<const QrImage>(std::move(*encoded)),
                                                     args.foreground, args.background, args.quietZone);
    return toolkit::SizedBox::expand(toolkit::CustomPaint::make({.painter = std::move(painter)}));
}

namespace {

std::vector<QrPainter::ModuleBlock> blocksOf(const QrImage& image) {
    std::vector<QrPainter::ModuleBlock> blocks;
    const int count = image.moduleCount;
    // The blocks still growing down, by the column their run starts at: -1 for none.
    std::vector<int> open(static_cast<std::size_t>(count), -1), next(static_cast<std::size_t>(count), -1);
    for (int r = 0; r < count; ++r) {
        std::fill(next.begin(), next.end(), -1);
        for (int c = 0; c < count;) {
            if (!image.isDark(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 < count && image.isDark(r, end + 1)) ++end;
            const int width = end - c + 1;
            const int above = open[static_cast<std::size_t>(c)];
            if (above >= 0 && blocks[static_cast<std::size_t>(above)].columns == width) {
                ++blocks[static_cast<std::size_t>(above)].rows;
                next[static_cast<std::size_t>(c)] = above;
            } else {
                next[static_cast<std::size_t>(c)] = static_cast<int>(blocks.size());
                blocks.push_back({c, r, width, 1});
            }
            c = end + 1;
        }
        open.swap(next);
    }
    return blocks;
}

} // namespace

QrPainter::QrPainter(std::shared_ptr<const QrImage> image, toolkit::Color foreground,
                     std::optional<toolkit::Color> background, int quietZone)
    : image_(std::move(image)), blocks_(blocksOf(*image_)), foreground_(foreground), background_(background),
      quietZone_(quietZone) {}

double QrPainter::moduleSize(double side) const { return side / (image_->moduleCount + 2.0 * quietZone_); }

void QrPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    const double side = std::min(size.width, size.height);
    if (background_) canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, side, side), toolkit::Paint(*background_));
    const double module = moduleSize(side);
    // One fill of every block: touching blocks share their edges exactly, and the rasterizer runs
    // once. Under a plain scale and move the module edges fall on whole device pixels: the
    // modules stay sharp for a camera, and boxes of whole pixels fill without anti-aliasing.
    const toolkit::Matrix4 transform = canvas.getTransform();
    const std::array<double, 16>& m = transform.storage();
    const bool plain = m[1] == 0 && m[4] == 0 && m[0] > 0 && m[5] > 0;
    auto edge = [&](int i, double scale, double move) {
        const double at = (quietZone_ + i) * module;
        return plain ? (std::round(at * scale + move) - move) / scale : at;
    };
    toolkit::Path path;
    for (const ModuleBlock& b : blocks_)
        path.addRect(toolkit::Rect::fromLTRB(edge(b.column, m[0], m[12]), edge(b.row, m[5], m[13]),
                                             edge(b.column + b.columns, m[0], m[12]),
                                             edge(b.row + b.rows, m[5], m[13])));
    canvas.drawPath(path, toolkit::Paint(foreground_));
}

bool QrPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const QrPainter*>(&oldPainter);
    return !old || !(*old->image_ == *image_) || old->foreground_ != foreground_ || old->background_ != background_ ||
           old->quietZone_ != quietZone_;
}

} // namespace talvoapps
