// The files browser: the header texts, why a file is greyed, which folders a large first listing
// collapses, the rows of the folder tree (collapsing hides everything below and keeps the state of
// the folders inside), and in the headless host the indents, the clicks, the dot of a changed file
// and the tree's picture in both palettes.

#include "corvane/ui/editor/files_browser.h"

#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Kind = FolderTreeRow::Kind;

std::vector<FolderEntry> textFiles(std::vector<std::string> paths) {
    std::vector<FolderEntry> entries;
    for (std::string& path : paths) entries.push_back({std::move(path), true, 100});
    return entries;
}

TEST(FilesBrowserTest, HeaderTextsAndGreyedReasons) {
    struct Row {
        std::size_t workspace;
        std::optional<std::vector<FolderEntry>> listing;
        std::optional<std::string> only;
        const char* folder;
        const char* expected;
    };
    const std::vector<FolderEntry> twelve(12, FolderEntry{"a.ryx", true, 1});
    testing::TempFolder temp;
    std::filesystem::create_directory(temp / "été");
    const std::string empty = (temp / "été").string(), gone = (temp / "gone").string();
    const Row rows[] = {
        {1, std::nullopt, std::nullopt, "/apps/Weather", "1 file"},
        {3, std::nullopt, std::nullopt, "/apps/Weather", "3 files"},
        {12, twelve, std::nullopt, "/home/ada/site", "site · 12 files"},
        {12, twelve, std::nullopt, "/home/ada/site/", "site · 12 files"},
        {1, textFiles({"index.ryx"}), "index.ryx", "/home/ada/site", "index.ryx · 1 file"},
        {0, std::vector<FolderEntry>{}, std::nullopt, empty.c_str(), "été · 0 files"},
        // A linked folder that has gone since.
        {0, std::vector<FolderEntry>{}, std::nullopt, gone.c_str(), "gone · missing"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(filesHeaderText(row.workspace, row.listing, row.only, row.folder), row.expected) << row.expected;

    EXPECT_EQ(greyedReason(3'000'000), "Too big to edit here (3.0 MB)");
    EXPECT_EQ(greyedReason(2'097'153), "Too big to edit here (2.1 MB)");
    EXPECT_EQ(greyedReason(2'097'152), "Not a text file");
    EXPECT_EQ(greyedReason(480), "Not a text file");
}

TEST(FilesBrowserTest, AFirstListingOfMoreThan200FilesCollapsesAllButTheOpenFilesFolders) {
    std::vector<std::string> paths{"src/views/home.ryx", "src/lib/x.ryx", "docs/a.md", "top.ryx"};
    while (paths.size() < 200) paths.push_back("assets/img/" + std::to_string(paths.size()) + ".png");
    EXPECT_TRUE(foldersClosedAtFirst(textFiles(paths), std::string("src/views/home.ryx")).empty());
    paths.push_back("assets/extra.png");
    const std::vector<FolderEntry> listing = textFiles(paths);
    EXPECT_EQ(foldersClosedAtFirst(listing, std::string("src/views/home.ryx")),
              (std::set<std::string>{"assets", "assets/img", "docs", "src/lib"}));
    EXPECT_EQ(foldersClosedAtFirst(listing, std::nullopt),
              (std::set<std::string>{"assets", "assets/img", "docs", "src", "src/lib", "src/views"}));

    // Only the first listing collapses; later ones keep the folders as the user left them.
    std::optional<std::vector<FolderEntry>> folder;
    std::set<std::string> closed;
    takeFolderListing(folder, closed, listing, std::string("src/views/home.ryx"));
    EXPECT_EQ(closed.size(), 4u);
    closed.erase("docs");
    takeFolderListing(folder, closed, listing, std::nullopt);
    EXPECT_EQ(closed, (std::set<std::string>{"assets", "assets/img", "src/lib"}));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->size(), 201u);
}

TEST(FilesBrowserTest, TreeRowsHideWhatIsBelowACollapsedFolder) {
    const std::vector<FolderEntry> listing{
        {"a/b/one.ryx", true, 10},        {"a/b/c/two.ryx", true, 10}, {"a/pic.png", false, 900},
        {"a/big.json", false, 3'000'000}, {"a/gone.ryx", true, 10},    {"top.ryx", true, 10},
    };
    const std::set<std::string> workspace{"a/b/one.ryx", "a/b/c/two.ryx", "top.ryx", "a/big.json"};
    auto shape = [&](const std::set<std::string>& closed) {
        std::vector<std::string> out;
        for (const FolderTreeRow& row : folderTreeRows(listing, closed, workspace)) {
            const char* kind = row.kind == Kind::folder ? (row.closed ? "+" : "-") : row.kind == Kind::file ? "f" : "x";
            out.push_back(std::string(kind) + std::to_string(row.depth) + " " + row.name);
        }
        return out;
    };
    EXPECT_EQ(shape({}), (std::vector<std::string>{"-0 a", "-1 b", "f2 one.ryx", "-2 c", "f3 two.ryx", "x1 pic.png",
                                                   "x1 big.json", "x1 gone.ryx", "f0 top.ryx"}));
    EXPECT_EQ(shape({"a/b"}),
              (std::vector<std::string>{"-0 a", "+1 b", "x1 pic.png", "x1 big.json", "x1 gone.ryx", "f0 top.ryx"}));
    // Collapsing the top folder hides its subfolders too; their own state stays for later.
    EXPECT_EQ(shape({"a", "a/b/c"}), (std::vector<std::string>{"+0 a", "f0 top.ryx"}));
    EXPECT_EQ(shape({"a/b/c"}), (std::vector<std::string>{"-0 a", "-1 b", "f2 one.ryx", "+2 c", "x1 pic.png",
                                                          "x1 big.json", "x1 gone.ryx", "f0 top.ryx"}));

    const std::vector<FolderTreeRow> rows = folderTreeRows(listing, {}, workspace);
    EXPECT_EQ(rows[5].reason, "Not a text file");
    EXPECT_EQ(rows[6].reason, "Too big to edit here (3.0 MB)");
    EXPECT_EQ(rows[7].reason, "Not a text file") << "a text file the workspace could not read";
}

class FilesBrowserHost : public testing::BundledFontsTest {
protected:
    FilesBrowserArgs linkedTree() {
        return {.workspacePaths = {"index.ryx", "screens/home.ryx", "screens/parts/deep/card.ryx", "data/menu.json"},
                .listing = std::vector<FolderEntry>{{"data/menu.json", true, 420},
                                                    {"data/photo.jpg", false, 3'000'000},
                                                    {"index.ryx", true, 800},
                                                    {"screens/home.ryx", true, 1200},
                                                    {"screens/parts/deep/card.ryx", true, 300},
                                                    {"screens/parts/deep/notes.bin", false, 40},
                                                    {"vendor/lib/a.js", true, 10}},
                .linkedFolder = true,
                .appFolder = "/home/ada/site",
                .openFile = "screens/home.ryx",
                .closedFolders = {"vendor"},
                .changedPaths = {"index.ryx"},
                .onOpen = [this](const std::string& path) { opened.push_back(path); },
                .onNewFile = [this] { ++newFiles; },
                .onToggleFolder = [this](const std::string& folder) { toggled.push_back(folder); }};
    }
    // Once per host: the navigator builds its first page only once.
    void show(toolkit::HeadlessHost& host, FilesBrowserArgs args) {
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
            {.home = toolkit::Container::make({.padding = toolkit::EdgeInsets::only(0, 8, 0, 0),
                                               .color = Talvo::surface(),
                                               .child = FilesBrowser::make(std::move(args))})})));
        host.pump();
    }
    // The left edge of the first icon inside the row keyed `key`.
    double firstIconLeft(toolkit::HeadlessHost& host, const std::string& key) {
        const toolkit::Rect row = toolkit::find::byKey(host, toolkit::makeKey(key)).at(0).rect;
        for (const toolkit::FoundWidget& icon : toolkit::find::byType<talvoapps::SymbolIcon>(host))
            if (icon.rect.top >= row.top && icon.rect.bottom <= row.bottom) return icon.rect.left;
        ADD_FAILURE() << "no icon in " << key;
        return -1;
    }

    std::vector<std::string> opened;
    std::vector<std::string> toggled;
    int newFiles = 0;
};

TEST_F(FilesBrowserHost, TheTreeIndentsOpensAndLeavesGreyedRowsAlone) {
    toolkit::HeadlessHost host({260, 360});
    show(host, linkedTree());
    EXPECT_EQ(toolkit::find::text(host, "site · 7 files").size(), 1u);
    EXPECT_DOUBLE_EQ(firstIconLeft(host, "folder-screens/parts/deep"), 32) << "third level chevron";
    EXPECT_DOUBLE_EQ(firstIconLeft(host, "file-row-screens/parts/deep/card.ryx"), 44) << "its file's icon";
    EXPECT_DOUBLE_EQ(firstIconLeft(host, "folder-screens"), 8);
    EXPECT_FALSE(testing::hasKey(host, "folder-vendor/lib")) << "inside a collapsed folder";

    testing::tapKey(host, "file-row-index.ryx");
    testing::tapKey(host, "file-greyed-data/photo.jpg");
    testing::tapKey(host, "file-greyed-screens/parts/deep/notes.bin");
    testing::tapKey(host, "folder-vendor");
    testing::tapKey(host, "file-add");
    EXPECT_EQ(opened, (std::vector<std::string>{"index.ryx"}));
    EXPECT_EQ(toggled, (std::vector<std::string>{"vendor"}));
    EXPECT_EQ(newFiles, 1);

    std::vector<std::string> tips;
    for (const toolkit::FoundWidget& tip : toolkit::find::byType<toolkit::Tooltip>(host))
        tips.push_back(static_cast<const toolkit::Tooltip&>(tip.widget()).args.message);
    EXPECT_EQ(tips, (std::vector<std::string>{"New file", "Too big to edit here (3.0 MB)", "Not a text file"}));
}

TEST_F(FilesBrowserHost, TheFlatListShowsTheWorkspaceWithTheDotOfAChangedFile) {
    toolkit::HeadlessHost host({260, 200});
    FilesBrowserArgs args{.workspacePaths = {"home.ryx", "about.ryx", "menu.ryx"},
                          .openFile = "about.ryx",
                          .changedPaths = {"menu.ryx"},
                          .onOpen = [this](const std::string& path) { opened.push_back(path); }};
    show(host, args);
    EXPECT_EQ(toolkit::find::text(host, "3 files").size(), 1u);
    for (const char* path : {"home.ryx", "about.ryx", "menu.ryx"})
        EXPECT_TRUE(testing::hasKey(host, std::string("file-row-") + path));
    testing::tapKey(host, "file-row-menu.ryx");
    EXPECT_EQ(opened, (std::vector<std::string>{"menu.ryx"}));

    // A linked folder whose listing has not arrived shows no rows yet.
    args.linkedFolder = true;
    toolkit::HeadlessHost waiting({260, 200});
    show(waiting, args);
    EXPECT_FALSE(testing::hasKey(waiting, "file-row-home.ryx"));
}

TEST_F(FilesBrowserHost, TreePicturesLightAndDark) {
    for (const auto& [name, palette] :
         {std::pair{"files_tree_light", &TalvoColors::light()}, std::pair{"files_tree_dark", &TalvoColors::dark()}}) {
        Talvo::setColors(*palette);
        toolkit::HeadlessHost host({260, 300}, 2);
        show(host, linkedTree());
        testing::checkGolden(host, name);
    }
}

} // namespace
} // namespace corvane
