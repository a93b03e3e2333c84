#include "talvoapps/src/streams/ryx_streams.h"

#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/assembly/network_test_support.h"

#include "base/clock.h"
#include "base/json.h"
#include "base/loop.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using std::chrono::milliseconds;

TEST(RyxSseParserTest, ReadsEventsLineByLine) {
    RyxSseParser parser;
    EXPECT_EQ(parser.line(": ping"), std::nullopt);
    EXPECT_EQ(parser.line("event: tick"), std::nullopt);
    EXPECT_EQ(parser.line("data: a"), std::nullopt);
    EXPECT_EQ(parser.line("data: b"), std::nullopt);
    EXPECT_EQ(parser.line("id: 7"), std::nullopt);
    EXPECT_EQ(parser.line(""), (RyxStreamEvent{"tick", "a\nb"}));
    EXPECT_EQ(parser.lastEventId, "7");
    EXPECT_EQ(parser.line("data:x"), std::nullopt);
    EXPECT_EQ(parser.line(""), (RyxStreamEvent{"message", "x"}));
    EXPECT_EQ(parser.line(""), std::nullopt);
    parser.line("event:");
    EXPECT_EQ(parser.line(""), (RyxStreamEvent{"message", ""}));
    parser.line("retry: 5000");
    parser.line("retry: soon");
    EXPECT_EQ(parser.retry, 5000);
    parser.line(std::string("id: a\0b", 7));
    parser.line("data");
    EXPECT_EQ(parser.line(""), (RyxStreamEvent{"message", ""}));
    EXPECT_EQ(parser.lastEventId, "7");

    // An event that grows over 1 MiB is dropped whole; the next one reads again.
    const std::string big(600 * 1024, 'x');
    parser.line("data: " + big);
    parser.line("data: " + big);
    EXPECT_EQ(parser.line(""), std::nullopt);
    EXPECT_TRUE(parser.droppedOversized);
    parser.line("data: small");
    EXPECT_EQ(parser.line(""), (RyxStreamEvent{"message", "small"}));
}

class RyxStreamsTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        server127.route("/events", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            requests.push_back(request);
            if (!contentType.empty()) {
                response.contentType = contentType;
                response.body = "<html></html>";
                return;
            }
            response.contentType = "text/event-stream";
            open.push_back(response.stream());
            open.back()->write(": hello\n"); // the answer's head goes out with its first chunk
        });
        NetworkManager::baseUrl = url127("/");
    }
    void TearDown() override {
        RyxStreams::reset();
        open.clear();
        NetworkTest::TearDown();
    }

    bool waitFor(const std::function<bool()>& condition) { return base::Loop::runUntil(condition, 5000); }
    void send(std::string_view text) {
        ASSERT_FALSE(open.empty());
        open.back()->write(text);
    }
    /// Ends the open answer, as a broken connection does.
    void breakStream() {
        ASSERT_FALSE(open.empty());
        open.back()->close();
        open.clear();
        ASSERT_TRUE(waitFor([&] { return !connected; }));
    }

    RyxStreams::Cancel listen(std::vector<RyxStreamEvent>* into = nullptr) {
        auto cancel = RyxStreams::listen(
            "/events", [into, this](const RyxStreamEvent& event) { (into ? *into : events).push_back(event); },
            [this](bool now) { connected = now; });
        EXPECT_TRUE(cancel);
        return cancel.value_or([] {});
    }

    base::FakeClock clock;
    base::ClockOverride useFake{clock};
    std::vector<base::HttpServerRequest> requests;
    std::vector<std::shared_ptr<base::HttpStream>> open;
    std::vector<RyxStreamEvent> events;
    std::string contentType;
    bool connected = false;
};

TEST_F(RyxStreamsTest, ElementsShareOneConnection) {
    std::vector<RyxStreamEvent> second;
    RyxStreams::Cancel a = listen();
    RyxStreams::Cancel b = listen(&second);
    ASSERT_TRUE(waitFor([&] { return connected; }));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.get("accept"), "text/event-stream");
    EXPECT_EQ(requests[0].headers.get("cache-control"), "no-cache");
    send("event: tick\ndata: a\r\ndata: b\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return !second.empty(); }));
    EXPECT_EQ(events, (std::vector<RyxStreamEvent>{{"tick", "a\nb"}}));
    a();
    EXPECT_TRUE(RyxStreams::isListened("/events"));
    b();
    EXPECT_FALSE(RyxStreams::isListened("/events"));
    // The last one gone, the connection is closed: a new listener opens another.
    RyxStreams::Cancel c = listen();
    ASSERT_TRUE(waitFor([&] { return requests.size() == 2; }));
    c();
}

TEST_F(RyxStreamsTest, ReconnectsWithBackOffAndResumes) {
    RyxStreams::Cancel cancel = listen();
    ASSERT_TRUE(waitFor([&] { return connected; }));
    send("id: 7\ndata: one\n\n");
    ASSERT_TRUE(waitFor([&] { return events.size() == 1; }));
    breakStream();
    clock.advance(milliseconds(999));
    base::Loop::runPending();
    EXPECT_EQ(requests.size(), 1u);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return connected; }));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.get("last-event-id"), "7");

    send("retry: 5000\n\n");
    base::Loop::runPending();
    breakStream();
    clock.advance(milliseconds(4999));
    base::Loop::runPending();
    EXPECT_EQ(requests.size(), 2u);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return connected; }));
    EXPECT_EQ(requests.size(), 3u);
    cancel();
}

TEST_F(RyxStreamsTest, BacksOffOnAnswersThatAreNoStream) {
    contentType = "text/html";
    RyxStreams::Cancel cancel = listen();
    // Each refused answer schedules the next attempt on the clock.
    ASSERT_TRUE(waitFor([&] { return requests.size() == 1 && clock.pendingCount() > 0; }));
    EXPECT_EQ(warnings(), std::vector<std::string>{"stream: stream=\"" + url127("/events") +
                                                   "\" answered 200 text/html, not text/event-stream: retrying."});
    for (int wait : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        const std::size_t before = requests.size();
        clock.advance(milliseconds(wait - 1));
        base::Loop::runPending();
        EXPECT_EQ(requests.size(), before) << wait;
        clock.advance(milliseconds(1));
        ASSERT_TRUE(waitFor([&] { return requests.size() == before + 1 && clock.pendingCount() > 0; })) << wait;
    }
    cancel();
}

TEST_F(RyxStreamsTest, CloseEndsTheStreamForGood) {
    RyxStreams::Cancel cancel = listen();
    ASSERT_TRUE(waitFor([&] { return connected; }));
    send("event: close\ndata:\n\n");
    ASSERT_TRUE(waitFor([&] { return !connected; }));
    EXPECT_TRUE(events.empty());
    clock.advance(milliseconds(60000));
    RyxStreams::didChangeAppLifecycleState(RyxAppLifecycle::resumed);
    base::Loop::runPending();
    EXPECT_EQ(requests.size(), 1u);
    cancel();
}

TEST_F(RyxStreamsTest, TheBackgroundDropsAndTheReturnReopens) {
    RyxStreams::Cancel cancel = listen();
    ASSERT_TRUE(waitFor([&] { return connected; }));
    RyxStreams::didChangeAppLifecycleState(RyxAppLifecycle::paused);
    EXPECT_FALSE(connected);
    clock.advance(milliseconds(60000));
    base::Loop::runPending();
    EXPECT_EQ(requests.size(), 1u);
    RyxStreams::didChangeAppLifecycleState(RyxAppLifecycle::resumed);
    ASSERT_TRUE(waitFor([&] { return connected; }));
    EXPECT_EQ(requests.size(), 2u);
    cancel();
}

TEST_F(RyxStreamsTest, DropsLinesOverAMebibyte) {
    RyxStreams::Cancel cancel = listen();
    ASSERT_TRUE(waitFor([&] { return connected; }));
    send("data: " + std::string(RyxStreams::kMaxLineBytes, 'x') + "\n\ndata: after\n\n");
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<RyxStreamEvent>{{"message", "after"}}));
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"stream: stream=\"" + url127("/events") + "\": a line over 1 MiB was dropped."});
    cancel();
}

TEST_F(RyxStreamsTest, EachConnectionStartsClean) {
    RyxStreams::Cancel cancel = listen();
    ASSERT_TRUE(waitFor([&] { return connected; }));
    // The connection breaks in the middle of an event and of a line grown past the cap.
    send("id: 4\nevent: half\ndata: one\nid: 5\n");
    send("data: " + std::string(RyxStreams::kMaxLineBytes, 'x'));
    breakStream();
    clock.advance(milliseconds(1000));
    ASSERT_TRUE(waitFor([&] { return connected; }));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.get("last-event-id"), std::nullopt) << "no event was dispatched";
    send("data: two\n\n");
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<RyxStreamEvent>{{"message", "two"}}));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    cancel();
}

TEST_F(RyxStreamsTest, StreamsOnlyFromTheAppsServer) {
    NetworkManager::runFromFiles(folder.string());
    EXPECT_EQ(RyxStreams::listen("/events", {}, {}), std::nullopt);
    EXPECT_EQ(RyxStreams::listen("https://elsewhere/x", {}, {}), std::nullopt);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "stream: stream=\"/events\": no server to stream from (an app run from files needs "
                              "<config server_url>).",
                              "stream: stream=\"https://elsewhere/x\": no server to stream from (an app run from "
                              "files needs <config server_url>).",
                          }));
}

TEST_F(RyxStreamsTest, DecodesVariables) {
    auto vars = RyxStreams::decodeVars("/s", R"({"Score": 3, "device.x": 1})");
    ASSERT_TRUE(vars);
    EXPECT_EQ(base::dumpJson(base::Value::map(*vars)), R"({"score":3})");
    EXPECT_EQ(RyxStreams::decodeVars("/s", "[1]"), std::nullopt);
    EXPECT_EQ(RyxStreams::decodeVars("/s", "nope"), std::nullopt);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "stream: stream=\"/s\": \"$device.x\" is the engine's own; a stream can't set it.",
                              "stream: stream=\"/s\": event \"vars\" needs a JSON object ({\"name\": value}).",
                              "stream: stream=\"/s\": an event \"vars\" whose data isn't JSON was ignored.",
                          }));
}

} // namespace
} // namespace talvoapps
