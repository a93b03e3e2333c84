#include "talvoapps/src/charts/paths/ryx_path_style.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

toolkit::Color withOpacityFactor(toolkit::Color color, double opacity) {
    double factor = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    return color.withAlpha(int(std::lround(color.alpha() * factor)));
}

cairo_line_cap_t cairoCapOf(toolkit::StrokeCap cap) {
    switch (cap) {
    case toolkit::StrokeCap::round: return CAIRO_LINE_CAP_ROUND;
    case toolkit::StrokeCap::square: return CAIRO_LINE_CAP_SQUARE;
    case toolkit::StrokeCap::butt: break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairoJoinOf(toolkit::StrokeJoin join) {
    switch (join) {
    case toolkit::StrokeJoin::round: return CAIRO_LINE_JOIN_ROUND;
    case toolkit::StrokeJoin::bevel: return CAIRO_LINE_JOIN_BEVEL;
    case toolkit::StrokeJoin::miter: break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

} // namespace

bool RyxPathStyle::drawableDash(const std::vector<double>& dash) {
    if (dash.empty()) return false;
    bool someLength = false;
    for (double length : dash) {
        if (!std::isfinite(length) || length < 0) return false;
        someLength = someLength || length > 0;
    }
    return someLength;
}

void RyxPathStyle::paint(toolkit::Canvas& canvas, const toolkit::Path& path, double screenScale,
                         double dashPhase) const {
    double scale = std::isfinite(screenScale) && screenScale > 0 ? screenScale : 1;
    if (fill) {
        toolkit::Paint paint(withOpacityFactor(*fill, opacity));
        canvas.drawPath(path, paint);
    }
    if (!stroke) return;
    toolkit::Color color = withOpacityFactor(*stroke, opacity);
    double width = std::isfinite(strokeWidth) && strokeWidth >= 0 ? strokeWidth / scale : 1 / scale;
    if (!drawableDash(dash)) {
        toolkit::Paint paint(color);
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = width;
        paint.cap = cap;
        paint.join = join;
        canvas.drawPath(path, paint);
        return;
    }
    // The toolkit's paint has no dash pattern: the dashed stroke goes to Cairo directly.
    std::vector<double> lengths;
    lengths.reserve(dash.size());
    for (double length : dash) lengths.push_back(length / scale);
    double phase = std::isfinite(dashPhase) ? dashPhase / scale : 0;
    toolkit::Rect bounds = path.getBounds().inflate(width + 1);
    canvas.drawCustom(bounds, [path, lengths, phase, width, color, capOf = cap,
                               joinOf = join](toolkit::Canvas& target) {
        cairo_t* cr = target.raw();
        cairo_save(cr);
        path.applyTo(cr);
        cairo_set_source_rgba(cr, color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0, color.opacity());
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, cairoCapOf(capOf));
        cairo_set_line_join(cr, cairoJoinOf(joinOf));
        cairo_set_dash(cr, lengths.data(), int(lengths.size()), phase);
        cairo_stroke(cr);
        cairo_restore(cr);
    });
}

} // namespace talvoapps
