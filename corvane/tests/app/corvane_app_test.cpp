#include "corvane/app/corvane_app.h"

#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/services/program/first_run.h"
#include "corvane/tests/test_support.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// A throw-away home of a returning start: HOME and the XDG folders in a temporary folder, and the
/// first run's texts seen.
struct ReturningHome {
    testing::TempFolder home;
    testing::ScopedEnv homeEnv{"HOME", home.string()};
    testing::ScopedEnv config{"XDG_CONFIG_HOME", (home / ".config").string()};
    testing::ScopedEnv data{"XDG_DATA_HOME", (home / ".local/share").string()};
    testing::ScopedEnv documents{"XDG_DOCUMENTS_DIR", nullptr};
    base::Preferences preferences{home / "preferences.json"};

    FirstRun firstRun() {
        EXPECT_TRUE(preferences.setBool(FirstRun::kSeenKey, true).ok());
        return base::runTask(FirstRun::load(preferences));
    }
};

// A returning start in an empty home shows the plain "opening" area while it boots; the view the
// bootstrap then chooses cross-fades in over 150 ms while the plain area fades out beside it.
TEST(CorvaneAppTest, TheViewAfterTheOpeningAreaCrossFadesInOver150Milliseconds) {
    ReturningHome returning;
    base::Preferences& preferences = returning.preferences;
    const FirstRun firstRun = returning.firstRun();

    toolkit::HeadlessHost host{{1280, 720}};
    host.pumpWidget(CorvaneApp::make({.firstRun = firstRun, .preferences = &preferences}));
    auto shows = [&](const char* key) { return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty(); };
    EXPECT_TRUE(shows("opening"));

    auto chosen = [&] { return shows("terms") || shows("cockpit"); };
    for (int i = 0; i < 300 && !chosen(); ++i) {
        base::Loop::runUntil(chosen, 16);
        host.pump(16ms);
    }
    ASSERT_TRUE(chosen()) << "the bootstrap of an empty home finishes";
    host.pump(0ms); // the switch's first tick, its time zero
    host.pump(75ms);
    EXPECT_TRUE(shows("opening")) << "the plain area is still fading out";
    host.pump(80ms);
    host.pump(0ms); // the frame that drops the finished one
    EXPECT_FALSE(shows("opening")) << "gone once the 150 ms are over";
    EXPECT_TRUE(chosen());
    host.pumpWidget(toolkit::SizedBox::make({}));
}

// The view the bootstrap chooses waits for the fonts the program registers at start (its icons are
// drawn with the icon font), so its first frame draws them: a boot that ends first keeps the
// opening area until they are ready, and no longer than the bound, so fonts that never come (a cold
// cache, a stuck disk) never hold the window.
TEST(CorvaneAppTest, TheChosenViewWaitsForTheFontsAfterTheBootWithinABound) {
    struct Row {
        const char* name;
        std::optional<base::Duration> fontsAfter; ///< when the fonts are ready after being asked; never without
    };
    const Row rows[] = {{"fonts soon", 30ms}, {"fonts never", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReturningHome returning;
        base::Preferences& preferences = returning.preferences;
        const FirstRun firstRun = returning.firstRun();

        base::Completer<void> fonts;
        bool asked = false;
        toolkit::HeadlessHost host{{1280, 720}};
        host.pumpWidget(CorvaneApp::make({.firstRun = firstRun, .preferences = &preferences, .fontsReady = [&] {
                                              asked = true;
                                              return fonts.task();
                                          }}));
        auto shows = [&](const char* key) { return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty(); };
        auto chosen = [&] { return shows("terms") || shows("cockpit"); };
        for (int i = 0; i < 300 && !asked; ++i) {
            base::Loop::runUntil([&] { return asked; }, 16);
            if (!asked) host.pump(16ms);
        }
        ASSERT_TRUE(asked) << "the bootstrap of an empty home finishes and waits for the fonts";
        // From here the clock moves only by the steps below: the wait began at most now.
        base::Duration waited{};
        auto step = [&](base::Duration by) {
            host.pump(by);
            waited += by;
            base::Loop::runPending();
            host.pump(0ms);
        };
        const base::Duration ready = row.fontsAfter.value_or(CorvaneApp::kMostFontWait);
        while (waited + 10ms < ready) {
            step(10ms);
            EXPECT_TRUE(shows("opening"));
            ASSERT_FALSE(chosen()) << "no view is chosen before the fonts are ready, " << waited.count() << " in";
        }
        if (row.fontsAfter) fonts.complete();
        step(ready - waited);
        for (int i = 0; i < 100 && !chosen(); ++i) base::Loop::runUntil(chosen, 16);
        host.pump(0ms);
        EXPECT_TRUE(chosen()) << "the chosen view comes once they are, or at the bound";
        host.pumpWidget(toolkit::SizedBox::make({}));
    }
}

} // namespace
} // namespace corvane
