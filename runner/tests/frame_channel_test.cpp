/*
 * Drives a FrameChannel with method calls, window events and a fake clock, and checks what it asks
 * of the window and which events it sends. Calls go in through the registry as the application
 * code would make them, while configured() and stateChanged() stand for the window manager's
 * answers. FakeWindow records the requests in order, and the fixture collects the channel's
 * events. Time moves only when a test advances the clock, so the re-check after an applied frame
 * runs at exact moments.
 */
#include "runner/frame_channel.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace runner {
namespace {

using toolkit::ChannelSide;
using toolkit::MethodCall;
using toolkit::MethodResult;

/// A window that records what the channel asks of it.
class FakeWindow final : public FrameWindow {
public:
    bool mapped = true;
    // Maximised from the start, so a test that wants a frame applied at once must set this to 0
    // first.
    unsigned windowState = kStateMaximized;
    int posX = 0;
    int posY = 0;
    IntSize current{1280, 720};
    // When false, a resize is still recorded but the size stays as it was, which keeps the
    // re-check asking.
    bool acceptsSize = true; // a window manager that gives the asked size
    bool wayland = false;
    std::vector<FrameRect> areas{{0, 0, 1920, 1050}};
    FrameInsets insets; // no window manager's frame
    std::optional<int> primary = 0;
    std::vector<std::string> calls;

    bool isMapped() const override { return mapped; }
    unsigned state() const override { return windowState; }
    int x() const override { return posX; }
    int y() const override { return posY; }
    // The three sizes are the same here, so a log line that prints them shows one value three
    // times.
    IntSize size() const override { return current; }
    IntSize gdkSize() const override { return current; }
    IntSize allocation() const override { return current; }
    IntSize minimumSize() const override { return {200, 100}; }
    bool isWayland() const override { return wayland; }
    FrameInsets decorations() const override { return insets; }
    std::vector<FrameRect> workAreas() const override { return areas; }
    std::optional<int> primaryMonitor() const override { return primary; }
    // The position changes at once and without a configure event; a test that needs the event
    // calls configured() itself.
    void move(int x, int y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        posX = x;
        posY = y;
    }
    void resize(int width, int height) override {
        calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
        if (acceptsSize) current = {width, height};
    }
    void queueResize() override { calls.push_back("queueResize"); }
    // The window manager answers later: tests change the state when it does.
    void unfullscreen() override { calls.push_back("unfullscreen"); }
    // Only recorded: windowState stays as it is, so a frame that waits for the unmaximised state
    // goes on waiting.
    void unmaximize() override { calls.push_back("unmaximize"); }
    void maximize() override { calls.push_back("maximize"); }
};

// The list form of a frame, in the order x, y, width, height, used for arguments and for expected
// replies and events alike.
base::Value frame(double x, double y, double w, double h) { return base::Value::list({x, y, w, h}); }

class FrameChannelTest : public ::testing::Test {
protected:
    FrameChannelTest() { makeChannel(FrameChannel::Logging::off); }

    // Replaces the channel, for a test that needs other logging or a fresh start. The window, its
    // recorded calls and the collected events are kept, so a test clears those itself where they
    // matter.
    void makeChannel(FrameChannel::Logging logging) {
        // The old channel is destroyed before the new one is built; assignment alone would have
        // both alive on the same registry for a moment.
        channel.reset();
        channel = std::make_unique<FrameChannel>(window, logging, registry);
        registry.setHandler(FrameChannel::kChannelName, ChannelSide::application,
                            [this](const MethodCall& call, toolkit::MethodReply) { events.push_back(call); });
    }

    // Sends a call and returns its reply. The reply callback writes to a local variable, so this
    // holds only for methods that answer before send() returns.
    MethodResult call(const std::string& method, base::Value args = {}) {
        MethodResult result;
        registry.send(FrameChannel::kChannelName, ChannelSide::platform, {method, std::move(args)},
                      [&](MethodResult r) { result = std::move(r); });
        return result;
    }

    /// The window manager unmaximises the window: the state event, then the configure event.
    void unmaximizedByWindowManager() {
        // The window's own state changes before the event is delivered, because the channel also
        // asks the window and would otherwise find it still maximised.
        window.windowState = 0;
        channel->stateChanged(0, kStateMaximized);
        channel->configured(window.current.width, window.current.height);
    }

    // Despite the name, this returns the text arguments of the events with the given method, in
    // the order they came. It suits events that carry a text, such as "log".
    std::vector<std::string> eventNames(const std::string& method) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.method == method) out.push_back(e.arguments.asString());
        return out;
    }

    // Members are destroyed in reverse order, so the channel goes before the window, the registry
    // and the clock it works with. Keep it declared after them.
    base::FakeClock clock;
    base::ClockOverride clockOverride{clock};
    toolkit::ChannelRegistry registry;
    FakeWindow window;
    std::unique_ptr<FrameChannel> channel;
    std::vector<MethodCall> events;
};

TEST_F(FrameChannelTest, SetFrameRefusesAnythingButFourUsableNumbers) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        base::Value args;
    };
    // The rows cover a wrong shape, a wrong item type, values that are not finite, empty sizes and
    // numbers out of range. In the row with x 32000 it is the sum that counts: 32000 + 800 puts
    // the right edge at 32800.
    std::vector<Row> rows = {
        {"none", base::Value()},
        {"three values", base::Value::list({1.0, 2.0, 3.0})},
        {"five values", base::Value::list({1.0, 2.0, 3.0, 4.0, 5.0})},
        {"a map", base::Value::map({{"x", 1.0}, {"y", 2.0}, {"w", 3.0}, {"h", 4.0}})},
        {"a text item", base::Value::list({1.0, 2.0, "800", 600.0})},
        {"not a number", frame(nan, 0, 800, 600)},
        {"infinite width", frame(0, 0, inf, 600)},
        {"minus infinity", frame(-inf, 0, 800, 600)},
        {"zero width", frame(0, 0, 0, 600)},
        {"negative height", frame(0, 0, 800, -1)},
        {"far beyond any monitor", frame(1e300, 0, 800, 600)},
        {"right edge beyond the range", frame(32000, 0, 800, 600)},
        {"left edge beyond the range", frame(-40000, 0, 800, 600)},
        {"huge height", frame(0, 0, 800, 5e9)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MethodResult result = call("setFrame", row.args);
        EXPECT_TRUE(result.isError());
        EXPECT_EQ(result.code, "args");
        EXPECT_EQ(result.message, "x, y, width, height");
        EXPECT_TRUE(result.details.isNone());
    }
    // A refused frame must leave no trace: nothing is asked of the window and nothing waits to be
    // applied later.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(channel->pendingFrame());
}

TEST_F(FrameChannelTest, FrameWhileMaximisedWaitsForTheUnmaximisedState) {
    MethodResult result = call("setFrame", frame(100, 50, 800, 600));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value, base::Value(true));
    // The channel asks for the normal state but neither moves nor resizes yet; the frame is kept
    // until the window has left the maximised state.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"unfullscreen", "unmaximize"}));
    ASSERT_TRUE(channel->pendingFrame());

    window.calls.clear();
    unmaximizedByWindowManager();
    // Two events arrived, yet the frame is applied once: it stops pending as it is applied.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 100,50", "resize 800x600"}));
    EXPECT_FALSE(channel->pendingFrame());
}

TEST_F(FrameChannelTest, UnmappedWindowCountsAsMaximisedAndAppliesAtTheFirstMappedConfigure) {
    window.mapped = false;
    // The state flags alone say normal here, so it is the missing mapping that makes the frame
    // wait.
    window.windowState = 0;
    EXPECT_TRUE(call("setFrame", frame(0, 0, 640, 480)).isSuccess());
    EXPECT_TRUE(channel->pendingFrame());
    channel->stateChanged(0, 0); // still unmapped: nothing happens
    EXPECT_TRUE(channel->pendingFrame());

    window.mapped = true;
    channel->configured(1280, 720);
    EXPECT_FALSE(channel->pendingFrame());
    EXPECT_EQ(window.current, (IntSize{640, 480}));
}

TEST_F(FrameChannelTest, ANewerPendingFrameReplacesTheOlder) {
    ASSERT_TRUE(call("setFrame", frame(10, 10, 700, 500)).isSuccess());
    ASSERT_TRUE(call("setFrame", frame(20, 30, 900, 650)).isSuccess());
    window.calls.clear();
    unmaximizedByWindowManager();
    // Nothing of the older frame, 10,10 at 700x500, reaches the window.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 20,30", "resize 900x650"}));
}

TEST_F(FrameChannelTest, AppliesAtOnceWhenNormalTruncatingTowardZero) {
    window.windowState = 0;
    ASSERT_TRUE(call("setFrame", frame(-5.7, 10.9, 800.99, 600.5)).isSuccess());
    // Fractions are cut off, not rounded down: -5.7 becomes -5 and not -6, and 800.99 becomes 800.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move -5,10", "resize 800x600"}));
    EXPECT_FALSE(channel->pendingFrame());
}

// One row of the fitting table: the window manager's frame, the frame asked for and the calls
// expected in answer.
struct FitCase {
    const char* name;
    FrameInsets insets;
    FrameRect asked;
    std::vector<std::string> calls;
};

// The window manager's frame (a 20-pixel title bar, 1-pixel sides, a 5-pixel bottom edge) stays
// inside the work area: the window is moved in, and made smaller only when the frame is larger.
TEST_F(FrameChannelTest, AnAppliedFrameKeepsTheWindowManagersFrameInsideTheWorkArea) {
    const FrameInsets openbox{1, 20, 1, 5};
    // The frame adds 1 + 1 to the width and 20 + 5 to the height. A 1000x600 window takes up
    // 1002x625, so in a 1280x720 area it can start at 278,95 at the furthest. A window meant to
    // fill the area gets 1280 - 2 = 1278 by 720 - 25 = 695. A window that touches no work area is
    // left where it was asked.
    const std::vector<FitCase> cases = {
        {"fits", openbox, {100, 50, 800, 600}, {"move 100,50", "resize 800x600"}},
        {"bottom edge past the area", openbox, {280, 120, 1000, 600}, {"move 278,95", "resize 1000x600"}},
        {"the whole area", openbox, {0, 0, 1280, 720}, {"move 0,0", "resize 1278x695"}},
        {"larger and off the far corner", openbox, {900, 500, 3000, 2000}, {"move 0,0", "resize 1278x695"}},
        {"left of and above the area", openbox, {-300, -10, 900, 600}, {"move 0,0", "resize 900x600"}},
        {"no frame around the window", {}, {0, 0, 1280, 720}, {"move 0,0", "resize 1280x720"}},
        {"on no work area", openbox, {5000, 5000, 800, 600}, {"move 5000,5000", "resize 800x600"}},
    };
    window.windowState = 0;
    // Smaller than the fixture's default area, so that the rows reach its edges.
    window.areas = {{0, 0, 1280, 720}};
    for (const FitCase& row : cases) {
        SCOPED_TRACE(row.name);
        window.calls.clear();
        window.insets = row.insets;
        ASSERT_TRUE(call("setFrame", frame(row.asked.x, row.asked.y, row.asked.width, row.asked.height)).isSuccess());
        EXPECT_EQ(window.calls, row.calls);
    }

    // The work area it overlaps most, of two side by side.
    window.calls.clear();
    // The window spans x 1100 to 2100: 180 pixels lie on the first area and 820 on the second. It
    // goes to the second area's left edge, 1280, and keeps y 300, since 300 + 625 is within 1080.
    window.areas = {{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
    window.insets = openbox;
    ASSERT_TRUE(call("setFrame", frame(1100, 300, 1000, 600)).isSuccess());
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 1280,300", "resize 1000x600"}));
}

// Unmaximised a moment before the apply, the window still had the maximised window's frame (no
// edges); the re-check finds the frame it has since and fits the window in again, once.
TEST_F(FrameChannelTest, TheReCheckFitsTheWindowAgainInTheFrameItHasSince) {
    window.windowState = 0;
    window.areas = {{0, 0, 1280, 720}};
    // Only a title bar at first, so the window is fitted to 1280 wide and 720 - 20 = 700 high.
    window.insets = {0, 20, 0, 0};
    ASSERT_TRUE(call("setFrame", frame(0, 0, 1280, 720)).isSuccess());
    window.insets = {1, 20, 1, 5};
    clock.advance(std::chrono::milliseconds(400));
    // The first check finds the size it asked for but a thicker frame, which makes 1280x700 too
    // large, and so it fits the window again to 1278x695.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 0,0", "resize 1280x700", "move 0,0", "resize 1278x695"}));
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(channel->isChecking()) << "the refitted size arrived";
    EXPECT_EQ(window.calls.size(), 4u);

    // A window the window manager keeps at another size (one that leaves the area) is asked
    // again for the size asked, which fits: nothing is fitted from the size it has.
    window.calls.clear();
    window.acceptsSize = false;
    // Larger than the area once the frame is added. Fitting from this size would ask for 1278x695;
    // the expected calls repeat 800x600 instead, with no move because the window already stands at
    // 100,50.
    window.current = {1280, 720};
    ASSERT_TRUE(call("setFrame", frame(100, 50, 800, 600)).isSuccess());
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"move 100,50", "resize 800x600", "resize 800x600", "queueResize"}));
}

// A window manager that places a window itself as it is unmaximised (openbox) can put it
// elsewhere than asked, after the apply: the re-check puts it back where it was asked, once.
TEST_F(FrameChannelTest, TheReCheckPutsBackAWindowTheWindowManagerPlacedElsewhere) {
    window.windowState = 0;
    window.insets = {1, 20, 1, 5};
    // With its frame the window takes up 1482x865 and ends at 1802,1033, inside the default
    // 1920x1050 area, so the first apply uses the numbers as asked.
    ASSERT_TRUE(call("setFrame", frame(320, 168, 1480, 840)).isSuccess());
    // Set directly and without a configure event, so the channel learns of the new place only when
    // its check asks the window.
    window.posX = 238;
    window.posY = 95;
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"move 320,168", "resize 1480x840", "move 320,168", "resize 1480x840"}));
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(channel->isChecking()) << "the window stands where it was asked, at its size";
    EXPECT_EQ(window.calls.size(), 4u);
}

TEST_F(FrameChannelTest, WaylandIsNotAskedForAPosition) {
    window.windowState = 0;
    window.wayland = true;
    ASSERT_TRUE(call("setFrame", frame(10, 10, 800, 600)).isSuccess());
    // The resize is asked for as usual; only the move is left out.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"resize 800x600"}));
}

TEST_F(FrameChannelTest, ReCheckAsksTwiceMoreThenGivesUp) {
    window.windowState = 0;
    window.acceptsSize = false;
    // Logging is fixed when a channel is built, so a new one is needed to turn it on.
    makeChannel(FrameChannel::Logging::on);
    ASSERT_TRUE(call("setFrame", frame(0, 0, 800, 600)).isSuccess());
    EXPECT_TRUE(channel->isChecking());

    // One millisecond short of the first check, so there are just the two calls of the apply.
    clock.advance(std::chrono::milliseconds(399));
    EXPECT_EQ(window.calls.size(), 2u);
    clock.advance(std::chrono::milliseconds(1));
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 0,0", "resize 800x600", "resize 800x600", "queueResize",
                                                      "resize 800x600", "queueResize"}));
    // Both repeats are used up, but one more check is due to see whether the last one worked.
    EXPECT_TRUE(channel->isChecking());
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(channel->isChecking());
    // Giving up must leave no timer behind in the clock.
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(eventNames("log").size(), 7u); // asked, apply, 3 checks, 2 agains
    std::vector<std::string> logs = eventNames("log");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "frame: again 800x600"), 2);
    // The third check logs what it found and ends there, so the last line is a check and not
    // another "again".
    EXPECT_EQ(logs.back(), "frame: check 800x600: window 1280x720, gdk 1280x720, allocation 1280x720, state 0x0");
}

TEST_F(FrameChannelTest, ReCheckEndsWhenTheSizeArrivesOrTheWindowIsMaximisedAgain) {
    window.windowState = 0;
    ASSERT_TRUE(call("setFrame", frame(0, 0, 800, 600)).isSuccess());
    clock.advance(std::chrono::milliseconds(400));
    // The fake took the size at once, so the first check finds 800x600 and ends without asking
    // again.
    EXPECT_FALSE(channel->isChecking());
    EXPECT_EQ(window.calls.size(), 2u);

    window.acceptsSize = false;
    ASSERT_TRUE(call("setFrame", frame(0, 0, 700, 500)).isSuccess());
    // No state event is sent, so the check must read the state from the window itself.
    window.windowState = kStateMaximized;
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(channel->isChecking());
    // A repeat would have ended the calls with "queueResize", so the last call shows that there
    // was none.
    EXPECT_EQ(window.calls.back(), "resize 700x500"); // no "again" while maximised
}

TEST_F(FrameChannelTest, ANewApplyWhileCheckingKeepsOneTimerAndTheNewSize) {
    window.windowState = 0;
    window.acceptsSize = false;
    ASSERT_TRUE(call("setFrame", frame(0, 0, 800, 600)).isSuccess());
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(call("setFrame", frame(0, 0, 900, 700)).isSuccess());
    // The second apply reuses the timer already running instead of starting another.
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(std::chrono::milliseconds(200)); // the first timer's tick checks the new record
    // At 400 ms, only 200 ms after the second apply, the check already asks again, and for
    // 900x700, not for the size replaced.
    EXPECT_EQ(window.calls.back(), "queueResize");
    EXPECT_EQ(window.calls[window.calls.size() - 2], "resize 900x700");
}

TEST_F(FrameChannelTest, ConfigureSendsTheFrameTakenBeforeApplyingThePending) {
    window.posX = 3;
    window.posY = 4;
    ASSERT_TRUE(call("setFrame", frame(100, 100, 800, 600)).isSuccess());
    // Changed without a state event, so the configure event alone has to bring out the pending
    // frame.
    window.windowState = 0;
    channel->configured(1280, 720);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].method, "moved");
    // Had the frame been applied first, the fake would already report 100,100 and 800x600. The
    // event holds the old frame, 3,4 and 1280x720, which the application code could otherwise
    // never learn.
    EXPECT_TRUE(deepEquals(events[0].arguments, frame(3, 4, 1280, 720)));
    EXPECT_EQ(window.current, (IntSize{800, 600}));
}

TEST_F(FrameChannelTest, LogEventsOnlyWithLoggingOn) {
    call("setFrame", frame(0, 0, 800, 600));
    channel->stateChanged(0x4, 0x4);
    // Checks the log events alone; events of other kinds do not matter here.
    EXPECT_TRUE(eventNames("log").empty());

    makeChannel(FrameChannel::Logging::on);
    call("setFrame", frame(0, 0, 800, 600));
    channel->stateChanged(0x4, 0x4);
    EXPECT_EQ(eventNames("log"),
              (std::vector<std::string>{"frame: asked 800x600, state 0x4", "frame: state 0x4 (changed 0x4)"}));

    window.windowState = 0;
    channel->stateChanged(0, 0x4);
    std::vector<std::string> logs = eventNames("log");
    EXPECT_EQ(logs[logs.size() - 2], "frame: state 0x0 (changed 0x4)");
    // The state line comes before the apply line, since the state event is what releases the
    // pending frame. The smallest size is the fake's fixed minimum.
    EXPECT_EQ(logs.back(), "frame: apply 800x600 at 0,0 (smallest 200x100)");
}

TEST_F(FrameChannelTest, FrameAndScreensReplies) {
    window.posX = -10;
    window.posY = 20;
    EXPECT_TRUE(deepEquals(call("frame").value, frame(-10, 20, 1280, 720)));

    window.areas = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}, {-1280, 0, 1280, 1000}};
    struct Row {
        std::optional<int> primary;
        std::vector<double> firstXs;
    };
    // The primary monitor's area moves to the front and the others keep their order. Without a
    // primary, or with an index such as 7 that no area has, the order stays as the window gave it.
    for (const Row& row :
         std::vector<Row>{{1, {1920, 0, -1280}}, {std::nullopt, {0, 1920, -1280}}, {7, {0, 1920, -1280}}}) {
        window.primary = row.primary;
        base::Value screens = call("screens").value;
        ASSERT_EQ(screens.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(screens.at(i).at(0).asDouble(), row.firstXs[i]);
    }
    // Relies on the loop's last row, whose primary of 7 changes nothing, so entry 1 is the
    // window's second area.
    EXPECT_TRUE(deepEquals(call("screens").value.at(1), frame(1920, 0, 1280, 1024)));
    // A method the channel does not know is answered as not implemented, not as an error.
    EXPECT_TRUE(call("open").isNotImplemented());
}

// A window the program opens maximised keeps its state; the frame asked for is the one it takes
// when the user gives it back its size. A window shown at its size takes the frame, then is
// maximised, so that the window manager gives that frame back.
TEST_F(FrameChannelTest, AMaximisedFrameKeepsTheWindowMaximisedUntilTheUserRestoresIt) {
    struct Row {
        const char* name;
        bool mapped;
        unsigned state;
        std::vector<std::string> calls; // at the ask
    };
    // In the first three rows the frame waits, and at most full screen is left, never the
    // maximised state. The unmapped row needs no call although its flags are 0. In the last row
    // the frame is applied before the maximising, so it is the size the window manager can return
    // to.
    const std::vector<Row> rows = {
        {"maximised", true, kStateMaximized, {}},
        {"not mapped yet", false, 0, {}},
        {"full screen and maximised", true, kStateFullscreen | kStateMaximized, {"unfullscreen"}},
        {"at its own size", true, 0, {"move 100,50", "resize 800x600", "maximize"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new channel for each row, so that a frame left pending by one row cannot answer for
        // the next.
        makeChannel(FrameChannel::Logging::off);
        window.calls.clear();
        window.mapped = row.mapped;
        window.windowState = row.state;
        // The last row resizes the fake, so the size is set again for each row.
        window.current = {1280, 720};
        ASSERT_TRUE(call("setMaximized", frame(100, 50, 800, 600)).isSuccess());
        EXPECT_EQ(window.calls, row.calls);
        // Here the frame has already been applied, so there is nothing pending to follow any
        // further.
        if (!row.calls.empty() && row.calls.back() == "maximize") {
            EXPECT_FALSE(channel->pendingFrame());
            continue;
        }
        ASSERT_TRUE(channel->pendingFrame());
        window.mapped = true;
        window.windowState = kStateMaximized;
        channel->configured(1920, 1050);
        // For the row that was not mapped, the maximised flag is reported as newly changed; for
        // the others it was already set, so the mask is 0. Neither form may use up the pending
        // frame.
        channel->stateChanged(kStateMaximized, row.mapped ? 0 : kStateMaximized);
        EXPECT_TRUE(channel->pendingFrame()) << "kept while the window is maximised";

        window.calls.clear();
        unmaximizedByWindowManager();
        EXPECT_EQ(window.calls, (std::vector<std::string>{"move 100,50", "resize 800x600"}));
    }
    // The arguments are checked here too: three numbers are refused.
    EXPECT_TRUE(call("setMaximized", base::Value::list({1.0, 2.0, 3.0})).isError());
}

// The application code keeps the frame to give the window back: a maximised or full-screen
// window's frame is not one, and the window manager's maximising and restoring are told apart.
TEST_F(FrameChannelTest, MovedCarriesOnlyTheUnmaximisedFrameAndMaximizedTheState) {
    window.windowState = kStateMaximized;
    window.current = {1920, 1050};
    channel->configured(1920, 1050);
    window.windowState = kStateFullscreen;
    channel->configured(1920, 1080);
    // Neither the maximised nor the full-screen size is sent, as the application code would take
    // it for the frame to restore.
    EXPECT_TRUE(events.empty());

    window.windowState = 0;
    // The changed mask names only full screen, so no "maximized" event follows although the new
    // state is not maximised.
    channel->stateChanged(0, kStateFullscreen);
    EXPECT_TRUE(events.empty()) << "leaving full screen is no change of the maximised state";
    window.posX = 40;
    window.posY = 30;
    window.current = {1280, 720};
    channel->configured(1280, 720);
    window.windowState = kStateMaximized;
    channel->stateChanged(kStateMaximized, kStateMaximized);
    window.windowState = 0;
    channel->stateChanged(0, kStateMaximized);
    // While the window is unmapped, even a change of the maximised flag sends nothing, which
    // leaves the count below at three.
    window.mapped = false;
    channel->stateChanged(kStateMaximized, kStateMaximized);

    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].method, "moved");
    EXPECT_TRUE(deepEquals(events[0].arguments, frame(40, 30, 1280, 720)));
    EXPECT_EQ(events[1].method, "maximized");
    EXPECT_EQ(events[1].arguments, base::Value(true));
    EXPECT_EQ(events[2].method, "maximized");
    EXPECT_EQ(events[2].arguments, base::Value(false));
}

// A window the user drags straight after the start stays where the user put it: the re-check puts
// back only a window that never stood at the frame applied.
TEST_F(FrameChannelTest, TheReCheckKeepsAMoveTheUserMadeAfterTheWindowStoodWhereItWasPut) {
    window.windowState = 0;
    window.insets = {1, 20, 1, 5};
    ASSERT_TRUE(call("setFrame", frame(320, 168, 1480, 840)).isSuccess());
    // The window manager's answers: its own place as it unmaximises, then the frame asked.
    window.posX = 238;
    window.posY = 95;
    // This configure event reports 238,95, which is not the place asked for, so it must not count
    // as the window having arrived.
    channel->configured(1280, 720);
    window.posX = 320;
    window.posY = 168;
    // Now the window stands at the asked place and size. From here on a different position counts
    // as the user's doing, and the check no longer corrects it.
    channel->configured(1480, 840);
    // The user drags the window by its title bar.
    for (int step = 1; step <= 3; ++step) {
        window.posX = 320 - 40 * step;
        window.posY = 168 + 10 * step;
        channel->configured(1480, 840);
    }
    clock.advance(FrameChannel::kCheckInterval);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 320,168", "resize 1480x840"}));
    EXPECT_FALSE(channel->isChecking()) << "the size asked arrived";
    // Three steps of -40 and +10 from 320,168 end at 200,198, and the check leaves the window
    // there.
    EXPECT_EQ(std::make_pair(window.posX, window.posY), std::make_pair(200, 198));
}

} // namespace
} // namespace runner
