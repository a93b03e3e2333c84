// SVG path data, a path element's shape and dashing. The data reader tokenizes once and walks the
// tokens with a cursor, so megabytes of data cost one linear pass; dashing walks each flattened
// contour once with a forward-only cursor.

#include "talvoapps/src/charts/paths/path_points.h"

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/ascii.h"

#include <cairo.h>

#include <charconv>
#include <cmath>
#include <numbers>

namespace talvoapps {

namespace {

// Either a command letter or a number, told apart by `letter`; parseSvg counts the run of tokens
// with letter 0 to learn how many arguments are at hand.
struct SvgToken {
    char letter = 0; ///< 0 for a number
    double number = 0;
};

/// Letters and numbers of path data: a number is an optional "-", digits, an optional "." and
/// digits (at least one digit in all), optionally "e", an optional "-" and digits.
std::vector<SvgToken> svgTokens(std::string_view text) {
    std::vector<SvgToken> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (base::isAsciiLetter(c) && c != 'e') {
            tokens.push_back({c, 0});
            ++i;
            continue;
        }
        std::size_t start = i;
        std::size_t at = c == '-' ? i + 1 : i;
        std::size_t intEnd = at;
        while (intEnd < n && base::isAsciiDigit(text[intEnd])) ++intEnd;
        std::size_t end = intEnd;
        // The point joins the number only when a digit follows it, so ".5.5" reads as 0.5 and 0.5,
        // and the point of "5." is left behind as a separator. A minus needs no separator before
        // it: "10-5" gives 10 and -5.
        if (end + 1 < n && text[end] == '.' && base::isAsciiDigit(text[end + 1])) {
            end += 1;
            while (end < n && base::isAsciiDigit(text[end])) ++end;
        }
        if (end == at) {
            // A lone "e" is a letter token; anything else only separates.
            if (c == 'e') tokens.push_back({c, 0});
            ++i;
            continue;
        }
        if (end < n && text[end] == 'e') {
            std::size_t exp = end + 1;
            if (exp < n && text[exp] == '-') ++exp;
            std::size_t expEnd = exp;
            while (expEnd < n && base::isAsciiDigit(text[expEnd])) ++expEnd;
            // The exponent counts only with a digit in it; "2e" gives the number 2 and then a
            // letter token.
            if (expEnd > exp) end = expEnd;
        }
        double value = 0;
        auto [ptr, error] = std::from_chars(text.data() + start, text.data() + end, value);
        // A value beyond the range of double, such as 1e999, becomes 0 but still yields a token,
        // so the arguments after it keep their positions.
        if (error != std::errc()) value = 0;
        tokens.push_back({0, value});
        i = end;
    }
    return tokens;
}

// Arguments taken by one repetition of a command. Z and unknown letters give -1, which makes
// parseSvg skip the numbers behind them.
int numbersOf(char upper) {
    switch (upper) {
    case 'M':
    case 'L':
    case 'T': return 2;
    case 'H':
    case 'V': return 1;
    case 'C': return 6;
    case 'S':
    case 'Q': return 4;
    case 'A': return 7;
    default: return -1;
    }
}

using toolkit::Offset;

/// An elliptical arc from `from` to `to` as SVG defines it, added as cubic pieces of at most a
/// quarter turn each.
void addSvgArc(toolkit::Path& path, Offset from, double rx, double ry, double degrees, bool largeArc, bool sweep,
               Offset to) {
    if (from == to) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A missing or non-finite radius leaves a straight line; this must come before the divisions
    // by rx and ry below.
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        path.lineTo(to.dx, to.dy);
        return;
    }
    double phi = degrees * std::numbers::pi / 180;
    double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin: the
    // start lies at (x1p, y1p) and the end at (-x1p, -y1p).
    double dx2 = (from.dx - to.dx) / 2, dy2 = (from.dy - to.dy) / 2;
    double x1p = cosPhi * dx2 + sinPhi * dy2;
    double y1p = -sinPhi * dx2 + cosPhi * dy2;
    double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Above 1 the radii are too short to reach both ends, so they grow until they just do. From
    // (0,0) to (10,0) with both radii 2, lambda is 25/4 = 6.25, the root 2.5, and the radii become
    // 5 with the centre at the midpoint.
    if (lambda > 1) {
        double root = std::sqrt(lambda);
        rx *= root;
        ry *= root;
    }
    double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // Just after scaling, num should be 0 and rounding can push it slightly negative; max keeps
    // that away from sqrt.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two centres fit the same ends and radii, on opposite sides of the chord; the flags choose
    // between them through this sign.
    if (largeArc == sweep) coef = -coef;
    double cxp = coef * rx * y1p / ry;
    double cyp = -coef * ry * x1p / rx;
    double cx = cosPhi * cxp - sinPhi * cyp + (from.dx + to.dx) / 2;
    double cy = sinPhi * cxp + cosPhi * cyp + (from.dy + to.dy) / 2;
    auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    double start = angleOf(1, 0, ux, uy);
    double delta = angleOf(ux, uy, vx, vy);
    // atan2 gives the shorter way round, so a full turn is added or taken until the sign matches
    // the sweep flag. A delta of pi/2 with sweep off becomes -3pi/2.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    if (!std::isfinite(start) || !std::isfinite(delta)) {
        path.lineTo(to.dx, to.dy);
        return;
    }
    // The 1e-9 stops rounding from adding a piece: a half turn stays at 2 pieces even if the
    // quotient comes out a hair above 2.
    int segments = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
    double step = delta / segments;
    // Distance of the control points along the tangent on a unit circle, about 0.5523 for a
    // quarter turn. It takes the sign of step, so the tangents follow the direction of travel
    // either way round.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double ex, double ey) {
        double x = rx * ex, y = ry * ey;
        return Offset{cosPhi * x - sinPhi * y + cx, sinPhi * x + cosPhi * y + cy};
    };
    for (int i = 0; i < segments; ++i) {
        double a0 = start + step * i, a1 = a0 + step;
        double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        Offset p1 = point(c0 - k * s0, s0 + k * c0);
        Offset p2 = point(c1 + k * s1, s1 - k * c1);
        // The last piece ends on `to` itself rather than a computed point, so the next command
        // continues without a rounding gap.
        Offset p3 = i + 1 == segments ? to : point(c1, s1);
        path.cubicTo(p1.dx, p1.dy, p2.dx, p2.dy, p3.dx, p3.dy);
    }
}

/// One contour of a flattened path.
struct FlatContour {
    std::vector<Offset> points;
    // When set, the edge from the last point back to the first is implied; dashed adds the first
    // point again to walk it.
    bool closed = false;
};

// Cairo turns the curves into line segments: the path is replayed on a context over a one-pixel
// surface, then copied back flattened. If the copy fails the result is empty, and so is the dashed
// path.
std::vector<FlatContour> flatContours(const toolkit::Path& path) {
    std::vector<FlatContour> contours;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    path.applyTo(cr);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    Offset start;
    bool open = false;
    if (flat && flat->status == CAIRO_STATUS_SUCCESS) {
        // The length counts the header element as well as its points, so it steps to the next
        // element, and an element's first point sits at i + 1.
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
            const cairo_path_data_t& data = flat->data[i];
            switch (data.header.type) {
            case CAIRO_PATH_MOVE_TO:
                start = {flat->data[i + 1].point.x, flat->data[i + 1].point.y};
                contours.push_back({{start}, false});
                open = true;
                break;
            case CAIRO_PATH_LINE_TO:
                // A line straight after a close starts a new contour at the closed one's starting
                // point.
                if (!open) {
                    contours.push_back({{start}, false});
                    open = true;
                }
                contours.back().points.push_back({flat->data[i + 1].point.x, flat->data[i + 1].point.y});
                break;
            case CAIRO_PATH_CLOSE_PATH:
                if (open) contours.back().closed = true;
                open = false;
                break;
            case CAIRO_PATH_CURVE_TO: break; // never in a flattened path
            }
        }
    }
    if (flat) cairo_path_destroy(flat);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return contours;
}

/// Adds the piece of the polyline between distances `from` and `to`; `segment` and `segmentStart`
/// carry the cursor from one piece to the next, which come in increasing order.
void addPiece(toolkit::Path& out, const std::vector<Offset>& points, const std::vector<double>& lengths, double from,
              double to, std::size_t& segment, double& segmentStart) {
    // `distance` must lie on segment `index`, because segmentStart is where that segment begins. A
    // segment of length 0 answers with its start instead of dividing by zero.
    auto pointAt = [&](std::size_t index, double distance) {
        double length = lengths[index];
        double t = length > 0 ? (distance - segmentStart) / length : 0;
        const Offset& a = points[index];
        const Offset& b = points[index + 1];
        return Offset{a.dx + (b.dx - a.dx) * t, a.dy + (b.dy - a.dy) * t};
    };
    // A piece that starts exactly on a corner belongs to the following segment. The cursor never
    // passes the last segment, which keeps index + 1 inside `points`.
    while (segment + 1 < lengths.size() && segmentStart + lengths[segment] <= from) {
        segmentStart += lengths[segment];
        ++segment;
    }
    Offset first = pointAt(segment, from);
    out.moveTo(first.dx, first.dy);
    // Corners inside the piece are kept; one exactly at `to` is left to the final lineTo. With two
    // segments of length 10, the piece from 8 to 13 starts at t = 0.8, turns at distance 10 and
    // ends at t = 0.3 of the second segment.
    while (segment + 1 < lengths.size() && segmentStart + lengths[segment] < to) {
        const Offset& corner = points[segment + 1];
        out.lineTo(corner.dx, corner.dy);
        segmentStart += lengths[segment];
        ++segment;
    }
    Offset last = pointAt(segment, to);
    out.lineTo(last.dx, last.dy);
}

} // namespace

toolkit::Path PathBuilders::parseSvg(std::string_view text) {
    toolkit::Path path;
    std::vector<SvgToken> tokens = svgTokens(text);
    Offset current, subpathStart;
    // Data that opens with numbers is read as if an M stood before them.
    char command = 'M';
    std::optional<Offset> lastCubic, lastQuad;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].letter) {
            char letter = tokens[i++].letter;
            if (letter == 'Z' || letter == 'z') {
                path.close();
                // A close returns the current point to the start of the subpath, which relative
                // commands after it build on.
                current = subpathStart;
                lastCubic.reset();
                lastQuad.reset();
                command = 'Z';
                continue;
            }
            command = letter;
        }
        std::size_t count = 0;
        while (i + count < tokens.size() && !tokens[i + count].letter) ++count;
        char upper = base::toUpperAscii(command);
        int need = numbersOf(upper);
        if (need < 0) {
            // The loop still advances here: either a letter was just consumed or count is at least
            // 1.
            i += count;
            continue;
        }
        // Too few arguments end the parse: the incomplete command and everything after it are
        // dropped, and the path so far is returned. "M0 0 L10" gives only the move.
        if (count < std::size_t(need)) break;
        const SvgToken* n = &tokens[i];
        i += std::size_t(need);
        bool relative = command != upper;
        // Only coordinate pairs go through at(); H, V and the arc's radii, angle and flags read
        // their numbers directly, since the base must not be added to them as a pair.
        Offset base = relative ? current : Offset{0, 0};
        auto at = [&](int k) { return Offset{base.dx + n[k].number, base.dy + n[k + 1].number}; };
        switch (upper) {
        case 'M':
            current = subpathStart = at(0);
            path.moveTo(current.dx, current.dy);
            // Further pairs after a move are lines, relative if the move was: "M0 0 10 0" draws a
            // line to (10, 0).
            command = relative ? 'l' : 'L';
            lastCubic.reset();
            lastQuad.reset();
            break;
        case 'L':
            current = at(0);
            path.lineTo(current.dx, current.dy);
            lastCubic.reset();
            lastQuad.reset();
            break;
        case 'H':
            current = {relative ? current.dx + n[0].number : n[0].number, current.dy};
            path.lineTo(current.dx, current.dy);
            lastCubic.reset();
            lastQuad.reset();
            break;
        case 'V':
            current = {current.dx, relative ? current.dy + n[0].number : n[0].number};
            path.lineTo(current.dx, current.dy);
            lastCubic.reset();
            lastQuad.reset();
            break;
        case 'C': {
            Offset c1 = at(0), c2 = at(2), end = at(4);
            path.cubicTo(c1.dx, c1.dy, c2.dx, c2.dy, end.dx, end.dy);
            lastCubic = c2;
            lastQuad.reset();
            current = end;
            break;
        }
        case 'S': {
            // The first control point mirrors the previous cubic's second one about the current
            // point: (10, 0) about (20, 10) gives (30, 20). lastCubic is empty unless the command
            // before was C or S, and then the current point serves.
            Offset c1 = lastCubic ? Offset{2 * current.dx - lastCubic->dx, 2 * current.dy - lastCubic->dy} : current;
            Offset c2 = at(0), end = at(2);
            path.cubicTo(c1.dx, c1.dy, c2.dx, c2.dy, end.dx, end.dy);
            lastCubic = c2;
            lastQuad.reset();
            current = end;
            break;
        }
        case 'Q': {
            Offset q = at(0), end = at(2);
            path.quadraticBezierTo(q.dx, q.dy, end.dx, end.dy);
            lastQuad = q;
            lastCubic.reset();
            current = end;
            break;
        }
        case 'T': {
            Offset q = lastQuad ? Offset{2 * current.dx - lastQuad->dx, 2 * current.dy - lastQuad->dy} : current;
            Offset end = at(0);
            path.quadraticBezierTo(q.dx, q.dy, end.dx, end.dy);
            // The mirrored point is stored too, so a chain of T commands keeps reflecting from one
            // to the next.
            lastQuad = q;
            lastCubic.reset();
            current = end;
            break;
        }
        case 'A': {
            Offset end = at(5);
            // addSvgArc adds no move of its own, so an arc that opens the data gets its starting
            // point here.
            if (path.isEmpty()) path.moveTo(current.dx, current.dy);
            addSvgArc(path, current, n[0].number, n[1].number, n[2].number, n[3].number != 0, n[4].number != 0, end);
            lastCubic.reset();
            lastQuad.reset();
            current = end;
            break;
        }
        default: break;
        }
    }
    return path;
}

std::optional<toolkit::Path> PathBuilders::parse(const TagAttributes& attributes) {
    const std::string* d = attributes.find("d");
    // A non-blank "d" wins over "points" even if no command in it can be read; the result is then
    // an empty path, not nullopt.
    if (d && !base::trimAscii(*d).empty()) return parseSvg(*d);
    const std::string* pointsText = attributes.find("points");
    std::vector<Offset> points = parsePoints(pointsText ? std::string_view(*pointsText) : std::string_view());
    if (points.empty()) return std::nullopt;
    const std::string* closed = attributes.find("closed");
    toolkit::Path path;
    path.addPolygon(points, closed && (closed->empty() || *closed == "true" || *closed == "1"));
    return path;
}

toolkit::Path PathBuilders::dashed(const toolkit::Path& path, const std::vector<double>& dash, double phase,
                                   double minLength) {
    if (dash.empty()) return path;
    double floor = std::isfinite(minLength) && minLength > 0 ? minLength : kMinDashLength;
    std::vector<double> lengths;
    lengths.reserve(dash.size());
    double sum = 0;
    std::size_t onSteps = 0;
    for (std::size_t k = 0; k < dash.size(); ++k) {
        double length = dash[k];
        if (!std::isfinite(length) || length < 0) return path;
        sum += length;
        // Raising each length to the floor makes every step advance the walk below, even for a
        // zero entry.
        lengths.push_back(std::max(length, floor));
    }
    // The sum uses the lengths as given, before raising, so an all-zero list returns the path
    // undashed.
    if (!(sum > 0)) return path;
    double total = 0;
    for (double length : lengths) total += length;
    // One cycle of an odd-length list spans it twice (its "on" steps alternate).
    std::size_t cycle = lengths.size() % 2 ? lengths.size() * 2 : lengths.size();
    double cycleLength = lengths.size() % 2 ? total * 2 : total;
    onSteps = cycle / 2;
    double shift = std::isfinite(phase) ? std::fmod(phase, total) : 0;
    if (shift < 0) shift += total;

    toolkit::Path out;
    out.setFillType(path.fillType());
    for (const FlatContour& contour : flatContours(path)) {
        std::vector<Offset> points = contour.points;
        // The closing edge becomes an ordinary segment, so dashes run along it too.
        if (contour.closed && points.size() > 1) points.push_back(points.front());
        if (points.size() < 2) continue;
        std::vector<double> segmentLengths(points.size() - 1);
        double contourLength = 0;
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            segmentLengths[k] = (points[k + 1] - points[k]).distance();
            contourLength += segmentLengths[k];
        }
        // Estimates the "on" pieces before any are made; the extra `total` covers the part of the
        // pattern lying before the contour. A contour of 100 with {6, 4} gives (100 + 10) / 10 * 1
        // = 11.
        double pieces = (contourLength + total) / cycleLength * double(onSteps);
        if (pieces > double(kMaxDashPieces)) {
            // Past the limit this contour is added solid, as its flattened polygon, while the
            // others are still dashed.
            out.addPolygon(contour.points, contour.closed);
            continue;
        }
        std::size_t segment = 0;
        double segmentStart = 0;
        // The pattern restarts on each contour, beginning `shift` before it. With {6, 4} and phase
        // 2, the first dash spans -2 to 4 and is clipped to 0 to 4; the next runs from 8 to 14.
        double d = -shift;
        std::size_t index = 0;
        bool on = true;
        while (d < contourLength) {
            double end = d + lengths[index];
            double from = std::max(0.0, d), to = std::min(contourLength, end);
            if (on && to > from) addPiece(out, points, segmentLengths, from, to, segment, segmentStart);
            d = end;
            index = (index + 1) % lengths.size();
            // `on` flips apart from `index`, so in an odd-length list an entry that was a dash in
            // one round is a gap in the next.
            on = !on;
        }
    }
    return out;
}

} // namespace talvoapps
