// Costs of the backdrop blur behind a frosted bottom bar on a phone-sized frame (1179×2556
// device pixels, pixel ratio 3; the bar 393×80 logical pixels, sigma 12.05 logical): the
// canvas's backdrop blur (read, blurred down and up, written back; or its kept blur reused over
// the same backdrop), the blur alone, and the full-size Gaussian of the same padded area for
// comparison; and the blur of a large shadow's mask.

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/downsampled_blur.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace toolkit {
namespace {

constexpr int kFrameWidth = 1179, kFrameHeight = 2556;
constexpr double kRatio = 3;
const double kSigma = blurRadiusToSigma(20);
const Rect kBar = Rect::fromLTWH(0, 852 - 80, 393, 80);

// Stripes and blocks of colour, so the blur has edges to spread.
Image frame() {
    Image image = Image::create(kFrameWidth, kFrameHeight);
    Canvas canvas(image);
    canvas.scale(kRatio, kRatio);
    canvas.drawColor(Color(0xfff4f4f8));
    for (int i = 0; i < 60; ++i)
        canvas.drawRect(Rect::fromLTWH(16 + (i % 3) * 120, i * 14.2, 100, 9), Paint(Color(0xff204080 + i * 0x030507)));
    return image;
}

// The canvas's backdrop blur of a frame painted anew (`reuse` 0: what lies under the bar changed)
// or painted again the same (1: a ripple over the bar, the kept blur copied).
void BM_CanvasBackdropBlurUnderBar(benchmark::State& state) {
    const Image painted = frame();
    Image image = Image::create(kFrameWidth, kFrameHeight);
    const bool reuse = state.range(0) != 0;
    DownsampledBlur::forgetReused();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), painted.data(), std::size_t(image.stride()) * std::size_t(image.height()));
        image.markDirty();
        if (!reuse) DownsampledBlur::forgetReused();
        state.ResumeTiming();
        Canvas canvas(image);
        canvas.scale(kRatio, kRatio);
        canvas.save();
        canvas.clipRect(kBar);
        canvas.backdropBlur(kBar, kSigma);
        canvas.restore();
    }
}
BENCHMARK(BM_CanvasBackdropBlurUnderBar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DownsampledBlurOfBar(benchmark::State& state) {
    const Image image = frame();
    const PixelBox area{0, int((852 - 80) * kRatio), kFrameWidth, kFrameHeight};
    for (auto _ : state) benchmark::DoNotOptimize(DownsampledBlur::blur(image, area, kSigma * kRatio));
}
BENCHMARK(BM_DownsampledBlurOfBar)->Unit(benchmark::kMillisecond);

// What a full-size Gaussian of the bar's area costs: the area grown by three sigmas above.
void BM_FullSizeGaussianOfBar(benchmark::State& state) {
    const Image image = frame();
    const int pad = int(std::ceil(kSigma * kRatio * 3));
    const int top = int((852 - 80) * kRatio) - pad;
    for (auto _ : state) {
        state.PauseTiming();
        Image area = Image::create(kFrameWidth, kFrameHeight - top);
        std::memcpy(area.data(), image.data() + std::size_t(top) * std::size_t(image.stride()),
                    std::size_t(area.stride()) * std::size_t(area.height()));
        area.markDirty();
        state.ResumeTiming();
        blurImageInPlace(area, kSigma * kRatio, kSigma * kRatio, true);
    }
}
BENCHMARK(BM_FullSizeGaussianOfBar)->Unit(benchmark::kMillisecond);

// The mask of a large soft shadow as the canvas blurs it, alpha alone: a rounded rectangle with
// 48-pixel corners, one straight pixel between them and three sigmas of margin (sigma 34, the
// device frame's shadow in the preview).
void BM_ShadowMaskBlur(benchmark::State& state) {
    constexpr double kShadowSigma = 34, kCorner = 48;
    const double pad = std::ceil(3 * kShadowSigma) + 1;
    const int size = int(2 * (kCorner + 2 * pad) + 1);
    Image mask = Image::create(size, size);
    {
        Canvas canvas(mask);
        canvas.drawRRect(
            RRect::fromRectAndRadius(Rect::fromLTRB(pad, pad, size - pad, size - pad), Radius::circular(kCorner)),
            Paint(Color(0xff000000)));
    }
    Image image = Image::create(size, size);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), mask.data(), std::size_t(image.stride()) * std::size_t(image.height()));
        image.markDirty();
        state.ResumeTiming();
        blurImageInPlace(image, kShadowSigma, kShadowSigma, false, BlurChannels::alpha);
    }
}
BENCHMARK(BM_ShadowMaskBlur)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace toolkit
