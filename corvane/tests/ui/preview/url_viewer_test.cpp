#include "corvane/ui/preview/url_viewer_page.h"

#include "base/http.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/platform/opened_paths.h"
#include "corvane/tests/ui/preview/preview_test_support.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/shell/view_links.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/services/auth_manager.h"
#include "toolkit/overlay/navigator.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

class UrlViewerTest : public testing::PreviewTest {
protected:
    void SetUp() override {
        PreviewTest::SetUp();
        server.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            requests.push_back(request);
            response.contentType = "text/ryx; charset=utf-8";
            response.body = "<text>Served</text>";
        });
        ASSERT_TRUE(server.listen(0).ok());
        url = server.baseUrl() + "/app/home.ryx";
    }
    void TearDown() override { PreviewTest::TearDown(); }
    void window() {
        host.setSize({820, 720});
        host.pumpWidget(
            Talvo::themed(toolkit::Navigator::make({.key = appNavigator(), .home = toolkit::SizedBox::expand()})));
    }
    void tap(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        ASSERT_EQ(found.size(), 1u) << key;
        host.tapAt(found[0].rect.center());
        host.pump(400ms);
    }

    base::HttpServer server;
    std::string url;
    std::vector<base::HttpServerRequest> requests;
};

TEST_F(UrlViewerTest, AViewLinkAsksFirstAndWaitsForTheWindow) {
    ViewLinks::open("talvoapps://view?url=" + url + "?first");
    ViewLinks::open("talvoapps://view?url=" + url);
    host.pump(100ms);
    window();
    host.pump(400ms);
    // Only the later address is offered, and nothing is fetched before the developer agrees.
    EXPECT_TRUE(showsKey("view-link-open"));
    EXPECT_FALSE(toolkit::find::textContaining(host, url + " in the URL viewer").empty());
    EXPECT_TRUE(toolkit::find::textContaining(host, "?first").empty());
    frames();
    EXPECT_TRUE(requests.empty());

    tap("view-link-open");
    ASSERT_TRUE(settle([&] { return shows("Served"); }));
    EXPECT_TRUE(showsKey("url-viewer"));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(shows("No problems"));

    tap("url-viewer-close");
    EXPECT_FALSE(showsKey("url-viewer"));
    EXPECT_EQ(talvoapps::NetworkManager::baseUrl, "");
}

TEST_F(UrlViewerTest, CancellingAViewLinkLoadsNothing) {
    window();
    ViewLinks::open("talvoapps://view?url=" + url);
    host.pump(400ms);
    tap("view-link-cancel");
    frames();
    EXPECT_FALSE(showsKey("url-viewer"));
    EXPECT_TRUE(requests.empty());
}

TEST_F(UrlViewerTest, AnotherDeviceOrARestartLoadsAfresh) {
    window();
    appNavigator()->currentState()->push(toolkit::PageRoute::make(
        {.builder = [this](toolkit::BuildContext&) { return UrlViewerPage::make({.url = url}); }}));
    ASSERT_TRUE(settle([&] { return shows("Served"); }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.get("X-Talvo-Device"), "iPhone 15 Pro");

    tap("url-viewer-restart");
    ASSERT_TRUE(settle([&] { return requests.size() == 2; }));

    tap("url-viewer-device");
    auto pixel = toolkit::find::text(host, "Pixel Watch");
    ASSERT_FALSE(pixel.empty());
    host.tapAt(pixel.back().rect.center());
    host.pump(400ms);
    ASSERT_TRUE(settle([&] { return requests.size() == 3; }));
    EXPECT_EQ(requests[2].headers.get("X-Talvo-Device"), "Pixel Watch");
    EXPECT_EQ(requests[2].headers.get("X-Talvo-Platform"), "wear");
}

TEST_F(UrlViewerTest, TheViewedAppHearsItsLifecycleUntilThePageCloses) {
    using talvoapps::RyxAppLifecycle;
    window();
    appNavigator()->currentState()->push(toolkit::PageRoute::make(
        {.builder = [this](toolkit::BuildContext&) { return UrlViewerPage::make({.url = url}); }}));
    ASSERT_TRUE(settle([&] { return shows("Served"); }));
    ASSERT_EQ(talvoapps::RyxAppLifecycleNotices::current(), RyxAppLifecycle::resumed);
    std::vector<RyxAppLifecycle> heard;
    const int listening =
        talvoapps::RyxAppLifecycleNotices::listen([&](RyxAppLifecycle state) { heard.push_back(state); });
    host.setVisible(false);
    host.pump();
    host.setVisible(true);
    host.pump();
    appNavigator()->currentState()->pop();
    host.pump(400ms);
    talvoapps::RyxAppLifecycleNotices::stopListening(listening);
    EXPECT_EQ(heard, (std::vector{RyxAppLifecycle::inactive, RyxAppLifecycle::hidden, RyxAppLifecycle::paused,
                                  RyxAppLifecycle::hidden, RyxAppLifecycle::inactive, RyxAppLifecycle::resumed,
                                  RyxAppLifecycle::inactive, RyxAppLifecycle::hidden, RyxAppLifecycle::paused,
                                  RyxAppLifecycle::detached}));
}

TEST_F(UrlViewerTest, TheProblemsListShowsSixAndCountsTheRest) {
    std::vector<talvo_core::RyxProblem> problems;
    for (int i = 0; i < 9; ++i)
        problems.push_back({.code = "RYX10" + std::to_string(i),
                            .severity = i % 2 ? talvo_core::RyxSeverity::warning : talvo_core::RyxSeverity::error,
                            .message = "Problem " + std::to_string(i),
                            .line = std::size_t(i + 1),
                            .column = 3});
    host.pumpWidget(Talvo::themed(RyxProblemsList::make({.report = talvo_core::RyxReport(problems)})));
    EXPECT_FALSE(toolkit::find::textContaining(host, "Problem 5").empty());
    EXPECT_TRUE(toolkit::find::textContaining(host, "Problem 6").empty());
    EXPECT_FALSE(toolkit::find::textContaining(host, "1:3  RYX100  Problem 0").empty());
    EXPECT_TRUE(shows("and 3 more — talvo check shows them all"));

    host.pumpWidget(Talvo::themed(RyxProblemsList::make({.report = talvo_core::RyxReport()})));
    EXPECT_TRUE(showsKey("url-problems-clean"));
    EXPECT_TRUE(shows("No problems"));
}

TEST_F(UrlViewerTest, PendingComponentCodesKeepTheLatest) {
    ViewLinks::start();
    CommandLineEvents::instance().deliver({"corvane://component/abc123"});
    CommandLineEvents::instance().deliver({"talvoapps://component/xyz789"});
    std::vector<std::string> delivered;
    ViewLinks::onComponent([&](const std::string& code) { delivered.push_back(code); });
    EXPECT_EQ(delivered, std::vector<std::string>{"xyz789"});
    ViewLinks::open("corvane://component/qqq111");
    EXPECT_EQ(delivered.back(), "qqq111");
}

TEST_F(UrlViewerTest, FileLinksOpenExistingPathsOnly) {
    std::vector<std::string> opened;
    OpenedPaths::onOpen([&](const std::string& path) { opened.push_back(path); });
    ViewLinks::open("file://" + temp.string());
    ViewLinks::open("file://" + (temp / "missing.ryx").string());
    ViewLinks::open("talvoapps://" + temp.string());
    EXPECT_EQ(opened, std::vector<std::string>{temp.string()});
}

base::Task<bool> openedIn(std::vector<std::string>* opened, std::string url) {
    opened->push_back(std::move(url));
    co_return true;
}

TEST_F(UrlViewerTest, ALaterStartsSignInCallbackReachesTheWaitingSignIn) {
    ViewLinks::start();
    std::vector<std::string> opened;
    talvoapps::DeviceActions::externalLauncher().set(
        [&opened](std::string url) { return openedIn(&opened, std::move(url)); });
    talvoapps::NetworkManager::baseUrl = "http://127.0.0.1:9/";
    base::spawn(talvoapps::AuthManager::login(), "sign-in");
    ASSERT_TRUE(talvoapps::AuthManager::waiting());
    ASSERT_EQ(opened.size(), 1u);
    const std::string state = opened[0].substr(opened[0].find("state=") + 6);
    CommandLineEvents::instance().deliver({"talvoapps-auth://done?state=" + state}); // as a second start hands it over
    EXPECT_FALSE(talvoapps::AuthManager::waiting());
    talvoapps::NetworkManager::baseUrl.clear();
}

} // namespace
} // namespace corvane
