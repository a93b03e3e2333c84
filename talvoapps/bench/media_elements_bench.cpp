// Media elements on the real GStreamer player into a fake sink: the first frame of a page of 20
// `<audio>` elements with ids, 60 inline chapters and 500 worded cues each; one preroll of a local
// WAV; the frames while all 20 play for 10 s (median and worst, all frames and those that carry
// position reports); and a reverb of a 60 s take.

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/media/audio_effects.h"
#include "talvoapps/src/media/gst_audio_player.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/tests/tools/gst_media_fixtures.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/pipeline_owner.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

namespace {

using namespace talvoapps;
using Steady = std::chrono::steady_clock;

constexpr int kElements = 20;

double millisecondsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

/// A 12 s WAV and a WebVTT file of 500 cues of five timed words, made once.
struct MediaFiles {
    testing::GstMediaFolder folder;
    std::string wav;
    std::string cues;

    MediaFiles() {
        wav = folder.wav("tone.wav", 12);
        cues = (folder.folder() / "cues.vtt").string();
        std::ofstream out(cues);
        out << "WEBVTT\n\n";
        auto stamp = [](double seconds) {
            char text[32];
            std::snprintf(text, sizeof text, "00:%02d:%06.3f", static_cast<int>(seconds) / 60, std::fmod(seconds, 60));
            return std::string(text);
        };
        for (int i = 0; i < 500; ++i) {
            const double start = i * 0.12;
            out << stamp(start) << " --> " << stamp(start + 0.12) << "\n";
            for (int w = 0; w < 5; ++w) out << "<" << stamp(start + w * 0.024) << ">word" << w << " ";
            out << "\n\n";
        }
    }
};

MediaFiles& files() {
    static MediaFiles made;
    return made;
}

std::string page() {
    std::string chapters;
    for (int i = 0; i < 60; ++i) chapters += std::to_string(i) + " Chapter " + std::to_string(i + 1) + ";";
    std::string markup = "<screen><column>";
    for (int i = 0; i < kElements; ++i)
        markup += "<audio id=\"a" + std::to_string(i) + "\" src=\"" + files().wav + "\" title=\"Track " +
                  std::to_string(i) + "\" chapters=\"" + chapters + "\" cues=\"" + files().cues +
                  "\" action-chapter=\"\" action-cue=\"\"></audio>";
    return markup + "</column></screen>";
}

bool allLoaded() {
    for (int i = 0; i < kElements; ++i) {
        RyxVariablePtr duration = MediaStateRegistry::get("a" + std::to_string(i) + ".duration");
        if (!duration || duration->value().asInt() <= 0) return false;
    }
    return true;
}

/// The first frame only: no picture kept, no settling.
RyxRenderOptions firstFrameOptions() {
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.settle = false;
    return options;
}

void BM_MediaPageFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    if (files().wav.empty()) return state.SkipWithError("GStreamer could not make the WAV");
    RyxRenderInput input{".", page()};
    RyxRenderOptions options = firstFrameOptions();
    for (auto _ : state) {
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) return state.SkipWithError(result.error().message.c_str());
        state.SetIterationTime(result.value().timings.total() / 1000);
    }
}
BENCHMARK(BM_MediaPageFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WavPreroll(benchmark::State& state) {
    base::LogCapture quiet;
    MediaPlatform::setAudioSink("fakesink");
    if (files().wav.empty()) return state.SkipWithError("GStreamer could not make the WAV");
    for (auto _ : state) {
        auto player = std::make_shared<GstAudioPlayer>();
        auto start = Steady::now();
        base::runTask(player->setFilePath(files().wav));
        state.SetIterationTime(millisecondsSince(start) / 1000);
        player->dispose();
    }
}
BENCHMARK(BM_WavPreroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TwentyPlayingFrames(benchmark::State& state) {
    base::LogCapture quiet;
    if (files().wav.empty()) return state.SkipWithError("GStreamer could not make the WAV");
    RyxRenderInput input{".", page()};
    RyxRenderOptions options = firstFrameOptions();
    std::vector<double> frames;
    // Each timed frame's build, layout and paint, for where the time goes.
    std::vector<double> builds, layouts, paints;
    // Each timed frame's boundaries painted whole and by their damage, and surfaces made.
    std::vector<double> wholeRepaints, damageRepaints, surfaces;
    bool ready = false;
    options.beforePaint = [&](toolkit::HeadlessHost& host) {
        MediaPlatform::setAudioSink("fakesink");
        ready = testing::waitFor(host, allLoaded, std::chrono::seconds(20));
        if (!ready) return;
        for (int i = 0; i < kElements; ++i) MediaCommandRegistry::dispatch("a" + std::to_string(i), "play", {});
        // The host's clock follows real time a frame at a time, so the players' position polls
        // fire as they would in the window; only the frames that ran are timed.
        const guint tick = g_timeout_add(
            4, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        const auto until = Steady::now() + std::chrono::seconds(10);
        auto nextFrame = Steady::now();
        while (Steady::now() < until) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            if (Steady::now() < nextFrame) {
                g_main_context_iteration(nullptr, TRUE);
                continue;
            }
            nextFrame += std::chrono::microseconds(16667);
            const int before = host.frameCount();
            const toolkit::PipelineOwner& owner = host.pipelineOwner();
            const int wholeBefore = owner.boundaryRepaints(), damageBefore = owner.damageRepaints();
            const int surfacesBefore = owner.surfaceAllocations();
            auto start = Steady::now();
            host.pump(toolkit::HeadlessHost::kFrameInterval);
            if (host.frameCount() != before) {
                wholeRepaints.push_back(owner.boundaryRepaints() - wholeBefore);
                damageRepaints.push_back(owner.damageRepaints() - damageBefore);
                surfaces.push_back(owner.surfaceAllocations() - surfacesBefore);
                frames.push_back(millisecondsSince(start));
                const auto& phases = host.binding().lastFramePhaseTimes();
                using Ms = std::chrono::duration<double, std::milli>;
                builds.push_back(Ms(phases.build).count());
                layouts.push_back(Ms(phases.layout).count());
                paints.push_back(Ms(phases.paint).count());
            }
        }
        g_source_remove(tick);
    };
    for (auto _ : state) {
        for (auto* list : {&frames, &builds, &layouts, &paints, &wholeRepaints, &damageRepaints, &surfaces})
            list->clear();
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) return state.SkipWithError(result.error().message.c_str());
        if (!ready) return state.SkipWithError("the players did not load");
        if (frames.empty()) return state.SkipWithError("no frame carried a position report");
        std::sort(frames.begin(), frames.end());
        const double median = frames[frames.size() / 2];
        state.SetIterationTime(median / 1000);
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["median_ms"] = median;
        state.counters["worst_ms"] = frames.back();
        for (auto* phase : {&builds, &layouts, &paints, &wholeRepaints, &damageRepaints, &surfaces})
            std::sort(phase->begin(), phase->end());
        state.counters["build_ms"] = builds[builds.size() / 2];
        state.counters["layout_ms"] = layouts[layouts.size() / 2];
        state.counters["paint_ms"] = paints[paints.size() / 2];
        state.counters["whole_repaints"] = wholeRepaints[wholeRepaints.size() / 2];
        state.counters["damage_repaints"] = damageRepaints[damageRepaints.size() / 2];
        state.counters["surfaces"] = surfaces[surfaces.size() / 2];
        state.counters["over_16ms"] =
            static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16; }));
    }
}
BENCHMARK(BM_TwentyPlayingFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Reverb60Seconds(benchmark::State& state) {
    WavFile take;
    take.sampleRate = 44100;
    take.channels = 1;
    take.samples.resize(44100 * 60);
    for (std::size_t i = 0; i < take.samples.size(); ++i)
        take.samples[i] = static_cast<std::int16_t>(std::sin(static_cast<double>(i) * 0.05) * 12000);
    for (auto _ : state) {
        std::optional<WavFile> out = AudioEffects::processEffect(take, "reverb", std::string("0.5"), std::nullopt);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Reverb60Seconds)->Unit(benchmark::kMillisecond);

} // namespace
