/*
 * Runs the market pane in a headless host against a local HTTP server that answers for the market
 * service, and checks its link rules, its page loading and its offline copy. The fixture starts
 * the server and a quiet controller first, because showing the pane needs the server's address and
 * the controller. While mounted, the pane takes over the static settings of NetworkManager and
 * adds an install handler, and it gives both back when it is removed. Removing the pane is
 * therefore a step in several tests, not just cleanup.
 */
#include "corvane/ui/market/market_pane.h"

#include "base/files.h"
#include "base/http.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using talvoapps::NetworkManager;

TEST(MarketLinks, OnlyHttpsPackageLinksAreTaken) {
    struct Case {
        const char* link;
        bool taken;
    };
    // Plain http is taken for the loopback address but not for a public host. A link without a
    // host is refused, and so is a path that climbs with "..", whether written plainly or as
    // %2e%2e.
    for (const Case& c :
         {Case{"https://talvo.dev/market/pkg/shop.zip", true}, Case{"http://127.0.0.1:8123/pkg.zip", true},
          Case{"http://talvo.dev/pkg.zip", false}, Case{"ftp://talvo.dev/pkg.zip", false},
          Case{"javascript:alert(1)", false}, Case{"not an address", false}, Case{"https:///pkg.zip", false},
          Case{"https://talvo.dev/a/../../pkg.zip", false}, Case{"https://talvo.dev/a/%2e%2e/pkg.zip", false},
          Case{"", false}}) {
        EXPECT_EQ(MarketPane::isPackageLink(c.link), c.taken) << c.link;
    }
    EXPECT_TRUE(MarketPane::sameHost("https://talvo.dev/pkg.zip", "https://talvo.dev"));
    EXPECT_FALSE(MarketPane::sameHost("https://evil.example/pkg.zip", "https://talvo.dev"));
    // The site's address is a prefix of this link, yet the host is a different one, so hosts must
    // be compared whole.
    EXPECT_FALSE(MarketPane::sameHost("https://talvo.dev.evil.example/pkg.zip", "https://talvo.dev"));
    // The port counts as part of the host: the same address on ports 1 and 2 is two different
    // sites.
    EXPECT_FALSE(MarketPane::sameHost("http://127.0.0.1:2/p.zip", "http://127.0.0.1:1"));
}

class MarketPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/app/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            // The platform header is noted for each request under /app/, before the path is looked
            // at, so a failed request is recorded too.
            platforms.push_back(request.headers.get("X-Device-Platform").value_or(""));
            // The flag is read on each request, so a test can take the service away between two
            // visits without stopping the server.
            if (request.path == "/app/market-shell" && unreachable) {
                response.status = 503;
                return;
            }
            if (request.path == "/app/market-shell") {
                response.contentType = "text/plain";
                // The button carries an ftp link, which the pane must not accept as a package.
                response.body =
                    R"(<app><screen><p>Fresh templates</p><button key="get" onclick="install:ftp://x/y.zip">Get</button></screen></app>)";
                return;
            }
            response.status = 404;
        });
        // Port 0 lets the system pick a free port, so the address is known only after this call.
        ASSERT_TRUE(server.listen(0).ok());
        controller = testing::quietController(temp.path(), &preferences, std::make_shared<testing::QuietGit>());
        base::runTask(controller->refresh());
    }
    void TearDown() override {
        // The pane holds a plain pointer to the controller, so it is unmounted before the
        // controller closes. The check for null covers a SetUp that stopped at its assertion.
        host.pumpWidget(toolkit::SizedBox::make({}));
        if (controller) base::runTask(controller->closeApp());
    }
    // The default cache folder is the same for each call within a test, so a second visit finds
    // what the first one wrote.
    void show() { show((temp / "market-cache").string()); }
    void show(const std::string& cacheFolder) {
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make(
                 {.home = toolkit::Scaffold::make(
                      {.body = MarketPane::make({.controller = controller.get(),
                                                 .onOpen = [this](const RyxApp& app) { opened.push_back(app.name); },
                                                 .site = server.baseUrl(),
                                                 .cacheFolder = cacheFolder})})})})));
        host.pump(100ms);
    }

    testing::TempFolder temp;
    base::Preferences preferences{temp / "preferences.json"};
    base::HttpServer server;
    std::vector<std::string> platforms;
    std::vector<std::string> opened;
    bool unreachable = false;
    std::unique_ptr<CorvaneController> controller;
    toolkit::HeadlessHost host{{1200, 800}};
};

TEST_F(MarketPaneTest, ThePageLoadsAsMacosAndTheEngineGetsItsSettingsBack) {
    // Both settings get values that the pane would not choose itself. Finding them again at the
    // end shows that they were restored and not merely cleared.
    NetworkManager::setBaseUrl("http://127.0.0.1:1/preview/");
    NetworkManager::devicePlatform = "wear";
    show();
    EXPECT_EQ(NetworkManager::baseUrl, server.baseUrl() + "/app/");
    EXPECT_EQ(NetworkManager::devicePlatform, "macos");
    EXPECT_TRUE(talvoapps::DeviceActions::hostHandlers().contains("install"));
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !toolkit::find::text(host, "Fresh templates").empty(); }));
    ASSERT_FALSE(platforms.empty());
    // The header of the first request is checked, so the platform has to be set before the page is
    // fetched and not afterwards.
    EXPECT_EQ(platforms.front(), "macos");

    // A listing's link that is not a package download only says so.
    base::runTask(talvoapps::DeviceActions::hostHandlers()["install"]("ftp://x/y.zip"));
    ASSERT_TRUE(testing::settleUntil(
        host, [&] { return !toolkit::find::text(host, "That link is not a package download.").empty(); }));
    EXPECT_TRUE(opened.empty());

    // Unmounting is what triggers the restore and removes the install handler.
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_EQ(NetworkManager::baseUrl, "http://127.0.0.1:1/preview/");
    EXPECT_EQ(NetworkManager::devicePlatform, "wear");
    EXPECT_FALSE(talvoapps::DeviceActions::hostHandlers().contains("install"));
}

// A preview that closes after the pane opened puts back the engine's settings it found (an empty
// base address, say): the page keeps its own address and still loads.
TEST_F(MarketPaneTest, ThePageKeepsItsAddressWhenAnotherPreviewPutsBackTheEngines) {
    show();
    // This plays the other preview's part while the pane is still mounted. The reload that follows
    // must use the pane's own address, as the shared one is now empty.
    NetworkManager::setBaseUrl("");
    testing::tapKey(host, "market-reload");
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !toolkit::find::text(host, "Fresh templates").empty(); }));
    EXPECT_FALSE(testing::hasKey(host, "market-error"));
}

// The page's last good copy is written off the loop after the page is handed over; the next
// visit, with the service gone, shows it with the offline badge.
TEST_F(MarketPaneTest, TheLastCopyIsShownWhenTheServiceCannotBeReached) {
    show();
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !toolkit::find::text(host, "Fresh templates").empty(); }));
    EXPECT_FALSE(testing::hasKey(host, "market-offline"));
    // Ending the first visit waits for the copy to be written, so it is on disk before the service
    // is taken away.
    host.pumpWidget(toolkit::SizedBox::make({}));
    unreachable = true;
    show();
    // The badge is waited for because the failed request has to come back before the pane turns to
    // its copy. The page must then show without the error view.
    ASSERT_TRUE(testing::settleUntil(host, [&] { return testing::hasKey(host, "market-offline"); }));
    EXPECT_FALSE(toolkit::find::text(host, "Fresh templates").empty());
    EXPECT_FALSE(testing::hasKey(host, "market-error"));
}

// A copy that cannot be written (its folder's place is taken by a file) leaves the page shown and
// says why in the log; the pane's end waits for the write, so the line is there when it has gone.
TEST_F(MarketPaneTest, ACopyThatCannotBeWrittenKeepsThePageAndIsLogged) {
    // A plain file named "taken" occupies the place of the parent folder, so "taken/market-cache"
    // cannot be created.
    ASSERT_TRUE(base::writeFile(temp / "taken", "a file").ok());
    // The capture has to exist before the pane is shown, or a line logged early would be missed.
    base::LogCapture log;
    show((temp / "taken" / "market-cache").string());
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !toolkit::find::text(host, "Fresh templates").empty(); }));
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_TRUE(log.contains("[Market] ")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains(" was not written: ")) << ::testing::PrintToString(log.lines());
}

} // namespace
} // namespace corvane
