/*
 * Checks the way of a marketplace app from a zip file to a folder in the user's library. The first
 * tests hand zip bytes straight to MarketPackage and look at the name, entry screen and paths it
 * derives, or at the sentence it refuses with. The fixture then puts a local HTTP server in front
 * of MarketInstaller, so that download, fingerprint check, unpacking and writing run together
 * against a temporary library. Refusals are compared by their full text or its fixed parts, as the
 * user would read them. A last test covers the page cache on disk.
 */
#include "corvane/services/projects/market.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/task.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/zip_of.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::AppLibrary;
using corvane::MarketInstaller;
using corvane::MarketInstallException;
using corvane::MarketLimits;
using corvane::MarketPackage;

using corvane::testing::ZipEntry;
using corvane::testing::zipOf;

// Turns the outcome into text so that a table can compare it: the refusal's message, or "(read)"
// when the package was accepted. Other exception types pass through and fail the test.
std::string failureOf(const std::string& zip, const MarketLimits& limits = {}) {
    try {
        MarketPackage::fromZip(zip, limits);
    } catch (const MarketInstallException& error) {
        return error.message();
    }
    return "(read)";
}

// Holds an <app> element, which is what makes a file eligible as the entry screen; the "<p/>" used
// elsewhere does not.
const std::string kScreen = "<app><screen><text>Hi</text></screen></app>";

TEST(MarketPackage, LayoutsRootsAndEntries) {
    struct Case {
        std::vector<ZipEntry> entries;
        std::string name;
        std::string entry;
        std::vector<std::string> paths;
    };
    // The rows rest on these rules. A folder shared by the real entries is stripped, and the
    // manifest is not among the files. An entry named by the manifest loses its leading slashes.
    // Without one, index.ryx is taken if it holds <app>, else the first path in sorted order that
    // does: about.ryx comes before home.ryx. An empty name falls back to the slug, and a slug as
    // short as "ab" to "package". Archiver litter, folders, symbolic links (mode 0120777), parent
    // steps and empty path segments are left out, while a backslash becomes a slash.
    const std::vector<Case> cases = {
        {{{"shop/manifest.json", R"({"name":" Shop "})"}, {"shop/index.ryx", kScreen}, {"shop/img/a.png", "png"}},
         "Shop",
         "index.ryx",
         {"img/a.png", "index.ryx"}},
        {{{"manifest.json", R"({"name":"Two"})"}, {"a/x.ryx", kScreen}, {"b/y.ryx", "<p/>"}},
         "Two",
         "a/x.ryx",
         {"a/x.ryx", "b/y.ryx"}},
        {{{"manifest.json", "{}"}, {"index.ryx", "<p/>"}, {"home.ryx", kScreen}, {"about.ryx", kScreen}},
         "package",
         "about.ryx",
         {"about.ryx", "home.ryx", "index.ryx"}},
        {{{"manifest.json", R"({"name":"","slug":"my-app","entry":"//home.ryx"})"}, {"home.ryx", kScreen}},
         "my-app",
         "home.ryx",
         {"home.ryx"}},
        {{{"manifest.json", R"({"slug":"ab"})"}, {"index.ryx", kScreen}}, "package", "index.ryx", {"index.ryx"}},
        {{{"__MACOSX/shop/._index.ryx", "junk"},
          {"shop/", ""},
          {"shop/manifest.json", "{}"},
          {"shop/index.ryx", kScreen},
          {"shop/a/.DS_Store", "x"},
          {"shop/../evil.ryx", "x"},
          {"shop//etc/x", "x"},
          {"shop/w\\in.ryx", "x"}},
         "package",
         "index.ryx",
         {"index.ryx", "w/in.ryx"}},
        {{{"manifest.json", "{}"}, {"index.ryx", kScreen}, {"link.ryx", "index.ryx", 0120777}},
         "package",
         "index.ryx",
         {"index.ryx"}},
        // Some archivers write the permission bits alone, without the bits of the file's type.
        {{{"manifest.json", R"({"name":"Bare"})", 0644}, {"index.ryx", kScreen, 0644}, {"lib/a.ryx", "<p/>", 0600}},
         "Bare",
         "index.ryx",
         {"index.ryx", "lib/a.ryx"}},
    };
    for (const Case& c : cases) {
        MarketPackage package = MarketPackage::fromZip(zipOf(c.entries));
        EXPECT_EQ(package.name(), c.name) << c.entries[0].bytes;
        EXPECT_EQ(package.entry(), c.entry) << c.entries[0].bytes;
        std::vector<std::string> paths;
        // The files come in sorted path order, so the expected lists are sorted too and do not
        // follow the order inside the zip.
        for (const auto& [path, bytes] : package.files()) paths.push_back(path);
        EXPECT_EQ(paths, c.paths) << c.entries[0].bytes;
    }
}

TEST(MarketPackage, RefusedPackagesSaySo) {
    // Each zip has one defect, so the message tells which check answered. The last two differ in
    // where the search ends: main.ryx is absent in one, and present without <app> in the other.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not a zip", "The package is not a zip file we can open."},
        {zipOf({{"index.ryx", kScreen}}), "The package has no manifest.json."},
        {zipOf({{"manifest.json", "[1]"}, {"index.ryx", kScreen}}), "The package manifest is not valid JSON."},
        {zipOf({{"manifest.json", "{"}, {"index.ryx", kScreen}}), "The package manifest is not valid JSON."},
        {zipOf({{"manifest.json", R"({"entry":"main.ryx"})"}, {"index.ryx", "<p/>"}}),
         "The package names main.ryx as its entry, but it is not inside."},
        {zipOf({{"manifest.json", R"({"entry":"main.ryx"})"}, {"main.ryx", "<p/>"}}),
         "The package has no screen with <app> in it, so there is nothing to open."},
    };
    for (const auto& [zip, message] : cases) EXPECT_EQ(failureOf(zip), message);
}

TEST(MarketPackage, CapsOnEntriesAndSizes) {
    // The caps are shrunk to bytes so that small zips reach them; this is also why the messages
    // below speak of 0 MB.
    MarketLimits limits;
    limits.entries = 3;
    limits.entryBytes = 100;
    limits.unpackedBytes = 150;
    const std::string big(101, 'x');
    const std::string half(80, 'x');
    // Four entries against a cap of three, while their 47 bytes in all stay under both size caps.
    EXPECT_EQ(failureOf(zipOf({{"manifest.json", "{}"}, {"index.ryx", kScreen}, {"a", "1"}, {"b", "2"}}), limits),
              "The package holds more than 3 entries, so nothing was installed.");
    // One byte over the cap for a single file, with a total of 103 that is still within 150.
    EXPECT_EQ(failureOf(zipOf({{"manifest.json", "{}"}, {"big.bin", big}}), limits),
              "The package file big.bin is larger than 0 MB, so nothing was installed.");
    // Each file of 80 bytes passes the cap of 100; it is the sum of 2 + 80 + 80 = 162 that exceeds
    // 150.
    EXPECT_EQ(failureOf(zipOf({{"manifest.json", "{}"}, {"a", half}, {"b", half}}), limits),
              "The package unpacks to more than 0 MB, so nothing was installed.");
    // A cap of four digits shows the thousands separator in the message. The 1,501 files include
    // no manifest, so the answer also shows that the count is checked before the manifest is
    // missed.
    limits.entries = 1500;
    std::vector<ZipEntry> many(1501, ZipEntry{"", "", 0100644});
    for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "f" + std::to_string(i);
    EXPECT_EQ(failureOf(zipOf(many), limits), "The package holds more than 1,500 entries, so nothing was installed.");
}

TEST(MarketPackage, SlugsAndRoots) {
    // Letters are lowered, runs of other characters become one dash, and dashes at the ends go.
    // Results shorter than three characters are filled up with x, and longer ones are cut at 40.
    // In "Été 2" the accented letters count as other characters, which leaves "t-2".
    const std::vector<std::pair<std::string, std::string>> slugs = {{"Hello, World!", "hello-world"},
                                                                    {"A", "axx"},
                                                                    {"--", "xxx"},
                                                                    {"ab", "abx"},
                                                                    {std::string(50, 'a'), std::string(40, 'a')},
                                                                    {"Été 2", "t-2"}};
    for (const auto& [text, slug] : slugs) EXPECT_EQ(MarketPackage::_slugify(text), slug) << text;
    // A root counts when all paths lie under the same first folder; a single file at the top, such
    // as "top", is enough for there to be none.
    EXPECT_EQ(MarketPackage::_commonRoot({"shop/a", "shop/b/c"}), "shop/");
    EXPECT_EQ(MarketPackage::_commonRoot({"a/x", "b/y"}), "");
    EXPECT_EQ(MarketPackage::_commonRoot({"shop/a", "top"}), "");
    EXPECT_EQ(MarketPackage::_commonRoot({}), "");
}

class MarketInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
        // Made up front because libraryFolders iterates over it, and a missing folder would throw
        // there even when nothing was installed.
        fs::create_directories(temp / "Talvo Apps");
        // The handler reads the fixture's members at each request, so a test can change status,
        // body or fingerprint between two installs without a new route.
        server.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            seenHeaders = request.headers;
            response.status = status;
            response.body = body;
            response.contentType = "application/zip";
            if (!fingerprint.empty()) response.headers.set("x-package-sha256", fingerprint);
        });
        ASSERT_TRUE(server.listen(0).ok());
    }

    // Returns "name @ folder" on success and the refusal's message otherwise. Both parts are
    // needed because the app's name and its folder can differ.
    std::string install() {
        MarketInstaller installer(*library);
        try {
            auto installed =
                base::runTask(installer.install(server.baseUrl() + "/p.zip", {{"X-Device-Platform", "linux"}}));
            return installed.app.name + " @ " + fs::path(installed.app.dir).filename().string();
        } catch (const MarketInstallException& error) {
            return error.message();
        }
    }
    // Sets body and matching fingerprint together; a test that wants a mismatch changes the
    // fingerprint afterwards.
    void serve(const std::string& zip) {
        body = zip;
        fingerprint = base::sha256Hex(zip);
    }
    // Lists whatever lies in the library, not just valid apps, so a staging folder left there
    // would show up as well.
    std::vector<std::string> libraryFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp / "Talvo Apps")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    corvane::testing::TempFolder temp;
    std::unique_ptr<AppLibrary> library;
    base::HttpServer server;
    int status = 200;
    std::string body;
    std::string fingerprint;
    base::HttpHeaders seenHeaders;
};

TEST_F(MarketInstallTest, InstallsUnderAFreeNameAndFolder) {
    serve(zipOf({{"manifest.json", R"({"name":"Weather"})"}, {"index.ryx", kScreen}, {"img/sun.png", "png"}}));
    // The existing app is "weather" in lower case, yet "Weather" counts as taken: names are
    // compared without regard to case.
    base::runTask(library->create({{"home.ryx", kScreen}}, "weather"));
    EXPECT_EQ(install(), "Weather 2 @ Weather 2");
    EXPECT_EQ(seenHeaders.get("X-Device-Platform"), "linux");
    // Without app.json the folder is no longer an app, which frees the name "Weather 2" but not
    // the folder. The next install therefore keeps that name and adds another number to the folder
    // alone.
    fs::remove_all(temp / "Talvo Apps" / "Weather 2" / "app.json");
    fs::create_directories(temp / "Talvo Apps" / "Weather 2");
    // "Weather 2" no longer lists as an app but its folder is still there.
    EXPECT_EQ(install(), "Weather 2 @ Weather 2 2");
    EXPECT_EQ(base::readFile(temp / "Talvo Apps" / "Weather 2 2" / "img/sun.png").valueOr(""), "png");
    auto apps = base::runTask(library->list());
    bool found = false;
    for (const auto& app : apps) found |= app.name == "Weather 2" && app.entry == "index.ryx";
    EXPECT_TRUE(found);
    // Sorting is by byte value, which puts capitals before "weather".
    EXPECT_EQ(libraryFolders(), (std::vector<std::string>{"Weather 2", "Weather 2 2", "weather"}));
}

TEST_F(MarketInstallTest, DownloadsThatAreRefusedInstallNothing) {
    const std::string zip = zipOf({{"manifest.json", "{}"}, {"index.ryx", kScreen}});
    serve(zip);
    fingerprint = std::string(64, '0');
    EXPECT_EQ(install(), "The download did not match its fingerprint, so nothing was installed.");
    // An empty fingerprint makes the route leave the header out. The test server speaks plain
    // http, where the fingerprint is required.
    fingerprint.clear();
    EXPECT_EQ(install(), "The download came over plain http without a fingerprint, so nothing was installed.");
    // Restores the right fingerprint, so the status codes below are the sole reason for refusal.
    serve(zip);
    status = 403;
    EXPECT_EQ(install(), "That download link has expired. Open the listing again and press Get.");
    status = 500;
    EXPECT_EQ(install(), "The download failed (HTTP 500).");
    EXPECT_TRUE(libraryFolders().empty());

    status = 200;
    // An upper-case fingerprint must match too. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    for (char& c : fingerprint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(install(), "package @ package");
}

TEST_F(MarketInstallTest, TooLargeADownloadStops) {
    MarketLimits limits;
    limits.downloadBytes = 1000;
    // The body is not a zip either, so the message shows that the size is judged before the
    // content.
    serve(std::string(5000, 'z'));
    MarketInstaller installer(*library, limits);
    try {
        base::runTask(installer.install(server.baseUrl() + "/p.zip", {}));
        ADD_FAILURE() << "installed";
    } catch (const MarketInstallException& error) {
        EXPECT_EQ(error.message(), "The download is larger than 0 MB, so nothing was installed.");
    }
}

TEST_F(MarketInstallTest, UnreachableServiceSaysSo) {
    // Read while the server still listens; after close() the request meets an address where it no
    // longer answers.
    const std::string address = server.baseUrl();
    server.close();
    MarketInstaller installer(*library);
    try {
        base::runTask(installer.install(address + "/p.zip", {}));
        ADD_FAILURE() << "installed";
    } catch (const MarketInstallException& error) {
        EXPECT_TRUE(error.message().starts_with("Could not reach the marketplace: ")) << error.message();
    }
}

TEST_F(MarketInstallTest, AFailedWriteRemovesTheStagingFolder) {
    // A file and a folder of the same name cannot both be written.
    serve(zipOf({{"manifest.json", R"({"name":"Shop"})"}, {"a", "file"}, {"a/index.ryx", kScreen}}));
    // The package itself is readable, because its paths are distinct and a/index.ryx holds <app>.
    // The clash appears on disk, where "a" would have to be a file and a folder at once.
    const std::string message = install();
    EXPECT_TRUE(message.starts_with("Could not write Shop into your apps (The folder ")) << message;
    EXPECT_TRUE(message.ends_with("); nothing was added.")) << message;
    EXPECT_TRUE(libraryFolders().empty());
}

TEST(MarketCache, PagesRoundTripBesideTheirAddress) {
    corvane::testing::TempFolder temp;
    corvane::MarketCache cache((temp / "market-cache").string());
    EXPECT_EQ(cache.read("https://example.test/market"), std::nullopt);
    ASSERT_TRUE(cache.write("https://example.test/market", "<app/>").ok());
    EXPECT_EQ(cache.read("https://example.test/market"), "<app/>");
    // The page's file name is the hex SHA-1 of its address, which keeps slashes and colons out of
    // it; the .url file beside it records the address in clear.
    const std::string name = base::hexOf(base::sha1("https://example.test/market"));
    EXPECT_EQ(base::readFile(temp / "market-cache" / (name + ".ryx.url")).valueOr(""), "https://example.test/market");
}

} // namespace
