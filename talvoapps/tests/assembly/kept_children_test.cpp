// A long page rendered again after an edit keeps the elements of the sections the edit left alone,
// and builds them again when something else they are built from changed.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/tag_defaults.h"

#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// `count` sections, each with a title and a line shown while "count" is over 2.
std::string sections(const std::string& firstTitle, int count = 70) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string title = i == 0 ? firstTitle : "Section " + std::to_string(i);
        text += "<column style=\"card p-2\"><text>" + title + "</text><@if test=\"$count > 2\"><text>Many " +
                std::to_string(i) + "</text></@if></column>\n";
    }
    return text;
}

/// Seventy sections in one column.
std::string longPage(const std::string& firstTitle, const std::string& count = "3") {
    return "<column>\n<globals count=\"" + count + "\"></globals>\n" + sections(firstTitle) + "</column>\n";
}

/// The sections as an app declares them: its configuration part (a colour, and a default style
/// of every text), its own styles (the sections' word "card") and its globals beside its screen.
std::string appPage(const std::string& firstTitle, const std::string& card = "p-2 bg-blue-100", int count = 70) {
    return "<app>\n<config primary-color=\"#336699\" default-text=\"mb-1\"></config>\n<styles card=\"" + card +
           "\"></styles>\n<globals count=\"3\"></globals>\n<screen title=\"Sections\"><main>\n" +
           sections(firstTitle, count) + "</main></screen>\n</app>\n";
}

/// The text rendered as the preview renders it: parsed ahead, then processed in its own settings.
toolkit::WidgetPtr renderAsThePreview(const std::string& text) {
    auto settings = std::make_shared<DocumentSettings>(DocumentSettings::processWide());
    return base::runTask(AppsProcessor::processContent(text, settings, AppsProcessor::parseAhead(text)));
}

/// The text rendered as the preview of the app in `folder` renders it: the app run from its folder
/// (claimed again at every render, as the preview claims it), parsed ahead, then processed.
toolkit::WidgetPtr renderFromFolder(const std::string& folder, const std::string& text,
                                    std::shared_ptr<const ParsedDocument> parsed = nullptr) {
    NetworkManager::runFromFiles(folder);
    auto settings = std::make_shared<DocumentSettings>(DocumentSettings::processWide());
    if (!parsed) parsed = AppsProcessor::parseAhead(text);
    return base::runTask(AppsProcessor::processContent(text, settings, std::move(parsed)));
}

/// How many of the records below `now`'s first root are records below `before`'s first root.
std::size_t sharedSections(const ParsedDocument& before, const ParsedDocument& now) {
    const std::vector<TagDataPtr>& earlier = before.roots().front()->children;
    const std::vector<TagDataPtr>& later = now.roots().front()->children;
    return std::count_if(later.begin(), later.end(), [&](const TagDataPtr& section) {
        return std::find(earlier.begin(), earlier.end(), section) != earlier.end();
    });
}

/// `text` with a `<styles>` record that makes the word "card" of the sections' style stand for `tokens`.
std::string withCardAlias(std::string text, const std::string& tokens) {
    return text.insert(text.find('\n') + 1, "<styles card=\"" + tokens + "\"></styles>\n");
}

const toolkit::Widget* shownTitle(toolkit::HeadlessHost& host, const std::string& title) {
    auto found = toolkit::find::text(host, title);
    return found.empty() ? nullptr : &found.front().widget();
}

/// One random edit of a list of section titles: `change` 0 edits one, 1 puts one in (named after
/// `round`), 2 takes one out while more than one is left.
void editTitles(std::vector<std::string>& titles, unsigned change, std::mt19937& random, int round) {
    switch (change) {
    case 0: titles[random() % titles.size()] += " edited"; break;
    case 1: titles.insert(titles.begin() + random() % (titles.size() + 1), "Put in " + std::to_string(round)); break;
    default:
        if (titles.size() > 1) titles.erase(titles.begin() + random() % titles.size());
        break;
    }
}

class KeptChildrenTest : public ::testing::Test {
protected:
    /// The app's first render starts its tag defaults, which the parse reads: the parse ahead of
    /// the next text reads it whole. A render before each test leaves the texts after it to be
    /// read in parts, as the preview's later edits are.
    void SetUp() override { (void)renderAsThePreview(longPage("Before")); }

    /// Shows `text` and builds every section.
    void showAll(const std::string& text) {
        host_.pumpWidget(renderAsThePreview(text));
        ASSERT_TRUE(host_.pumpAndSettle().ok());
        ASSERT_NE(shownTitle(host_, "Section 69"), nullptr);
    }

    /// Opens the app in `folder` as a new preview opens it: its folder claimed and its document
    /// begun (the tables another app left let go) before its text is parsed ahead, then shown.
    void open(const std::string& folder, const std::string& text) {
        NetworkManager::runFromFiles(folder);
        (void)AppsProcessor::beginDocument(std::make_shared<DocumentSettings>(DocumentSettings::processWide()));
        show(folder, text);
    }

    /// Shows a text of the app in `folder` as its preview shows an edit: parsed ahead and rendered
    /// from that parse, which is held while its records are shown.
    void show(const std::string& folder, const std::string& text) {
        shown_ = AppsProcessor::parseAhead(text);
        host_.pumpWidget(renderFromFolder(folder, text, shown_));
    }

    /// What a fresh render of `text` in `folder` shows. The host's view and records go first: the
    /// render is built from records of its own, with nothing derived from the earlier ones.
    toolkit::Image freshRender(const std::string& folder, const std::string& text) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        shown_.reset();
        NetworkManager::runFromFiles(folder);
        auto settings = std::make_shared<DocumentSettings>(DocumentSettings::processWide());
        toolkit::HeadlessHost fresh({393, 852}, 1);
        fresh.pumpWidget(base::runTask(AppsProcessor::processContent(text, settings)));
        EXPECT_TRUE(fresh.pumpAndSettle().ok());
        return fresh.renderToImage();
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
    std::shared_ptr<const ParsedDocument> shown_;
};

TEST_F(KeptChildrenTest, AnEditOfOneSectionKeepsTheOthersBuilt) {
    showAll(longPage("First"));
    const toolkit::Widget* fifth = shownTitle(host_, "Section 5");
    const toolkit::Widget* sixtieth = shownTitle(host_, "Section 60");

    host_.pumpWidget(renderAsThePreview(longPage("First, edited")));
    EXPECT_NE(shownTitle(host_, "First, edited"), nullptr);
    EXPECT_EQ(shownTitle(host_, "First"), nullptr);
    // The same views, not built again, and the sections past the first ten without waiting.
    EXPECT_EQ(shownTitle(host_, "Section 5"), fifth);
    EXPECT_EQ(shownTitle(host_, "Section 60"), sixtieth);
    EXPECT_EQ(toolkit::find::text(host_, "Many 60").size(), 1u);
}

TEST_F(KeptChildrenTest, AChangeOfWhatTheSectionsReadBuildsThemAgain) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void()> between;
        const char* goneAfter; // a text the new build no longer shows, or null
    };
    const Case cases[] = {
        {"a global", longPage("First, edited", "1"), [] {}, "Many 5"},
        {"a style alias", longPage("First, edited"), [] { TagDefaults::registerStyleAlias("card", "p-4"); }, nullptr},
        {"the device", longPage("First, edited"),
         [] { DeviceInfo::setDescription({.platformWords = {"android"}, .windowShortestSide = 393}); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showAll(longPage("First"));
        const toolkit::Widget* fifth = shownTitle(host_, "Section 5");
        c.between();
        host_.pumpWidget(renderAsThePreview(c.text));
        // Built again from the first ten, the rest over the next frames.
        EXPECT_NE(shownTitle(host_, "Section 5"), fifth);
        EXPECT_EQ(shownTitle(host_, "Section 60"), nullptr);
        ASSERT_TRUE(host_.pumpAndSettle().ok());
        EXPECT_NE(shownTitle(host_, "Section 60"), nullptr);
        if (c.goneAfter) {
            EXPECT_TRUE(toolkit::find::text(host_, c.goneAfter).empty());
        }
        host_.pumpWidget(toolkit::SizedBox::shrink());
        DeviceInfo::setDescription({});
    }
}

TEST_F(KeptChildrenTest, WritesOfWhatTheSectionsReadAlreadyKeepThemBuilt) {
    ASSERT_TRUE(toolkit::FontRegistry::addFamilyAlias("Liberation Mono", "Kept Sections Mono").ok());
    struct Case {
        const char* name;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"the shipped alias", [] { TagDefaults::registerStyleAlias("muted", "opacity-60"); }},
        {"a shipped default",
         [] {
             TagDefaults::applyConfigOverrides(
                 std::map<std::string, std::string>{{"card", "p-16 rounded-xl shadow-sm"}});
         }},
        {"a registered font",
         [] { (void)toolkit::FontRegistry::addFamilyAlias("Liberation Mono", "Kept Sections Mono"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showAll(longPage("First"));
        const toolkit::Widget* fifth = shownTitle(host_, "Section 5");
        c.between();
        host_.pumpWidget(renderAsThePreview(longPage("First, edited")));
        EXPECT_EQ(shownTitle(host_, "Section 5"), fifth);
        EXPECT_NE(shownTitle(host_, "Section 60"), nullptr);
        host_.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(KeptChildrenTest, AChangedDefaultBuildsTheSectionsAsAFreshRenderDoes) {
    struct Case {
        const char* name;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"a tag default",
         [] {
             TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"text", "mb-8"}});
         }},
        {"an alias the sections use", [] { TagDefaults::registerStyleAlias("card", "p-8 bg-red-500"); }},
        {"the defaults turned off", [] { TagDefaults::disableAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showAll(longPage("First"));
        const toolkit::Widget* fifth = shownTitle(host_, "Section 5");
        c.between();
        showAll(longPage("First, edited"));
        EXPECT_NE(shownTitle(host_, "Section 5"), fifth);
        toolkit::HeadlessHost fresh({393, 852}, 1);
        fresh.pumpWidget(renderAsThePreview(longPage("First, edited")));
        ASSERT_TRUE(fresh.pumpAndSettle().ok());
        EXPECT_EQ(toolkit::compareImages(host_.renderToImage(), fresh.renderToImage()).differingPixels, 0);
        host_.pumpWidget(toolkit::SizedBox::shrink());
        TagDefaults::reset();
    }
}

// An app opened again after another app, as the preview opens it: the tables the other app left
// are the shipped ones, so the open leaves them, its first render takes the records parsed ahead
// of it, and its first edit reads only the edited section again and keeps the others built, as a
// fresh render of the edited text builds them.
TEST_F(KeptChildrenTest, TheFirstEditOfAnAppOpenedAgainKeepsTheSectionsItLeavesAlone) {
    host_.pumpWidget(renderFromFolder("/apps/alpha", longPage("First")));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    host_.pumpWidget(renderFromFolder("/apps/beta", longPage("Other")));
    ASSERT_TRUE(host_.pumpAndSettle().ok());

    const std::uint64_t before = TagDefaults::generation();
    std::shared_ptr<const ParsedDocument> opened = AppsProcessor::parseAhead(longPage("First"));
    host_.pumpWidget(renderFromFolder("/apps/alpha", longPage("First"), opened));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    EXPECT_EQ(TagDefaults::generation(), before);
    const toolkit::Widget* fifth = shownTitle(host_, "Section 5");
    ASSERT_NE(fifth, nullptr);

    std::shared_ptr<const ParsedDocument> edited = AppsProcessor::parseAhead(longPage("First, edited"));
    EXPECT_GE(sharedSections(*opened, *edited), 69u);
    host_.pumpWidget(renderFromFolder("/apps/alpha", longPage("First, edited"), edited));
    EXPECT_EQ(shownTitle(host_, "Section 5"), fifth);
    EXPECT_NE(shownTitle(host_, "Section 60"), nullptr);
    ASSERT_TRUE(host_.pumpAndSettle().ok());

    toolkit::HeadlessHost fresh({393, 852}, 1);
    fresh.pumpWidget(renderFromFolder("/apps/alpha", longPage("First, edited")));
    ASSERT_TRUE(fresh.pumpAndSettle().ok());
    EXPECT_EQ(toolkit::compareImages(host_.renderToImage(), fresh.renderToImage()).differingPixels, 0);
}

// After an app whose styles spell the sections' words otherwise, an app opened again shows, open
// and edited, what fresh renders of its texts show.
TEST_F(KeptChildrenTest, AnAppOpenedAfterAnotherAppsStylesShowsWhatAFreshRenderShows) {
    host_.pumpWidget(renderFromFolder("/apps/alpha", longPage("First")));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    host_.pumpWidget(renderFromFolder("/apps/beta", withCardAlias(longPage("Other"), "p-8 bg-red-500")));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    for (const std::string& text : {longPage("First"), longPage("First, edited")}) {
        host_.pumpWidget(renderFromFolder("/apps/alpha", text));
        ASSERT_TRUE(host_.pumpAndSettle().ok());
        EXPECT_EQ(TagDefaults::expandAliases("card"), "card") << "the other app's alias is gone";
        toolkit::HeadlessHost fresh({393, 852}, 1);
        fresh.pumpWidget(renderFromFolder("/apps/alpha", text));
        ASSERT_TRUE(fresh.pumpAndSettle().ok());
        EXPECT_EQ(toolkit::compareImages(host_.renderToImage(), fresh.renderToImage()).differingPixels, 0);
    }
}

// An app that declares its own styles, in its root or beside its screen with its configuration
// part, opened after another app whose styles spell the sections' word otherwise: the open leaves
// the other app's tables before its text is parsed ahead, registers the app's styles before
// anything reads them, and notes what the build read once its configuration was loaded, so its
// first edit keeps the sections it leaves alone, as later edits do, and shows what a fresh render
// shows.
TEST_F(KeptChildrenTest, TheFirstEditOfAnAppWithItsOwnStylesAndConfigKeepsWhatLaterEditsKeep) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& title)> text;
    };
    const Case cases[] = {
        {"its own styles", [](const std::string& title) { return withCardAlias(longPage(title), "p-2 bg-blue-100"); }},
        {"an app's configuration and styles", [](const std::string& title) { return appPage(title); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open("/apps/beta", withCardAlias(longPage("Other"), "p-8 bg-red-500"));
        ASSERT_TRUE(host_.pumpAndSettle().ok());
        open("/apps/alpha", c.text("First"));
        ASSERT_TRUE(host_.pumpAndSettle().ok());
        EXPECT_EQ(TagDefaults::expandAliases("card"), "p-2 bg-blue-100");

        for (const std::string& title : {"First, edited", "First, edited again"}) {
            SCOPED_TRACE(title);
            const toolkit::Widget* fifth = shownTitle(host_, "Section 5");
            ASSERT_NE(fifth, nullptr);
            show("/apps/alpha", c.text(title));
            EXPECT_NE(shownTitle(host_, title), nullptr);
            // The same views, not built again, and the sections past the first ten without waiting.
            EXPECT_EQ(shownTitle(host_, "Section 5"), fifth);
            EXPECT_NE(shownTitle(host_, "Section 60"), nullptr);
            ASSERT_TRUE(host_.pumpAndSettle().ok());
        }
        const toolkit::Image shown = host_.renderToImage();
        EXPECT_EQ(
            toolkit::compareImages(shown, freshRender("/apps/alpha", c.text("First, edited again"))).differingPixels,
            0);
    }
}

// What an app's control tags built is kept through its renders while they read alike: the app's
// configuration part loads as its root is built, and the inputs of its first render after opening
// are noted with it loaded, as those of its edits are.
TEST_F(KeptChildrenTest, TheFirstEditOfAnAppKeepsWhatItsControlTagsBuilt) {
    auto text = [](const std::string& title) {
        return "<app>\n<config default-text=\"mb-1\"></config>\n<globals count=\"3\"></globals>\n<screen><main>\n"
               "<text>" +
               title +
               "</text>\n<column><text>Plain</text><@if test=\"$count > 2\"><text>Many</text></@if></column>\n"
               "</main></screen>\n</app>\n";
    };
    open("/apps/beta", longPage("Other"));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    open("/apps/alpha", text("First"));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    for (const std::string& title : {"First, edited", "First, edited again"}) {
        SCOPED_TRACE(title);
        const toolkit::Widget* plain = shownTitle(host_, "Plain");
        const toolkit::Widget* many = shownTitle(host_, "Many");
        ASSERT_NE(many, nullptr);
        show("/apps/alpha", text(title));
        ASSERT_TRUE(host_.pumpAndSettle().ok());
        EXPECT_NE(shownTitle(host_, title), nullptr);
        EXPECT_EQ(shownTitle(host_, "Plain"), plain);
        EXPECT_EQ(shownTitle(host_, "Many"), many);
    }
}

// An app's screen is built before the app's own `<styles>` beside it: its first render after
// another app reads the app's aliases all the same, as every render after it does.
TEST_F(KeptChildrenTest, AnAppsOwnStylesDressItsScreenFromItsFirstRender) {
    const std::string text = appPage("First", "p-8 bg-green-500", 3);
    open("/apps/beta", withCardAlias(longPage("Other"), "p-2 bg-red-500"));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    open("/apps/alpha", text);
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    const toolkit::Image opened = host_.renderToImage();
    // A render after the first finds the app's aliases registered by it.
    host_.pumpWidget(renderFromFolder("/apps/alpha", text));
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    EXPECT_EQ(toolkit::compareImages(opened, freshRender("/apps/alpha", text)).differingPixels, 0);
}

// The parse ahead of an edited text takes the records of the document built last wherever they
// hold the same, from the root down into the app's screen: what it answers holds what a parse of
// the whole text holds, and the sections an edit leaves alone are the records built before.
TEST_F(KeptChildrenTest, RecordsTakenFromTheLastBuildHoldWhatTheWholeParseHolds) {
    std::mt19937 random(5);
    std::vector<std::string> titles;
    for (int i = 0; i < 12; ++i) titles.push_back("Section " + std::to_string(i));
    auto textOf = [&](const std::string& card) {
        std::string body;
        for (const std::string& title : titles)
            body += "<column style=\"card p-2\"><text>" + title + "</text></column>\n";
        return "<app>\n<styles card=\"" + card + "\"></styles>\n<screen title=\"Sections\"><main>\n" + body +
               "</main></screen>\n</app>\n";
    };
    auto mainOf = [](const ParsedDocument& parsed) {
        const TagDataPtr screen = parsed.roots().front()->compoundTag("screen");
        return screen->compoundTag("main");
    };
    auto settings = std::make_shared<DocumentSettings>(DocumentSettings::processWide());
    std::string card = "p-2";
    std::shared_ptr<const ParsedDocument> built = AppsProcessor::parseAhead(textOf(card));
    (void)base::runTask(AppsProcessor::processContent(textOf(card), settings, built));
    int kept = 0;
    for (int round = 0; round < 40; ++round) {
        const unsigned change = random() % 5;
        if (change < 3) editTitles(titles, change, random, round);
        else if (change == 3) std::swap(titles[random() % titles.size()], titles[random() % titles.size()]);
        else card = card == "p-2" ? "p-4 rounded-8" : "p-2";
        const std::string text = textOf(card);
        SCOPED_TRACE(text);
        std::shared_ptr<const ParsedDocument> ahead = AppsProcessor::parseAhead(text);
        EXPECT_EQ(dumpTagData(ahead->roots()), dumpTagData(TagManager::parseHtmlToTagData(text)));
        const std::vector<TagDataPtr>& before = mainOf(*built)->children;
        const std::vector<TagDataPtr>& now = mainOf(*ahead)->children;
        const auto taken = std::count_if(now.begin(), now.end(), [&](const TagDataPtr& section) {
            return std::find(before.begin(), before.end(), section) != before.end();
        });
        if (taken + 1 >= static_cast<std::ptrdiff_t>(std::min(before.size(), now.size()))) ++kept;
        (void)base::runTask(AppsProcessor::processContent(text, settings, ahead));
        built = std::move(ahead);
    }
    // Swaps and an edit take all but the sections they changed; the rest take all but one.
    EXPECT_GT(kept, 20);
}

// A render's own parse of a text nobody parsed ahead takes the records of the document built last
// where they hold what its own hold: under random edits, what it answers is what the whole parse
// makes, an edit of spacing alone answers the very records built, and the screen shows what a
// fresh render of the text shows.
TEST_F(KeptChildrenTest, ARendersOwnParseTakesTheRecordsBuiltLastWhereTheyHoldAlike) {
    std::mt19937 random(11);
    std::vector<std::string> titles;
    for (int i = 0; i < 8; ++i) titles.push_back("Section " + std::to_string(i));
    std::string spacing = " ";
    auto textOf = [&] {
        std::string body;
        for (const std::string& title : titles)
            body += "<column" + spacing + "style=\"p-2\"><text>" + title + "</text></column>\n";
        return "<screen title=\"Sections\"><main>\n" + body + "</main></screen>\n";
    };
    auto settings = std::make_shared<DocumentSettings>(DocumentSettings::processWide());
    std::vector<TagDataPtr> built = base::runTask(AppsProcessor::parseDocument(textOf(), settings));
    (void)base::runTask(AppsProcessor::buildDocument(built, settings));
    for (int round = 0; round < 30; ++round) {
        const unsigned change = random() % 4;
        if (change < 3) editTitles(titles, change, random, round);
        else spacing += " ";
        const std::string text = textOf();
        SCOPED_TRACE(text);
        std::vector<TagDataPtr> parsed = base::runTask(AppsProcessor::parseDocument(text, settings));
        EXPECT_EQ(dumpTagData(parsed), dumpTagData(TagManager::parseHtmlToTagData(text)));
        if (change == 3) {
            EXPECT_EQ(parsed.front(), built.front());
        }
        host_.pumpWidget(base::runTask(AppsProcessor::buildDocument(parsed, settings)));
        built = std::move(parsed);
    }
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    const toolkit::Image shown = host_.renderToImage();
    built.clear();
    EXPECT_EQ(toolkit::compareImages(shown, freshRender({}, textOf())).differingPixels, 0);
}

} // namespace
} // namespace talvoapps
