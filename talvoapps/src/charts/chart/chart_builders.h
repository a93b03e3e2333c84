#pragma once

// ChartBuilders: the chart element. It reads its `series` children from its tag data, takes their
// values from lists, JSON arrays, `$` variables or the app database's rows, follows every source
// it read, keeps rolling windows of single values, animates from one data set to the next, and
// moves its highlight with taps; `RyxChartPainter` draws what it prepares. Authors' errors are
// warnings of the kind "tag".

#include "talvoapps/src/controls/records/tag_builder.h"

#include <optional>
#include <vector>

namespace talvoapps {

class ChartBuilders {
public:
    ChartBuilders() = delete;

    static BuiltBuilder buildChart(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    static void install();

    /// The values shown between two data sets: a towards b at t for values present in both, b's
    /// own value (or gap) elsewhere.
    using SeriesValues = std::vector<std::vector<std::optional<double>>>;
    static SeriesValues lerp(const SeriesValues& a, const SeriesValues& b, double t);
};

} // namespace talvoapps
