// The audio element on the real GStreamer player, into a fake sink: files made here in WAV, Ogg
// Vorbis and MP4 load, play, seek, change speed, stop and end with one "complete".

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/media/audio_player.h"
#include "talvoapps/src/media/gst_audio_player.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/tags/builders/audio_builders.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/video_builders.h"
#include "talvoapps/tests/tools/gst_media_fixtures.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace talvoapps {
namespace {

using namespace toolkit;

// Mounts media elements in a headless host and talks to them as a page would: commands go out
// through the command registry and results come back through the state registry. Both are looked
// up under the id "song", so every element shown here must carry that id.
class RealAudioElement : public ::testing::Test {
protected:
    void SetUp() override {
        // A fakesink drops the samples it is given, so playback runs without a sound device.
        MediaPlatform::setAudioSink("fakesink");
        MediaPlatform::install();
        // A skip here bypasses the test body, but TearDown still runs.
        if (!MediaPlatform::probe().audio) GTEST_SKIP() << "GStreamer's player is not installed";
        // The hook captures the fixture, so it must be reset before the fixture dies.
        ElementRunHooks::setHooks({.fireEvent = [this](BuildContext&, const std::string& event, const TagAttributes&) {
            events.push_back(event);
        }});
    }
    // The element is unmounted while the hook and the event list still exist. Members are
    // destroyed in reverse order, events before host, so an element left mounted could report into
    // a dead list.
    void TearDown() override {
        host.pumpWidget(SizedBox::shrink());
        ElementRunHooks::resetHooks();
    }

    void show(TagAttributes attributes) {
        auto record = TagData::element("audio", std::move(attributes));
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.width = 400, .child = AudioBuilders::buildAudio(record, 0, 1, {})({})})}));
    }
    // Gives an empty value while the element has not registered the reading yet, so tests can poll
    // it from the first moment.
    base::Value reading(const std::string& name) {
        RyxVariablePtr notifier = MediaStateRegistry::get("song." + name);
        return notifier ? notifier->value() : base::Value();
    }
    bool readingIs(const std::string& name, const base::Value& value) { return reading(name) == value; }
    // A failed assertion leaves only this helper, not the calling test; the failure is still
    // recorded.
    void send(const std::string& verb, std::optional<std::string> argument = std::nullopt) {
        ASSERT_TRUE(MediaCommandRegistry::dispatch("song", verb, argument));
    }
    std::size_t count(const std::string& event) { return std::count(events.begin(), events.end(), event); }
    bool loaded() { return reading("duration").asInt() > 0; }
    // Anything but exactly one match gives an empty string, so a missing label fails the
    // comparison instead of reading from an empty list.
    std::string timeText() {
        auto found = find::byKey(host, makeKey("audio-time"));
        return found.size() == 1 ? static_cast<const Text&>(found.front().widget()).args.text : "";
    }

    // Declared before the host and so destroyed after it: the generated files outlast the widgets
    // that play them.
    testing::GstMediaFolder media;
    HeadlessHost host{{400, 300}};
    std::vector<std::string> events;
};

TEST_F(RealAudioElement, GeneratedFilesPlaySeekAndCompleteOnce) {
    struct Row {
        std::string kind;
        std::string path;
    };
    std::vector<Row> rows = {
        {"wav", media.wav("a.wav", 2)},
        {"ogg", media.ogg("a.ogg", 2)},
        {"mp4", media.mp4("a.mp4", 2)},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.path.empty()) << row.kind << " could not be made";
        // The list is shared by all rows, and the counts and the first event checked below must
        // belong to this file alone.
        events.clear();
        show({{"id", "song"}, {"src", row.path}});
        ASSERT_TRUE(testing::waitFor(host, [&] { return loaded(); })) << row.kind;
        // Encoders may add or drop a few milliseconds of priming.
        EXPECT_NEAR(static_cast<double>(reading("duration").asInt()), 2, 1) << row.kind;
        // The last digit stays open because the duration may come out as 1, 2 or 3 seconds.
        EXPECT_TRUE(timeText().starts_with("00:00 / 00:0")) << row.kind << ": " << timeText();
        // Starting at 1 s of 2 s and at double speed leaves about half a second to play.
        send("seek", "1");
        send("speed", "2");
        // Read with no pumping in between: the speed command has to update its reading before
        // dispatch returns.
        EXPECT_EQ(reading("speed"), base::Value(2.0));
        send("play");
        ASSERT_TRUE(testing::waitFor(host, [&] { return count("complete") > 0; })) << row.kind;
        // The condition is never met, so this just pumps the host for 300 ms, giving a second
        // "complete" or a late "pause" time to show up before the counts are taken.
        testing::waitFor(
            host, [] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(count("complete"), 1u) << row.kind;
        EXPECT_EQ(count("pause"), 0u) << row.kind;
        // The seek went out before play, so its event has to lead the list; this also shows that
        // loading fired no event.
        EXPECT_EQ(events.front(), "seek") << row.kind;
        EXPECT_EQ(reading("playing"), base::Value(false)) << row.kind;
        EXPECT_EQ(reading("position"), base::Value(std::int64_t{0})) << "rewound after the end: " << row.kind;
        // Empties the tree before the next file is shown under the same id.
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(RealAudioElement, StopRewindsWithoutAPauseAndDeferredSourcesLoadOnPlay) {
    const std::string path = media.wav("long.wav", 3);
    ASSERT_FALSE(path.empty());
    show({{"id", "song"}, {"src", path}, {"preload", "false"}});
    // Pumps for a fixed 300 ms, so that a load that wrongly began at mount would have time to
    // finish.
    testing::waitFor(
        host, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(loaded()) << "nothing loads before the first play";
    send("play");
    // Waiting for a full second of playback makes the later zero meaningful: the position had
    // moved and was rewound.
    ASSERT_TRUE(testing::waitFor(host, [&] { return reading("position").asInt() >= 1; }));
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{3}));
    send("stop");
    testing::waitFor(
        host, [] { return false; }, std::chrono::milliseconds(300));
    // Comparing the whole list also rules out a "pause" or a "complete" caused by the stop.
    EXPECT_EQ(events, (std::vector<std::string>{"play", "stop"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    EXPECT_EQ(reading("position"), base::Value(std::int64_t{0}));
}

// The reports of a playing local file keep to the time that passed, between the reads of the
// pipeline as at them; a seek starts them again from where it went, and a pause holds them there.
TEST_F(RealAudioElement, PositionReportsFollowThePlayedTimeThroughASeekAndStopAtAPause) {
    using Steady = std::chrono::steady_clock;
    // Twelve seconds leave room after the seek to 6 for the reports that follow, without reaching
    // the end.
    const std::string path = media.wav("long.wav", 12);
    ASSERT_FALSE(path.empty());
    auto player = std::make_shared<GstAudioPlayer>();
    struct Report {
        double at;
        Steady::time_point when;
    };
    // Each report is stamped on arrival with a steady clock, which wall clock changes cannot
    // disturb. The list is declared before the subscription that writes to it, so it is destroyed
    // after it.
    std::vector<Report> reports;
    PlayerSubscription listening = player->onPosition([&](double at) { reports.push_back({at, Steady::now()}); });
    bool loaded = false;
    // The lambda captures nothing and takes all it needs as parameters, because those are kept in
    // the coroutine's frame while captures would die with the temporary lambda. The flag is passed
    // by reference and must outlive the load, hence the wait below.
    base::spawn(
        [](std::shared_ptr<GstAudioPlayer> on, std::string file, bool& done) -> base::Task<void> {
            co_await on->setFilePath(std::move(file));
            done = true;
        }(player, path, loaded),
        "test load");
    ASSERT_TRUE(testing::waitFor(host, [&] { return loaded; }));
    base::spawn(player->play(), "test play");
    // The reports between two reads keep to the time since the first of them.
    auto followTime = [&](std::size_t from, const char* stretch) {
        // Each report is compared with the first of the stretch, not with its neighbour, so small
        // errors cannot add up unseen. If the first says 0.30 and another arrives 0.40 s later,
        // that one must say 0.64 to 0.76.
        for (std::size_t i = from + 1; i < reports.size(); ++i) {
            const double played = std::chrono::duration<double>(reports[i].when - reports[from].when).count();
            EXPECT_NEAR(reports[i].at - reports[from].at, played, 0.06) << stretch << ", report " << i;
        }
    };
    // The first reports come while the pipeline starts to play: the later ones are followed.
    ASSERT_TRUE(testing::waitFor(host, [&] { return reports.size() >= 10; }));
    followTime(3, "from the start");
    player->seek(6);
    // Taken once the seek has returned, so this is the index of the next report to arrive.
    const std::size_t sought = reports.size();
    ASSERT_TRUE(testing::waitFor(host, [&] { return reports.size() >= sought + 8; }));
    EXPECT_NEAR(reports[sought].at, 6, 0.01);
    EXPECT_GE(reports[sought + 1].at, 6) << "the reports after a seek start from where it went";
    // With at least eight reports after the seek, starting at the third leaves five or more to
    // compare with it.
    followTime(sought + 2, "after the seek");
    player->pause();
    // Read after the pause and compared exactly after 600 ms, so even a slight creep of the
    // position fails.
    const double held = player->position();
    testing::waitFor(
        host, [] { return false; }, std::chrono::milliseconds(600));
    EXPECT_DOUBLE_EQ(player->position(), held) << "a paused player stays where it stopped";
    // This player belongs to no element, so the test has to dispose of it itself.
    player->dispose();
}

TEST_F(RealAudioElement, AnUndecodableFileSaysWhy) {
    // The content opens with the marks of a wav file but has no valid chunks behind them, so the
    // failure comes from reading the file and not from a missing one.
    const std::filesystem::path path = media.folder() / "noise.wav";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("RIFF....WAVEnot really a wave file at all", file);
        std::fclose(file);
    }
    // The inner block has closed the file by now, so the player sees its whole content.
    show({{"id", "song"}, {"src", path.string()}});
    // Only the fixed prefix is matched; the reason after it is left open.
    ASSERT_TRUE(testing::waitFor(host, [&] { return !find::textContaining(host, "Audio failed to load: ").empty(); }));
}

TEST_F(RealAudioElement, AVideoShowsItsFramesAndEndsOnce) {
    const std::string path = media.mp4("clip.mp4", 2);
    ASSERT_FALSE(path.empty());
    // The video takes the id "song" too, so the fixture's readings and commands work for it
    // unchanged.
    auto record = TagData::element("video", TagAttributes{{"id", "song"}, {"src", path}});
    host.pumpWidget(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = SizedBox::make({.width = 320, .child = VideoBuilders::buildVideo(record, 0, 1, {})({})})}));
    ASSERT_TRUE(testing::waitFor(host, [&] { return loaded(); }));
    send("play");
    ASSERT_TRUE(testing::waitFor(host, [&] { return !find::byKey(host, makeKey("video-frame")).empty(); }));
    auto frame = find::byKey(host, makeKey("video-frame"));
    // The reference points into the mounted widget and is used before the next pump, which may
    // replace that widget.
    const auto& image = static_cast<const RawImage&>(frame.front().widget());
    ASSERT_TRUE(image.args.image.has_value());
    // The frame keeps the clip's own 160 by 120 pixels although the box around it is 320 wide.
    EXPECT_EQ(image.args.image->width(), 160);
    EXPECT_EQ(image.args.image->height(), 120);
    ASSERT_TRUE(testing::waitFor(host, [&] { return count("complete") > 0; }));
    EXPECT_EQ(count("complete"), 1u);
    EXPECT_EQ(count("play"), 1u);
}

} // namespace
} // namespace talvoapps

#include "base/process.h"
#include "base/tests/test_paths.h"

#include <fstream>

namespace talvoapps {
namespace {

// A separate process whose GStreamer finds no plugins shows the placeholders and the warnings.
TEST(MediaWithoutPlugins, ThePlaceholdersAndThePlatformWarningsHold) {
    // Goes up from the runner's folder to its parent and into "tests": a runner at out/bin/runner
    // gives out/tests/ryx-render.
    const std::filesystem::path render =
        std::filesystem::path(base::testing::runnerPath()).parent_path().parent_path() / "tests" / "ryx-render";
    if (!std::filesystem::exists(render)) GTEST_SKIP() << "ryx-render is not built";
    testing::GstMediaFolder folder;
    const std::filesystem::path empty = folder.folder() / "no-plugins";
    std::filesystem::create_directories(empty);
    const std::filesystem::path page = folder.folder() / "page.ryx";
    std::ofstream(page) << R"(<screen><column><audio src="/nowhere/a.wav" title="A"></audio>)"
                        << R"(<video src="/nowhere/v.mp4"></video></column></screen>)";
    base::ProcessOptions options;
    // GStreamer reads these variables when it initialises, which is why a new process is needed.
    // Versioned and plain path names are both pointed at the empty folder, and a registry file of
    // its own keeps the machine's cached plugin list from being used or overwritten.
    options.environment = {{"GST_PLUGIN_SYSTEM_PATH_1_0", empty.string()},
                           {"GST_PLUGIN_PATH_1_0", empty.string()},
                           {"GST_PLUGIN_SYSTEM_PATH", empty.string()},
                           {"GST_PLUGIN_PATH", empty.string()},
                           {"GST_REGISTRY_1_0", (folder.folder() / "registry.bin").string()},
                           {"GST_REGISTRY_FORK", "no"}};
    base::ProcessResult result = base::runTask(base::runProcess(
        {render.string(), page.string(), (folder.folder() / "out.png").string(), "--dump", "--advance", "1"}, options));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The first two texts are the placeholders on the page, the two starting with "platform:" are
    // the warnings. Their wording differs, so neither kind can satisfy the check for the other.
    EXPECT_NE(result.output.find("Audio playback isn't available on Linux"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Video isn't available on Linux"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("platform: Audio playback (<audio>, sounds) isn't available on Linux: it stays "
                                 "silent."),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("platform: Video (<video>) isn't available on Linux: a placeholder is shown."),
              std::string::npos)
        << result.output;
}

} // namespace
} // namespace talvoapps
