/*
 * Exercises method calls between the application and platform ends of a channel, joined by a
 * registry that is local to each test. A call goes from one end through the registry to the
 * handler set on the other end, and the answer comes back through a reply object to a callback or
 * to a waiting task. The tests pin down what the caller hears when there is no handler, when the
 * handler throws or does not answer, and when it answers twice or late.
 */
#include "toolkit/host/method_channel.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace toolkit {
namespace {

constexpr const char* kChannel = "test/channel";

// Takes the task by value so that the coroutine owns it while suspended. `result` and `done` are
// bare pointers and must outlive the call; `done` is set last, so a true value means the result is
// there.
base::Task<void> awaitInto(base::Task<MethodResult> call, MethodResult* result, bool* done) {
    *result = co_await std::move(call);
    *done = true;
}

class ChannelRegistryTest : public ::testing::Test {
protected:
    /// Calls `method` from the application side and returns the answer it heard (none if none).
    std::optional<MethodResult> callPlatform(const std::string& method, base::Value args = {}) {
        // Suits handlers that answer before they return. The callback refers to this local, so a
        // reply kept for later must not be used with this helper.
        std::optional<MethodResult> heard;
        app.invokeMethod(method, std::move(args), [&](MethodResult r) { heard = std::move(r); });
        return heard;
    }

    // Declared before the channels that are built on it: it is constructed first and destroyed
    // last.
    ChannelRegistry registry;
    MethodChannel app{kChannel, ChannelSide::application, registry};
    MethodChannel platform{kChannel, ChannelSide::platform, registry};
};

// Three ways to have no handler: none set on the platform side, a channel name nobody registered,
// and a handler that was removed again.
TEST_F(ChannelRegistryTest, AMissingHandlerAnswersNotImplementedOnEitherSide) {
    auto answer = callPlatform("anything");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isNotImplemented());

    // The application side's own handler is not the platform's.
    app.setMethodCallHandler([](const MethodCall&, MethodReply reply) { reply.success(1); });
    EXPECT_TRUE(callPlatform("anything")->isNotImplemented());

    std::optional<MethodResult> heard;
    registry.send("other/channel", ChannelSide::application, {"x", {}}, [&](MethodResult r) { heard = r; });
    EXPECT_TRUE(heard && heard->isNotImplemented());

    platform.setMethodCallHandler([](const MethodCall&, MethodReply reply) { reply.success(); });
    EXPECT_TRUE(callPlatform("anything")->isSuccess());
    // Setting a null handler unregisters the side, so calls get the same answer as before one was
    // set.
    platform.setMethodCallHandler(nullptr);
    EXPECT_FALSE(registry.hasHandler(kChannel, ChannelSide::platform));
    EXPECT_TRUE(callPlatform("anything")->isNotImplemented());
}

TEST_F(ChannelRegistryTest, EveryValueKindCrossesAsAnEqualCopy) {
    base::Value kept;
    // Keeps what arrived and echoes it, so one call checks the copy in both directions.
    platform.setMethodCallHandler([&](const MethodCall& call, MethodReply reply) {
        kept = call.arguments;
        reply.success(call.arguments);
    });
    // The large integer is 2^53 + 1 in magnitude, which a double cannot hold, so a trip through
    // floating point would change it. The nested rows check that inner lists and maps are copied
    // as well.
    std::vector<base::Value> rows = {
        base::Value(),
        base::Value(true),
        base::Value(std::int64_t(-9007199254740993)),
        base::Value(2.5),
        base::Value("tëxt"),
        base::Value::list({1, "two", base::Value::list({3.0})}),
        base::Value::map({{"b", 1}, {"a", base::Value::map({{"deep", nullptr}})}}),
    };
    for (const base::Value& sent : rows) {
        SCOPED_TRACE(static_cast<int>(sent.kind()));
        auto answer = callPlatform("echo", sent);
        ASSERT_TRUE(answer && answer->isSuccess());
        EXPECT_EQ(answer->value.kind(), sent.kind());
        EXPECT_TRUE(deepEquals(answer->value, sent));
        // For lists and maps == asks whether two values are the same object, whereas deepEquals
        // compares contents. A true copy is therefore deeply equal and yet not ==.
        if (sent.isList() || sent.isMap()) {
            EXPECT_FALSE(kept == sent);          // the handler got its own copy
            EXPECT_FALSE(answer->value == kept); // and so did the caller
        }
    }
    base::Value list = base::Value::list({1});
    callPlatform("echo", list);
    // Changes the sender's list after the call; the handler's copy still has its single element.
    list.push(2);
    EXPECT_EQ(kept.size(), 1u);
}

// Each row is a handler with the one answer its caller must hear. After "twice" the first answer
// stands; a reply that is dropped unused turns into a "no_reply" error, and an exception into
// "error".
TEST_F(ChannelRegistryTest, AHandlerAnswersExactlyOnce) {
    struct Row {
        const char* name;
        MethodHandler handler;
        MethodResult::Kind kind;
        const char* code;
    };
    std::vector<Row> rows = {
        {"twice",
         [](const MethodCall&, MethodReply r) {
             r.success(1);
             r.error("late", "ignored");
         },
         MethodResult::Kind::success, ""},
        {"dropped", [](const MethodCall&, MethodReply) {}, MethodResult::Kind::error, "no_reply"},
        {"throws", [](const MethodCall&, MethodReply) { throw std::runtime_error("broken"); },
         MethodResult::Kind::error, "error"},
        {"error", [](const MethodCall&, MethodReply r) { r.error("args", "x, y", base::Value::list({1})); },
         MethodResult::Kind::error, "args"},
    };
    // Has to be in place while the handlers run, since the text of the exception is looked up in
    // it at the end.
    base::LogCapture quiet;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform.setMethodCallHandler(row.handler);
        // Counts callback runs, because a second answer could otherwise overwrite the first
        // unnoticed.
        int answers = 0;
        MethodResult last;
        app.invokeMethod("m", {}, [&](MethodResult r) {
            ++answers;
            last = r;
        });
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(last.kind, row.kind);
        EXPECT_EQ(last.code, row.code);
    }
    EXPECT_TRUE(quiet.contains("broken"));
}

TEST_F(ChannelRegistryTest, ALaterAnswerReachesTheWaitingTask) {
    MethodReply later;
    platform.setMethodCallHandler([&](const MethodCall& call, MethodReply reply) {
        EXPECT_EQ(call.method, "slow");
        // Copying the reply out of the handler keeps the call open; letting it go here would
        // answer with "no_reply".
        later = reply;
    });
    bool done = false;
    MethodResult result;
    // Runs the task up to its wait for the answer and then returns, which is why `done` is still
    // false below.
    base::spawn(awaitInto(app.call("slow", 7), &result, &done), "channel test");
    EXPECT_FALSE(done);
    ASSERT_FALSE(later.answered());
    later.success("ready");
    // No loop is run in between: answering resumes the waiting task before success() returns.
    EXPECT_TRUE(done);
    EXPECT_EQ(result.value, base::Value("ready"));
}

// The handler is unregistered while its own code is still running. The call in progress must still
// get its answer, and the next one must find no handler.
TEST_F(ChannelRegistryTest, AHandlerMayReplaceItselfWhileItRuns) {
    platform.setMethodCallHandler([&](const MethodCall&, MethodReply reply) {
        platform.setMethodCallHandler(nullptr);
        reply.success("last");
    });
    EXPECT_EQ(callPlatform("m")->value, base::Value("last"));
    EXPECT_TRUE(callPlatform("m")->isNotImplemented());
}

} // namespace
} // namespace toolkit
