/*
 * Tests the checks of an app's pages from the bottom up: first the functions that read one markup
 * text, then those that collect facts from a folder, and last the whole check of a file. The
 * folder tests write a small app into a TempFolder, and several then rewrite a page and ask again,
 * so the order of writes and calls is part of what they test. The context built from a folder is
 * cached between calls, which one test relies on. Problems are recognised by their code, except
 * where two reports are compared whole.
 */
#include "talvo_core/src/checker/app_check.h"

#include "talvo_core/tests/tools/temp_folder.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Compares the code alone, so a test using it holds wherever the problem sits and however it is
// worded.
bool reports(const RyxReport& report, std::string_view code) {
    for (const RyxProblem& problem : report.problems()) {
        if (problem.code == code) return true;
    }
    return false;
}

// The root counts only when nothing but skippable text stands before it: "Hello" gives none, and
// so does a comment that is never closed. The name comes back in lower case, so "<App>" gives
// "app".
TEST(AppCheck, RootTagSkipsCommentsDirectivesAndHostComments) {
    struct Row {
        const char* text;
        std::optional<std::string> root;
    } rows[] = {
        {"@extends('layouts.app')\n{{-- the page --}}\n<screen id=\"a\">", "screen"},
        {"<!-- x -->\n<?xml version=\"1.0\"?>\n  <App>", "app"},
        {"@section('x') <Tag name=\"a\">", "tag"},
        {"Hello <app>", std::nullopt},
        {"<!-- open", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(rootTag(row.text), row.root) << row.text;
}

TEST(AppCheck, BareReferencesOfAnAppDocument) {
    const RyxProject::Names pages{"home", "profile", "about"};
    // The part before the slash decides: "profile/edit" and "about/a.png" begin with a known page,
    // while "x" in "x/y" is none. Both quote styles are read, and the results keep the order of
    // the text.
    EXPECT_EQ(appDocBareRefs("<app><button action=\"profile/edit\"/><img src='about/a.png'/><a url=\"x/y\"/></app>",
                             pages, "home"),
              (std::vector<std::string>{"profile/edit", "about/a.png"}));
    // A base_path in the config empties the result, although "profile" is a known page.
    EXPECT_TRUE(
        appDocBareRefs("<app><config base_path=\"/x\"/><button action=\"profile\"/></app>", pages, "home").empty());
    // The same button under a screen root gives nothing, since only a document with an app root is
    // looked at.
    EXPECT_TRUE(appDocBareRefs("<screen><button action=\"profile\"/></screen>", pages, "home").empty());
    // Its own page, a statement with other characters and a missing page are not bare references.
    EXPECT_TRUE(
        appDocBareRefs("<app><b action=\"home\"/><b action=\"#x.go\"/><b action=\"shop\"/></app>", pages, "home")
            .empty());
    // Four attributes mention a known page and three of them count.
    EXPECT_EQ(appDocBareRefs("<app><b action='about'/><b action-tap='profile'/><b action='about.x'/><b action='"
                             "profile/z'/></app>",
                             pages, "home")
                  .size(),
              3u);
}

TEST(AppCheck, ToolPartsAndThePadsThatListThem) {
    EXPECT_EQ(toolPartProblem("<tool name=\"Brush\"></tool>"), "names its tool \"Brush\", not a word");
    EXPECT_EQ(toolPartProblem("<!-- a -->\n<tool>\n</tool>"), "has no name= on its <tool>");
    // The ">" inside the quoted title must not end the tag.
    EXPECT_EQ(toolPartProblem("<tool name=\"brush\" title=\"a > b\"></tool>"), std::nullopt);
    EXPECT_EQ(toolPartProblem("<screen></screen>"), "has no <tool> root");

    // Each listed file becomes a host of its own with the full grants of the canvas. The blank
    // entry between the commas and the one after the trailing comma are dropped.
    EXPECT_EQ(drawToolHosts("<canvas tools=\"file:a.ryx, ,file:b.ryx\" allow=\"fetch, db,\"/><p/>"),
              (std::vector<ToolHost>{{{"db", "fetch"}, "file:a.ryx"}, {{"db", "fetch"}, "file:b.ryx"}}));

    TempFolder app;
    app.write("tools/pen.ryx", "<tool name=\"Pen\"></tool>");
    ToolFacts facts = toolsOf(app.path(), {"<canvas tools=\"file:tools/brush.ryx, https://x.org/t.ryx\"/>",
                                           "<canvas tools=\"file:///tools/pen.ryx\" allow=\"fetch, db\"/>"
                                           "<canvas tools=\"file:tools/pen.ryx\" allow=\"fetch\"/>"});
    // Keys keep the spelling of the markup, so the two ways of writing pen.ryx give two entries
    // for one file. The https tool gets no entry.
    EXPECT_EQ(facts.toolFiles,
              (RyxProject::ByName<std::string>{{"file:tools/brush.ryx", "is not in the app folder"},
                                               {"file:///tools/pen.ryx", "names its tool \"Pen\", not a word"},
                                               {"file:tools/pen.ryx", "names its tool \"Pen\", not a word"}}));
    // Grants are keyed by the path without its prefix, so both spellings meet here, and only what
    // both pads allow remains: {fetch, db} and {fetch} leave {fetch}.
    EXPECT_EQ(facts.grants.at("tools/pen.ryx"), RyxProject::Names{"fetch"});
}

TEST(AppCheck, PagesWholePagesAndTheScanLimit) {
    TempFolder app;
    app.write("home.ryx", "<app><screen id=\"home\"></screen></app>");
    app.write("about.blade.php", "@extends('x')\n<screen id=\"about\"></screen>");
    app.write(".hidden.ryx", "<screen/>");
    app.write("logo.png", "png");
    app.mkdir("docs");
    // Exactly at the limit: too large for the scan, not for the page facts.
    const std::string head = "<screen id=\"big\">", tail = "</screen>";
    // Head and tail take 17 + 9 = 26 characters, so the padding of kAppScanLimit - 26 makes the
    // file exactly as long as the limit.
    app.write("big.ryx", head + std::string(kAppScanLimit - head.size() - tail.size(), ' ') + tail);

    // Names lose the whole ending, so about.blade.php is "about". The folder and the picture count
    // as names too, while the dot file does not.
    EXPECT_EQ(pagesIn(app.path()), (RyxProject::Names{"about", "big", "docs", "home", "logo"}));
    EXPECT_EQ(wholePagesIn(app.path()),
              (RyxProject::ByName<std::string>{{"about", "screen"}, {"big", "screen"}, {"home", "app"}}));
    EXPECT_TRUE(pagesIn(app / "missing").empty());

    AppCheckContext context = AppCheckContext::of(app.path(), std::nullopt);
    EXPECT_TRUE(context.project.ids.contains("home"));
    EXPECT_TRUE(context.project.ids.contains("about"));
    EXPECT_FALSE(context.project.ids.contains("big"));
    EXPECT_TRUE(context.project.remote); // a server template is in the folder
    EXPECT_EQ(context.project.wholePages->at("big"), "screen");
    // For a missing folder the context leaves its pages unset, whereas pagesIn gives an empty set.
    EXPECT_FALSE(AppCheckContext::of(app / "missing", std::nullopt).project.pages);
}

TEST(AppCheck, TheCachedContextIsRenewedByAnEditedPageNotByAnEditedPicture) {
    TempFolder app;
    const std::string second = app.write("second.ryx", "<screen id=\"aa\"></screen>");
    const std::string picture = app.write("logo.png", "png");
    EXPECT_TRUE(AppCheckContext::of(app.path(), std::nullopt).project.ids.contains("aa"));

    // Same size and time: the page's change goes unseen while the cache holds.
    const auto stamp = fs::last_write_time(second);
    app.write("second.ryx", "<screen id=\"bb\"></screen>");
    // The old time must be put back after the write, which would otherwise set a new one. "aa" and
    // "bb" are equally long, so the size stays the same as well.
    fs::last_write_time(second, stamp);
    app.write("logo.png", "a larger picture");
    EXPECT_TRUE(AppCheckContext::of(app.path(), std::nullopt).project.ids.contains("aa"));

    // One character more changes the size, so the renewal does not depend on how finely the file
    // system keeps time.
    app.write("second.ryx", "<screen id=\"ccc\"></screen>");
    AppCheckContext renewed = AppCheckContext::of(app.path(), std::nullopt);
    EXPECT_TRUE(renewed.project.ids.contains("ccc"));
    EXPECT_FALSE(renewed.project.ids.contains("aa"));
    // Another template id is another signature.
    app.write("index.html", "<screen id=\"dd\"></screen>");
    // Without a template id, index.html adds no ids; the next call names one and finds "dd".
    EXPECT_FALSE(AppCheckContext::of(app.path(), std::nullopt).project.ids.contains("dd"));
    EXPECT_TRUE(AppCheckContext::of(app.path(), std::string("twig")).project.ids.contains("dd"));
}

TEST(AppCheck, ATagFileGetsTheUserTagsOfTheAppUpToThreeFoldersAbove) {
    const std::string row = "<tag name=\"my-row\">\n<my-card/>\n</tag>\n";
    // From a/b/c the app folder is three steps up and home.ryx is found there; from a/b/c/d it is
    // four, so my-card stays unknown and RYX101 is reported.
    for (const auto& [folder, found] : std::vector<std::pair<std::string, bool>>{{"a/b/c", true}, {"a/b/c/d", false}}) {
        TempFolder app;
        app.write("home.ryx",
                  "<app>\n<config tags=\"shared.ryx, " + folder + "/row.ryx\"/>\n<screen><my-row/></screen>\n</app>\n");
        app.write("shared.ryx", "<tag name=\"my-card\">\n<p>card</p>\n</tag>\n");
        const std::string path = app.write(folder + "/row.ryx", row);
        EXPECT_EQ(reports(checkAppFile(path, row), "RYX101"), !found) << folder;
    }
}

TEST(AppCheck, AToolPartGetsTheGrantsThatEveryPadListingItGives) {
    TempFolder app;
    app.write("home.ryx", "<app><screen><canvas tools=\"file:tools/pen.ryx\" allow=\"fetch, db\"/></screen></app>");
    app.write("other.ryx", "<screen><canvas tools=\"file:tools/pen.ryx\" allow=\"db\"/></screen>");
    const std::string tool = "<tool name=\"pen\">\n<button action=\"fetch:/x\">Go</button>\n</tool>\n";
    const std::string path = app.write("tools/pen.ryx", tool);
    // fetch is granted by one pad only, so the tool part may not use it.
    EXPECT_TRUE(reports(checkAppFile(path, tool), "RYX702"));
    // Now both pads allow fetch, so the common grants contain it. Before, {fetch, db} and {db}
    // left only db.
    app.write("other.ryx", "<screen><canvas tools=\"file:tools/pen.ryx\" allow=\"db, fetch\"/></screen>");
    EXPECT_FALSE(reports(checkAppFile(path, tool), "RYX702"));
}

TEST(AppCheck, CheckingTheFilesOfAFolderTogetherReportsWhatCheckingEachAloneDoes) {
    // Pages that lean on each other's facts: ids and readings, models, user tags from tag files (two
    // of one name), a tag file, tool parts, a template, and a page in a folder of its own.
    TempFolder app;
    // No page declares the id "ghost", while "field" is declared twice in other.ryx, on different
    // tags.
    app.write("home.ryx", "<app>\n<config tags=\"cards.ryx\"/>\n<screen><my-card/><text>$field.value $ghost.value"
                          "</text><button action=\"#db.note.add\">Add</button></screen>\n</app>\n");
    app.write("other.ryx", "<screen><config tags=\"more.ryx\"/><my-card/><input id=\"field\"/>"
                           "<text id=\"field\">same id, other tag</text></screen>");
    // The model "note" serves the button in home.ryx; "nope" is declared nowhere.
    app.write("data.ryx", "<screen><database><model name=\"note\"><field name=\"n\" type=\"counter\"/></model>"
                          "</database><button action=\"#db.nope.add\">x</button><my-card/></screen>");
    // my-cell has no definition in any of these files, and my-card gets a second, different one in
    // more.ryx.
    app.write("cards.ryx", "<tag name=\"my-card\">\n<p>card</p>\n</tag>\n<tag name=\"my-row\">\n<my-cell/>\n</tag>\n");
    app.write("more.ryx", "<tag name=\"my-card\">\n<row>other card</row>\n</tag>\n");
    app.write("paint.ryx", "<screen><canvas tools=\"file:tools/pen.ryx\" allow=\"db\"/></screen>");
    app.write("tools/pen.ryx", "<tool name=\"pen\">\n<button action=\"fetch:/x\">Go</button>\n</tool>\n");
    app.write("tools/extra.ryx", "<screen><text>$field.value</text><broken</screen>");
    app.write("page.blade.php", "@extends('x')\n<screen id=\"blade\"><text>$field.value</text></screen>");
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"home.ryx", "other.ryx", "data.ryx", "cards.ryx", "more.ryx", "paint.ryx", "tools/pen.ryx",
                             "tools/extra.ryx", "page.blade.php"}) {
        const std::string path = app.path() + "/" + name;
        files.emplace_back(path, testing::contentOf(path));
    }
    const std::vector<RyxReport> together = checkAppFiles(files);
    // The loop reads both lists by the same index, so a differing size has to end the test here.
    ASSERT_EQ(together.size(), files.size());
    bool anyProblem = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RyxReport alone = checkAppFile(files[i].first, files[i].second);
        EXPECT_EQ(together[i].problems(), alone.problems()) << files[i].first;
        anyProblem = anyProblem || !alone.problems().empty();
    }
    // Without this, the comparison would also pass if every report were empty.
    EXPECT_TRUE(anyProblem);
}

TEST(AppCheck, UnreadableFilesAndUntellablePathsAreLeftOutAndLogged) {
    TempFolder app;
    // The byte FF, like FE in the next file, never occurs in UTF-8.
    app.write("bad.ryx", "<screen id=\"bad\">\xFF</screen>");
    app.write("tags.ryx", "<tag name=\"my-x\">\xFE</tag>");
    // A name of 5000 characters is beyond what common file systems accept, so asking whether the
    // file exists fails with an error instead of answering no.
    const std::string page =
        "<app><config tags=\"tags.ryx, file:" + std::string(5000, 'a') + "\"/><screen id=\"home\"></screen></app>";
    const std::string path = app.write("home.ryx", page);
    // The capture has to exist before the check runs, or the messages would be missed.
    base::LogCapture log;
    RyxReport report = checkAppFile(path, page);
    EXPECT_TRUE(log.contains("is not UTF-8 text; it is left out of the check."));
    EXPECT_TRUE(log.contains("Cannot check existence of file"));
    EXPECT_FALSE(AppCheckContext::of(app.path(), std::nullopt).project.ids.contains("bad"));
    // The unreadable neighbours must not put this problem on the page that is being checked.
    EXPECT_FALSE(reports(report, "RYX001"));
}

} // namespace
} // namespace talvo_core
