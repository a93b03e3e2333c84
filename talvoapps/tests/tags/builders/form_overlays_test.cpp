// Dialogs, bottom sheets, snack bars, tables, panels and the stepper: what their builders read of
// the markup, and how they behave in a headless host under synthetic taps, keys and commands.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/task.h"
#include "toolkit/controls/data_table.h"
#include "toolkit/controls/stepper.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

using namespace toolkit;

// ---- What the builders read -------------------------------------------------------------------

TEST(FormOverlayReads, SnackbarSecondsReadsEachSpellingOfADuration) {
    struct Case {
        std::optional<std::string> text;
        int seconds;
    };
    const std::vector<Case> cases = {
        {"1500ms", 2}, {"0.5", 1}, {"4000", 4},       {"61", 1},   {"60", 60}, {"90s", 90}, {"0", 1},   {"1000s", 600},
        {"soon", 4},   {"", 4},    {std::nullopt, 4}, {" 2S ", 2}, {"-3", 1},  {"ms", 4},   {"NaN", 4}, {"1e9", 600},
    };
    for (const Case& c : cases) {
        const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(FormBuilders::snackbarSeconds(text), c.seconds) << (c.text ? *c.text : "<none>");
    }
}

FormBuilders::TableContent tableOf(std::string_view markup) {
    std::vector<TagDataPtr> roots = TagManager::parseHtmlToTagData(markup);
    EXPECT_EQ(roots.size(), 1u) << markup;
    return roots.empty() ? FormBuilders::TableContent() : FormBuilders::readTable(*roots.front());
}

using Rows = std::vector<std::vector<std::string>>;

TEST(FormOverlayReads, BothTableSpellingsFlattenIntoOneHeaderAndItsRows) {
    struct Case {
        const char* name;
        const char* markup;
        std::vector<std::string> columns;
        Rows rows;
        std::optional<std::string> caption;
    };
    const std::vector<Case> cases = {
        {"th row is the header",
         "<table><tr><th>Name</th><th>Qty</th></tr><tr><td>Milk</td><td>2</td></tr></table>",
         {"Name", "Qty"},
         {{"Milk", "2"}},
         std::nullopt},
        {"groups give the same table",
         "<table><thead><tr><th>Name</th><th>Qty</th></tr></thead><tbody><tr><td>Milk</td><td>2</td></tr></tbody>"
         "</table>",
         {"Name", "Qty"},
         {{"Milk", "2"}},
         std::nullopt},
        {"a footer comes last wherever it is written",
         "<table><thead><tr><th>Item</th></tr></thead><tfoot><tr><td>Total</td></tr></tfoot>"
         "<tbody><tr><td>Tea</td></tr></tbody></table>",
         {"Item"},
         {{"Tea"}, {"Total"}},
         std::nullopt},
        {"a mixed row is an ordinary row",
         "<table><tr><th>A</th></tr><tr><th>x</th><td>y</td></tr></table>",
         {"A"},
         {{"x"}},
         std::nullopt},
        {"short rows are filled and long ones cut",
         "<table><caption>Stock</caption><tr><th>A</th><th>B</th><th>C</th></tr><tr><td>1</td></tr>"
         "<tr><td>1</td><td>2</td><td>3</td><td>4</td></tr></table>",
         {"A", "B", "C"},
         {{"1", "", ""}, {"1", "2", "3"}},
         "Stock"},
        {"rows without a header", "<table><tr><td>1</td></tr><tr><td>2</td></tr></table>", {}, {{}, {}}, std::nullopt},
        {"element spelling",
         "<data-table><data-column label=\"Day\"></data-column><data-column>Temp</data-column>"
         "<data-row><data-cell>Mon</data-cell><data-cell><b>hot</b></data-cell></data-row>"
         "<data-row><data-cell label=\"Tue\"></data-cell></data-row></data-table>",
         {"Day", "Temp"},
         {{"Mon", ""}, {"Tue", ""}},
         std::nullopt},
        {"the later caption wins",
         "<table><caption>One</caption><caption></caption><tr><th>A</th></tr></table>",
         {"A"},
         {},
         ""},
    };
    for (const Case& c : cases) {
        const FormBuilders::TableContent table = tableOf(c.markup);
        EXPECT_EQ(table.columns, c.columns) << c.name;
        if (!c.columns.empty()) {
            EXPECT_EQ(table.rows, c.rows) << c.name;
        }
        EXPECT_EQ(table.caption, c.caption) << c.name;
    }
}

TEST(FormOverlayReads, PanelOpennessAndStepTitlesAndGotoTargets) {
    struct Open {
        TagAttributes attributes;
        bool open;
    };
    const std::vector<Open> openness = {
        {{{"open", ""}}, true},           {{{"open", "false"}}, false},
        {{{"open", "yes"}}, true},        {{{"expanded", "true"}, {"open", "false"}}, true},
        {{{"expanded", "false"}}, false}, {{}, false},
    };
    for (const Open& c : openness) EXPECT_EQ(FormBuilders::panelStartsOpen(c.attributes), c.open);

    const TagDataPtr untitled = TagData::element("step", {});
    const TagDataPtr titled = TagData::element("step", {{"title", "Pay"}});
    EXPECT_EQ(FormBuilders::stepTitle(*untitled, 1), "Step 2");
    EXPECT_EQ(FormBuilders::stepTitle(*titled, 1), "Pay");

    struct Goto {
        std::optional<std::string> argument;
        std::optional<int> step;
    };
    const std::vector<Goto> targets = {{"7", 2}, {"-4", 0},  {"abc", std::nullopt}, {std::nullopt, std::nullopt},
                                       {"1", 1}, {" 2 ", 2}, {"1.5", std::nullopt}, {"", std::nullopt}};
    for (const Goto& c : targets) {
        const auto argument = c.argument ? std::optional<std::string_view>(*c.argument) : std::nullopt;
        EXPECT_EQ(FormBuilders::stepperGoto(argument, 3), c.step) << c.argument.value_or("<none>");
    }
}

// ---- In a headless host -----------------------------------------------------------------------

class FormOverlaysTest : public ::testing::Test {
protected:
    void TearDown() override {
        host_.pumpWidget(SizedBox::shrink());
        base::cancelSpawnedTasks();
    }

    void show(std::string_view markup) {
        host_.pumpWidget(SizedBox::shrink());
        host_.pumpWidget(Theme::make(
            {.data = AppsProcessor::ryxTheme(Brightness::light),
             .child =
                 ScaffoldMessenger::make({.child = Navigator::make({.home = AppsProcessor::htmlProcessor(markup)})})}));
        settleRyxScreen(host_);
    }
    bool shows(const std::string& text) {
        for (const FoundWidget& found : find::text(host_, text))
            if (found.box && found.box->hasSize()) return true;
        return false;
    }
    void tap(const std::string& text) {
        ASSERT_TRUE(tapText(host_, text)) << "no text " << text << "\n" << host_.dumpRenderTree();
        settleRyxScreen(host_);
    }
    void press(LogicalKeyboardKey key) {
        host_.sendKeyEvent(KeyEvent::down(key));
        host_.sendKeyEvent(KeyEvent::up(key));
        settleRyxScreen(host_);
    }
    void command(const std::string& id, const std::string& verb, std::optional<std::string> argument = {}) {
        EXPECT_TRUE(MediaCommandRegistry::dispatch(id, verb, argument)) << "#" << id << "." << verb;
        settleRyxScreen(host_);
    }
    static base::Value reading(const std::string& key) {
        RyxVariablePtr notifier = MediaStateRegistry::get(key);
        return notifier ? notifier->value() : base::Value();
    }
    template <typename S, typename W>
    S* stateOf() {
        auto found = find::byType<W>(host_);
        if (found.empty()) return nullptr;
        auto* element = dynamic_cast<StatefulElement*>(found.front().element);
        return element ? dynamic_cast<S*>(element->state()) : nullptr;
    }
    std::size_t routes() {
        NavigatorState* navigator = stateOf<NavigatorState, Navigator>();
        return navigator ? navigator->history().size() : 0;
    }

    HeadlessHost host_{{393, 852}, 1};
};

TEST_F(FormOverlaysTest, ADialogOpensOnShowAndConfirmClosesItBeforeItsActionRuns) {
    show(R"(<column var-log="">
      <dialog id="d" title="Delete note?" icon="delete" cancel-label="Keep" confirm-label="Delete"
              action-confirm="$log = $d.open"><text>It cannot be undone.</text></dialog>
      <button @click="#d.show">Ask</button>
      <text @text="log=$log event=$d.event">-</text>
    </column>)");
    EXPECT_FALSE(shows("Delete note?"));
    EXPECT_EQ(reading("d.open"), base::Value(false));
    tap("Ask");
    EXPECT_TRUE(shows("Delete note?")) << host_.dumpRenderTree();
    EXPECT_TRUE(shows("It cannot be undone."));
    EXPECT_TRUE(shows("Keep"));
    EXPECT_EQ(reading("d.open"), base::Value(true));
    tap("Delete");
    EXPECT_FALSE(shows("Delete note?"));
    EXPECT_EQ(reading("d.open"), base::Value(false));
    EXPECT_TRUE(shows("log=false event=confirm")) << host_.dumpRenderTree();
}

TEST_F(FormOverlaysTest, ABarrierTapOrEscapeClosesTheDialogWithoutAnEvent) {
    show(R"(<column var-n="0">
      <dialog id="d" title="Hello" @on.cancel="$n++" @on.confirm="$n++"></dialog>
      <text @text="n=$n">-</text>
    </column>)");
    command("d", "show");
    EXPECT_TRUE(shows("Hello"));
    EXPECT_TRUE(shows("OK")); // the one button without labels
    host_.tapAt({8, 840});
    settleRyxScreen(host_);
    EXPECT_FALSE(shows("Hello"));
    EXPECT_EQ(reading("d.open"), base::Value(false));
    command("d", "show");
    host_.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::escape));
    host_.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::escape));
    settleRyxScreen(host_);
    EXPECT_FALSE(shows("Hello"));
    EXPECT_TRUE(shows("n=0"));
}

// Dismiss used to pop whatever route was on top: with the overlay closed it took the page away.
TEST_F(FormOverlaysTest, DismissClosesOnlyTheOverlaysOwnLatestRoute) {
    show("<text>Root</text>");
    NavigatorState* navigator = stateOf<NavigatorState, Navigator>();
    ASSERT_NE(navigator, nullptr);
    navigator->push(PageRoute::make({.builder = [](BuildContext&) {
        return AppsProcessor::htmlProcessor(R"(<column>
          <dialog id="d" title="Hello"></dialog>
          <bottom-sheet id="s" title="Sheet"><text>Body</text></bottom-sheet>
          <button @click="#d.dismiss">Close</button>
        </column>)");
    }}));
    settleRyxScreen(host_);
    ASSERT_EQ(routes(), 2u);
    tap("Close");
    command("s", "dismiss");
    EXPECT_EQ(routes(), 2u);
    EXPECT_TRUE(shows("Close"));

    command("d", "show");
    command("d", "show"); // a second dialog over the first
    EXPECT_EQ(routes(), 4u);
    command("s", "dismiss"); // the sheet is not open: nothing
    EXPECT_EQ(routes(), 4u);
    command("d", "dismiss");
    EXPECT_EQ(routes(), 3u);
    EXPECT_EQ(reading("d.open"), base::Value(true));
    command("d", "dismiss");
    EXPECT_EQ(routes(), 2u);
    EXPECT_EQ(reading("d.open"), base::Value(false));
    tap("Close");
    EXPECT_EQ(routes(), 2u);
    EXPECT_TRUE(shows("Close"));
}

TEST_F(FormOverlaysTest, AnIdlessSheetOpensAfterItsFirstFrameAndATallOneScrolls) {
    std::string tall = R"(<column><bottom-sheet title="Filters">)";
    for (int i = 0; i < 40; ++i) tall += "<text style=\"h-40\">Row " + std::to_string(i) + "</text>";
    tall += "</bottom-sheet><text>Page</text></column>";
    show(tall);
    EXPECT_TRUE(shows("Filters")) << host_.dumpRenderTree();
    EXPECT_EQ(routes(), 2u);
    auto views = find::byType<SingleChildScrollView>(host_);
    ASSERT_FALSE(views.empty());
    const Rect sheet = views.back().rect;
    EXPECT_LE(sheet.height(), 852 * 0.9);
    EXPECT_GT(sheet.height(), 600);
    const Rect before = find::text(host_, "Row 3").front().rect;
    host_.dragFrom(sheet.center(), {0, -300});
    settleRyxScreen(host_);
    const Rect after = find::text(host_, "Row 3").front().rect;
    EXPECT_LT(after.top, before.top - 100);
    EXPECT_TRUE(shows("Row 20"));
}

// A snack bar's timer keeps the screen from settling, so these tests pump frames themselves.
TEST_F(FormOverlaysTest, ASecondSnackBarReplacesTheFirst) {
    show(R"(<column>
      <snackbar id="a" message="Saved" duration="10s"></snackbar>
      <snackbar id="b" text="Sent" action-label="Undo" close-icon="true"></snackbar>
      <text>Page</text>
    </column>)");
    auto* messenger = stateOf<ScaffoldMessengerState, ScaffoldMessenger>();
    ASSERT_NE(messenger, nullptr);
    EXPECT_TRUE(MediaCommandRegistry::dispatch("a", "show", std::nullopt));
    host_.pump(std::chrono::milliseconds(600));
    EXPECT_TRUE(shows("Saved"));
    EXPECT_TRUE(MediaCommandRegistry::dispatch("b", "show", std::nullopt));
    host_.pump(std::chrono::milliseconds(600));
    EXPECT_FALSE(shows("Saved"));
    EXPECT_TRUE(shows("Sent"));
    EXPECT_TRUE(shows("Undo"));
    EXPECT_EQ(messenger->queuedSnackBars(), 1u);
    EXPECT_TRUE(MediaCommandRegistry::dispatch("b", "dismiss", std::nullopt));
    host_.pump(std::chrono::milliseconds(600));
    EXPECT_FALSE(shows("Sent"));
    EXPECT_EQ(messenger->queuedSnackBars(), 0u);
}

TEST_F(FormOverlaysTest, AnIdlessSnackBarShowsForItsDuration) {
    host_.pumpWidget(SizedBox::shrink());
    host_.pumpWidget(ScaffoldMessenger::make(
        {.child = Navigator::make(
             {.home = AppsProcessor::htmlProcessor(
                  R"(<column><snackbar message="Welcome" duration="1500ms"></snackbar><text>Page</text></column>)")})}));
    host_.pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(shows("Welcome"));
    host_.pump(std::chrono::milliseconds(1200));
    EXPECT_TRUE(shows("Welcome"));
    host_.pump(std::chrono::milliseconds(1200));
    EXPECT_FALSE(shows("Welcome"));
}

TEST_F(FormOverlaysTest, AScreenIsTheSnackBarHostOfItsElements) {
    // No host around the app: the screen brings its own.
    host_.pumpWidget(SizedBox::shrink());
    host_.pumpWidget(
        Theme::make({.data = AppsProcessor::ryxTheme(Brightness::light),
                     .child = Navigator::make({.home = AppsProcessor::htmlProcessor(
                                                   R"(<screen><main><snackbar id="s" message="Saved"></snackbar>
                                          <text>Page</text></main></screen>)")})}));
    settleRyxScreen(host_);
    EXPECT_TRUE(shows("Page")) << host_.dumpRenderTree();
    EXPECT_TRUE(MediaCommandRegistry::dispatch("s", "show", std::nullopt));
    host_.pump(std::chrono::milliseconds(600));
    EXPECT_TRUE(shows("Saved"));
    EXPECT_TRUE(MediaCommandRegistry::dispatch("s", "dismiss", std::nullopt));
    host_.pump(std::chrono::milliseconds(600));
    EXPECT_FALSE(shows("Saved"));
}

TEST_F(FormOverlaysTest, TheStepperMovesByHeadersButtonsAndCommands) {
    show(R"(<column>
      <stepper id="w">
        <step title="Cart"><text>Your cart</text></step>
        <text>not a step</text>
        <step><text>Address form</text></step>
        <step title="Pay" state="active"><text>Card</text></step>
      </stepper>
      <text @text="at $w.index done $w.complete">-</text>
    </column>)");
    EXPECT_FALSE(shows("not a step"));
    EXPECT_TRUE(shows("Step 3")); // titled by its place among all the children
    EXPECT_TRUE(shows("at 2 done true")) << host_.dumpRenderTree();
    tap("Cart");
    EXPECT_TRUE(shows("at 0 done false"));
    EXPECT_TRUE(shows("Your cart"));
    tap("Continue");
    EXPECT_TRUE(shows("at 1 done false"));
    EXPECT_TRUE(shows("Address form"));
    tap("Cancel");
    EXPECT_TRUE(shows("at 0 done false"));
    command("w", "goto", "7");
    EXPECT_TRUE(shows("at 2 done true"));
    command("w", "next");
    EXPECT_TRUE(shows("at 2 done true"));
    command("w", "goto", "-4");
    EXPECT_TRUE(shows("at 0 done false"));
    command("w", "prev");
    command("w", "goto", "abc");
    EXPECT_TRUE(shows("at 0 done false"));
    command("w", "next");
    command("w", "reset");
    EXPECT_TRUE(shows("at 0 done false"));
    // The last step offers no continue.
    command("w", "goto", "2");
    auto steppers = find::byType<Stepper>(host_);
    ASSERT_EQ(steppers.size(), 1u);
    const auto& args = static_cast<const Stepper&>(steppers.front().widget()).args;
    EXPECT_FALSE(args.onStepContinue);
    EXPECT_TRUE(args.onStepCancel);
}

TEST_F(FormOverlaysTest, PanelsOpenByCommandAndByTapAndPublishBothReadings) {
    show(R"(<column>
      <details id="faq" variant="plain"><text>Answer</text><summary><text>Question</text></summary></details>
      <expansion-panel id="tile" title="Shipping" subtitle="Two days"><text>Free over 20</text></expansion-panel>
      <text @text="faq $faq.open $faq.expanded tile $tile.open $tile.expanded">-</text>
    </column>)");
    EXPECT_TRUE(shows("faq false false tile false false")) << host_.dumpRenderTree();
    EXPECT_FALSE(shows("Answer"));
    // The plain panel's summary is drawn on top though it comes second.
    EXPECT_LT(find::text(host_, "Question").front().rect.top, find::text(host_, "Shipping").front().rect.top);
    command("faq", "toggle");
    EXPECT_TRUE(shows("Answer"));
    EXPECT_TRUE(shows("faq true true tile false false"));
    RyxVariablePtr open = MediaStateRegistry::get("faq.open");
    int notified = 0;
    base::ListenerHandle counting(*open, [&notified] { ++notified; });
    command("faq", "open");
    EXPECT_EQ(notified, 0);
    command("faq", "toggle");
    EXPECT_FALSE(shows("Answer"));
    tap("Question");
    EXPECT_TRUE(shows("Answer"));
    tap("Shipping");
    EXPECT_TRUE(shows("Free over 20"));
    EXPECT_TRUE(shows("faq true true tile true true"));
    tap("Shipping");
    EXPECT_TRUE(shows("faq true true tile false false"));
}

TEST_F(FormOverlaysTest, APlainPanelsSummaryTakesTheFocusAndTogglesOnEnterOrSpace) {
    show(R"(<column>
      <details id="faq" variant="plain"><summary><text>Question</text></summary><text>Answer</text></details>
      <text @text="faq $faq.open">-</text>
    </column>)");
    EXPECT_TRUE(shows("faq false"));
    press(LogicalKeyboardKey::tab); // the summary is the first place the focus goes
    press(LogicalKeyboardKey::enter);
    EXPECT_TRUE(shows("Answer"));
    EXPECT_TRUE(shows("faq true"));
    press(LogicalKeyboardKey::space);
    EXPECT_FALSE(shows("Answer"));
    EXPECT_TRUE(shows("faq false"));
}

TEST_F(FormOverlaysTest, ATableScrollsSidewaysInsteadOfSqueezingItsColumns) {
    std::string markup = "<table><caption>Sales</caption><tr>";
    for (int i = 0; i < 8; ++i) markup += "<th>Quarter number " + std::to_string(i) + "</th>";
    markup += "</tr><tr><td>10</td></tr></table>";
    show(markup);
    EXPECT_TRUE(shows("Sales"));
    auto tables = find::byType<DataTable>(host_);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(static_cast<const DataTable&>(tables.front().widget()).args.rows.front().cells.size(), 8u);
    const Rect last = find::text(host_, "Quarter number 7").front().rect;
    EXPECT_GT(last.left, 393);
    host_.dragFrom({300, find::text(host_, "10").front().rect.center().dy}, {-400, 0});
    settleRyxScreen(host_);
    EXPECT_LT(find::text(host_, "Quarter number 7").front().rect.left, last.left - 300);
}

} // namespace
} // namespace talvoapps
