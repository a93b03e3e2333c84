#include "talvo_core/src/project/app_folder.h"

#include "talvo_core/src/project/host_language.h"
#include "talvo_core/src/project/project_layout.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using talvo_core::AppCandidate;
using talvo_core::AppFolder;
using talvo_core::RyxSourceKind;
using talvo_core::testing::TempFolder;
using Names = std::vector<std::string>;

/// The app test of a listing: only the names given hold an app.
AppFolder::AppTest holdingApp(std::set<std::string> names) {
    return [names = std::move(names)](const std::string& name) { return names.count(name) > 0; };
}

const std::string kApp = "<app>\n  <screen id=\"home\"></screen>\n</app>\n";

TEST(AppFolder, MarkupKindsStemsAndTheAppElement) {
    struct Row {
        const char* path;
        std::optional<std::string> templateId;
        std::optional<RyxSourceKind> kind;
        const char* stem;
    };
    const std::vector<Row> rows = {
        {"a/b/Home.RYX", {}, RyxSourceKind::ryx, "Home"},
        {"index.blade.php", {}, RyxSourceKind::hostTemplate, "index"},
        {"page.html.erb", {}, RyxSourceKind::hostTemplate, "page"},
        {"index.html", {}, std::nullopt, "index"},
        {"index.html", "blade", RyxSourceKind::hostTemplate, "index"},
        {"index.htm", "blade", RyxSourceKind::hostTemplate, "index"},
        {"index.html", "nope", std::nullopt, "index"},
        {"main.tsx", {}, RyxSourceKind::jsx, "main"},
        {"a.b.jsx", {}, RyxSourceKind::jsx, "a.b"},
        {"notes.txt", {}, std::nullopt, "notes"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(talvo_core::ryxSourceKind(row.path, row.templateId), row.kind) << row.path;
        EXPECT_EQ(talvo_core::ryxSourceStem(row.path, row.templateId), row.stem) << row.path;
    }

    for (const char* text : {"<app>", "x <app\n", "<app/>", "<app title=\"a\">"})
        EXPECT_TRUE(talvo_core::makesApp(text)) << text;
    for (const char* text : {"<application>", "<App>", "<app", "<apps >", ""})
        EXPECT_FALSE(talvo_core::makesApp(text)) << text;
}

TEST(AppFolder, EntryAmongNames) {
    struct Row {
        const char* what;
        Names names;
        std::set<std::string> apps;
        std::optional<std::string> entry;
    };
    const std::vector<Row> rows = {
        {"neither holds an app: app before index", {"index.ryx", "app.ryx"}, {}, "app.ryx"},
        {"the one that holds an app", {"index.ryx", "app.ryx"}, {"index.ryx"}, "index.ryx"},
        {"same stem: ryx before jsx", {"main.jsx", "main.ryx"}, {}, "main.ryx"},
        {"both hold one: ryx before jsx", {"main.jsx", "main.ryx"}, {"main.jsx", "main.ryx"}, "main.ryx"},
        {"only the jsx holds one", {"main.jsx", "main.ryx"}, {"main.jsx"}, "main.jsx"},
        {"the stem keeps its case", {"App.ryx", "home.ryx"}, {"App.ryx"}, std::nullopt},
        {"no entry names", {"home.ryx", "about.ryx"}, {"home.ryx"}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(AppFolder::entryIn(row.names, holdingApp(row.apps)), row.entry) << row.what;
}

TEST(AppFolder, FirstScreenAmongNamesAndInFolders) {
    struct Row {
        Names names;
        std::optional<std::string> own;
        std::optional<std::string> screen;
    };
    const std::vector<Row> rows = {
        {{"home.ryx", "about.ryx"}, {}, "home.ryx"},
        {{"zoo.ryx", "about.ryx"}, {}, "about.ryx"},
        {{"b.ryx", "App.ryx"}, {}, "App.ryx"},
        {{"home.ryx", "index.ryx"}, {}, "index.ryx"},
        {{"home.ryx", "index.ryx", "shop.ryx"}, "shop.ryx", "shop.ryx"},
        {{"home.ryx"}, "gone.ryx", "home.ryx"},
        {{"main.jsx", "notes.md"}, {}, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AppFolder::firstScreenIn(row.names, holdingApp({}), row.own), row.screen) << row.names.front();

    TempFolder app;
    app.write("readme.md", "x");
    app.write("node_modules/x/index.ryx", kApp);
    app.write("a/z.ryx", "");
    app.write("a/b/home.ryx", "");
    app.write(".hidden/index.ryx", "");
    EXPECT_EQ(AppFolder::firstScreen(app.path()), "a/b/home.ryx");
    app.write("a/own.ryx", "");
    EXPECT_EQ(AppFolder::firstScreen(app.path(), "a/own.ryx"), "a/own.ryx");
    app.write("about.ryx", "");
    EXPECT_EQ(AppFolder::firstScreen(app.path()), "about.ryx");
    EXPECT_EQ(AppFolder::firstScreen(app / "missing"), std::nullopt);
}

TEST(AppFolder, EntryOfAFolderReadsTheFiles) {
    TempFolder app;
    app.write("index.ryx", "<screen></screen>");
    app.write("app.ryx", "<application></application>");
    EXPECT_EQ(AppFolder::entryOf(app.path()), "app.ryx");
    app.write("index.ryx", kApp);
    EXPECT_EQ(AppFolder::entryOf(app.path()), "index.ryx");
    app.write("app.ryx", "\xFF" + kApp); // not UTF-8: no app
    EXPECT_EQ(AppFolder::entryOf(app.path()), "index.ryx");
    EXPECT_FALSE(AppFolder::isApp(app / "missing"));
}

TEST(AppFolder, CandidatesAreRankedByTheDevelopUrlEntryNamesAndKind) {
    TempFolder web;
    web.write("site/app.ryx", kApp);
    web.write("resources/views/shop/screens/other.ryx", kApp);
    web.write("resources/views/shop/screens/main.ryx", kApp); // replaces other.ryx: an entry name
    web.write("resources/views/index.blade.php", kApp);
    web.write("node_modules/pkg/app.ryx", kApp);
    web.write("storage/app.ryx", kApp);
    web.write(".git/app.ryx", kApp);
    web.write("plain/notes.ryx", "<screen/>");

    std::string views = web / "resources/views", site = web / "site", screens = web / "resources/views/shop/screens";
    EXPECT_EQ(AppFolder::candidates(web.path()),
              (std::vector<AppCandidate>{
                  {views, "index.blade.php", true}, {site, "app.ryx", true}, {screens, "main.ryx", true}}));
    EXPECT_EQ(AppFolder::candidates(web.path(), std::nullopt, "http://localhost:8000/screens/").front().dir, screens);
    EXPECT_EQ(AppFolder::candidates(web.path(), std::nullopt, "not a url").front().dir, views);
    EXPECT_EQ(AppFolder::find(web.path(), std::nullopt, "http://shop.test/site"), site);
    EXPECT_EQ(AppFolder::find(site), site);
}

TEST(AppFolder, ThePublicFolderIsSearchedOnlyWhenNothingElseIsFound) {
    TempFolder project;
    project.write("public/index.ryx", kApp);
    EXPECT_EQ(AppFolder::find(project.path()), project / "public");
    project.write("src/home.ryx", kApp);
    EXPECT_EQ(AppFolder::candidates(project.path()), (std::vector<AppCandidate>{{project / "src", "home.ryx", false}}));
}

TEST(AppFolder, AssetFilesLeaveOutMarkupToolFoldersAndTooLargeFiles) {
    TempFolder app;
    app.write("home.ryx", kApp);
    app.write("assets/logo.png", "png");
    app.write("talvo-sync.key", "secret");
    app.write(".env", "x");
    app.write("node_modules/a.js", "x");
    app.write("sub/dist/b.js", "x");
    std::filesystem::create_symlink(app / "assets/logo.png", app / "assets/link.png");
    std::filesystem::resize_file(app.write("media/intro.mp4", ""), 60ull * 1024 * 1024);
    // With the logo, nine of 50 MiB and a tenth 3 bytes short fill the 500 MiB exactly: one byte more is over.
    for (char c = 'a'; c <= 'j'; ++c)
        std::filesystem::resize_file(app.write(std::string("big/") + c + ".bin", ""),
                                     AppFolder::kLargestAsset - (c == 'j' ? 3 : 0));
    app.write("big/k.bin", "k");

    std::vector<std::pair<std::string, std::uintmax_t>> skipped;
    auto listed = AppFolder::assetFiles(
        app.path(), [&](const std::string& path, std::uintmax_t size) { skipped.emplace_back(path, size); });
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    Names expected{"assets/logo.png"};
    for (char c = 'a'; c <= 'j'; ++c) expected.push_back(std::string("big/") + c + ".bin");
    EXPECT_EQ(listed.value(), expected);
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::uintmax_t>>{{"big/k.bin", 1},
                                                                            {"media/intro.mp4", 60ull * 1024 * 1024}}));
    EXPECT_TRUE(AppFolder::assetFiles(app / "missing", {}).value().empty());
}

// A file or folder removed while the assets are listed (here by the report of an asset left out,
// as a save renames its temporary file over the one it replaces) is not there: the listing goes
// on without it and does not fail.
TEST(AppFolder, AssetFilesGoOnPastFilesRemovedWhileTheyAreListed) {
    TempFolder app;
    std::filesystem::resize_file(app.write("a.bin", ""), AppFolder::kLargestAsset + 1);
    app.write("b.png", "b");
    app.write("c/d.png", "d");
    app.write("e.png", "e");
    auto listed = AppFolder::assetFiles(app.path(), [&](const std::string&, std::uintmax_t) {
        std::filesystem::remove(app / "b.png");
        std::filesystem::remove_all(app / "c");
    });
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_EQ(listed.value(), Names{"e.png"});
}

TEST(AppFolder, CopyAppCopiesAllButToolFoldersHiddenFilesAndTheDataKey) {
    TempFolder source, target;
    source.write("home.ryx", kApp);
    source.write("pages/a/b.ryx", "b");
    source.write("talvo-sync.key", "secret");
    source.write(".talvo/state", "x");
    source.write("vendor/lib.js", "x");
    std::filesystem::create_symlink(source / "home.ryx", source / "link.ryx");
    target.write("home.ryx", "old");
    ASSERT_TRUE(AppFolder::copyApp(source.path(), target.path()).ok());
    Names copied;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path()))
        copied.push_back(std::filesystem::relative(entry.path(), target.path()).string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (Names{"home.ryx", "pages", "pages/a", "pages/a/b.ryx"}));
    EXPECT_EQ(base::readFile(target / "home.ryx").value(), kApp);
    EXPECT_FALSE(AppFolder::copyApp(source / "missing", target.path()).ok());
}

TEST(ProjectLayout, CombinesTheSettingsWithTheAppFolder) {
    TempFolder project;
    project.write("talvo.toml", "[app]\nid = com.shop\nname = Shop\ntemplate = \" Blade \"\nfolder = screens\n");
    project.write("web/index.ryx", kApp);
    auto layout = talvo_core::ProjectLayout::open(project.path() + "/");
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(layout->root, project.path());
    EXPECT_EQ(layout->tomlPath, project / "talvo.toml");
    EXPECT_EQ(layout->id(), "com.shop");
    EXPECT_EQ(layout->name(), "Shop");
    EXPECT_EQ(layout->templateId(), "blade");
    EXPECT_EQ(layout->dir, project / "web"); // "screens" does not exist: the search finds web
    EXPECT_EQ(layout->entry, "index.ryx");

    project.write("screens/main.ryx", kApp);
    layout = talvo_core::ProjectLayout::open(project / "web");
    EXPECT_EQ(layout->dir, project / "screens");
    EXPECT_EQ(layout->entry, "main.ryx");

    TempFolder plain;
    plain.write("home.ryx", "");
    layout = talvo_core::ProjectLayout::open(plain.path());
    EXPECT_EQ(layout->root, plain.path());
    EXPECT_EQ(layout->tomlPath, std::nullopt);
    EXPECT_TRUE(layout->values.empty());
    EXPECT_EQ(layout->dir, plain.path());
    EXPECT_EQ(layout->entry, std::nullopt);
}

} // namespace
