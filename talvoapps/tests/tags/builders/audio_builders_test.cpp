/*
 * Checks how an audio element turns markup, commands and player news into player calls, fired
 * events, published readings and what is drawn. The event tracker and the duration text are tested
 * directly; the rest goes through a fixture that swaps in fake players and records events. A test
 * shows markup, settles so that the player exists and is set up, then sends verbs through the
 * command registry or makes the fake report something. It compares the fake's call list, the event
 * list and the readings, and pumps a frame before looking at widgets.
 */
#include "talvoapps/src/tags/builders/audio_builders.h"

#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/media/foreground_service.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/tests/media/fake_audio_player.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/slider.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvoapps {
namespace {

using namespace toolkit;
using testing::FakeAudioPlayer;

TEST(AudioEventTrackerTest, TurnsPlayerStatesIntoEvents) {
    struct Step {
        bool playing;
        bool completed;
        bool stop; // a stop asked for before this state
        std::vector<std::string> events;
        // The expected `playing` of the outcome, which can differ from the player's own flag: a
        // completed state counts as not playing, so {playing true, completed true} gives false.
        bool effective;
    };
    struct Row {
        std::string name;
        std::vector<Step> steps;
    };
    std::vector<Row> rows = {
        {"play then pause", {{true, false, false, {"play"}, true}, {false, false, false, {"pause"}, false}}},
        {"the end is complete, not pause",
         {{true, false, false, {"play"}, true}, {true, true, false, {"complete"}, false}}},
        {"a stop hides its pause", {{true, false, false, {"play"}, true}, {false, false, true, {}, false}}},
        {"the stop flag goes at the next change",
         {{true, false, false, {"play"}, true},
          {false, false, true, {}, false},
          {true, false, false, {"play"}, true},
          {false, false, false, {"pause"}, false}}},
        {"no change reports nothing",
         {{false, false, false, {}, false}, {true, false, false, {"play"}, true}, {true, false, false, {}, true}}},
        {"completed while paused reports nothing", {{false, true, false, {}, false}}},
    };
    for (const Row& row : rows) {
        // The tracker compares a state with the one before it, so the steps of a row share one
        // tracker and a new row starts from a new one, not playing.
        AudioEventTracker tracker;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            // The stop is announced before the state it causes. The tracker then swallows the
            // pause of that change: play, stop, not playing gives "play" and nothing more.
            if (step.stop) tracker.stopRequested();
            AudioEventTracker::Outcome outcome = tracker.onState(step.playing, step.completed);
            EXPECT_EQ(outcome.events, step.events) << row.name << ", step " << i;
            EXPECT_EQ(outcome.playing, step.effective) << row.name << ", step " << i;
        }
    }
}

TEST(AudioDurationText, HoursOnlyWhenThereAreAny) {
    // Seconds are cut, not rounded, and negatives count as zero: 59.9 gives 00:59 and -4 gives
    // 00:00. 3723 is 1 × 3600 + 2 × 60 + 3, so 1:02:03. Minutes and seconds are padded to two
    // digits, hours are not.
    std::vector<std::pair<double, std::string>> rows = {
        {3723, "1:02:03"}, {309, "05:09"}, {0, "00:00"},        {59.9, "00:59"},
        {3600, "1:00:00"}, {-4, "00:00"},  {36000, "10:00:00"},
    };
    for (const auto& [seconds, text] : rows) EXPECT_EQ(AudioBuilders::formatDuration(seconds), text) << seconds;
}

// Fixture for a mounted element. The `players` list shares ownership of the fakes, so a test can
// still ask a player whether it was disposed after its element is gone.
class AudioElement : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixing the probe makes the tests independent of what the machine has installed. Setting
        // it here also undoes the test that turns playback off.
        MediaPlatform::setProbe(MediaPlatform::Probe{.gstreamer = true, .audio = true, .video = true});
        MediaPlatform::install();
        // `failLoad` and `holdLoads` are read when a player is made, so a test has to set them
        // before it shows the element; changing them later does not reach a player that already
        // exists.
        AudioPlayers::setFactory([this] {
            auto player = std::make_shared<FakeAudioPlayer>();
            if (failLoad) player->failLoad = failLoad;
            player->holdLoads = holdLoads;
            players.push_back(player);
            return player;
        });
        ElementRunHooks::setHooks({.fireEvent = [this](BuildContext&, const std::string& event, const TagAttributes&) {
            events.push_back(event);
        }});
    }
    void TearDown() override {
        // The element goes first, while its hooks and factory are still in place. Both lambdas
        // hold `this`, so they must be taken out before the fixture is destroyed.
        host.pumpWidget(SizedBox::shrink());
        ElementRunHooks::resetHooks();
        AudioPlayers::setFactory(nullptr);
    }

    // The tree has the same shape on each call, so a second call updates the mounted element
    // rather than mounting another. Tests that need a fresh one pump an empty box in between.
    void show(TagAttributes attributes) {
        auto record = TagData::element("audio", std::move(attributes));
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.width = 400, .child = AudioBuilders::buildAudio(record, 0, 1, {})({})})}));
    }
    /// Past the 100 ms start and its queued set-up.
    void settle() { host.pump(std::chrono::milliseconds(200)); }
    /// An element "song" set up, `duration` seconds long and playing.
    void showPlaying(double duration) {
        show({{"id", "song"}, {"src", "/a.wav"}});
        settle();
        player().reportDuration(duration);
        host.pump();
        send("play");
    }
    void send(const std::string& verb, std::optional<std::string> argument = std::nullopt) {
        // This needs an element with the id "song" that is already registered. A true result means
        // that the command found its target, not that it did anything: a seek to "abc" passes here
        // too.
        EXPECT_TRUE(MediaCommandRegistry::dispatch("song", verb, argument));
        host.pump();
    }
    base::Value reading(const std::string& name) {
        RyxVariablePtr notifier = MediaStateRegistry::get("song." + name);
        // A reading that was never published comes back as an empty value, so it differs from a
        // published false or 0.
        return notifier ? notifier->value() : base::Value();
    }
    // The player made last. It needs at least one, so tests settle first, and after a change of
    // src in the markup it means the new player.
    FakeAudioPlayer& player() { return *players.back(); }
    bool called(const std::string& call) {
        const auto& calls = player().calls;
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::string timeText() {
        auto found = find::byKey(host, makeKey("audio-time"));
        return found.size() == 1 ? static_cast<const Text&>(found.front().widget()).args.text : "<none>";
    }
    bool shows(const std::string& key) { return !find::byKey(host, makeKey(key)).empty(); }
    /// The seek row's value (milliseconds).
    double seekValue() {
        auto found = find::byKey(host, makeKey("audio-seek"));
        return found.size() == 1 ? static_cast<const Slider&>(found.front().widget()).args.value : -1;
    }

    HeadlessHost host{{400, 300}};
    std::vector<std::shared_ptr<FakeAudioPlayer>> players;
    std::vector<std::string> events;
    // The message a player's load fails with; none lets the load succeed.
    std::optional<std::string> failLoad;
    // Keeps loads pending until the test calls `finishLoad`.
    bool holdLoads = false;
};

TEST_F(AudioElement, WithoutPreloadASeekWaitsForTheFirstPlay) {
    show({{"id", "song"}, {"src", "/music/a.wav"}, {"preload", "false"}});
    settle();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(player().calls.empty()) << "nothing is loaded before the first play";
    send("seek", "30");
    EXPECT_TRUE(events.empty()) << "the seek waits for the source";
    EXPECT_TRUE(player().calls.empty());
    send("play");
    // The order matters: the waiting seek comes after the source and its settings, and before
    // play, so playback begins at 30 and not at the start.
    EXPECT_EQ(player().calls, (std::vector<std::string>{"load file /music/a.wav", "loop off", "speed 1", "volume 1",
                                                        "seek 30", "play"}));
    EXPECT_EQ(events, (std::vector<std::string>{"seek", "play"}));
    EXPECT_EQ(reading("playing"), base::Value(true));
}

TEST_F(AudioElement, SeeksAreAbsoluteOrRelativeAndAlwaysFire) {
    struct Row {
        double at;
        std::string argument;
        std::optional<double> to; // none: not moved
    };
    // A sign makes the seek relative to the player's position: at 5, "+10" goes to 15, while
    // "12.5" is taken as it is. Targets are rounded to milliseconds, 2.34567 to 2.346. Text that
    // is no number still fires the event but moves nothing.
    std::vector<Row> rows = {
        {5, "+10", 15},           {15, "-10", 5},        {0, "12.5", 12.5},
        {7, "abc", std::nullopt}, {0, "2.34567", 2.346}, {3, "+x", std::nullopt},
    };
    show({{"id", "song"}, {"src", "/music/a.wav"}});
    settle();
    for (const Row& row : rows) {
        // Set directly and without a report, so a relative seek has a known start that comes from
        // the player itself.
        player().position_ = row.at;
        player().calls.clear();
        events.clear();
        send("seek", row.argument);
        EXPECT_EQ(events, std::vector<std::string>{"seek"}) << row.argument;
        if (row.to) {
            ASSERT_EQ(player().calls.size(), 1u) << row.argument;
            EXPECT_EQ(player().calls[0], "seek " + FakeAudioPlayer::shortText(*row.to)) << row.argument;
        } else {
            EXPECT_TRUE(player().calls.empty()) << row.argument;
        }
    }
    events.clear();
    send("seek");
    EXPECT_TRUE(events.empty()) << "a seek without an argument does nothing";
}

TEST_F(AudioElement, SpeedIsClampedAndPublished) {
    show({{"id", "song"}, {"src", "/music/a.wav"}});
    settle();
    // The command keeps the speed between 0.25 and 4, and the reading gives the clamped value, not
    // the one asked for: "10" is published as 4.
    std::vector<std::pair<std::string, double>> rows = {{"10", 4.0}, {"0.1", 0.25}, {"1.5", 1.5}};
    for (const auto& [argument, speed] : rows) {
        events.clear();
        send("speed", argument);
        EXPECT_EQ(player().speed_, speed) << argument;
        EXPECT_EQ(reading("speed"), base::Value(speed)) << argument;
        EXPECT_EQ(events, std::vector<std::string>{"speed"}) << argument;
    }
    events.clear();
    // Unlike a seek, a speed that is no number fires no event. The 1.5 is what the last row left
    // behind.
    send("speed", "fast");
    EXPECT_EQ(player().speed_, 1.5);
    EXPECT_TRUE(events.empty());
}

TEST_F(AudioElement, MuteGoesBackToTheVolumeAttribute) {
    show({{"id", "song"}, {"src", "/music/a.wav"}, {"volume", "0.6"}});
    settle();
    EXPECT_EQ(player().volume_, 0.6);
    send("mute");
    EXPECT_EQ(player().volume_, 0);
    send("mute");
    EXPECT_EQ(player().volume_, 0.6);
    // A volume of 0 counts as muted, so the next mute turns the sound on again. It returns to the
    // attribute's 0.6, not to the volume last set by a command.
    send("volume", "0");
    send("mute");
    EXPECT_EQ(player().volume_, 0.6);
    send("volume", "7");
    EXPECT_EQ(player().volume_, 1);
}

TEST_F(AudioElement, StopFiresStopAndNoPause) {
    show({{"id", "song"}, {"src", "/music/a.wav"}});
    settle();
    send("play");
    player().calls.clear();
    send("stop");
    EXPECT_EQ(events, (std::vector<std::string>{"play", "stop"}));
    // A stop is a pause and a seek to the start as far as the player knows. The tracker's stop
    // flag is what keeps that pause out of the events above.
    EXPECT_EQ(player().calls, (std::vector<std::string>{"pause", "seek 0"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    EXPECT_EQ(reading("event"), base::Value("stop"));
    send("play");
    send("pause");
    EXPECT_EQ(events.back(), "pause") << "a later pause is reported again";
}

TEST_F(AudioElement, TheEndFiresCompleteAndRewinds) {
    show({{"id", "song"}, {"src", "/music/a.wav"}});
    settle();
    player().reportDuration(10);
    send("play");
    player().calls.clear();
    player().reachEnd();
    host.pump();
    EXPECT_EQ(events, (std::vector<std::string>{"play", "complete"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    // The element itself pauses and rewinds the player when the end is reached. Neither step adds
    // a "pause" event, and the rewind lets a later play begin at 0.
    EXPECT_EQ(player().calls, (std::vector<std::string>{"pause", "seek 0"}));
    EXPECT_EQ(player().position_, 0);
    EXPECT_FALSE(ForegroundService::active("audio"));
}

TEST_F(AudioElement, AttributesAtSetUp) {
    struct Row {
        TagAttributes attributes;
        std::vector<std::string> calls;
    };
    // The autoplay flag must be exactly "true"; "True" loads without playing. A volume of 3 is cut
    // to 1 and a speed of "abc" falls back to 1, but a speed of 8 reaches the player as given,
    // past the command's limit of 4. Muted wins over a given volume.
    std::vector<Row> rows = {
        {{{"src", "/a.wav"}, {"autoplay", "True"}}, {"load file /a.wav", "loop off", "speed 1", "volume 1"}},
        {{{"src", "/a.wav"}, {"autoplay", "true"}}, {"load file /a.wav", "loop off", "speed 1", "volume 1", "play"}},
        {{{"src", "/a.wav"}, {"volume", "3"}, {"speed", "abc"}},
         {"load file /a.wav", "loop off", "speed 1", "volume 1"}},
        {{{"src", "/a.wav"}, {"speed", "8"}, {"loop", "true"}},
         {"load file /a.wav", "loop one", "speed 8", "volume 1"}},
        {{{"src", "/a.wav"}, {"muted", "true"}, {"volume", "0.5"}},
         {"load file /a.wav", "loop off", "speed 1", "volume 0"}},
        {{{"src", "https://example.org/a.mp3"}},
         {"load url https://example.org/a.mp3", "loop off", "speed 1", "volume 1"}},
    };
    for (const Row& row : rows) {
        show(row.attributes);
        settle();
        EXPECT_EQ(player().calls, row.calls) << row.attributes.get("src") << " " << row.calls.size();
        show({});
        // Unmounting ends this row's element, so the next row gets its own player and `player()`
        // holds only that row's calls.
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(AudioElement, HiddenWithoutControlsTitleAndArtistYetTakesCommands) {
    show({{"id", "song"}, {"src", "/a.wav"}, {"controls", "false"}});
    settle();
    EXPECT_TRUE(find::byType<Text>(host).empty());
    EXPECT_TRUE(find::byType<CircularProgressIndicator>(host).empty());
    send("play");
    EXPECT_EQ(reading("playing"), base::Value(true));
    // No frame is pumped before the check: readings are published as the report arrives, even with
    // nothing on screen. The position is cut to whole seconds, 61.7 to 61.
    player().movePosition(61.7);
    EXPECT_EQ(reading("position"), base::Value(std::int64_t{61}));
}

TEST_F(AudioElement, ATitleWithoutControlsShowsTheCardAlone) {
    show({{"id", "song"}, {"src", "/a.wav"}, {"controls", "false"}, {"title", "Morning"}, {"artist", "Ada"}});
    settle();
    EXPECT_TRUE(shows("audio-title"));
    EXPECT_TRUE(shows("audio-artist"));
    EXPECT_FALSE(shows("audio-time"));
    EXPECT_FALSE(shows("audio-seek"));
}

TEST_F(AudioElement, TheTimeTextAndTheDurationReading) {
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    EXPECT_EQ(timeText(), "00:00 / --:--");
    player().reportDuration(3723.9);
    host.pump();
    EXPECT_EQ(timeText(), "00:00 / 1:02:03");
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{3723}));
    player().reportDuration(std::nullopt);
    EXPECT_EQ(reading("duration"), base::Value(std::int64_t{3723})) << "an event without a duration is ignored";
    player().movePosition(309);
    host.pump();
    EXPECT_EQ(timeText(), "05:09 / 1:02:03");
}

// A report's position is what its frame shows; a later build, or one after other news from the
// player, asks the player where it is.
TEST_F(AudioElement, TheTimeShowsTheReportInItsFrameAndAsksThePlayerAfterIt) {
    showPlaying(600);
    player().movePosition(65);
    host.pump();
    EXPECT_EQ(timeText(), "01:05 / 10:00");
    // The player moves on with no report; the card is built again from its markup.
    player().position_ = 130;
    show({{"id", "song"}, {"src", "/a.wav"}});
    EXPECT_EQ(timeText(), "02:10 / 10:00") << "a later frame asks the player";
    // The report says 200, but the player is at 201 when the buffering news arrives before the
    // same frame. The text must be 03:21; 03:20 would mean that the old report was still being
    // used.
    player().movePosition(200);
    player().position_ = 201;
    player().setProcessing(AudioProcessing::buffering);
    host.pump();
    EXPECT_EQ(timeText(), "03:21 / 10:00") << "news after the report asks the player";
}

TEST_F(AudioElement, APositionReportRepaintsTheSliderInPlaceWithNoNewSurface) {
    showPlaying(12);
    player().movePosition(0.05);
    host.pump();
    // Within one second the time's text stays; only the slider moves.
    const PipelineOwner& owner = host.pipelineOwner();
    // The counters are read after a first report has been drawn, so the work of starting to play
    // is not counted against the reports below.
    const int surfaces = owner.surfaceAllocations(), whole = owner.boundaryRepaints();
    const int damage = owner.damageRepaints();
    // Nine reports, from 0.1 to 0.9 seconds, with a frame for each; hence at least nine more
    // damage repaints. All stay below one second, so the time's text has no reason to change.
    for (int i = 1; i < 10; ++i) {
        player().movePosition(i * 0.1);
        host.pump();
    }
    EXPECT_EQ(owner.surfaceAllocations(), surfaces);
    EXPECT_EQ(owner.boundaryRepaints(), whole) << "no layer is painted whole";
    EXPECT_GE(owner.damageRepaints(), damage + 9) << "each report is painted where the slider is";
    EXPECT_EQ(timeText(), "00:00 / 00:12");
}

// A card out of view rebuilds nothing at a report; the frame that brings it back shows where the
// player is.
TEST_F(AudioElement, ACardOutOfViewShowsThePositionInTheFrameThatBringsItBack) {
    auto controller = ScrollController::make();
    auto record = TagData::element("audio", {{"id", "song"}, {"src", "/a.wav"}});
    host.pumpWidget(SingleChildScrollView::make({
        .controller = controller,
        .child = Column::make(
            {.children = {AudioBuilders::buildAudio(record, 0, 1, {})({}), SizedBox::make({.height = 1000})}}),
    }));
    settle();
    player().reportDuration(600);
    host.pump();
    send("play");
    player().movePosition(65);
    host.pump();
    EXPECT_EQ(timeText(), "01:05 / 10:00");
    controller->jumpTo(500);
    host.pump();
    // Taken after the frame that scrolled the card away, so that only rebuilds caused by the
    // reports would show up.
    const int rebuilds = host.buildOwner().rebuildCount();
    for (double at : {70.0, 130.0, 200.0}) {
        player().movePosition(at);
        host.pump(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(host.buildOwner().rebuildCount(), rebuilds) << "reports out of view rebuild nothing";
    EXPECT_EQ(reading("position"), base::Value(std::int64_t{200})) << "the readings follow the player";
    player().position_ = 201.5; // the player has moved on since its last report
    controller->jumpTo(0);
    host.pump();
    EXPECT_EQ(timeText(), "03:21 / 10:00");
    // The slider keeps milliseconds, 201.5 seconds being 201500, while the text beside it is cut
    // to 03:21.
    EXPECT_DOUBLE_EQ(seekValue(), 201500);
    EXPECT_FALSE(host.pipelineOwner().hasDirtyNodes()) << "built, laid out and painted in that frame";
    // Half in view is in view: each report rebuilds it again.
    controller->jumpTo(50);
    host.pump();
    player().movePosition(202);
    host.pump();
    EXPECT_EQ(timeText(), "03:22 / 10:00");
    EXPECT_DOUBLE_EQ(seekValue(), 202000);
}

TEST_F(AudioElement, WithoutPreloadTheFirstTapLoadsAndPlaysWithoutARing) {
    show({{"id", "song"}, {"src", "/a.wav"}, {"preload", "false"}});
    settle();
    // The same loading state that brings up the ring for a preloaded source must not do so here,
    // since the user has not asked for playback yet.
    player().setProcessing(AudioProcessing::loading);
    host.pump();
    EXPECT_TRUE(find::byType<CircularProgressIndicator>(host).empty()) << "no ring while deferred";
    auto button = find::byKey(host, makeKey("audio-play:Play"));
    ASSERT_EQ(button.size(), 1u);
    host.tapAt(button.front().rect.center());
    host.pump();
    EXPECT_TRUE(called("load file /a.wav"));
    EXPECT_TRUE(called("play"));
    EXPECT_TRUE(shows("audio-play:Pause"));
}

TEST_F(AudioElement, ThePlayButtonFollowsThePlayer) {
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    player().reportDuration(4);
    host.pump();
    // The button's key contains its current label, so finding the key also proves which state the
    // button shows before it is tapped.
    auto tap = [&](const std::string& key) {
        auto button = find::byKey(host, makeKey(key));
        ASSERT_EQ(button.size(), 1u) << key;
        host.tapAt(button.front().rect.center());
        host.pump();
    };
    tap("audio-play:Play");
    EXPECT_TRUE(shows("audio-play:Pause"));
    tap("audio-play:Pause");
    EXPECT_TRUE(shows("audio-play:Play"));
    tap("audio-mute:Mute");
    EXPECT_EQ(player().volume_, 0);
    tap("audio-mute:Unmute");
    EXPECT_EQ(player().volume_, 1);
    player().setProcessing(AudioProcessing::loading);
    host.pump();
    EXPECT_FALSE(find::byType<CircularProgressIndicator>(host).empty()) << "a ring while a loaded source buffers";
}

TEST_F(AudioElement, TheSrcCommandKeepsTheElementAndItsReadings) {
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    send("speed", "2");
    send("src", "/b.wav");
    // The command reuses the one player: it is stopped, loaded with the new source and played, and
    // the speed of 2 stays published. An empty src, further down, makes no call at all.
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(called("stop"));
    EXPECT_TRUE(called("load file /b.wav"));
    EXPECT_EQ(player().calls.back(), "play");
    EXPECT_EQ(reading("speed"), base::Value(2.0));
    EXPECT_EQ(reading("playing"), base::Value(true));
    player().calls.clear();
    send("src", "");
    EXPECT_TRUE(player().calls.empty());
}

TEST_F(AudioElement, ANewSrcInMarkupMakesANewElement) {
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    // Kept because `player()` will mean the second player once the new source is shown. Here the
    // first is disposed, whereas the src command keeps it.
    std::shared_ptr<FakeAudioPlayer> first = players.back();
    show({{"id", "song"}, {"src", "/b.wav"}});
    settle();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_TRUE(first->disposed);
    EXPECT_TRUE(called("load file /b.wav"));
    send("play");
    EXPECT_EQ(reading("playing"), base::Value(true));
}

TEST_F(AudioElement, GoingToTheBackgroundPausesUnlessBackground) {
    for (const char* background : {"false", "true"}) {
        show({{"id", "song"}, {"src", "/a.wav"}, {"background", background}});
        settle();
        send("play");
        RyxAppLifecycleNotices::notify(RyxAppLifecycle::paused);
        EXPECT_EQ(reading("playing"), base::Value(std::string(background) == "true")) << background;
        RyxAppLifecycleNotices::notify(RyxAppLifecycle::resumed);
        EXPECT_EQ(reading("playing"), base::Value(std::string(background) == "true")) << "resuming does not play";
        // The next pass must start with its own element, not with an update of this one.
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(AudioElement, PlayingHoldsTheForegroundReason) {
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    send("play");
    EXPECT_TRUE(ForegroundService::active("audio"));
    send("pause");
    EXPECT_FALSE(ForegroundService::active("audio"));
}

TEST_F(AudioElement, WithoutAudioPlaybackThePlatformSentenceShows) {
    MediaPlatform::setProbe(MediaPlatform::Probe{.gstreamer = false});
    RyxWarnings::setEnabled(true);
    // The list of warnings is shared by the whole program, so it is emptied for the check on its
    // last entry to concern this element.
    RyxWarnings::clear();
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    EXPECT_TRUE(players.empty());
    EXPECT_FALSE(find::text(host, "Audio playback isn't available on Linux").empty());
    ASSERT_FALSE(RyxWarnings::list().empty());
    EXPECT_EQ(RyxWarnings::list().back().kind, "platform");
    EXPECT_EQ(RyxWarnings::list().back().message,
              "Audio playback (<audio>, sounds) isn't available on Linux: it stays silent.");

    show({{"src", "/b.wav"}, {"controls", "false"}});
    settle();
    EXPECT_TRUE(find::byType<Text>(host).empty()) << "a hidden player shows nothing";
}

TEST_F(AudioElement, BadSourcesShowTheirSentence) {
    show({{"id", "song"}});
    EXPECT_FALSE(find::text(host, "No audio source specified").empty());
    // Without a source the element publishes no readings, so there is not even a false to find.
    EXPECT_EQ(MediaStateRegistry::get("song.playing"), nullptr);

    failLoad = "Could not determine type of stream.";
    show({{"id", "song"}, {"src", "/not-audio.txt"}});
    settle();
    EXPECT_FALSE(find::text(host, "Audio failed to load: Could not determine type of stream.").empty());
    EXPECT_TRUE(player().disposed);
}

TEST_F(AudioElement, AnElementGoneDuringItsLoadDisposesItsPlayer) {
    holdLoads = true;
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    ASSERT_EQ(players.size(), 1u);
    send("seek", "12");
    host.pumpWidget(SizedBox::shrink());
    EXPECT_FALSE(MediaCommandRegistry::hasTarget("song"));
    // Commands lose their target when the element goes, but its readings stay and are set to not
    // playing.
    EXPECT_EQ(reading("playing"), base::Value(false));
    // The load ends after its element has gone. The player must end up disposed, and the seek that
    // was waiting for the load must not be carried out.
    player().finishLoad();
    host.pump();
    EXPECT_TRUE(player().disposed);
    EXPECT_FALSE(called("seek 12"));
}

TEST_F(AudioElement, ANewIdMovesCommandsAndReadingsAndTheyKeepFollowingThePlayer) {
    show({{"id", "song"}, {"src", "/a.wav"}});
    settle();
    show({{"id", "tune"}, {"src", "/a.wav"}});
    host.pump();
    EXPECT_FALSE(MediaCommandRegistry::hasTarget("song"));
    EXPECT_TRUE(MediaCommandRegistry::dispatch("tune", "play", std::nullopt));
    host.pump();
    EXPECT_EQ(MediaStateRegistry::get("tune.playing")->value(), base::Value(true));
    player().movePosition(3);
    EXPECT_EQ(MediaStateRegistry::get("tune.position")->value(), base::Value(std::int64_t{3}));
}

TEST_F(AudioElement, ANetworkDocumentsSourcesStayOnItsServer) {
    NetworkManager::baseUrl = "http://127.0.0.1:9/app/";
    NetworkManager::runningFromFiles = false;
    // With a document from the network, absolute paths and file sources become addresses on its
    // server, and a relative one is resolved against the base's /app/ folder. Only the start of
    // the call is compared, which is enough to tell a url load from a file load.
    std::vector<std::pair<std::string, std::string>> rows = {
        {"/etc/passwd", "load url http://127.0.0.1:9/"},
        {"file:/etc/passwd", "load url http://127.0.0.1:9/"},
        {"file:///etc/passwd", "load url http://127.0.0.1:9/"},
        {"tone.wav", "load url http://127.0.0.1:9/app/tone.wav"},
    };
    for (const auto& [src, load] : rows) {
        show({{"src", src}});
        settle();
        ASSERT_FALSE(player().calls.empty()) << src;
        EXPECT_TRUE(player().calls.front().starts_with(load)) << src << ": " << player().calls.front();
        host.pumpWidget(SizedBox::shrink());
    }
}

} // namespace
} // namespace talvoapps
