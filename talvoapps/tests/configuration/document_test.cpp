#include "talvoapps/src/assembly/apps_processor.h"

#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_appliers.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"
#include "talvoapps/src/tags/user_tags_state.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/log.h"
#include "base/notifier.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "document-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "parts");
        AppsProcessor::setDocumentSource({std::make_shared<FolderIncludeLoader>(folder_, "app"), "test-app"});
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& path, std::string_view text) {
        ASSERT_TRUE(base::writeFile(folder_ / path, text).ok());
    }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const RyxWarning& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
        return out;
    }

    static const TagData* find(const TagData& record, std::string_view tag) {
        if (record.tag == tag) return &record;
        for (const TagDataPtr& child : record.children) {
            if (const TagData* found = child ? find(*child, tag) : nullptr) return found;
        }
        for (const auto& [name, part] : record.compoundTags) {
            if (const TagData* found = part ? find(*part, tag) : nullptr) return found;
        }
        return nullptr;
    }

    base::FakeClock clock_;
    base::ClockOverride clockOverride_{clock_};
    std::filesystem::path folder_;
};

// The markup of one small app: includes (one nested, one missing), the top-level configuration, a
// conditional, a loop over rows, a user tag with a slot, and a tag that does not exist. Only the
// first root is built; the configuration after it still loads.
constexpr std::string_view kDocument = R"(<column>
  <include file="parts/header.ryx"/>
  <p>Plain **bold** text</p>
  <@if test="$signedIn"><p>Welcome back</p></@if>
  <@foreach in="$rows" as="row"><p>@{$row.name}</p></@foreach>
  <tag name="note-card"><box><h2>Note</h2><slot></slot></box></tag>
  <note-card><p>Inside the slot</p></note-card>
  <blink>Old</blink>
  <include file="missing.ryx"/>
  <p>Last line</p>
</column>
<config debug_warnings="true" primary_color="#336699" privateKey="PK-SECRET-1"/>)";

TEST_F(DocumentTest, PipelineYieldsTheExpectedTagData) {
    write("parts/header.ryx", R"(<h1>Header</h1><include file="sub.ryx"/>)");
    write("parts/sub.ryx", "<p>Nested include</p>");

    std::vector<TagDataPtr> roots = base::runTask(AppsProcessor::parseDocument(std::string(kDocument)));
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1]->tag, "config");
    EXPECT_EQ(roots[1]->attributes.get("primary_color"), "#336699");
    const TagData& column = *roots[0];
    ASSERT_EQ(column.tag, "column");

    std::vector<std::string> tags;
    for (const TagDataPtr& child : column.children) tags.push_back(child->tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"h1", "p", "p", "ryx-if", "ryx-foreach", "ryx-tag", "blink", "p", "p"}));
    EXPECT_EQ(column.children[1]->dump(),
              R"({"tag":"p","attributes":{},"children":[{"tag":"text","children":[],"text":"Nested include"}]})");
    EXPECT_EQ(column.children[2]->children[1]->tag, "b");
    EXPECT_EQ(column.children[3]->attributes.get("_parent_tag"), "column");
    EXPECT_EQ(column.children[7]->children[0]->text.value_or(""),
              "Error: Could not load include file: app/missing.ryx");

    // The user tag became an instance host whose slot holds the caller's child.
    const TagData* slot = find(*column.children[5], "ryx-slot");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->children.size(), 1u);
    EXPECT_EQ(slot->children[0]->dump(),
              R"({"tag":"p","attributes":{},"children":[{"tag":"text","children":[],"text":"Inside the slot"}]})");
    EXPECT_NE(find(*column.children[5], "h2"), nullptr);
}

TEST_F(DocumentTest, LoopOverRowsExpandsToOneRecordPerRow) {
    std::vector<TagDataPtr> roots = base::runTask(AppsProcessor::parseDocument(std::string(kDocument)));
    ASSERT_EQ(roots.size(), 2u);
    TagDataPtr loop;
    for (const TagDataPtr& child : roots[0]->children) {
        if (child->tag == "ryx-foreach") loop = child;
    }
    ASSERT_TRUE(loop);

    auto rows = std::make_shared<RyxVariable>(
        base::Value::list({base::Value::map({{"name", "Ada"}}), base::Value::map({{"name", "Bo"}})}));
    RyxExpansionHost host;
    host.pageVariable = [rows](std::string_view name) -> RyxVariablePtr { return name == "rows" ? rows : nullptr; };
    host.variablesCreated = std::make_shared<base::ChangeNotifier>();
    std::vector<RyxSpliceEntry> entries = ControlExpansion::expand(host, loop, [](const RyxExpansionRead&) {});
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> names;
    for (const RyxSpliceEntry& entry : entries) {
        EXPECT_EQ(entry.tagData->tag, "p");
        ASSERT_TRUE(entry.scope);
        RyxVariablePtr row = RyxVarScope::lookupIn(entry.scope.get(), "row");
        ASSERT_TRUE(row);
        names.push_back(row->value().get("name").asString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Bo"}));
}

TEST_F(DocumentTest, FirstScreenIsBuiltLoadsTheConfigurationAndReportsTheUnknownTag) {
    write("parts/header.ryx", R"(<h1>Header</h1><include file="sub.ryx"/>)");
    write("parts/sub.ryx", "<p>Nested include</p>");
    base::LogCapture log;
    RyxPageVariables::create("signedin", true);
    RyxPageVariables::create(
        "rows", base::Value::list({base::Value::map({{"name", "Ada"}}), base::Value::map({{"name", "Bo"}})}));

    toolkit::WidgetPtr screen = base::runTask(AppsProcessor::processContent(std::string(kDocument)));
    ASSERT_TRUE(screen);
    EXPECT_EQ(Config::instance().primaryColor, 0xFF336699u);
    EXPECT_TRUE(RyxWarnings::enabled());
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("PK-SECRET-1"), std::string::npos) << line;

    toolkit::HeadlessHost host({400, 800});
    host.pumpWidget(toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(), .child = screen}));
    for (std::string_view text :
         {"Header", "Nested include", "Welcome back", "Ada", "Bo", "Note", "Inside the slot", "Last line"})
        EXPECT_EQ(toolkit::find::text(host, std::string(text)).size(), 1u) << text;
    EXPECT_EQ(toolkit::find::textContaining(host, "Could not load include file").size(), 1u);
    EXPECT_TRUE(toolkit::find::textContaining(host, "Old").empty());
    EXPECT_EQ(warnings(), (std::vector<std::string>{"tag: Unknown tag <blink> \u2014 rendered as nothing"}));
}

TEST_F(DocumentTest, GlobalsBecomePageVariablesTheScreenReads) {
    auto page = base::runTask(AppsProcessor::processContent(
        "<column><globals greeting=\"Hello\" Count=\"3\" id=\"g\"/><p>@{$greeting} @{$count}</p></column>"));
    ASSERT_NE(RyxPageVariables::find("count"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("count")->value(), base::Value(std::int64_t(3)));
    EXPECT_EQ(RyxPageVariables::find("id"), nullptr);
    toolkit::HeadlessHost host({393, 852});
    host.pumpWidget(page);
    EXPECT_NE(host.dumpRenderTree().find("\"Hello 3\""), std::string::npos) << host.dumpRenderTree();
}

// A render handed the records parsed ahead of it (as the preview hands those it compared) yields
// what a render of the text alone yields: the same records, the same page user tags, the same
// registrations. It takes them only for the very text it would parse, read in the same engine
// state: a text with includes, or a change of the tag defaults in between, is parsed again.
TEST_F(DocumentTest, RecordsParsedAheadServeTheRenderOfTheirText) {
    write("parts/header.ryx", "<h1>Header</h1>");
    write("parts/sub.ryx", "<p>Nested include</p>");
    struct Case {
        std::string_view name;
        std::string text;
        bool taken; // the render takes the records parsed ahead
        std::function<void()> between = nullptr;
    };
    const std::vector<Case> cases = {
        {"includes", std::string(kDocument), false},
        {"user tag and a self-closing icon",
         R"(<column><tag name="info-card" title=""><card><text>$title</text><slot></slot></card></tag>)"
         R"(<info-card title="A"><text>x</text></info-card><icon name="star"/><spacer/></column>)",
         true},
        {"config before the app",
         R"(<config dark-mode="dark" primary_color="#112233"/><app><screen><main><text>Hi</text></main></screen></app>)",
         true},
        {"globals", R"(<column><globals total="4"></globals><p>@{$total}</p></column>)", true},
        {"half-typed tag", "<column><text>a</text><ro", true},
        {"no root tag", "just words", true},
        {"tag defaults changed in between", "<column><fancy-box>a</fancy-box><b>b</b></column>", false,
         [] { TagDefaults::registerCustomTag("fancy-box", "p-4"); }},
    };
    auto pageTags = [] {
        std::vector<std::string> names;
        for (const auto& [name, definition] : UserTags::page()) names.push_back(name + ":" + definition.html);
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Instance names count up across parses: both renders count from the same place.
        detail::userTagsState().instanceCounter = 0;
        std::shared_ptr<const ParsedDocument> parsed = AppsProcessor::parseAhead(c.text);
        RyxPageVariables::reset();
        if (c.between) c.between();
        detail::userTagsState().instanceCounter = 0;
        std::vector<TagDataPtr> handed = base::runTask(AppsProcessor::parseDocument(c.text, nullptr, parsed));
        const std::vector<std::string> handedTags = pageTags();
        const bool globalRegistered = RyxPageVariables::find("total") != nullptr;

        detail::userTagsState().instanceCounter = 0;
        RyxPageVariables::reset();
        std::vector<TagDataPtr> fresh = base::runTask(AppsProcessor::parseDocument(c.text));
        EXPECT_EQ(dumpTagData(handed), dumpTagData(fresh));
        EXPECT_EQ(handedTags, pageTags());
        EXPECT_EQ(globalRegistered, RyxPageVariables::find("total") != nullptr);
        if (!handed.empty()) EXPECT_EQ(handed.front() == parsed->roots().front(), c.taken);
    }
    // The parse ahead leaves the page's definitions of the document shown as they were.
    (void)base::runTask(AppsProcessor::parseDocument(cases[1].text));
    const std::vector<std::string> shown = pageTags();
    (void)AppsProcessor::parseAhead("<column><tag name=\"other-card\"><box></box></tag><other-card/></column>");
    EXPECT_EQ(pageTags(), shown);
}

TEST_F(DocumentTest, DocumentsWithoutAnElementAndRepeatedConfigurations) {
    toolkit::HeadlessHost host({300, 300});
    for (std::string_view empty : {"", "   ", "<!-- only a comment -->"}) {
        host.pumpWidget(base::runTask(AppsProcessor::processContent(std::string(empty))));
        EXPECT_EQ(toolkit::find::text(host, "No root tag found.").size(), 1u) << empty;
    }

    // The second top-level configuration is a full reload: what only the first set is back at its default.
    base::runTask(AppsProcessor::processContent(
        R"(<p>x</p><config primary_color="#112233" dark-mode="dark"/><config bg_color="#445566"/>)"));
    EXPECT_EQ(Config::instance().primaryColor, Config::kNavy);
    EXPECT_EQ(Config::instance().darkMode, "light");
    EXPECT_EQ(Config::instance().bgColor, 0xFF445566u);
}

TEST_F(DocumentTest, MalformedDocumentsStillBuildAScreen) {
    const std::vector<std::string> documents = {
        "<column><p>never closed",
        "</box></p>stray ends<p>after</p>",
        "<config primary_color=\"not a colour\" cache_max_age=\"-1\" google_fonts=\":::,;\"/><p>after</p>",
        "<include file=\"../../../../etc/passwd\"/><p>after</p>",
        "<include url=\"http://example.com/x\"/><p>after</p>",
        "<@if><@for each=\"x in\"><p>after</p></@for></@if>",
        "<tag name=\"bad\"><slot></tag><bad>x</bad><p>after</p>",
        "<row><blink></blink><p>after</p></row>",
        std::string(2000, '<') + "<p>after</p>",
        "<p style=\"@{unclosed\">after</p>",
    };
    for (const std::string& document : documents) {
        toolkit::HeadlessHost host({300, 300});
        EXPECT_NO_THROW({
            toolkit::WidgetPtr screen = base::runTask(AppsProcessor::processContent(document));
            ASSERT_TRUE(screen) << document;
            host.pumpWidget(screen);
        }) << document;
    }
    // A missing include under the root names the resolved path, never a file above it.
    std::vector<TagDataPtr> roots =
        base::runTask(AppsProcessor::parseDocument("<include file=\"../../../../etc/passwd\"/>"));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]->children[0]->text.value_or(""), "Error: Could not load include file: app/etc/passwd");
}

TEST_F(DocumentTest, FragmentsAreBuiltInOneRootAndSeeTheirStyleAliases) {
    toolkit::HeadlessHost host({300, 300});
    host.pumpWidget(AppsProcessor::htmlProcessor("<p>Hi</p><p>There</p>"));
    EXPECT_EQ(toolkit::find::text(host, "Hi").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "There").size(), 1u);

    AppsProcessor::htmlProcessor(R"(<p style="warn">x</p><styles warn="text-red-600"/>)");
    EXPECT_EQ(TagDefaults::expandedStyle("p", "warn"), "text-red-600");

    // A fragment of no element is still one (empty) root.
    host.pumpWidget(AppsProcessor::htmlProcessor("<!-- nothing -->"));
    EXPECT_TRUE(toolkit::find::textContaining(host, "").empty());

    std::size_t before = FrameMonitor::instance().screens().size();
    AppsProcessor::htmlProcessor("<p>The same forty characters begin these\nfragments: one</p>");
    AppsProcessor::htmlProcessor("<p>The same forty characters begin these\nfragments: two</p>");
    EXPECT_EQ(FrameMonitor::instance().screens().size(), before + 1);
    EXPECT_TRUE(FrameMonitor::instance().screens().contains("<p>The same forty characters begin these"));
    // The records are the run's: the next one starts without them.
    base::ResettableState::resetAll();
    EXPECT_TRUE(FrameMonitor::instance().screens().empty());
}

TEST_F(DocumentTest, SelfClosingFixUpAndFragmentLabels) {
    struct Row {
        std::string_view input;
        std::string_view expected;
    };
    const std::vector<Row> rows = {
        {R"(<icon name="add"/>)", R"(<icon name="add"></icon>)"},
        {R"(<Button label="a>b" />)", R"(<Button label="a>b"></Button>)"},
        {"<spacer/><divider/>", "<spacer></spacer><divider></divider>"},
        {"<button-group/>", "<button-group/>"},
        {"<br/><img src=x/>", "<br/><img src=x/>"},
        {"<icon name='x'>", "<icon name='x'>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(row.input), row.expected) << row.input;

    EXPECT_EQ(AppsProcessor::fragmentLabel("  <p>\nHi</p>  "), "<p> Hi</p>");
    EXPECT_EQ(AppsProcessor::fragmentLabel(std::string(50, 'a')), std::string(40, 'a'));
    // Forty UTF-16 units: a character beyond the basic plane counts as two and is never split.
    EXPECT_EQ(AppsProcessor::fragmentLabel(std::string(39, 'a') + "\xF0\x9F\x98\x80z"), std::string(39, 'a'));
    EXPECT_EQ(AppsProcessor::fragmentLabel("\xC3\xA9" + std::string(45, 'b')), "\xC3\xA9" + std::string(39, 'b'));
}

TEST_F(DocumentTest, SelfClosingFixUpReadsTagsAsThePatternDoes) {
    struct Row {
        std::string input;
        std::string expected;
    };
    const std::string longRun(5000, 'x');
    const std::vector<Row> rows = {
        {"<ICON  />", "<ICON  ></ICON>"},
        {"<icon\n\tname='x'\n/>", "<icon\n\tname='x'></icon>"},
        {"<icon-button/><iconx/><icon2/>", "<icon-button/><iconx/><icon2/>"},
        {R"(<button a="x/><spacer/>)", R"(<button a="x/><spacer></spacer>)"},
        {R"(<form a="1" b='2'>x</form><divider />)", R"(<form a="1" b='2'>x</form><divider ></divider>)"},
        {"<nav-item a=b/c/>", "<nav-item a=b/c></nav-item>"},
        {R"(<span t="<icon/>">)", R"(<span t="<icon></icon>">)"},
        {"<app-bar/ ><bottom-nav-item label='a' / >", "<app-bar/ ><bottom-nav-item label='a' / >"},
        {"<config/><Config></Config><<icon/><icon/", "<config></config><Config></Config><<icon></icon><icon/"},
        {"<!-- <spacer/> --><drawer-item x='>' y=\"'\"/>",
         "<!-- <spacer></spacer> --><drawer-item x='>' y=\"'\"></drawer-item>"},
        // A tag too long to scan is left to the pattern.
        {"<icon " + longRun + "/><spacer/>", "<icon " + longRun + "></icon><spacer></spacer>"},
    };
    const std::string euro = "\xE2\x82\xAC";
    for (const Row& row : rows) {
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(row.input), row.expected) << row.input;
        // Text beyond ASCII is read by the pattern instead; both readings agree.
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(row.input + euro), row.expected + euro) << row.input;
    }
}

// Text beyond ASCII is scanned too, unless it holds what the pattern reads as Unicode (its spaces,
// the letters that fold to a name's, bytes that are not UTF-8). A no-break space at the end sends
// any text to the pattern and changes no tag: random texts read the same with it and without it.
TEST_F(DocumentTest, SelfClosingFixUpReadsTextBeyondAsciiAsThePatternDoes) {
    struct Row {
        std::string input;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"<text>Barkley \xE2\x86\x92 Pawtucket</text><icon name=\"pets\"/>",
         "<text>Barkley \xE2\x86\x92 Pawtucket</text><icon name=\"pets\"></icon>"},
        {"<icon\xC2\xA0/>", "<icon\xC2\xA0></icon>"},
        {"<spacer\xE2\x80\x83"
         "a='1'/>",
         "<spacer\xE2\x80\x83"
         "a='1'></spacer>"},
        {"<\xC5\xBFpacer/>", "<\xC5\xBFpacer></\xC5\xBFpacer>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(row.input), row.expected) << row.input;

    const std::vector<std::string> pieces = {
        "<icon",        "<spacer",  "<Button",  "<nav-item", "</icon>",      "/>",       " ",
        "\n",           "\"",       "'",        ">",         "a=",           "x",        "<",
        "\xE2\x86\x92", "\xC2\xB7", "\xC3\xA9", "\xC2\xA0",  "\xE2\x80\x83", "\xC5\xBF", "\xFF"};
    const std::string noBreak = "\xC2\xA0";
    std::uint32_t seed = 110;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::uint32_t count = 1 + next() % 12; count > 0; --count) text += pieces[next() % pieces.size()];
        text += "/>";
        EXPECT_EQ(AppsProcessor::fixSelfClosingCustomTags(text) + noBreak,
                  AppsProcessor::fixSelfClosingCustomTags(text + noBreak))
            << text;
    }
}

TEST_F(DocumentTest, EverySiblingAfterAConditionalIsShownWhicheverBranchIsTaken) {
    struct Row {
        std::string markup;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    const std::vector<Row> rows = {
        {R"(<column><@if test="2 > 1"><p>a</p><@else><p>b</p></@if><p>c</p></column>)", {"a", "c"}, {"b"}},
        {R"(<column><@if test="1 > 2"><p>a</p><@else><p>b</p></@if><p>c</p></column>)", {"b", "c"}, {"a"}},
        {R"(<column><@if test="1 > 2"><p>a</p><@elseif test="2 > 1"><p>b</p><@else><p>c</p></@if><p>d</p></column>)",
         {"b", "d"},
         {"a", "c"}},
        {R"(<column><box><row><@if test="1 > 2"><p>a</p><@else><p>b</p></@if><p>c</p></row><p>d</p></box><p>e</p></column>)",
         {"b", "c", "d", "e"},
         {"a"}},
    };
    for (const Row& row : rows) {
        toolkit::HeadlessHost host({400, 800});
        host.pumpWidget(toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(),
                                              .child = base::runTask(AppsProcessor::processContent(row.markup))}));
        for (const std::string& text : row.shown)
            EXPECT_EQ(toolkit::find::text(host, text).size(), 1u) << row.markup << " shows " << text;
        for (const std::string& text : row.hidden)
            EXPECT_TRUE(toolkit::find::text(host, text).empty()) << row.markup << " hides " << text;
    }
}

TEST_F(DocumentTest, AConfigurationInsideTheAppIsMergedLikeOneElsewhere) {
    const std::string keys = R"(tag-callout="p-4 bg-yellow-100" default-h2="text-red-600")";
    const std::string screen = "<callout>Called out</callout><h2>Title</h2>";
    const std::vector<std::string> documents = {
        "<app><config " + keys + "></config><screen><main>" + screen + "</main></screen></app>",
        "<app><screen><main><config " + keys + "></config>" + screen + "</main></screen></app>",
        "<app><screen><main>" + screen + "</main></screen></app><config " + keys + "></config>",
    };
    for (const std::string& document : documents) {
        TagDefaults::reset();
        toolkit::HeadlessHost host({400, 800});
        host.pumpWidget(base::runTask(AppsProcessor::processContent(document)));
        EXPECT_TRUE(TagDefaults::isCustomTag("callout")) << document;
        EXPECT_TRUE(TagDefaults::isOverridden("h2")) << document;
        EXPECT_EQ(toolkit::find::text(host, "Called out").size(), 1u) << document;
    }

    TagDefaults::reset();
    ASSERT_NE(TagDefaults::resolve("h1", ""), "");
    base::runTask(
        AppsProcessor::processContent(R"(<app><config defaults="none"></config><screen><h1>T</h1></screen></app>)"));
    EXPECT_EQ(TagDefaults::resolve("h1", ""), "") << "no tag keeps a default style";
}

TEST_F(DocumentTest, TheFontCacheBudgetBelongsToTheDocumentThatSetsIt) {
    ConfigApplierServices& services = ConfigAppliers::services();
    auto installed = services.setFontCacheMaxSize;
    std::optional<std::int64_t> budget;
    services.setFontCacheMaxSize = [&](std::optional<std::int64_t> bytes) { budget = bytes; };
    struct Row {
        std::string markup;
        std::optional<std::int64_t> budget; // none: the cache's default
    };
    const std::vector<Row> rows = {
        {R"(<app><config font_cache_max_size="5000000"></config><screen><p>a</p></screen></app>)", 5000000},
        {"<column><p>b</p></column>", std::nullopt},
        // A configuration outside an app does not bring back the budget of the app shown before.
        {R"(<column><config google_fonts=""></config><p>c</p></column><config debug_warnings="true"/>)", std::nullopt},
        {R"(<app><config font_cache_max_size="0"></config><screen><p>d</p></screen></app>)", std::nullopt},
        {R"(<app><config font-cache-max-size="-1"></config><screen><p>e</p></screen></app>)", std::nullopt},
    };
    for (const Row& row : rows) {
        budget = 1; // what a stale budget would leave
        base::runTask(AppsProcessor::processContent(row.markup));
        EXPECT_EQ(budget, row.budget) << row.markup;
    }
    services.setFontCacheMaxSize = installed;
}

TEST_F(DocumentTest, TheServerAddressComesFromTheDocumentsOwnConfiguration) {
    struct Row {
        std::string markup;
        std::string serverUrl;              // what the engine may reach afterwards
        std::optional<std::string> refused; // the value the warning names
    };
    const std::string refusal = "config: server_url must be an https:// URL (http:// only for a local development "
                                "host): ";
    const std::vector<Row> rows = {
        {R"(<config debug_warnings="true" server_url="http://10.evil.com/api"/><column><p>a</p></column>)", "",
         "http://10.evil.com/api"},
        {R"(<column><config debug_warnings="true" server_url="http://h"></config><p>b</p></column>)", "", "http://h"},
        {R"(<config debug_warnings="true" server_url="https://api.example.com/v1?x=1"/><column><p>c</p></column>)",
         "https://api.example.com/v1/", std::nullopt},
        {R"(<app><config debug_warnings="true" server_url="http://10.0.0.7:8080"></config><screen><p>d</p></screen>)"
         "</app>",
         "http://10.0.0.7:8080/", std::nullopt},
        // The app before set an address; this document sets none, so it reaches no server.
        {R"(<column><config debug_warnings="true" google_fonts=""></config><p>e</p></column>)", "", std::nullopt},
    };
    for (const Row& row : rows) {
        NetworkManager::runFromFiles(folder_.string());
        RyxWarnings::clear();
        base::runTask(AppsProcessor::processContent(row.markup));
        EXPECT_EQ(NetworkManager::serverUrl, row.serverUrl) << row.markup;
        std::vector<std::string> expected;
        if (row.refused) expected.push_back(refusal + *row.refused);
        EXPECT_EQ(warnings(), expected) << row.markup;
    }
}

TEST_F(DocumentTest, DeviceGatesAndStylePrefixesReadTheSameDeviceWords) {
    // Each word is shown once by a gate and once by a style prefix; both must agree.
    const std::vector<std::string> words = {"linux", "desktop", "phone", "mobile", "android", "watch", "tablet"};
    std::string markup = "<column>";
    for (const std::string& word : words)
        markup += "<text device:show=\"" + word + "\">gate " + word + "</text><text style=\"hidden " + word +
                  ":show\">prefix " + word + "</text>";
    markup += "</column>";

    struct Row {
        DeviceInfo::Description device;
        bool watch = false;
        double width, height;
        std::set<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{}, false, 1280, 800, {"linux", "desktop"}},
        {{}, true, 1280, 800, {"linux", "desktop", "watch"}},
        {{.platformWords = {"android"}, .windowShortestSide = 393}, false, 393, 852, {"android", "phone", "mobile"}},
        {{.platformWords = {"android"}, .windowShortestSide = 800}, false, 1280, 800, {"android", "tablet", "mobile"}},
    };
    for (const Row& row : rows) {
        DeviceInfo::setDescription(row.device);
        WearPlatform::setWatchMode(row.watch);
        toolkit::HeadlessHost host({row.width, row.height});
        host.pumpWidget(base::runTask(AppsProcessor::processContent(markup)));
        const std::string tree = host.dumpRenderTree();
        for (const std::string& word : words) {
            const bool expected = row.expected.contains(word);
            EXPECT_EQ(tree.find("\"gate " + word + "\"") != std::string::npos, expected) << word << " at " << row.width;
            EXPECT_EQ(tree.find("\"prefix " + word + "\"") != std::string::npos, expected)
                << word << " at " << row.width;
        }
    }
}

TEST_F(DocumentTest, PageThemeFollowsTheConfiguration) {
    TagConfig::instance().defaultTextColor = 0xFF101010;
    TagConfig::instance().navSelectedColor = 0xFF00AA00;
    toolkit::ThemeData light = AppsProcessor::ryxTheme(toolkit::Brightness::light);
    EXPECT_EQ(light.brightness, toolkit::Brightness::light);
    EXPECT_EQ(light.primaryColor, toolkit::Color(Config::kNavy));
    EXPECT_EQ(light.backgroundColor, toolkit::Color(0xFFFFFFFF));
    EXPECT_EQ(light.secondaryColor, toolkit::Color(0xFF00AA00));
    EXPECT_EQ(light.textTheme.bodyMedium.color, toolkit::Color(0xFF101010));
    EXPECT_FALSE(light.textTheme.bodyMedium.fontSize.has_value());

    toolkit::ThemeData dark = AppsProcessor::ryxTheme(toolkit::Brightness::dark);
    EXPECT_EQ(dark.primaryColor, toolkit::Color(Config::kDarkPrimaryFromNavy));
    EXPECT_EQ(dark.backgroundColor, toolkit::Color(0xFF121212));
    EXPECT_EQ(dark.textTheme.headlineLarge.color, toolkit::Color(0xFFFFFFFF));
    Config::instance().darkBgColor = 0xFF202020;
    EXPECT_EQ(AppsProcessor::ryxTheme(toolkit::Brightness::dark).surfaceColor, toolkit::Color(0xFF202020));
}

} // namespace
} // namespace talvoapps
