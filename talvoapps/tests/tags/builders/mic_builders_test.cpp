/*
 * Checks the mic element twice over: first its pure helpers for text, sound levels and waveform
 * bars, then the whole element mounted in a headless host with fake recorders and players. The
 * fixture's factories hand out those fakes and keep a pointer to each, so a test can inspect them
 * even after the element is gone. A test mounts the element with show(), drives it by dispatching
 * verbs to the id "rec", and pumps frames so that state reaches the tree. It then compares the
 * fake's call list, the published readings, the fired events and the keyed texts. Commands need a
 * mounted element with that id, so show() has to come first.
 */
#include "talvoapps/src/tags/builders/mic_builders.h"

#include "base/log.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/media/audio_effects.h"
#include "talvoapps/src/media/foreground_service.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/tests/media/fake_audio_player.h"
#include "talvoapps/tests/media/fake_audio_recorder.h"
#include "talvoapps/tests/tools/gst_media_fixtures.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace talvoapps {
namespace {

using namespace toolkit;
using testing::FakeAudioPlayer;
using testing::FakeAudioRecorder;

TEST(MicTexts, DurationsSpeedsAndLevels) {
    // Minutes never roll over into hours: 3665 seconds are 61 minutes and 5 seconds, and 6000
    // widen the field to three digits. A negative length is clamped to zero.
    std::vector<std::pair<std::int64_t, std::string>> durations = {
        {7, "00:07"}, {3665, "61:05"}, {0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {-3, "00:00"}, {6000, "100:00"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(MicBuilders::formatDuration(seconds), text) << seconds;
    // The argument counts seconds: 61.9 is one minute and 1.9 seconds. The fraction is cut, since
    // rounding would give 01:02.
    EXPECT_EQ(MicBuilders::formatMs(61.9), "01:01");
    // At most one decimal is shown, and whole rates show none. 0.25 is an exact tie in binary, so
    // a formatter that rounds ties to even would print 0.2x and fail here.
    std::vector<std::pair<double, std::string>> speeds = {
        {0.25, "0.3x"}, {1, "1x"}, {1.5, "1.5x"}, {3, "3x"}, {0.5, "0.5x"}, {2.75, "2.8x"},
    };
    for (const auto& [rate, text] : speeds) EXPECT_EQ(MicBuilders::speedLabel(rate), text) << rate;
    // The scale is linear from -60 dBFS to 0 dBFS and clamped at both ends, so -30 gives (-30 +
    // 60) / 60 = 0.5. Negative infinity is what digital silence measures, and it must come out as
    // a plain 0.
    std::vector<std::pair<double, double>> levels = {
        {-60, 0}, {-90, 0}, {0, 1}, {-30, 0.5}, {6, 1}, {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& [dbfs, level] : levels) EXPECT_DOUBLE_EQ(MicBuilders::levelOf(dbfs), level) << dbfs;
}

TEST(MicWaveform, BarsAndRepaints) {
    const std::vector<double> thirty(30, 0.5);
    // Bars sit 5 pixels apart, so 100 pixels hold 20 of the 30 levels, at x = 0 to 95.
    std::vector<MicBuilders::WaveBar> bars = MicBuilders::waveformBars(thirty, Size(100, 80));
    ASSERT_EQ(bars.size(), 20u) << "a 100-pixel row draws the last 20 levels";
    EXPECT_EQ(bars.front().x, 0);
    EXPECT_EQ(bars.back().x, 95);
    bars = MicBuilders::waveformBars(std::vector<double>(12, 1.0), Size(100, 80));
    ASSERT_EQ(bars.size(), 12u);
    // Fewer levels than fit are aligned to the right: the newest of 12 bars is still at 95. A full
    // level reaches 64 pixels, which is 80% of the height of 80.
    EXPECT_EQ(bars.back(), (MicBuilders::WaveBar{95, 64}));
    EXPECT_EQ(MicBuilders::waveformBars({0}, Size(100, 80)).front().length, 4) << "a silent bar still shows";
    EXPECT_TRUE(MicBuilders::waveformBars({}, Size(100, 80)).empty());

    // These two histories differ in 79 places but share their length and their newest level. The
    // first row below expects no repaint for such a pair, so the comparison is not made level by
    // level.
    std::vector<double> a(80, 0.2);
    std::vector<double> b(80, 0.7);
    b.back() = a.back();
    struct Row {
        std::vector<double> before;
        bool pausedBefore;
        std::vector<double> now;
        bool pausedNow;
        bool repaint;
    };
    std::vector<Row> rows = {
        {a, false, b, false, false},
        {a, false, b, true, true},
        {a, false, {0.1}, false, true},
        {{}, false, {}, false, false},
        {{0.1, 0.2}, false, {0.1, 0.3}, false, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(MicBuilders::waveformChanged(rows[i].before, rows[i].pausedBefore, rows[i].now, rows[i].pausedNow),
                  rows[i].repaint)
            << "row " << i;
}

// Fixture for one mic element with fake devices. The flags at the end are copied into a recorder
// when the factory makes it, so a test sets them before show(); changing them later does not reach
// a recorder that already exists.
class MicElement : public ::testing::Test {
protected:
    void SetUp() override {
        // Every capability is reported as present, so the results do not depend on the media
        // support of the machine running the tests.
        MediaPlatform::setProbe(
            MediaPlatform::Probe{.gstreamer = true, .audio = true, .video = true, .recorder = true});
        MediaPlatform::install();
        AudioPlayers::setFactory([this] {
            auto player = std::make_shared<FakeAudioPlayer>();
            players.push_back(player);
            return player;
        });
        AudioRecorders::setFactory([this] {
            auto made = std::make_shared<FakeAudioRecorder>();
            made->allowed = allowed;
            made->failStart = failStart;
            made->holdStart = holdStart;
            made->takeBytes = takeBytes;
            recorders.push_back(made);
            return made;
        });
        // Keeps the names of fired events in order and drops their attributes.
        ElementRunHooks::setHooks({.fireEvent = [this](BuildContext&, const std::string& event, const TagAttributes&) {
            events.push_back(event);
        }});
    }
    void TearDown() override {
        // The element is unmounted first, while the hooks and factories it may still use are in
        // place. They are reset afterwards because their lambdas capture this fixture, which is
        // destroyed after each test.
        host.pumpWidget(SizedBox::shrink());
        host.pump();
        ElementRunHooks::resetHooks();
        AudioPlayers::setFactory(nullptr);
        AudioRecorders::setFactory(nullptr);
    }

    // A second call without an unmount in between updates the mounted element instead of making a
    // new one. Tests that need a fresh element pump an empty box first.
    void show(TagAttributes attributes) {
        auto record = TagData::element("mic", std::move(attributes));
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.width = 400, .child = MicBuilders::buildMic(record, 0, 1, {})({})})}));
    }
    // Also requires that the command found its target, so verbs the element ignores must still be
    // accepted by the registry. The pump lets the rebuild happen before the caller looks at the
    // tree.
    void send(const std::string& verb, std::optional<std::string> argument = std::nullopt) {
        EXPECT_TRUE(MediaCommandRegistry::dispatch("rec", verb, argument));
        host.pump();
    }
    // A reading that is not registered gives a default Value, so a caller need not check for null.
    base::Value reading(const std::string& name) {
        RyxVariablePtr notifier = MediaStateRegistry::get("rec." + name);
        return notifier ? notifier->value() : base::Value();
    }
    // The newest recorder. The element must have asked for one already, as back() on an empty
    // vector is undefined; the same holds for player().
    FakeAudioRecorder& recorder() { return *recorders.back(); }
    FakeAudioPlayer& player() { return *players.back(); }
    std::string text(const std::string& key) {
        auto found = find::byKey(host, makeKey(key));
        return found.size() == 1 ? static_cast<const Text&>(found.front().widget()).args.text : "<none>";
    }
    // The painter belongs to the mounted widget, so fetch it again after a pump rather than
    // keeping the pointer.
    const MicBuilders::WaveformPainter* waveform() {
        auto found = find::byKey(host, makeKey("mic-waveform"));
        if (found.size() != 1) return nullptr;
        return dynamic_cast<const MicBuilders::WaveformPainter*>(
            static_cast<const CustomPaint&>(found.front().widget()).args.painter.get());
    }
    void seconds(int count) {
        // Time moves in steps of one second, each with its own frame, so the element sees each
        // second pass rather than a single jump.
        for (int i = 0; i < count; ++i) host.pump(std::chrono::seconds(1));
    }
    /// Records a take of `length` seconds and stops it.
    void recordTake(int length) {
        send("record");
        seconds(length);
        send("stop");
    }
    static std::string wavBytes(int samples) {
        WavFile wav;
        wav.sampleRate = 8000;
        wav.channels = 1;
        // A sawtooth from -10000 to 9900 that repeats every 200 samples. At 8000 samples per
        // second, 8000 of them make one second of sound.
        for (int i = 0; i < samples; ++i) wav.samples.push_back(static_cast<std::int16_t>(i % 200 * 100 - 10000));
        return wav.toBytes();
    }

    HeadlessHost host{{400, 600}};
    std::vector<std::shared_ptr<FakeAudioPlayer>> players;
    std::vector<std::shared_ptr<FakeAudioRecorder>> recorders;
    std::vector<std::string> events;
    bool allowed = true;
    // When set, starting fails with this text as the error.
    std::optional<std::string> failStart;
    // Leaves the start pending until the test calls finishStart().
    bool holdStart = false;
    // Not valid audio, which is enough for tests that never process the take; the effects test
    // replaces it with a real WAV.
    std::string takeBytes = "take";
};

TEST_F(MicElement, WithoutAnIdItShowsWhyAndPublishesNothing) {
    // An empty id is treated like a missing one.
    for (const TagAttributes& attributes : {TagAttributes{}, TagAttributes{{"id", ""}}}) {
        show(attributes);
        EXPECT_EQ(text("mic-unsupported"), "mic requires an id attribute");
        EXPECT_TRUE(recorders.empty());
        // This is the name an empty id would have produced.
        EXPECT_FALSE(MediaStateRegistry::get(".recording"));
    }
}

TEST_F(MicElement, ATakeRecordsPausesResumesAndStops) {
    show({{"id", "rec"}, {"format", "flac"}});
    EXPECT_EQ(text("mic-status"), "Tap to record");
    send("record");
    // The second command arrives during the take and must not start another.
    send("record");
    EXPECT_EQ(std::count(recorder().calls.begin(), recorder().calls.end(), "start"), 1) << "one take";
    ASSERT_TRUE(recorder().config);
    EXPECT_EQ(*recorder().config, (RecordConfig{.encoder = AudioEncoder::flac}));
    EXPECT_TRUE(recorder().path.ends_with(".flac")) << recorder().path;
    EXPECT_TRUE(MediaStore::inPrivateTemp(recorder().path));
    EXPECT_EQ(events, (std::vector<std::string>{"record"}));
    EXPECT_EQ(reading("recording"), base::Value(true));
    EXPECT_TRUE(ForegroundService::active("mic"));
    EXPECT_EQ(text("mic-status"), "Recording");
    seconds(2);
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{2}));
    send("pause");
    EXPECT_EQ(reading("paused"), base::Value(true));
    EXPECT_EQ(text("mic-status"), "Paused");
    seconds(3);
    // Two seconds before the pause and one after the resume make the final 3; the three paused
    // ones are left out.
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{2})) << "paused seconds do not count";
    send("resume");
    seconds(1);
    send("stop");
    EXPECT_EQ(events, (std::vector<std::string>{"record", "pause", "resume", "stop"}));
    EXPECT_EQ(reading("recording"), base::Value(false));
    EXPECT_EQ(reading("paused"), base::Value(false));
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{3})) << "the take keeps its length";
    EXPECT_EQ(reading("path"), base::Value(recorder().path));
    EXPECT_EQ(text("mic-time"), "00:03");
    EXPECT_EQ(text("mic-status"), "Recorded");
    EXPECT_FALSE(ForegroundService::active("mic"));
    EXPECT_TRUE(MediaStore::wasProduced(recorder().path));
    send("record");
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{0})) << "a new take starts at 0";
}

TEST_F(MicElement, TheLimitStopsAfterItsSecondsPausesIncluded) {
    show({{"id", "rec"}, {"max-duration", "5"}});
    send("record");
    EXPECT_EQ(text("mic-max"), "max 00:05");
    // One second, three paused and one more make 5 on the clock, although the duration reading
    // would count just 2. The limit therefore runs on elapsed time.
    seconds(1);
    send("pause");
    seconds(3);
    send("resume");
    seconds(1);
    EXPECT_EQ(reading("recording"), base::Value(false));
    EXPECT_EQ(events.back(), "stop");
}

TEST_F(MicElement, LevelsBecomeBarsKeepingTheNewest80) {
    show({{"id", "rec"}});
    send("record");
    recorder().level(-60);
    recorder().level(0);
    host.pump();
    ASSERT_NE(waveform(), nullptr);
    EXPECT_EQ(waveform()->levels(), (std::vector<double>{0, 1}));
    // Two levels plus 79 make 81, one over the limit of 80. The initial 0 drops out and the 1
    // moves to the front.
    for (int i = 0; i < 79; ++i) recorder().level(-30);
    host.pump();
    ASSERT_EQ(waveform()->levels().size(), 80u);
    EXPECT_EQ(waveform()->levels().front(), 1) << "the 81st level pushed out the first";
    send("pause");
    // Would append a 1 if it were accepted; the newest bar has to stay at 0.5.
    recorder().level(0);
    host.pump();
    EXPECT_EQ(waveform()->levels().back(), 0.5) << "no levels while paused";
    EXPECT_TRUE(waveform()->paused());
}

TEST_F(MicElement, CommandsOutsideARecordingActOnPlayback) {
    show({{"id", "rec"}, {"speed", "true"}, {"volume", "true"}});
    recordTake(2);
    const std::string take = recorder().path;
    // With no recording in progress, resume, pause and stop go to playback. The first start also
    // loads the file and sets speed and volume before it seeks and plays.
    send("resume");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(player().calls, (std::vector<std::string>{"load file " + take, "speed 1", "volume 1", "seek 0", "play"}));
    EXPECT_EQ(reading("playing"), base::Value(true));
    player().calls.clear();
    send("pause");
    EXPECT_EQ(player().calls, (std::vector<std::string>{"pause"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    send("play");
    player().calls.clear();
    send("stop");
    EXPECT_EQ(player().calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    struct Row {
        std::string verb;
        std::string argument;
        std::vector<std::string> calls;
    };
    // Speed is clamped to 0.25 through 3 and volume is held at 0 or above. Text that is no number,
    // nan included, leaves the player alone, as do an empty effect and an unknown verb.
    std::vector<Row> rows = {
        {"speed", "9", {"speed 3"}},
        {"speed", "abc", {}},
        {"speed", "0.1", {"speed 0.25"}},
        {"volume", "-1", {"volume 0"}},
        {"volume", "0.4", {"volume 0.4"}},
        {"speed", "nan", {}},
        {"effect", "", {}},
        {"dance", "", {}},
    };
    for (const Row& row : rows) {
        player().calls.clear();
        send(row.verb, row.argument);
        EXPECT_EQ(player().calls, row.calls) << row.verb << " " << row.argument;
    }
    // The labels show the last accepted values, so the order of the rows matters: 0.1 was clamped
    // to 0.25, which is displayed as 0.3x.
    EXPECT_EQ(text("mic-speed-label"), "0.3x");
    EXPECT_EQ(text("mic-volume-label"), "40%");
}

TEST_F(MicElement, TheEndOfPlaybackCompletesAndRewinds) {
    show({{"id", "rec"}});
    recordTake(1);
    send("play");
    // Drops the events of recording and starting, so what remains comes from reaching the end.
    events.clear();
    player().calls.clear();
    player().reachEnd();
    host.pump();
    EXPECT_EQ(events, (std::vector<std::string>{"complete"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    EXPECT_EQ(player().calls, (std::vector<std::string>{"seek 0", "pause"}));
}

TEST_F(MicElement, EffectsPlayTheProcessedTakeUntilReset) {
    // The effect has to decode the take, so it needs real WAV bytes.
    takeBytes = wavBytes(8000);
    show({{"id", "rec"}});
    recordTake(1);
    const std::string take = recorder().path;
    send("play");
    send("effect", "echo:250:0.4");
    // Sent while the echo is still being processed, so it is ignored rather than queued.
    send("effect", "robot");
    EXPECT_EQ(text("mic-effect"), "Processing...");
    ASSERT_TRUE(testing::waitFor(host, [&] { return text("mic-effect") == "Effect: echo"; }));
    const std::vector<std::string>& calls = player().calls;
    // Searches from the back, because the first load is the unprocessed take.
    auto load = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) { return c.starts_with("load"); });
    ASSERT_NE(load, calls.rend());
    EXPECT_NE(load->find("_fx_"), std::string::npos) << "the processed take plays: " << *load;
    const std::string processed = load->substr(std::string("load file ").size());
    EXPECT_TRUE(std::filesystem::exists(processed));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("load"); }), 2)
        << "the robot asked for during the echo did nothing";
    player().calls.clear();
    send("play");
    EXPECT_EQ(player().calls.front(), "load file " + processed);
    EXPECT_EQ(reading("path"), base::Value(take)) << "the reading names the take itself";
    send("effect", "reset");
    // Resetting also deletes the processed file, which may take a few frames.
    ASSERT_TRUE(testing::waitFor(host, [&] { return !std::filesystem::exists(processed); }));
    player().calls.clear();
    send("play");
    EXPECT_EQ(player().calls.front(), "load file " + take);
    EXPECT_EQ(text("mic-effect"), "<none>");
}

TEST_F(MicElement, AResetWithoutAnEffectRestartsAPlayingTake) {
    show({{"id", "rec"}});
    recordTake(1);
    send("play");
    player().calls.clear();
    // "original" acts as a reset too. There is no effect to remove, yet a playing take is stopped,
    // loaded again and played from the start.
    send("effect", "original");
    host.pump();
    EXPECT_EQ(player().calls, (std::vector<std::string>{"stop", "load file " + recorder().path, "speed 1", "volume 1",
                                                        "seek 0", "play"}));
}

TEST_F(MicElement, WithoutControlsItShowsNothingButStillRecords) {
    show({{"id", "rec"}, {"controls", "false"}});
    EXPECT_EQ(text("mic-status"), "<none>");
    send("record");
    EXPECT_EQ(reading("recording"), base::Value(true));
    send("stop");
    EXPECT_EQ(events, (std::vector<std::string>{"record", "stop"}));
}

TEST_F(MicElement, GoingToTheBackgroundPausesOnce) {
    show({{"id", "rec"}});
    send("record");
    // Leaving the app reports inactive and then paused; the second notice must not fire another
    // pause event.
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::inactive);
    host.pump();
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::paused);
    host.pump();
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::resumed);
    host.pump();
    EXPECT_EQ(events, (std::vector<std::string>{"record", "pause"}));
    EXPECT_EQ(reading("paused"), base::Value(true)) << "returning resumes nothing";
}

TEST_F(MicElement, DisposingWhileRecordingDropsTheTakeQuietly) {
    show({{"id", "rec"}});
    send("record");
    auto made = recorders.back();
    host.pumpWidget(SizedBox::shrink());
    host.pump();
    // The recorder is stopped before it is disposed, even though the take is thrown away.
    EXPECT_EQ(made->calls, (std::vector<std::string>{"permission", "start", "stop", "dispose"}));
    EXPECT_EQ(events, (std::vector<std::string>{"record"})) << "no stop for a discarded take";
    EXPECT_FALSE(ForegroundService::active("mic"));
    EXPECT_FALSE(std::filesystem::exists(made->path)) << "a take nobody can reach is deleted";
    EXPECT_FALSE(MediaCommandRegistry::hasTarget("rec"));
    EXPECT_EQ(reading("recording"), base::Value(false));
}

TEST_F(MicElement, AStartThatOutlivesTheElementKeepsNothing) {
    holdStart = true;
    show({{"id", "rec"}});
    send("record");
    auto made = recorders.back();
    // The element goes away while its start is pending. When the start then succeeds, the recorder
    // has to be stopped and released and the file removed, and no record event may fire.
    host.pumpWidget(SizedBox::shrink());
    made->finishStart();
    host.pump();
    EXPECT_EQ(made->calls, (std::vector<std::string>{"permission", "start", "stop", "dispose"}));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(ForegroundService::active("mic"));
    EXPECT_FALSE(std::filesystem::exists(made->path));
}

TEST_F(MicElement, FailuresAreLoggedAndChangeNothing) {
    struct Row {
        std::string name;
        bool allowed;
        std::optional<std::string> failStart;
        std::string line;
    };
    std::vector<Row> rows = {
        {"refused", false, std::nullopt, "[Mic] Permission denied"},
        {"start fails", true, "no capture device", "[Mic] Start recording error: no capture device"},
    };
    for (const Row& row : rows) {
        allowed = row.allowed;
        failStart = row.failStart;
        events.clear();
        // Unmounting makes the next show() build a new element, whose recorder picks up this row's
        // flags.
        host.pumpWidget(SizedBox::shrink());
        show({{"id", "rec"}});
        base::LogCapture log;
        send("record");
        EXPECT_TRUE(log.contains(row.line)) << row.name;
        EXPECT_TRUE(events.empty()) << row.name;
        EXPECT_EQ(reading("recording"), base::Value(false)) << row.name;
        EXPECT_FALSE(ForegroundService::active("mic")) << row.name;
    }
    allowed = true;
    failStart.reset();
    host.pumpWidget(SizedBox::shrink());
    show({{"id", "rec"}});
    send("record");
    recorder().failPause = "device gone";
    base::LogCapture log;
    send("pause");
    EXPECT_TRUE(log.contains("[Mic] Pause error: device gone"));
    EXPECT_EQ(reading("paused"), base::Value(false));
    // Unlike a failed pause, a failed stop still ends the recording and fires its event; just the
    // path stays empty.
    recorder().failStop = "disk full";
    send("stop");
    EXPECT_TRUE(log.contains("[Mic] Stop recording error: disk full"));
    EXPECT_EQ(reading("recording"), base::Value(false));
    EXPECT_EQ(events.back(), "stop");
    EXPECT_EQ(reading("path"), base::Value("")) << "no take without a file";
}

TEST_F(MicElement, AnIdChangeMovesTheReadingsAndCommands) {
    show({{"id", "old"}});
    // Updates the mounted element in place, so the old id must stop accepting commands.
    show({{"id", "rec"}});
    EXPECT_FALSE(MediaCommandRegistry::dispatch("old", "record", std::nullopt));
    send("record");
    EXPECT_EQ(reading("recording"), base::Value(true));
    RyxVariablePtr old = MediaStateRegistry::get("old.recording");
    // The old reading may be gone or may remain as false; what matters is that the new recording
    // does not show up under it.
    EXPECT_TRUE(!old || old->value() == base::Value(false));
}

} // namespace
} // namespace talvoapps
