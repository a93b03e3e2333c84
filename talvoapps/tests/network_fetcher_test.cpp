/*
 * Checks how a fetch request is turned into markup, either from a folder on disk or from a
 * loopback HTTP server. The fixture points the process-wide document source at a temporary folder
 * and starts the server, but a test has to call useServer() before plain paths go there. Results
 * come back as text, and a failure gives a fixed markup plus a recorded warning, so the tests
 * compare both. Teardown puts the shared settings back, since other tests in the process use them
 * too.
 */
#include "talvoapps/src/build/network_fetcher.h"

#include "talvoapps/src/build/engine_setup.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/ryx_warnings.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/tests/warnings_support.h"

#include "base/files.h"
#include "base/http.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

class NetworkFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineSetup::resetForTests();
        RyxWarnings::setEnabled(true);
        RyxWarnings::clear();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/network-fetcher-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_TRUE(base::writeFile(folder_ / "page.ryx", "<text>from the folder</text>").ok());
        DocumentSource::set({std::make_shared<FolderIncludeLoader>(folder_), folder_.string()});

        // The answer spells out what arrived: method, path, content type ("-" if there is none)
        // and body. A test can then compare the whole request as one string.
        server_.route("/echo", [](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            response.body = "<text>" + request.method + " " + request.path + " " +
                            request.headers.get("content-type").value_or("-") + " " + request.body + "</text>";
        });
        // The page is sent as a normal answer with leading spaces, so it has to be recognised by
        // its content and not by its status.
        server_.route("/html", [](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            response.body = "  <!DOCTYPE html><html><title> Login </title><body>sign in</body></html>";
        });
        // Port 0 lets the system pick a free one; useServer() reads the result through baseUrl().
        ASSERT_TRUE(server_.listen(0).ok());
    }
    void TearDown() override {
        DocumentSource::set({});
        TagConfig::instance().reset();
        RyxWarnings::clear();
        RyxWarnings::setEnabled(false);
        // With an error code passed in, remove_all reports trouble there and does not throw during
        // teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The address ends in a slash and the paths start with one, yet the server must see /echo with
    // a single slash.
    void useServer() { TagConfig::instance().customVariables["server_url"] = server_.baseUrl() + "/"; }

    std::string fetch(RyxFetchRequest request) { return base::runTask(NetworkFetcher::shared()->fetch(request)); }

    static std::vector<std::string> warnings() { return warningTexts(); }

    fs::path folder_;
    base::HttpServer server_;
};

TEST_F(NetworkFetcherTest, ReadsAppFilesWithoutAServer) {
    // The query is ignored when the file is looked up.
    EXPECT_EQ(fetch({.url = "/page.ryx?x=1"}), "<text>from the folder</text>");
    EXPECT_EQ(fetch({.url = "file:/page.ryx"}), "<text>from the folder</text>");
    EXPECT_EQ(fetch({.url = "folder:/page.ryx", .source = "network"}), "<text>from the folder</text>");
    // Leaving the folder through ".." is refused. It is the only one of the four fetches that
    // warns.
    EXPECT_EQ(fetch({.url = "file:/../outside.ryx"}), RyxFetcher::kFailureMarkup);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(warnings()[0].starts_with("load: ")) << warnings()[0];
}

TEST_F(NetworkFetcherTest, SendsPathsToTheAppsServer) {
    useServer();
    EXPECT_EQ(fetch({.url = "/echo?q=1"}), "<text>GET /echo - </text>");
    // The method is sent in capitals, and form encoding turns the space into + and the value &
    // into %26.
    EXPECT_EQ(fetch({.url = "/echo", .method = "post", .formData = RyxTextPairs{{"name", "A b"}, {"x", "&"}}}),
              "<text>POST /echo application/x-www-form-urlencoded name=A+b&x=%26</text>");
    const std::string multipart = fetch({.url = "/echo",
                                         .method = "POST",
                                         .formData = RyxTextPairs{{"n", "1"}},
                                         .fileData = RyxTextPairs{{"clip", "mem:rec1"}}});
    // The boundary text is not fixed, so the checks look for parts of the body. The file name rec1
    // is what follows "mem:" in the given value.
    EXPECT_NE(multipart.find("multipart/form-data; boundary="), std::string::npos) << multipart;
    EXPECT_NE(multipart.find("name=\"clip\"; filename=\"rec1\""), std::string::npos) << multipart;
    EXPECT_TRUE(warnings().empty());
}

TEST_F(NetworkFetcherTest, EveryFailureIsTheFailureMarkupAndALoadWarning) {
    useServer();
    EXPECT_EQ(fetch({.url = "/missing"}), RyxFetcher::kFailureMarkup);
    EXPECT_EQ(fetch({.url = "/html"}), RyxFetcher::kFailureMarkup);
    EXPECT_EQ(fetch({.url = "/echo", .method = "TRACE"}), RyxFetcher::kFailureMarkup);
    EXPECT_EQ(fetch({.url = "https://elsewhere.example/x"}), RyxFetcher::kFailureMarkup);
    // The list is compared whole, so the order of the fetches counts and one failure must give
    // exactly one warning. The page title is trimmed to "Login".
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "load: HTTP 404: Not Found",
                              "load: Server returned HTML page, not RYX (Login)",
                              "load: TRACE /echo: a fetch sends GET, POST, PUT, PATCH or DELETE.",
                              "load: https://elsewhere.example/x: only paths on the app's server are fetched "
                              "(<config server_url>).",
                          }));
}

} // namespace
} // namespace talvoapps
