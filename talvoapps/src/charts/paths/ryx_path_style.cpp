/*
 * Turns a path element's attributes into colours, stroke settings and a dash pattern, and draws a
 * path with them. The fill goes down first and the stroke over it, both faded by the same opacity.
 * Dashes are not a paint setting here: the path is cut into pieces by PathBuilders::dashed, and
 * those are stroked like any other path. Lengths stay in view pixels in the style and are divided
 * by the screen scale only while painting.
 */
#include "talvoapps/src/charts/paths/ryx_path_style.h"

#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/ascii.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

toolkit::Color withOpacityFactor(toolkit::Color color, double opacity) {
    // An opacity that is not finite counts as 1. An alpha of 255 at 0.5 becomes lround(127.5) =
    // 128.
    double factor = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    return color.withAlpha(int(std::lround(color.alpha() * factor)));
}

} // namespace

bool RyxPathStyle::drawableDash(const std::vector<double>& dash) {
    if (dash.empty()) return false;
    bool someLength = false;
    for (double length : dash) {
        if (!std::isfinite(length) || length < 0) return false;
        // The loop runs on after a positive length, so that a later negative one still rejects the
        // pattern: "5 0" can be drawn, "0 0" cannot.
        someLength = someLength || length > 0;
    }
    return someLength;
}

void RyxPathStyle::paint(toolkit::Canvas& canvas, const toolkit::Path& path, double screenScale,
                         double dashPhase) const {
    // A zero, negative or non-finite scale counts as 1, which keeps the divisions below finite.
    double scale = std::isfinite(screenScale) && screenScale > 0 ? screenScale : 1;
    if (fill) {
        toolkit::Paint paint(withOpacityFactor(*fill, opacity));
        canvas.drawPath(path, paint);
    }
    if (!stroke) return;
    toolkit::Color color = withOpacityFactor(*stroke, opacity);
    // A width of 2 at a scale of 4 is 0.5 in path units, which the zoom brings back to 2 view
    // pixels. A negative or non-finite width becomes one view pixel.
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
    toolkit::Paint paint(color);
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = width;
    paint.cap = cap;
    paint.join = join;
    std::vector<double> lengths;
    lengths.reserve(dash.size());
    for (double length : dash) lengths.push_back(length / scale);
    double phase = std::isfinite(dashPhase) ? dashPhase / scale : 0;
    canvas.drawPath(PathBuilders::dashed(path, lengths, phase, PathBuilders::kMinDashLength / scale), paint);
}

RyxPathStyle RyxPathStyle::of(const TagAttributes& attributes) {
    RyxPathStyle style;
    const std::string* fillText = attributes.find("fill");
    // Text that gives no colour leaves the fill empty, so an absent stroke below still falls back
    // to black.
    if (fillText && *fillText != "none") style.fill = ColorManager::getColorOrNull(*fillText);
    const std::string* strokeText = attributes.find("stroke");
    if (!strokeText) {
        if (!style.fill) style.stroke = toolkit::Color(0xff000000);
    } else if (*strokeText != "none") {
        style.stroke = ColorManager::getColorOrNull(*strokeText);
    }
    auto number = [&](std::string_view name) -> std::optional<double> {
        const std::string* text = attributes.find(name);
        if (!text) return std::nullopt;
        return StyleNumbers::decimal(base::trimAscii(*text));
    };
    style.strokeWidth = number("stroke-width").value_or(1);
    if (const std::string* dashText = attributes.find("dash")) {
        // "6 3" gives 6 on and 3 off here. A single number makes no pair, so "4.5" adds nothing
        // until the block below reads the whole text and adds 4.5 twice; "6 3" fails that digits
        // test because of its blank.
        for (const toolkit::Offset& pair : PathBuilders::parsePoints(*dashText)) {
            style.dash.push_back(pair.dx);
            style.dash.push_back(pair.dy);
        }
        std::string_view whole = base::trimAscii(*dashText);
        std::size_t point = whole.find('.');
        std::string_view digits = whole.substr(0, point);
        std::string_view decimals = point == std::string_view::npos ? std::string_view("0") : whole.substr(point + 1);
        if (base::isAsciiDigits(digits) && base::isAsciiDigits(decimals)) {
            double value = StyleNumbers::decimal(whole).value_or(0);
            style.dash.push_back(value);
            style.dash.push_back(value);
        }
    }
    const std::string* capText = attributes.find("cap");
    // An absent or unknown cap is round, unlike the butt default of a style built without
    // attributes; the join below likewise falls back to round, not miter.
    style.cap = !capText               ? toolkit::StrokeCap::round
                : *capText == "butt"   ? toolkit::StrokeCap::butt
                : *capText == "square" ? toolkit::StrokeCap::square
                                       : toolkit::StrokeCap::round;
    const std::string* joinText = attributes.find("join");
    style.join = !joinText              ? toolkit::StrokeJoin::round
                 : *joinText == "miter" ? toolkit::StrokeJoin::miter
                 : *joinText == "bevel" ? toolkit::StrokeJoin::bevel
                                        : toolkit::StrokeJoin::round;
    style.opacity = std::clamp(number("opacity").value_or(1), 0.0, 1.0);
    return style;
}

} // namespace talvoapps
