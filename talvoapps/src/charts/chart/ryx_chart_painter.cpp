/*
 * Draws a prepared chart on a canvas and answers which data position lies under a touch. The
 * constructor settles the value range and the number of positions once, and the painter does not
 * change after that. `plotRect`, `x` and `y` turn positions and values into pixels for painting
 * and for hit testing alike, so a change to one of them moves both together. `paint` lays down the
 * grid and labels first, then the bars or lines, then the highlight with its bubble. Long lines
 * are thinned before they are stroked, and laid-out labels are cached per thread.
 */
#include "talvoapps/src/charts/chart/ryx_chart_painter.h"

#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/controls/language/ryx_expression.h"

#include "base/value.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

namespace talvoapps {

using toolkit::Offset;
using toolkit::Rect;

namespace {

// Room in logical pixels to the left of the plot, where the value labels end 6 pixels before its
// edge.
constexpr double kAxisWidth = 36;
// Height kept free above the plot for the highlight's bubble, so a bubble over the tallest value
// has somewhere to go.
constexpr double kBubbleRoom = 26;
constexpr double kMinLabelSpacing = 32;
// Out of 255, so about 45% opacity for bars that are not highlighted. The fill's 71 below is about
// 28%.
constexpr int kBarDimAlpha = 115;
constexpr int kFillTopAlpha = 71;
constexpr double kLineTolerance = 0.2;

/// Shared: a recording canvas keeps the paragraph until the frame is played. An animated chart
/// paints the same few labels every frame, so the latest ones are kept laid out (until fonts are
/// registered, which may change how they lay out).
std::shared_ptr<const toolkit::Paragraph> chartText(const std::string& text, const toolkit::TextStyle& style) {
    struct Laid {
        std::string text;
        toolkit::TextStyle style;
        std::shared_ptr<const toolkit::Paragraph> paragraph;
    };
    // New entries go in at the front and the 49th pushes out the one laid out longest ago. A hit
    // does not move its entry forward.
    constexpr std::size_t kKept = 48;
    // Each thread has its own cache, so no lock is needed around it.
    thread_local std::deque<Laid> kept;
    thread_local std::uint64_t keptGeneration = 0;
    if (keptGeneration != toolkit::FontRegistry::generation()) {
        kept.clear();
        keptGeneration = toolkit::FontRegistry::generation();
    }
    for (const Laid& laid : kept)
        if (laid.text == text && laid.style == style) return laid.paragraph;
    std::shared_ptr<toolkit::Paragraph> paragraph = toolkit::Paragraph::create(toolkit::TextSpan(text, style));
    // An unlimited width keeps the text from wrapping, and callers place it by its intrinsic
    // width.
    paragraph->layout(std::numeric_limits<double>::infinity());
    kept.push_front({text, style, paragraph});
    if (kept.size() > kKept) kept.pop_back();
    return paragraph;
}

// A pattern that fails falls back to the plain form, so an axis label is not left blank.
std::string formattedOr(const base::Value& value, std::string_view pattern) {
    RyxResult<std::string> text = RyxExpression::format(value, pattern);
    return text ? text.value() : RyxExpression::show(value);
}

/// The run with the points that fall in half a logical pixel across folded to the first,
/// lowest, highest and last of them, in the order they come: a stroke through them covers the same
/// pixels as one through all, and a chart of 10,000 points strokes some thousand.
std::vector<Offset> foldedRun(const std::vector<Offset>& run) {
    constexpr double kColumn = 0.5;
    std::vector<Offset> folded;
    folded.reserve(run.size());
    std::size_t i = 0;
    while (i < run.size()) {
        // Points 10.2 and 10.4 share column 20, while 10.5 opens column 21. The scan below takes
        // neighbours in order, so it relies on x not going backwards within a run.
        double column = std::floor(run[i].dx / kColumn);
        std::size_t end = i + 1;
        std::size_t low = i, high = i;
        while (end < run.size() && std::floor(run[end].dx / kColumn) == column) {
            if (run[end].dy < run[low].dy) low = end;
            if (run[end].dy > run[high].dy) high = end;
            ++end;
        }
        // The four indexes never decrease, so comparing with the one before is enough to drop
        // repeats. For heights 5, 9, 2 they are 0, 1, 2, 2 and three points remain. A column with
        // a single point gives one.
        std::size_t picks[] = {i, std::min(low, high), std::max(low, high), end - 1};
        for (std::size_t k = 0; k < 4; ++k)
            if (k == 0 || picks[k] != picks[k - 1]) folded.push_back(run[picks[k]]);
        i = end;
    }
    return folded;
}

/// The distance from `p` to the segment from `a` to `b`.
double distanceToSegment(Offset p, Offset a, Offset b) {
    const double dx = b.dx - a.dx, dy = b.dy - a.dy;
    // This is the squared length, which is what the projection below divides by. When both ends
    // coincide t is 0, and the result is the plain distance to `a`.
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.dx - a.dx) * dx + (p.dy - a.dy) * dy) / length : 0;
    // Clamping keeps the nearest point on the segment. Without it a point past either end would be
    // measured against the endless line and seem too close.
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.dx + t * dx - p.dx, ey = a.dy + t * dy - p.dy;
    return std::sqrt(ex * ex + ey * ey);
}

} // namespace

std::vector<Offset> RyxChartPainter::simplifiedRun(const std::vector<Offset>& run, double tolerance) {
    // Each kept point is followed by the farthest one whose segment passes within `tolerance` of
    // every point between them; the reach is bounded so the work stays linear in the run.
    constexpr std::size_t kReach = 24;
    // With fewer than three points there is nothing between two ends to leave out.
    if (run.size() < 3) return run;
    std::vector<Offset> kept;
    kept.reserve(run.size());
    kept.push_back(run.front());
    std::size_t anchor = 0;
    while (anchor + 1 < run.size()) {
        const std::size_t limit = std::min(run.size() - 1, anchor + kReach);
        // The next point is accepted without a test, since nothing lies between it and the anchor.
        // The loop therefore moves on at every step, and the last point of the run is kept.
        std::size_t end = anchor + 1;
        while (end < limit) {
            const std::size_t next = end + 1;
            bool fits = true;
            // All the skipped points are tested again for each longer segment, because its
            // direction changes. For (0,0), (1,0.1), (2,0), (3,5) and a tolerance of 0.2, the
            // second point lies 0.1 from the segment to the third and is dropped. It is about 0.8
            // from the segment to the fourth, so the third is kept.
            for (std::size_t k = anchor + 1; k < next && fits; ++k)
                fits = distanceToSegment(run[k], run[anchor], run[next]) <= tolerance;
            if (!fits) break;
            end = next;
        }
        kept.push_back(run[end]);
        anchor = end;
    }
    return kept;
}

RyxChartPainter::RyxChartPainter(Fields fields) : fields_(std::move(fields)) {
    // Starting from opposite infinities lets the first value set both ends. If `low` is still
    // infinite afterwards, there were just gaps.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const ChartSeries& series : fields_.series) {
        count_ = std::max(count_, int(series.values.size()));
        for (const std::optional<double>& value : series.values) {
            if (!value) continue;
            low = std::min(low, *value);
            high = std::max(high, *value);
        }
    }
    bool someValue = std::isfinite(low);
    // A given bound wins over the data. With neither, the range is 0 to 1, so that the axis can
    // still be drawn.
    min_ = fields_.min.value_or(someValue ? low : 0);
    max_ = fields_.max.value_or(someValue ? high : 1);
    // A bar's length stands for its value, so the range has to reach zero. Values from 5 to 20 are
    // charted from 0, unless the author fixed `min`.
    if (fields_.type == "bar" && !fields_.min) min_ = std::min(min_, 0.0);
    // `y` divides by the range, so it must not be zero. Data that is 7 throughout gets 6 to 8 and
    // runs across the middle, while a fixed `min` stays put and the top alone moves.
    if (max_ == min_) {
        max_ = min_ + 1;
        if (!fields_.min) min_ -= 1;
    }
}

RyxChartPainter::~RyxChartPainter() = default;

// Takes the room for axis, labels and bubble off the canvas. A 300 by 200 line chart with axis and
// labels but no highlight gets left 36, top 4, right 296 and bottom 178.
Rect RyxChartPainter::plotRect(toolkit::Size size) const {
    double bottomAxis = fields_.axis && !fields_.labels.empty() ? 18 : 0;
    bool sparkline = fields_.type == "sparkline";
    double left = fields_.axis ? kAxisWidth : 0;
    double top = !fields_.highlight || sparkline ? 4 : kBubbleRoom;
    return Rect::fromLTRB(left, top, size.width - 4, size.height - bottomAxis - (sparkline ? 2 : 4));
}

// Bars sit in the middle of equal cells, while line points run from edge to edge. Across 200
// pixels, 4 bars are centred at 25, 75, 125 and 175, and 5 points stand at 0, 50, 100, 150 and
// 200. A lone point goes in the centre, which also avoids dividing by zero.
double RyxChartPainter::x(const Rect& plot, int index) const {
    if (fields_.type == "bar") return plot.left + plot.width() * (index + 0.5) / count_;
    if (count_ <= 1) return plot.center().dx;
    return plot.left + plot.width() * index / (count_ - 1);
}

double RyxChartPainter::y(const Rect& plot, double value) const {
    // Screen y grows downwards, hence the subtraction. With a range of 0 to 10, a bottom of 180
    // and a height of 160, the value 2.5 lands at 140.
    return plot.bottom - (value - min_) / (max_ - min_) * plot.height();
}

std::optional<int> RyxChartPainter::indexAt(toolkit::Size size, double at) const {
    if (count_ == 0) return std::nullopt;
    Rect plot = plotRect(size);
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count_; ++i) {
        double distance = std::abs(x(plot, i) - at);
        // The strict comparison gives a tie to the left position. A touch outside the plot picks
        // the nearest end, and a position that holds a gap can be picked as well.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<Offset> RyxChartPainter::pointAt(toolkit::Size size, std::size_t series, int index) const {
    // None means there is nothing to mark: no such series, a series that ends before this index,
    // or a gap. Callers skip it.
    if (series >= fields_.series.size() || index < 0) return std::nullopt;
    const auto& values = fields_.series[series].values;
    if (std::size_t(index) >= values.size() || !values[std::size_t(index)]) return std::nullopt;
    Rect plot = plotRect(size);
    return Offset{x(plot, index), y(plot, *values[std::size_t(index)])};
}

std::string RyxChartPainter::axisLabel(double value) const {
    double span = max_ - min_;
    // Wide ranges use the compact pattern. Below a range of 10 one decimal is kept, since whole
    // numbers would repeat: 0 to 2 gives 0, 0.5, 1, 1.5 and 2.
    if (std::abs(span) >= 1000) return formattedOr(base::Value(value), "compact");
    double rounded = span < 10 ? std::round(value * 10) / 10 : std::round(value);
    // Rounding a small negative value such as -0.04 gives negative zero. This line replaces it
    // with plain zero, so that the label carries no minus sign.
    if (rounded == 0) rounded = 0;
    return formattedOr(base::Value(rounded), "number");
}

std::vector<std::string> RyxChartPainter::axisLabels() const {
    std::vector<std::string> labels;
    // Uses the same five evenly spaced values as the grid in `paint`, so the two must be changed
    // together.
    for (int k = 0; k <= 4; ++k) labels.push_back(axisLabel(min_ + (max_ - min_) * k / 4));
    return labels;
}

// Finds the smallest step that leaves enough room between labels. With 12 labels over 256 pixels
// each has about 21, so every second one is drawn. If no step is wide enough just the first label
// remains, and the result is at least 1 so that the caller's loop moves on.
int RyxChartPainter::labelStep(double plotWidth, int labels) {
    for (int step = 1; step <= labels; ++step)
        if (plotWidth * step / labels >= kMinLabelSpacing) return step;
    return std::max(labels, 1);
}

void RyxChartPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    Rect plot = plotRect(size);
    // Negated so that a NaN size leaves here too, along with a canvas too small for its margins.
    if (!(plot.width() > 0) || !(plot.height() > 0)) return;
    if (fields_.grid || fields_.axis) {
        toolkit::Paint line(fields_.gridColor);
        line.style = toolkit::PaintingStyle::stroke;
        line.strokeWidth = 1;
        for (int k = 0; k <= 4; ++k) {
            double value = min_ + (max_ - min_) * k / 4;
            double at = y(plot, value);
            if (fields_.grid) canvas.drawLine({plot.left, at}, {plot.right, at}, line);
            if (fields_.axis) {
                auto text = chartText(axisLabel(value), fields_.labelStyle);
                canvas.drawParagraph(text, {plot.left - text->maxIntrinsicWidth() - 6, at - text->height() / 2});
            }
        }
    }
    if (fields_.axis && !fields_.labels.empty()) {
        // Labels beyond the last data position have no place on the x axis and are left out.
        int n = std::min(int(fields_.labels.size()), count_);
        int step = labelStep(plot.width(), n);
        for (int i = 0; i < n; i += step) {
            auto text = chartText(fields_.labels[std::size_t(i)], fields_.labelStyle);
            double width = text->maxIntrinsicWidth();
            // Keeps the first and last labels within the canvas. The inner maximum stops the upper
            // bound from falling below 0 for a label wider than the canvas, which `std::clamp`
            // does not allow.
            double left = std::clamp(x(plot, i) - width / 2, 0.0, std::max(0.0, size.width - width));
            canvas.drawParagraph(text, {left, plot.bottom + 4});
        }
    }
    if (fields_.type == "bar") {
        paintBars(canvas, plot);
    } else {
        // Painted from last to first, so the first series ends up on top.
        for (auto it = fields_.series.rbegin(); it != fields_.series.rend(); ++it) paintLine(canvas, plot, *it);
    }
    if (fields_.highlight) paintHighlight(canvas, size, plot, *fields_.highlight);
}

void RyxChartPainter::paintLine(toolkit::Canvas& canvas, const Rect& plot, const ChartSeries& series) const {
    toolkit::Paint stroke(series.color);
    stroke.style = toolkit::PaintingStyle::stroke;
    stroke.strokeWidth = series.strokeWidth;
    stroke.cap = toolkit::StrokeCap::round;
    stroke.join = toolkit::StrokeJoin::round;
    std::vector<Offset> run;
    // Draws the points gathered since the last gap and empties the run, so that a gap breaks the
    // line and is not bridged.
    auto flush = [&] {
        if (run.empty()) return;
        // A value with gaps on both sides has no line to belong to, so it is drawn as a dot.
        if (run.size() == 1) {
            canvas.drawCircle(run.front(), series.strokeWidth + 1, toolkit::Paint(series.color));
            run.clear();
            return;
        }
        toolkit::Path path;
        // More points than pixels across: folded into half-pixel columns, then the points that
        // stay within a fifth of a pixel of the line through their neighbours are left out. The
        // stroke covers the same pixels to a fraction of one and costs a fraction of the time.
        if (run.size() > std::size_t(plot.width())) {
            // For a plot 300 pixels wide, 301 to 1200 points are just simplified, and from 1201
            // they are folded first. Folding leaves at most four points per half-pixel column,
            // which bounds the work that is left.
            path.addPolygon(
                simplifiedRun(run.size() > 4 * std::size_t(plot.width()) ? foldedRun(run) : run, kLineTolerance),
                false);
        } else {
            path.addPolygon(run, false);
        }
        if (series.fill) {
            // The area starts as a copy of the line, goes straight down at the last point and
            // returns along the bottom to the first. Each run is closed on its own, so gaps stay
            // unfilled.
            toolkit::Path area = path;
            area.lineTo(run.back().dx, plot.bottom);
            area.lineTo(run.front().dx, plot.bottom);
            area.close();
            toolkit::LinearGradient gradient(toolkit::Alignment::topCenter(), toolkit::Alignment::bottomCenter(),
                                             {series.color.withAlpha(kFillTopAlpha), series.color.withAlpha(0)});
            toolkit::Paint fill;
            // The colour varies just from top to bottom, so a width of 1 is enough. Using the
            // plot's height and not the run's makes all runs fade alike.
            fill.shader = gradient.createShader(Rect::fromLTRB(0, plot.top, 1, plot.bottom));
            canvas.drawPath(area, fill);
        }
        // Dashes apply to the stroke alone. The fill above was made from the unbroken path.
        canvas.drawPath(series.dashed ? PathBuilders::dashed(path, {5, 4}) : path, stroke);
        run.clear();
    };
    for (int i = 0; i < int(series.values.size()); ++i) {
        const std::optional<double>& value = series.values[std::size_t(i)];
        if (!value) {
            flush();
            continue;
        }
        run.push_back({x(plot, i), y(plot, *value)});
    }
    // The last run has no gap after it to trigger the drawing.
    flush();
}

void RyxChartPainter::paintBars(toolkit::Canvas& canvas, const Rect& plot) const {
    if (count_ == 0 || fields_.series.empty()) return;
    // Bars grow from zero, or from the bottom of the range when a fixed `min` lies above zero.
    double baseline = y(plot, std::max(min_, 0.0));
    // Bars take 70% of each cell and share it between the series. With 4 positions over 400 pixels
    // and 2 series, a group is 70 wide and a slot 35. The first bar then runs from 16 to 49, after
    // one pixel is taken off each side.
    double group = plot.width() / count_ * 0.7;
    double slot = group / double(fields_.series.size());
    for (std::size_t j = 0; j < fields_.series.size(); ++j) {
        const ChartSeries& series = fields_.series[j];
        for (int i = 0; i < int(series.values.size()); ++i) {
            const std::optional<double>& value = series.values[std::size_t(i)];
            if (!value) continue;
            double edge = x(plot, i) - group / 2 + slot * double(j);
            // A value below the baseline has the larger y, so the two are sorted to give the
            // rectangle its top and bottom.
            double top = std::min(y(plot, *value), baseline), bottom = std::max(y(plot, *value), baseline);
            Rect bar = Rect::fromLTRB(edge + 1, top, edge + slot - 1, bottom);
            bool dim = fields_.highlight && *fields_.highlight != i;
            canvas.drawRRect(
                toolkit::RRect::fromRectAndCorners(bar, toolkit::Radius::circular(3), toolkit::Radius::circular(3)),
                toolkit::Paint(dim ? series.color.withAlpha(kBarDimAlpha) : series.color));
        }
    }
}

void RyxChartPainter::paintHighlight(toolkit::Canvas& canvas, toolkit::Size size, const Rect& plot, int index) const {
    bool bar = fields_.type == "bar", sparkline = fields_.type == "sparkline";
    double at = x(plot, index);
    if (!bar && !sparkline) {
        toolkit::Paint cursor(fields_.gridColor.withOpacity(0.4));
        cursor.style = toolkit::PaintingStyle::stroke;
        cursor.strokeWidth = 1;
        canvas.drawLine({at, plot.top}, {at, plot.bottom}, cursor);
    }
    // The first series with a value at this index gives the bubble its text and colour. If it has
    // a gap there, the next one with a value steps in.
    std::optional<std::size_t> lead;
    std::optional<Offset> leadPoint;
    for (std::size_t j = 0; j < fields_.series.size(); ++j) {
        std::optional<Offset> point = pointAt(size, j, index);
        if (!point) continue;
        if (!lead) {
            lead = j;
            leadPoint = point;
        }
        if (bar) continue;
        const ChartSeries& series = fields_.series[j];
        // A coloured disc with a smaller white one on top makes a ring 2 pixels wide, whatever the
        // stroke width.
        canvas.drawCircle(*point, series.strokeWidth + 2.5, toolkit::Paint(series.color));
        canvas.drawCircle(*point, series.strokeWidth + 0.5, toolkit::Paint(toolkit::Color(0xffffffff)));
    }
    // A sparkline shows its dots without a bubble. With gaps in all series at this index there is
    // no value to print either.
    if (!lead || sparkline) return;
    const ChartSeries& series = fields_.series[*lead];
    double value = *series.values[std::size_t(index)];
    toolkit::TextStyle style = fields_.labelStyle;
    style.color = toolkit::Color(0xffffffff);
    style.fontWeight = toolkit::fontWeightFromNumber(600);
    auto text = chartText(fields_.format ? fields_.format(value) : RyxExpression::show(base::Value(value)), style);
    double bubbleWidth = text->maxIntrinsicWidth() + 12, bubbleHeight = text->height() + 6;
    // Centred on the position but held within the canvas, with the same guard for a bubble wider
    // than the canvas as for the axis labels.
    double left = std::clamp(at - bubbleWidth / 2, 0.0, std::max(0.0, size.width - bubbleWidth));
    double anchor = bar ? y(plot, value) : leadPoint->dy;
    // Sits 8 pixels above the value and stops at the canvas's top edge, where it may overlap a
    // tall point.
    double top = std::max(0.0, anchor - bubbleHeight - 8);
    canvas.drawRRect(toolkit::RRect::fromRectAndRadius(Rect::fromLTWH(left, top, bubbleWidth, bubbleHeight),
                                                       toolkit::Radius::circular(4)),
                     toolkit::Paint(series.color));
    canvas.drawParagraph(text, {left + 6, top + 3});
}

bool RyxChartPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const RyxChartPainter*>(&oldPainter);
    if (!old) return true;
    const Fields& a = fields_;
    const Fields& b = old->fields_;
    // Cheap fields are compared before the values. Equal series counts are settled here as well,
    // which the loop below needs in order to index both lists.
    if (a.type != b.type || a.highlight != b.highlight || a.labels != b.labels || !(a.labelStyle == b.labelStyle) ||
        a.gridColor != b.gridColor || a.min != b.min || a.max != b.max || a.grid != b.grid || a.axis != b.axis ||
        a.series.size() != b.series.size())
        return true;
    for (std::size_t i = 0; i < a.series.size(); ++i) {
        const ChartSeries& s = a.series[i];
        const ChartSeries& t = b.series[i];
        if (s.values != t.values || s.color != t.color || s.dashed != t.dashed || s.fill != t.fill ||
            s.strokeWidth != t.strokeWidth)
            return true;
    }
    return false;
}

} // namespace talvoapps
