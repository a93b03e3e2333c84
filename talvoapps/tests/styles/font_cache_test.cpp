#include "talvoapps/src/styles/font_cache.h"

#include "base/tests/test_paths.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "talvoapps/src/styles/web_fonts.h"
#include "toolkit/painting/font_registry.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/log.h"
#include "base/loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

// A whole TrueType file from the system's fonts, served as every downloaded font.
const std::string& realFont() {
    static const std::string bytes = [] {
        auto files = toolkit::FontRegistry::filesOfFamily("Liberation Sans");
        for (const std::string& file : files)
            if (file.ends_with(".ttf"))
                if (auto read = base::readFile(file)) return *read;
        return std::string();
    }();
    return bytes;
}

// The registry's copies of the fonts must outlive every test of the binary (fontconfig keeps
// them), so they live in one folder that goes when the binary ends. The registry makes the folder
// on first use: the binary's helper processes, which are killed and never tear down, make none.
class RegistryFolder : public ::testing::Environment {
public:
    void SetUp() override {
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        if (ec) temp = "/tmp";
        folder = temp / ("font-registry-test-" + base::hexOf(base::randomBytes(8)));
        toolkit::FontRegistry::setCacheDirectory(folder.string());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
};

[[maybe_unused]] ::testing::Environment* const kRegistryFolder =
    ::testing::AddGlobalTestEnvironment(new RegistryFolder);

bool warned(std::string_view text) {
    for (const RyxWarning& warning : RyxWarnings::list())
        if (warning.kind == "font" && warning.message.find(text) != std::string::npos) return true;
    return false;
}

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(realFont().empty()) << "the Liberation Sans font (fonts-liberation2) is needed";
        std::string pattern = (fs::temp_directory_path() / "font-cache-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        RyxWarnings::setEnabled(true);

        server.route("/css2", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            ++cssRequests;
            if (holdStylesheet) {
                held.push_back(response.stream()); // never answered
                return;
            }
            lastFamily = request.query.count("family") ? request.query.at("family") : "";
            response.status = cssStatus;
            response.contentType = "text/css";
            response.body = stylesheet.empty()
                                ? "@font-face { src: url(" + server.baseUrl() + "/files/font.ttf) format('truetype'); }"
                                : stylesheet;
        });
        server.route("/files/", [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            ++fontRequests;
            response.status = fontStatus;
            response.contentType = "font/ttf";
            response.body = fontBytes.empty() ? realFont() : fontBytes;
        });
        ASSERT_TRUE(server.listen(0).ok());
        newRun();
    }

    void TearDown() override {
        base::cancelSpawnedTasks();
        TextStyleTokens::setFontHooks(savedHooks);
        FontCacheManager::instance().configure({});
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A fresh process as far as the cache is concerned: same folders, nothing loaded yet.
    void newRun() {
        manager().configure({.cacheFolder = root / "cache",
                             .supportFolder = root / "support",
                             .cssApiBase = server.baseUrl(),
                             .wallClockMs = [this] { return now; }});
    }

    static FontCacheManager& manager() { return FontCacheManager::instance(); }

    void load(const std::string& family, int weight = 400) { base::runTask(manager().loadFont(family, weight)); }

    fs::path fontFolder() const { return root / "cache" / "font_cache"; }

    std::vector<fs::path> cachedFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(fontFolder(), ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Runs SQL on the index, as another program (or damage) might.
    void indexSql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root / "support" / "font_cache.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    fs::path root;
    TextFontHooks savedHooks = TextStyleTokens::fontHooks(); // put back for the tests after this one
    // Declared before the server, so open answers outlive it.
    std::vector<std::shared_ptr<base::HttpStream>> held;
    base::HttpServer server;
    bool holdStylesheet = false;
    int cssRequests = 0;
    int fontRequests = 0;
    int cssStatus = 200;
    int fontStatus = 200;
    std::string stylesheet;
    std::string fontBytes;
    std::string lastFamily;
    std::int64_t now = 1000;
};

TEST_F(FontCacheTest, DownloadsRegistersAndStoresOnce) {
    base::LogCapture log;
    base::spawn(manager().loadFont("Lobster"), "first");
    load("Lobster"); // joins the load under way
    EXPECT_EQ(cssRequests, 1);
    EXPECT_EQ(fontRequests, 1);
    EXPECT_EQ(lastFamily.rfind("Lobster:wght@400", 0), 0u) << lastFamily;
    EXPECT_TRUE(manager().isLoaded("Lobster:400"));
    EXPECT_TRUE(toolkit::FontRegistry::hasFamily("Lobster"));
    EXPECT_TRUE(log.contains("[FontCache] Cached Lobster:400 (" + std::to_string(realFont().size()) + " bytes)"));

    auto files = cachedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().ends_with("_Lobster_400.ttf")) << files[0];
    EXPECT_EQ(files[0].parent_path().filename().string(), files[0].filename().string().substr(0, 2));

    load("Lobster"); // loaded: no request at all
    EXPECT_EQ(cssRequests, 1);
    EXPECT_EQ(manager().resolveFamily("lobster"), "Lobster");
    EXPECT_EQ(manager().loadedFamilies(), std::vector<std::string>{"Lobster"});
}

TEST_F(FontCacheTest, StoppedLoadDoesNotStrandLaterOnes) {
    holdStylesheet = true;
    base::spawn(manager().loadFont("Slow"), "slow");
    ASSERT_TRUE(base::Loop::runUntil([this] { return cssRequests == 1; }, 10000));
    base::cancelSpawnedTasks();
    holdStylesheet = false;
    load("Slow");
    EXPECT_TRUE(manager().isLoaded("Slow:400"));
    EXPECT_EQ(cssRequests, 2);
}

TEST_F(FontCacheTest, LaterRunLoadsFromDiskAndRepairsDamage) {
    load("Open Sans", 700);
    ASSERT_EQ(cachedFiles().size(), 1u);
    fs::path file = cachedFiles()[0];
    EXPECT_TRUE(toolkit::FontRegistry::hasFamily("OpenSans")); // the token's guessed family

    newRun();
    {
        base::LogCapture log;
        load("Open Sans", 700);
        EXPECT_TRUE(log.contains("[FontCache] Loaded Open Sans:700 from disk cache"));
    }
    EXPECT_EQ(cssRequests, 1);

    // One byte short: caught by the recorded size, deleted and fetched again.
    std::string whole = *base::readFile(file);
    ASSERT_TRUE(base::writeFile(file, whole.substr(0, whole.size() - 1)));
    newRun();
    {
        base::LogCapture log;
        load("Open Sans", 700);
        EXPECT_TRUE(log.contains("is damaged"));
    }
    EXPECT_EQ(cssRequests, 2);
    EXPECT_EQ(*base::readFile(file), whole);

    // The right size, but a table that reaches past the end of the file.
    std::string broken = whole;
    broken[12 + 8] = '\x7f';
    ASSERT_TRUE(base::writeFile(file, broken));
    newRun();
    load("Open Sans", 700);
    EXPECT_EQ(cssRequests, 3);
    EXPECT_EQ(*base::readFile(file), whole);
}

TEST_F(FontCacheTest, FontLooksWhole) {
    std::string sfnt("\0\1\0\0\0\1\0\0\0\0\0\0", 12);
    auto table = [&](std::uint32_t offset, std::uint32_t length) {
        std::string record(16, '\0');
        for (int i = 0; i < 4; ++i) {
            record[std::size_t(8 + i)] = char(offset >> (24 - 8 * i));
            record[std::size_t(12 + i)] = char(length >> (24 - 8 * i));
        }
        return record;
    };
    EXPECT_FALSE(FontCacheManager::fontLooksWhole("OTTO"));
    EXPECT_FALSE(FontCacheManager::fontLooksWhole(sfnt)); // one table announced, none there
    EXPECT_TRUE(FontCacheManager::fontLooksWhole(sfnt + table(0, 28)));
    EXPECT_FALSE(FontCacheManager::fontLooksWhole(sfnt + table(0, 29)));
    EXPECT_FALSE(FontCacheManager::fontLooksWhole(sfnt + table(0xFFFFFFFF, 0xFFFFFFFF)));
    EXPECT_TRUE(FontCacheManager::fontLooksWhole("wOF2 not checked"));
    EXPECT_TRUE(FontCacheManager::fontLooksWhole(realFont()));
    EXPECT_FALSE(FontCacheManager::fontLooksWhole(realFont().substr(0, realFont().size() / 2)));

    // The check alone is not enough to register: FreeType must open the bytes too.
    EXPECT_TRUE(FontCacheManager::freeTypeOpens(realFont()));
    EXPECT_FALSE(FontCacheManager::freeTypeOpens(sfnt + table(0, 28)));
    EXPECT_FALSE(FontCacheManager::freeTypeOpens("wOF2 not checked"));
}

TEST_F(FontCacheTest, BytesThatAreNoFontAreNeitherRegisteredNorStored) {
    // Checked before the registry sees them: neither the directory test nor FreeType passes.
    fontBytes = std::string("wOF2") + std::string(400, 'x');
    load("Garbage Sans");
    EXPECT_TRUE(warned(
        "Font \"Garbage Sans\" did not load: the font file could not be registered (the data is not a whole font)"));
    EXPECT_TRUE(manager().isLoaded("Garbage Sans:400")); // counts as loaded: text falls back
    EXPECT_FALSE(toolkit::FontRegistry::hasFamily("GarbageSans"));
    EXPECT_TRUE(cachedFiles().empty());
}

TEST_F(FontCacheTest, DownloadFailuresAreReportedToTheAuthor) {
    struct Row {
        int cssStatus;
        std::string stylesheet;
        int fontStatus;
        std::string reason;
    };
    const Row rows[] = {
        {404, "", 200, "Google Fonts answered HTTP 404 (is the family name exact, and does it have this weight?)"},
        {200, "src: url(https://x.test/a.woff)", 200,
         "the Google Fonts CSS had only an unsupported format: https://x.test/a.woff"},
        {200, "src: local(Nothing)", 200, "the Google Fonts CSS had no font URL"},
        {200, "src: url(file:///etc/passwd.ttf)", 200, "the Google Fonts CSS named a font outside the web"},
        {200, "", 500, "/files/font.ttf gave HTTP 500"},
        {200, std::string(FontCacheManager::kMaxStylesheetBytes + 1, ' '), 200,
         "the Google Fonts CSS was larger than 1 MiB"},
    };
    int weight = 100;
    for (const Row& row : rows) {
        cssStatus = row.cssStatus;
        stylesheet = row.stylesheet;
        fontStatus = row.fontStatus;
        weight += 100;
        load("Failing", weight);
        EXPECT_TRUE(warned("Font \"Failing " + std::to_string(weight) + "\" did not load: ")) << row.reason;
        EXPECT_TRUE(warned(row.reason)) << row.reason;
        EXPECT_FALSE(manager().isLoaded("Failing:" + std::to_string(weight)));
    }
    EXPECT_TRUE(cachedFiles().empty());

    // A failed load is not remembered: the next one asks again.
    int before = cssRequests;
    load("Failing", weight);
    EXPECT_EQ(cssRequests, before + 1);
}

TEST_F(FontCacheTest, FontsOverTwentyMebibytesAreRefused) {
    fontBytes = realFont() + std::string(FontCacheManager::kMaxFontBytes, '\0');
    load("Huge");
    EXPECT_TRUE(warned("gave more than 20 MiB"));
    EXPECT_FALSE(manager().isLoaded("Huge:400"));

    base::LogCapture log;
    base::runTask(manager().loadFontFromUrl("Huge", server.baseUrl() + "/files/huge.ttf"));
    EXPECT_TRUE(log.contains("URL download failed for"));
    EXPECT_TRUE(cachedFiles().empty());
}

TEST_F(FontCacheTest, UnreachableServiceIsTheDownloadReason) {
    manager().configure(
        {.cacheFolder = root / "cache", .supportFolder = root / "support", .cssApiBase = "http://127.0.0.1:1"});
    load("Offline");
    EXPECT_TRUE(warned("Font \"Offline 400\" did not load: the download failed ("));
}

TEST_F(FontCacheTest, FontsFromAddressesKeepTheirExtension) {
    base::runTask(manager().loadFontFromUrl("Brand Face", server.baseUrl() + "/files/MyFont.WOFF2?v=3"));
    base::runTask(manager().loadFontFromUrl("Plain", server.baseUrl() + "/files/plain"));
    EXPECT_TRUE(manager().isLoaded("url:Brand Face:" + server.baseUrl() + "/files/MyFont.WOFF2?v=3"));
    EXPECT_EQ(manager().resolveFamily("brand-face"), "Brand Face");
    auto files = cachedFiles();
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::string> endings;
    for (const fs::path& f : files) endings.push_back(f.filename().string().substr(64));
    std::sort(endings.begin(), endings.end());
    EXPECT_EQ(endings, (std::vector<std::string>{"_Brand_Face.woff2", "_Plain.ttf"}));

    newRun();
    base::LogCapture log;
    base::runTask(manager().loadFontFromUrl("Plain", server.baseUrl() + "/files/plain"));
    EXPECT_TRUE(log.contains("[FontCache] Loaded Plain from disk cache (URL)"));
    EXPECT_EQ(fontRequests, 2);

    // A failed address is printed, not reported to the author.
    fontStatus = 404;
    RyxWarnings::clear();
    base::runTask(manager().loadFontFromUrl("Missing", server.baseUrl() + "/files/missing.ttf"));
    EXPECT_TRUE(RyxWarnings::list().empty());
}

TEST_F(FontCacheTest, CacheFileNamesStayInsideTheCacheFolder) {
    load("../../Evil Name/x\\y");
    auto files = cachedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().ends_with("_Evil_Namexy_400.ttf")) << files[0];
    EXPECT_EQ(files[0].parent_path().parent_path(), fontFolder());
    EXPECT_EQ(lastFamily.rfind("../../Evil Name/x\\y:wght@400", 0), 0u) << lastFamily;
}

TEST_F(FontCacheTest, BudgetEvictsLeastRecentlyUsed) {
    const auto size = std::int64_t(realFont().size());
    now = 1;
    load("Alpha");
    now = 2;
    load("Beta");
    newRun(); // Alpha used again, later than Beta
    now = 3;
    load("Alpha");
    manager().setMaxCacheBytes(2 * size + 10);
    now = 4;
    load("Gamma");
    std::vector<std::string> names;
    for (const fs::path& f : cachedFiles()) names.push_back(f.filename().string().substr(65));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha_400.ttf", "Gamma_400.ttf"}));

    // A budget of one byte evicts every font as soon as it is stored; it stays usable.
    manager().setMaxCacheBytes(1);
    base::LogCapture log;
    load("Delta");
    EXPECT_TRUE(log.contains("[FontCache] Size eviction complete, total now ~0 bytes"));
    EXPECT_TRUE(cachedFiles().empty());
    EXPECT_TRUE(manager().isLoaded("Delta:400"));
    EXPECT_TRUE(toolkit::FontRegistry::hasFamily("Delta"));
}

TEST_F(FontCacheTest, ABudgetOfNothingKeepsTheDefaultInsteadOfEmptyingTheCache) {
    const std::optional<std::int64_t> budgets[] = {0, -5, std::nullopt};
    for (const auto& budget : budgets) {
        manager().setMaxCacheBytes(1);
        manager().setMaxCacheBytes(budget);
        EXPECT_EQ(manager().maxCacheBytes(), FontCacheManager::kDefaultMaxCacheBytes) << budget.value_or(-1);
    }
    manager().setMaxCacheBytes(1);
    manager().applyConfiguration({{"font_cache_max_size", "0"}});
    load("Alpha");
    EXPECT_EQ(cachedFiles().size(), 1u);
}

TEST_F(FontCacheTest, EvictionDeletesOnlyFilesInsideTheCacheFolder) {
    load("Alpha");
    fs::path outside = root / "keep-me.ttf";
    ASSERT_TRUE(base::writeFile(outside, realFont()));
    fs::path link = fontFolder() / "link";
    fs::create_directory_symlink(root, link);
    indexSql(
        "INSERT INTO font_cache (family, weight, url, url_hash, file_path, file_size, downloaded_at, last_accessed_at)"
        " VALUES ('Old', 400, 'a', 'x', '" +
        outside.string() +
        "', 10, 0, 0),"
        " ('Older', 400, 'b', 'y', '" +
        (link / "keep-me.ttf").string() +
        "', 10, 0, 0),"
        " ('Oldest', 400, 'c', 'z', '" +
        (fontFolder() / ".." / ".." / "keep-me.ttf").string() + "', 10, 0, 0)");
    manager().setMaxCacheBytes(1);
    load("Beta");
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(cachedFiles().empty());

    // Nor does the index make the cache read a file elsewhere.
    newRun();
    manager().setMaxCacheBytes(FontCacheManager::kDefaultMaxCacheBytes);
    indexSql(
        "INSERT INTO font_cache (family, weight, url, url_hash, file_path, file_size, downloaded_at, last_accessed_at)"
        " VALUES ('Planted', 400, 'p', 'x', '" +
        outside.string() + "', " + std::to_string(realFont().size()) + ", 0, 0)");
    load("Planted");
    EXPECT_EQ(cssRequests, 3);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(FontCacheTest, FailedIndexReadIsWarnedAndTheFontStillLoads) {
    load("Alpha");
    newRun();
    ASSERT_TRUE(manager().initialize());
    indexSql("DROP TABLE font_cache");
    base::LogCapture log;
    load("Alpha");
    EXPECT_TRUE(log.contains("[FontCache] Index error for Alpha:400"));
    EXPECT_TRUE(warned("The font cache index could not be used for Alpha:400"));
    EXPECT_TRUE(manager().isLoaded("Alpha:400"));
    EXPECT_EQ(cssRequests, 2);
}

TEST_F(FontCacheTest, UnopenableCacheStillLoadsFonts) {
    ASSERT_TRUE(base::writeFile(root / "blocked", "a file where a folder should be"));
    manager().configure(
        {.cacheFolder = root / "blocked", .supportFolder = root / "support", .cssApiBase = server.baseUrl()});
    base::LogCapture log;
    load("Alpha");
    EXPECT_TRUE(log.contains("[FontCache] Init failed: "));
    EXPECT_TRUE(manager().isLoaded("Alpha:400"));
    EXPECT_FALSE(manager().initialized());
}

TEST_F(FontCacheTest, OnDemandLoadsCatalogueFamiliesOncePerName) {
    manager().loadOnDemand("lobster");
    manager().loadOnDemand("lobster");
    ASSERT_TRUE(base::Loop::runUntil([] { return FontCacheManager::instance().isLoaded("Lobster:400"); }, 10000));
    EXPECT_EQ(cssRequests, 1);

    load("Open Sans");
    manager().loadOnDemand("open-sans");
    EXPECT_EQ(cssRequests, 2);

    manager().loadOnDemand("not-a-font");
    manager().loadOnDemand("Roboto"); // the catalogue is keyed by slug, as written
    EXPECT_TRUE(
        warned("font-not-a-font is not a Google Font or a loaded font (font_urls), so text uses the default sans."));
    EXPECT_TRUE(warned("font-Roboto is not a Google Font"));
    EXPECT_EQ(cssRequests, 2);
}

TEST_F(FontCacheTest, AResetForgetsTheRunsLoadsFoldersAndBudget) {
    load("Lobster");
    manager().setMaxCacheBytes(4096);
    ASSERT_TRUE(manager().isLoaded("Lobster:400"));
    ASSERT_TRUE(manager().initialized());
    base::ResettableState::resetAll();
    // The next run neither finds this one's fonts loaded nor writes into its folders.
    EXPECT_FALSE(manager().isLoaded("Lobster:400"));
    EXPECT_FALSE(manager().initialized());
    EXPECT_TRUE(manager().cacheDir().empty());
    EXPECT_EQ(manager().maxCacheBytes(), FontCacheManager::kDefaultMaxCacheBytes);
}

TEST_F(FontCacheTest, FontTokensUseTheGuessUntilTheFontArrives) {
    FontCacheManager::installTextHooks();
    EXPECT_EQ(TextStyleTokens::resolveDynamicFontFamily("abril-fatface"), "AbrilFatface");
    ASSERT_TRUE(base::Loop::runUntil([] { return FontCacheManager::instance().isLoaded("Abril Fatface:400"); }, 10000));
    EXPECT_EQ(TextStyleTokens::resolveDynamicFontFamily("abril-fatface"), "Abril Fatface");
    EXPECT_TRUE(toolkit::FontRegistry::hasFamily("AbrilFatface")); // text styled meanwhile picks it up
    EXPECT_EQ(cssRequests, 1);
}

TEST_F(FontCacheTest, RealWoff2FilesAreRegistered) {
    fs::path folder = fs::path(base::testing::depsDir()) / "@fontsource" / "caveat" / "files";
    auto woff2 = base::readFile(folder / "caveat-latin-400-normal.woff2");
    if (!woff2) GTEST_SKIP() << "the bundled font data is not unpacked";
    fontBytes = *woff2;
    EXPECT_TRUE(FontCacheManager::freeTypeOpens(fontBytes));
    base::runTask(manager().loadFontFromUrl("Hand Written", server.baseUrl() + "/files/hand.woff2"));
    EXPECT_TRUE(toolkit::FontRegistry::hasFamily("HandWritten"));
    EXPECT_TRUE(RyxWarnings::list().empty());
    ASSERT_EQ(cachedFiles().size(), 1u);
    EXPECT_TRUE(cachedFiles()[0].string().ends_with("_Hand_Written.woff2"));
}

TEST_F(FontCacheTest, ConfigurationStartsLoadsAndSetsTheBudget) {
    manager().applyConfiguration({{"google_fonts", "Open+Sans:400;bold,Lobster"}, {"font-cache-max-size", "5000000"}});
    EXPECT_EQ(manager().maxCacheBytes(), 5000000);
    ASSERT_TRUE(base::Loop::runUntil(
        [] {
            return FontCacheManager::instance().isLoaded("Open Sans:400") &&
                   FontCacheManager::instance().isLoaded("Lobster:400");
        },
        10000));
    EXPECT_EQ(cssRequests, 2); // "bold" reads as 400: the same font, loaded once
}

TEST(WebFontsTest, CatalogueTable) {
    EXPECT_GT(WebFonts::catalogue().size(), 1900u);
    const std::pair<std::string_view, std::string_view> rows[] = {{"abeezee", "ABeeZee"},
                                                                  {"abril-fatface", "Abril Fatface"},
                                                                  {"adlam-display", "ADLaM Display"},
                                                                  {"zilla-slab", "Zilla Slab"}};
    for (const auto& [slug, family] : rows) {
        const WebFontFamily* entry = WebFonts::findBySlug(slug);
        ASSERT_NE(entry, nullptr) << slug;
        EXPECT_EQ(entry->family, family);
    }
    const WebFontFamily* mono = WebFonts::findBySlug("jetbrains-mono");
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->category, WebFontCategory::monospace);
    EXPECT_TRUE(mono->hasWeight(400) && mono->hasWeight(800) && !mono->hasWeight(450) && mono->italic);
    EXPECT_NE(mono->subsets.find("latin"), std::string_view::npos);
    EXPECT_EQ(WebFonts::findBySlug("Lobster"), nullptr);
    EXPECT_EQ(WebFonts::findBySlug(""), nullptr);
}

TEST(WebFontsTest, ConfigurationLists) {
    EXPECT_EQ(
        WebFonts::parseGoogleFonts("Open+Sans:400;700;heavy, Lobster,,:700"),
        (std::vector<WebFontRequest>{{"Open Sans", 400}, {"Open Sans", 700}, {"Open Sans", 400}, {"Lobster", 400}}));
    EXPECT_EQ(WebFonts::parseGoogleFonts("Roboto:99999999999"), (std::vector<WebFontRequest>{{"Roboto", 400}}));
    EXPECT_EQ(WebFonts::parseFontUrls(" Brand = https://x.test/b.ttf ,=https://y,Empty=, NoEquals, A=b=c"),
              (std::vector<FontUrlRequest>{{"Brand", "https://x.test/b.ttf"}, {"A", "b=c"}}));
}

TEST(WebFontsTest, RequestsAndNames) {
    EXPECT_EQ(WebFonts::cssQuery("Open Sans", 700), "family=Open+Sans:wght@700");
    EXPECT_EQ(WebFonts::cssQuery("A&b=c#d", 400), "family=A%26b%3Dc%23d:wght@400");
    EXPECT_EQ(*WebFonts::fontUrlFromStylesheet("url(https://a/x.woff2) url(https://a/y.ttf)"), "https://a/y.ttf");
    EXPECT_EQ(*WebFonts::fontUrlFromStylesheet("src: url( 'https://a/x.woff2' )"), "https://a/x.woff2");
    EXPECT_EQ(*WebFonts::fontUrlFromStylesheet("src: url(\"https://a/x.otf\") url(https://a/y.woff2)"),
              "https://a/x.otf");

    const std::pair<std::string, std::string> extensions[] = {{"https://x.test/MyFont.WOFF2?v=1", ".woff2"},
                                                              {"https://x.test/f.otf#frag", ".otf"},
                                                              {"https://x.test/font", ".ttf"},
                                                              {"https://x.test/f.exe", ".ttf"},
                                                              {"not a url", ".ttf"},
                                                              {"https://x.test/a.woff/b", ".ttf"}};
    for (const auto& [url, extension] : extensions) EXPECT_EQ(WebFonts::extensionFromUrl(url), extension) << url;

    EXPECT_EQ(WebFonts::fileNamePart("Noto Sans JP"), "Noto_Sans_JP");
    EXPECT_EQ(WebFonts::fileNamePart("../a/b\\c:d\xC3\xA9"), "abcd");
    EXPECT_EQ(WebFonts::fileNamePart(std::string(100, 'a')).size(), 64u);

    EXPECT_EQ(FontCacheManager::tokenFor("  Open \t Sans "), "open-sans");
    EXPECT_EQ(FontCacheManager::tokenFamilyGuess("open-sans"), "OpenSans");
    EXPECT_EQ(FontCacheManager::tokenFamilyGuess(FontCacheManager::tokenFor("ADLaM Display")), "AdlamDisplay");
}

} // namespace
} // namespace talvoapps
