// Target execution: exact operations without a model, the model paths they fall through to, the
// untouched starter, data moved to the entry file and pages kept screens, against scripted models.

#include "corvane/services/ai/orchestrator/workspace_agent.h"

#include "corvane/services/ai/project/project_shape.h"
#include "corvane/tests/services/ai/orchestrator/turn_fixture.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::TurnFixture;

// Each test starts the writer first and then calls open, which builds the workspace and agents
// anew from the given files; what open hands on, such as the grammar, has to be set before it.
class TargetRun : public TurnFixture {};

// Holds one target for each exact operation: a city model without rows, Low in front of the
// progress bar, one empty text, one line with both weekdays and one box with bg-gray-700. Some
// tests search for pieces that include its line breaks and indentation, so reformatting it changes
// what they find.
constexpr const char* kList = "<app>\n"
                              "  <database name=\"d\">\n"
                              "    <model name=\"city\">\n"
                              "      <field name=\"name\" type=\"text\"></field>\n"
                              "    </model>\n"
                              "  </database>\n"
                              "  <screen>\n"
                              "    <main>\n"
                              "      <row><text>Low</text><progress-bar></progress-bar></row>\n"
                              "      <text></text>\n"
                              "      <text>Monday and Tuesday</text>\n"
                              "      <box style=\"bg-gray-700\"><text>Card</text></box>\n"
                              "    </main>\n"
                              "  </screen>\n"
                              "</app>";

TargetFile edit(std::string path, std::string instruction) {
    TargetFile target;
    target.path = std::move(path);
    target.op = FileOp::edit;
    target.instruction = std::move(instruction);
    return target;
}

DataOp cities() {
    DataOp data;
    data.model = "city";
    data.fields = {"name"};
    data.rows = {base::ValueMap{{"name", "Port Alder"}}, base::ValueMap{{"name", "Marlow"}}};
    return data;
}

// Runs each operation on a fresh copy of kList and checks the summary, the single step, the steps
// shown while running and a piece of the saved text. The check for model calls comes after the
// loop and covers all rows together, because the fake's log is not reset between them.
TEST_F(TargetRun, ExactOperationsCallNoModel) {
    ASSERT_TRUE(startWriter());
    struct Row {
        const char* name;
        TargetFile target;
        const char* step;
        const char* summary;
        const char* written; // a piece the new text holds
    };
    TargetFile data = edit("home.ryx", "");
    data.data = cities();
    TargetFile move = edit("home.ryx", "put the low after the bar");
    move.move = MoveOp{"Low", std::nullopt, std::nullopt, "progress-bar", true, false};
    TargetFile words = edit("home.ryx", "remove the words Monday and Tuesday");
    words.removeWords = std::vector<std::string>{"Monday", "Tuesday"};
    TargetFile style = edit("home.ryx", "make the card red");
    style.style = StyleOp{std::nullopt, "bg-gray-700", false, {"bg-red-500"}, {"bg-gray-700"}};
    // The planned RYX decides the outcome here, not the instruction: the box keeps the text Card
    // and gains New. Keeping Card matters, as dropping shown text is one of the reasons for which
    // a replacement is not placed.
    TargetFile removal = edit("home.ryx", "remove the card");
    removal.replace = ReplaceOp{"box", "bg-gray-700", std::nullopt,
                                "<box style=\"bg-gray-700\"><text>Card</text><text>New</text></box>"};
    // The empty text row carries no planned operation, so its instruction alone has to be
    // recognised. For the weekdays, which are only taken away, the written piece is a neighbour
    // that must survive, the Card text.
    const Row rows[] = {
        {"data", data, "tool set_data: wrote 2 row(s) into the database", "Wrote the data exactly; no model call.",
         "Port Alder"},
        {"move", move, "tool move: moved Low after <progress-bar>", "Moved the element exactly; no model call.",
         "<progress-bar></progress-bar><text>Low</text>"},
        {"words", words, "tool remove_text: removed \"Monday\", \"Tuesday\"",
         "Removed the text exactly; no model call.", "<text>Card</text>"},
        {"empty text", edit("home.ryx", "Delete the empty text lines"),
         "tool remove_empty: removed the text elements that show nothing",
         "Removed the empty lines exactly; no model call.", "</row>\n      <text>Monday"},
        {"style", style, "tool set_style: added bg-red-500, removed bg-gray-700",
         "Changed the style exactly; no model call.", "bg-red-500"},
        {"replacement", removal, "tool replace_element: swapped one element for the planned RYX",
         "Replaced the element with the planned RYX.", "<text>New</text>"},
    };
    for (const Row& row : rows) {
        shown.clear();
        open({{"home.ryx", kList}, {"about.ryx", "<screen></screen>"}});
        // Another file is made active first, so that finding home.ryx active afterwards shows that
        // running the target switched to it.
        workspace.setActive("about.ryx");
        const FileResult result = base::runTask(agent->runTarget(row.target));
        EXPECT_TRUE(result.run.ok) << row.name;
        EXPECT_EQ(result.run.summary, row.summary) << row.name;
        ASSERT_EQ(result.run.steps.size(), 1u) << row.name;
        EXPECT_EQ(testing::stepLine(result.run.steps[0]), row.step) << row.name;
        EXPECT_EQ(shown, std::vector<std::string>{row.step}) << row.name;
        EXPECT_NE(text("home.ryx").find(row.written), std::string::npos) << row.name << "\n" << text("home.ryx");
        EXPECT_EQ(workspace.activePath(), "home.ryx") << row.name;
    }
    EXPECT_TRUE(generations().empty());
}

// cities.ryx declares no city model while app.ryx does, so the rows meant for the first are
// written to the second. The result carries the path that was really written, and the requested
// file keeps its text.
TEST_F(TargetRun, RowsForAModelOnlyTheEntryDeclaresGoThere) {
    ASSERT_TRUE(startWriter());
    open({{"app.ryx", kList}, {"cities.ryx", "<screen><text>Cities</text></screen>"}});
    TargetFile target = edit("cities.ryx", "");
    target.data = cities();
    const FileResult result = base::runTask(agent->runTarget(target));
    EXPECT_EQ(result.path, "app.ryx");
    EXPECT_TRUE(result.run.ok);
    EXPECT_NE(text("app.ryx").find("Marlow"), std::string::npos);
    EXPECT_EQ(text("cities.ryx"), "<screen><text>Cities</text></screen>");
}

// No chart exists in kList, so the replacement has nowhere to go, and the instruction reaches the
// writer with a note that says so. The style operation would succeed by itself, as the style row
// of ExactOperationsCallNoModel shows, so the missing bg-red-500 means that it was dropped along
// with the replacement.
TEST_F(TargetRun, AnUnplacedReplacementTellsTheWriter) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", kList}});
    TargetFile target = edit("home.ryx", "swap the chart");
    target.replace = ReplaceOp{"chart", std::nullopt, std::nullopt, "<row></row>"};
    target.style = StyleOp{std::nullopt, "bg-gray-700", false, {"bg-red-500"}, {}};
    fake.pushReply("<text>whatever</text>");
    base::runTask(agent->runTarget(target));
    ASSERT_FALSE(generations().empty());
    EXPECT_NE(fake.prompt(0).find("swap the chart\nThat RYX has problems, so fix them as you apply it: it could not be "
                                  "placed (no single matching element, or it dropped shown text)."),
              std::string::npos)
        << fake.prompt(0);
    EXPECT_EQ(text("home.ryx").find("bg-red-500"), std::string::npos) << "the style operation went with it";
}

// Adding a token the box already has changes nothing, so the target does not count as done without
// a model. The writer gets the instruction without the request for real tokens. No reply is
// queued, as only the first prompt is checked.
TEST_F(TargetRun, AStyleThatChangesNothingGoesToTheWriterUnchanged) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", kList}});
    TargetFile target = edit("home.ryx", "keep the card grey");
    target.style = StyleOp{std::nullopt, "bg-gray-700", false, {"bg-gray-700"}, {}};
    base::runTask(agent->runTarget(target));
    ASSERT_FALSE(generations().empty());
    EXPECT_NE(fake.prompt(0).find("keep the card grey"), std::string::npos);
    EXPECT_EQ(fake.prompt(0).find("Write it with real tokens"), std::string::npos);
}

// The target asks for an edit, but a file that still holds the blank starter is handled as new:
// the result says create, the prompt is the one for building a screen, and no part edit is
// reported.
TEST_F(TargetRun, TheUntouchedStarterIsWrittenAsANewScreen) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", std::string(blankStarter())}});
    fake.pushReply("<app>\n  <screen>\n    <main>\n      <text>Weather</text>\n    </main>\n  </screen>\n</app>");
    const FileResult result = base::runTask(agent->runTarget(edit("home.ryx", "a weather screen")));
    EXPECT_EQ(result.op, FileOp::create);
    EXPECT_NE(fake.prompt(0).find("Build the RYX screen \"home.ryx\": a weather screen"), std::string::npos);
    for (const std::string& line : shown) EXPECT_FALSE(line.starts_with("tool part edit")) << line;
}

TEST_F(TargetRun, AFailedRunWritesNothing) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", kList}});
    // The same prose is queued four times so that further attempts do not get something usable
    // either. The file is then compared whole, as a failed run must not leave even a partial
    // change.
    for (int i = 0; i < 4; ++i) fake.pushReply("I cannot do that.");
    const FileResult result = base::runTask(agent->runTarget(edit("home.ryx", "rewrite everything as a poem")));
    EXPECT_FALSE(result.run.ok);
    EXPECT_EQ(text("home.ryx"), kList);
}

// A writer that answers with something that is not markup the engine draws: nothing is saved, the
// run fails, and the thread says why.
struct UnusableReply {
    const char* name;
    std::string reply;
    const char* why; // in a step's line
    // Compared whole with the run's summary, while why only has to occur somewhere in a step. An
    // empty reply has a summary of its own, since there is no attempt to leave behind.
    const char* review;
};

TEST_F(TargetRun, ARepliedThingThatDoesNotExistIsNeverSaved) {
    // The cases keep pointers into this string through c_str, so it has to be declared before them
    // and stay unchanged while they are in use.
    const std::string kept = "Could not produce valid RYX — left the best attempt for manual fixing.";
    const std::vector<UnusableReply> cases = {
        {"an unknown tag", "<Z/>", "Unknown tag <Z>", kept.c_str()},
        {"binary junk", std::string("<Zq\x01\x02\xfe\x7f k=\"\x03\">\x04\x05</Zq>"), "Unknown tag <Zq>", kept.c_str()},
        {"prose", "I cannot draw that.", "holds no RYX markup", kept.c_str()},
        {"nothing", "", "no output (0 raw chars)", "The writer produced no RYX: no output (0 raw chars)."},
    };
    ASSERT_TRUE(startWriter());
    for (const UnusableReply& c : cases) {
        // The writer is started once for all cases; the fake, the shown steps and the workspace
        // are set up again for each, so that nothing from one case satisfies the checks of the
        // next.
        fake.reset();
        shown.clear();
        open({{"home.ryx", kList}});
        for (int i = 0; i < 4; ++i) fake.pushReply(c.reply);
        const FileResult result =
            base::runTask(agent->runTarget(TargetFile::of("extra.ryx", FileOp::create, "a weather screen")));
        EXPECT_FALSE(result.run.ok) << c.name;
        EXPECT_FALSE(workspace.has("extra.ryx")) << c.name;
        EXPECT_EQ(text("home.ryx"), kList) << c.name;
        EXPECT_EQ(result.run.summary, c.review) << c.name;
        bool told = false;
        for (const AgentStep& step : result.run.steps) told = told || step.detail.find(c.why) != std::string::npos;
        EXPECT_TRUE(told) << c.name << ": no step says " << c.why;
        for (const AgentStep& step : result.run.steps)
            EXPECT_EQ(step.detail.find("RYX is valid"), std::string::npos) << c.name << ": " << step.detail;
    }
}

// The counterpart of the unknown tag case above: here a file under tags/ in the workspace defines
// rating-stars, and that is enough for the new screen to pass and be saved.
TEST_F(TargetRun, TheAppsOwnTagsAreKnown) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", kList}, {"tags/rating-stars.ryx", "<tag name=\"rating-stars\">\n  <text>★★★</text>\n</tag>"}});
    fake.pushReply(
        "<app>\n  <screen>\n    <main>\n      <rating-stars></rating-stars>\n    </main>\n  </screen>\n</app>");
    const FileResult result =
        base::runTask(agent->runTarget(TargetFile::of("extra.ryx", FileOp::create, "a screen with stars")));
    EXPECT_TRUE(result.run.ok) << result.run.summary;
    EXPECT_NE(text("extra.ryx").find("<rating-stars>"), std::string::npos);
}

// The writer of a turn in the app is held to the bundled grammar with the app's tags and props.
TEST_F(TargetRun, TheWriterMayWriteTheAppsOwnTags) {
    ASSERT_TRUE(startWriter());
    // Set before open because open hands it to the writer. The element rule is the place where the
    // app's tags join: the sent grammar has user-element between engine-element and comment.
    grammar = "root ::= element\nelement ::= engine-element | comment\nengine-element ::= \"<text/>\"\n";
    open({{"home.ryx", kList},
          {"tags/rating-stars.ryx", "<tag name=\"rating-stars\" stars=\"5\">\n  <text>★</text>\n</tag>"}});
    fake.pushReply(
        "<app>\n  <screen>\n    <main>\n      <rating-stars stars=\"4\"/>\n    </main>\n  </screen>\n</app>");
    const FileResult result =
        base::runTask(agent->runTarget(TargetFile::of("extra.ryx", FileOp::create, "a screen with stars")));
    EXPECT_TRUE(result.run.ok) << result.run.summary;
    const std::string sent = fake.lastGrammar();
    EXPECT_TRUE(sent.starts_with("root ::= element\nelement ::= engine-element | user-element | comment\n")) << sent;
    EXPECT_NE(sent.find("\"rating-stars\" user-tag-0"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\"stars\" attribute-value"), std::string::npos) << sent;
}

// The first three prompts are compared whole, so a change of wording has to be made here too.
// Without current text the prompt builds a screen; with it, the prompt applies a change. The flag
// set forbids a database in the page; unset, with another screen present, the writer may make one
// and is told where it moves.
TEST(AuthoringPrompt, NotesLinksAndPages) {
    EXPECT_EQ(
        WorkspaceAgent::authoringPrompt("shop.ryx", "a shop", std::nullopt, true, {"app.ryx", "about.ryx"}),
        "Build the RYX screen \"shop.ryx\": a shop\n\nOther screens in this project (open one from a button or row "
        "with action=\"navigate:file:/app.ryx\"; a bottom-nav item takes action=\"file:/app.ryx\"): app.ryx, "
        "about.ryx.\n\nshop.ryx is a page of the app that app.ryx starts: write it as <screen> with its own "
        "<app-bar> and <main>, with no <app>, <config> or <database> (the app's data lives in app.ryx and its "
        "lists are shown here with <@foreach>).");
    EXPECT_EQ(WorkspaceAgent::authoringPrompt("home.ryx", "a home", std::nullopt, false, {}),
              "Build the RYX screen \"home.ryx\": a home");
    EXPECT_EQ(WorkspaceAgent::authoringPrompt("a.ryx", "make it red", std::string("<screen></screen>"), false, {}),
              "Here is the current RYX for a.ryx:\n\n<screen></screen>\n\nApply this change: make it red\n\nReturn the "
              "full updated RYX only.");
    EXPECT_NE(WorkspaceAgent::authoringPrompt("list.ryx", "a list", std::nullopt, false, {"home.ryx"})
                  .find("If it keeps a list, write the <database> with its seed as usual; it moves into home.ryx."),
              std::string::npos);
}

// The queued page is a complete app with its own database, although home.ryx is the entry. Saving
// keeps only its screen and moves the database over, so one run changes two files; alsoWrote names
// the second one.
TEST_F(TargetRun, APageSavedMovesItsDataIntoTheEntryAndSaysSo) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", "<app>\n  <screen>\n    <text>Home</text>\n  </screen>\n</app>"}});
    const std::string page = "<app>\n  <database name=\"d\">\n    <model name=\"task\">\n      <field name=\"title\" "
                             "type=\"text\"></field>\n    </model>\n  </database>\n  <screen>\n    <app-bar "
                             "title=\"Tasks\"></app-bar>\n    <main>\n      <text>Tasks</text>\n    </main>\n  "
                             "</screen>\n</app>";
    for (int i = 0; i < 4; ++i) fake.pushReply(page);
    TargetFile target;
    target.path = "tasks.ryx";
    target.op = FileOp::create;
    target.instruction = "a tasks screen";
    const FileResult result = base::runTask(agent->runTarget(target));
    ASSERT_TRUE(result.run.ok) << result.run.summary;
    EXPECT_EQ(result.alsoWrote, std::vector<std::string>{"home.ryx"});
    EXPECT_NE(text("home.ryx").find("<model name=\"task\">"), std::string::npos) << text("home.ryx");
    EXPECT_EQ(text("tasks.ryx").find("<database"), std::string::npos);
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "tool project shape: tasks.ryx is a page of the app: kept its <screen>, moved <database> into "
                        "home.ryx"),
              shown.end());
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

/// A screen of 64 lines: twenty cards of a title and a note.
std::string longScreen() {
    std::string text = "<app>\n  <screen>\n    <main>\n";
    // Each card takes three lines, so twenty make 60; with three lines before and three after, the
    // file has 66, the total the part edit step reports.
    for (int i = 1; i <= 20; ++i)
        text += "      <card style=\"p-4\">\n        <h2>Card " + std::to_string(i) + "</h2>\n      </card>\n";
    return text + "    </main>\n  </screen>\n</app>";
}

class PartEdit : public TurnFixture {};

// The queued answer is one card, not a file. It replaces the card titled Card 7, while Card 20,
// which the answer does not hold, has to survive. Exactly one writer call is allowed; generations
// cuts the last field from the log line so that it can equal kWriterCall.
TEST_F(PartEdit, OnlyTheLinesTheRequestIsAboutAreWritten) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", longScreen()}});
    fake.pushReply("<card style=\"p-4\">\n  <h2>Card Seven</h2>\n</card>");
    const FileResult result =
        base::runTask(agent->runTarget(edit("home.ryx", "rename the card titled Card 7 to Card Seven")));
    ASSERT_TRUE(result.run.ok) << result.run.summary << "\n" << ::testing::PrintToString(shown);
    EXPECT_EQ(result.run.summary, "Edited only the part the request is about.");
    ASSERT_EQ(result.run.steps.size(), 1u);
    EXPECT_TRUE(testing::stepLine(result.run.steps[0]).starts_with("tool part edit: edited lines "))
        << testing::stepLine(result.run.steps[0]);
    EXPECT_TRUE(testing::stepLine(result.run.steps[0]).ends_with(" of 66; the rest of the file untouched"));
    EXPECT_NE(text("home.ryx").find("<h2>Card Seven</h2>"), std::string::npos);
    EXPECT_NE(text("home.ryx").find("<h2>Card 20</h2>"), std::string::npos);
    EXPECT_EQ(generations(), std::vector<std::string>{kWriterCall});
}

// An answer with its own app cannot take the place of one card, so it is dropped and the writer is
// asked again, now with the whole current file. The second prompt is read only after the number of
// calls has been checked.
TEST_F(PartEdit, AnAnswerThatBringsAnAppIsDroppedForTheWholeFile) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", longScreen()}});
    fake.pushReply("<app><screen><card><h2>Card Seven</h2></card></screen></app>");
    base::runTask(agent->runTarget(edit("home.ryx", "rename the card titled Card 7 to Card Seven")));
    for (const std::string& line : shown) EXPECT_FALSE(line.find("part edit") != std::string::npos) << line;
    const std::vector<std::string> calls = generations();
    ASSERT_GE(calls.size(), 2u) << "the whole file was asked for after the dropped answer";
    EXPECT_NE(fake.prompt(1).find("Here is the current RYX for home.ryx:"), std::string::npos);
}

} // namespace
} // namespace corvane
