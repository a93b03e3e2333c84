/*
 * Converts points between the canvas area and the document, and works out the pan that a zoom or a
 * turn needs. toView and toCanvas are inverses, and panFor solves the same equation for the pan.
 * zoomedAround and rotatedTo read the document point under a fixed area point, change a copy of
 * the view, and use panFor to bring that point back. They do not limit the pan; clampPan does
 * that, and it alone changes the view it is called on.
 */
#include "talvoapps/src/drawing/surface/draw_view.h"

#include "talvoapps/src/drawing/surface/draw_settings.h"

#include "base/ascii.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace talvoapps {

toolkit::Offset DrawView::turn(toolkit::Offset v, double a) {
    if (a == 0) return v;
    double c = std::cos(a);
    double s = std::sin(a);
    return {v.dx * c - v.dy * s, v.dx * s + v.dy * c};
}

// fmod keeps the sign and leaves less than one full turn, so a single correction is enough: 5
// becomes about -1.283, and -pi becomes pi.
double DrawView::normalizeAngle(double radians) {
    if (!std::isfinite(radians)) return 0;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    double a = std::fmod(radians, kTwoPi);
    if (a > std::numbers::pi) a -= kTwoPi;
    if (a <= -std::numbers::pi) a += kTwoPi;
    return a;
}

double DrawView::degreesOf(double radians) {
    double degrees = normalizeAngle(radians) * 180 / std::numbers::pi;
    if (degrees <= -180) degrees += 360;
    return std::round(degrees * 100) / 100;
}

// Scale, turn, then shift. The pan is added after the turn, so it is measured along the area's
// axes at any rotation.
toolkit::Offset DrawView::toView(toolkit::Offset doc) const {
    double s = zoom * fitScale;
    return fitOffset + pan + turn(doc * s, rotation);
}

// Undoes the steps of toView in reverse order; zoom and fitScale must not be 0.
toolkit::Offset DrawView::toCanvas(toolkit::Offset q) const {
    double s = zoom * fitScale;
    toolkit::Offset v = turn(q - fitOffset - pan, -rotation);
    return {v.dx / s, v.dy / s};
}

toolkit::Offset DrawView::panFor(toolkit::Offset q, toolkit::Offset d, double z, double a) const {
    return q - fitOffset - turn(d * (z * fitScale), a);
}

// Starts inside out, so the first point replaces all four sides; an empty list returns that
// inverted rectangle.
toolkit::Rect DrawView::canvasBounds(std::initializer_list<toolkit::Offset> points) const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    toolkit::Rect bounds{kInf, kInf, -kInf, -kInf};
    for (toolkit::Offset point : points) {
        toolkit::Offset d = toCanvas(point);
        bounds = {std::min(bounds.left, d.dx), std::min(bounds.top, d.dy), std::max(bounds.right, d.dx),
                  std::max(bounds.bottom, d.dy)};
    }
    return bounds;
}

void DrawView::clampPan() {
    if (!docSize) return;
    toolkit::Size area = viewSize.value_or(*docSize);
    double s = zoom * fitScale;
    if (rotation == 0) {
        auto axis = [](double docExtent, double s, double view, double offset, double pan) {
            double scaled = docExtent * s;
            // Keeps both document edges at or beyond the view's: extent 1000, scale 2, view 800
            // and offset 0 allow a pan from -1200 to 0. The 0.001 stops rounding from making a
            // fitted document pannable.
            if (scaled > view + 0.001) return std::clamp(pan, view - scaled - offset, -offset);
            // A document that fits is centred, whatever the pan was: 600 in a view of 800 with
            // offset 100 gives 0.
            return (view - scaled) / 2 - offset;
        };
        pan = {axis(docSize->width, s, area.width, fitOffset.dx, pan.dx),
               axis(docSize->height, s, area.height, fitOffset.dy, pan.dy)};
        return;
    }
    toolkit::Offset centre{area.width / 2, area.height / 2};
    toolkit::Offset d = toCanvas(centre);
    // When turned, only the area's centre is held to the document, so corners of the area may show
    // beyond it. The pan is left untouched if the centre is already inside.
    toolkit::Offset inside{std::clamp(d.dx, 0.0, docSize->width), std::clamp(d.dy, 0.0, docSize->height)};
    if (inside.dx != d.dx || inside.dy != d.dy) pan = panFor(centre, inside, zoom, rotation);
}

std::optional<DrawView::Argument> DrawView::parseArgument(std::string_view text) {
    std::size_t at = text.find('@');
    std::optional<double> value = DrawSettings::number(text.substr(0, at));
    if (!value) return std::nullopt;
    Argument argument{*value, std::nullopt};
    if (at == std::string_view::npos) return argument;
    std::vector<std::string_view> parts = base::splitAt(text.substr(at + 1), ',');
    // A bad point does not spoil the number: "2@10" gives 2 without a point, "2@10,20" gives both.
    if (parts.size() != 2) return argument;
    std::optional<double> x = DrawSettings::number(parts[0]);
    std::optional<double> y = DrawSettings::number(parts[1]);
    if (x && y) argument.at = toolkit::Offset{*x, *y};
    return argument;
}

std::optional<DrawView> DrawView::zoomedAround(std::optional<toolkit::Offset> focus, double factor) const {
    std::optional<toolkit::Size> area = areaSize();
    if (!area) return std::nullopt;
    toolkit::Offset q = focus.value_or(toolkit::Offset{area->width / 2, area->height / 2});
    // Read with the old zoom and pan, before the copy changes; this is the point that must stay in
    // place.
    toolkit::Offset d = toCanvas(q);
    DrawView next = *this;
    next.zoom = std::clamp(factor, kMinZoom, kMaxZoom);
    next.pan = panFor(q, d, next.zoom, rotation);
    return next;
}

std::optional<DrawView> DrawView::rotatedTo(std::optional<toolkit::Offset> pivot, double degrees) const {
    std::optional<toolkit::Size> area = areaSize();
    if (!area) return std::nullopt;
    toolkit::Offset q = pivot.value_or(toolkit::Offset{area->width / 2, area->height / 2});
    double angle = normalizeAngle(degrees * std::numbers::pi / 180);
    toolkit::Offset d = toCanvas(q);
    DrawView next = *this;
    next.rotation = angle;
    next.pan = panFor(q, d, zoom, angle);
    return next;
}

} // namespace talvoapps
