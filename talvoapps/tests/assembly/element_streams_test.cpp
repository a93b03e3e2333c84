// Elements listening to a loopback event stream: events in one frame, variables, `<update>`
// blocks, the "connected" reading and streamed text.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/streams/ryx_streams.h"
#include "talvoapps/tests/assembly/network_test_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/loop.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

class ElementStreamsTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        NetworkManager::baseUrl = url127("/");
        server127.route("/events", [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            response.contentType = "text/event-stream";
            open.push_back(response.stream());
            open.back()->write(": hello\n");
        });
    }
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        RyxStreams::reset();
        open.clear();
        NetworkTest::TearDown();
    }

    void show(std::string_view markup) {
        host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
        settleRyxScreen(host_);
        ASSERT_TRUE(base::Loop::runUntil([this] { return !open.empty(); }, 5000));
    }
    void send(std::string_view text) { open.back()->write(text); }
    /// Pumps frames until the text shows.
    bool shows(const std::string& text) {
        return base::Loop::runUntil(
            [&] {
                host_.pump();
                return !toolkit::find::text(host_, text).empty();
            },
            5000);
    }
    bool visible(const std::string& text) { return !toolkit::find::text(host_, text).empty(); }

    std::vector<std::shared_ptr<base::HttpStream>> open;
    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(ElementStreamsTest, EventsOfOneFrameReplaceOrAdd) {
    show(R"(<column><box id="inner" stream="/events"><text>waiting</text></box>
                    <box stream="/events" swap="append"></box></column>)");
    ASSERT_TRUE(base::Loop::runUntil([this] { return open.size() == 1; }, 5000)) << "one connection, shared";
    send("data: <text>one</text>\n\ndata: <text>two</text>\n\ndata: <text>three</text>\n\n");
    ASSERT_TRUE(shows("three"));
    EXPECT_EQ(toolkit::find::text(host_, "three").size(), 2u);
    EXPECT_EQ(toolkit::find::text(host_, "one").size(), 1u) << "only the appending element keeps the first";
    EXPECT_EQ(toolkit::find::text(host_, "two").size(), 1u);
    EXPECT_FALSE(visible("waiting"));
}

TEST_F(ElementStreamsTest, VarsApplyAndUpdateBlocksSwapById) {
    show(R"(<column var-score="0">
              <box id="feed" stream="/events" stream-event="tick"><text>own</text></box>
              <box id="x"><text>old</text></box>
              <text @text="Score $score">-</text></column>)");
    send("event: vars\ndata: {\"score\": 5}\n\n");
    ASSERT_TRUE(shows("Score 5")) << host_.dumpRenderTree();
    send("event: tick\ndata: <update target=\"#x\"><text>new</text></update>\n\n"
         "event: message\ndata: <text>ignored</text>\n\n"
         "event: tick\ndata: <update target=\"#nowhere\"><text>lost</text></update>\n\n");
    ASSERT_TRUE(shows("new"));
    EXPECT_TRUE(visible("own")) << "an event of only update blocks leaves the element itself";
    EXPECT_FALSE(visible("ignored"));
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "stream: <update target=\"#nowhere\"> in a stream event: no element with that id here."});
}

TEST_F(ElementStreamsTest, ConnectedFollowsTheLastListener) {
    show(R"(<column><box id="feed" stream="/events"><text>a</text></box></column>)");
    RyxVariablePtr connected = MediaStateRegistry::get("feed.connected");
    ASSERT_TRUE(connected);
    ASSERT_TRUE(base::Loop::runUntil([&] { return connected->value() == base::Value(true); }, 5000));
    host_.pumpWidget(toolkit::SizedBox::shrink());
    host_.pump();
    EXPECT_EQ(connected->value(), base::Value(false));
}

TEST_F(ElementStreamsTest, AppendTextKeepsTheLastSixtyFourKibibytes) {
    show(R"(<column><box stream="/events" swap="append-text"><text>-</text></box></column>)");
    send("data: a\n\ndata: b\n\ndata: c\n\n");
    ASSERT_TRUE(shows("abc"));
    std::string big;
    for (int i = 0; big.size() < 70 * 1024; ++i) big += std::to_string(i % 10);
    send("data: " + big + "\n\n");
    const std::string tail = ("abc" + big).substr(3 + big.size() - 64 * 1024);
    ASSERT_TRUE(shows(tail));
}

} // namespace
} // namespace talvoapps
