#include "corvane/services/program/window_memory.h"

#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/project/window_frame.h"
#include "toolkit/host/method_channel.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvane::WindowMemory;
using talvo_core::WindowFrame;
using toolkit::MethodResult;

base::Value frameList(double x, double y, double w, double h) {
    return base::Value::list({base::Value(x), base::Value(y), base::Value(w), base::Value(h)});
}

// The runner's end of the frame channel: records each call and answers from a table.
class WindowMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner.setMethodCallHandler([this](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
            calls.push_back(call.method);
            arguments[call.method] = call.arguments;
            auto it = answers.find(call.method);
            reply(it != answers.end() ? it->second : MethodResult::notImplemented());
        });
    }

    void start() { base::runTask(WindowMemory::start(preferences, registry)); }
    void sendMoved(base::Value frame) { runner.invokeMethod("moved", std::move(frame)); }
    int framesWritten() const { return writes; }
    std::optional<WindowFrame> storedFrame() const {
        auto json = base::parseJson(preferences.getString(WindowMemory::kPreferenceKey));
        return json.ok() ? WindowFrame::fromJson(json.value()) : std::nullopt;
    }

    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    base::Preferences preferences;
    toolkit::ChannelRegistry registry;
    toolkit::MethodChannel runner{WindowMemory::kChannel, toolkit::ChannelSide::platform, registry};
    std::map<std::string, MethodResult> answers;
    std::vector<std::string> calls;
    std::map<std::string, base::Value> arguments;
    int writes = 0;
    base::ListenerHandle countWrites{preferences, [this] {
                                         if (preferences.lastChangedKey() == WindowMemory::kPreferenceKey) ++writes;
                                     }};
};

struct RestoreCase {
    const char* name;
    std::optional<std::string> stored;
    std::optional<MethodResult> screens;
    std::optional<MethodResult> setFrame;
    std::vector<std::string> expectedCalls;
    std::optional<WindowFrame> expectedFrame; // the "setFrame" argument
};

TEST_F(WindowMemoryTest, RestoresTheStoredFrameOnlyWhenItCanBeUsed) {
    const std::string onScreen = R"({"x":100,"y":80,"w":1000,"h":700})";
    const MethodResult oneScreen = MethodResult::success(base::Value::list({frameList(0, 0, 1920, 1080)}));
    const std::vector<RestoreCase> cases = {
        {"first start", std::nullopt, oneScreen, MethodResult::success(true), {}, std::nullopt},
        {"text that is not JSON", "{x: 1", oneScreen, MethodResult::success(true), {}, std::nullopt},
        {"JSON that is not a frame",
         R"({"x":0,"y":0,"w":0,"h":600})",
         oneScreen,
         MethodResult::success(true),
         {},
         std::nullopt},
        {"a frame stored as a number", "42", oneScreen, MethodResult::success(true), {}, std::nullopt},
        {"frame on its screen",
         onScreen,
         oneScreen,
         MethodResult::success(true),
         {"screens", "setFrame"},
         WindowFrame{100, 80, 1000, 700}},
        {"screen unplugged: centred on the first reported",
         R"({"x":2500,"y":100,"w":1000,"h":700})",
         MethodResult::success(base::Value::list({frameList(0, 0, 1920, 1080), frameList(-1280, 0, 1280, 1024)})),
         MethodResult::success(true),
         {"screens", "setFrame"},
         WindowFrame{460, 190, 1000, 700}},
        {"unusable screens are dropped",
         onScreen,
         MethodResult::success(base::Value::list({base::Value("left"), base::Value::list({base::Value(1)}),
                                                  frameList(0, 0, 0, 1080), frameList(0, 0, 1920, 1080)})),
         MethodResult::success(true),
         {"screens", "setFrame"},
         WindowFrame{100, 80, 1000, 700}},
        {"no runner handler", onScreen, std::nullopt, std::nullopt, {"screens"}, std::nullopt},
        {"screens fails",
         onScreen,
         MethodResult::error("error", "no display"),
         std::nullopt,
         {"screens"},
         std::nullopt},
        {"screens answers nothing", onScreen, MethodResult::success(), std::nullopt, {"screens"}, std::nullopt},
        {"left maximised: kept for the window opened maximised",
         R"({"x":100,"y":80,"w":1000,"h":700,"maximized":true})",
         oneScreen,
         MethodResult::success(true),
         {"screens", "setMaximized"},
         WindowFrame{100, 80, 1000, 700}},
        {"a state that is not a bool is a window at its size",
         R"({"x":100,"y":80,"w":1000,"h":700,"maximized":"yes"})",
         oneScreen,
         MethodResult::success(true),
         {"screens", "setFrame"},
         WindowFrame{100, 80, 1000, 700}},
        {"setFrame fails",
         onScreen,
         oneScreen,
         MethodResult::error("args", "x, y, width, height"),
         {"screens", "setFrame"},
         WindowFrame{100, 80, 1000, 700}},
    };
    for (const RestoreCase& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        arguments.clear();
        answers.clear();
        if (row.screens) answers["screens"] = *row.screens;
        if (row.setFrame) answers["setFrame"] = answers["setMaximized"] = *row.setFrame;
        ASSERT_TRUE(preferences.remove(WindowMemory::kPreferenceKey).ok());
        if (row.stored) {
            ASSERT_TRUE(preferences.setString(WindowMemory::kPreferenceKey, *row.stored).ok());
        }

        EXPECT_NO_THROW(start());
        EXPECT_EQ(calls, row.expectedCalls);
        if (row.expectedFrame) {
            EXPECT_EQ(WindowFrame::fromList(arguments[row.expectedCalls.back()]), row.expectedFrame);
        }
    }
}

TEST_F(WindowMemoryTest, SavesOnlyTheLastFrameOfAMovement) {
    start();
    for (int i = 1; i <= 10; ++i) {
        sendMoved(frameList(10.0 * i, 20, 1000, 700));
        clock.advance(std::chrono::milliseconds(100));
    }
    // A report that is not a frame neither saves nor postpones the pending save.
    sendMoved(base::Value());
    sendMoved(frameList(1, 2, 3, 0));
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(framesWritten(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(framesWritten(), 1);
    EXPECT_EQ(storedFrame(), (WindowFrame{100, 20, 1000, 700}));

    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(framesWritten(), 1);
    EXPECT_TRUE(calls.empty()) << "a first start asks the runner nothing";

    // The saved frame is what the next start restores.
    answers["screens"] = MethodResult::success(base::Value::list({frameList(0, 0, 1920, 1080)}));
    answers["setFrame"] = MethodResult::success(true);
    start();
    EXPECT_EQ(WindowFrame::fromList(arguments["setFrame"]), (WindowFrame{100, 20, 1000, 700}));
}

TEST_F(WindowMemoryTest, FlushWritesThePendingFrameAtOnceAndOnlyOnce) {
    start();
    WindowMemory::flush();
    EXPECT_EQ(framesWritten(), 0) << "nothing was pending";

    // The program ends 100 ms after the last report: the frame is written all the same.
    sendMoved(frameList(5, 6, 1200, 700));
    clock.advance(std::chrono::milliseconds(100));
    WindowMemory::flush();
    EXPECT_EQ(framesWritten(), 1);
    EXPECT_EQ(storedFrame(), (WindowFrame{5, 6, 1200, 700}));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(framesWritten(), 1) << "the save it replaced does not write again";
    WindowMemory::flush();
    EXPECT_EQ(framesWritten(), 1);
}

// The window left maximised opens maximised, with the frame it had at its own size kept for when
// the user gives it back its size; the frame of the maximised window itself is never stored.
TEST_F(WindowMemoryTest, AMaximisedWindowIsStoredAsMaximisedWithItsOwnSizeBeside) {
    auto stored = [this] {
        auto json = base::parseJson(preferences.getString(WindowMemory::kPreferenceKey));
        return json.ok() ? base::dumpJson(json.value()) : std::string();
    };
    start();
    runner.invokeMethod("maximized", base::Value(true));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(framesWritten(), 0) << "no size of its own is known yet";

    runner.invokeMethod("maximized", base::Value(false));
    sendMoved(frameList(40, 30, 1280, 720));
    sendMoved(frameList(40, 30, 1400, 800));
    runner.invokeMethod("maximized", base::Value(true));
    runner.invokeMethod("maximized", base::Value("no")); // not a state: changes nothing
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(framesWritten(), 1);
    EXPECT_EQ(stored(), R"({"x":40.0,"y":30.0,"w":1400.0,"h":800.0,"maximized":true})");

    // The next start keeps the window maximised and hands the runner the frame to give back.
    answers["screens"] = MethodResult::success(base::Value::list({frameList(0, 0, 1920, 1080)}));
    answers["setMaximized"] = MethodResult::success(true);
    start();
    EXPECT_EQ(calls, (std::vector<std::string>{"screens", "setMaximized"}));
    EXPECT_EQ(WindowFrame::fromList(arguments["setMaximized"]), (WindowFrame{40, 30, 1400, 800}));
    // The runner telling the state it already had writes nothing, nor does the quit.
    runner.invokeMethod("maximized", base::Value(true));
    WindowMemory::flush();
    EXPECT_EQ(framesWritten(), 1);

    // Given back its size by the user, and quit at once.
    runner.invokeMethod("maximized", base::Value(false));
    sendMoved(frameList(40, 30, 1400, 800));
    WindowMemory::flush();
    EXPECT_EQ(framesWritten(), 2);
    EXPECT_EQ(stored(), R"({"x":40.0,"y":30.0,"w":1400.0,"h":800.0,"maximized":false})");
}

TEST_F(WindowMemoryTest, RunnerLogLinesAreThrottled) {
    start();
    clock.advance(std::chrono::hours(2)); // past any earlier test's log second
    base::LogCapture capture;
    for (int i = 0; i < WindowMemory::kLogLinesPerSecond + 10; ++i)
        runner.invokeMethod("log", base::Value("frame: configured " + std::to_string(i)));
    EXPECT_EQ(capture.lines().size(), std::size_t(WindowMemory::kLogLinesPerSecond));
    EXPECT_TRUE(capture.contains("[Frame] frame: configured 0"));

    clock.advance(std::chrono::seconds(1));
    runner.invokeMethod("log", base::Value("frame: state 0x4"));
    EXPECT_TRUE(capture.contains("(10 lines left out)"));
    EXPECT_TRUE(capture.contains("frame: state 0x4"));
}

} // namespace
