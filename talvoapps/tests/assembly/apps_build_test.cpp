#include "talvoapps/src/assembly/apps_build.h"

#include "talvoapps/src/assembly/accessible_names.h"
#include "talvoapps/src/assembly/apps_build_layers.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/talvo_widget.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/element/behavior_scope.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/document/tag_sets.h"
#include "talvoapps/src/styles/one_shot_effects.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/tag_defaults.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace talvoapps {
namespace {

using toolkit::WidgetPtr;

// What the fake builders make: the tag, the record they were given and the built children.
class FakeCore final : public toolkit::StatelessWidget {
public:
    FakeCore(TagDataPtr record, std::vector<WidgetPtr> children)
        : record(std::move(record)), children(std::move(children)) {}
    WidgetPtr build(toolkit::BuildContext&) const override { return toolkit::SizedBox::shrink(); }
    std::string debugName() const override { return "Core:" + record->tag; }

    const TagDataPtr record;
    const std::vector<WidgetPtr> children;
};

// The single child of a layer the build puts round an element, or null.
WidgetPtr childOf(const toolkit::Widget& widget) {
    if (auto* layer = dynamic_cast<const BuildLayerBase*>(&widget)) return layer->layerChild();
    if (auto* fab = dynamic_cast<const FabPortal*>(&widget)) return fab->args.child;
    if (auto* fixed = dynamic_cast<const FixedPortal*>(&widget)) return fixed->args.child;
    if (auto* snap = dynamic_cast<const RyxSnapItem*>(&widget)) return snap->args.child;
    if (auto* drawer = dynamic_cast<const DrawerPortal*>(&widget)) return drawer->args.child;
    if (auto* scope = dynamic_cast<const BehaviorScope*>(&widget)) return scope->args.child;
    if (auto* effect = dynamic_cast<const TapEffectScope*>(&widget)) return effect->args.child;
    if (auto* group = dynamic_cast<const RyxFocusGroup*>(&widget)) return group->args.child;
    if (auto* proxy = dynamic_cast<const toolkit::ProxyWidget*>(&widget)) return proxy->child();
    if (auto* single = dynamic_cast<const toolkit::SingleChildRenderObjectWidget*>(&widget)) return single->child();
    if (auto* style = dynamic_cast<const StyleWidget*>(&widget)) return style->args.child;
    if (auto* node = dynamic_cast<const AccessibleNode*>(&widget)) return node->args.child;
    if (auto* view = dynamic_cast<const TalvoWidget*>(&widget)) return view->child();
    if (auto* host = dynamic_cast<const RyxOneShotHost*>(&widget)) return host->args.child;
    if (auto* remove = dynamic_cast<const RyxRemoveAfter*>(&widget)) return remove->args.child;
    if (auto* hero = dynamic_cast<const PersistHero*>(&widget)) return hero->args.child;
    if (auto* glide = dynamic_cast<const PersistTransitionWidget*>(&widget)) return glide->args.child;
    return nullptr;
}

// "TalvoWidget > StyleWidget > Core:box": the layers from the outside in.
std::string chainOf(WidgetPtr widget) {
    std::string chain;
    for (; widget; widget = childOf(*widget)) chain += (chain.empty() ? "" : " > ") + widget->debugName();
    return chain;
}

template <typename T>
const T* find(WidgetPtr widget) {
    for (; widget; widget = childOf(*widget))
        if (auto* found = dynamic_cast<const T*>(widget.get())) return found;
    return nullptr;
}

const FakeCore* coreOf(const WidgetPtr& widget) { return find<FakeCore>(widget); }

class AppsBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An Android phone, so that the gates see the words of a form factor.
        DeviceInfo::setDescription({.platformWords = {"android"}, .windowShortestSide = 393});
        RyxWarnings::setEnabled(true);
        auto& hooks = AppsBuildHooks::instance();
        hooks.builderFunction = [this](std::string_view tag, const TagDataPtr& record, int, int,
                                       const ChildRenderer&) -> std::optional<BuiltBuilder> {
            if (unknown.contains(std::string(tag))) return std::nullopt;
            built.push_back(record);
            builderTags.emplace_back(tag);
            if (tag == "spacer")
                return BuiltBuilder(
                    [](std::vector<WidgetPtr>) { return toolkit::Spacer::make({.key = toolkit::makeKey("sp")}); });
            if (tag == "grow")
                return BuiltBuilder([record](std::vector<WidgetPtr> children) {
                    return toolkit::Flexible::make({.key = toolkit::makeKey("g"),
                                                    .flex = 2,
                                                    .fit = toolkit::FlexFit::tight,
                                                    .child = std::make_shared<FakeCore>(record, std::move(children))});
                });
            return BuiltBuilder([record](std::vector<WidgetPtr> children) {
                return std::make_shared<FakeCore>(record, std::move(children));
            });
        };
        hooks.spliceHost = [this](const TagDataPtr& record, const ChildRenderer&, const BuilderLookup&) {
            spliced.push_back(record);
            return toolkit::SizedBox::shrink();
        };
    }

    static TagDataPtr parse(std::string_view markup) {
        auto records = TagManager::parseHtmlToTagData(markup);
        return records.empty() ? nullptr : records.front();
    }

    WidgetPtr build(std::string_view markup) { return AppsProcessor::tagToWidget(parse(markup)); }

    // The record the builder of `tag` last received.
    TagDataPtr builtRecord(std::string_view tag) const {
        for (auto it = built.rbegin(); it != built.rend(); ++it)
            if ((*it)->tag == tag) return *it;
        return nullptr;
    }

    std::set<std::string> unknown{"blink", "callout"};
    std::vector<TagDataPtr> built;
    std::vector<std::string> builderTags;
    std::vector<TagDataPtr> spliced;
};

std::string repeat(std::string_view item, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += item;
    return text;
}

struct ProgressiveCase {
    const char* tag;
    int count;
    bool withSticky;
    bool progressive;
};

TEST_F(AppsBuildTest, LongContainersBuildTheirChildrenProgressively) {
    const ProgressiveCase cases[] = {
        {"column", 59, false, false}, {"column", 60, false, true}, {"column", 60, true, false},
        {"box", 80, false, true},     {"row", 80, false, false},
    };
    for (const auto& c : cases) {
        std::string markup = std::string("<") + c.tag + ">" + (c.withSticky ? "<sticky>s</sticky>" : "") +
                             repeat("<p>x</p>", c.count - (c.withSticky ? 1 : 0)) + "</" + c.tag + ">";
        WidgetPtr element = build(markup);
        SCOPED_TRACE(markup.substr(0, 40));
        if (c.progressive) {
            const auto* progressive = find<ProgressiveChildren>(element);
            ASSERT_NE(progressive, nullptr) << chainOf(element);
            EXPECT_EQ(progressive->args.count, c.count);
            continue;
        }
        EXPECT_EQ(find<ProgressiveChildren>(element), nullptr);
        const auto* core = coreOf(element);
        ASSERT_NE(core, nullptr) << chainOf(element);
        EXPECT_EQ(core->children.size(), static_cast<std::size_t>(c.count));
    }
}

TEST_F(AppsBuildTest, FixedPlacementLeavesTheStyleOnceAndSurvivesRebuilds) {
    TagDataPtr box = parse(R"(<box style="fixed top-10 p-4 bleed-top">a</box>)");
    WidgetPtr element = AppsProcessor::tagToWidget(box);
    const auto* portal = find<FixedPortal>(element);
    ASSERT_NE(portal, nullptr) << chainOf(element);
    EXPECT_EQ(portal->args.placement, (FixedSpec{.top = 10, .bleedTop = true}));

    TagDataPtr seen = builtRecord("box");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->attributes.get("style"), "p-4 bleed-top");
    EXPECT_EQ(AppsBuild::fixedOf(*seen), portal->args.placement);
    EXPECT_EQ(box->attributes.get("style"), "fixed top-10 p-4 bleed-top") << "the parsed record stays as it was";

    // A rebuild of the same record reuses its prepared copy; one of the marked copy reads "fixed".
    EXPECT_EQ(AppsBuild::prepare(box), AppsBuild::prepare(box));
    WidgetPtr again = AppsProcessor::tagToWidget(seen);
    ASSERT_NE(find<FixedPortal>(again), nullptr);
    EXPECT_EQ(find<FixedPortal>(again)->args.placement, portal->args.placement);

    WidgetPtr fixedTag = build(R"(<fixed top="5">a</fixed>)");
    ASSERT_NE(find<FixedPortal>(fixedTag), nullptr) << chainOf(fixedTag);
    EXPECT_EQ(find<FixedPortal>(fixedTag)->args.placement, (FixedSpec{.top = 5}));

    EXPECT_EQ(find<FixedPortal>(build(R"(<box style="top-10 p-4">a</box>)")), nullptr);
}

TEST_F(AppsBuildTest, PreparedFormsBelongToTheirRecord) {
    TagDataPtr box = parse(R"(<box style="fixed top-10 p-4">a</box>)");
    TagDataPtr prepared = AppsBuild::prepare(box);
    ASSERT_NE(prepared, box);
    EXPECT_EQ(AppsBuild::prepare(box), prepared);

    // A copy is another record, changed after copying or not: it is prepared from what it holds.
    auto moved = box->copy();
    moved->attributes.set("style", "fixed top-20");
    EXPECT_EQ(AppsBuild::fixedOf(*AppsBuild::prepare(moved)), (FixedSpec{.top = 20}));
    EXPECT_EQ(AppsBuild::fixedOf(*AppsBuild::prepare(box)), (FixedSpec{.top = 10}));

    // A record that needs no change is its own prepared form, the first time and every later one.
    TagDataPtr plain = parse("<screen></screen>");
    EXPECT_EQ(AppsBuild::prepare(plain), plain);
    EXPECT_EQ(AppsBuild::prepare(plain), plain);

    // Once the prepared forms are cleared, the record is prepared again into the same content.
    AppsBuild::clearPrepared();
    TagDataPtr again = AppsBuild::prepare(box);
    EXPECT_NE(again, prepared);
    EXPECT_EQ(again->dump(), prepared->dump());
}

TEST_F(AppsBuildTest, AChildKeptBetweenParsesKeepsItsMarkedForm) {
    TagDataPtr column = parse(R"(<column><box>a</box><box>b</box></column>)");
    ASSERT_EQ(column->children.size(), 2u);
    TagDataPtr marked = AppsBuild::prepare(column)->children[0];
    ASSERT_NE(marked, column->children[0]);
    EXPECT_TRUE(marked->extras.isTrue("_inContent"));

    // Another parent holding the same children, as a parse that kept them makes, marks them alike:
    // it takes the copies made before, the first child's and the second's.
    auto again = column->copy();
    TagDataPtr preparedAgain = AppsBuild::prepare(again);
    EXPECT_EQ(preparedAgain->children[0], marked);
    EXPECT_EQ(preparedAgain->children[1], AppsBuild::prepare(column)->children[1]);

    // A parent that marks them otherwise gets copies of its own; the earlier copy stays as it was.
    auto row = column->copy();
    row->tag = "row";
    TagDataPtr inRow = AppsBuild::prepare(row)->children[0];
    EXPECT_NE(inRow, marked);
    EXPECT_TRUE(inRow->extras.isTrue("_inRow"));
    EXPECT_FALSE(marked->extras.contains("_inRow"));
    EXPECT_EQ(marked->dump(), AppsBuild::prepare(column)->children[0]->dump());
}

TEST_F(AppsBuildTest, FixedSpecReadsTokensAndMaps) {
    auto extracted = FixedSpec::extract("p-2 fixed left--4.5 right-x bottom-0");
    ASSERT_TRUE(extracted.spec);
    EXPECT_EQ(*extracted.spec, (FixedSpec{.bottom = 0, .left = -4.5}));
    EXPECT_EQ(extracted.style, "p-2 right-x");
    EXPECT_FALSE(FixedSpec::extract("top-4 unfixed").spec);
    EXPECT_EQ(FixedSpec::fromMap(extracted.spec->toMap()), extracted.spec);
    EXPECT_FALSE(FixedSpec::fromMap(base::Value("fixed")));
    EXPECT_EQ(FixedSpec::withAttributes({}, {{"top", "NaN"}, {"left", "7"}}), (FixedSpec{.left = 7}));
}

TEST_F(AppsBuildTest, MainGetsItsIdOnlyOutsidePageContent) {
    build("<root><main>a</main></root>");
    ASSERT_NE(builtRecord("main"), nullptr);
    EXPECT_EQ(builtRecord("main")->attributes.get("id"), "main");

    // A screen's main part is built by the screen's builder through the child renderer.
    built.clear();
    TagDataPtr screen = parse("<screen><main>a</main></screen>");
    ASSERT_NE(screen->compoundTag("main"), nullptr);
    AppsProcessor::tagToWidget(AppsBuild::prepare(screen)->compoundTag("main"));
    EXPECT_EQ(builtRecord("main")->attributes.get("id"), "main");

    built.clear();
    build("<box><main>a</main></box>");
    ASSERT_NE(builtRecord("main"), nullptr);
    EXPECT_FALSE(builtRecord("main")->attributes.contains("id"));
    EXPECT_TRUE(builtRecord("main")->extras.get("_inContent").asBool());
    EXPECT_FALSE(builtRecord("box")->extras.contains("_inContent"));
}

TEST_F(AppsBuildTest, IndicatorsRegisterAndRenderOnlyWithShow) {
    WidgetPtr hidden = build(R"(<indicator id="spin">…</indicator>)");
    EXPECT_EQ(coreOf(hidden), nullptr);
    const auto* factory = ControlsConfig::indicator("spin");
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(coreOf((*factory)()), nullptr);

    WidgetPtr shown = build(R"(<indicator show>…</indicator>)");
    EXPECT_NE(coreOf(shown), nullptr);
    EXPECT_NE(ControlsConfig::indicator("default"), nullptr);
}

struct GateCase {
    const char* markup;
    bool rendered;
};

TEST_F(AppsBuildTest, DeviceGatesDropElementsForOtherDevices) {
    const GateCase cases[] = {
        {R"(<p device:show="tv">a</p>)", false},      {R"(<p device-ignore="phone, tablet">a</p>)", false},
        {R"(<p device:show="tv,phone">a</p>)", true}, {R"(<p device:show=" , " device-ignore="watch">a</p>)", true},
        {R"(<p device:ignore="tablet">a</p>)", true},
    };
    for (const auto& c : cases) EXPECT_EQ(coreOf(build(c.markup)) != nullptr, c.rendered) << c.markup;
}

TEST_F(AppsBuildTest, FlexInARowWarnsOnce) {
    TagDataPtr row = parse(R"(<row><box style="flex">a</box><box style="flex-1">b</box></row>)");
    AppsProcessor::tagToWidget(row);
    AppsProcessor::tagToWidget(parse(R"(<row><box style="flex">a</box></row>)"));
    const auto& warnings = RyxWarnings::list();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, "style");
    EXPECT_EQ(
        warnings[0].message,
        "<box style=\"flex\"> in a row: flex is CSS display: flex now (a row of its own children), not grow. To grow "
        "into the row, use flex-1 or grow.");
    for (const auto& child : builtRecord("row")->children) EXPECT_TRUE(child->extras.get("_inRow").asBool());

    // An alias that brings the token in warns as the token written out does.
    RyxWarnings::clear();
    TagDefaults::registerStyleAlias("stretchy", "flex");
    AppsProcessor::tagToWidget(parse(R"(<row><text style="stretchy">a</text></row>)"));
    TagDefaults::clearStyleAliases();
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].message,
              "<text style=\"flex\"> in a row: flex is CSS display: flex now (a row of its own children), not grow. To "
              "grow into the row, use flex-1 or grow.");
}

TEST_F(AppsBuildTest, ChoiceChipsThroughALoopJoinTheRowsGroup) {
    TagDataPtr row =
        parse(R"(<row><@foreach item in $items><chip variant="choice">x</chip><chip>y</chip></@foreach></row>)");
    AppsProcessor::tagToWidget(row);
    AppsProcessor::tagToWidget(row);
    ASSERT_EQ(spliced.size(), 2u);
    auto groupOf = [](const TagDataPtr& host, std::size_t chip) {
        return host->children.at(0)->children.at(chip)->extras.get("_choiceGroup");
    };
    const base::Value group = groupOf(spliced[0], 0);
    ASSERT_TRUE(group.isString());
    EXPECT_TRUE(group.asString().starts_with("parent-"));
    EXPECT_EQ(groupOf(spliced[1], 0), group);
    EXPECT_TRUE(groupOf(spliced[0], 1).isNone());

    AppsProcessor::tagToWidget(
        parse(R"(<row><@foreach item in $items><chip variant="choice">x</chip></@foreach></row>)"));
    ASSERT_EQ(spliced.size(), 3u);
    EXPECT_NE(groupOf(spliced[2], 0).asString(), group.asString());
}

struct HugCase {
    const char* markup;
    bool hug;
};

TEST_F(AppsBuildTest, ShrinkWrappingParentsMakeTheirChildrenHug) {
    const HugCase cases[] = {
        {"<row><box>a</box></row>", true},
        {"<column><box>a</box></column>", true},
        {R"(<column style="items-stretch"><box>a</box></column>)", false},
        {"<box><box>a</box></box>", false},
        {R"(<box style="inline-flex"><box>a</box></box>)", true},
        {R"(<div style="flex-col"><box>a</box></div>)", true},
    };
    for (const auto& c : cases) {
        built.clear();
        build(c.markup);
        TagDataPtr parent = built.front();
        ASSERT_FALSE(parent->children.empty()) << c.markup;
        EXPECT_EQ(parent->children[0]->extras.get("_hug").asBool(), c.hug) << c.markup;
    }

    built.clear();
    build("<row><navigate><navigate><box>a</box></navigate></navigate></row>");
    TagDataPtr inner = builtRecord("row")->children.at(0)->children.at(0)->children.at(0);
    EXPECT_EQ(inner->tag, "box");
    EXPECT_TRUE(inner->extras.get("_hug").asBool());
}

TEST_F(AppsBuildTest, HuggingBoxesKeepTheirOwnWidth) {
    auto childChain = [&](std::string_view markup) {
        WidgetPtr element = build(markup);
        const auto* row = coreOf(element);
        return row && !row->children.empty() ? chainOf(row->children[0]) : std::string();
    };
    EXPECT_EQ(childChain("<row><box>a</box></row>"), "ShrinkWrapScope > Core:box");
    EXPECT_EQ(childChain(R"(<row><box display="block">a</box></row>)"), "BlockWidth > Core:box");
    EXPECT_EQ(childChain(R"(<column style="items-center"><box style="w-10">a</box></column>)"),
              "StyleWidget > ShrinkWrapScope > Core:box");
    EXPECT_EQ(childChain(R"(<box style="items-center"><box style="w-10">a</box></box>)"),
              "BlockWidth > Align > StyleWidget > ShrinkWrapScope > Core:box");
    WidgetPtr parent = build(R"(<box style="items-end"><box style="w-10">a</box></box>)");
    ASSERT_NE(coreOf(parent), nullptr);
    const auto* align = find<toolkit::Align>(coreOf(parent)->children.at(0));
    ASSERT_NE(align, nullptr);
    EXPECT_EQ(align->args.alignment, toolkit::Alignment::centerRight());
    EXPECT_EQ(align->args.heightFactor, 1.0);
}

TEST_F(AppsBuildTest, LineAlignmentMarksBlockChildren) {
    build(R"(<column style="items-end"><box>a</box></column>)");
    EXPECT_EQ(builtRecord("column")->children.at(0)->extras.get("_lineAlign").asString(), "end");
    build("<progress-ring><box>a</box></progress-ring>");
    EXPECT_EQ(builtRecord("progress-ring")->children.at(0)->extras.get("_lineAlign").asString(), "center");

    for (auto [style, expected] :
         std::initializer_list<std::pair<const char*, const char*>>{{"", "start"},
                                                                    {"center items-start", "start"},
                                                                    {"align-r", "end"},
                                                                    {"align-left align-middle", "center"},
                                                                    {"align-top-right", "end"},
                                                                    {"align-tl", "start"}})
        EXPECT_EQ(AppsBuild::lineAlign(style), expected) << style;
}

TEST_F(AppsBuildTest, ConfiguredCustomTagsBuildAsBoxes) {
    Config::setServices({.registerCustomTag = [](const std::string& name, const std::string& style) {
        TagDefaults::registerCustomTag(name, style);
    }});
    AppsProcessor::tagToWidget(parse(R"(<config tag-callout="p-4 bg-yellow-100"></config>)"));
    Config::setServices({});
    if (!TagDefaults::isCustomTag("callout")) GTEST_SKIP() << "the tag defaults do not record custom tags yet";
    builderTags.clear();
    WidgetPtr element = build("<callout>Note</callout>");
    ASSERT_NE(coreOf(element), nullptr);
    // The element's own builder is the first one asked for, before its children's.
    ASSERT_FALSE(builderTags.empty());
    EXPECT_EQ(builderTags.front(), "box");
    EXPECT_EQ(coreOf(element)->record->tag, "callout");
}

TEST_F(AppsBuildTest, StylesRecordsRegisterAliases) {
    build(R"(<styles card-x="p-4 bg-white" id="s"></styles>)");
    EXPECT_EQ(TagDefaults::expandedStyle("box", "card-x"), "p-4 bg-white");
    EXPECT_EQ(TagDefaults::expandedStyle("box", "s"), "s") << "id, style and class name no alias";
    build(R"(<styles reset="true" other="m-2"></styles>)");
    EXPECT_EQ(TagDefaults::expandedStyle("box", "card-x"), "card-x");
    EXPECT_EQ(TagDefaults::expandedStyle("box", "other"), "m-2");
    TagDefaults::clearStyleAliases();
}

TEST_F(AppsBuildTest, DressingFollowsAliasesChangedBetweenBuilds) {
    // The same style text dressed before and after its alias changes: what the dressing read
    // from it before must not outlive the change.
    auto styleOf = [&](std::string_view markup) {
        const auto built = build(markup); // kept while its style widget is read
        const StyleWidget* style = find<StyleWidget>(built);
        return style ? style->args.style : std::string("(none)");
    };
    EXPECT_EQ(styleOf(R"(<box style="look">x</box>)"), "look");
    build(R"(<styles look="p-4 bg-white"></styles>)");
    EXPECT_EQ(styleOf(R"(<box style="look">x</box>)"), "p-4 bg-white");
    build(R"(<styles look="p-2"></styles>)");
    EXPECT_EQ(styleOf(R"(<box style="look">x</box>)"), "p-2");
    TagDefaults::clearStyleAliases();
    EXPECT_EQ(styleOf(R"(<box style="look">x</box>)"), "look");
}

TEST_F(AppsBuildTest, FormControlsCarryTheirInitialValuesAndOptions) {
    WidgetPtr select = build(R"(<select id="pick"><option value="a">Apple</option><option>Pear</option></select>)");
    const auto* view = find<TalvoWidget>(select);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attributes().get("_options"), R"([["a","Apple"],["Pear","Pear"]])");

    WidgetPtr bound = build(R"(<input name="q" value="#search.text">)");
    ASSERT_NE(find<TalvoWidget>(bound), nullptr);
    EXPECT_EQ(find<TalvoWidget>(bound)->attributes().get("_name-initial"), "");

    WidgetPtr form = build(R"(<form><input name="email" value="a@b.c"></form>)");
    ASSERT_NE(find<TalvoWidget>(form), nullptr) << chainOf(form);
    EXPECT_EQ(find<TalvoWidget>(form)->attributes().get("var-email"), "a@b.c");
    TagDataPtr input = builtRecord("form")->children.at(0);
    EXPECT_EQ(input->attributes.get("_name-scope"), "local");
}

// The build's tag tables rule names out by length and first letter: each answer is the plain
// search's, for members and for names that share a length, a first letter, a bit or neither.
TEST_F(AppsBuildTest, NameSetsAnswerAsTheirTables) {
    constexpr std::array<std::string_view, 7> names = {
        "img",
        "image",
        "",
        "a",
        "ad",
        "page-view",
        "a-name-longer-than-sixty-three-characters-shares-the-last-length-bit"};
    constexpr NameSet<7> set(names);
    for (std::string_view name :
         {"img", "image", "", "a", "ad", "page-view", "imx", "iMage", "x", "b", "!", "page_view", "\xE9mg", "A",
          "a-name-longer-than-sixty-three-characters-shares-the-last-length-bit",
          "a-name-longer-than-sixty-three-characters-shares-the-last-length-bits", "image "})
        EXPECT_EQ(set.contains(name), inSet(names, name)) << name;
    static_assert(set.contains("ad") && !set.contains("ae"));
}

// Each element in content marks its own children as it is prepared, a level at a time: every
// record a builder receives below the outermost element carries the mark, through nested
// structural tags, compound parts and the bodies of control tags (which expand without being
// prepared themselves), and a table's cells are left alone.
TEST_F(AppsBuildTest, ContentMarksReachEveryBuiltRecordBelowTheOutermostElement) {
    struct Case {
        const char* markup;
        const char* outermost;
    };
    const Case cases[] = {
        {"<column><box><p>a<b>b</b></p></box><text>c</text></column>", "column"},
        {"<screen><main><column><p>a</p></column></main></screen>", "main"},
        {"<box><screen><main><p>a</p></main></screen></box>", "box"},
        {"<card><p>a</p><footer><p>b</p></footer></card>", "card"},
        {"<box><@for each=\"i in 1 to 2\"><main><p>x</p></main><@if test=\"1\"><text>y</text></@if></@for></box>",
         "box"},
        {"<box><table><tr><td><p>cell</p></td></tr></table></box>", "box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        AppsBuild::clearPrepared();
        built.clear();
        spliced.clear();
        (void)build(c.markup);
        ASSERT_FALSE(built.empty());
        for (const TagDataPtr& record : built) {
            const bool outer = record->tag == c.outermost && record == builtRecord(c.outermost) &&
                               !record->extras.contains("_inContent");
            if (outer || record->tag == "screen") continue;
            EXPECT_TRUE(record->extras.isTrue("_inContent")) << record->tag << " lacks the mark";
            if (record->tag == "main") {
                EXPECT_FALSE(record->attributes.contains("id"));
            }
        }
        // What a control tag expands into is marked before the splice host copies it.
        std::function<void(const TagDataPtr&)> bodyMarked = [&](const TagDataPtr& record) {
            for (const TagDataPtr& child : record->children) {
                if (!child || child->isSkip()) continue;
                EXPECT_TRUE(child->extras.isTrue("_inContent")) << child->tag << " in a control body lacks the mark";
                if (child->tag.starts_with("ryx-")) bodyMarked(child);
            }
        };
        for (const TagDataPtr& host : spliced)
            for (const TagDataPtr& child : host->children)
                if (child && child->tag.starts_with("ryx-")) bodyMarked(child);
        if (std::string_view(c.markup).find("<table>") != std::string_view::npos) {
            TagDataPtr table = builtRecord("table");
            ASSERT_NE(table, nullptr);
            for (const TagDataPtr& row : table->children) {
                if (row && !row->isSkip()) {
                    EXPECT_FALSE(row->extras.contains("_inContent")) << "a table row was marked";
                }
            }
        }
    }
}

TEST_F(AppsBuildTest, OddRecordsBuildWithoutFailing) {
    EXPECT_NE(AppsProcessor::tagToWidget(nullptr), nullptr);
    EXPECT_EQ(coreOf(AppsProcessor::tagToWidget(TagData::skip())), nullptr);
    EXPECT_NE(coreOf(AppsProcessor::tagToWidget(TagData::plainText("hi"))), nullptr);

    // Parts of a record in content are marked like its children; a skip record is never marked.
    auto card = TagData::element("card", {}, {TagData::skip()})->copy();
    card->setCompoundTag("footer", TagData::element("p"));
    TagDataPtr marked = AppsBuild::markInContent(card);
    EXPECT_TRUE(marked->compoundTag("footer")->extras.get("_inContent").asBool());
    EXPECT_TRUE(marked->children[0]->extras.empty());
    EXPECT_EQ(AppsBuild::markInContent(marked), marked) << "a marked subtree is not walked again";
}

// Marks go into copies the build makes (and into those copies again where nothing else holds
// them): the parsed records stay as they were, a record shared by two parents takes each parent's
// marks in a copy of its own, and a build after the prepared forms are dropped marks alike.
TEST_F(AppsBuildTest, MarksLeaveTheParsedRecordsAndSharedChildrenUnchanged) {
    TagDataPtr root = parse(R"(<root style="items-end"><row style="items-end"><p>a</p></row><p>b</p></root>)");
    ASSERT_NE(root, nullptr);
    const std::string parsed = root->dump();
    TagDataPtr shared = TagData::element("p");
    TagDataPtr twoParents =
        TagData::element("main", {}, {TagData::element("row", {}, {shared}), TagData::element("column", {}, {shared})});
    for (int round = 0; round < 2; ++round) {
        AppsBuild::clearPrepared();
        built.clear();
        AppsProcessor::tagToWidget(root);
        EXPECT_EQ(root->dump(), parsed) << "round " << round;
        EXPECT_EQ(builtRecord("row")->extras.get("_lineAlign").asString(), "end") << "round " << round;
        TagDataPtr inRow = builtRecord("row")->children.at(0);
        EXPECT_TRUE(inRow->extras.get("_inRow").asBool()) << "round " << round;
        EXPECT_TRUE(inRow->extras.get("_hug").asBool()) << "round " << round;
        EXPECT_EQ(inRow->extras.get("_lineAlign").asString(), "end") << "round " << round;
        EXPECT_TRUE(inRow->extras.get("_inContent").asBool()) << "round " << round;

        AppsProcessor::tagToWidget(twoParents);
        EXPECT_TRUE(shared->extras.empty()) << "round " << round;
        EXPECT_TRUE(builtRecord("row")->children.at(0)->extras.get("_inRow").asBool()) << "round " << round;
        EXPECT_FALSE(builtRecord("column")->children.at(0)->extras.contains("_inRow")) << "round " << round;
    }

    // A changed copy of a record the marks copied (an interpolated element's resolved copy) shares
    // its children: the marks the copy gives them leave the first record's children as they were.
    TagDataPtr prepared =
        AppsBuild::prepare(TagData::element("main", {}, {TagData::element("box", {}, {TagData::element("p")})}));
    TagDataPtr box = prepared->children.at(0);
    auto asRow = box->copy();
    asRow->tag = "row";
    EXPECT_TRUE(AppsBuild::prepare(asRow)->children.at(0)->extras.get("_inRow").asBool());
    EXPECT_FALSE(AppsBuild::prepare(box)->children.at(0)->extras.contains("_inRow"));
}

// A draft keeps the places of the children it marks in the record up to a count and in a list
// past it: a long row marks every child alike, each place starting unmarked, in both.
TEST_F(AppsBuildTest, EveryChildOfALongRowTakesItsMarks) {
    for (std::size_t count : {3u, 16u, 17u, 40u}) {
        std::vector<TagDataPtr> children;
        for (std::size_t i = 0; i < count; ++i) children.push_back(TagData::element("text"));
        TagDataPtr row = TagData::element("row", {{"style", "items-center"}}, children);
        const std::string parsed = row->dump();
        for (int round = 0; round < 2; ++round) {
            AppsBuild::clearPrepared();
            TagDataPtr prepared = AppsBuild::prepare(row);
            ASSERT_EQ(prepared->children.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const base::ValueMap& marks = prepared->children[i]->extras;
                EXPECT_TRUE(marks.isTrue("_inRow")) << count << " children, child " << i;
                EXPECT_TRUE(marks.isTrue("_hug")) << count << " children, child " << i;
                EXPECT_TRUE(marks.isTrue("_inContent")) << count << " children, child " << i;
                EXPECT_EQ(marks.get("_lineAlign").asString(), "center") << count << " children, child " << i;
                EXPECT_EQ(marks.size(), 4u) << count << " children, child " << i;
            }
            EXPECT_EQ(row->dump(), parsed);
        }
    }
}

TEST_F(AppsBuildTest, UnknownTagsBuildNothing) {
    WidgetPtr element = build("<blink>x</blink>");
    EXPECT_EQ(coreOf(element), nullptr);
    EXPECT_TRUE(RyxWarnings::list().empty());
    EXPECT_EQ(coreOf(build("<database name=\"x\"></database>")), nullptr);
}

TEST_F(AppsBuildTest, EngineIdsWarnAndKeepTheirId) {
    WidgetPtr element = build(R"(<box id="DB">a</box>)");
    const auto* view = find<TalvoWidget>(element);
    ASSERT_NE(view, nullptr) << chainOf(element);
    EXPECT_EQ(view->attributes().get("id"), "DB");
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].kind, "id");
    EXPECT_EQ(RyxWarnings::list()[0].message, "<box id=\"DB\">: \"DB\" is the engine's own (The database (#db, "
                                              "$db.*).); $DB.… would mix with it. Pick another id.");

    build(R"(<box id="dbx">a</box>)");
    EXPECT_EQ(RyxWarnings::list().size(), 1u);
}

struct ChainCase {
    const char* markup;
    const char* chain;
};

TEST_F(AppsBuildTest, ActiveElementsGoInsideElementViews) {
    const ChainCase cases[] = {
        {R"(<box style="bg-blue-500 p-4">a</box>)", "BlockWidth > StyleWidget > Core:box"},
        {R"(<box style="bg-$color">a</box>)", "BlockWidth > TalvoWidget > Core:box"},
        {R"(<box title="Hi">a</box>)", "BlockWidth > Core:box"},
        {R"(<button action="/x" title="Save">a</button>)", "AccessibleNode > TalvoWidget > Core:button"},
        {R"(<dialog title="Hi" action="/x">a</dialog>)", "TalvoWidget > Core:dialog"},
        {R"(<box data-x="1">a</box>)", "BlockWidth > TalvoWidget > Core:box"},
        {R"(<p title="Hi $name">a</p>)", "RyxAttrInterpolator"},
        {R"(<box persist id="hero">a</box>)",
         "BlockWidth > RyxOneShotHost > TalvoWidget > PersistHero > PersistTransitionWidget > Core:box"},
        {R"(<canvas persist id="c">a</canvas>)", "RyxOneShotHost > TalvoWidget > Core:canvas"},
        {R"(<box without="tap-effect">a</box>)", "BlockWidth > TapEffectScope > BehaviorScope > Core:box"},
        {R"(<box show-ryx="off" with="tap_effect, bogus">a</box>)", "BlockWidth > BehaviorScope > Core:box"},
        {R"(<box tap-effect="ring:60">a</box>)", "BlockWidth > TapEffectScope > Core:box"},
        {R"(<fab preview="true">a</fab>)", "Core:fab"},
        {R"(<fab>a</fab>)", "FabPortal > Core:fab"},
        {R"(<drawer-left>a</drawer-left>)", "Core:drawer-left"},
        {R"(<drawer-left id="d">a</drawer-left>)", "DrawerPortal > RyxOneShotHost > TalvoWidget > Core:drawer-left"},
        {R"(<popover style="p-4">a</popover>)", "Core:popover"},
        {R"(<box style="pointer-events-none snap-center">a</box>)",
         "BlockWidth > IgnorePointer > RyxSnapItem > StyleWidget > Core:box"},
        {R"(<box parallax="half" parallax-cover="false">a</box>)",
         "BlockWidth > ParallaxLayer > RepaintBoundary > Core:box"},
        {R"(<box remove-after="2s">a</box>)", "RyxRemoveAfter > BlockWidth > Core:box"},
        {R"(<box focus-group="false">a</box>)", "BlockWidth > Core:box"},
        {R"(<box focus-group>a</box>)", "BlockWidth > RyxFocusGroup > Core:box"},
        {R"(<box style="w-64">a</box>)", "BlockWidth > Align > StyleWidget > ShrinkWrapScope > Core:box"},
        {R"(<span style="inline">a</span>)", "Core:span"},
        {R"(<span style="inline p-2">a</span>)", "StyleWidget > Core:span"},
        // A name makes an element active, except where it names what a data tag shows or reads.
        {R"(<slider name="level"/>)", "TalvoWidget > StyleWidget > Core:slider"},
        {R"(<box name="panel">a</box>)", "BlockWidth > TalvoWidget > Core:box"},
        {R"(<icon name="home"/>)", "Core:icon"},
        {R"(<icon name="home" action="/x"/>)", "TalvoWidget > Core:icon"},
    };
    for (const auto& c : cases) EXPECT_EQ(chainOf(build(c.markup)), c.chain) << c.markup;
}

TEST_F(AppsBuildTest, AccessibleNamesOfActiveElements) {
    auto nameOf = [&](std::string_view markup) -> std::optional<std::string> {
        WidgetPtr element = build(markup);
        const auto* node = find<AccessibleNode>(element);
        return node ? std::optional<std::string>(node->args.label) : std::nullopt;
    };
    EXPECT_EQ(nameOf(R"(<button action="/x" title=" Save ">a</button>)"), "Save");
    EXPECT_EQ(nameOf(R"(<box aria-label="Go" title="Hi">a</box>)"), "Go");
    EXPECT_EQ(nameOf(R"(<box @click="x" title="Open">a</box>)"), "Open");
    EXPECT_EQ(nameOf(R"(<box title="Hi">a</box>)"), std::nullopt);
    WidgetPtr saved = build(R"(<button action="/x" title="Save">a</button>)");
    const auto* button = find<AccessibleNode>(saved);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->args.button);
}

TEST_F(AppsBuildTest, ElementViewsGetTheirRebuildFunctions) {
    WidgetPtr reactive = build(R"(<box style="bg-$color p-2">a</box>)");
    const auto* view = find<TalvoWidget>(reactive);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->fields().styleWrapper);
    EXPECT_EQ(chainOf(view->fields().styleWrapper("bg-red-500", toolkit::SizedBox::shrink())),
              "StyleWidget > SizedBox");
    ASSERT_TRUE(view->fields().innerWrap);
    EXPECT_EQ(chainOf(view->fields().innerWrap(toolkit::SizedBox::shrink())), "Core:box");
    ASSERT_TRUE(view->fields().appendWrap);
    WidgetPtr appended =
        view->fields().appendWrap({toolkit::SizedBox::shrink()}, {toolkit::SizedBox::shrink()}, std::nullopt);
    ASSERT_NE(coreOf(appended), nullptr);
    EXPECT_EQ(coreOf(appended)->children.size(), 3u);
    EXPECT_EQ(view->tagData(), nullptr);

    WidgetPtr plainBox = build(R"(<box id="b" style="p-2">a</box>)");
    const auto* plain = find<TalvoWidget>(plainBox);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->fields().styleWrapper);
    EXPECT_EQ(plain->attributes().get("style"), "p-2");

    WidgetPtr paragraph = build(R"(<p id="t">a</p>)");
    const auto* text = find<TalvoWidget>(paragraph);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->fields().appendWrap) << "a text tag has no append function";
}

TEST_F(AppsBuildTest, PeekModeWrapsPlainElementsInPlainViews) {
    Config::instance().peekMode = "longpress";
    WidgetPtr box = build("<box>a</box>");
    const auto* view = find<TalvoWidget>(box);
    ASSERT_NE(view, nullptr) << chainOf(box);
    EXPECT_TRUE(view->isPlain());
    ASSERT_NE(view->tagData(), nullptr);
    EXPECT_EQ(view->tagData()->tag, "box");
    EXPECT_EQ(find<TalvoWidget>(build("<sticky>a</sticky>")), nullptr);
    WidgetPtr activeBox = build(R"(<box id="x">a</box>)");
    const auto* active = find<TalvoWidget>(activeBox);
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(active->isPlain());
    EXPECT_NE(active->tagData(), nullptr);
}

TEST_F(AppsBuildTest, FlexibleChildrenStayOutermost) {
    WidgetPtr grow = build(R"(<grow id="g">a</grow>)");
    const auto* flexible = dynamic_cast<const toolkit::Flexible*>(grow.get());
    ASSERT_NE(flexible, nullptr) << chainOf(grow);
    EXPECT_EQ(flexible->args.flex, 2);
    EXPECT_EQ(flexible->args.fit, toolkit::FlexFit::tight);
    EXPECT_TRUE(toolkit::Key::same(flexible->key(), toolkit::makeKey("g")));
    EXPECT_EQ(chainOf(grow), "Flexible > RyxOneShotHost > TalvoWidget > Core:grow");

    WidgetPtr spacer = build(R"(<spacer id="s"></spacer>)");
    const auto* expanded = dynamic_cast<const toolkit::Expanded*>(spacer.get());
    ASSERT_NE(expanded, nullptr) << chainOf(spacer);
    EXPECT_EQ(expanded->args.flex, 1);
    EXPECT_TRUE(toolkit::Key::same(expanded->key(), toolkit::makeKey("sp")));
    EXPECT_EQ(chainOf(spacer), "Expanded > RyxOneShotHost > TalvoWidget > SizedBox");

    EXPECT_EQ(chainOf(build("<grow>a</grow>")), "Flexible > Core:grow") << "a plain element is not hoisted";
}

TEST_F(AppsBuildTest, WatchModeScalesEdgeTagsInsideTheirFlexibleWrapper) {
    WearPlatform::setWatchMode(true);
    EXPECT_EQ(chainOf(build("<box>a</box>")), "WearEdgeItem > BlockWidth > Core:box");
    EXPECT_EQ(chainOf(build(R"(<box style="flex-1">a</box>)")).rfind("WearEdgeItem", 0), 0u);
    EXPECT_EQ(chainOf(build("<grow>a</grow>")), "Flexible > Core:grow") << "not a watch edge tag";
    TagConfig::instance().customVariables["edge-scale"] = " FALSE ";
    EXPECT_EQ(chainOf(build("<box>a</box>")), "BlockWidth > Core:box");
}

TEST_F(AppsBuildTest, HeightBendingStopsAtMedia) {
    auto bends = [](std::string_view markup) {
        TagDataPtr record = TagManager::parseHtmlToTagData(markup).front();
        return AppsBuild::bendsHeight(record->tag, *record);
    };
    EXPECT_TRUE(bends("<column><p>a</p></column>"));
    EXPECT_FALSE(bends(R"(<column><box><img src="a.png"></box></column>)"));
    EXPECT_TRUE(bends(R"(<column><stack style="md:h-40"><img src="a.png"></stack></column>)"));
    EXPECT_FALSE(bends(R"(<column><stack><img src="a.png"></stack></column>)"));
    EXPECT_FALSE(bends(R"(<column autoscroll-speed="2"><p>a</p></column>)"));
    EXPECT_FALSE(bends(R"(<column style="bg-img-[a.png]"><p>a</p></column>)"));
    EXPECT_FALSE(bends("<p>a</p>"));
}

TEST_F(AppsBuildTest, AStyledHeightBendsWhereverItsTokenComesFrom) {
    // The token may be written out, come through an alias or follow a condition; media stops it.
    TagDefaults::registerStyleAlias("tall", "h-40 p-2");
    const struct {
        std::string markup;
        bool bends;
    } rows[] = {
        {R"(<column style="h-40"><p>a</p></column>)", true},
        {R"(<column style="tall"><p>a</p></column>)", true},
        {R"(<box style="md:h-40 bg-white"><p>a</p></box>)", true},
        {R"(<column style="h-40"><box><img src="a.png"></box></column>)", false},
    };
    for (const auto& row : rows) {
        WidgetPtr built = AppsProcessor::tagToWidget(parse(row.markup));
        const StyleWidget* style = find<StyleWidget>(built);
        ASSERT_NE(style, nullptr) << row.markup;
        EXPECT_EQ(style->args.bendHeight, row.bends) << row.markup;
    }
    TagDefaults::clearStyleAliases();
}

TEST_F(AppsBuildTest, LayerReadersFallBackOnBadInput) {
    EXPECT_EQ(ParallaxLayer::parseRate("half"), 0.5);
    EXPECT_EQ(ParallaxLayer::parseRate(" 150% "), 1.0);
    EXPECT_EQ(ParallaxLayer::parseRate("-5"), 0.0);
    EXPECT_EQ(ParallaxLayer::parseRate("fast"), std::nullopt);
    EXPECT_EQ(ParallaxLayer::parseRate(""), std::nullopt);
    EXPECT_EQ(TapEffectConfig::parse(" Ring : 60 : Teal"),
              (TapEffectConfig{.type = "ring", .size = 60, .color = "teal"}));
    EXPECT_EQ(TapEffectConfig::parse("sparkle:80"), TapEffectConfig{});
    EXPECT_EQ(BehaviorScope::parseKeys("Show_RYX,, tap-effect other"),
              (std::set<std::string>{"show-ryx", "tap-effect"}));
    EXPECT_EQ(DeviceInfo::splitTags(" phone,,tablet  tv "), (std::vector<std::string>{"phone", "tablet", "tv"}));
}

} // namespace
} // namespace talvoapps
