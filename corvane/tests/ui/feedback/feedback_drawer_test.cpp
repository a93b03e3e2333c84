/*
 * Drives the feedback drawer as a user would, by typing and tapping in a headless window, and
 * checks what it shows, what it sends and what it leaves on disk. A message goes from the form to
 * a loopback server, which notes the path and the platform header and answers with a status the
 * test can change midway. A message that is refused waits in the outbox until it is retried, and
 * the history file keeps the thread. The server must be listening and its address stored before
 * the drawer is shown.
 */
#include "corvane/ui/feedback/feedback_drawer.h"

#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/program/feedback.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/project/service_address.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One message takes the singular and three take the plural. Without an app, the line leaves out
// both the "App:" part and the dot after it.
TEST(FeedbackDrawerWords, TheWaitingCountAndTheLineUnderTheForm) {
    EXPECT_EQ(FeedbackDrawer::waitingText(1), "1 message waiting to send");
    EXPECT_EQ(FeedbackDrawer::waitingText(3), "3 messages waiting to send");
    EXPECT_EQ(FeedbackDrawer::meta(std::nullopt, "1.0.0+102"), "Sent with the message: Corvane 1.0.0+102 on Linux.");
    EXPECT_EQ(FeedbackDrawer::meta("Weather", "1.0.0+102"),
              "Sent with the message: App: Weather · Corvane 1.0.0+102 on Linux.");
}

/// The drawer over a loopback service (the one service address points at it) that answers each
/// message with `status`, and an outbox in a temporary folder.
class FeedbackDrawerTest : public ::testing::Test {
protected:
    // The order counts: the route is set before the server listens, and the address can be stored
    // only after that, because port 0 lets the system choose a free port. The controller comes
    // last and gets preferences that already point at the server.
    void SetUp() override {
        server.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            paths.push_back(request.path);
            // A missing header is noted as an empty string, so that `platforms` keeps one entry
            // for each entry in `paths`.
            platforms.push_back(request.headers.get("X-Device-Platform").value_or(""));
            response.status = status;
            response.body = "{}";
        });
        ASSERT_TRUE(server.listen(0).ok());
        ASSERT_TRUE(preferences.setString(talvo_core::ServiceAddress::kPreference, server.baseUrl()).ok());
        controller = testing::credentialController(temp.path(), &preferences);
    }
    // An empty box takes the drawer's place so that the drawer is taken down while the server,
    // preferences and controller still exist. Tasks still running are cancelled after that, before
    // the members they may use are destroyed.
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::make({}));
        base::cancelSpawnedTasks();
    }

    void show() {
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = toolkit::Scaffold::make({.body = FeedbackDrawer::make({
                                                                                     .controller = controller.get(),
                                                                                     .preferences = &preferences,
                                                                                     .outboxFolder = outbox().folder(),
                                                                                 })})})})));
        host.pump(100ms);
    }
    // Makes a new object over the same folder on each call. The tests use it for its paths, so
    // that they read and write the files the drawer uses.
    FeedbackOutbox outbox() const { return FeedbackOutbox((temp / "support/feedback-outbox").string()); }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    // A button that isn't there counts as one that can't send. The cast is unchecked, so the key
    // must stay on a FilledButton.
    bool canSend() {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("feedback-send"));
        return !found.empty() &&
               static_cast<bool>(static_cast<const toolkit::FilledButton&>(found[0].widget()).args.onPressed);
    }
    // The tap gives the field the focus, without which the typed text would have nowhere to go.
    void write(const std::string& text) {
        testing::tapKey(host, "feedback-text");
        testing::typeText(host, text);
    }

    testing::TempFolder temp;
    base::Preferences preferences{temp / "preferences.json"};
    // Makes the service address read these preferences for as long as the fixture lives. It is
    // declared after `preferences`, so the override ends before the object it points to is gone.
    base::Hook<const base::Preferences*>::Override service =
        talvo_core::ServiceAddress::preferences().scoped(&preferences);
    base::HttpServer server;
    int status = 503;
    std::vector<std::string> paths;
    std::vector<std::string> platforms;
    std::unique_ptr<CorvaneController> controller;
    toolkit::HeadlessHost host{{1280, 900}};
};

TEST_F(FeedbackDrawerTest, AMessageTheServiceRefusesWaitsAndGoesOnTryNow) {
    show();
    EXPECT_TRUE(shows(FeedbackDrawer::kEmpty));
    write("  The tab bar is cut on small phones.  ");
    // Text alone doesn't turn the button on; the drawer must also have finished starting, which
    // takes a few frames.
    ASSERT_TRUE(testing::settleUntil(host, [&] { return canSend(); })) << "the drawer has started";
    testing::tapKey(host, "feedback-send");
    ASSERT_TRUE(testing::settleUntil(host, [&] { return shows(FeedbackDrawer::kQueued); }));
    EXPECT_TRUE(shows("1 message waiting to send"));
    // The message was typed with two blanks at each end and is shown without them.
    EXPECT_TRUE(shows("The tab bar is cut on small phones."));
    ASSERT_EQ(paths, std::vector<std::string>{"/app/feedback"}) << "the one service address, /app/feedback";
    EXPECT_EQ(platforms.front(), "linux");

    status = 200;
    testing::tapKey(host, "feedback-retry");
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !testing::hasKey(host, "feedback-waiting"); }));
    EXPECT_TRUE(shows(FeedbackDrawer::kQueued)) << "Try now leaves the outcome line as it was";
    std::vector<FeedbackEntry> thread = base::runTask(FeedbackHistory(outbox().historyFile()).list());
    ASSERT_EQ(thread.size(), 1u);
    EXPECT_TRUE(thread[0].sent);
    // The refused attempt and the retry make two requests, so nothing was sent again in between.
    EXPECT_EQ(paths.size(), 2u);
}

TEST_F(FeedbackDrawerTest, TheThreadPutsADaySeparatorOverEachDaysFirstMessage) {
    // The days and hours shown depend on the local time zone, so it is fixed for this test.
    // tzset() makes the C library read the changed variable.
    testing::ScopedEnv tz("TZ", "UTC");
    tzset();
    using namespace std::chrono;
    struct Written {
        const char* id;
        sys_seconds at;
    };
    base::Value list = base::Value::list();
    // Messages a and b are 13 hours apart on one day, while c comes only 3 hours after b but past
    // midnight. The separators must therefore follow the calendar day and not the gap between
    // messages.
    for (const Written& w :
         {Written{"a", sys_days{2026y / March / 5} + 9h}, Written{"b", sys_days{2026y / March / 5} + 22h},
          Written{"c", sys_days{2026y / March / 6} + 1h}}) {
        FeedbackEntry entry;
        entry.clientId = w.id;
        entry.message = std::string("message ") + w.id;
        entry.writtenAt = time_point_cast<FeedbackMessage::Time::duration>(w.at);
        entry.sent = true;
        list.push(base::Value::map(entry.toJson()));
    }
    // The folder doesn't exist yet in a new temporary folder, and the history must be on disk
    // before show(), so that the drawer finds it when it starts.
    ASSERT_TRUE(base::ensureDirectory(fs::path(outbox().historyFile()).parent_path()).ok());
    ASSERT_TRUE(base::writeFile(outbox().historyFile(), base::dumpJson(list)).ok());
    status = 200;
    show();
    ASSERT_TRUE(testing::settleUntil(host, [&] { return shows("message c"); }));
    EXPECT_EQ(toolkit::find::text(host, "5 Mar 2026").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "6 Mar 2026").size(), 1u);
    EXPECT_TRUE(shows("09:00"));
    EXPECT_TRUE(shows("22:00"));
    // Each entry was written as sent, so the thread alone must not bring up the waiting line.
    EXPECT_FALSE(testing::hasKey(host, "feedback-waiting"));
}

} // namespace
} // namespace corvane
