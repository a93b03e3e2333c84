/*
 * Draws a small picture for a Diagram kind and keeps finished pictures so that they can be copied
 * instead of drawn again. tagDiagram() makes a widget whose painter calls paintTagDiagram(); that
 * asks pictureKeyAt() whether the canvas's place allows an exact copy, then takes the picture from
 * DiagramPictures or draws straight. Both ways end in drawDiagramStraight(), which centres the box
 * in the area and runs drawDiagramKind() with a DiagramPen. The kept pictures are shared by the
 * whole process behind a mutex and belong to one palette at a time.
 */
#include "corvane/ui/tags/tag_diagrams.h"

// Sections: the paints and primitives, then one drawing per kind in the enumeration's order.

#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/effects.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvane {

namespace {

using toolkit::Color;
using toolkit::Offset;
using toolkit::Paint;
using toolkit::Rect;

constexpr Color kHighlighter{0xFFFDE047};
constexpr Color kBadgeRed{0xFFE5484D};
constexpr Color kWhite{0xFFFFFFFF};

Paint solidPaint(Color color) { return Paint(color); }

// Round caps and joins are for strokes that meet in a corner, such as arrows and the check mark;
// with flat ends, separate lines would leave a notch at the point they share.
Paint strokePaint(Color color, double width, bool round = false) {
    Paint paint(color);
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = width;
    if (round) {
        paint.cap = toolkit::StrokeCap::round;
        paint.join = toolkit::StrokeJoin::round;
    }
    return paint;
}

// The paints of the pictures' roles, made afresh from the palette at each paint.
struct DiagramPaints {
    Paint line = strokePaint(Talvo::textMuted().withOpacity(0.7), 1.2);
    Paint accentLine = strokePaint(Talvo::accentSoft().withOpacity(0.9), 1.6);
    Paint block = solidPaint(Talvo::textMuted().withOpacity(0.55));
    Paint accent = solidPaint(Talvo::accentSoft().withOpacity(0.8));
    Paint faint = solidPaint(Talvo::textFaint().withOpacity(0.5));
    // A colour and not a paint, because text() puts it into a TextStyle.
    Color ink = Talvo::text().withOpacity(0.8);
};

// The look of one label. aa() overwrites `size` and `weight`, so setting them for a label drawn
// through it has no effect.
struct DiagramText {
    double size = 14;
    toolkit::FontWeight weight = toolkit::FontWeight::w500;
    bool italic = false;
    bool code = false;
    std::optional<toolkit::TextDecoration> decoration;
    std::optional<Color> color;      ///< `ink` when unset
    std::optional<Color> background; ///< behind the glyphs
    std::optional<Offset> at;        ///< centred in the box when unset
};

// Draws in the 60 × 36 box; every primitive the table uses.
class DiagramPen {
public:
    // Keeps references, so the canvas and the paints must outlive the pen, as they do in
    // drawDiagramStraight().
    DiagramPen(toolkit::Canvas& canvas, const DiagramPaints& paints) : c_(canvas), p_(paints) {}

    const DiagramPaints& p() const { return p_; }

    // Corners are rounded by 2 units unless told otherwise; the cells of the pixel and QR pictures
    // pass 0 to keep square edges.
    void rect(double x, double y, double w, double h, const Paint& paint, double radius = 2) {
        c_.drawRRect(toolkit::RRect::fromRectAndRadius(Rect::fromLTWH(x, y, w, h), {radius, radius}), paint);
    }
    void block(double x, double y, double w, double h, double radius = 2) { rect(x, y, w, h, p_.block, radius); }
    void accent(double x, double y, double w, double h, double radius = 2) { rect(x, y, w, h, p_.accent, radius); }
    void faint(double x, double y, double w, double h, double radius = 2) { rect(x, y, w, h, p_.faint, radius); }
    // The outline runs along the very edge of the box, so half of its 1.2 stroke, 0.6 units, falls
    // outside. That half shows when the area is larger than the box and is cut by the clip when
    // both are the same size.
    void frame(double radius = 3) { rect(0, 0, 60, 36, p_.line, radius); }
    void circle(double x, double y, double r, const Paint& paint) { c_.drawCircle({x, y}, r, paint); }
    void oval(const Rect& bounds, const Paint& paint) { c_.drawOval(bounds, paint); }
    void line(double x1, double y1, double x2, double y2, const Paint& paint) {
        c_.drawLine({x1, y1}, {x2, y2}, paint);
    }
    // Angles are in radians: 0 points right, and growing angles turn clockwise because y grows
    // downwards. `sweep` is the length of the arc and not its end angle.
    void arc(const Rect& bounds, double start, double sweep, const Paint& paint) {
        c_.drawArc(bounds, start, sweep, false, paint);
    }
    void ring(double x, double y, double r, double start, double sweep, const Paint& paint) {
        arc(Rect::fromCircle({x, y}, r), start, sweep, paint);
    }
    // `close` joins the last point to the first. Open strokes such as the chart's curve, the check
    // mark and the chevrons pass false, or a line would run back to their start.
    void polygon(std::initializer_list<Offset> points, const Paint& paint, bool close = true) {
        toolkit::Path path;
        path.addPolygon(std::vector<Offset>(points), close);
        c_.drawPath(path, paint);
    }
    void path(const toolkit::Path& path, const Paint& paint) { c_.drawPath(path, paint); }
    // Ten points alternate between the outer and the inner radius, 0.6283 rad (36°) apart, from
    // -1.5708 rad (-90°), which is straight up. For star(30, 18, 14, 6) the first is the tip at
    // (30, 4); the second, at -54° with radius 6, lies near (33.5, 13.1).
    void star(double x, double y, double outer, double inner, const Paint& paint) {
        std::vector<Offset> points;
        for (int k = 0; k < 10; ++k) {
            const double angle = -1.5708 + 0.6283 * k;
            const double r = k % 2 == 0 ? outer : inner;
            points.push_back({x + r * std::cos(angle), y + r * std::sin(angle)});
        }
        toolkit::Path shape;
        shape.addPolygon(points, true);
        c_.drawPath(shape, paint);
    }
    // Three squares about one centre: the insets are (9 - 5.4) / 2 = 1.8 and (9 - 3) / 2 = 3. The
    // paints are translucent, so the layers blend where they overlap.
    void finder(double x, double y) {
        accent(x, y, 9, 9);
        faint(x + 1.8, y + 1.8, 5.4, 5.4);
        accent(x + 3, y + 3, 3, 3);
    }
    // Lays the label out as one line and draws it at `at`, or centred in the box when that is
    // unset. `at` is the top left corner of the text, not its middle.
    void text(const std::string& label, const DiagramText& look) {
        toolkit::TextStyle style;
        style.fontSize = look.size;
        style.fontWeight = look.weight;
        style.fontStyle = look.italic ? toolkit::FontStyle::italic : toolkit::FontStyle::normal;
        style.height = 1.0;
        style.color = look.color.value_or(p_.ink);
        style.backgroundColor = look.background;
        // Has to follow the choice of style.color, since the decoration takes the text's final
        // colour.
        if (look.decoration) {
            style.decoration = look.decoration;
            style.decorationColor = style.color;
        }
        if (look.code) {
            // The code font's ligatures would draw "<>" and "-->" as arrows and diamonds.
            style.fontFamily = kCodeFontFamily;
            style.fontFeatures = codeFontFeatures();
        }
        auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan(label, style));
        // With unlimited width the label can't wrap, and the centring below goes by longestLine(),
        // the width of the text itself. A label 20 wide and 14 high lands at (20, 11).
        paragraph->layout(std::numeric_limits<double>::infinity());
        const Offset at = look.at.value_or(Offset{(60 - paragraph->longestLine()) / 2, (36 - paragraph->height()) / 2});
        c_.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(std::move(paragraph)), at);
    }
    // The two arguments replace what `look` holds for size and weight; the rest of `look` passes
    // through to text().
    void aa(double size, toolkit::FontWeight weight, DiagramText look = {}) {
        look.size = size;
        look.weight = weight;
        text("Aa", look);
    }

private:
    toolkit::Canvas& c_;
    const DiagramPaints& p_;
};

// Within a case, later shapes lie over earlier ones, and as the role paints are translucent the
// overlaps show, so the order of calls is part of the picture. Coordinates are units of the 60 ×
// 36 box; shapes may reach past it and are cut only at the edge of the painted area. There is no
// default, so a kind without a case would draw nothing, and a compiler that checks enum switches
// can report it.
void drawDiagramKind(DiagramPen& d, Diagram kind) {
    const DiagramPaints& p = d.p();
    using W = toolkit::FontWeight;
    switch (kind) {
    case Diagram::app:
        d.frame(5);
        d.faint(4, 4, 52, 6);
        d.faint(4, 14, 52, 18);
        return;
    case Diagram::screen:
        d.frame(4);
        d.faint(4, 4, 52, 28);
        return;
    case Diagram::appBar:
        d.frame();
        d.accent(0, 0, 60, 10, 3);
        d.faint(6, 3, 18, 4);
        return;
    case Diagram::drawer:
        d.frame();
        d.accent(0, 0, 22, 36, 3);
        for (double y : {5, 13, 21}) d.faint(4, y, 14, 3);
        return;
    case Diagram::bottomNav:
        d.frame();
        d.accent(0, 26, 60, 10, 3);
        for (double x : {9, 27, 45}) d.faint(x, 29, 6, 4);
        return;
    case Diagram::tabBar:
        d.frame();
        d.accent(4, 4, 14, 3);
        d.faint(22, 4, 14, 3);
        d.faint(40, 4, 14, 3);
        d.accent(4, 9, 14, 1.5);
        d.faint(4, 15, 52, 16);
        return;
    case Diagram::rail:
        d.frame();
        d.accent(0, 0, 12, 36, 3);
        for (double y : {5, 14, 23}) d.faint(3, y, 6, 6);
        return;
    case Diagram::main:
        d.frame();
        d.block(6, 6, 48, 5);
        d.faint(6, 14, 48, 5);
        d.faint(6, 22, 48, 5);
        return;
    case Diagram::box: d.frame(); return;
    case Diagram::section:
        d.frame();
        d.accent(5, 5, 22, 4);
        d.faint(5, 13, 50, 16);
        return;
    case Diagram::row:
        // Three blocks of 18 with gaps of 3 fill the width exactly: 42 + 18 = 60.
        for (double x : {0, 21, 42}) d.block(x, 6, 18, 24);
        return;
    case Diagram::column:
        // Written as doubles throughout because the braced list must have a single type and 12.5
        // is among its values.
        for (double y : {0.0, 12.5, 25.0}) d.block(12, y, 36, 10);
        return;
    case Diagram::stack:
        d.faint(6, 4, 38, 26);
        d.block(16, 10, 38, 26);
        return;
    case Diagram::flex:
        d.block(0, 4, 18, 28);
        d.faint(21, 4, 39, 28);
        return;
    case Diagram::grid:
        // Steps of 21 and 19 leave gaps of 3 between cells of 18 × 16. An even sum of column and
        // row takes the stronger paint, which gives a checkerboard.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) d.rect(21 * c, 19 * r, 18, 16, (c + r) % 2 == 0 ? p.block : p.faint);
        return;
    case Diagram::wrap:
        d.block(0, 4, 22, 12);
        d.block(25, 4, 14, 12);
        d.block(42, 4, 18, 12);
        d.block(0, 20, 16, 12);
        d.faint(19, 20, 24, 12);
        return;
    case Diagram::center:
        d.frame();
        d.accent(22, 12, 16, 12);
        return;
    case Diagram::spacer:
        d.faint(0, 4, 60, 8);
        d.faint(0, 24, 60, 8);
        d.line(30, 14, 30, 22, p.line);
        return;
    case Diagram::divider:
        d.faint(4, 6, 52, 8);
        d.faint(4, 22, 52, 8);
        d.line(2, 18, 58, 18, p.line);
        return;
    case Diagram::fullscreen:
        d.frame(4);
        d.accent(3, 3, 54, 30, 2);
        return;
    case Diagram::carousel:
        // The neighbours reach past the box on both sides, from -10 and up to 70. An area 60 wide
        // cuts them at the box's edges; one 70 wide shows 5 units more on each side.
        d.block(10, 4, 40, 26);
        d.faint(-10, 6, 16, 22);
        d.faint(54, 6, 16, 22);
        d.circle(24, 35, 1.3, p.accent);
        d.circle(30, 35, 1.3, p.faint);
        d.circle(36, 35, 1.3, p.faint);
        return;
    case Diagram::list:
        for (double y : {4, 16, 28}) {
            d.circle(4, y + 2, 2, p.block);
            d.faint(10, y, 48, 4);
        }
        return;
    case Diagram::sticky:
        d.frame();
        d.accent(0, 0, 60, 9, 3);
        for (double y : {13, 20, 27}) d.faint(5, y, 50, 4);
        return;
    case Diagram::dialog:
        d.faint(0, 0, 60, 36, 3);
        d.block(10, 6, 40, 24, 3);
        d.faint(15, 11, 20, 3);
        d.accent(30, 22, 15, 5);
        return;
    case Diagram::bottomSheet:
        d.faint(0, 0, 60, 36, 3);
        d.block(0, 16, 60, 20, 4);
        d.faint(25, 19, 10, 2);
        return;
    case Diagram::portal: {
        d.faint(0, 0, 60, 36, 3);
        d.block(12, 9, 36, 18, 6);
        d.faint(18, 14, 24, 3, 1.5);
        d.faint(18, 20, 16, 3, 1.5);
        d.faint(18, 26, 20, 3, 1.5);
        // Each arrow is three strokes: the shaft, then two short lines from its tip, at (4, 2) and
        // at (56, 34). The round caps close the corner where they meet.
        const Paint arrow = strokePaint(Talvo::accentSoft(), 1.6, true);
        d.line(10, 7, 4, 2, arrow);
        d.line(4, 2, 8, 2, arrow);
        d.line(4, 2, 4, 6, arrow);
        d.line(50, 29, 56, 34, arrow);
        d.line(56, 34, 52, 34, arrow);
        d.line(56, 34, 56, 30, arrow);
        return;
    }
    case Diagram::snackbar:
        d.frame();
        d.block(4, 24, 52, 9, 3);
        d.accent(42, 26, 10, 5);
        return;
    case Diagram::tooltip:
        d.faint(16, 20, 28, 14, 3);
        d.block(8, 2, 44, 12, 3);
        d.polygon({{26, 14}, {34, 14}, {30, 18}}, p.block);
        return;
    case Diagram::menu:
        d.faint(0, 0, 24, 8, 2);
        d.block(0, 10, 44, 26, 3);
        for (double y : {14, 21, 28}) d.faint(5, y, 26, 3);
        return;
    case Diagram::video:
        d.block(0, 0, 60, 36, 3);
        d.polygon({{24, 10}, {40, 18}, {24, 26}}, p.accent);
        return;
    case Diagram::audio: {
        // Each bar is centred on y = 18, half its height above and half below: the fifth, 30 high,
        // runs from 3 to 33. The first five are in the accent paint, the other four faint.
        const double heights[] = {8, 16, 26, 14, 30, 12, 22, 10, 18};
        for (int i = 0; i < 9; ++i)
            d.rect(2 + 6.5 * i, 18 - heights[i] / 2, 3.5, heights[i], i < 5 ? p.accent : p.faint, 1.5);
        return;
    }
    case Diagram::scanner: {
        d.block(4, 4, 52, 28, 4);
        const Paint bracket = strokePaint(Talvo::accentSoft(), 2, true);
        // `dx` and `dy` are the signs that lead from a corner to the inside, so one loop draws the
        // four brackets: the one at (48, 10) with -1 and 1 goes to (42, 10) and to (48, 16).
        const struct {
            double x, y, dx, dy;
        } corners[] = {{12, 10, 1, 1}, {48, 10, -1, 1}, {12, 26, 1, -1}, {48, 26, -1, -1}};
        for (const auto& k : corners) {
            d.line(k.x, k.y, k.x + 6 * k.dx, k.y, bracket);
            d.line(k.x, k.y, k.x, k.y + 6 * k.dy, bracket);
        }
        d.accent(25, 13, 10, 10, 1);
        return;
    }
    case Diagram::mic:
        d.block(24, 2, 12, 20, 6);
        // The bounds are a circle of radius 11 about (30, 19). From 0.3 to 2.8 rad the arc passes
        // below the centre and is lowest at y = 30, which is where the stand starts.
        d.arc(Rect::fromLTRB(19, 8, 41, 30), 0.3, 2.5, p.line);
        d.line(30, 30, 30, 36, p.line);
        return;
    case Diagram::camera:
        d.block(4, 6, 52, 28, 4);
        d.block(20, 2, 20, 6, 2);
        d.circle(30, 21, 8, p.accent);
        d.circle(30, 21, 4, p.faint);
        return;
    case Diagram::map:
        d.faint(0, 0, 60, 36, 3);
        d.line(0, 24, 60, 12, p.line);
        d.line(20, 0, 30, 36, p.line);
        d.circle(36, 14, 4, p.accent);
        return;
    case Diagram::chart:
        d.line(4, 32, 58, 32, p.line);
        d.line(4, 2, 4, 32, p.line);
        d.faint(6, 17.5, 50, 1);
        d.polygon({{8, 26}, {18, 20}, {28, 23}, {40, 12}, {52, 8}}, strokePaint(Talvo::accentSoft(), 2, true), false);
        // Sits on the last point of the curve above, so the two have to be moved together.
        d.circle(52, 8, 3, p.accent);
        return;
    case Diagram::particles: {
        // Each entry is x, y and radius. The radius also picks the paint: 2 and above is accent,
        // anything smaller is faint.
        const double dots[][3] = {{8, 26, 2},    {16, 12, 1.5}, {22, 28, 2.5}, {30, 8, 1.2}, {34, 20, 3},
                                  {42, 30, 1.6}, {46, 14, 2.2}, {52, 6, 1.4},  {12, 18, 1},  {40, 4, 1}};
        for (const auto& dot : dots) d.circle(dot[0], dot[1], dot[2], dot[2] >= 2 ? p.accent : p.faint);
        return;
    }
    case Diagram::water: {
        d.frame();
        for (double y : {12, 22}) {
            toolkit::Path wave;
            wave.moveTo(4, y);
            // Counts the half waves, 4 units each; its parity puts the control point above or
            // below the line. A quadratic curve goes half the way to its control point, so the
            // wave at y = 12 swings between 10.5 and 13.5.
            int half = 0;
            for (double x = 4; x < 60; x += 4, ++half)
                wave.quadraticBezierTo(x + 2, half % 2 == 0 ? y - 3 : y + 3, x + 4, y);
            d.path(wave, p.line);
        }
        d.circle(40, 18, 6, strokePaint(Talvo::accentSoft(), 1.5));
        d.circle(40, 18, 1.5, p.accent);
        return;
    }
    case Diagram::pixels: {
        const char* rows[] = {"0111110", "1010101", "1111111", "1011101", "0111110"};
        // The 7 × 5 grid has steps of 5 and cells of 4, which leaves gaps of 1; the offsets centre
        // it at 12.5 and 5.5. A '0' is drawn as well, in the faint paint.
        const double x0 = (60 - 7 * 5) / 2.0, y0 = (36 - 5 * 5) / 2.0;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 7; ++c) d.rect(x0 + 5 * c, y0 + 5 * r, 4, 4, rows[r][c] == '1' ? p.accent : p.faint, 0);
        return;
    }
    case Diagram::qr: {
        // A 9 × 9 grid with cells of 3 starts at (16.5, 4.5) and leaves a margin of 3 on the faint
        // ground. A finder is three cells a side, so the right-hand one starts at 16.5 + 6 * 3 =
        // 34.5.
        d.faint(13.5, 1.5, 33, 33);
        d.finder(16.5, 4.5);
        d.finder(34.5, 4.5);
        d.finder(16.5, 22.5);
        const char* rows[] = {"000101", "001010", "110111", "010010", "101101", "011010"};
        // The table covers the grid from column 3 and row 3 on, hence the + 3, so none of its
        // cells falls on a finder: rows[0][3] is drawn at (34.5, 13.5). Cells with both indices
        // under 3 are left out whatever the table holds.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                if (rows[i][j] == '1' && !(i < 3 && j < 3)) d.accent(16.5 + 3 * (j + 3), 4.5 + 3 * (i + 3), 3, 3, 0);
        return;
    }
    case Diagram::popover:
        d.faint(18, 24, 24, 10, 3);
        d.block(4, 2, 52, 14, 7);
        for (double x : {14, 30, 46}) d.circle(x, 9, 3.5, p.accent);
        d.polygon({{26, 16}, {34, 16}, {30, 21}}, p.block);
        return;
    case Diagram::masonry: {
        const std::vector<std::vector<double>> columns = {{14, 18}, {20, 12}, {10, 12, 10}};
        for (int c = 0; c < 3; ++c) {
            // Runs down one column and starts again at 0 in the next. In the first column the tile
            // of 14 and the gap of 3 put the second tile at 17.
            double y = 0;
            for (std::size_t r = 0; r < columns[c].size(); ++r) {
                d.rect(21 * c, y, 18, columns[c][r], (c + static_cast<int>(r)) % 2 == 0 ? p.block : p.faint);
                y += columns[c][r] + 3;
            }
        }
        return;
    }
    case Diagram::canvas: {
        d.frame();
        toolkit::Path curve;
        curve.moveTo(6, 28);
        curve.cubicTo(14, 4, 26, 34, 34, 12);
        curve.cubicTo(40, 0, 48, 24, 54, 8);
        d.path(curve, strokePaint(Talvo::accentSoft(), 2, true));
        return;
    }
    case Diagram::filePicker:
        d.polygon({{18, 2}, {36, 2}, {44, 10}, {44, 34}, {18, 34}}, p.block);
        d.faint(24, 16, 14, 3);
        d.faint(24, 22, 14, 3);
        return;
    case Diagram::form:
        d.frame();
        d.faint(5, 5, 50, 7);
        d.faint(5, 15, 50, 7);
        d.accent(35, 25, 20, 7);
        return;
    case Diagram::table:
        d.frame(2);
        d.block(0, 0, 60, 9, 2);
        for (double y : {9, 18, 27}) d.line(0, y, 60, y, p.line);
        for (double x : {20, 40}) d.line(x, 0, x, 36, p.line);
        return;
    case Diagram::flipCard:
        d.block(2, 4, 30, 28, 3);
        d.faint(28, 4, 30, 28, 3);
        d.arc(Rect::fromLTRB(20, -6, 40, 8), 3.4, 2.4, p.line);
        return;
    case Diagram::markdown:
        d.block(2, 4, 22, 5);
        d.faint(2, 13, 56, 3);
        d.faint(2, 19, 48, 3);
        d.faint(2, 25, 40, 3);
        d.line(2, 33, 58, 33, p.line);
        return;
    case Diagram::ad:
        d.frame();
        d.faint(4, 12, 52, 12, 2);
        d.accent(46, 2, 10, 6, 1.5);
        return;
    case Diagram::stepper:
        d.circle(8, 18, 5, p.accent);
        d.circle(30, 18, 5, p.faint);
        d.circle(52, 18, 5, p.faint);
        d.line(14, 18, 24, 18, p.line);
        d.line(36, 18, 46, 18, p.line);
        return;
    case Diagram::listTile:
        d.circle(8, 18, 6, p.faint);
        d.block(20, 10, 30, 4);
        d.faint(20, 18, 20, 3);
        d.faint(54, 15, 4, 6, 1);
        return;
    case Diagram::card:
        d.rect(4, 2, 52, 32, solidPaint(Talvo::textFaint().withOpacity(0.25)), 5);
        d.rect(4, 2, 52, 32, p.line, 5);
        d.faint(10, 9, 24, 4);
        d.faint(10, 17, 36, 3);
        d.faint(10, 23, 30, 3);
        return;
    case Diagram::h1: d.aa(30, W::w700); return;
    case Diagram::h2: d.aa(25, W::w700); return;
    case Diagram::h3: d.aa(21, W::w600); return;
    case Diagram::h4: d.aa(17, W::w600); return;
    case Diagram::p:
        d.faint(0, 4, 60, 3);
        d.faint(0, 11, 52, 3);
        d.faint(0, 18, 46, 3);
        d.faint(0, 28, 40, 3);
        return;
    case Diagram::text: d.text("text", {.size = 16, .weight = W::w400}); return;
    case Diagram::span:
        d.faint(0, 15, 14, 3);
        d.faint(48, 15, 12, 3);
        // The place is given so that the word sits between the two bars, which end at 14 and start
        // again at 48.
        d.text("span", {.size = 12, .background = Talvo::accentSoft().withOpacity(0.25), .at = Offset{17, 10}});
        return;
    case Diagram::b: d.aa(24, W::w800); return;
    case Diagram::i: d.aa(24, W::w500, {.italic = true}); return;
    case Diagram::u: d.aa(24, W::w500, {.decoration = toolkit::TextDecoration::underline()}); return;
    case Diagram::s: d.aa(24, W::w500, {.decoration = toolkit::TextDecoration::lineThrough()}); return;
    case Diagram::small: d.aa(13, W::w400, {.color = Talvo::textMuted()}); return;
    case Diagram::mark:
        d.aa(24, W::w500, {.color = Talvo::text(), .background = kHighlighter.withOpacity(0.55)});
        return;
    case Diagram::code:
        d.text("<>", {.size = 20, .code = true, .background = Talvo::textFaint().withOpacity(0.3)});
        return;
    case Diagram::pre:
        d.faint(0, 0, 60, 36, 3);
        // Each line is a call of its own with a given place, since a label without `at` would be
        // centred; the second lies 13 units lower. The two leading spaces belong to the label and
        // make the indent.
        d.text("let x", {.size = 12, .weight = W::w400, .code = true, .at = Offset{6, 6}});
        d.text("  = 1", {.size = 12, .weight = W::w400, .code = true, .at = Offset{6, 19}});
        return;
    case Diagram::a:
        d.text("link", {.size = 20, .decoration = toolkit::TextDecoration::underline(), .color = Talvo::accentSoft()});
        return;
    case Diagram::blockquote:
        d.accent(4, 2, 3, 32, 1.5);
        d.faint(14, 6, 42, 3);
        d.faint(14, 13, 34, 3);
        d.faint(14, 20, 40, 3);
        d.faint(14, 27, 26, 3);
        return;
    case Diagram::br:
        d.faint(0, 6, 40, 3);
        d.polygon({{48, 8}, {56, 8}, {56, 20}, {46, 20}}, p.line, false);
        d.line(46, 20, 50, 16, p.line);
        d.line(46, 20, 50, 24, p.line);
        d.faint(0, 26, 28, 3);
        return;
    case Diagram::input:
        d.rect(0, 8, 60, 20, p.line, 4);
        d.accent(6, 15, 1.5, 8, 0.5);
        d.faint(11, 17, 22, 3);
        return;
    case Diagram::textarea:
        d.rect(0, 0, 60, 36, p.line, 4);
        d.faint(6, 6, 34, 3);
        d.faint(6, 12, 26, 3);
        d.line(53, 34, 58, 29, p.line);
        return;
    case Diagram::button:
        d.accent(6, 8, 48, 20, 10);
        // A mark on an accent shape is drawn in the background colour to stand out, which is why
        // diagramPalette() has to include that colour.
        d.rect(20, 16.5, 20, 3, solidPaint(Talvo::bg()), 1.5);
        return;
    case Diagram::select:
        d.rect(0, 8, 60, 20, p.line, 4);
        d.faint(8, 16, 24, 4);
        d.polygon({{44, 15}, {49, 20}, {54, 15}}, p.line, false);
        return;
    case Diagram::toggle:
        d.accent(12, 9, 36, 18, 9);
        // The knob is centred where the track's right end is rounded, at 48 - 9 = 39, and its
        // radius of 7 leaves a rim of 2.
        d.circle(39, 18, 7, solidPaint(Talvo::bg()));
        return;
    case Diagram::checkbox: {
        d.accent(19, 7, 22, 22, 4);
        Paint check = strokePaint(Talvo::bg(), 2.4, true);
        d.polygon({{24, 18}, {28.5, 23}, {36, 13}}, check, false);
        return;
    }
    case Diagram::radio:
        d.circle(8, 10, 5, p.accentLine);
        d.circle(8, 10, 2.5, p.accent);
        d.faint(18, 8, 26, 4);
        d.circle(8, 27, 5, p.line);
        d.faint(18, 25, 20, 4);
        return;
    case Diagram::slider:
        d.faint(2, 17, 56, 3, 1.5);
        d.accent(2, 17, 34, 3, 1.5);
        // The knob sits on the end of the filled part, x = 2 + 34, and on the middle of the track,
        // y = 17 + 1.5.
        d.circle(36, 18.5, 6, p.accent);
        return;
    case Diagram::rangeSlider:
        d.faint(2, 17, 56, 3, 1.5);
        d.accent(16, 17, 28, 3, 1.5);
        d.circle(16, 18.5, 6, p.accent);
        d.circle(44, 18.5, 6, p.accent);
        return;
    case Diagram::searchBar:
        d.faint(0, 8, 60, 20, 10);
        d.circle(11, 17, 4, p.line);
        d.line(14, 20, 17, 23, p.line);
        d.rect(22, 16, 22, 3, solidPaint(Talvo::textMuted().withOpacity(0.5)));
        return;
    case Diagram::chip:
        d.faint(8, 10, 44, 16, 8);
        d.rect(8, 10, 44, 16, p.line, 8);
        d.rect(18, 16.5, 24, 3, solidPaint(Talvo::textMuted().withOpacity(0.7)));
        return;
    case Diagram::fab:
        d.circle(30, 18, 13, p.accent);
        d.rect(29, 12, 2, 12, solidPaint(Talvo::bg()), 1);
        d.rect(24, 17, 12, 2, solidPaint(Talvo::bg()), 1);
        return;
    case Diagram::segmented:
        d.rect(0, 9, 60, 18, p.line, 9);
        d.accent(0, 9, 20, 18, 9);
        // The three segments are 20 wide. The border at 20 needs no line of its own because the
        // accent segment ends there.
        d.line(40, 9, 40, 27, p.line);
        d.rect(5, 16.5, 10, 3, solidPaint(Talvo::bg()), 1.5);
        d.faint(25, 16.5, 10, 3, 1.5);
        d.faint(45, 16.5, 10, 3, 1.5);
        return;
    case Diagram::datePicker:
        d.rect(12, 2, 36, 32, p.line, 4);
        d.block(12, 2, 36, 8, 3);
        // The cell in row 1, column 2 is the marked one, at (32, 19).
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) d.rect(16 + 8 * c, 13 + 6 * r, 5, 4, c == 2 && r == 1 ? p.accent : p.faint, 1);
        return;
    case Diagram::timePicker:
        d.circle(30, 18, 15, p.line);
        d.line(30, 18, 30, 8, p.accentLine);
        d.line(30, 18, 37, 22, p.accentLine);
        return;
    case Diagram::label:
        d.text("Label", {.size = 11, .weight = W::w400, .color = Talvo::textMuted(), .at = Offset{0, 2}});
        d.rect(0, 16, 60, 18, p.line, 4);
        return;
    case Diagram::icon: d.star(30, 18, 14, 6, p.block); return;
    case Diagram::badge:
        d.faint(14, 8, 26, 22, 4);
        d.circle(41, 9, 6.5, solidPaint(kBadgeRed));
        // Centring would put the figure in the middle of the box, so its place is given to match
        // the circle about (41, 9).
        d.text("3", {.size = 8, .weight = W::w700, .color = kWhite, .at = Offset{38.5, 4.5}});
        return;
    case Diagram::avatar:
        d.circle(30, 18, 15, p.block);
        d.text("AB", {.size = 12, .weight = W::w600, .color = Talvo::bg()});
        return;
    case Diagram::progress:
        d.faint(0, 15, 60, 6, 3);
        d.accent(0, 15, 38, 6, 3);
        return;
    // A sweep of 4.5 rad is about 258°, so the ring stays open for the rest of the turn.
    case Diagram::indicator: d.ring(30, 18, 12, 0, 4.5, strokePaint(Talvo::accentSoft(), 3, true)); return;
    case Diagram::skeleton:
        d.circle(9, 10, 7, p.faint);
        d.faint(20, 5, 36, 4);
        d.faint(20, 13, 26, 4);
        d.faint(0, 24, 60, 4);
        d.faint(0, 31, 44, 4);
        return;
    case Diagram::emptyState:
        d.faint(18, 2, 24, 16, 3);
        d.block(22, 6, 16, 3, 1);
        d.block(16, 23, 28, 3);
        d.faint(20, 29, 20, 3);
        return;
    case Diagram::countdown: d.text("00:59", {.size = 16, .weight = W::w600, .code = true}); return;
    case Diagram::expansion:
        d.frame();
        d.block(6, 6, 26, 4);
        d.polygon({{46, 6}, {51, 10}, {56, 6}}, p.line, false);
        d.line(0, 16, 60, 16, p.line);
        d.faint(6, 21, 48, 3);
        d.faint(6, 27, 36, 3);
        return;
    case Diagram::img:
        d.faint(0, 0, 60, 36, 3);
        d.polygon({{0, 36}, {0, 26}, {18, 14}, {30, 24}, {40, 18}, {60, 30}, {60, 36}}, p.block);
        d.circle(44, 9, 4, p.accent);
        return;
    case Diagram::lottie:
        d.ring(30, 18, 13, 0.6, 5, p.accentLine);
        d.ring(30, 18, 7, 3.7, 5, p.line);
        // The dot sits on the start of the outer arc: the same 0.6 rad and radius of 13 give about
        // (40.7, 25.3). A change to that arc has to be made here as well.
        d.circle(30 + 13 * std::cos(0.6), 18 + 13 * std::sin(0.6), 2.5, p.accent);
        return;
    case Diagram::rateApp:
        // Stars 11.5 apart, from x = 7 to x = 53; the first four are accent and the last is faint.
        for (int i = 0; i < 5; ++i) d.star(7 + 11.5 * i, 18, 5, 2.2, i < 4 ? p.accent : p.faint);
        return;
    case Diagram::config:
        // The pairs hold y first and x second: the height of a line, then the place of the dot on
        // it. The first element names std::pair, from which the type of the whole list is deduced.
        for (const auto& [y, x] : {std::pair{8.0, 14.0}, {18.0, 30.0}, {28.0, 46.0}}) {
            d.line(4, y, 56, y, p.line);
            d.circle(x, y, 3.5, p.accent);
        }
        return;
    case Diagram::globals:
        d.circle(30, 18, 14, p.line);
        d.oval(Rect::fromCenter({30, 18}, 28, 12), p.line);
        d.line(16, 18, 44, 18, p.line);
        return;
    case Diagram::styles:
        d.accent(4, 4, 14, 14, 3);
        d.faint(22, 4, 14, 14, 3);
        d.block(40, 4, 14, 14, 3);
        d.faint(4, 22, 50, 4);
        d.faint(4, 29, 34, 4);
        return;
    case Diagram::navigate:
        d.faint(2, 12, 18, 12, 2);
        d.line(24, 18, 36, 18, p.accentLine);
        d.line(31, 13, 36, 18, p.accentLine);
        d.line(31, 23, 36, 18, p.accentLine);
        d.accent(40, 12, 18, 12, 2);
        return;
    case Diagram::include:
        d.faint(2, 4, 24, 28, 3);
        d.faint(34, 4, 24, 28, 3);
        d.block(6, 9, 16, 3);
        d.block(6, 15, 16, 3);
        for (double y : {9, 15, 21}) d.accent(38, y, 16, 3);
        d.line(27, 18, 33, 18, p.accentLine);
        return;
    case Diagram::notification: {
        toolkit::Path bell;
        bell.moveTo(18, 26);
        bell.lineTo(21, 12);
        bell.quadraticBezierTo(30, 2, 39, 12);
        bell.lineTo(42, 26);
        bell.close();
        d.path(bell, p.block);
        d.block(26, 27, 8, 4);
        d.circle(40, 9, 4, p.accent);
        return;
    }
    case Diagram::shake:
        d.block(22, 4, 16, 28, 4);
        // Arcs of 1.2 rad on both sides: -0.6 to 0.6 is centred on the right, and 2.54 to 3.74 on
        // the left, as π - 0.6 is about 2.54.
        for (double r : {14, 20}) {
            d.ring(30, 18, r, -0.6, 1.2, p.line);
            d.ring(30, 18, r, 2.54, 1.2, p.line);
        }
        return;
    case Diagram::database:
        // The body runs from y = 7 to y = 29, the middles of the upper and lower ovals, so their
        // outer halves form the round ends of the cylinder.
        d.oval(Rect::fromLTRB(14, 2, 46, 12), p.block);
        d.rect(14, 7, 32, 22, p.faint, 0);
        d.oval(Rect::fromLTRB(14, 24, 46, 34), p.block);
        d.oval(Rect::fromLTRB(14, 13, 46, 23), p.line);
        return;
    case Diagram::comment:
        d.text("<!-- -->", {.size = 11,
                            .weight = W::w400,
                            .italic = true,
                            .code = true,
                            .color = Talvo::textMuted(),
                            .at = Offset{0, 4}});
        d.faint(4, 22, 40, 3);
        d.faint(4, 28, 28, 3);
        return;
    case Diagram::banner:
        d.text("<!-- === HERO === -->", {.size = 8.5,
                                         .weight = W::w400,
                                         .italic = true,
                                         .code = true,
                                         .color = Talvo::textMuted(),
                                         .at = Offset{0, 2}});
        d.block(0, 16, 60, 5);
        d.faint(0, 25, 44, 4);
        d.faint(0, 32, 32, 4);
        return;
    }
}

// Declared ahead because DiagramPainter's constructor calls it before the definition further down.
std::array<std::uint32_t, 5> diagramPalette();

// Draws in the palette of its making: a painter made under another palette repaints.
class DiagramPainter final : public toolkit::CustomPainter {
public:
    explicit DiagramPainter(Diagram kind) : kind_(kind), palette_(diagramPalette()) {}

    // Paints in the palette of this moment; palette_ is there for shouldRepaint() alone.
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override { paintTagDiagram(canvas, kind_, size); }

    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override {
        // The cast is unchecked and relies on the old painter being a DiagramPainter too.
        const auto& old = static_cast<const DiagramPainter&>(oldPainter);
        return old.kind_ != kind_ || old.palette_ != palette_;
    }

private:
    Diagram kind_;
    std::array<std::uint32_t, 5> palette_;
};

// ---- pictures kept per diagram ---------------------------------------------------------------

// Cairo rasterises the many small anti-aliased fills of a diagram slowly at pixel ratio 2, and a
// palette shows the same pictures again whenever its tiles are built anew (scrolling, searching,
// reopening). Each picture is therefore drawn once per kind, area, device scale and sub-pixel
// place, in the palette of that moment, and copied pixel for pixel afterwards: the copy matches
// drawing it straight, because its shapes land on the same device pixels with the same coverage.

// The palette's colours the drawings use; the pictures of another palette are dropped.
std::array<std::uint32_t, 5> diagramPalette() {
    // A palette change is noticed through these values alone, by the kept pictures and by
    // shouldRepaint(). A drawing that starts to use another Talvo colour needs it added here and
    // the array made longer, or its old pictures stay after a change. Fixed colours such as
    // kBadgeRed need no place in it.
    return {Talvo::accentSoft().value, Talvo::bg().value, Talvo::text().value, Talvo::textFaint().value,
            Talvo::textMuted().value};
}

// What decides a picture's pixels apart from the palette, which DiagramPictures holds once for all
// its entries. The doubles are compared exactly, so a slightly different scale gets an entry of
// its own and never a picture of the wrong size.
struct PictureKey {
    Diagram kind;
    double width;
    double height;
    double scale;
    int phaseX; ///< the area's place within its first device pixel, in 64ths
    int phaseY;
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

struct PictureKeyHash {
    // Each step multiplies the running hash and then mixes in the next field, so the order of the
    // fields counts. A field added to the key belongs here too, or keys that differ only in it
    // will collide.
    std::size_t operator()(const PictureKey& k) const {
        std::size_t h = std::hash<int>()(static_cast<int>(k.kind));
        for (double v : {k.width, k.height, k.scale, double(k.phaseX), double(k.phaseY)})
            h = h * 1000003u ^ std::hash<double>()(v);
        return h;
    }
};

// Every kind at a few places and scales; past this the pictures are dropped and made again.
constexpr std::size_t kMostPictures = 432;
// Larger areas are drawn straight (a picture would cost more memory than the drawing saves).
constexpr double kLargestPictureSide = 1024;

// One store for the process. mutex_ guards the map and palette_ together, because the pictures in
// the map are right only for that palette.
class DiagramPictures {
public:
    static DiagramPictures& instance() {
        static DiagramPictures pictures;
        return pictures;
    }

    toolkit::Image pictureOf(const PictureKey& key) {
        const auto palette = diagramPalette();
        std::lock_guard lock(mutex_);
        // Another palette makes the held pictures wrong, and a full map is emptied as a whole
        // instead of losing single entries. As the test comes before a picture is added, the map
        // never holds more than kMostPictures.
        if (palette != palette_ || pictures_.size() >= kMostPictures) {
            pictures_.clear();
            palette_ = palette;
        }
        auto found = pictures_.find(key);
        if (found != pictures_.end()) return found->second;
        // Drawn with the mutex held, so two threads asking for the same key don't both draw it.
        // Nothing called from draw() may come back to pictureOf(), since a std::mutex can't be
        // locked twice by one thread; drawDiagramStraight() keeps to that, paintTagDiagram() would
        // not.
        toolkit::Image picture = draw(key);
        pictures_.emplace(key, picture);
        return picture;
    }

    // Empties the map and leaves palette_ as it is, so the next request draws its picture again.
    void forget() {
        std::lock_guard lock(mutex_);
        pictures_.clear();
    }

private:
    static toolkit::Image draw(const PictureKey& key) {
        const double phaseX = key.phaseX / 64.0;
        const double phaseY = key.phaseY / 64.0;
        // Rounded up to keep a last pixel that is only partly covered: 60 units at scale 2 with a
        // phase of 32 / 64 take 120.5, hence 121 pixels.
        toolkit::Image picture = toolkit::Image::create(static_cast<int>(std::ceil(phaseX + key.width * key.scale)),
                                                        static_cast<int>(std::ceil(phaseY + key.height * key.scale)));
        toolkit::Canvas canvas(picture);
        // The phase is in device pixels, so it is applied before the scale; the other way round it
        // would be multiplied by the scale.
        canvas.translate(phaseX, phaseY);
        canvas.scale(key.scale, key.scale);
        drawDiagramStraight(canvas, key.kind, {key.width, key.height});
        return picture;
    }

    std::mutex mutex_;
    std::array<std::uint32_t, 5> palette_{};
    std::unordered_map<PictureKey, toolkit::Image, PictureKeyHash> pictures_;
};

// The key of `kind` drawn at the canvas's place, or none when a picture could not be copied there
// pixel for pixel (turned, skewed or unevenly scaled, a target scaled on its own, a place between
// 64ths of a pixel, a very large area).
std::optional<PictureKey> pictureKeyAt(const toolkit::Canvas& canvas, Diagram kind, toolkit::Size size) {
    const toolkit::Matrix4 m = canvas.getTransform();
    // Entries (0, 0) and (1, 1) are the two scales, (0, 3) and (1, 3) the translation. A key has
    // room for one scale, so both must agree, and it must be positive because it is divided by
    // later.
    const double scale = m.entry(0, 0);
    if (!m.is2DAffine() || m.entry(1, 0) != 0 || m.entry(0, 1) != 0 || std::abs(m.entry(1, 1) - scale) > 1e-9 ||
        !(scale > 0) || !canvas.targetIsUnscaled())
        return std::nullopt;
    // The negated > refuses a NaN size as well as zero and negative ones. The limit counts device
    // pixels: at scale 2, a side of more than 512 units is drawn straight.
    if (!(size.width > 0 && size.height > 0) || size.width * scale > kLargestPictureSide ||
        size.height * scale > kLargestPictureSide)
        return std::nullopt;
    // Gives how far a place lies past its whole pixel, in 64ths, or none when that is no whole
    // number: 10.25 gives 16, while 10.3 gives 19.2 and so none. floor() keeps this right for
    // negative places: -0.25 gives 48. A place a hair under a whole pixel rounds to 64, which % 64
    // turns into phase 0 of the next pixel.
    auto phaseOf = [](double device) -> std::optional<int> {
        const double in64ths = (device - std::floor(device)) * 64;
        const double whole = std::round(in64ths);
        if (std::abs(in64ths - whole) > 1e-3) return std::nullopt;
        return static_cast<int>(whole) % 64;
    };
    const auto px = phaseOf(m.entry(0, 3));
    const auto py = phaseOf(m.entry(1, 3));
    if (!px || !py) return std::nullopt;
    return PictureKey{kind, size.width, size.height, scale, *px, *py};
}

} // namespace

// Draws without the kept pictures, which is what DiagramPictures needs to make one. The box is
// centred and not scaled: in an area 20 wider and 12 higher than the box it moves by (10, 6). In a
// smaller area the shift is negative and the clip cuts opposite sides equally.
void drawDiagramStraight(toolkit::Canvas& canvas, Diagram kind, toolkit::Size size) {
    canvas.save();
    // Set before the translate, because the clip is in the area's coordinates and not in those of
    // the box.
    canvas.clipRect(Rect::fromLTWH(0, 0, size.width, size.height));
    canvas.translate((size.width - kDiagramBox.width) / 2, (size.height - kDiagramBox.height) / 2);
    // Made at this call, so the drawing follows the palette of the moment, and declared before the
    // pen that refers to it.
    const DiagramPaints paints;
    DiagramPen pen(canvas, paints);
    drawDiagramKind(pen, kind);
    canvas.restore();
}

// Copies a kept picture where pictureKeyAt() gives a key and draws straight otherwise. The
// canvas's transform is the same afterwards in both cases, since each way restores what it saved.
void paintTagDiagram(toolkit::Canvas& canvas, Diagram kind, toolkit::Size size) {
    const std::optional<PictureKey> key = pictureKeyAt(canvas, kind, size);
    if (!key) return drawDiagramStraight(canvas, kind, size);
    const toolkit::Image picture = DiagramPictures::instance().pictureOf(*key);
    // The picture's first pixel is the device pixel the area starts in.
    const double scale = key->scale;
    canvas.save();
    // Steps back from the area's corner to the start of its device pixel, in the canvas's units: a
    // phase of 32 at scale 2 is half a pixel, or 0.25 units. The scale that follows makes one
    // pixel of the picture one device pixel.
    canvas.translate(-key->phaseX / 64.0 / scale, -key->phaseY / 64.0 / scale);
    canvas.scale(1 / scale, 1 / scale);
    // Floating-point rounding can leave the translation a little off a whole pixel, and a copy
    // from there could blend neighbouring pixels.
    canvas.snapToDevicePixels();
    canvas.drawImage(picture, {0, 0});
    canvas.restore();
}

void forgetTagDiagramPictures() { DiagramPictures::instance().forget(); }

// Each call makes a new painter; shouldRepaint() compares it with the last one, so the same kind
// under the same palette asks for no new paint.
toolkit::WidgetPtr tagDiagram(Diagram kind, toolkit::Size size) {
    return toolkit::CustomPaint::make({.painter = std::make_shared<DiagramPainter>(kind), .size = size});
}

} // namespace corvane
