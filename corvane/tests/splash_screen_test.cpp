#include "corvane/ui/first_run/splash_screen.h"

#include "base/error.h"
#include "base/task.h"
#include "corvane/ui/talvo.h"
#include "toolkit/host/headless_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using corvane::SplashScreen;
using namespace std::chrono_literals;

base::Task<bool> bootAfter(base::Duration takes, bool answer, bool fails) {
    co_await base::delay(takes);
    if (fails) throw base::Exception("The ledger could not be opened.");
    co_return answer;
}

/// A splash in a headless window; `doneAt` is the virtual time on-done was called.
struct Splash {
    Splash(base::Duration boot, bool answer, std::optional<base::Duration> logo, bool fails = false) {
        host.pumpWidget(corvane::Talvo::themed(SplashScreen::make({
            .boot = [=] { return bootAfter(boot, answer, fails); },
            .onDone =
                [this] {
                    doneAt = host.clock().now();
                    ++calls;
                },
            .logo = logo,
        })));
    }
    /// Moves on to `at` after the start.
    void until(base::Duration at) { host.pump(at - (host.clock().now() - start)); }
    std::optional<base::Duration> done() const {
        if (!doneAt) return std::nullopt;
        return std::chrono::duration_cast<base::Duration>(*doneAt - start);
    }

    toolkit::HeadlessHost host{{1280, 720}};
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
        splash.until(c.doneAt - 1ms);
        EXPECT_FALSE(splash.done().has_value());
        splash.until(c.doneAt + 20ms);
        ASSERT_TRUE(splash.done().has_value());
        EXPECT_LE(*splash.done(), c.doneAt + 17ms); // within the frame that follows
        splash.until(c.doneAt + 40000ms);
        EXPECT_EQ(splash.calls, 1);
    }
}

TEST(SplashScreen, AFailedBootShowsCouldNotStartFromTheMinimumOn) {
    Splash splash(100ms, true, 2000ms, /*fails=*/true);
    splash.until(1300ms);
    EXPECT_TRUE(toolkit::find::text(splash.host, "Could not start").empty());
    splash.until(1450ms);
    EXPECT_EQ(toolkit::find::text(splash.host, "Could not start").size(), 1u);
    EXPECT_EQ(toolkit::find::text(splash.host, "The ledger could not be opened.").size(), 1u);
    splash.until(20000ms);
    EXPECT_EQ(splash.calls, 0);
}

TEST(SplashScreen, TheLogoIsBetween520And1040Wide) {
    EXPECT_EQ(SplashScreen::logoWidth(400), 520);
    EXPECT_EQ(SplashScreen::logoWidth(1280), 1280 * 0.62);
    EXPECT_EQ(SplashScreen::logoWidth(3000), 1040);
}

} // namespace
