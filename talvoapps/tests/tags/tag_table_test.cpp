#include "talvoapps/src/tags/tag_registry.h"

#include "talvoapps/src/assembly/accessible_names.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/element/ryx_attr_interpolator.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/standin_builders.h"
#include "talvoapps/src/tags/user_tags.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

class TagTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table's own stand-ins, without the builders the engine installs over them.
        TagRegistry::restoreStandIns();
        RyxWarnings::setEnabled(true);
    }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const RyxWarning& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
        return out;
    }

    static TagDataPtr parsed(std::string_view markup) {
        auto roots = TagManager::parseHtmlToTagData(markup);
        return roots.empty() ? nullptr : roots.front();
    }
};

TEST_F(TagTableTest, HoldsEachBuiltInNameOnceAndRefusesItAsAUserTag) {
    EXPECT_EQ(TagRegistry::blockTagMap().size(), TagRegistry::kBlockCount);
    EXPECT_EQ(TagRegistry::inlineTagMap().size(), TagRegistry::kInlineCount);
    const auto& names = TagRegistry::names();
    ASSERT_EQ(names.size(), 211u);
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 211u);
    for (std::string_view name : names) {
        EXPECT_FALSE(TagRegistry::blockTagMap().contains(name) && TagRegistry::inlineTagMap().contains(name)) << name;
        EXPECT_FALSE(TagRegistry::builderNameOf(name).empty()) << name;
        EXPECT_TRUE(UserTags::isBuiltIn(name)) << name;
    }
    for (std::string_view outside : {"blink", "database", "ryx-if", "my-card", ""})
        EXPECT_FALSE(TagRegistry::contains(outside)) << outside;
}

TEST_F(TagTableTest, AliasesShareTheirBuilderAndModesAreBound) {
    struct Row {
        std::string_view name;
        std::string_view builder;
        TagRegistry::Mode mode;
    };
    using Mode = TagRegistry::Mode;
    const std::vector<Row> rows = {
        {"strong", "TextBuilders::buildBold", Mode::none},
        {"b", "TextBuilders::buildBold", Mode::none},
        {"hr", "LayoutBuilders::buildDivider", Mode::none},
        {"divider", "LayoutBuilders::buildDivider", Mode::none},
        {"qr-scanner", "ScannerBuilders::buildScanner", Mode::none},
        {"scanner", "ScannerBuilders::buildScanner", Mode::none},
        {"tr", "FormBuilders::buildRow", Mode::none},
        {"row", "LayoutBuilders::buildRow", Mode::none},
        {"h1", "TextBuilders::buildHeading", Mode::heading1},
        {"h6", "TextBuilders::buildHeading", Mode::heading6},
        {"ul", "LayoutBuilders::buildList", Mode::unorderedList},
        {"ol", "LayoutBuilders::buildList", Mode::orderedList},
        {"sub", "TextBuilders::buildScript", Mode::subscript},
        {"sup", "TextBuilders::buildScript", Mode::superscript},
        {"tab", "TagRegistry::buildTab", Mode::none},
        {"layer", "TagRegistry::buildNothing", Mode::none},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TagRegistry::builderNameOf(row.name), row.builder) << row.name;
        EXPECT_EQ(TagRegistry::modeOf(row.name), row.mode) << row.name;
    }
    EXPECT_EQ(TagRegistry::headingLevel(TagRegistry::modeOf("h4")), 4);
    EXPECT_EQ(TagRegistry::headingLevel(TagRegistry::modeOf("p")), 0);
    EXPECT_TRUE(TagRegistry::isInline("sup"));
    EXPECT_FALSE(TagRegistry::isInline("label"));
}

TEST_F(TagTableTest, RebindingABuilderReachesEveryNameItServes) {
    std::vector<std::string> built;
    TagBuilder recorder = [&built](const TagDataPtr& record, int, int, const ChildRenderer&) -> BuiltBuilder {
        built.push_back(record->tag);
        return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
    };
    EXPECT_EQ(TagRegistry::rebindBuilder("TextBuilders::buildBold", recorder), 3);
    EXPECT_EQ(TagRegistry::rebindBuilder("NoSuchBuilders::buildNothing", recorder), 0);
    EXPECT_FALSE(TagRegistry::rebind("blink", recorder));
    for (std::string_view tag : {"b", "strong", "bold", "i"})
        TagManager::processTag(TagData::element(std::string(tag)), 0, 1);
    EXPECT_EQ(built, (std::vector<std::string>{"b", "strong", "bold"}));
}

TEST_F(TagTableTest, ChildrenKnowTheirPlaceAmongTheirSiblings) {
    std::vector<std::pair<int, int>> places;
    TagRegistry::rebind(
        "p", [&places](const TagDataPtr& record, int index, int total, const ChildRenderer&) -> BuiltBuilder {
            places.emplace_back(index, total);
            EXPECT_EQ(record->extras.get("talvo-index").asInt(-1), index);
            EXPECT_EQ(record->extras.get("talvo-total").asInt(-1), total);
            return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
        });
    TagManager::processTag(parsed("<column><p>a</p><p>b</p><p>c</p></column>"), 0, 1);
    EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
}

TEST_F(TagTableTest, UnknownTagsRenderAsNothingWithOneWarning) {
    toolkit::WidgetPtr built = TagManager::processTag(TagData::element("blink"), 0, 1);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->debugName(), "SizedBox");
    TagManager::processTag(TagData::element("blink"), 0, 1);
    TagManager::processTag(TagData::element("database"), 0, 1);
    TagManager::processTag(TagData::skip(), 0, 1);
    TagManager::processTag(nullptr, 0, 1);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"tag: Unknown tag <blink> \u2014 rendered as nothing"}));
}

TEST_F(TagTableTest, ControlTagsAndControlChildrenGoToTheControlBuild) {
    std::vector<std::string> calls;
    TagBuildServices services;
    services.buildControl = [&calls](std::string_view tag, const TagDataPtr&, const ChildRenderer& render) {
        calls.push_back("control " + std::string(tag));
        EXPECT_TRUE(static_cast<bool>(render));
        return toolkit::SizedBox::shrink();
    };
    services.spliceHost = [&calls](const TagDataPtr& record, const ChildRenderer&,
                                   const TagBuildServices::BuilderLookup& builderFor) {
        calls.push_back("splice " + record->tag);
        EXPECT_TRUE(static_cast<bool>(builderFor(record, 0, 1)));
        return toolkit::SizedBox::shrink();
    };
    TagManager::setBuildServices(services);
    TagManager::processTag(parsed("<@if test=\"$a\"><p>x</p></@if>"), 0, 1);
    TagManager::processTag(parsed("<column><p>a</p><@if test=\"$a\"><p>x</p></@if></column>"), 0, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"control ryx-if", "splice column"}));

    // Without the control build installed, a control tag renders as nothing and is not reported.
    TagManager::setBuildServices({});
    EXPECT_EQ(TagManager::processTag(parsed("<@if test=\"$a\"><p>x</p></@if>"), 0, 1)->debugName(), "SizedBox");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TagTableTest, RecordsWithLiveAttributesAreInterpolated) {
    toolkit::WidgetPtr live = TagManager::processTag(parsed(R"(<p title="$name">x</p>)"), 2, 5);
    auto* interpolator = dynamic_cast<const RyxAttrInterpolator*>(live.get());
    ASSERT_NE(interpolator, nullptr);
    EXPECT_EQ(interpolator->args.index, 2);
    EXPECT_EQ(interpolator->args.total, 5);
    EXPECT_EQ(interpolator->args.record->extras.get("talvo-index").asInt(-1), 2);
    toolkit::WidgetPtr plain = TagManager::processTag(parsed(R"(<p class="$name">x</p>)"), 0, 1);
    EXPECT_EQ(dynamic_cast<const RyxAttrInterpolator*>(plain.get()), nullptr);
}

TEST_F(TagTableTest, ABuilderThatNeedsNoRendererIsCalledWithoutOne) {
    int calls = 0;
    TagRegistry::rebind("card", [&calls](const TagDataPtr&, int, int, const ChildRenderer& render) -> BuiltBuilder {
        ++calls;
        if (render) throw std::runtime_error("takes three arguments");
        return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::expand(); };
    });
    TagRegistry::rebind("badge", [](const TagDataPtr&, int, int, const ChildRenderer&) -> BuiltBuilder {
        throw std::runtime_error("broken builder");
    });
    EXPECT_EQ(TagManager::processTag(TagData::element("card"), 0, 1)->debugName(), "SizedBox");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(TagManager::processTag(TagData::element("badge"), 0, 1)->debugName(), "SizedBox");
    EXPECT_FALSE(TagManager::getBuilderFunction("badge", TagData::element("badge"), 0, 1, {}));
}

TEST_F(TagTableTest, BuilderFunctionPrefersTheDevicePlaceholder) {
    TagBuildServices services;
    services.placeholderBuilder = [](std::string_view tag) -> BuiltBuilder {
        if (tag != "camera") return {};
        return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::square(240); };
    };
    TagManager::setBuildServices(services);
    std::vector<std::string> built;
    TagRegistry::rebindBuilder("SensorBuilders::buildShakeSensor",
                               [&built](const TagDataPtr& record, int, int, const ChildRenderer&) -> BuiltBuilder {
                                   built.push_back(record->tag);
                                   return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
                               });
    EXPECT_TRUE(TagManager::getBuilderFunction("camera", TagData::element("camera"), 0, 1, {}));
    EXPECT_TRUE(TagManager::getBuilderFunction("shake", TagData::element("shake"), 0, 1, {}));
    EXPECT_EQ(built, (std::vector<std::string>{"shake"}));
    EXPECT_FALSE(TagManager::getBuilderFunction(std::nullopt, TagData::element("p"), 0, 1, {}));
    EXPECT_TRUE(warnings().empty());

    // Names outside the table give no builder; only one that is no configured custom tag is reported.
    TagDefaults::registerCustomTag("callout", "p-4");
    EXPECT_FALSE(TagManager::getBuilderFunction("callout", TagData::element("callout"), 0, 1, {}));
    EXPECT_FALSE(TagManager::getBuilderFunction("blink", TagData::element("blink"), 0, 1, {}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"tag: Unknown tag <blink> \u2014 rendered as nothing"}));
}

TEST_F(TagTableTest, StandInsShowChildrenAndText) {
    toolkit::HeadlessHost host({400, 600});
    host.pumpWidget(toolkit::Align::make({
        .alignment = toolkit::Alignment::topLeft(),
        .child = TagManager::processTag(
            parsed("<column><h1>Title</h1><p>Hello <b>bold</b> world</p><tab><p>one</p></tab><series>x</series>"
                   "<box></box></column>"),
            0, 1),
    }));
    EXPECT_EQ(toolkit::find::text(host, "Title").size(), 1u);
    EXPECT_EQ(toolkit::find::textContaining(host, "Hello").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "bold").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "one").size(), 1u);
    EXPECT_TRUE(toolkit::find::textContaining(host, "x").empty());
}

TEST_F(TagTableTest, StandInTextFillsTemplates) {
    auto lookup = [](std::string_view name) -> base::Value {
        if (name == "row") return base::Value::map({{"name", "Ada"}});
        return name == "n" ? base::Value(2) : base::Value();
    };
    struct Row {
        std::string_view text;
        std::string_view shown;
    };
    const std::vector<Row> rows = {
        {"Hi @{$row.name}!", "Hi Ada!"},
        {"@{$n + 1} of @{$n}", "3 of 2"},
        {"@{$missing}|", "|"},
        {"@{ (broken }after", "after"},
        {"open @{ never closed", "open @{ never closed"},
    };
    for (const Row& row : rows) EXPECT_EQ(StandInBuilders::fillTemplates(row.text, lookup), row.shown) << row.text;
}

TEST_F(TagTableTest, MalformedMarkupNeverStopsTheBuild) {
    const std::vector<std::string> documents = {
        "<column><p>open",
        "</p></p><box>",
        "<row><<>>",
        "<p style=\"\"\"\">x</p>",
        "<@for each=\"\"><p/></@for>",
        "<table><tr><td>cell</td></tr></table>",
        "<blink><marquee>old</marquee></blink>",
        "<button label=\"   \"><icon></icon></button>",
        std::string(500, '<'),
        "<box>" + std::string(3000, 'x') + "</box>",
    };
    for (const std::string& document : documents) {
        toolkit::HeadlessHost host({200, 200});
        EXPECT_NO_THROW({
            for (const TagDataPtr& root : TagManager::parseHtmlToTagData(document))
                host.pumpWidget(TagManager::processTag(root, 0, 1));
        }) << document;
    }
}

} // namespace
} // namespace talvoapps
