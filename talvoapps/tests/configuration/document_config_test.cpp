#include "talvoapps/src/configuration/document_config.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/document/document_settings.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace talvoapps {
namespace {

/// Renders `markup` as a document of its own and answers the settings it keeps.
std::shared_ptr<DocumentSettings> rendered(const std::string& markup) {
    auto settings = std::make_shared<DocumentSettings>(DocumentSettings::processWide());
    base::runTask(AppsProcessor::processContent(markup, settings));
    return settings;
}

TEST(DocumentConfigTest, EachDocumentKeepsItsOwnConfigurationForItsLaterBuilds) {
    base::LogCapture quiet; // the configuration's diagnostic lines
    auto red = rendered(R"(<box></box><config primary_color="#E53935" bg_color="#FFF3E0" mood="warm"></config>)");
    auto blue = rendered(R"(<box></box><config primary_color="#1E88E5" bg_color="#E3F2FD"></config>)");
    ASSERT_TRUE(red->configuration);
    ASSERT_TRUE(blue->configuration);
    // The document rendered last stays in force outside any stretch, as before.
    EXPECT_EQ(Config::instance().primaryColor, 0xFF1E88E5u);
    EXPECT_TRUE(blue->configuration->inForce());
    {
        // A later build of the first document sees its own colours and variables...
        DocumentSettings::Resume resumed(red);
        EXPECT_EQ(Config::instance().primaryColor, 0xFFE53935u);
        EXPECT_EQ(Config::instance().bgColor, 0xFFFFF3E0u);
        EXPECT_EQ(Config::instance().getCustomVariable("mood"), "warm");
    }
    // ...and leaves the last document's in force behind it.
    EXPECT_EQ(Config::instance().primaryColor, 0xFF1E88E5u);
    EXPECT_EQ(Config::instance().getCustomVariable("mood"), std::nullopt);
    EXPECT_FALSE(red->configuration->inForce());
}

TEST(DocumentConfigTest, WhatALaterBuildLoadsStaysWithItsDocument) {
    base::LogCapture quiet;
    auto first = rendered(R"(<box></box><config primary_color="#E53935"></config>)");
    rendered(R"(<box></box><config primary_color="#1E88E5"></config>)");
    {
        // A reply built later merges a `<config>` of its own into its document's.
        DocumentSettings::Resume resumed(first);
        TagData merged;
        merged.tag = "config";
        merged.attributes = TagAttributes{{"bg_color", "#FFF3E0"}};
        Config::instance().loadConfig(merged, true);
    }
    EXPECT_EQ(Config::instance().bgColor, Config::kWhite) << "the other document's stays in force";
    DocumentSettings::Resume again(first);
    EXPECT_EQ(Config::instance().primaryColor, 0xFFE53935u);
    EXPECT_EQ(Config::instance().bgColor, 0xFFFFF3E0u);
}

TEST(DocumentConfigTest, TheAppsPartIsPerDocumentAndTheDarkModeTheProcesss) {
    base::LogCapture quiet;
    auto night = rendered(R"(<app><config bg_color="#101010"></config><screen><main></main></screen></app>)"
                          R"(<config dark-mode="dark"></config>)");
    rendered(R"(<app><config bg_color="#F0F0F0"></config><screen><main></main></screen></app>)"
             R"(<config dark-mode="light"></config>)");
    EXPECT_EQ(TagConfig::instance().bgColor, 0xFFF0F0F0u);
    DocumentSettings::Resume resumed(night);
    EXPECT_EQ(TagConfig::instance().bgColor, 0xFF101010u);
    // The dark mode, and the page variables and notices that follow it, belong to the process: a
    // later build of another document never switches it.
    EXPECT_EQ(Config::instance().darkMode, "light");
}

/// A document shown as the preview shows it: its page under the theme built in its own settings.
struct ShownDocument {
    std::shared_ptr<DocumentSettings> settings;
    toolkit::WidgetPtr page;
    toolkit::ThemeData theme;

    explicit ShownDocument(const std::string& markup)
        : settings(std::make_shared<DocumentSettings>(DocumentSettings::processWide())),
          page(base::runTask(AppsProcessor::processContent(markup, settings))) {
        DocumentSettings::Resume resumed(settings);
        theme = AppsProcessor::ryxTheme(toolkit::Brightness::light);
    }
    toolkit::WidgetPtr shown() const {
        return toolkit::SizedBox::make({.width = 200, .height = 360, .child = AppsProcessor::themed(theme, page)});
    }
};

toolkit::WidgetPtr blank() { return toolkit::SizedBox::make({.width = 200, .height = 360}); }

/// The first frame of `left` and `right` side by side, as one host shows two previews.
toolkit::Image sideBySide(const toolkit::WidgetPtr& left, const toolkit::WidgetPtr& right) {
    toolkit::HeadlessHost host({400, 360}, 1);
    host.pumpWidget(toolkit::Row::make({.children = {left, right}}));
    return host.renderToImage();
}

struct ColourCase {
    const char* name;
    const char* body; ///< what the screen shows, in the colours of its app's configuration
    /// Levels a channel may differ by. The bottom bar's frosted background blurs what is painted
    /// under and around it (a backdrop blur of radius 20, reaching 24 pixels): beside the right bar
    /// that is the left preview's bar in one frame and nothing alone, and 15 % of it shows through
    /// the bar's 85 % colour, up to 16 levels in the 24 columns next to the seam. No configuration
    /// takes part; a colour of the other document's would be well over a hundred levels off.
    int tolerance = 0;
};

TEST(DocumentConfigTest, DocumentsSideBySidePaintInTheirOwnConfiguredColours) {
    base::LogCapture quiet;
    const ColourCase cases[] = {
        {"the style word primary", R"(<main><box style="bg-primary w-40 h-40"></box>)"
                                   R"(<text style="text-primary">Primary</text></main>)"},
        {"the progress indicator", R"(<main><indicator show type="linear"></indicator></main>)"},
        {"the bottom bar",
         R"(<main></main><bottom-navigation-bar>)"
         R"(<bottom-nav-item icon="home" label="Home" selected="true"></bottom-nav-item>)"
         R"(<bottom-nav-item icon="list" label="List"></bottom-nav-item>)"
         R"(</bottom-navigation-bar>)",
         24},
    };
    auto app = [](const char* primary, const char* unselected, const char* body) {
        return std::string("<app><config primary_color=\"") + primary + "\" unselected_color=\"" + unselected +
               "\"></config><screen>" + body + "</screen></app>";
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string red = app("#E53935", "#43A047", c.body);
        const std::string blue = app("#1E88E5", "#FDD835", c.body);
        // Each alone, rendered last, with the other half of the host empty.
        toolkit::Image redAlone = sideBySide(ShownDocument(red).shown(), blank());
        toolkit::Image blueAlone = sideBySide(blank(), ShownDocument(blue).shown());
        // Both rendered, the blue one last, then shown in one frame: each builds in that frame.
        ShownDocument left(red);
        ShownDocument right(blue);
        toolkit::Image both = sideBySide(left.shown(), right.shown());
        auto half = [](const toolkit::Image& image, int from) {
            return toolkit::Image::view(image, from, 0, from + 200, 360).clone();
        };
        EXPECT_EQ(toolkit::compareImages(half(both, 0), half(redAlone, 0), c.tolerance).differingPixels, 0);
        EXPECT_EQ(toolkit::compareImages(half(both, 200), half(blueAlone, 200), c.tolerance).differingPixels, 0);
        // The two halves differ at all: the case paints the configured colours.
        EXPECT_GT(toolkit::compareImages(half(redAlone, 0), half(blueAlone, 200), c.tolerance).differingPixels, 0);
    }
}

} // namespace
} // namespace talvoapps
