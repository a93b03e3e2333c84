/*
 * Checks when the splash gives way and what it shows until then, on the headless host's virtual
 * clock, so that waits of many seconds cost no real time. Each timing test builds a Splash, which
 * writes a logo of a chosen length, starts a boot with a chosen delay and outcome, and notes when
 * and how often on-done is called. The remaining tests check the logo's width, the name that
 * stands in for a broken logo, and the logo file in the source tree.
 */
#include "corvane/ui/first_run/splash_screen.h"

#include "base/error.h"
#include "base/files.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/lottie.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

using corvane::SplashScreen;
using namespace std::chrono_literals;

// The failure comes after the delay, like a real boot that breaks partway. With `fails` set, the
// answer is never returned.
base::Task<bool> bootAfter(base::Duration takes, bool answer, bool fails) {
    co_await base::delay(takes);
    if (fails) throw base::Exception("The ledger could not be opened.");
    co_return answer;
}

/// A logo of `length` at 50 frames a second: a dot that crosses the picture.
std::string logoLasting(base::Duration length) {
    // A frame lasts 20 ms, and one is added because counting starts at 0: 2000 ms gives 101
    // frames, and the last one, frame 100, falls at exactly 2 seconds.
    const auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(length).count() / 20 + 1;
    const std::string op = std::to_string(frames), last = std::to_string(frames - 1);
    return R"({"v":"5.5.2","fr":50,"ip":0,"op":)" + op + R"(,"w":400,"h":200,"ddd":0,"assets":[],
      "layers":[{"ddd":0,"ind":1,"ty":4,"nm":"dot","sr":1,"ip":0,"op":)" +
           op + R"(,"st":0,"bm":0,"ao":0,
        "ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},
          "p":{"a":1,"k":[{"t":0,"s":[20,100,0],"e":[380,100,0],"i":{"x":1,"y":1},"o":{"x":0,"y":0}},{"t":)" +
           last + R"(}]}},
        "shapes":[{"ty":"el","d":1,"p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[30,30]}},
                  {"ty":"fl","c":{"a":0,"k":[0.12,0.83,0.77,1]},"o":{"a":0,"k":100},"r":1}]}]})";
}

/// A splash in a headless window; `doneAt` is the virtual time on-done was called. Without a logo
/// length the logo's file is broken.
struct Splash {
    // The logo is written before the widget is built, since the splash is given only its path. For
    // a broken logo the file exists but its JSON stops in the middle, so it is the parsing that
    // fails and not the opening.
    Splash(base::Duration boot, bool answer, std::optional<base::Duration> logo, bool fails = false) {
        const std::string file = (folder / "logo.json").string();
        EXPECT_TRUE(base::writeFileAtomic(file, logo ? logoLasting(*logo) : std::string("{\"layers\": [")).ok());
        host.pumpWidget(corvane::Talvo::themed(SplashScreen::make({
            .boot = [=] { return bootAfter(boot, answer, fails); },
            .onDone =
                [this] {
                    doneAt = host.clock().now();
                    ++calls;
                },
            .logo = file,
        })));
    }
    /// Moves on to `at` after the start.
    void until(base::Duration at) { host.pump(at - (host.clock().now() - start)); }
    // Turns the noted clock time into time since the start, or nothing while on-done hasn't been
    // called.
    std::optional<base::Duration> done() const {
        if (!doneAt) return std::nullopt;
        return std::chrono::duration_cast<base::Duration>(*doneAt - start);
    }

    corvane::testing::TempFolder folder;
    toolkit::HeadlessHost host{{1280, 720}};
    // Read from the host's clock before the constructor's body shows the splash, so it is declared
    // after `host`. The times in the tests count from here.
    base::TimePoint start = host.clock().now();
    std::optional<base::TimePoint> doneAt;
    int calls = 0;
};

TEST(SplashScreen, GivesWayAfterTheBootTheMinimumAndTheLogo) {
    struct Case {
        const char* name;
        base::Duration boot;
        bool answer;
        std::optional<base::Duration> logo;
        base::Duration doneAt;
    };
    // The splash ends at the latest of three times: the boot, the minimum of 1400 ms and the end
    // of the logo. A boot of 200 ms with a logo of 600 ms thus ends at 1400 ms. An answer of no or
    // a broken logo takes the logo out of the sum, and a very long logo is cut at kLogoCap after
    // the minimum.
    const std::vector<Case> cases = {
        {"a quick boot waits for the minimum, then the logo", 200ms, true, 2000ms, 2000ms},
        {"a quick boot and a short logo wait for the minimum", 200ms, true, 600ms, 1400ms},
        {"a logo that ended during a long boot", 3000ms, true, 2000ms, 3000ms},
        {"a boot that answers no does not wait for the logo", 200ms, false, 5000ms, 1400ms},
        {"a broken logo asset", 200ms, true, std::nullopt, 1400ms},
        {"a logo still running is cut at 12.4 s", 200ms, true, 30000ms, 1400ms + SplashScreen::kLogoCap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Splash splash(c.boot, c.answer, c.logo);
        // Times given to until() count from the start, not from the last call: after 1999 ms, a
        // call for 2020 ms moves the clock by 21 ms.
        splash.until(c.doneAt - 1ms);
        EXPECT_FALSE(splash.done().has_value());
        splash.until(c.doneAt + 20ms);
        ASSERT_TRUE(splash.done().has_value());
        EXPECT_LE(*splash.done(), c.doneAt + 20ms); // within the frame that follows
        // Two more seconds pass so that a second call, for instance when the logo ends after the
        // splash gave way, would be counted.
        splash.until(c.doneAt + 2000ms);
        EXPECT_EQ(splash.calls, 1);
    }
}

TEST(SplashScreen, AFailedBootShowsCouldNotStartFromTheMinimumOn) {
    Splash splash(100ms, true, 2000ms, /*fails=*/true);
    // The boot has already failed at 100 ms, yet the error is held back until the minimum of 1400
    // ms has passed, which lies between this check and the next.
    splash.until(1300ms);
    EXPECT_TRUE(toolkit::find::text(splash.host, "Could not start").empty());
    splash.until(1450ms);
    EXPECT_EQ(toolkit::find::text(splash.host, "Could not start").size(), 1u);
    EXPECT_EQ(toolkit::find::text(splash.host, "The ledger could not be opened.").size(), 1u);
    // By now the logo has long ended, and that must not count as a finished start after a failed
    // boot.
    splash.until(20000ms);
    EXPECT_EQ(splash.calls, 0);
}

// The width is 62% of the window, held between the two limits: 400 would give 248 and is raised to
// 520, 1280 gives 793.6, and 3000 would give 1860 and is cut to 1040.
TEST(SplashScreen, TheLogoIsBetween520And1040Wide) {
    EXPECT_EQ(SplashScreen::logoWidth(400), 520);
    EXPECT_EQ(SplashScreen::logoWidth(1280), 1280 * 0.62);
    EXPECT_EQ(SplashScreen::logoWidth(3000), 1040);
}

TEST(SplashScreen, ABrokenLogoShowsTheNameInWhite) {
    Splash splash(200ms, true, std::nullopt);
    splash.until(100ms);
    auto names = toolkit::find::text(splash.host, "Corvane");
    ASSERT_EQ(names.size(), 1u);
    // The glyphs are white on the dark ground.
    const toolkit::Image frame = splash.host.renderToImage();
    const toolkit::Rect at = names[0].rect;
    int white = 0;
    for (int y = int(at.top); y < int(at.bottom); ++y) {
        // Only fully white, opaque pixels count. The softened edges of the glyphs don't, so the
        // number asked for below is low.
        for (int x = int(at.left); x < int(at.right); ++x) white += frame.colorAt(x, y).value == 0xFFFFFFFFu;
    }
    EXPECT_GT(white, 20);
}

TEST(SplashScreen, TheShippedLogoPlaysAndEndsWithinTheStartCheck) {
    auto logo = toolkit::LottieComposition::loadFile(std::string(base::testing::sourceDir()) +
                                                     "/corvane/assets/animations/logo-splash.json");
    ASSERT_TRUE(logo.ok()) << logo.error().message;
    // The lower bound is the splash's minimum time, so the logo doesn't end before the splash may
    // give way.
    EXPECT_GE((*logo)->duration(), 1400ms);
    EXPECT_LE((*logo)->duration(), 2500ms);
    // The last frame shows the mark in the bar's teal on the splash's ground.
    toolkit::Image last = (*logo)->render((*logo)->frameAt(1), 800, 450);
    const toolkit::Color bar(SplashScreen::kBar);
    // Allows a difference of 3 in each channel, since drawing and blending can shift a colour
    // slightly.
    auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    int teal = 0;
    // Looks at every second pixel in both directions, which is 90,000 of the 360,000 and enough
    // for a mark of this size.
    for (int y = 0; y < last.height(); y += 2) {
        for (int x = 0; x < last.width(); x += 2) {
            const toolkit::Color pixel = last.colorAt(x, y);
            // The picture is drawn without the splash's ground, so the alpha check keeps clear and
            // half-covered pixels out of the count.
            teal += pixel.alpha() == 255 && near(pixel.red(), bar.red()) && near(pixel.green(), bar.green()) &&
                    near(pixel.blue(), bar.blue());
        }
    }
    EXPECT_GT(teal, 100);
}

} // namespace
