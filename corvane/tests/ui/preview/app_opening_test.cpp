/*
 * Checks how long the app opening lasts, what it shows and that its done action runs at most once.
 * Each test writes its splash or animation into a temporary folder, shows the opening and advances
 * the headless host's clock frame by frame, so no real time is spent waiting. The done action
 * stores the time since the opening was shown, and the tests compare it with the expected stay
 * plus a fade of about 320 ms.
 */
#include "corvane/ui/preview/app_opening.h"

#include "base/files.h"
#include "base/loop.h"
#include "corvane/tests/test_support.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/// A Lottie document of `frames` frames at `rate` frames a second: a square that grows.
std::string animationOf(int frames, int rate) {
    // The same frame count ends both the document and its layer, so the square lasts for the whole
    // animation. The length in seconds is frames / rate, so 90 frames at 30 last 3 seconds.
    const std::string n = std::to_string(frames);
    return R"({"v":"5.5.2","fr":)" + std::to_string(rate) + R"(,"ip":0,"op":)" + n +
           R"(,"w":100,"h":60,"ddd":0,"assets":[],
      "layers":[{"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ip":0,"op":)" +
           n + R"(,"st":0,"bm":0,"ao":0,
        "ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,30,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
        "shapes":[{"ty":"gr","nm":"g","it":[
          {"ty":"rc","d":1,"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"s":{"a":0,"k":[40,40]}},
          {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},
          {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";
}

/// A 4 × 4 PNG of one colour.
std::string bluePng() {
    toolkit::Image image = toolkit::Image::create(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) reinterpret_cast<std::uint32_t*>(image.data() + y * image.stride())[x] = 0xFF3366CC;
    // The pixels were written straight into the buffer, so the image has to be told of the change
    // before it is encoded.
    image.markDirty();
    return image.encodePng();
}

class AppOpeningTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = temp / name;
        EXPECT_TRUE(base::writeFile(path, bytes).ok());
        return path.string();
    }
    /// Shows the opening at time zero; the done action notes when it runs.
    void show(std::optional<std::string> splash, std::optional<std::string> animation) {
        // The start is taken before the widget is mounted, so the measured time includes the first
        // frame.
        start = host.clock().now();
        host.pumpWidget(toolkit::SizedBox::make({.width = 393,
                                                 .height = 852,
                                                 .child = AppOpening::make({.key = toolkit::makeKey("opening"),
                                                                            .splash = std::move(splash),
                                                                            .animation = std::move(animation),
                                                                            .onEnded = [this] {
                                                                                ++ended;
                                                                                endedAt = host.clock().now() - start;
                                                                            }})}));
    }
    /// Frames until the done action has run or `limit` has passed.
    void runFor(base::Duration limit) {
        // The limit counts from when the opening was shown, not from this call. After
        // runFor(500ms), a runFor(4s) stops 4 seconds after the start, not 4.5.
        const auto until = start + limit;
        while (host.clock().now() < until && ended == 0) host.pump(10ms);
    }
    void tap() {
        host.tapAt({200, 400});
        host.pump();
    }
    static long ms(base::Duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    testing::TempFolder temp;
    toolkit::HeadlessHost host{{393, 852}};
    base::TimePoint start{};
    int ended = 0;
    base::Duration endedAt{};
};

TEST_F(AppOpeningTest, WithNeitherFileItEndsAfterTheFade) {
    show(std::nullopt, std::nullopt);
    runFor(2s);
    EXPECT_EQ(ended, 1);
    // With nothing to show there is no stay, and the 320 ms are the fade alone.
    EXPECT_NEAR(ms(endedAt), 320, 40);
}

TEST_F(AppOpeningTest, MissingFilesCountAsNotSet) {
    // Paths are given here but no file exists at them. The timing must match the case with no
    // paths at all.
    show((temp / "gone.png").string(), (temp / "gone.json").string());
    runFor(2s);
    EXPECT_NEAR(ms(endedAt), 320, 40);
}

TEST_F(AppOpeningTest, ASplashAloneStays1600MillisecondsThenFades) {
    show(file("splash.png", bluePng()), std::nullopt);
    runFor(4s);
    EXPECT_EQ(ended, 1);
    // The stay of 1600 ms plus the fade of 320 ms makes 1920.
    EXPECT_NEAR(ms(endedAt), 1920, 40);
}

TEST_F(AppOpeningTest, ATapSkipsToTheFade) {
    show(file("splash.png", bluePng()), std::nullopt);
    runFor(500ms);
    tap();
    runFor(4s);
    // The tap at 500 ms cuts the stay short but not the fade: 500 + 320 = 820.
    EXPECT_NEAR(ms(endedAt), 820, 40);
}

TEST_F(AppOpeningTest, AnAnimationOf90FramesAt30FpsFadesAtThreeSeconds) {
    show(file("splash.png", bluePng()), file("opening.json", animationOf(90, 30)));
    // The animation gets a moment to load before the test looks for it.
    host.pump(100ms);
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("opening-animation")).size(), 1u);
    runFor(6s);
    EXPECT_EQ(ended, 1);
    // The animation's own length replaces the 1600 ms of the splash: 90 / 30 = 3 seconds, and 3000
    // + 320 = 3320.
    EXPECT_NEAR(ms(endedAt), 3320, 60);
}

TEST_F(AppOpeningTest, TwoTapsDuringTheFadeRunTheDoneActionOnce) {
    show(file("splash.png", bluePng()), std::nullopt);
    runFor(300ms);
    // This tap starts the fade at about 300 ms, so it would end near 620. The next two taps come
    // at about 400 and 500, while it is still running, and must not start it again.
    tap();
    host.pump(100ms);
    tap();
    host.pump(100ms);
    tap();
    host.pump(2s);
    EXPECT_EQ(ended, 1);
}

TEST_F(AppOpeningTest, GoingAwayBeforeTheEndRunsNothing) {
    show(file("splash.png", bluePng()), file("opening.json", animationOf(90, 30)));
    host.pump(500ms);
    // The opening is removed at 500 ms, long before its end at about 3320. The 5 seconds that
    // follow would reveal a timer still running.
    host.pumpWidget(toolkit::SizedBox::make({}));
    host.pump(5s);
    EXPECT_EQ(ended, 0);
}

// An empty file, a renamed PNG and JSON of another shape draw nothing and end after the first frame.
TEST_F(AppOpeningTest, AnAnimationThatCannotBePlayedEndsAfterItsFirstFrame) {
    for (const std::string& bytes : {std::string(), bluePng(), std::string(R"({"hello": "world"})")}) {
        ended = 0;
        show(std::nullopt, file("bad.json", bytes));
        runFor(2s);
        EXPECT_EQ(ended, 1);
        // The bound leaves room for the 320 ms fade and a few frames, but not for a splash's stay.
        EXPECT_LE(ms(endedAt), 400);
        EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("opening-animation")).empty());
        // The opening has the same key on each pass, so it is unmounted here. Otherwise the next
        // show would update the finished one instead of starting anew.
        host.pumpWidget(toolkit::SizedBox::make({}));
    }
}

} // namespace
} // namespace corvane
