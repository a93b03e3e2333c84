// Speed of the charts and pictures: a line chart of 10,000 points (300 × 200 at ratio 2) prepared
// and painted for its first frame and for an animated frame; an SVG icon of 512 × 512 decoded the
// first time and then from the decoded-picture cache; dashing a 10,000-pixel path with dashes of
// 0.0001; one Lottie frame at 256 × 256.

#include "talvoapps/src/charts/chart/chart_builders.h"
#include "talvoapps/src/charts/chart/ryx_chart_painter.h"
#include "talvoapps/src/charts/paths/path_points.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/lottie.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/svg.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using namespace talvoapps;

constexpr int kPoints = 10000;

std::vector<std::optional<double>> wave(double shift) {
    std::vector<std::optional<double>> values(kPoints);
    for (int i = 0; i < kPoints; ++i) values[std::size_t(i)] = 50 + 40 * std::sin(i * 0.01 + shift);
    return values;
}

RyxChartPainter chartOf(std::vector<std::optional<double>> values) {
    RyxChartPainter::Fields fields;
    fields.series.push_back({.values = std::move(values), .color = toolkit::Color(0xFF2563EB)});
    fields.labelStyle.fontSize = 11;
    fields.gridColor = toolkit::Color(0x1F000000);
    return RyxChartPainter(std::move(fields));
}

void paintChart(const RyxChartPainter& painter, toolkit::Image& target) {
    toolkit::Canvas canvas(target);
    canvas.scale(2, 2);
    painter.paint(canvas, {300, 200});
}

void BM_LineChartFirstFrame(benchmark::State& state) {
    toolkit::Image target = toolkit::Image::create(600, 400);
    for (auto _ : state) {
        RyxChartPainter painter = chartOf(wave(0));
        paintChart(painter, target);
        benchmark::DoNotOptimize(target.pixel(10, 10));
    }
}
BENCHMARK(BM_LineChartFirstFrame)->Unit(benchmark::kMillisecond);

void BM_LineChartAnimatedFrame(benchmark::State& state) {
    toolkit::Image target = toolkit::Image::create(600, 400);
    ChartBuilders::SeriesValues from{wave(0)}, to{wave(1)};
    double t = 0;
    for (auto _ : state) {
        t = t >= 1 ? 0 : t + 0.05;
        ChartBuilders::SeriesValues shown = ChartBuilders::lerp(from, to, t);
        RyxChartPainter painter = chartOf(std::move(shown[0]));
        paintChart(painter, target);
        benchmark::DoNotOptimize(target.pixel(10, 10));
    }
}
BENCHMARK(BM_LineChartAnimatedFrame)->Unit(benchmark::kMillisecond);

// The same first frame without grid and axis: the series' own share.
void BM_LineChartSeriesOnly(benchmark::State& state) {
    toolkit::Image target = toolkit::Image::create(600, 400);
    for (auto _ : state) {
        RyxChartPainter::Fields fields;
        fields.series.push_back({.values = wave(0), .color = toolkit::Color(0xFF2563EB)});
        fields.grid = false;
        fields.axis = false;
        RyxChartPainter painter(std::move(fields));
        paintChart(painter, target);
        benchmark::DoNotOptimize(target.pixel(10, 10));
    }
}
BENCHMARK(BM_LineChartSeriesOnly)->Unit(benchmark::kMillisecond);

std::string icon() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512' viewBox='0 0 24 24'>";
    svg += "<path d='M12 2 L15 9 L22 9 L16.5 13.5 L18.5 21 L12 16.5 L5.5 21 L7.5 13.5 L2 9 L9 9 Z' fill='#F59E0B'/>";
    svg += "<circle cx='12' cy='12' r='3' fill='#1F2937'/></svg>";
    return svg;
}

void BM_SvgIconFirstDecode(benchmark::State& state) {
    const std::string document = icon();
    std::int64_t n = 0;
    for (auto _ : state) {
        // A new source each time: never in the cache.
        auto image = toolkit::renderSvgCached("first-" + std::to_string(n++), document, {512, 512}, 1);
        benchmark::DoNotOptimize(image.ok());
    }
}
BENCHMARK(BM_SvgIconFirstDecode)->Unit(benchmark::kMillisecond);

void BM_SvgIconCached(benchmark::State& state) {
    const std::string document = icon();
    (void)toolkit::renderSvgCached("icon.svg", document, {512, 512}, 1);
    for (auto _ : state) {
        auto image = toolkit::renderSvgCached("icon.svg", document, {512, 512}, 1);
        benchmark::DoNotOptimize(image.ok());
    }
}
BENCHMARK(BM_SvgIconCached)->Unit(benchmark::kMicrosecond);

void BM_DashTinyOnALongPath(benchmark::State& state) {
    toolkit::Path path;
    path.moveTo(0, 0);
    for (int i = 1; i <= 100; ++i) path.lineTo(i * 100.0, (i % 2) * 1.0);
    for (auto _ : state) {
        toolkit::Path dashed = PathBuilders::dashed(path, {0.0001});
        benchmark::DoNotOptimize(dashed.isEmpty());
    }
}
BENCHMARK(BM_DashTinyOnALongPath)->Unit(benchmark::kMillisecond);

void BM_DashOrdinaryOnALongPath(benchmark::State& state) {
    toolkit::Path path;
    path.moveTo(0, 0);
    path.lineTo(10000, 0);
    for (auto _ : state) {
        toolkit::Path dashed = PathBuilders::dashed(path, {6, 4});
        benchmark::DoNotOptimize(dashed.isEmpty());
    }
}
BENCHMARK(BM_DashOrdinaryOnALongPath)->Unit(benchmark::kMillisecond);

std::string lottieDocument() {
    return R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":256,"h":256,"ddd":0,"assets":[],
      "layers":[{"ddd":0,"ind":1,"ty":4,"nm":"spin","sr":1,"ip":0,"op":60,"st":0,"bm":0,"ao":0,
        "ks":{"o":{"a":0,"k":100},"r":{"a":1,"k":[{"t":0,"s":[0],"e":[360],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":59}]},
              "p":{"a":0,"k":[128,128,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
        "shapes":[{"ty":"gr","nm":"g","it":[
          {"ty":"rc","d":1,"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":12},"s":{"a":0,"k":[140,140]}},
          {"ty":"fl","c":{"a":0,"k":[0.15,0.39,0.92,1]},"o":{"a":0,"k":100},"r":1},
          {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";
}

void BM_LottieFrame256(benchmark::State& state) {
    auto composition = toolkit::LottieComposition::parse(lottieDocument());
    if (!composition) {
        state.SkipWithError("the document did not parse");
        return;
    }
    std::size_t frame = 0;
    for (auto _ : state) {
        toolkit::Image image = (*composition)->render(frame++ % (*composition)->frameCount(), 256, 256);
        benchmark::DoNotOptimize(image.isNull());
    }
}
BENCHMARK(BM_LottieFrame256)->Unit(benchmark::kMicrosecond);

} // namespace
