// The microphone element on the real GStreamer recorder, with a test tone standing for the
// microphone and a fake sink for the speaker: a 2 s take in each format plays back to its end and
// takes an echo, whose result plays too.

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/media/audio_effects.h"
#include "talvoapps/src/media/gst_audio_recorder.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/mic_builders.h"
#include "talvoapps/tests/tools/gst_media_fixtures.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace talvoapps {
namespace {

using namespace toolkit;

// Hosts several microphone elements at once, so events are kept per element id and readings are
// looked up as id, dot, name.
class RealMicElement : public ::testing::Test {
protected:
    void SetUp() override {
        MediaPlatform::setAudioSink("fakesink");
        // The test tone replaces the microphone, so takes have a steady signal and need no input
        // device.
        MediaPlatform::setCaptureSource("audiotestsrc");
        // Clears any probe result set earlier, so that the skip below does not rest on another
        // test's value.
        MediaPlatform::setProbe(std::nullopt);
        MediaPlatform::install();
        if (!MediaPlatform::probe().recorder || !MediaPlatform::probe().audio)
            GTEST_SKIP() << "GStreamer's recorder or player is not installed";
        ElementRunHooks::setHooks(
            {.fireEvent = [this](BuildContext&, const std::string& event, const TagAttributes& attributes) {
                events[attributes.get("id")].push_back(event);
            }});
    }
    // The elements go first, while the hook can still write to the event map. The capture source
    // and the probe are static settings that outlive the fixture, so they are put back for the
    // tests that follow.
    void TearDown() override {
        host.pumpWidget(SizedBox::shrink());
        host.pump();
        ElementRunHooks::resetHooks();
        MediaPlatform::setCaptureSource("autoaudiosrc");
        MediaPlatform::setProbe(std::nullopt);
    }

    base::Value reading(const std::string& id, const std::string& name) {
        RyxVariablePtr notifier = MediaStateRegistry::get(id + "." + name);
        return notifier ? notifier->value() : base::Value();
    }
    std::size_t count(const std::string& id, const std::string& event) {
        // Indexing creates an empty list for an id that has fired nothing yet, so the count is
        // simply 0.
        const auto& list = events[id];
        return static_cast<std::size_t>(std::count(list.begin(), list.end(), event));
    }

    // Tall enough for the four panels stacked in one column, 600 pixels each on average.
    HeadlessHost host{{400, 2400}};
    std::map<std::string, std::vector<std::string>> events;
};

TEST_F(RealMicElement, ATwoSecondTakeInEachFormatPlaysAndTakesAnEcho) {
    // The extension is listed separately because it does not always follow the format's name:
    // "aac" is stored as ".m4a".
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"wav", ".wav"}, {"opus", ".opus"}, {"flac", ".flac"}, {"aac", ".m4a"}};
    WidgetList panels;
    for (const auto& [format, extension] : formats) {
        auto record = TagData::element("mic", TagAttributes{{"id", "rec-" + format}, {"format", format}});
        panels.push_back(MicBuilders::buildMic(record, 0, 1, {})({}));
    }
    host.pumpWidget(
        Align::make({.alignment = Alignment::topLeft(),
                     .child = SizedBox::make({.width = 400, .child = Column::make({.children = panels})})}));
    // All four recordings are started before any is waited for, so they run side by side.
    for (const auto& [format, extension] : formats)
        ASSERT_TRUE(MediaCommandRegistry::dispatch("rec-" + format, "record", std::nullopt));
    ASSERT_TRUE(testing::waitFor(host, [&] {
        return std::all_of(formats.begin(), formats.end(), [&](const auto& row) {
            return reading("rec-" + row.first, "recording") == base::Value(true);
        });
    })) << "every recorder started";
    // 20 level reports are 2 s of sound at the tone's real pace.
    ASSERT_TRUE(testing::waitFor(host, [&] {
        // The panels share one key, so the number found must match first; with no panels, the
        // check over all of them would pass on an empty list.
        auto found = find::byKey(host, makeKey("mic-waveform"));
        if (found.size() != formats.size()) return false;
        return std::all_of(found.begin(), found.end(), [](const auto& element) {
            const auto* painter = dynamic_cast<const MicBuilders::WaveformPainter*>(
                static_cast<const CustomPaint&>(element.widget()).args.painter.get());
            return painter && painter->levels().size() >= 20;
        });
    })) << "levels arrive every 100 ms";
    // The stop waits for the slowest recorder to reach 20 levels, so the others may run a little
    // over 2 s; the length check below allows half a second.
    for (const auto& [format, extension] : formats)
        ASSERT_TRUE(MediaCommandRegistry::dispatch("rec-" + format, "stop", std::nullopt));
    // The path is read only after each element has reported its stop.
    ASSERT_TRUE(testing::waitFor(host, [&] {
        return std::all_of(formats.begin(), formats.end(),
                           [&](const auto& row) { return count("rec-" + row.first, "stop") == 1; });
    }));
    for (const auto& [format, extension] : formats) {
        const std::string path = reading("rec-" + format, "path").asString();
        EXPECT_TRUE(path.ends_with(extension)) << format << ": " << path;
        // Decoding every format to WAV lets a single parser measure them all.
        std::optional<std::vector<std::uint8_t>> decoded = GstAudioRecorder::decodeToWav(path);
        ASSERT_TRUE(decoded) << format << " could not be read back";
        std::optional<WavFile> wav = WavFile::parse(*decoded);
        ASSERT_TRUE(wav);
        // Samples of all channels are counted together, so the total is divided by both rate and
        // channels: 88200 samples at 44100 with one channel are 2 s. The cast comes first to avoid
        // integer division.
        const double seconds = static_cast<double>(wav->samples.size()) / wav->sampleRate / wav->channels;
        EXPECT_NEAR(seconds, 2, 0.5) << format;
        EXPECT_EQ(wav->channels, 1) << format;
        // Sent without waiting for an end, so the four takes play at the same time.
        ASSERT_TRUE(MediaCommandRegistry::dispatch("rec-" + format, "play", std::nullopt));
    }
    ASSERT_TRUE(testing::waitFor(host, [&] {
        return std::all_of(formats.begin(), formats.end(),
                           [&](const auto& row) { return count("rec-" + row.first, "complete") == 1; });
    })) << "every take plays to its end";
    for (const auto& [format, extension] : formats)
        ASSERT_TRUE(MediaCommandRegistry::dispatch("rec-" + format, "effect", std::string("echo:250:0.4")));
    // Waits up to 15 s, since each take has to be processed before its label appears.
    ASSERT_TRUE(testing::waitFor(
        host, [&] { return find::textContaining(host, "Effect: echo").size() == formats.size(); },
        std::chrono::milliseconds(15000)))
        << "every take took the echo";
    // No play command is sent after the effect, so a second "complete" shows that applying it
    // starts playback of the result by itself.
    ASSERT_TRUE(testing::waitFor(host, [&] {
        return std::all_of(formats.begin(), formats.end(),
                           [&](const auto& row) { return count("rec-" + row.first, "complete") == 2; });
    })) << "the echoed takes play to their end";
}

// Checks only the text of the pipeline; nothing is recorded, so the fixture is not needed.
TEST(GstAudioRecorderPipeline, EachFormatHasItsEncoder) {
    struct Row {
        AudioEncoder encoder;
        std::string part;
    };
    // The AAC row names the bitrate and the muxer but no encoder element, so the choice of encoder
    // stays open.
    std::vector<Row> rows = {
        {AudioEncoder::wav, "wavenc"},
        {AudioEncoder::opus, "opusenc bitrate=128000 ! oggmux"},
        {AudioEncoder::flac, "flacenc"},
        {AudioEncoder::aacLc, "bitrate=128000 ! mp4mux"},
    };
    for (const Row& row : rows) {
        // Only the encoder is set, so the expected 44100 Hz, single channel and 128000 bit rate
        // come with the rest of the config at its defaults.
        const std::string line = GstAudioRecorder::pipelineFor({.encoder = row.encoder});
        EXPECT_NE(line.find(row.part), std::string::npos) << line;
        EXPECT_NE(line.find("audio/x-raw,rate=44100,channels=1 ! level"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("filesink name=sink")) << line;
    }
}

} // namespace
} // namespace talvoapps
