// Text and decoration costs behind a frame: laying out and painting 1,000 short paragraphs,
// relaying one out at a new width, laying out one paragraph of thousands of runs (hard breaks,
// bold words, italic words as markdown makes them) and one of a single long word, and painting
// 1,000 decorated boxes with shadows.

#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace toolkit {
namespace {

ParagraphStyle style() {
    ParagraphStyle s;
    s.textStyle.fontFamily = "Liberation Sans";
    s.textStyle.fontSize = 13;
    return s;
}

void BM_LayoutShortParagraphs(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto p = Paragraph::create(TextSpan("Item " + std::to_string(i) + " label"), style());
            p->layout(120);
            benchmark::DoNotOptimize(p->height() + p->maxIntrinsicWidth());
        }
    }
}
BENCHMARK(BM_LayoutShortParagraphs)->Unit(benchmark::kMillisecond);

void BM_PaintShortParagraphs(benchmark::State& state) {
    std::vector<std::unique_ptr<Paragraph>> paragraphs;
    for (int i = 0; i < 1000; ++i) {
        paragraphs.push_back(Paragraph::create(TextSpan("Item " + std::to_string(i) + " label"), style()));
        paragraphs.back()->layout(120);
    }
    Image frame = Image::create(1280, 720);
    for (auto _ : state) {
        frame.clear();
        Canvas canvas(frame);
        for (int i = 0; i < 1000; ++i)
            canvas.drawParagraph(*paragraphs[i], {double(i % 10) * 128, double(i / 10) * 7.2});
    }
}
BENCHMARK(BM_PaintShortParagraphs)->Unit(benchmark::kMillisecond);

void BM_RelayoutAtSameAndWiderWidth(benchmark::State& state) {
    auto p = Paragraph::create(TextSpan("A short label"), style());
    p->layout(200);
    double w = 200;
    for (auto _ : state) {
        w = w == 200 ? 240 : 200;
        p->layout(w);
        benchmark::DoNotOptimize(p->height());
    }
}
BENCHMARK(BM_RelayoutAtSameAndWiderWidth);

// One paragraph of `runs` runs, laid out at a phone's width and measured for its widest word as a
// word-keeping box does. The time per run stays flat as the runs grow.
void layoutRuns(benchmark::State& state, const char* text, FontWeight odd, FontStyle oddStyle) {
    const int runs = int(state.range(0));
    TextSpan root("", style().textStyle);
    for (int i = 0; i < runs; ++i) {
        TextStyle s;
        if (i % 2) s.fontWeight = odd, s.fontStyle = oddStyle;
        root.children.push_back(TextSpan(text, s));
    }
    for (auto _ : state) {
        auto p = Paragraph::create(root, style());
        p->layout(393);
        benchmark::DoNotOptimize(p->height() + p->minIntrinsicWidth());
    }
    state.SetItemsProcessed(state.iterations() * runs);
}

void BM_LayoutHardBreaks(benchmark::State& state) { layoutRuns(state, "a\n", FontWeight::normal, FontStyle::normal); }
BENCHMARK(BM_LayoutHardBreaks)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LayoutBoldRuns(benchmark::State& state) { layoutRuns(state, "x ", FontWeight::bold, FontStyle::normal); }
BENCHMARK(BM_LayoutBoldRuns)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LayoutItalicRuns(benchmark::State& state) { layoutRuns(state, "x ", FontWeight::normal, FontStyle::italic); }
BENCHMARK(BM_LayoutItalicRuns)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One word of `letters` letters with no space, broken between its letters into lines of a phone's
// width. The time per letter stays flat as the word grows.
void BM_LayoutOneLongWord(benchmark::State& state) {
    const TextSpan word(std::string(std::size_t(state.range(0)), 'y'));
    for (auto _ : state) {
        auto p = Paragraph::create(word, style());
        p->layout(393);
        benchmark::DoNotOptimize(p->height());
    }
}
BENCHMARK(BM_LayoutOneLongWord)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PaintDecoratedBoxes(benchmark::State& state) {
    BoxDecoration d;
    d.color = Color(0xffffffff);
    d.border = Border::all(Color(0xff2196f3), 1);
    d.borderRadius = BorderRadius::circular(6);
    d.boxShadow = {BoxShadow{Color(0x40000000), {0, 2}, 6, 1}};
    Image frame = Image::create(1280, 720);
    for (auto _ : state) {
        frame.clear();
        Canvas canvas(frame);
        for (int i = 0; i < 1000; ++i)
            paintBoxDecoration(canvas, Rect::fromLTWH(double(i % 40) * 32, double(i / 40) * 28, 28, 24), d);
    }
}
BENCHMARK(BM_PaintDecoratedBoxes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace toolkit
