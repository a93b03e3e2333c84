#include "talvoapps/src/tags/builders/video_builders.h"

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/tests/media/fake_audio_player.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvoapps {
namespace {

using namespace toolkit;
using testing::FakeAudioPlayer;

class VideoElement : public ::testing::Test {
protected:
    void SetUp() override {
        MediaPlatform::setProbe(MediaPlatform::Probe{.gstreamer = true, .audio = true, .video = true});
        MediaPlatform::install();
        AudioPlayers::setVideoFactory([this] {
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
        host.pumpWidget(SizedBox::shrink());
        ElementRunHooks::resetHooks();
        AudioPlayers::setVideoFactory(nullptr);
    }

    void show(TagAttributes attributes, double width = 320) {
        auto record = TagData::element("video", std::move(attributes));
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.width = width, .child = VideoBuilders::buildVideo(record, 0, 1, {})({})})}));
    }
    void settle() { host.pump(std::chrono::milliseconds(200)); }
    void send(const std::string& verb, std::optional<std::string> argument = std::nullopt) {
        EXPECT_TRUE(MediaCommandRegistry::dispatch("v", verb, argument));
        host.pump();
    }
    base::Value reading(const std::string& name) {
        RyxVariablePtr notifier = MediaStateRegistry::get("v." + name);
        return notifier ? notifier->value() : base::Value();
    }
    FakeAudioPlayer& player() { return *players.back(); }
    bool shows(const std::string& key) { return !find::byKey(host, makeKey(key)).empty(); }
    Size boxSize() {
        auto found = find::byKey(host, makeKey("video-box"));
        return found.size() == 1 ? found.front().rect.size() : Size{};
    }

    HeadlessHost host{{400, 600}};
    std::vector<std::shared_ptr<FakeAudioPlayer>> players;
    std::vector<std::string> events;
    std::optional<std::string> failLoad;
    bool holdLoads = false;
};

TEST_F(VideoElement, TheBoxIsNineSixteenthsOfTheWidthUnlessAHeightReads) {
    std::vector<std::pair<std::string, double>> rows = {{"", 180}, {"abc", 180}, {"240", 240}, {"-5", 180}};
    for (const auto& [height, expected] : rows) {
        TagAttributes attributes{{"src", "/v.mp4"}};
        if (!height.empty()) attributes.set("height", height);
        show(attributes);
        settle();
        EXPECT_EQ(boxSize(), (Size{320, expected})) << height;
        host.pumpWidget(SizedBox::shrink());
    }
}

TEST_F(VideoElement, AnUnknownFitIsContainAndANewFitIsANewElement) {
    show({{"src", "/v.mp4"}, {"fit", "stretch"}});
    settle();
    EXPECT_FALSE(find::byKey(host, makeKey("video_/v.mp4|contain")).empty());
    show({{"src", "/v.mp4"}, {"fit", "cover"}});
    settle();
    EXPECT_FALSE(find::byKey(host, makeKey("video_/v.mp4|cover")).empty());
    EXPECT_EQ(players.size(), 2u);
    EXPECT_TRUE(players.front()->disposed);
}

TEST_F(VideoElement, OnlyTheLastSeekBeforeSetUpIsApplied) {
    holdLoads = true;
    show({{"id", "v"}, {"src", "/v.mp4"}});
    send("seek", "30");
    settle();
    send("seek", "12");
    send("play");
    EXPECT_TRUE(events.empty());
    player().finishLoad();
    host.pump();
    const auto& calls = player().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "seek 12"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "seek 30"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "play"), 0) << "other commands before set-up are dropped";
    EXPECT_EQ(events, std::vector<std::string>{"seek"});
}

TEST_F(VideoElement, CommandsOnAReadyPlayer) {
    show({{"id", "v"}, {"src", "/v.mp4"}, {"volume", "0.5"}});
    settle();
    player().calls.clear();
    send("seek", "abc");
    EXPECT_TRUE(player().calls.empty());
    EXPECT_EQ(events, std::vector<std::string>{"seek"});
    events.clear();
    send("seek");
    EXPECT_TRUE(events.empty());
    send("speed", "10");
    EXPECT_EQ(player().speed_, 4);
    EXPECT_EQ(events, std::vector<std::string>{"speed"});
    EXPECT_EQ(reading("speed"), base::Value(1.0)) << "the reading follows the player's next change";
    player().movePosition(1);
    EXPECT_EQ(reading("speed"), base::Value(4.0));
    send("mute");
    EXPECT_EQ(player().volume_, 0);
    send("mute");
    EXPECT_EQ(player().volume_, 0.5);
    send("volume", "2");
    EXPECT_EQ(player().volume_, 1);
}

TEST_F(VideoElement, StopFiresStopThenPauseAndTheEndCompletesOnce) {
    show({{"id", "v"}, {"src", "/v.mp4"}});
    settle();
    player().reportDuration(8);
    send("play");
    send("stop");
    EXPECT_EQ(events, (std::vector<std::string>{"play", "stop", "pause"}));
    EXPECT_EQ(player().position_, 0);
    events.clear();
    send("play");
    player().reachEnd();
    host.pump();
    player().movePosition(8);
    EXPECT_EQ(events, (std::vector<std::string>{"play", "complete"}));
    EXPECT_EQ(reading("playing"), base::Value(false));
    events.clear();
    send("play");
    player().movePosition(2);
    send("pause");
    EXPECT_EQ(events, (std::vector<std::string>{"play", "pause"}));
}

TEST_F(VideoElement, APosterStaysUntilPlaybackStarts) {
    show({{"id", "v"}, {"src", "/v.mp4"}, {"poster", "/p.png"}});
    EXPECT_TRUE(shows("video-poster")) << "the poster with a ring while setting up";
    settle();
    EXPECT_TRUE(shows("video-play-badge"));
    EXPECT_FALSE(shows("video-clock"));
    EXPECT_FALSE(shows("video-overlay:paused"));
    auto poster = find::byKey(host, makeKey("video-poster"));
    ASSERT_EQ(poster.size(), 1u);
    host.tapAt(poster.front().rect.center());
    host.pump();
    EXPECT_FALSE(shows("video-poster"));
    EXPECT_TRUE(shows("video-clock"));
    EXPECT_EQ(reading("playing"), base::Value(true));

    show({{"id", "v"}, {"src", "/w.mp4"}, {"poster", "/p.png"}});
    settle();
    send("toggle");
    EXPECT_FALSE(shows("video-poster")) << "a toggle command also dismisses the poster";
}

TEST_F(VideoElement, FramesAreShownAtTheirSizeAndTheClockUsesTheAudioFormat) {
    show({{"id", "v"}, {"src", "/v.mp4"}});
    settle();
    player().reportDuration(3723);
    player().showFrame(160, 120);
    send("play");
    EXPECT_EQ(find::byType<RawImage>(host).size(), 1u);
    auto clock = find::byKey(host, makeKey("video-clock"));
    ASSERT_EQ(clock.size(), 1u);
    EXPECT_EQ(static_cast<const Text&>(clock.front().widget()).args.text, "00:00 / 1:02:03");
    auto overlay = find::byKey(host, makeKey("video-overlay:playing"));
    ASSERT_EQ(overlay.size(), 1u);
    host.tapAt(overlay.front().rect.center());
    host.pump();
    EXPECT_EQ(reading("playing"), base::Value(false));
}

// A video out of view rebuilds nothing at a report or a frame; the frame that brings it back
// shows where the player is and its newest picture.
TEST_F(VideoElement, AVideoOutOfViewShowsThePositionInTheFrameThatBringsItBack) {
    auto controller = ScrollController::make();
    auto record = TagData::element("video", {{"id", "v"}, {"src", "/v.mp4"}});
    host.pumpWidget(SingleChildScrollView::make({
        .controller = controller,
        .child = Column::make(
            {.children = {VideoBuilders::buildVideo(record, 0, 1, {})({}), SizedBox::make({.height = 1000})}}),
    }));
    settle();
    player().reportDuration(600);
    player().showFrame(160, 120);
    send("play");
    player().movePosition(65);
    host.pump();
    auto clockText = [&] {
        auto found = find::byKey(host, makeKey("video-clock"));
        return found.size() == 1 ? static_cast<const Text&>(found.front().widget()).args.text : std::string();
    };
    auto frameWidth = [&] {
        auto found = find::byKey(host, makeKey("video-frame"));
        return found.size() == 1 ? static_cast<const RawImage&>(found.front().widget()).args.image->width() : 0;
    };
    EXPECT_EQ(clockText(), "01:05 / 10:00");
    EXPECT_EQ(frameWidth(), 160);
    controller->jumpTo(500);
    host.pump();
    const int rebuilds = host.buildOwner().rebuildCount();
    for (double at : {70.0, 130.0, 200.0}) {
        player().movePosition(at);
        player().showFrame(200, 100);
        host.pump(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(host.buildOwner().rebuildCount(), rebuilds) << "reports and frames out of view rebuild nothing";
    EXPECT_EQ(reading("position"), base::Value(std::int64_t{200})) << "the readings follow the player";
    player().position_ = 201.5; // the player has moved on since its last report
    controller->jumpTo(0);
    host.pump();
    EXPECT_EQ(clockText(), "03:21 / 10:00");
    EXPECT_EQ(frameWidth(), 200) << "the newest picture";
    EXPECT_FALSE(host.pipelineOwner().hasDirtyNodes()) << "built, laid out and painted in that frame";
    // Half in view is in view: each report rebuilds it again.
    controller->jumpTo(100);
    host.pump();
    player().movePosition(202);
    host.pump();
    EXPECT_EQ(clockText(), "03:22 / 10:00");
}

TEST_F(VideoElement, TheScrubStripSeeksWherePressed) {
    show({{"id", "v"}, {"src", "/v.mp4"}});
    settle();
    player().reportDuration(100);
    send("play");
    auto strip = find::byKey(host, makeKey("video-scrub"));
    ASSERT_EQ(strip.size(), 1u);
    const Rect area = strip.front().rect;
    player().calls.clear();
    host.tapAt({area.left + area.width() / 4, area.top + area.height() / 2});
    host.pump();
    ASSERT_FALSE(player().calls.empty());
    EXPECT_EQ(player().calls.back(), "seek 25");
    host.dragFrom({area.left + 10, area.top + 10}, {area.width() / 2, 0});
    host.pump();
    EXPECT_EQ(reading("playing"), base::Value(true)) << "a drag plays again when it was playing";
    EXPECT_NE(std::find(player().calls.begin(), player().calls.end(), "pause"), player().calls.end());
}

TEST_F(VideoElement, FailuresAndPlaceholders) {
    failLoad = "no decoder for video/x-h265";
    show({{"id", "v"}, {"src", "/v.mkv"}});
    settle();
    EXPECT_FALSE(find::text(host, "This video can't be played.").empty());
    EXPECT_TRUE(player().disposed);

    show({{"id", "v"}, {"src", "/w.mkv"}, {"poster", "/p.png"}});
    settle();
    EXPECT_TRUE(shows("video-poster-note"));
    EXPECT_TRUE(shows("video-poster"));

    show({{"id", "v"}});
    EXPECT_FALSE(find::text(host, "No video source specified").empty());

    MediaPlatform::setProbe(MediaPlatform::Probe{.gstreamer = false});
    RyxWarnings::setEnabled(true);
    RyxWarnings::clear();
    show({{"id", "v"}, {"src", "/v.mp4"}});
    EXPECT_FALSE(find::text(host, "Video isn't available on Linux").empty());
    ASSERT_FALSE(RyxWarnings::list().empty());
    EXPECT_EQ(RyxWarnings::list().back().message, "Video (<video>) isn't available on Linux: a placeholder is shown.");
}

} // namespace
} // namespace talvoapps
