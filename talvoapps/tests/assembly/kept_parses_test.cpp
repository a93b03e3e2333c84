// A text parsed again takes the records its last parse made where nothing that parse read has
// changed since: whatever it takes, its records and registrations are those a fresh parse makes.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_parse_hooks.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/regex.h"
#include "base/tests/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// The engine's hooks, writing down what they are asked to register and how often to expand.
class RegistrationLog final : public EngineParseHooks {
public:
    void expandUserTags(MarkupNode& fragment) override {
        ++expansions;
        EngineParseHooks::expandUserTags(fragment);
    }
    void registerGlobals(const TagAttributes& attributes) override {
        for (const auto& [name, value] : attributes) registered += "globals " + name + "=" + value + "\n";
    }
    void registerDatabase(const MarkupNode& element) override {
        registered += "database " + element.attributes.get("name") + "\n";
    }

    int expansions = 0;
    std::string registered;
};

/// The dump of `records` without what each parse makes anew: the random seeds it stamps and the
/// numbers it gives user-tag instances.
std::string unseeded(const std::vector<TagDataPtr>& records) {
    static const base::Regex seed = base::Regex::compile(R"(@\d+\()").value();
    static const base::Regex instance = base::Regex::compile(R"re("_instance":"[^"]*")re").value();
    return instance.replaceAll(seed.replaceAll(dumpTagData(records), "@("), "\"_instance\"");
}

std::string registeredIn(const ParseRegistrations& registrations) {
    std::string out;
    for (const TagAttributes& attributes : registrations.globals) {
        for (const auto& [name, value] : attributes) out += "globals " + name + "=" + value + "\n";
    }
    for (const MarkupNode& element : registrations.databases)
        out += "database " + element.attributes.get("name") + "\n";
    return out;
}

struct KeptCase {
    const char* text;
    bool kept; // the second parse takes the first one's records
};

class KeptParsesTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppsProcessor::installEngineServices();
        RyxWarnings::clear();
        RyxWarnings::setEnabled(true);
    }
    void TearDown() override { TagManager::setHooks(nullptr); }

    std::shared_ptr<RegistrationLog> install() {
        auto hooks = std::make_shared<RegistrationLog>();
        TagManager::setHooks(hooks);
        return hooks;
    }
};

TEST_F(KeptParsesTest, ATextParsedAgainMakesWhatAFreshParseMakes) {
    const KeptCase cases[] = {
        {"<screen><main><column style=\"p-16\"><text>Hi</text> <b>bold</b> tail</column></main></screen>", true},
        {"<column><globals count=\"1\" name=\"x\"></globals><database name=\"shop\"><model name=\"item\"></model>"
         "</database><text>$count</text></column>",
         true},
        {"<column><icon name=\"star\"/><br/><input-text name=\"q\" /><spacer/></column>", true},
        {"<column><@if test=\"$a > 1\"><text>yes</text></@if><@else><text>no</text></@else></column>", true},
        {"<column>\n**bold** and _it_ <text>x</text>\n</column>", true},
        {"<screen><app-bar title=\"T\"/><main><text>m</text></main><bottom-navigation-bar><bottom-nav-item "
         "label=\"A\"/></bottom-navigation-bar></screen>",
         true},
        {"<column><textarea>\nline</textarea><pre>  kept  </pre><span> a </span><span>b </span></column>", true},
        {"<column><text>@{random(5)}</text></column>", false},
        {"<column><tag name=\"my-card\"><text>A</text></tag><my-card></my-card></column>", false},
        {"<column><TAG name=\"up-card\"><text>A</text></TAG><up-card></up-card></column>", false},
        {"<column><@elif test=\"1\"></@elif></column>", true},
        {"<column><text>unclosed", true},
        {"", false}, // no records to tell apart
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto hooks = install();
        ParseRegistrations firstRegistered;
        const std::vector<TagDataPtr> first = TagManager::parseHtmlToTagData(c.text, &firstRegistered);
        const std::string firstLog = hooks->registered;
        const std::vector<RyxWarning> warned = RyxWarnings::list();

        hooks->registered.clear();
        RyxWarnings::clear();
        ParseRegistrations againRegistered;
        const std::vector<TagDataPtr> again = TagManager::parseHtmlToTagData(c.text, &againRegistered);
        EXPECT_EQ(!first.empty() && !again.empty() && first.front() == again.front(), c.kept);
        EXPECT_EQ(unseeded(again), unseeded(first));
        EXPECT_EQ(hooks->registered, firstLog);
        EXPECT_EQ(registeredIn(againRegistered), registeredIn(firstRegistered));
        EXPECT_EQ(RyxWarnings::list().size(), warned.size());
        EXPECT_EQ(hooks->expansions, 2);

        // Hooks of their own read afresh.
        RyxWarnings::clear();
        auto fresh = install();
        EXPECT_EQ(unseeded(TagManager::parseHtmlToTagData(c.text)), unseeded(first));
        EXPECT_EQ(fresh->registered, firstLog);
    }
}

TEST_F(KeptParsesTest, WhatTheParseReadsBesidesTheTextIsReadAgainWhenItChanges) {
    install();
    // Whether an inline neighbour is trimmed follows what block elements are.
    const std::string text = "<column><zz-box>a</zz-box> <span> b </span></column>";
    const std::vector<TagDataPtr> asInline = TagManager::parseHtmlToTagData(text);
    TagDefaults::registerCustomTag("zz-box", "block");
    const std::vector<TagDataPtr> block = TagManager::parseHtmlToTagData(text);
    EXPECT_NE(block.front(), asInline.front());
    install();
    EXPECT_EQ(dumpTagData(TagManager::parseHtmlToTagData(text)), dumpTagData(block));
    TagDefaults::reset();

    // A tag the app defines replaces its instances: a text using it is never taken from before.
    const std::string uses = "<column><zz-card></zz-card></column>";
    const std::vector<TagDataPtr> plain = TagManager::parseHtmlToTagData(uses);
    ASSERT_EQ(UserTags::define("<tag name=\"zz-card\"><text>from the app</text></tag>", {}, UserTags::app(), false,
                               "tags.ryx"),
              1);
    const std::vector<TagDataPtr> expanded = TagManager::parseHtmlToTagData(uses);
    EXPECT_NE(expanded.front(), plain.front());
    EXPECT_NE(dumpTagData(expanded).find("from the app"), std::string::npos);
    EXPECT_NE(TagManager::parseHtmlToTagData(uses).front(), expanded.front());
    UserTags::app().clear();
    // Without it again, the instance stays as written.
    EXPECT_EQ(dumpTagData(TagManager::parseHtmlToTagData(uses)), dumpTagData(plain));
}

TEST(KeptParsesRenderTest, AScreenRenderedAgainLaysOutAsItsFirstRender) {
    // The first render of each screen parses its text; the next takes the records kept from it.
    const std::filesystem::path source(base::testing::sourceDir());
    int screens = 0;
    for (const std::filesystem::path& folder : {source / "talvoapps/tests/golden", source / "talvoapps/bench"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".ryx") continue;
            SCOPED_TRACE(entry.path().filename().string());
            auto input = readRyxRenderInput(entry.path().string());
            ASSERT_TRUE(input.ok()) << input.error().message;
            const RyxRenderOptions options{.keepImage = false, .paint = false};
            auto first = renderRyxScreen(*input, options);
            auto again = renderRyxScreen(*input, options);
            ASSERT_TRUE(first.ok() && again.ok());
            EXPECT_EQ(again->renderTree, first->renderTree);
            ++screens;
        }
    }
    EXPECT_GT(screens, 20);
}

TEST_F(KeptParsesTest, TheSelfClosingFixOfATextFixedBeforeIsTheSame) {
    for (const char* text : {"<column><icon name=\"a\"/><button text=\"b\" /></column>", "<ICON/>", "<icon/",
                             "<nav-item label='x>y'/> <spacer />"}) {
        const std::string first = AppsProcessor::fixSelfClosingCustomTags(text);
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(text), first) << text;
        (void)AppsProcessor::fixSelfClosingCustomTags("<divider/>");
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(text), first) << text;
    }
}

} // namespace
} // namespace talvoapps
