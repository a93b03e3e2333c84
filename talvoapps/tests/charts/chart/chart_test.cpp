// The chart: its painter's scale, labels and geometry, and the element's series, colours, keep
// windows, type warnings, taps and animation.

#include "talvoapps/src/charts/chart/chart_builders.h"
#include "talvoapps/src/charts/chart/ryx_chart_painter.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/tests/assembly/markup_screen_test_support.h"

#include "toolkit/animation/curves.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace talvoapps {
namespace {

using Values = std::vector<std::optional<double>>;

// Builds a painter with one black series per list of values. Without a min the scale is worked out
// from the data; the other fields keep their defaults.
RyxChartPainter painterOf(std::string type, std::vector<Values> series, std::optional<double> min = std::nullopt) {
    RyxChartPainter::Fields fields;
    fields.type = std::move(type);
    for (Values& values : series)
        fields.series.push_back({.values = std::move(values), .color = toolkit::Color(0xff000000)});
    fields.min = min;
    return RyxChartPainter(std::move(fields));
}

TEST(RyxChartPainter, TheScaleFollowsTheData) {
    struct Case {
        std::string type;
        Values values;
        std::optional<double> min;
        double low;
        double high;
    };
    // A flat line gets one unit of room on either side, so 5, 5, 5 gives 4 to 6; a given min of 5
    // fixes the low end and leaves 5 to 6. Bars start at 0 unless a min says otherwise. No values
    // at all give 0 to 1, and gaps are skipped, so a lone 2 gives 1 to 3.
    const Case cases[] = {
        {"line", {5, 5, 5}, std::nullopt, 4, 6}, {"line", {5, 5, 5}, 5, 5, 6},
        {"bar", {3, 5}, std::nullopt, 0, 5},     {"bar", {3, 5}, 2, 2, 5},
        {"line", {}, std::nullopt, 0, 1},        {"line", {std::nullopt, 2, std::nullopt}, std::nullopt, 1, 3},
    };
    for (const Case& c : cases) {
        auto [low, high] = painterOf(c.type, {c.values}, c.min).range();
        EXPECT_EQ(low, c.low) << c.type;
        EXPECT_EQ(high, c.high) << c.type;
    }
}

TEST(RyxChartPainter, AxisAndCategoryLabels) {
    struct Case {
        Values values;
        std::vector<std::string> labels;
    };
    // The labels split the scale into four equal steps, giving five of them, and shorten
    // thousands: 5000 / 4 = 1250 is written "1.25K". The data starts at 0 and isn't flat, so the
    // scale is exactly the data's range.
    const Case cases[] = {
        {{0, 2}, {"0", "0.5", "1", "1.5", "2"}},
        {{0, 40}, {"0", "10", "20", "30", "40"}},
        {{0, 5000}, {"0", "1.25K", "2.5K", "3.75K", "5K"}},
    };
    for (const Case& c : cases) EXPECT_EQ(painterOf("line", {c.values}).axisLabels(), c.labels);
    // Reading the arguments as a width and a count, 100 labels in 300 get 3 each, so only one in
    // 11 is drawn, 33 apart. With 5 labels there are 60 for each and all are drawn. In a width of
    // 10 the step stops at 3, the number of labels.
    EXPECT_EQ(RyxChartPainter::labelStep(300, 100), 11);
    EXPECT_EQ(RyxChartPainter::labelStep(300, 5), 1);
    EXPECT_EQ(RyxChartPainter::labelStep(10, 3), 3);
}

TEST(RyxChartPainter, GeometryOfPointsAndTaps) {
    toolkit::Size size{300, 200};
    RyxChartPainter line = painterOf("line", {{1, 2, 3}});
    toolkit::Rect plot = line.plotRect(size);
    EXPECT_EQ(plot.top, 4);
    EXPECT_EQ(plot.left, 36);
    // Halfway between two points the lower index wins.
    double middle = (line.pointAt(size, 0, 0)->dx + line.pointAt(size, 0, 1)->dx) / 2;
    EXPECT_EQ(line.indexAt(size, middle), 0);
    // An x far beyond the last point is held to the last index rather than refused.
    EXPECT_EQ(line.indexAt(size, 1e9), 2);
    // Without points there is no nearest one, so the answer is empty, as it is for a point whose
    // index lies outside the series.
    EXPECT_EQ(painterOf("line", {}).indexAt(size, 10), std::nullopt);
    EXPECT_EQ(line.pointAt(size, 0, 5), std::nullopt);
    // One point sits in the middle of the plot.
    RyxChartPainter single = painterOf("line", {{4}});
    EXPECT_DOUBLE_EQ(single.pointAt(size, 0, 0)->dx, single.plotRect(size).center().dx);
    // A highlight makes room for the bubble except on a sparkline.
    RyxChartPainter::Fields highlighted;
    highlighted.highlight = 0;
    highlighted.series.push_back({.values = {1}});
    // The top moves from 4 to 26, so the bubble gets 22 of the height.
    EXPECT_EQ(RyxChartPainter(highlighted).plotRect(size).top, 26);
    highlighted.type = "sparkline";
    EXPECT_EQ(RyxChartPainter(highlighted).plotRect(size).top, 4);
}

TEST(RyxChartPainter, ABubbleNearTheRightEdgeEndsAtTheEdge) {
    RyxChartPainter::Fields fields;
    // Pure red, so the bubble can be told from everything else by comparing whole pixels.
    fields.series.push_back({.values = {1, 2, 3}, .color = toolkit::Color(0xffff0000)});
    fields.highlight = 2;
    // Axis and grid are switched off so that the picture holds only the line, its point and the
    // bubble.
    fields.axis = false;
    fields.grid = false;
    // A fixed text makes the bubble wide enough that, centred on the last point, it would run past
    // the right edge.
    fields.format = [](double) { return std::string("value 3"); };
    RyxChartPainter painter(fields);
    toolkit::Size size{200, 100};
    toolkit::Image image = toolkit::Image::create(200, 100);
    {
        // The canvas lives in its own block, so it is finished with the image before the pixels
        // are read.
        toolkit::Canvas canvas(image);
        painter.paint(canvas, size);
    }
    // The bubble is red and reaches the chart's right edge, though its point is at x 196.
    int reddest = -1;
    // Row 8 lies near the top, in the room kept for the bubble and above the line itself. The last
    // match wins, and only a fully covered pixel equals opaque red, so 199 means that the bubble
    // fills the final column.
    for (int x = 0; x < 200; ++x)
        if (image.pixel(x, 8) == 0xffff0000u) reddest = x;
    EXPECT_EQ(reddest, 199);
}

TEST(RyxChartPainter, ASimplifiedRunKeepsItsEndsTurnsAndEveryLeftPointNearIt) {
    using toolkit::Offset;
    struct Case {
        std::vector<Offset> run;
        std::vector<Offset> kept;
    };
    // With a tolerance of 0.2 the bumps of 0.1 vanish. The spike at (2, 3) keeps its feet too:
    // without (1, 0), the segment from (0, 0) to (2, 3) would pass about 0.83 away from it. In the
    // turning run, leaving out (0, 5) would put it 4 away from what remains. Two points are
    // already the least a line can have.
    const Case cases[] = {
        {{{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}}, {{0, 0}, {4, 0}}},
        // A turn back along the same line is kept: the segment that skips it passes far from it.
        {{{0, 0}, {0, 5}, {0, 1}}, {{0, 0}, {0, 5}, {0, 1}}},
        {{{0, 0}, {1, 0}, {2, 3}, {3, 0}, {4, 0}}, {{0, 0}, {1, 0}, {2, 3}, {3, 0}, {4, 0}}},
        {{{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(RyxChartPainter::simplifiedRun(c.run, 0.2), c.kept);

    // Noise: every point left out lies within the tolerance of the kept line.
    std::vector<Offset> noisy;
    // A fixed seed gives the same noise on every run, and unsigned arithmetic wraps by definition,
    // so the overflow in the loop is harmless.
    unsigned seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The points are 0.05 apart on a slow wave, with noise from 0 to 0.2475. That is about
        // 0.12 either side of its middle, which a tolerance of 0.2 can absorb.
        noisy.push_back({i * 0.05, 20 + std::sin(i * 0.01) * 10 + double(seed % 100) / 400});
    }
    const std::vector<Offset> kept = RyxChartPainter::simplifiedRun(noisy, 0.2);
    // Makes sure that something was really simplified; keeping all 5000 points would pass the
    // distance check below with ease.
    EXPECT_LT(kept.size(), noisy.size() / 4);
    auto distance = [](Offset p, Offset a, Offset b) {
        const Offset d = b - a;
        // The projection is clamped to the segment, so a point beyond an end is measured to that
        // end and not to the endless line. The x values rise from point to point, so no kept
        // segment has zero length and the division holds.
        const double t = std::clamp(((p - a).dx * d.dx + (p - a).dy * d.dy) / (d.dx * d.dx + d.dy * d.dy), 0.0, 1.0);
        return (a + d * t - p).distance();
    };
    // Both lists rise in x, so the segment only ever moves forward and one pass over the points is
    // enough. Stopping at two before the end keeps segment + 1 a valid index.
    std::size_t segment = 0;
    double farthest = 0;
    for (const Offset& point : noisy) {
        while (segment + 2 < kept.size() && kept[segment + 1].dx < point.dx) ++segment;
        farthest = std::max(farthest, distance(point, kept[segment], kept[segment + 1]));
    }
    // The small extra allows for rounding in the distance calculation.
    EXPECT_LE(farthest, 0.2 + 1e-9);
}

TEST(RyxChartPainter, ADenseLineLooksLikeTheStrokeThroughAllItsPoints) {
    Values values;
    // 10000 points in a width of 300 put more than 30 on each logical pixel. The small sawtooth of
    // 0 to 1.8 makes neighbouring points differ, so the line isn't merely smooth.
    for (int i = 0; i < 10000; ++i) values.push_back(50 + 40 * std::sin(i * 0.01) + (i % 7) * 0.3);
    RyxChartPainter::Fields fields;
    fields.series.push_back({.values = values, .color = toolkit::Color(0xff2563eb)});
    // Without grid and axis every painted pixel belongs to the line, so it can be compared with a
    // bare stroke.
    fields.grid = false;
    fields.axis = false;
    const RyxChartPainter painter(std::move(fields));
    const toolkit::Size size{300, 200};
    const int ratio = 2;
    toolkit::Image drawn = toolkit::Image::create(600, 400);
    toolkit::Image reference = toolkit::Image::create(600, 400);
    {
        toolkit::Canvas canvas(drawn);
        // The painter works in 300 by 200 logical units while the image has twice as many pixels
        // each way, as on a screen of ratio 2.
        canvas.scale(ratio, ratio);
        painter.paint(canvas, size);
    }
    {
        std::vector<toolkit::Offset> all;
        // The reference uses the painter's own positions for all the points, so a difference can
        // only come from how the line is drawn. There are no gaps in the values, so each position
        // exists.
        for (int i = 0; i < 10000; ++i) all.push_back(*painter.pointAt(size, 0, i));
        toolkit::Path path;
        // The false leaves the outline open; closing it would draw a line from the last point back
        // to the first.
        path.addPolygon(all, false);
        toolkit::Paint stroke(toolkit::Color(0xff2563eb));
        // Width, cap and join must match what the painter uses for a line, or the two pictures
        // would differ along the whole curve.
        stroke.style = toolkit::PaintingStyle::stroke;
        stroke.strokeWidth = 2;
        stroke.cap = toolkit::StrokeCap::round;
        stroke.join = toolkit::StrokeJoin::round;
        toolkit::Canvas canvas(reference);
        canvas.scale(ratio, ratio);
        canvas.drawPath(path, stroke);
    }
    // Within half a logical pixel (one device pixel): every pixel one covers more than half has a
    // painted pixel of the other at most one pixel away, both ways; and few pixels differ much.
    auto alpha = [](const toolkit::Image& image, int x, int y) {
        // Outside the image counts as unpainted, so the neighbours of a border pixel can be looked
        // up without a check at each call.
        return x < 0 || y < 0 || x >= 600 || y >= 400 ? 0u : image.pixel(x, y) >> 24;
    };
    // Looks at the pixel and its eight neighbours, which allows a shift of one device pixel in any
    // direction.
    auto nearPainted = [&](const toolkit::Image& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (alpha(image, x + dx, y + dy) > 0) return true;
        return false;
    };
    int far = 0, differing = 0, covered = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 600; ++x) {
            const unsigned a = alpha(drawn, x, y), b = alpha(reference, x, y);
            if (b > 128) ++covered;
            // Checked both ways: one half finds paint that the reference doesn't have, the other
            // finds parts of the stroke that the painter left out.
            if ((a > 128 && !nearPainted(reference, x, y)) || (b > 128 && !nearPainted(drawn, x, y))) ++far;
            // The larger is always the first operand, because the values are unsigned and a
            // negative difference would wrap to a huge one.
            if ((a > b ? a - b : b - a) > 128) ++differing;
        }
    }
    EXPECT_EQ(far, 0);
    // The limit is relative to the stroke's size, 2 percent of the pixels it covers by more than
    // half, so a small shift of edges is tolerated but not a thinner or thicker line.
    EXPECT_LT(differing, covered / 50) << "of " << covered << " covered pixels";
}

// Builds the element as markup would give it: a chart record with a child record for each series.
// With no series given, the chart has only its own attributes to draw from.
toolkit::WidgetPtr chartElement(TagAttributes attributes, std::vector<TagAttributes> series = {}) {
    auto record = std::make_shared<TagData>();
    record->tag = "chart";
    record->attributes = std::move(attributes);
    for (TagAttributes& one : series) {
        auto child = std::make_shared<TagData>();
        child->tag = "series";
        child->attributes = std::move(one);
        record->children.push_back(child);
    }
    // The builder gives back a function, called at once with an empty argument for the widget
    // itself.
    return ChartBuilders::buildChart(record, 0, 1, {})({});
}

// Finds the first chart painter in the tree, passing over CustomPaint widgets with other painters,
// and gives nullptr when there is none. The widget owns the painter, so the pointer may not
// outlive the next pump that replaces it; ask again after each pump and copy the values that are
// to be kept.
const RyxChartPainter* shownPainter(toolkit::HeadlessHost& host) {
    for (const toolkit::FoundWidget& found : toolkit::find::byType<toolkit::CustomPaint>(host))
        if (auto* painter = dynamic_cast<const RyxChartPainter*>(
                static_cast<const toolkit::CustomPaint&>(found.widget()).args.painter.get()))
            return painter;
    return nullptr;
}

class ChartElementTest : public ::testing::Test {
protected:
    // Warnings are switched on for each test, since several of them read the list.
    void SetUp() override { RyxWarnings::setEnabled(true); }
    toolkit::HeadlessHost host{{400, 400}, 1};
};

TEST_F(ChartElementTest, SeriesColoursComeFromThePaletteAfterTheThemesPrimary) {
    // Seven series without a colour walk through the palette, and an eighth brings its own.
    std::vector<TagAttributes> series(7, TagAttributes{{"data", "1,2"}});
    series.push_back({{"data", "1"}, {"color", "red dark:blue"}});
    host.pumpWidget(toolkit::Align::make({.child = chartElement({}, series)}));
    const RyxChartPainter* painter = shownPainter(host);
    ASSERT_NE(painter, nullptr);
    const auto& shown = painter->fields().series;
    // Stops the test if a series is missing, since the checks below index up to 7.
    ASSERT_EQ(shown.size(), 8u);
    // No theme is put around the chart, so the default one applies. Only the first series takes
    // its primary colour; the second already comes from the palette.
    EXPECT_EQ(shown[0].color, toolkit::ThemeData().colorScheme.primary);
    EXPECT_EQ(shown[1].color.value, 0xFF9CA3AFu);
    EXPECT_EQ(shown[6].color.value, 0xFF2563EBu);
    // Light theme: the dark: word does not hold.
    EXPECT_EQ(shown[7].color, *ColorManager::getColorOrNull("red"));
}

TEST_F(ChartElementTest, DataListsJsonAndBadNumbers) {
    struct Case {
        std::string data;
        Values values;
    };
    // An empty entry, a word, NaN, infinity and an overflowing number each become a gap, so the
    // values after them keep their places. In a JSON array a quoted number counts as a number. A
    // broken array gives no values at all, while text that starts with a brace is read as a list
    // with one unreadable entry.
    const Case cases[] = {
        {"1, 2, , word, 4", {1, 2, std::nullopt, std::nullopt, 4}},
        {"[1, \"2\", null, 3.5]", {1, 2, std::nullopt, 3.5}},
        {"NaN, inf, 1e999, 7", {std::nullopt, std::nullopt, std::nullopt, 7}},
        {"[1, 2", {}},
        {"{\"a\": 1}", {std::nullopt}},
    };
    for (const Case& c : cases) {
        host.pumpWidget(toolkit::Align::make({.child = chartElement({{"data", c.data}})}));
        ASSERT_NE(shownPainter(host), nullptr);
        EXPECT_EQ(shownPainter(host)->fields().series.at(0).values, c.values) << c.data;
        // Taking the chart away between the cases makes each one start without the values of the
        // one before.
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
    bool warned = false;
    // The broken array is the only case whose warning is looked for. It is searched for in the
    // whole list, since other warnings may stand beside it.
    for (const RyxWarning& warning : RyxWarnings::list())
        warned = warned || warning.message == "<chart>: \"[1, 2\" is not a JSON array";
    EXPECT_TRUE(warned);
}

TEST_F(ChartElementTest, AMillionNumbersAndAHugeKeepStayBounded) {
    std::string data;
    // One character for the first number and two for each of the others make 1,999,999, so the
    // text grows without being moved.
    data.reserve(2'000'000);
    for (int i = 0; i < 1'000'000; ++i) data += i ? ",1" : "1";
    host.pumpWidget(toolkit::Align::make({.child = chartElement({{"data", data}})}));
    ASSERT_NE(shownPainter(host), nullptr);
    EXPECT_EQ(shownPainter(host)->count(), 1'000'000);
    RyxVariablePtr fed = RyxPageVariables::create("feed", base::Value(3));
    // A window of a million million must not be reserved in advance: after two values the series
    // holds just those two. The number is also too large for 32 bits.
    host.pumpWidget(
        toolkit::Align::make({.child = chartElement({}, {{{"data", "$feed"}, {"keep", "1000000000000"}}})}));
    fed->setValue(base::Value(4));
    host.pump();
    EXPECT_EQ(shownPainter(host)->fields().series.at(0).values, (Values{3, 4}));
}

TEST_F(ChartElementTest, AKeepWindowHoldsTheLastValuesFed) {
    RyxVariablePtr fed = RyxPageVariables::create("reading", base::Value(1));
    host.pumpWidget(toolkit::Align::make({.child = chartElement({}, {{{"data", "$reading"}, {"keep", "5"}}})}));
    // The variable starts at 1 and is then fed 1 to 6. A window of 5 leaves 2 to 6, so the result
    // is the same whether or not the repeated 1 counted as a new value.
    for (double value : {1, 2, 3, 4, 5, 6}) {
        fed->setValue(base::Value(value));
        // A frame after each value lets the chart take it in before the next one replaces it in
        // the variable.
        host.pump();
    }
    EXPECT_EQ(shownPainter(host)->fields().series.at(0).values, (Values{2, 3, 4, 5, 6}));
}

TEST_F(ChartElementTest, AnUnknownTypeIsReportedAndDrawnAsALine) {
    struct Case {
        std::string type;
        std::string drawn;
    };
    // Case is ignored but blanks are not, so " bar" is unknown and drawn as a line while "Bar" is
    // accepted. "spark" is another spelling of sparkline.
    const Case cases[] = {{" bar", "line"}, {"SpArK", "sparkline"}, {"Bar", "bar"}, {"pie", "line"}};
    for (const Case& c : cases) {
        host.pumpWidget(toolkit::Align::make({.child = chartElement({{"type", c.type}, {"data", "1,2"}})}));
        EXPECT_EQ(shownPainter(host)->fields().type, c.drawn) << c.type;
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
    std::vector<std::string> messages;
    for (const RyxWarning& warning : RyxWarnings::list())
        if (warning.kind == "tag") messages.push_back(warning.message);
    // Exactly two messages in the order of the cases, quoting the type as written: the accepted
    // spellings must not warn.
    EXPECT_EQ(messages, (std::vector<std::string>{"<chart type=\" bar\">: expected line, area, bar or sparkline",
                                                  "<chart type=\"pie\">: expected line, area, bar or sparkline"}));
    // A sparkline: no grid or axis, 40 high, the last point highlighted.
    host.pumpWidget(toolkit::Align::make({.child = chartElement({{"type", "spark"}, {"data", "1,2,3"}})}));
    const RyxChartPainter* spark = shownPainter(host);
    EXPECT_FALSE(spark->fields().grid);
    EXPECT_FALSE(spark->fields().axis);
    // The last of three points has index 2. On a sparkline it is highlighted without being asked
    // for, where a plain line highlights nothing.
    EXPECT_EQ(spark->fields().highlight, 2);
    EXPECT_EQ(spark->fields().series[0].strokeWidth, 1.5);
}

TEST_F(ChartElementTest, ATapMovesTheHighlightUntilTheAttributeChanges) {
    host.pumpWidget(toolkit::Align::make(
        {.child = toolkit::SizedBox::make({.width = 300.0, .child = chartElement({{"data", "1,2,3,4,5"}})})}));
    EXPECT_EQ(shownPainter(host)->fields().highlight, std::nullopt);
    toolkit::Size size{300, 200};
    // The position comes from the painter itself, so the test doesn't depend on the plot's
    // margins. The size must be the one the chart really has on screen.
    double third = shownPainter(host)->pointAt(size, 0, 2)->dx;
    toolkit::Offset origin{50, 100}; // the 300 × 200 chart centred in 400 × 400
    // The tap lands 3 beside the point, since a tap picks the nearest index rather than needing a
    // hit. Its height is only the middle of the chart: indexAt looks at x alone.
    host.tapAt({origin.dx + third + 3, origin.dy + 100});
    host.pump();
    EXPECT_EQ(shownPainter(host)->fields().highlight, 2);
    // The labels and the bubble are painted from a recording after the painter has gone.
    EXPECT_FALSE(host.renderToImage().isNull());
    // Out of range highlights highlight nothing; a new attribute forgets the tap.
    for (std::string highlight : {"7", "-1"}) {
        // The same chart is updated in place, with no unmounting, so the tapped index would still
        // be there if the new attribute didn't clear it. Five points allow 0 to 4, which leaves
        // out both 7 and -1.
        host.pumpWidget(toolkit::Align::make(
            {.child = toolkit::SizedBox::make(
                 {.width = 300.0, .child = chartElement({{"data", "1,2,3,4,5"}, {"highlight", highlight}})})}));
        EXPECT_EQ(shownPainter(host)->fields().highlight, std::nullopt) << highlight;
    }
}

TEST_F(ChartElementTest, ARetargetHalfwayContinuesFromTheValuesOnScreen) {
    RyxVariablePtr data = RyxPageVariables::create("points", base::Value("0, 10"));
    host.pumpWidget(toolkit::Align::make({.child = chartElement({{"data", "$points"}, {"animate", "400"}})}));
    // The first values are shown at once; there is nothing earlier to animate from.
    EXPECT_EQ(shownPainter(host)->fields().series[0].values, (Values{0, 10}));
    data->setValue(base::Value("10, 0"));
    // This frame starts the animation, and the next one moves it 200 of its 400 ms, half-way
    // before easing.
    host.pump();
    host.pump(std::chrono::milliseconds(200));
    // Copied by value, because the painter is replaced by the frames that follow.
    Values before = shownPainter(host)->fields().series[0].values;
    double eased = toolkit::Curves::easeOut.transform(0.5);
    // The first value runs from 0 to 10, so its place on the way is 10 times the eased half. The
    // margin of 0.6 allows for a little difference in when the animation began.
    EXPECT_NEAR(*before[0], 10 * eased, 0.6);
    // A new target half-way starts from exactly what was shown: no jump on the next frame.
    data->setValue(base::Value("0, 0"));
    host.pump();
    Values after = shownPainter(host)->fields().series[0].values;
    // Starting over from the old target or from the first values would show up here as a jump of
    // several units.
    EXPECT_NEAR(*after[0], *before[0], 0.6);
    EXPECT_NEAR(*after[1], *before[1], 0.6);
    // 500 ms is longer than the whole animation, so the values must now equal the target exactly,
    // without a remainder.
    host.pump(std::chrono::milliseconds(500));
    EXPECT_EQ(shownPainter(host)->fields().series[0].values, (Values{0, 0}));
}

TEST_F(ChartElementTest, RowsOfAVariableWithALimitAndTheirLabels) {
    RyxPageVariables::create(
        "sales",
        base::Value(R"([{"value": 4, "day": "Mon"}, {"value": 8, "day": "Tue"}, {"value": "x"}, {"value": 2}])"));
    struct Case {
        std::string limit;
        Values values;
    };
    // A limit keeps the first rows. A negative one or one that isn't a number is ignored, so all
    // four rows are used. The third row's value is a word and stays in its place as a gap.
    const Case cases[] = {{"2", {4, 8}}, {"-1", {4, 8, std::nullopt, 2}}, {"many", {4, 8, std::nullopt, 2}}};
    for (const Case& c : cases) {
        host.pumpWidget(toolkit::Align::make(
            {.child = chartElement({}, {{{"in", "sales"}, {"label", "DAY"}, {"limit", c.limit}}})}));
        EXPECT_EQ(shownPainter(host)->fields().series.at(0).values, c.values) << c.limit;
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
    host.pumpWidget(
        toolkit::Align::make({.child = chartElement({}, {{{"in", "$sales"}, {"label", "day"}, {"limit", "2"}}})}));
    // The limit cuts the labels together with the values: two rows, two labels. Here the variable
    // is named with a "$", above without one, and both are found.
    EXPECT_EQ(shownPainter(host)->fields().labels, (std::vector<std::string>{"Mon", "Tue"}));
    // Labels on the chart win over the rows'.
    host.pumpWidget(
        toolkit::Align::make({.child = chartElement({{"labels", "a,b"}}, {{{"in", "sales"}, {"label", "day"}}})}));
    EXPECT_EQ(shownPainter(host)->fields().labels, (std::vector<std::string>{"a", "b"}));
}

// Markup in use: the chart's own data and a series child draw the same values, before and after
// a tap sets the variable they name.
class ChartMarkupTest : public MarkupScreenTest {
protected:
    // One list per series, and none at all when no chart is on screen. An empty series therefore
    // still counts as one.
    std::vector<Values> drawn() {
        std::vector<Values> values;
        if (const RyxChartPainter* painter = shownPainter(host_))
            for (const ChartSeries& one : painter->fields().series) values.push_back(one.values);
        return values;
    }
};

TEST_F(ChartMarkupTest, TheChartsOwnDataDrawsAsItsSeries) {
    // Each case names a variable of its own, created by the tap.
    const char* charts[] = {
        R"(<chart data="$d0" min="0" max="100" style="h-200"/>)",
        R"(<chart data=" $d1 " min="0" max="100" animate="300" style="h-200"/>)",
        R"(<chart type="bar" data="$d2" min="0" max="100" style="h-200"/>)",
        R"(<chart min="0" max="100" style="h-200"><series data="$d3"/></chart>)",
    };
    // Variables outlive the screen that set them, so a name shared between the cases would already
    // hold values when the next chart is first shown.
    for (std::size_t i = 0; i < std::size(charts); ++i) {
        const std::string name = "$d" + std::to_string(i);
        show("<screen><main><card @click=\"" + name + " = '30,60'\"><text>Set</text></card>" + charts[i] +
             "</main></screen>");
        // Before the tap the variable doesn't exist: the chart has its one series, with no values
        // in it.
        EXPECT_EQ(drawn(), std::vector<Values>{Values{}}) << charts[i];
        tap("Set");
        // This holds for the animated chart as well, straight after the tap: points that had no
        // earlier value appear at their target instead of moving towards it.
        EXPECT_EQ(drawn(), (std::vector<Values>{Values{30, 60}})) << charts[i];
        // The painted plot holds the series' colour, not only the grid and the axis.
        const toolkit::Image image = host_.renderToImage();
        const toolkit::Color colour = shownPainter(host_)->fields().series.at(0).color;
        int painted = 0;
        // Only exact matches count, so pixels softened at the edges are left out. The limit of 20
        // is low because a line between two points covers few pixels completely.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) painted += image.pixel(x, y) == colour.value;
        EXPECT_GT(painted, 20) << charts[i];
    }
    // Its labels follow a variable the same way.
    show(R"(<screen><main><card @click="$names = 'Mon,Tue'"><text>Name</text></card>)"
         R"(<chart data="$d0" labels="$names" style="h-200"/></main></screen>)");
    // The labels are set only by this tap, after the chart is on screen, so it has to follow the
    // variable rather than read it once.
    tap("Name");
    EXPECT_EQ(shownPainter(host_)->fields().labels, (std::vector<std::string>{"Mon", "Tue"}));
    // A chart's data with more than one reference is worked out by the element, as before.
    show(R"(<screen><main><chart data="$d0,$d0" style="h-200"/></main></screen>)");
    // The variable still holds "30,60" from the first case above. Both references are replaced
    // before the list is split, which gives four values in one series.
    EXPECT_EQ(drawn(), (std::vector<Values>{Values{30, 60, 30, 60}}));
}

// At half-way 0 and 10 meet at 5. Where the start has a gap or no value, the target is taken as it
// is (5 and 8), and so is a series the start doesn't have. Where the target is a gap, the result
// is a gap at once, although the start held 4.
TEST(ChartBuilders, LerpKeepsGapsAndNewSeries) {
    ChartBuilders::SeriesValues a = {{0, std::nullopt, 4}};
    ChartBuilders::SeriesValues b = {{10, 5, std::nullopt, 8}, {1}};
    ChartBuilders::SeriesValues mid = ChartBuilders::lerp(a, b, 0.5);
    EXPECT_EQ(mid, (ChartBuilders::SeriesValues{{5, 5, std::nullopt, 8}, {1}}));
}

} // namespace
} // namespace talvoapps
