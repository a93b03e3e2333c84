// A long page rendered again after an edit keeps the elements of the sections the edit left alone,
// and builds them again when something else they are built from changed.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/document_settings.h"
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
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// Seventy sections in one column, each with a title and a line shown while "count" is over 2.
std::string longPage(const std::string& firstTitle, const std::string& count = "3") {
    std::string text = "<column>\n<globals count=\"" + count + "\"></globals>\n";
    for (int i = 0; i < 70; ++i) {
        const std::string title = i == 0 ? firstTitle : "Section " + std::to_string(i);
        text += "<column style=\"card p-2\"><text>" + title + "</text><@if test=\"$count > 2\"><text>Many " +
                std::to_string(i) + "</text></@if></column>\n";
    }
    return text + "</column>\n";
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

    toolkit::HeadlessHost host_{{393, 852}, 1};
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

} // namespace
} // namespace talvoapps
