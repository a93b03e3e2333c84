// Costs on a phone-sized frame (1179×2556 device pixels, pixel ratio 3): 54 short text runs
// painted inside rounded cards, against the same runs inside plain rectangle clips; and a
// reused surface repainted under an opaque background, cleared first or replaced by the fill.

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace toolkit {
namespace {

constexpr int kFrameWidth = 1179, kFrameHeight = 2556;
constexpr double kRatio = 3;
constexpr int kCards = 18, kRunsPerCard = 3;

std::vector<std::unique_ptr<Paragraph>> labels() {
    ParagraphStyle s;
    s.textStyle.fontFamily = "Liberation Sans";
    s.textStyle.fontSize = 13;
    std::vector<std::unique_ptr<Paragraph>> out;
    for (int i = 0; i < kCards * kRunsPerCard; ++i) {
        out.push_back(Paragraph::create(TextSpan("Label " + std::to_string(i)), s));
        out.back()->layout(100);
    }
    return out;
}

// Cards of 361×40 logical pixels with 12-pixel corners, three runs each, clear of the corners.
void paintCards(Image& frame, const std::vector<std::unique_ptr<Paragraph>>& runs, bool rounded) {
    Canvas canvas(frame);
    canvas.scale(kRatio, kRatio);
    for (int card = 0; card < kCards; ++card) {
        Rect box = Rect::fromLTWH(16, 20 + card * 44.5, 361, 40);
        canvas.save();
        if (rounded) canvas.clipRRect(RRect::fromRectXY(box, 12, 12));
        else canvas.clipRect(box);
        for (int i = 0; i < kRunsPerCard; ++i)
            canvas.drawParagraph(*runs[std::size_t(card * kRunsPerCard + i)], {box.left + 28 + i * 110, box.top + 11});
        canvas.restore();
    }
}

void BM_TextRunsInClips(benchmark::State& state) {
    auto runs = labels();
    Image frame = Image::create(kFrameWidth, kFrameHeight);
    bool rounded = state.range(0) != 0;
    for (auto _ : state) paintCards(frame, runs, rounded);
    state.SetLabel(rounded ? "rounded clips" : "rect clips");
}
BENCHMARK(BM_TextRunsInClips)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_OpaqueBackgroundOnReusedSurface(benchmark::State& state) {
    Image frame = Image::create(kFrameWidth, kFrameHeight);
    bool lazy = state.range(0) != 0;
    Paint background{Color(0xFFF4F4F8)};
    for (auto _ : state) {
        if (!lazy) frame.clear();
        Canvas canvas(frame, lazy ? TargetPixels::clearFirst : TargetPixels::keep);
        canvas.scale(kRatio, kRatio);
        canvas.drawRect(Rect::fromLTWH(0, 0, kFrameWidth / kRatio, kFrameHeight / kRatio), background);
    }
    state.SetLabel(lazy ? "clear skipped" : "cleared, then filled");
}
BENCHMARK(BM_OpaqueBackgroundOnReusedSurface)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace toolkit
