// The lottie element: reduced motion with and without repeat, autoplay once a third is on screen,
// "offscreen" play, commands, and the warnings of missing and broken sources.

#include "talvoapps/src/charts/pictures/lottie_builders.h"

#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace talvoapps {
namespace {

/// A 100 × 50 document of `frames` frames at 50 a second: a red square.
std::string squareDocument(int frames) {
    // The frame count goes in twice, as the end of the document and of its one layer, so the
    // square stays visible for the whole run. At 50 frames a second, 25 frames last half a second.
    return R"({"v":"5.5.2","fr":50,"ip":0,"op":)" + std::to_string(frames) + R"(,"w":100,"h":50,"ddd":0,"assets":[],
      "layers":[{"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ip":0,"op":)" +
           std::to_string(frames) + R"(,"st":0,"bm":0,"ao":0,
        "ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,25,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
        "shapes":[{"ty":"gr","nm":"g","it":[
          {"ty":"rc","d":1,"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"s":{"a":0,"k":[40,40]}},
          {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},
          {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";
}

// Writes one good document and one cut off in the middle into a folder of its own, and switches
// warnings on. Tests build an element with lottie(), settle() until it has loaded, and then read
// what happened through event().
class LottieTest : public ::testing::Test {
protected:
    LottieTest() {
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("corvane-lottie-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // A constructor can't use ASSERT, which returns from the function, so EXPECT reports a
        // failed write.
        EXPECT_TRUE(base::writeFileAtomic((folder / "square.json").string(), squareDocument(25)).ok());
        EXPECT_TRUE(base::writeFileAtomic((folder / "broken.json").string(), "{\"v\": \"5\", \"layers\": [").ok());
        RyxWarnings::setEnabled(true);
    }
    ~LottieTest() override { std::filesystem::remove_all(folder); }

    // Gives the element the id "anim", the name under which event() finds its reading and under
    // which commands reach it. An id passed in by a test is replaced.
    toolkit::WidgetPtr lottie(TagAttributes attributes) {
        auto record = std::make_shared<TagData>();
        record->tag = "lottie";
        attributes.set("id", "anim");
        record->attributes = std::move(attributes);
        return LottieBuilders::buildLottie(record, 0, 1, {})({});
    }
    // A missing reading and a value that is not a string both come back as "", so tests read "" as
    // no event so far.
    std::string event() {
        RyxVariablePtr reading = MediaStateRegistry::get("anim.event");
        return reading && reading->value().isString() ? reading->value().asString() : "";
    }
    /// Frames until the document has loaded and the start after it has run.
    void settle(int frames = 4) {
        // Four frames move the clock by 64 ms, far less than the 500 ms of the square, so settling
        // can't finish a run by itself.
        for (int i = 0; i < frames; ++i) {
            host.pump(std::chrono::milliseconds(16));
            base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 2000);
        }
    }
    std::string src(const char* name) { return (folder / name).string(); }

    std::filesystem::path folder;
    toolkit::HeadlessHost host{{400, 600}, 1};
};

TEST_F(LottieTest, ReducedMotionShowsTheLastFrameAndEndsOnce) {
    // Reports reduced motion as switched on and drops the observer, so the setting can't change
    // during the test.
    auto still = ReducedMotion::source().scoped({.read = [] { return true; }, .observe = [](std::function<void()>) {}});
    struct Case {
        std::string repeat;
        std::string event;
    };
    // Even a still picture reports its end, and repeat decides the name of the event: "loop" when
    // repeating and "complete" otherwise.
    for (const Case& c : {Case{"true", "loop"}, Case{"false", "complete"}}) {
        // Without the reset, the event of the first case could still be there when the second one
        // is read.
        MediaStateRegistry::reset();
        host.pumpWidget(toolkit::Align::make({.child = lottie({{"src", src("square.json")}, {"repeat", c.repeat}})}));
        settle();
        EXPECT_EQ(event(), c.event) << c.repeat;
        // Nothing runs on: no new cycle, no second event.
        RyxVariablePtr reading = MediaStateRegistry::get("anim.event");
        ASSERT_TRUE(reading);
        int fired = 0;
        base::ListenerId id = reading->addListener([&fired] { ++fired; });
        // Two seconds would hold four cycles of the half-second square, so a running loop would be
        // noticed.
        host.pump(std::chrono::seconds(2));
        EXPECT_EQ(fired, 0) << c.repeat;
        EXPECT_TRUE(host.pumpAndSettle(30).ok()) << c.repeat;
        // The listener refers to the local counter, so it has to go before this round of the loop
        // ends.
        reading->removeListener(id);
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(LottieTest, AutoplayWaitsUntilAThirdIsOnScreenUnlessOffscreenPlays) {
    // The spaces and capitals in " PLAY " check that the value is read without regard to either.
    for (std::string offscreen : {"", " PLAY "}) {
        MediaStateRegistry::reset();
        auto scroll = std::make_shared<toolkit::ScrollController>();
        // The spacer puts the element's top at 1000 in a view 600 high, so it starts out 400 px
        // below the visible part.
        host.pumpWidget(toolkit::SingleChildScrollView::make(
            {.controller = scroll,
             .child = toolkit::Column::make(
                 {.children = {toolkit::SizedBox::make({.height = 1000.0}),
                               lottie({{"src", src("square.json")}, {"offscreen", offscreen}})}})}));
        settle();
        // One second is twice the length of the square, so an element that plays has finished by
        // now.
        host.pump(std::chrono::seconds(1));
        bool played = event() == "complete";
        EXPECT_EQ(played, !offscreen.empty()) << offscreen;
        if (played) continue;
        // 60 px of 200 in view is not enough; 100 px is.
        scroll->jumpTo(460);
        // Scrolled to 460, the view ends at 1060 and shows 60 px, under a third of 200. At 500 it
        // shows 100 px, which is half.
        host.pump(std::chrono::seconds(1));
        EXPECT_EQ(event(), "");
        scroll->jumpTo(500);
        host.pump(std::chrono::seconds(1));
        EXPECT_EQ(event(), "complete");
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(LottieTest, CommandsAndRepeatingLoops) {
    host.pumpWidget(toolkit::Align::make(
        {.child =
             lottie({{"src", src("square.json")}, {"autoplay", "false"}, {"repeat", "true"}, {"action-loop", ""}})}));
    settle();
    // With autoplay off, a full second passes without an event, so the loop seen later comes from
    // the play command.
    host.pump(std::chrono::seconds(1));
    EXPECT_EQ(event(), "");
    MediaCommandRegistry::dispatch("anim", "play", std::nullopt);
    // 600 ms is just over one cycle of 500 ms, enough for the first "loop".
    host.pump(std::chrono::milliseconds(600));
    EXPECT_EQ(event(), "loop");
    MediaCommandRegistry::dispatch("anim", "stop", std::nullopt);
    host.pump(std::chrono::seconds(1));
    // A repeating animation keeps asking for frames, so settling succeeds because the stop command
    // ended it.
    EXPECT_TRUE(host.pumpAndSettle(30).ok());
}

TEST_F(LottieTest, MissingAndBrokenSourcesWarnOnce) {
    host.pumpWidget(toolkit::Align::make({.child = lottie({{"src", src("broken.json")}})}));
    settle();
    // The same broken file with another attribute: the element is built anew, yet the warning must
    // not be added a second time.
    host.pumpWidget(toolkit::Align::make({.child = lottie({{"src", src("broken.json")}, {"width", "100"}})}));
    settle();
    // Built by hand because lottie() sets an id, and the message has a different form without one.
    auto record = std::make_shared<TagData>();
    record->tag = "lottie";
    host.pumpWidget(toolkit::Align::make({.child = LottieBuilders::buildLottie(record, 0, 1, {})({})}));
    host.pumpWidget(toolkit::Align::make({.child = lottie({})}));
    std::vector<std::string> messages;
    // Other parts may add warnings to the same list, so those of this kind are picked out, in the
    // order they were raised.
    for (const RyxWarning& warning : RyxWarnings::list())
        if (warning.kind == "lottie") messages.push_back(warning.message);
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(messages.size(), 3u);
    // Compares the beginning alone, since the reason after the colon comes from whatever failed to
    // read the file.
    EXPECT_TRUE(messages[0].starts_with("<lottie src=\"" + src("broken.json") + "\"> could not be loaded: "));
    EXPECT_EQ(messages[1], "<lottie> has no src=, so it shows nothing.");
    EXPECT_EQ(messages[2], "<lottie id=\"anim\"> has no src=, so it shows nothing.");
}

} // namespace
} // namespace talvoapps
