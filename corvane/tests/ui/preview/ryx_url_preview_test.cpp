#include "corvane/ui/preview/ryx_url_preview.h"

#include "base/files.h"
#include "base/http.h"
#include "corvane/tests/ui/preview/preview_test_support.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvo_core/src/preview/dev_url_reach.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "toolkit/widgets/flex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace corvane {
namespace {

using talvoapps::NetworkManager;
using namespace std::chrono_literals;

/// A develop server on the loopback interface: answers every path with `status` and `body`, or
/// keeps the exchange open without an answer while `hang` is set.
class DevServer {
public:
    DevServer() {
        server.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            requests.push_back(request);
            if (hang) {
                open.push_back(response.stream());
                return;
            }
            response.status = status;
            response.contentType = "text/ryx; charset=utf-8";
            auto page = pages.find(request.path);
            response.body = page != pages.end() ? page->second : body;
            if (auto cookie = setCookies.find(request.path); cookie != setCookies.end())
                response.headers.add("Set-Cookie", cookie->second);
        });
        EXPECT_TRUE(server.listen(0).ok());
        port = server.port();
    }
    std::string url(const std::string& path = "/app/home.ryx") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    base::HttpServer server;
    std::uint16_t port = 0;
    int status = 200;
    std::string body = "<text>Served</text>";
    std::map<std::string, std::string> pages;      ///< bodies of particular paths
    std::map<std::string, std::string> setCookies; ///< Set-Cookie headers of particular paths
    bool hang = false;
    std::vector<base::HttpServerRequest> requests;
    std::vector<std::shared_ptr<base::HttpStream>> open;
};

class RyxUrlPreviewTest : public testing::PreviewTest {
protected:
    void show(const std::string& url, const DeviceSpec& device = kDevices.front(), bool viewer = false,
              std::string key = "url") {
        host.pumpWidget(RyxUrlPreview::make({.key = toolkit::makeKey(key),
                                             .url = url,
                                             .device = device,
                                             .onStatus = [this](const UrlPreviewStatus& s) { statuses.push_back(s); },
                                             .viewer = viewer}));
    }
    /// One tick of the reload timer, and the fetch it starts.
    void tick(std::size_t requestsBefore) {
        host.pump(1500ms);
        settle([&] { return dev.requests.size() > requestsBefore && idle(); });
    }

    DevServer dev;
    std::vector<UrlPreviewStatus> statuses;
};

TEST_F(RyxUrlPreviewTest, SendsThePreviewHeadersInOrder) {
    struct Row {
        std::string device;
        std::string platform;
    };
    for (const Row& row :
         std::vector<Row>{{"iPhone 15 Pro", "ios"}, {"Pixel Watch", "wear"}, {"Desktop 1440", "ios"}}) {
        dev.requests.clear();
        host.pumpWidget(toolkit::SizedBox::make({}));
        show(dev.url(), deviceNamed(row.device), false, row.device);
        ASSERT_TRUE(settle([&] { return !dev.requests.empty(); })) << row.device;
        const auto& entries = dev.requests.front().headers.entries();
        std::vector<std::pair<std::string, std::string>> ours;
        for (const auto& [name, value] : entries)
            if (name == "Accept" || name.starts_with("X-Talvo-")) ours.emplace_back(name, value);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Accept", "text/ryx, text/html;q=0.9, */*;q=0.5"},
            {"X-Talvo-Client", "talvo-preview"},
            {"X-Talvo-Platform", row.platform},
            {"X-Talvo-Device", row.device},
        };
        EXPECT_EQ(ours, expected) << row.device;
    }
}

TEST_F(RyxUrlPreviewTest, An404AtTheFirstLoadShowsTheErrorAndNoApp) {
    dev.status = 404;
    show(dev.url());
    ASSERT_TRUE(settle([&] { return !statuses.empty(); }));
    const std::string error = "HTTP 404 from " + dev.url();
    EXPECT_EQ(statuses.back().error, error);
    EXPECT_FALSE(statuses.back().body);
    EXPECT_FALSE(statuses.back().report);
    EXPECT_FALSE(statuses.back().loading);
    EXPECT_TRUE(showsKey("url-preview-error"));
    EXPECT_TRUE(shows(error));
    EXPECT_FALSE(shows("Served"));
}

TEST_F(RyxUrlPreviewTest, AServerThatGoesAwayLeavesTheAppUnderTheStaleBar) {
    dev.body = "<box><text>Served</text><unknowntag></unknowntag></box>";
    show(dev.url());
    ASSERT_TRUE(settle([&] { return shows("Served"); }));
    ASSERT_EQ(statuses.size(), 1u);
    ASSERT_TRUE(statuses[0].report);
    EXPECT_FALSE(statuses[0].report->problems().empty());

    // An unchanged server: no status, no re-check.
    tick(dev.requests.size());
    EXPECT_EQ(statuses.size(), 1u);

    dev.server.close();
    host.pump(1500ms);
    ASSERT_TRUE(settle([&] { return statuses.size() == 2; }));
    const std::string sentence = talvo_core::devUrlNotAnswering(dev.url());
    EXPECT_EQ(statuses[1].error, sentence);
    EXPECT_EQ(statuses[1].body, dev.body);
    EXPECT_TRUE(shows("Served"));
    ASSERT_TRUE(showsKey("url-preview-stale"));
    EXPECT_TRUE(shows(sentence.substr(0, sentence.find('\n'))));

    // Back with the same body: the error is gone, and so is the bar.
    ASSERT_TRUE(dev.server.listen(dev.port).ok());
    tick(dev.requests.size());
    ASSERT_TRUE(settle([&] { return statuses.size() == 3; }));
    EXPECT_FALSE(statuses[2].error);
    EXPECT_FALSE(showsKey("url-preview-stale"));
    EXPECT_TRUE(shows("Served"));
}

TEST_F(RyxUrlPreviewTest, ASlowFetchTakesNoSecondOneAndGivesUpAfterTenSeconds) {
    dev.hang = true;
    show(dev.url());
    ASSERT_TRUE(settle([&] { return dev.requests.size() == 1; }));
    for (int i = 0; i < 5; ++i) {
        host.pump(1500ms);
        base::Loop::runUntil([] { return false; }, 5);
    }
    EXPECT_EQ(dev.requests.size(), 1u);
    EXPECT_TRUE(statuses.empty());
    host.pump(3000ms);
    ASSERT_TRUE(settle([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.back().error, talvo_core::devUrlNotAnswering(dev.url()));
    EXPECT_TRUE(showsKey("url-preview-down"));
}

TEST(RyxUrlPreviewBaseTest, TheBaseIsTheUrlsFolder) {
    struct Row {
        std::string url;
        std::string base;
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.1:8080/app/index.ryx?x=1#top", "http://127.0.0.1:8080/app/"},
        {"http://127.0.0.1:8080/app", "http://127.0.0.1:8080/app/"},
        {"http://127.0.0.1:8080/app/", "http://127.0.0.1:8080/app/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"https://dev.example.test/a/b.v2/screen.html?", "https://dev.example.test/a/b.v2/"},
        {"https://dev.example.test/v1.2#", "https://dev.example.test/"},
        {"http://127.0.0.1:8080/?q=a/b.c", "http://127.0.0.1:8080/"},
    };
    for (const Row& row : rows) EXPECT_EQ(RyxUrlPreview::baseFor(row.url), row.base) << row.url;
}

TEST(RyxUrlPreviewBaseTest, LongErrorsAreCutAtACharacter) {
    EXPECT_EQ(RyxUrlPreview::shortError("refused"), "refused");
    const std::string accents(170 * 2, 'x');
    std::string wide;
    for (int i = 0; i < 170; ++i) wide += "é";
    std::string cut = RyxUrlPreview::shortError(wide);
    EXPECT_EQ(cut, wide.substr(0, 320) + "…");
    EXPECT_EQ(RyxUrlPreview::shortError(accents), accents.substr(0, 160) + "…");
}

TEST_F(RyxUrlPreviewTest, TheBaseAddressComesBackOnlyWhileItIsStillThePreviews) {
    NetworkManager::setBaseUrl("http://127.0.0.1:9/before/");
    show(dev.url());
    EXPECT_EQ(NetworkManager::baseUrl, "http://127.0.0.1:" + std::to_string(dev.port) + "/app/");
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_EQ(NetworkManager::baseUrl, "http://127.0.0.1:9/before/");

    show(dev.url());
    NetworkManager::setBaseUrl("http://127.0.0.1:9/other/");
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_EQ(NetworkManager::baseUrl, "http://127.0.0.1:9/other/");
}

TEST_F(RyxUrlPreviewTest, APreviewThatTakesOverTheSameAddressKeepsIt) {
    NetworkManager::setBaseUrl("");
    show(dev.url(), kDevices.front(), true, "first");
    const std::string base = NetworkManager::baseUrl;
    // A restart: the new preview claims before the old one goes.
    show(dev.url(), kDevices.front(), true, "second");
    EXPECT_EQ(NetworkManager::baseUrl, base);
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_EQ(NetworkManager::baseUrl, "");
}

TEST_F(RyxUrlPreviewTest, TheViewersBaseNeverBecomesTheEditorPreviews) {
    NetworkManager::setBaseUrl("");
    auto both = [&](bool viewer, bool editor) {
        toolkit::WidgetList children;
        if (editor)
            children.push_back(toolkit::Expanded::make({.child = RyxPreview::make({.key = toolkit::makeKey("editor"),
                                                                                   .text = "<text>x</text>",
                                                                                   .device = kDevices.front(),
                                                                                   .filesFolder = temp.string()})}));
        if (viewer)
            children.push_back(toolkit::Expanded::make({.child = RyxUrlPreview::make({.key = toolkit::makeKey("viewer"),
                                                                                      .url = dev.url(),
                                                                                      .device = kDevices.front(),
                                                                                      .viewer = true})}));
        host.pumpWidget(toolkit::Column::make({.children = std::move(children)}));
        settle([this] { return idle(); });
    };
    // The viewer is open when the editor's preview first claims the engine's files.
    both(true, false);
    both(true, true);
    both(false, true);
    both(false, false);
    EXPECT_EQ(NetworkManager::baseUrl, "");
    EXPECT_FALSE(NetworkManager::runningFromFiles);

    // An editor's develop-URL preview started while the viewer is open gives back the address from
    // before the viewer.
    NetworkManager::setBaseUrl("http://127.0.0.1:9/editor/");
    show(dev.url("/viewer/home.ryx"), kDevices.front(), true, "viewer");
    host.pumpWidget(toolkit::Column::make(
        {.children = {toolkit::Expanded::make({.child = RyxUrlPreview::make({.key = toolkit::makeKey("viewer"),
                                                                             .url = dev.url("/viewer/home.ryx"),
                                                                             .device = kDevices.front(),
                                                                             .viewer = true})}),
                      toolkit::Expanded::make({.child = RyxUrlPreview::make({.key = toolkit::makeKey("editor"),
                                                                             .url = dev.url("/dev/home.ryx"),
                                                                             .device = kDevices.front()})})}}));
    settle([this] { return idle(); });
    host.pumpWidget(toolkit::Column::make(
        {.children = {toolkit::Expanded::make({.child = RyxUrlPreview::make({.key = toolkit::makeKey("editor"),
                                                                             .url = dev.url("/dev/home.ryx"),
                                                                             .device = kDevices.front()})})}}));
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_EQ(NetworkManager::baseUrl, "http://127.0.0.1:9/editor/");
}

TEST_F(RyxUrlPreviewTest, TwoServedPreviewsSideBySidePostToTheirOwnServers) {
    dev.pages["/a/echo"] = "<text>posted to a</text>";
    dev.pages["/b/echo"] = "<text>posted to b</text>";
    toolkit::WidgetList children;
    for (const char* name : {"a", "b"})
        children.push_back(toolkit::Expanded::make(
            {.child = RyxPreview::make(
                 {.key = toolkit::makeKey(name),
                  .text = "<box action=\"echo\" method=\"post\" trigger=\"load\"><text>wait</text></box>",
                  .device = kDevices.front(),
                  .origin = PreviewOrigin::remote,
                  .baseUrl = dev.url(std::string("/") + name + "/")})}));
    host.pumpWidget(toolkit::Column::make({.children = std::move(children)}));
    ASSERT_TRUE(settle([&] { return shows("posted to a") && shows("posted to b"); }));
    for (const char* path : {"/a/echo", "/b/echo"})
        EXPECT_TRUE(std::any_of(dev.requests.begin(), dev.requests.end(), [&](const base::HttpServerRequest& r) {
            return r.method == "POST" && r.path == path;
        })) << path;
}

TEST_F(RyxUrlPreviewTest, TwoServedPreviewsSideBySideKeepAndSendTheirOwnServersCookies) {
    DevServer other;
    std::map<std::string, DevServer*> servers{{"a", &dev}, {"b", &other}};
    toolkit::WidgetList children;
    for (auto& [name, server] : servers) {
        // The first answer sets the cookie; the page it brings asks the same server again.
        server->pages["/app/login"] = "<box action=\"check\" trigger=\"load\"><text>signed in</text></box>";
        server->pages["/app/check"] = "<text>checked " + name + "</text>";
        server->setCookies["/app/login"] = "who=" + name + "; Path=/";
        children.push_back(toolkit::Expanded::make(
            {.child = RyxPreview::make({.key = toolkit::makeKey(name),
                                        .text = "<box action=\"login\" trigger=\"load\"><text>wait</text></box>",
                                        .device = kDevices.front(),
                                        .origin = PreviewOrigin::remote,
                                        .baseUrl = server->url("/app/")})}));
    }
    host.pumpWidget(toolkit::Column::make({.children = std::move(children)}));
    ASSERT_TRUE(settle([&] { return shows("checked a") && shows("checked b"); }));
    for (auto& [name, server] : servers) {
        auto check = std::find_if(server->requests.begin(), server->requests.end(),
                                  [](const base::HttpServerRequest& r) { return r.path == "/app/check"; });
        ASSERT_NE(check, server->requests.end()) << name;
        EXPECT_EQ(check->headers.get("Cookie"), "who=" + name) << name;
        EXPECT_EQ(NetworkManager::cookiesOf(NetworkManager::originOf(server->url())),
                  (talvoapps::RyxCookies{{"who", name}}))
            << name;
    }
}

TEST_F(RyxUrlPreviewTest, ServedIncludesComeFromTheServerAndEachPreviewKeepsItsOwnSettings) {
    dev.body = "<box action=\"get:part.ryx\"><include file=\"part.ryx\"/></box>";
    dev.pages["/app/part.ryx"] = "<text>Included from the server</text>";
    ASSERT_TRUE(base::writeFileAtomic((temp / "part.ryx").string(), "<text>Included from disk</text>").ok());
    // The editor's preview runs from its folder while the URL viewer shows the served markup.
    auto showBoth = [&](const std::string& editorText) {
        host.pumpWidget(toolkit::Column::make(
            {.children = {toolkit::Expanded::make({.child = RyxPreview::make({.key = toolkit::makeKey("editor"),
                                                                              .text = editorText,
                                                                              .device = kDevices.front(),
                                                                              .filesFolder = temp.string()})}),
                          toolkit::Expanded::make({.child = RyxUrlPreview::make({.key = toolkit::makeKey("url"),
                                                                                 .url = dev.url(),
                                                                                 .device = kDevices.front(),
                                                                                 .viewer = true})})}}));
    };
    showBoth("<box action=\"get:part.ryx\"><include file=\"part.ryx\"/></box>");
    ASSERT_TRUE(settle([&] { return shows("Included from the server") && idle(); }));
    EXPECT_EQ(toolkit::find::text(host, "Included from disk").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "Included from the server").size(), 1u);
    EXPECT_TRUE(std::any_of(dev.requests.begin(), dev.requests.end(),
                            [](const base::HttpServerRequest& r) { return r.path == "/app/part.ryx"; }));

    // The editor renders again after the served markup: neither takes the other's settings.
    showBoth("<box action=\"get:part.ryx\"><include file=\"part.ryx\"/><text>edited</text></box>");
    ASSERT_TRUE(settle([&] { return shows("edited") && idle(); }));
    EXPECT_EQ(toolkit::find::text(host, "Included from the server").size(), 1u);
    const auto served = fetchersUnder("url");
    const auto editor = fetchersUnder("editor");
    ASSERT_FALSE(served.empty());
    ASSERT_FALSE(editor.empty());
    for (const auto& fetcher : served) {
        // Named requests: a braced temporary inside a co_await expression is destroyed twice by GCC 12.
        talvoapps::RyxFetchRequest relative{.url = "part.ryx"};
        EXPECT_NE(base::runTask(fetcher->fetch(std::move(relative))).find("Included from the server"),
                  std::string::npos);
        talvoapps::RyxFetchRequest file{.url = "part.ryx", .source = "file"};
        EXPECT_EQ(base::runTask(fetcher->fetch(std::move(file))).find("from disk"), std::string::npos);
    }
    for (const auto& fetcher : editor) {
        talvoapps::RyxFetchRequest relative{.url = "part.ryx"};
        EXPECT_NE(base::runTask(fetcher->fetch(std::move(relative))).find("Included from disk"), std::string::npos);
    }
}

} // namespace
} // namespace corvane
