#include "talvoapps/src/assembly/production_page.h"

#include "talvoapps/src/assembly/apps_build_layers.h"
#include "talvoapps/src/assembly/talvo_widget.h"
#include "talvoapps/src/document/tag_manager.h"

#include "base/log.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// Records what the page registers; expands no user tags.
class RecordingPageHooks final : public MarkupParseHooks {
public:
    void registerGlobals(const TagAttributes& attributes) override { globals.push_back(attributes); }
    void registerDatabase(const MarkupNode& element) override { databases.push_back(element.attributes.get("name")); }

    std::vector<TagAttributes> globals;
    std::vector<std::string> databases;
};

class ProductionPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        TagManager::setHooks(hooks);
        TagBuildServices services;
        services.buildControl = [this](std::string_view tag, const TagDataPtr& record, const ChildRenderer& render) {
            controls.push_back(std::string(tag));
            // Expand to the loop's body, built the way the page path builds it.
            std::vector<toolkit::WidgetPtr> built;
            for (const TagDataPtr& child : record->children) built.push_back(render(child, 0, 1));
            return toolkit::Column::make({.children = std::move(built)});
        };
        services.spliceHost = [this](const TagDataPtr& record, const ChildRenderer&,
                                     const TagBuildServices::BuilderLookup& builderFor) {
            hosts.push_back(record->tag);
            BuiltBuilder builder = builderFor(record, 0, 1);
            return builder({toolkit::Text::plain("one")});
        };
        TagManager::setBuildServices(services);
    }

    static std::string kind(const toolkit::WidgetPtr& widget) { return widget ? widget->debugName() : "null"; }

    static const toolkit::WidgetList& columnChildren(const toolkit::WidgetPtr& widget) {
        static const toolkit::WidgetList none;
        auto* column = dynamic_cast<const toolkit::Column*>(widget.get());
        return column ? column->args.children : none;
    }

    static std::string textOf(const toolkit::WidgetPtr& widget) {
        auto* text = dynamic_cast<const toolkit::Text*>(widget.get());
        return text ? text->args.text : "";
    }

    static const TalvoWidget* view(const toolkit::WidgetPtr& widget) {
        return dynamic_cast<const TalvoWidget*>(widget.get());
    }

    std::shared_ptr<RecordingPageHooks> hooks = std::make_shared<RecordingPageHooks>();
    std::vector<std::string> controls;
    std::vector<std::string> hosts;
    base::LogCapture log;
};

TEST_F(ProductionPageTest, EmptyFragmentsAndTopLevelNodes) {
    for (std::string_view empty : {"", "   \n ", "<!-- only -->"}) {
        toolkit::WidgetPtr built = testHtmlToWidget(empty);
        auto* box = dynamic_cast<const toolkit::SizedBox*>(built.get());
        ASSERT_NE(box, nullptr) << empty;
        EXPECT_EQ(box->args.width, 0.0);
        EXPECT_EQ(box->args.height, 0.0);
    }
    toolkit::WidgetPtr page = testHtmlToWidget("<p>Hi</p><!-- x --><p>Yo</p>");
    const toolkit::WidgetList& children = columnChildren(page);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(textOf(children[0]), "Hi");
    EXPECT_EQ(kind(children[1]), "SizedBox");
    EXPECT_EQ(textOf(children[2]), "Yo");
    EXPECT_EQ(textOf(testHtmlToWidget("<box><p> Hi </p></box>")), "Hi");
    EXPECT_EQ(textOf(testHtmlToWidget("  plain words  ")), "plain words");
}

TEST_F(ProductionPageTest, ActiveElementsSitInElementViews) {
    toolkit::WidgetPtr built = testHtmlToWidget(R"(<button action="/next">Go</button>)");
    const TalvoWidget* button = view(built);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->tagName(), "button");
    EXPECT_EQ(textOf(button->child()), "Go");
    ASSERT_TRUE(button->htmlProcessor());
    EXPECT_EQ(textOf(button->htmlProcessor()("<p>Swapped</p>")), "Swapped");

    struct Row {
        std::string_view markup;
        bool active;
    };
    const std::vector<Row> rows = {
        {"<p>x</p>", false},
        {R"(<p class="a">x</p>)", false},
        {R"(<p style="color: $accent">x</p>)", true},
        {R"(<p title="costs $5">x</p>)", false},
        {R"(<p @text="$n">x</p>)", true},
        {R"(<p action-tap="go">x</p>)", true},
        {R"(<p data-row="1">x</p>)", true},
        {"<nav-item>x</nav-item>", true},
        {R"(<p persist>x</p>)", true},
    };
    for (const Row& row : rows) EXPECT_EQ(view(testHtmlToWidget(row.markup)) != nullptr, row.active) << row.markup;

    // The element view's attributes are logged with their secrets left out.
    testHtmlToWidget(R"(<input id="pw" password="hunter2" name="p">)");
    EXPECT_TRUE(log.contains("[testHtmlToWidget] Creating TalvoWidget for tag: input"));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(ProductionPageTest, NamedFieldsAreScopedToTheirForm) {
    toolkit::WidgetPtr built = testHtmlToWidget(R"(<form id="f"><input name="Email" value="hi"/></form>)");
    const TalvoWidget* form = view(built);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->attributes().get("var-email"), "hi");
    const TalvoWidget* input = view(form->child());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->attributes().get("_name-scope"), "local");
    EXPECT_EQ(input->attributes().get("_name-initial"), "hi");
}

TEST_F(ProductionPageTest, LayersRegistrationsAndControlTags) {
    toolkit::WidgetPtr built = testHtmlToWidget(R"(<box persist id="hero" tap-effect="ring:60">Fly</box>)");
    const TalvoWidget* hero = view(built);
    ASSERT_NE(hero, nullptr);
    auto* scope = dynamic_cast<const TapEffectScope*>(hero->child().get());
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->args.config.type, "ring");
    auto* flight = dynamic_cast<const PersistHero*>(scope->args.child.get());
    ASSERT_NE(flight, nullptr);
    EXPECT_EQ(flight->args.id, "hero");

    toolkit::WidgetPtr page = testHtmlToWidget(
        R"(<globals count="1"/><box><database name="notes"></database><globals b="2"/></box><database name="more"/>)");
    EXPECT_EQ(hooks->globals, (std::vector<TagAttributes>{{{"count", "1"}}, {{"b", "2"}}}));
    EXPECT_EQ(hooks->databases, (std::vector<std::string>{"notes", "more"}));

    toolkit::WidgetPtr loop = testHtmlToWidget(R"(<@foreach in="$rows"><p>Row</p></@foreach>)");
    EXPECT_EQ(controls, (std::vector<std::string>{"ryx-foreach"}));
    ASSERT_EQ(columnChildren(loop).size(), 1u);
    EXPECT_EQ(textOf(columnChildren(loop)[0]), "Row");

    // A box holding a loop becomes a splice host whose lone entry stands alone.
    EXPECT_EQ(textOf(testHtmlToWidget(R"(<box><@if test="$a"><p>x</p></@if></box>)")), "one");
    EXPECT_EQ(hosts, (std::vector<std::string>{"box"}));

    // An element loop is a control tag too.
    testHtmlToWidget(R"(<li @for="x in $xs">a</li>)");
    EXPECT_EQ(controls.back(), "ryx-for");
}

TEST_F(ProductionPageTest, RecordsAndNodesConvert) {
    TagDataPtr record = TagManager::parseHtmlToTagData(R"(<column gap="2"><p>Hi</p>text</column>)").front();
    MarkupNode node = ProductionPage::tagDataToNode(*record);
    EXPECT_EQ(node.name, "column");
    EXPECT_EQ(node.attributes.get("gap"), "2");
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0].children[0].kind, MarkupNode::Kind::text);
    EXPECT_EQ(node.children[1].text, "text");

    TagData nameless;
    EXPECT_EQ(ProductionPage::tagDataToNode(nameless).name, "box");
}

} // namespace
} // namespace talvoapps
