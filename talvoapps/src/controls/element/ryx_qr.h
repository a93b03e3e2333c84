#pragma once

// RyxQr: a QR code of a text, painted as squares with a quiet zone, their edges on whole device
// pixels. The text is encoded in byte mode at error-correction level M, at the smallest version
// that holds it; a text too long for any version gives no image and the view is an empty box.

#include "toolkit/foundation/color.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/widget.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// A QR code's module grid.
struct QrImage {
    int moduleCount = 0;
    std::vector<bool> dark; // row by row
    bool isDark(int row, int column) const { return dark[static_cast<std::size_t>(row * moduleCount + column)]; }
    /// The version, 1 to 40, from the module count.
    int version() const { return (moduleCount - 17) / 4; }
    bool operator==(const QrImage&) const = default;
};

class QrPainter final : public toolkit::CustomPainter {
public:
    QrPainter(std::shared_ptr<const QrImage> image, toolkit::Color foreground, std::optional<toolkit::Color> background,
              int quietZone);
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;
    /// The side of one module in a square of `side`.
    double moduleSize(double side) const;

    /// The dark modules as rectangles of whole modules (column, row, columns, rows): runs along
    /// a row, merged down while the rows below repeat them.
    struct ModuleBlock {
        int column = 0, row = 0, columns = 0, rows = 0;
    };
    const std::vector<ModuleBlock>& blocks() const { return blocks_; }

private:
    std::shared_ptr<const QrImage> image_;
    std::vector<ModuleBlock> blocks_;
    toolkit::Color foreground_;
    std::optional<toolkit::Color> background_;
    int quietZone_;
};

class RyxQr {
public:
    struct Args {
        std::string value;
        toolkit::Color foreground{0xFF000000};
        std::optional<toolkit::Color> background;
        int quietZone = 4; // modules
    };
    /// The encoded text; none when it cannot be encoded.
    static std::optional<QrImage> image(std::string_view value);
    /// A painted area filling its parent's space, or an empty box for a value that cannot be encoded.
    static toolkit::WidgetPtr make(Args args);
};

} // namespace talvoapps
