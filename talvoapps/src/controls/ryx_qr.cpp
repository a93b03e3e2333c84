/*
 * Encodes a text as a QR code and paints it as a square of rectangles. The encoder's result is
 * copied into a plain grid of dark flags, which the painter shares and scales to whatever size it
 * is given. A text that can't be encoded gives an empty box instead of a painter.
 */
#include "talvoapps/src/controls/ryx_qr.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <qrencode.h>

#include <algorithm>

namespace talvoapps {

std::optional<QrImage> RyxQr::image(std::string_view value) {
    // Version 0 asks for the smallest version that holds the data; encodeData keeps byte mode.
    QRcode* code = QRcode_encodeData(static_cast<int>(value.size()),
                                     reinterpret_cast<const unsigned char*>(value.data()), 0, QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    QrImage result;
    result.moduleCount = code->width;
    result.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    // The low bit says whether the module is dark; the other bits describe its role and are masked
    // off.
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

QrPainter::QrPainter(std::shared_ptr<const QrImage> image, toolkit::Color foreground,
                     std::optional<toolkit::Color> background, int quietZone)
    : image_(std::move(image)), foreground_(foreground), background_(background), quietZone_(quietZone) {}

// The quiet zone counts on both sides: 21 modules with a zone of 4 make 29 units, so a side of 290
// gives modules of 10.
double QrPainter::moduleSize(double side) const { return side / (image_->moduleCount + 2.0 * quietZone_); }

void QrPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    // The code is square and starts at the top left corner, so a wider or taller area leaves the
    // remainder unpainted.
    const double side = std::min(size.width, size.height);
    if (background_) canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, side, side), toolkit::Paint(*background_));
    const double module = moduleSize(side);
    const toolkit::Paint ink(foreground_);
    const int count = image_->moduleCount;
    // Each run of dark modules in a row is one rectangle, half a pixel larger each way so that
    // neighbouring modules leave no hairline gaps: the same squares in fewer drawings.
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < count;) {
            if (!image_->isDark(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 < count && image_->isDark(r, end + 1)) ++end;
            // With modules of 10 and a zone of 4, a run over columns 0 to 6 starts at x = 40 and
            // is 70.5 wide.
            canvas.drawRect(toolkit::Rect::fromLTWH((quietZone_ + c) * module, (quietZone_ + r) * module,
                                                    (end - c + 1) * module + 0.5, module + 0.5),
                            ink);
            c = end + 1;
        }
    }
}

bool QrPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const QrPainter*>(&oldPainter);
    // Compares the grids and not the pointers, because make builds a new image each time and an
    // equal code needs no repaint.
    return !old || !(*old->image_ == *image_) || old->foreground_ != foreground_ || old->background_ != background_ ||
           old->quietZone_ != quietZone_;
}

} // namespace talvoapps
