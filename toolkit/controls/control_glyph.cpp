/*
 * Draws line icons by scaling fixed points from a 24-unit grid into the space given, and tracks
 * the focus manager's highlight mode through a listener that lasts as long as its watch. The two
 * parts are independent. A watch does nothing until start is called, and each of its later uses of
 * the manager first checks that the manager is still alive.
 */
#include "toolkit/controls/control_glyph.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace toolkit {
namespace {

class GlyphPainter final : public CustomPainter {
public:
    GlyphPainter(GlyphKind kind, Color color) : kind_(kind), color_(color) {}

    void paint(Canvas& canvas, Size size) const override {
        // The shorter side sets the scale and the other is centred. In 48 by 30, s is 1.25, ox is
        // 9 and oy is 0, so at(12, 15) gives (24, 18.75) and the line is 2.5 wide.
        const double s = std::min(size.width, size.height) / 24; // drawn on a 24-unit grid
        const double ox = (size.width - 24 * s) / 2, oy = (size.height - 24 * s) / 2;
        auto at = [&](double x, double y) { return Offset{ox + x * s, oy + y * s}; };
        Paint line(color_);
        line.style = PaintingStyle::stroke;
        line.strokeWidth = 2 * s;
        line.cap = StrokeCap::round;
        line.join = StrokeJoin::round;
        Path path;
        auto polyline = [&](std::initializer_list<Offset> points) {
            bool first = true;
            for (Offset p : points) {
                if (first) path.moveTo(p.dx, p.dy);
                else path.lineTo(p.dx, p.dy);
                first = false;
            }
        };
        // Strokes of one glyph are separate runs in one path, drawn by a single call. A kind
        // without a case here would leave the path empty and draw nothing.
        switch (kind_) {
        case GlyphKind::chevronDown: polyline({at(7, 10), at(12, 15), at(17, 10)}); break;
        case GlyphKind::arrowUp:
            polyline({at(12, 19), at(12, 5)});
            polyline({at(6, 11), at(12, 5), at(18, 11)});
            break;
        case GlyphKind::check: polyline({at(5, 12.5), at(10, 17.5), at(19, 7.5)}); break;
        case GlyphKind::dash: polyline({at(6, 12), at(18, 12)}); break;
        case GlyphKind::dragHandle:
            polyline({at(5, 9), at(19, 9)});
            polyline({at(5, 15), at(19, 15)});
            break;
        }
        canvas.drawPath(path, line);
    }

    bool shouldRepaint(const CustomPainter& oldPainter) const override {
        const auto& o = static_cast<const GlyphPainter&>(oldPainter);
        return o.kind_ != kind_ || o.color_ != color_;
    }

private:
    GlyphKind kind_;
    Color color_;
};

} // namespace

// A watch that was never started holds an empty weak pointer, which counts as expired, so nothing
// is removed. The same test keeps the destructor from calling a manager that has already gone.
FocusHighlightWatch::~FocusHighlightWatch() {
    if (!manager_.expired()) FocusManager::instance().removeHighlightModeListener(id_);
}

// Call this once per watch: a second call would overwrite id_, and the first listener could no
// longer be removed. The callback must stay valid until the watch is destroyed.
void FocusHighlightWatch::start(std::function<void()> onChange) {
    FocusManager& manager = FocusManager::instance();
    manager_ = manager.lifetime();
    id_ = manager.addHighlightModeListener([onChange = std::move(onChange)](FocusHighlightMode) { onChange(); });
}

// Also false before start, even if the manager is in traditional mode, because manager_ is still
// empty then.
bool FocusHighlightWatch::showsRing() const {
    return !manager_.expired() && FocusManager::instance().highlightMode() == FocusHighlightMode::traditional;
}

WidgetPtr ControlGlyph::build(BuildContext&) const {
    // Sized outside the painter too, so that intrinsic measures (table columns) see its size.
    return SizedBox::make({.width = args.size,
                           .height = args.size,
                           .child = CustomPaint::make({.painter = std::make_shared<GlyphPainter>(args.kind, args.color),
                                                       .size = Size{args.size, args.size}})});
}

} // namespace toolkit
