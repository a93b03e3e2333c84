#pragma once

// RyxChartPainter: draws a prepared chart (value scale, grid, value and category labels, series as
// lines, areas, sparklines or bars, and the highlight with its cursor, dots and value bubble), and
// answers which point index lies nearest an x position and where a series' point lies. An
// immutable value made anew for every build of the chart; it repaints only when what it draws
// differs. Lengths are logical pixels, y grows downwards.

#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/rendering/proxy_effects.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

/// One series as the painter draws it.
struct ChartSeries {
    std::string name;
    std::vector<std::optional<double>> values; ///< a missing value is a gap
    toolkit::Color color;
    bool dashed = false;
    bool fill = false;
    double strokeWidth = 2;
};

class RyxChartPainter final : public toolkit::CustomPainter {
public:
    struct Fields {
        std::string type = "line"; ///< "line", "area", "bar" or "sparkline"
        std::vector<ChartSeries> series;
        std::vector<std::string> labels;
        std::optional<double> min;
        std::optional<double> max;
        bool grid = true;
        bool axis = true;
        std::optional<int> highlight;
        toolkit::TextStyle labelStyle;
        toolkit::Color gridColor;
        std::function<std::string(double)> format;
    };

    explicit RyxChartPainter(Fields fields);
    ~RyxChartPainter() override;

    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;

    /// The point index whose x lies nearest `x` (the lower on a tie), none without points.
    std::optional<int> indexAt(toolkit::Size size, double x) const;
    /// Where the series' value at the index lies, none at a gap or past its values.
    std::optional<toolkit::Offset> pointAt(toolkit::Size size, std::size_t series, int index) const;

    /// The value scale: the given ends, else the data's (0 to 1 without data); bars start at 0 at
    /// most; an empty span widens to 1.
    std::pair<double, double> range() const { return {min_, max_}; }
    toolkit::Rect plotRect(toolkit::Size size) const;
    int count() const { return count_; }
    /// The texts of the value axis, bottom to top.
    std::vector<std::string> axisLabels() const;
    /// The spacing between drawn category labels on a plot of that width.
    static int labelStep(double plotWidth, int labels);

    const Fields& fields() const { return fields_; }

    /// `run` without the points that lie within `tolerance` of the segment that skips them: the
    /// first and last points stay, and every point left out lies within `tolerance` of the result.
    static std::vector<toolkit::Offset> simplifiedRun(const std::vector<toolkit::Offset>& run, double tolerance);

private:
    double x(const toolkit::Rect& plot, int index) const;
    double y(const toolkit::Rect& plot, double value) const;
    std::string axisLabel(double value) const;
    void paintLine(toolkit::Canvas& canvas, const toolkit::Rect& plot, const ChartSeries& series) const;
    void paintBars(toolkit::Canvas& canvas, const toolkit::Rect& plot) const;
    void paintHighlight(toolkit::Canvas& canvas, toolkit::Size size, const toolkit::Rect& plot, int index) const;

    Fields fields_;
    int count_ = 0;
    double min_ = 0;
    double max_ = 1;
};

} // namespace talvoapps
