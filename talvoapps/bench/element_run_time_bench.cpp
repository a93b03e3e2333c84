// Speed of the element run time's periodic work: one frame's flush of 100 stream events, the
// readings of 200 elements with ids in one build, the 1-second clock with 500 listeners, and a QR
// code of a 100-character link encoded and painted.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/ryx_qr.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"

#include "base/clock.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

/// Stream events reach the element as the stream service hands them over; the flush runs in the
/// next frame.
void BM_StreamFlushOf100EventsInOneFrame(benchmark::State& state) {
    EngineSetup::resetAll();
    TalvoRunHooks::hook().get().listenStream = [](std::string_view, auto, auto) {
        return std::optional<std::function<void()>>(std::function<void()>([] {}));
    };
    toolkit::HeadlessHost host{{393, 852}, 1};
    host.pumpWidget(AppsProcessor::htmlProcessor(R"(<column><box id="feed" stream="/events" swap="inner">
        <text>waiting</text></box></column>)"));
    host.pump();
    TalvoWidgetState* feed = TalvoWidgetRegistry::byId("feed");
    if (!feed) {
        state.SkipWithError("no stream element");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            feed->streams().onStreamEvent(
                {.event = "message", .data = "<text>event " + std::to_string(round * 100 + i) + "</text>"});
        host.pump();
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StreamFlushOf100EventsInOneFrame)->Unit(benchmark::kMillisecond);

/// A rebuild of 200 elements with ids: each publishes its settings and attribute readings.
void BM_PublishReadingsOf200ElementsInOneBuild(benchmark::State& state) {
    EngineSetup::resetAll();
    std::string markup = "<column>";
    for (int i = 0; i < 200; ++i)
        markup += "<box id=\"b" + std::to_string(i) + "\" my-size=\"" + std::to_string(i) + "\"><text>x</text></box>";
    markup += "</column>";
    toolkit::HeadlessHost host{{393, 852}, 1};
    host.pumpWidget(AppsProcessor::htmlProcessor(markup));
    host.pump();
    std::vector<TalvoWidgetState*> states;
    for (int i = 0; i < 200; ++i)
        if (TalvoWidgetState* element = TalvoWidgetRegistry::byId("b" + std::to_string(i))) states.push_back(element);
    for (auto _ : state) {
        for (TalvoWidgetState* element : states) {
            element->readings().publishIdSettings();
            element->readings().publishAttrReadings();
        }
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PublishReadingsOf200ElementsInOneBuild)->Unit(benchmark::kMicrosecond);

/// The clock's tick sets the time, the date and the timestamp; 500 listeners hear the time.
void BM_ClockTickWith500Listeners(benchmark::State& state) {
    EngineSetup::resetAll();
    base::FakeClock clock;
    base::ClockOverride use(clock);
    // A clock whose every tick is a new second, so that every listener hears every tick.
    auto sources = SystemVariableSources::hook().get();
    sources.now = [&clock] {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.now()).count();
        return RyxLocalTime{
            2026,    3, 5, static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
            s * 1000};
    };
    auto scoped = SystemVariableSources::hook().scoped(sources);
    SystemVariables::wireSystemVars();
    RyxVariablePtr time = RyxPageVariables::find("system.time");
    std::vector<base::ListenerId> listeners;
    int heard = 0;
    for (int i = 0; i < 500; ++i) listeners.push_back(time->addListener([&heard] { ++heard; }));
    for (auto _ : state) clock.advance(std::chrono::seconds(1));
    for (base::ListenerId id : listeners) time->removeListener(id);
    benchmark::DoNotOptimize(heard);
    state.counters["heard"] = static_cast<double>(heard) / static_cast<double>(state.iterations());
    EngineSetup::resetAll();
}
BENCHMARK(BM_ClockTickWith500Listeners)->Unit(benchmark::kMicrosecond);

/// A 100-character link encoded and painted into a 300-pixel square.
void BM_QrLinkEncodedAndPainted(benchmark::State& state) {
    const std::string link = "https://example.com/pair?code=" + std::string(70, 'x');
    for (auto _ : state) {
        std::optional<QrImage> image = RyxQr::image(link);
        QrPainter painter(std::make_shared<const QrImage>(std::move(*image)), toolkit::Color(0xFF000000),
                          toolkit::Color(0xFFFFFFFF), 4);
        toolkit::Image target = toolkit::Image::create(300, 300);
        toolkit::Canvas canvas(target);
        painter.paint(canvas, {300, 300});
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_QrLinkEncodedAndPainted)->Unit(benchmark::kMicrosecond);

/// The painting alone, of the same link's code.
void BM_QrLinkPainted(benchmark::State& state) {
    const std::string link = "https://example.com/pair?code=" + std::string(70, 'x');
    const QrPainter painter(std::make_shared<const QrImage>(*RyxQr::image(link)), toolkit::Color(0xFF000000),
                            toolkit::Color(0xFFFFFFFF), 4);
    for (auto _ : state) {
        toolkit::Image target = toolkit::Image::create(300, 300);
        toolkit::Canvas canvas(target);
        painter.paint(canvas, {300, 300});
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_QrLinkPainted)->Unit(benchmark::kMicrosecond);

/// The encoding alone, of the same link.
void BM_QrLinkEncoded(benchmark::State& state) {
    const std::string link = "https://example.com/pair?code=" + std::string(70, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(RyxQr::image(link));
}
BENCHMARK(BM_QrLinkEncoded)->Unit(benchmark::kMicrosecond);

} // namespace
