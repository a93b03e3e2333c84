#include "talvoapps/src/configuration/document_config.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/document/document_settings.h"

#include "base/log.h"
#include "base/task.h"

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

} // namespace
} // namespace talvoapps
