// Speed of the scanner's decode: one 640 × 480 I420 frame showing a QR code (its luminance plane,
// as the worker receives it) read by `QrScan::decodeLuminance`, and a frame showing none; and the
// conversion of a frame into the preview picture.

#include "talvoapps/src/charts/camera/camera_frames.h"
#include "talvoapps/src/charts/camera/scanner_builders.h"
#include "talvoapps/src/controls/element/ryx_qr.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

/// A 640 × 480 picture with the code of `text` painted by the engine's QR painter in its middle.
toolkit::Image codeFrame(const std::string& text) {
    toolkit::Image image = toolkit::Image::create(640, 480);
    toolkit::Canvas canvas(image);
    toolkit::Paint white;
    white.color = toolkit::Color(0xFFD8D8D8);
    canvas.drawRect({0, 0, 640, 480}, white);
    if (!text.empty()) {
        auto qr = std::make_shared<const QrImage>(*RyxQr::image(text));
        QrPainter painter(qr, toolkit::Color(0xFF101010), toolkit::Color(0xFFFFFFFF), 4);
        canvas.save();
        canvas.translate(170, 90);
        painter.paint(canvas, {300, 300});
        canvas.restore();
    }
    return image;
}

void BM_ScannerDecode640x480(benchmark::State& state) {
    const CameraFrame frame =
        CameraFrames::fromImage(codeFrame(state.range(0) ? "https://example.com/item?id=42" : ""));
    const std::string& luma = *frame.planes[0].bytes;
    if (state.range(0) && !QrScan::decodeLuminance(luma, 640, 480, frame.planes[0].bytesPerRow)) {
        state.SkipWithError("the frame's code does not decode");
        return;
    }
    for (auto _ : state) {
        std::optional<std::string> text = QrScan::decodeLuminance(luma, 640, 480, frame.planes[0].bytesPerRow);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ScannerDecode640x480)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CameraFrameToPreview640x480(benchmark::State& state) {
    const CameraFrame frame = CameraFrames::fromImage(codeFrame("preview"));
    for (auto _ : state) {
        toolkit::Image image = CameraFrames::toImage(frame);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_CameraFrameToPreview640x480)->Unit(benchmark::kMillisecond);

} // namespace
