// The window's size under a real window manager (openbox): a first start opens maximised, with
// 1280 by 720 as its size once unmaximised; a size the user gives it by dragging the frame's corner
// comes back on the next start, after File → Quit, after closing the window straight after the
// drag, after the session's SIGTERM and after the Quit of the first run's texts; a window left
// maximised opens maximised and gives back its own size when restored; and a stored frame larger
// than the screen, or off it, brings the window back on the screen.

#include "base/json.h"
#include "base/preferences.h"
#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using scenario::Scenario;
using toolkit::Rect;
using toolkit::Size;

/// "WxH", and "WxH at X,Y" for a rectangle: what a failed comparison prints.
std::string shown(Size size) { return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)); }
std::string shown(const Rect& rect) {
    return shown(rect.size()) + " at " + std::to_string(int(rect.left)) + "," + std::to_string(int(rect.top));
}

std::filesystem::path preferencesOf(const Scenario& s) {
    return s.home() / ".local/share/dev.corvane.Corvane/preferences.json";
}

/// Offline, with the runner's frame log in the program's log: a failed wait shows how the window
/// was framed.
scenario::Environment withFrameLog() {
    scenario::Environment env = scenario::kOffline;
    env.emplace_back("CORVANE_FRAME_DEBUG", "1");
    return env;
}

/// The stored frame's JSON, or none.
std::optional<base::Value> storedFrame(const Scenario& s) {
    base::Preferences preferences(preferencesOf(s));
    auto json = base::parseJson(preferences.getString("window_frame.v1"));
    if (!json.ok()) return std::nullopt;
    return json.value();
}

/// The size the window memory stored, or an empty size.
Size storedSize(const Scenario& s) {
    std::optional<base::Value> json = storedFrame(s);
    if (!json) return {};
    return {json->get("w").asDouble(), json->get("h").asDouble()};
}

/// Whether the window memory stored the window as maximised.
bool storedMaximised(const Scenario& s) {
    std::optional<base::Value> json = storedFrame(s);
    return json && json->get("maximized").isBool() && json->get("maximized").asBool();
}

/// Waits until the window stands at `size` on the X server and the program has laid itself out
/// at it.
bool waitForSize(Scenario& s, Size size) {
    return s.waitUntil("the window to come back at " + shown(size), [&](const scenario::Listing& listing) {
        return s.x().geometry(s.window()).size() == size && listing.size == size;
    });
}

bool quitFromTheFileMenu(Scenario& s) {
    return s.click("menubar-File") && s.waitForKey("menu-Quit").has_value() && s.waitForStillness() &&
           s.click("menu-Quit") && s.program().waitForExit() == 0;
}

TEST(WindowSize, ASizeGivenThroughTheWindowManagerComesBackOnTheNextStart) {
    Scenario s("window-size", {.width = 1920, .height = 1080, .windowManager = true});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    EXPECT_EQ(s.x().windowManager(), "Openbox");
    ASSERT_TRUE(s.agreeToPetBlue(withFrameLog()));
    EXPECT_TRUE(s.maximised()) << "a first start opens maximised";
    s.shot("first-start");

    ASSERT_TRUE(s.toggleMaximised());
    EXPECT_EQ(shown(s.x().geometry(s.window()).size()), "1280x720") << "the size of an unmaximised first window";
    ASSERT_TRUE(s.resize({1480, 840}));
    const Rect left = s.x().frame(s.window());
    s.shot("resized");
    ASSERT_TRUE(quitFromTheFileMenu(s));

    scenario::chooseAppearance(s, "dark");
    s.start({}, withFrameLog());
    ASSERT_TRUE(waitForSize(s, {1480, 840}));
    EXPECT_FALSE(s.maximised()) << "a restored size is the unmaximised window's";
    EXPECT_EQ(shown(s.x().frame(s.window())), shown(left)) << "the window comes back where it was left";
    ASSERT_TRUE(s.waitForKey(s.appKey("petBlue")));
    s.shot("restored-dark");

    // Closed through the window manager at once after the drag: the last size is kept all the same.
    ASSERT_TRUE(s.resize({1200, 700}));
    s.press("alt+F4");
    ASSERT_EQ(s.program().waitForExit(), 0);
    EXPECT_EQ(shown(storedSize(s)), "1200x700");

    scenario::chooseAppearance(s, "light");
    s.start({}, withFrameLog());
    ASSERT_TRUE(waitForSize(s, {1200, 700}));
    ASSERT_TRUE(s.waitForKey(s.appKey("petBlue")));
    s.shot("restored-light");
}

struct MaximisedCase {
    int width;
    int height;
    const char* appearance;
    Size own; ///< the window's own size before it is maximised; at least 900x600: the size a start gives is never under
              ///< 800x560
};

// A window left maximised opens maximised on the next start, and the user's restore gives back the
// size it had before; the session's SIGTERM keeps the window's last size as File → Quit does.
TEST(WindowSize, AWindowLeftMaximisedOpensMaximisedAndRestoresToItsOwnSize) {
    const std::vector<MaximisedCase> cases = {
        {1280, 720, "light", {900, 600}},
        {1920, 1080, "dark", {1400, 820}},
    };
    for (const MaximisedCase& row : cases) {
        const std::string name = "window-maximised-" + std::to_string(row.width);
        SCOPED_TRACE(name);
        Scenario s(name, {.width = row.width, .height = row.height, .windowManager = true});
        if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
        scenario::chooseAppearance(s, row.appearance);
        ASSERT_TRUE(s.agreeToPetBlue(withFrameLog()));
        s.stop();
        // A size of its own from an earlier run: at 1280x720 the first window's own size (as large
        // as the screen) leaves its frame's corner off the screen, out of the mouse's reach.
        ASSERT_TRUE(base::Preferences(preferencesOf(s))
                        .setString("window_frame.v1", R"({"x":100,"y":80,"w":)" + std::to_string(int(row.own.width)) +
                                                          R"(,"h":)" + std::to_string(int(row.own.height)) + "}")
                        .ok());
        s.start({}, withFrameLog());
        ASSERT_TRUE(waitForSize(s, row.own));
        ASSERT_TRUE(s.toggleMaximised());
        ASSERT_TRUE(s.maximised());
        s.shot("maximised");
        ASSERT_TRUE(quitFromTheFileMenu(s));
        EXPECT_TRUE(storedMaximised(s));
        EXPECT_EQ(shown(storedSize(s)), shown(row.own)) << "the size of its own is kept beside";

        s.start({}, withFrameLog());
        ASSERT_TRUE(s.waitForKey(s.appKey("petBlue")));
        ASSERT_TRUE(s.waitForStillness());
        EXPECT_TRUE(s.maximised()) << "a window left maximised opens maximised";
        s.shot("opened-maximised");

        ASSERT_TRUE(s.toggleMaximised());
        ASSERT_TRUE(waitForSize(s, row.own)) << "the restore gives back the size of its own";
        s.shot("restored");

        // The session ends the program (logging out): the size given just before is kept.
        const Size last{row.own.width - 100, row.own.height - 40};
        ASSERT_TRUE(s.resize(last));
        s.program().terminate();
        EXPECT_EQ(s.program().waitForExit(), 0) << "SIGTERM takes the quit path";
        EXPECT_EQ(shown(storedSize(s)), shown(last));
        EXPECT_FALSE(storedMaximised(s));
        s.start({}, withFrameLog());
        ASSERT_TRUE(waitForSize(s, last));
        EXPECT_FALSE(s.maximised());
    }
}

// Quit on the first run's texts is a quit like any other: the size the window was given is kept.
TEST(WindowSize, TheQuitOfTheFirstRunsTextsKeepsTheWindowsSize) {
    Scenario s("window-size-terms", {.width = 1920, .height = 1080, .windowManager = true});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    s.start({}, withFrameLog());
    ASSERT_TRUE(s.waitForKey("terms-quit"));
    ASSERT_TRUE(s.toggleMaximised());
    ASSERT_TRUE(s.resize({1300, 800}));
    ASSERT_TRUE(s.click("terms-quit"));
    ASSERT_EQ(s.program().waitForExit(), 0);
    EXPECT_EQ(shown(storedSize(s)), "1300x800");

    s.start({}, withFrameLog());
    ASSERT_TRUE(s.waitForKey("terms-quit"));
    ASSERT_TRUE(waitForSize(s, {1300, 800}));
    s.shot("terms-restored");
}

struct StoredFrame {
    const char* name;
    const char* json;
    Size size; ///< the window's size once back
};

// A stored frame that no longer fits (a larger screen unplugged, a damaged preference) never hides
// the window: it comes back whole on the screen, title bar included.
TEST(WindowSize, AStoredFrameLargerThanTheScreenOrOffItComesBackOnTheScreen) {
    Scenario s("window-size-fit", {.width = 1280, .height = 720, .windowManager = true});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(withFrameLog()));
    s.stop();

    const std::vector<StoredFrame> cases = {
        {"larger than the screen and far off it", R"({"x":-3000,"y":5000,"w":4000,"h":3000})", {}},
        {"half off the bottom right", R"({"x":1000,"y":500,"w":1000,"h":600})", {1000, 600}},
        {"above the top left", R"({"x":-200,"y":-150,"w":900,"h":600})", {900, 600}},
    };
    int run = 0;
    for (const StoredFrame& row : cases) {
        SCOPED_TRACE(row.name);
        scenario::chooseAppearance(s, ++run % 2 ? "dark" : "light");
        base::Preferences preferences(preferencesOf(s));
        ASSERT_TRUE(preferences.setString("window_frame.v1", row.json).ok());
        s.start({}, withFrameLog());
        ASSERT_TRUE(s.waitForKey(s.appKey("petBlue")));
        if (!row.size.isEmpty()) {
            ASSERT_TRUE(waitForSize(s, row.size));
        }
        // The window manager's frame settles a moment after the window is unmaximised.
        const Rect screen = Rect::fromLTWH(0, 0, 1280, 720);
        s.waitFor("the window's frame to lie on the screen", [&] {
            const Rect frame = s.x().frame(s.window());
            return !frame.isEmpty() && frame.intersect(screen) == frame;
        });
        ASSERT_TRUE(s.waitForStillness());
        const Rect frame = s.x().frame(s.window());
        EXPECT_EQ(shown(frame.intersect(screen)), shown(frame)) << "the frame leaves the screen";
        s.shot(std::string("fit-") + row.name);
        s.stop();
    }
}

} // namespace
