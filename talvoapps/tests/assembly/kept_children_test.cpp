// A long page rendered again after an edit keeps the elements of the sections the edit left alone,
// and builds them again when something else they are built from changed.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/styles/tag_defaults.h"

#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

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

} // namespace
} // namespace talvoapps
