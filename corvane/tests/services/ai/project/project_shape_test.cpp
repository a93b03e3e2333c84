// The project's entry file, generated screens made pages of the project, screen links, the blank
// starter and the confinement of paths that models and requests name.

#include "corvane/services/ai/project/project_shape.h"

#include "corvane/services/ai/project/screen_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// The name decides before the order does: main.ryx wins over home.ryx, and home.ryx wins over
// about.ryx although that sorts first. For a.ryx and b.ryx, listed in reverse, the alphabetically
// first is taken, so the order of the list has no say. Other file types are no candidates; a list
// without a .ryx file, or an empty one, has no entry.
TEST(ProjectShape, EntryFile) {
    struct Row {
        std::vector<std::string> paths;
        std::optional<std::string> entry;
    };
    const Row rows[] = {
        {{"home.ryx", "about.ryx", "main.ryx"}, "main.ryx"},
        {{"home.ryx", "about.ryx"}, "home.ryx"},
        {{"b.ryx", "a.ryx"}, "a.ryx"},
        {{"index.ryx", "app.ryx"}, "app.ryx"},
        {{"notes.txt", "app.json"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(entryFileOf(row.paths), row.entry) << row.paths.size();
}

// The blanks in this text count: the test below compares the resulting entry byte for byte, so a
// changed indent here changes what it must expect.
constexpr const char* kEntryWithItems = "<app>\n"
                                        "  <database name=\"shop\">\n"
                                        "    <model name=\"Item\">\n"
                                        "      <field name=\"title\"></field>\n"
                                        "    </model>\n"
                                        "  </database>\n"
                                        "  <screen>\n"
                                        "    <text>Home</text>\n"
                                        "  </screen>\n"
                                        "</app>";

// Repeats the entry's "shop" database and its Item model and adds Order. Against kEntryWithItems
// only Order is missing; against an entry without a database the whole element is.
constexpr const char* kShopPage = "<app>\n"
                                  "  <database name=\"shop\">\n"
                                  "    <model name=\"Item\">\n"
                                  "      <field name=\"title\"></field>\n"
                                  "    </model>\n"
                                  "    <model name=\"Order\">\n"
                                  "      <field name=\"total\"></field>\n"
                                  "    </model>\n"
                                  "  </database>\n"
                                  "  <screen>\n"
                                  "    <text>Shop</text>\n"
                                  "  </screen>\n"
                                  "</app>";

TEST(ProjectShape, APageLeavesOnlyTheModelTheEntryLacks) {
    const std::optional<ProjectPage> page = asProjectPage(kShopPage, kEntryWithItems);
    ASSERT_TRUE(page);
    // A single lifted model is reported by its kind and name; a whole lifted element is reported
    // by its tag, as in "<database>" in the next test.
    EXPECT_EQ(page->moved, std::vector<std::string>{"model Order"});
    // The page loses its app wrapper and its database, its lines move left by the two blanks the
    // wrapper gave them, and it ends with a line break.
    EXPECT_EQ(page->page, "<screen>\n  <text>Shop</text>\n</screen>\n");
    // Order goes to the end of the entry's own database, just above the closing tag. It is
    // indented by six blanks where its neighbour Item has four, and the comparison is exact, so a
    // change to the indentation of lifted parts shows up here.
    EXPECT_EQ(page->entry, "<app>\n"
                           "  <database name=\"shop\">\n"
                           "    <model name=\"Item\">\n"
                           "      <field name=\"title\"></field>\n"
                           "    </model>\n"
                           "      <model name=\"Order\">\n"
                           "        <field name=\"total\"></field>\n"
                           "      </model>\n"
                           "  </database>\n"
                           "  <screen>\n"
                           "    <text>Home</text>\n"
                           "  </screen>\n"
                           "</app>");
}

TEST(ProjectShape, AWholeDatabaseGoesAboveTheEntrysFirstScreen) {
    const std::optional<ProjectPage> page =
        asProjectPage(kShopPage, "<app>\n  <screen>\n    <text>Home</text>\n  </screen>\n</app>");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->moved, std::vector<std::string>{"<database>"});
    // The length is that of the expected start: 6 characters for the app line, 25 for the database
    // line and 11 for the beginning of the model line make 42, line breaks included.
    EXPECT_EQ(page->entry.substr(0, 42), "<app>\n  <database name=\"shop\">\n    <model ");
    // Checks the other end of the inserted block: the database closes directly above the screen,
    // which keeps its own indent.
    EXPECT_NE(page->entry.find("  </database>\n  <screen>\n    <text>Home</text>"), std::string::npos) << page->entry;
}

// Each row gives a generated page and an entry, and what both must look like afterwards.
// Declarations the entry lacks move into it; where both have one, the entry's version stays.
TEST(ProjectShape, GlobalsConfigAndScreens) {
    struct Row {
        const char* name;
        const char* page;
        const char* entry;
        std::optional<std::string> pageText; // none: no project page
        // Labels of what went into the entry, in the form of page->moved. Empty when the page only
        // lost its wrapper or when its declarations were dropped.
        std::vector<std::string> moved;
        std::optional<std::string> entryText; // none: the entry unchanged
    };
    // Globals are merged by attribute: theme is in both, so the entry keeps "dark", and only
    // currency moves. Config is taken or dropped as a whole: even an entry with an empty config
    // keeps it, and the page's dark-mode is not added. In the last row nothing would be left of
    // the page once its config was lifted, so there is no result at all and the config does not
    // move either.
    const Row rows[] = {
        {"globals: only the missing attribute",
         "<app><globals theme=\"light\" currency=\"EUR\"></globals><screen></screen></app>",
         "<app><globals theme=\"dark\"></globals><screen></screen></app>",
         "<screen></screen>\n",
         {"globals currency=\"EUR\""},
         "<app><globals currency=\"EUR\" theme=\"dark\"></globals><screen></screen></app>"},
        {"config the entry has is dropped",
         "<app><config dark-mode=\"dark\"></config><screen></screen></app>",
         "<app><config></config><screen></screen></app>",
         "<screen></screen>\n",
         {},
         std::nullopt},
        {"config the entry lacks moves",
         "<app><config dark-mode=\"dark\"></config><screen></screen></app>",
         "<app>\n  <screen></screen>\n</app>",
         "<screen></screen>\n",
         {"<config>"},
         "<app>\n  <config dark-mode=\"dark\"></config>\n  <screen></screen>\n</app>"},
        {"an app of screens keeps them without the wrapper",
         "<app>\n  <screen>\n    <p>a</p>\n  </screen>\n</app>",
         "<app><screen></screen></app>",
         "<screen>\n  <p>a</p>\n</screen>\n",
         {},
         std::nullopt},
        {"screens alone have nothing to lift",
         "<screen></screen>",
         "<app><screen></screen></app>",
         std::nullopt,
         {},
         std::nullopt},
        {"an entry without an app",
         "<app><config></config><screen></screen></app>",
         "<screen></screen>",
         std::nullopt,
         {},
         std::nullopt},
        {"a page that does not parse", "<app><screen></app>", "<app></app>", std::nullopt, {}, std::nullopt},
        {"a page that would keep nothing",
         "<app><config></config></app>",
         "<app><screen></screen></app>",
         std::nullopt,
         {},
         std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<ProjectPage> page = asProjectPage(row.page, row.entry);
        // Must be an ASSERT: after it, a present page means that row.pageText is present too,
        // which the dereference below relies on. A mismatch ends the whole table, not just this
        // row.
        ASSERT_EQ(page.has_value(), row.pageText.has_value()) << row.name;
        if (!page) continue;
        EXPECT_EQ(page->page, *row.pageText) << row.name;
        EXPECT_EQ(page->moved, row.moved) << row.name;
        // A row without entryText is compared with the entry it passed in, so an entry that was
        // needlessly rewritten fails here as well.
        EXPECT_EQ(page->entry, row.entryText.value_or(row.entry)) << row.name;
    }
}

TEST(ProjectShape, InsertingIntoTheEntry) {
    // The declaration takes the indent of the screen's line, four blanks, on each of its lines,
    // added to its own: the inner x had two and ends up with six.
    EXPECT_EQ(insertIntoEntry("<app>\n    <screen></screen>\n</app>", "<globals>\n  <x></x>\n</globals>"),
              "<app>\n    <globals>\n      <x></x>\n    </globals>\n    <screen></screen>\n</app>");
    // Without a screen the declaration goes above the last </app>; a line with text before the
    // insertion point indents by four blanks.
    EXPECT_EQ(insertIntoEntry("<app>\n</app>", "<config></config>"), "<app>\n<config></config>\n</app>");
    EXPECT_EQ(insertIntoEntry("<app><screen></screen></app>", "<config></config>"),
              "    <config></config>\n<app><screen></screen></app>");
    // An entry without an app element comes back as it was, even though it has a screen to insert
    // above.
    EXPECT_EQ(insertIntoEntry("<screen></screen>", "<config></config>"), "<screen></screen>");
}

// An action on a button or row that names a known screen file becomes a navigate action with a
// rooted file path.
TEST(ProjectShape, ScreenLinksNavigateToScreenFiles) {
    // The files are named relative to the project, without a leading slash. The links may still
    // write "/docs/guide.ryx" or "file:/about.ryx" and have to match these names.
    const std::set<std::string> pages = {"about.ryx", "docs/guide.ryx"};
    struct Row {
        const char* text;
        const char* expected;
    };
    // Only the part that names the file changes: the second action after the semicolon and the
    // blanks around the path survive. An .html or .htm ending is matched to the .ryx file of that
    // name. Left alone are a tab's action, a button that also has a target, a file not in the set
    // and an address on another host. The "to" of a link gets the new ending but no navigate
    // prefix.
    const Row rows[] = {
        {R"(<button action="about.ryx; #menu.show">)", R"(<button action="navigate:file:/about.ryx; #menu.show">)"},
        {R"(<button action="file:/about.ryx">)", R"(<button action="navigate:file:/about.ryx">)"},
        {R"(<button action="about.html">)", R"(<button action="navigate:file:/about.ryx">)"},
        {R"(<row action=" /docs/guide.ryx ">)", R"(<row action=" navigate:file:/docs/guide.ryx ">)"},
        {R"(<tab action="about.ryx">)", R"(<tab action="about.ryx">)"},
        {R"(<button action="about.ryx" target="#main">)", R"(<button action="about.ryx" target="#main">)"},
        {R"(<button action="notes.ryx">)", R"(<button action="notes.ryx">)"},
        {R"(<button action="https://site.example/about.html">)",
         R"(<button action="https://site.example/about.html">)"},
        {R"(<a to="docs/guide.htm">)", R"(<a to="docs/guide.ryx">)"},
    };
    for (const Row& row : rows) EXPECT_EQ(normalizeScreenLinks(row.text, pages), row.expected) << row.text;
    EXPECT_EQ(normalizeScreenLinks(R"(<button action="about.ryx">)"), R"(<button action="about.ryx">)")
        << "without screen files no action is rewritten";
}

TEST(ProjectShape, BlankStarter) {
    EXPECT_TRUE(isUntouchedStarter(blankStarter()));
    std::string edited(blankStarter());
    // 18 is the length of the replaced sentence. Should the starter lose that sentence, find
    // returns npos and replace throws, so the test cannot pass without having edited anything.
    edited.replace(edited.find("Your first screen."), 18, "My own notes.");
    EXPECT_TRUE(isUntouchedStarter(edited)) << "edited comments still leave the starter";
    std::string changed(blankStarter());
    // One changed style value is enough to make the project the user's own, unlike a changed
    // comment.
    changed.replace(changed.find("p-20"), 4, "p-24");
    EXPECT_FALSE(isUntouchedStarter(changed));
    // The same starter with its comments and line breaks gone, and even the blank between a tag
    // name and its attribute missing: layout takes no part in the comparison.
    EXPECT_TRUE(isUntouchedStarter("<app><screen><app-bartitle=\"Home\"></app-bar><main><box style=\"p-20\"><h1>Hello"
                                   "</h1><p>Start here.</p></box></main></screen></app>"));
}

// Outer blanks and leading "./" and "/" are stripped, even when repeated, so ".//./about.ryx"
// becomes "about.ryx". What is left must name a file inside the project: climbing out with "..",
// an empty part in the middle, a trailing slash, a backslash, a drive letter or nothing at all
// gives no path.
TEST(ProjectShape, ConfinedPaths) {
    struct Row {
        const char* path;
        std::optional<std::string> confined;
    };
    const Row rows[] = {
        {"./profile.ryx", "profile.ryx"},  {"/home.ryx", "home.ryx"},  {".//./about.ryx", "about.ryx"},
        {"  tags/ui.ryx ", "tags/ui.ryx"}, {"../x.ryx", std::nullopt}, {"pets/../../x.ryx", std::nullopt},
        {"a//b.ryx", std::nullopt},        {"dir/", std::nullopt},     {"a\\b.ryx", std::nullopt},
        {"C:x.ryx", std::nullopt},         {"   ", std::nullopt},      {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(confinedPath(row.path), row.confined) << row.path;
    // The length is passed because the text contains a NUL: built from the bare literal, the view
    // would end after "a", and the table's const char* rows could not carry this case either.
    EXPECT_EQ(confinedPath(std::string_view("a\0b.ryx", 7)), std::nullopt);
}

} // namespace
} // namespace corvane
