/*
 * Draws the glyphs as vector shapes on a canvas, so they scale with the requested size.
 * fieldGlyph() resolves the colour where the glyph is mounted and hands it with the kind to a
 * painter. The painter maps grid coordinates to the box and draws the one shape its kind selects.
 */
#include "toolkit/controls/field_glyphs.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>

namespace toolkit {

namespace {

/// Draws on a 24-unit grid scaled to the box, in strokes of 2 units.
class FieldGlyphPainter final : public CustomPainter {
public:
    FieldGlyphPainter(FieldGlyphKind kind, Color color) : kind_(kind), color_(color) {}

    void paint(Canvas& canvas, Size size) const override {
        // The shorter side sets the scale, so a glyph is never stretched: a 48 by 30 box gives s =
        // 30 / 24 = 1.25 and strokes 2.5 wide. The drawing starts at the top left corner and is
        // centred only in a square box, the shape fieldGlyph() asks for.
        const double s = std::min(size.width, size.height) / 24;
        Paint stroke(color_);
        stroke.style = PaintingStyle::stroke;
        stroke.strokeWidth = 2 * s;
        stroke.cap = StrokeCap::round;
        stroke.join = StrokeJoin::round;
        Paint fill(color_);
        // Scales positions only; radii and rectangle edges below must be multiplied by s
        // themselves.
        auto p = [s](double x, double y) { return Offset{x * s, y * s}; };
        // With closed set, the last point is joined back to the first, as the filled triangles and
        // the pencil outline need; open shapes such as chevrons pass false.
        auto polyline = [&](std::initializer_list<Offset> points, bool closed, const Paint& paint) {
            Path path;
            path.addPolygon(std::vector<Offset>(points), closed);
            canvas.drawPath(path, paint);
        };
        // There is no default case: a kind added to the enum draws nothing until it gets a case
        // here.
        switch (kind_) {
        case FieldGlyphKind::search:
            canvas.drawCircle(p(10, 10), 6 * s, stroke);
            // The handle starts just outside the lens: the circle's lower right point on the
            // diagonal is at 10 + 6 * 0.707, about 14.24.
            canvas.drawLine(p(14.5, 14.5), p(20, 20), stroke);
            break;
        case FieldGlyphKind::calendar:
            canvas.drawRRect(
                RRect::fromRectAndRadius(Rect::fromLTRB(4 * s, 5 * s, 20 * s, 20 * s), Radius::circular(2 * s)),
                stroke);
            canvas.drawLine(p(4, 10), p(20, 10), stroke);
            canvas.drawLine(p(8, 3), p(8, 6), stroke);
            canvas.drawLine(p(16, 3), p(16, 6), stroke);
            break;
        case FieldGlyphKind::clock:
            canvas.drawCircle(p(12, 12), 8.5 * s, stroke);
            // One line makes both hands, bending at the centre (12, 12), so the round join covers
            // their meeting point.
            polyline({p(12, 7), p(12, 12), p(15.5, 14)}, false, stroke);
            break;
        case FieldGlyphKind::edit: polyline({p(4, 20), p(4, 16), p(15, 5), p(19, 9), p(8, 20)}, true, stroke); break;
        case FieldGlyphKind::keyboard:
            canvas.drawRRect(
                RRect::fromRectAndRadius(Rect::fromLTRB(3 * s, 6 * s, 21 * s, 18 * s), Radius::circular(2 * s)),
                stroke);
            canvas.drawLine(p(8, 14), p(16, 14), stroke);
            break;
        case FieldGlyphKind::arrowDropDown: polyline({p(7, 10), p(17, 10), p(12, 15)}, true, fill); break;
        case FieldGlyphKind::arrowDropUp: polyline({p(7, 14), p(17, 14), p(12, 9)}, true, fill); break;
        case FieldGlyphKind::chevronLeft: polyline({p(15, 6), p(9, 12), p(15, 18)}, false, stroke); break;
        case FieldGlyphKind::chevronRight: polyline({p(9, 6), p(15, 12), p(9, 18)}, false, stroke); break;
        case FieldGlyphKind::moreVert:
            // The centres are 6.5 units apart and each dot is 4 across, which leaves gaps of 2.5.
            for (double y : {5.5, 12.0, 18.5}) canvas.drawCircle(p(12, y), 2 * s, fill);
            break;
        case FieldGlyphKind::close:
            canvas.drawLine(p(6, 6), p(18, 18), stroke);
            canvas.drawLine(p(18, 6), p(6, 18), stroke);
            break;
        }
    }

    bool shouldRepaint(const CustomPainter& old) const override {
        // The cast is unchecked and relies on the old painter being of this same class.
        const auto& o = static_cast<const FieldGlyphPainter&>(old);
        return o.kind_ != kind_ || o.color_ != color_;
    }

private:
    FieldGlyphKind kind_;
    Color color_;
};

} // namespace

WidgetPtr fieldGlyph(FieldGlyphArgs args) {
    // The builder copies the arguments because it runs after this function has returned, when a
    // context for the theme lookup exists.
    return Builder::make([args](BuildContext& context) -> WidgetPtr {
        Color color = args.color.value_or(Theme::of(context).colorScheme.onSurfaceVariant);
        return CustomPaint::make({
            .key = args.key,
            .painter = std::make_shared<const FieldGlyphPainter>(args.kind, color),
            .size = Size{args.size, args.size},
        });
    });
}

} // namespace toolkit
