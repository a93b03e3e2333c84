// The planner model's planner: its prompt, the parsing of its replies into tool calls, plan
// building from the calls and the two refining calls, against a scripted planner model.

#include "corvane/services/ai/planner/brain_planner.h"

#include "base/task.h"
#include "base/utf16.h"
#include "corvane/services/ai/planner/agent_state.h"
#include "corvane/services/ai/project/project_shape.h"
#include "corvane/services/ai/workspace/workspace.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace corvane {
namespace {

/// A scripted planner model: the replies in order (empty text when they run out), and every call.
struct Script {
    // Taken from the front, one per call. A test that queues fewer replies than there are calls
    // gets empty text for the rest, not a failure.
    std::deque<std::string> replies;
    std::vector<std::pair<std::string, std::string>> calls; // system, user
    // Makes every call fail after it has been recorded, to stand for a model that cannot be
    // reached.
    bool throws = false;
};

// The strings are taken by value so that the coroutine frame owns them, whatever the caller does
// with its own copies. The script is only pointed to and must outlive the task.
base::Task<std::string> scripted(Script* script, std::string system, std::string user) {
    // Recorded before the throw and before the replies are checked, so the call count includes
    // calls that fail or get empty text.
    script->calls.emplace_back(std::move(system), std::move(user));
    if (script->throws) throw std::runtime_error("the worker went away");
    if (script->replies.empty()) co_return std::string();
    // Moved out before pop_front, which destroys the element.
    std::string reply = std::move(script->replies.front());
    script->replies.pop_front();
    co_return reply;
}

// The planner's callback keeps a reference to the script, so the script has to be declared before
// the planner and live longer. The tests rely on this to read script.calls after the plan is made.
BrainWorkspacePlanner plannerOver(Script& script) {
    return BrainWorkspacePlanner([&script](std::string system, std::string user) {
        return scripted(&script, std::move(system), std::move(user));
    });
}

// home.ryx comes first and is therefore the active file, the one the router's plans below edit. It
// holds a whole <app> and a link to settings.ryx, which does not exist; about.ryx is a bare
// screen.
Workspace homeAndAbout() {
    return Workspace(Workspace::Files{
        {"home.ryx", "<app><screen><main><text>Now 58°</text><button action=\"settings.ryx\">Go</button>"
                     "</main></screen></app>"},
        {"about.ryx", "<screen><text>About</text></screen>"}});
}

// Renders a plan as text: a line with its kind and source, then one line per target with its exact
// operations in brackets, as in "change brain\nedit about.ryx: list the cities [data city 2]".
// Whole strings are compared, so an operation that should not be there shows up just like a
// missing one.
std::string described(const Plan& plan) {
    std::string out = std::string(plan.question ? "question" : "change") + (plan.fromBrain ? " brain" : " router");
    for (const TargetFile& target : plan.targets) {
        out += "\n" + std::string(target.op == FileOp::create ? "create " : "edit ") + target.path + ": " +
               target.instruction;
        // The ways to choose the element are printed separately, so a style operation that selects
        // by both text and class, or by the wrong one, can be told apart.
        if (target.style) {
            out += " [style";
            if (target.style->text) out += " text=" + *target.style->text;
            if (target.style->hasClass) out += " class=" + *target.style->hasClass;
            if (target.style->allText) out += " all";
            for (const std::string& word : target.style->add) out += " +" + word;
            for (const std::string& word : target.style->remove) out += " -" + word;
            out += "]";
        }
        // A removal is a replacement with empty RYX and so renders as "[replace icon ]", with the
        // space before the bracket.
        if (target.replace) out += " [replace " + target.replace->tag.value_or("") + " " + target.replace->ryx + "]";
        // Gives the number of rows, not their content; the order of the fields has a test of its
        // own.
        if (target.data) out += " [data " + target.data->model + " " + std::to_string(target.data->rows.size()) + "]";
        if (target.removeWords) {
            out += " [words";
            for (const std::string& word : *target.removeWords) out += " " + word;
            out += "]";
        }
        // Shows only the side of the anchor. Neither the moved element nor the anchor is printed.
        if (target.move) out += std::string(" [move ") + (target.move->after ? "after" : "before") + "]";
    }
    return out;
}

// ---- parsing -------------------------------------------------------------------------------------

std::string calls(const std::vector<ToolCall>& parsed) {
    // Calls are separated by a space, and a call without arguments renders as its bare name. An
    // empty string therefore means that nothing was parsed.
    std::string out;
    for (const ToolCall& call : parsed) out += (out.empty() ? "" : " ") + call.toString();
    return out;
}

TEST(BrainPlanner, ParsesEveryShapeItAccepts) {
    struct Row {
        const char* name;
        // A std::string and not a char pointer, because the reply with a NUL needs its explicit
        // length of 14; a C string would end at the zero byte.
        std::string reply;
        const char* calls;
    };
    // Bad entries drop out one by one: of {"name":"x"}, 7 and "y" only x stays. A list key that is
    // null or no list is passed over for the next key or for a bare call. Text around the object
    // is tolerated, but braces are counted even inside strings, so "a } b" ends the object early
    // and gives no calls.
    const Row rows[] = {
        {"prose around", R"(Sure! {"tool_calls":[{"name":"edit_file","arguments":{"path":"a.ryx"}}]} Done.)",
         R"(edit_file({"path":"a.ryx"}))"},
        {"code fence", "```json\n{\"tool_calls\":[{\"name\":\"answer_question\"}]}\n```", "answer_question"},
        {"a second object is ignored", R"({"plan":[{"tool":"create_file","args":{"path":"b"}}]} {"tool_calls":[]})",
         R"(create_file({"path":"b"}))"},
        {"calls", R"({"calls":[{"name":"x"},7,"y"]})", "x"},
        {"a bare call", R"({"tool":"set_style","args":{"path":"a"}})", R"(set_style({"path":"a"}))"},
        {"arguments that are a string", R"({"name":"edit_file","arguments":"path=a"})", "edit_file"},
        {"a null list falls to the next key", R"({"tool_calls":null,"plan":[{"name":"p"}]})", "p"},
        {"a list that is not a list", R"({"tool_calls":5,"name":"n"})", "n"},
        {"a stray quote repaired", R"({"tool_calls":["{"name":"edit_file","arguments":{}}]})", "edit_file"},
        {"a call written as a string", R"({"tool_calls":["{\"name\":\"edit_file\"}"]})", ""},
        {"a brace in a string upsets the balance", R"({"tool_calls":[{"name":"r","arguments":{"ryx":"a } b"}}]})", ""},
        {"unbalanced", R"({"tool_calls":[{"name":"r"})", ""},
        {"no object", "I cannot help with that.", ""},
        {"empty", "", ""},
        {"chat markers", "<|im_start|>assistant\n{\"name\":\"edit_file\"}<|im_end|>", "edit_file"},
        {"a name that is a number", R"({"name":7})", "7"},
        {"a NUL", std::string("{\"name\":\"a\0b\"}", 14), ""},
    };
    for (const Row& row : rows) EXPECT_EQ(calls(parsePlan(row.reply)), row.calls) << row.name;
}

// Guards against parsing whose cost or stack use grows badly with the size of the reply. The three
// inputs are a long valid list, a megabyte of braces that never close, and a balanced object
// nested 100,000 deep.
TEST(BrainPlanner, ParsesLargeRepliesInOnePass) {
    std::string many = "{\"tool_calls\":[";
    for (int i = 0; i < 10000; ++i)
        many += std::string(i ? "," : "") + "{\"name\":\"edit_file\",\"arguments\":{\"path\":\"a.ryx\"}}";
    many += "]}";
    EXPECT_EQ(parsePlan(many).size(), 10000u);
    EXPECT_TRUE(parsePlan(std::string(1 << 20, '{')).empty());
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    // Closes every level, so this input differs from the one above: the braces balance and the
    // depth itself is what the parser has to survive. A parser that recursed without a limit could
    // run out of stack here.
    deep += "1" + std::string(100000, '}');
    EXPECT_TRUE(parsePlan(deep).empty());
}

TEST(BrainPlanner, ToolsRenderAsOneJsonLineEach) {
    const std::string tools = renderTools();
    // Newlines separate the tools, so there is one more line than there are newlines: five
    // newlines make six tools.
    const std::size_t lines = static_cast<std::size_t>(std::count(tools.begin(), tools.end(), '\n')) + 1;
    EXPECT_EQ(lines, 6u);
    EXPECT_TRUE(tools.starts_with(R"({"name":"set_style","description":"Add or remove utility classes on ONE element)"))
        << tools.substr(0, 80);
    EXPECT_NE(
        tools.find(
            R"({"name":"answer_question","description":"Answer a question about RYX or the current project.","inputSchema":{"type":"object","properties":{}}})"),
        std::string::npos);
    EXPECT_NE(tools.find(R"("required":["path","model","fields","rows"])"), std::string::npos);
    // The example rows sit inside a JSON string, so their quotes must come out escaped for the
    // line to stay valid JSON.
    EXPECT_NE(
        tools.find(
            R"("rows":{"type":"array","items":{"type":"object"},"description":"e.g. [{\"name\":\"Marlow\",\"temp\":51,\"condition\":\"Cloudy\"}]"})"),
        std::string::npos);
    EXPECT_NE(tools.find("make it dark mode\\\" — add"), std::string::npos) << "non-ASCII is written as it is";
}

// ---- the snapshot --------------------------------------------------------------------------------

TEST(BrainPlanner, SnapshotLines) {
    // An empty workspace gives neither an "active" nor a "missing" line, just the placeholder for
    // the files.
    const AgentState empty = AgentState::snapshot(Workspace());
    EXPECT_EQ(empty.toContext(), "files: (none)");
    EXPECT_EQ(empty.filesLine(), "(none)");
    // The button's action names a file the workspace lacks, which is how profile.ryx becomes
    // missing. about.ryx has no text but still counts as a file, and home.ryx is active because it
    // comes first.
    const Workspace workspace(
        Workspace::Files{{"home.ryx", "<button action=\"profile.ryx\"></button>"}, {"about.ryx", ""}});
    const AgentState state = AgentState::snapshot(workspace);
    EXPECT_EQ(state.filesLine(), "home.ryx, about.ryx — referenced but not yet created: profile.ryx");
    EXPECT_EQ(state.toContext(), "files: home.ryx, about.ryx\nactive: home.ryx\nmissing: profile.ryx");
    EXPECT_EQ(state.activeText, "<button action=\"profile.ryx\"></button>");
}

TEST(BrainPlanner, SystemPromptShowsTheActiveFile) {
    AgentState state;
    state.paths = {"home.ryx"};
    state.activePath = "home.ryx";
    // The unchanged starter is described in words instead of being quoted, and the model is told
    // to use create_file on the same path. Any other text, as set further down, is quoted in full
    // after the path.
    state.activeText = std::string(blankStarter());
    const std::string starter = BrainWorkspacePlanner::systemPrompt(state, "");
    EXPECT_TRUE(starter.starts_with("You are the orchestrator for a RYX (Ryx Screen Language) screen editor."));
    EXPECT_TRUE(starter.ends_with("Project state:\nfiles: home.ryx\nactive: home.ryx\n\nActive file (home.ryx): the "
                                  "untouched Blank starter, a placeholder. To build a screen there, call create_file "
                                  "with path \"home.ryx\" and a description of the whole screen (every part the user "
                                  "asked for)."))
        << starter.substr(starter.size() - 300);
    EXPECT_EQ(starter.find("From the RYX reference:"), std::string::npos) << "an empty request has no references";
    state.activeText = "<screen><text>Hi</text></screen>";
    EXPECT_TRUE(BrainWorkspacePlanner::systemPrompt(state, "").ends_with(
        "\n\nActive file (home.ryx):\n<screen><text>Hi</text></screen>"));
    // Text of nothing but white space counts as no text: the prompt ends with the project state
    // and has no section for the active file.
    state.activeText = "  \n ";
    EXPECT_TRUE(BrainWorkspacePlanner::systemPrompt(state, "").ends_with("active: home.ryx"));
    const std::string refs = BrainWorkspacePlanner::refs("how does the foreach loop over a model work");
    ASSERT_TRUE(refs.starts_with("From the RYX reference:\n")) << refs;
    EXPECT_TRUE(refs.ends_with("\n\n"));
    // The references are cut to 1500 UTF-16 units. The other 26 are the frame: 24 for the heading
    // with its line break and 2 for the closing blank line.
    EXPECT_LE(base::utf16Length(refs), 1500u + 26u);
}

// ---- plan building ---------------------------------------------------------------------------------

TEST(BrainPlanner, PlannerPaths) {
    struct Row {
        const char* path;
        const char* expected;
    };
    // A usable path loses its leading "./" or "/", is lowercased and ends in .ryx, whether it had
    // another extension or none: "./Profile.HTML" becomes "profile.ryx". A blank path, a ".."
    // part, a backslash or a drive letter gives the empty string, which makes toPlan drop the
    // call.
    const Row rows[] = {
        {"./Profile.HTML", "profile.ryx"},
        {"/home", "home.ryx"},
        {"  ", ""},
        {"../x", ""},
        {"tags/../x", ""},
        {"a\\b.ryx", ""},
        {"C:/x.ryx", ""},
        {"Shop/List.ryx", "shop/list.ryx"},
        {"notes.txt", "notes.ryx"},
    };
    for (const Row& row : rows) EXPECT_EQ(BrainWorkspacePlanner::ryxPath(row.path), row.expected) << row.path;
}

// Goes through the real parser, so the plan tests feed toPlan the same argument types a model's
// reply would.
std::vector<ToolCall> callsOf(const std::string& json) { return parsePlan(json); }

TEST(BrainPlanner, BuildsPlansFromCalls) {
    struct Row {
        const char* name;
        std::string calls;
        std::string request;
        std::string plan; // "none" when no plan
    };
    // One answer_question turns the plan into a question, whatever other calls there are. A path
    // keeps its first call when a create follows, and a create of an existing file becomes an
    // edit. In the completed style call, the quoted attribute is reduced to its first class,
    // bg-gray-700; text-lg and font-normal are taken from the request, and font-normal brings the
    // removal of seven other weights. "without shadow-md" must not add shadow-md.
    const Row rows[] = {
        {"no calls", R"({"tool_calls":[]})", "x", "none"},
        {"a question", R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"a"}},{"name":"answer_question"}]})",
         "what?", "question brain"},
        {"a blank path drops the call", R"({"tool_calls":[{"name":"create_file","arguments":{"path":"  "}}]})", "x",
         "none"},
        {"a path out of the folder drops the call",
         R"({"tool_calls":[{"name":"create_file","arguments":{"path":"../../x","description":"d"}}]})", "x", "none"},
        {"two creates of one path",
         R"({"tool_calls":[{"name":"create_file","arguments":{"path":"p.ryx","description":"a profile"}},)"
         R"({"name":"create_file","arguments":{"path":"./p.ryx","description":"again"}}]})",
         "", "change brain\ncreate p.ryx: a profile"},
        {"a create after a style change is dropped",
         R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","text":"Go","add":["bg-red-500"]}},)"
         R"({"name":"create_file","arguments":{"path":"home.ryx"}}]})",
         "",
         "change brain\nedit home.ryx: Add bg-red-500 to the style of \"Go\". Change nothing else. [style text=Go "
         "+bg-red-500]"},
        {"an invented tag gives the request",
         R"({"tool_calls":[{"name":"create_file","arguments":{"path":"p.ryx","description":"a <flexbox> of cards"}}]})",
         "a profile with cards", "change brain\ncreate p.ryx: a profile with cards"},
        {"lost literals give the request",
         R"({"tool_calls":[{"name":"create_file","arguments":{"path":"w.ryx","description":"a weather screen"}}]})",
         "a weather screen for Port Alder at 58° and 7:30",
         "change brain\ncreate w.ryx: a weather screen for Port Alder at 58° and 7:30"},
        {"a create of a file that exists edits it",
         R"({"tool_calls":[{"name":"create_file","arguments":{"path":"about.ryx"}}]})", "",
         "change brain\nedit about.ryx: a screen"},
        {"a style call completed from the request",
         R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","has_class":"style=\"bg-gray-700 p-4\"","add":"text-white"}}]})",
         "make it text-lg and normal weight, without shadow-md",
         "change brain\nedit home.ryx: Add text-white text-lg font-normal to the style of the element with "
         "bg-gray-700. Remove font-thin font-extralight font-light font-bold font-semibold font-extrabold font-black "
         "from the style of the element with bg-gray-700. Change nothing else. [style class=bg-gray-700 +text-white "
         "+text-lg +font-normal -font-thin -font-extralight -font-light -font-bold -font-semibold -font-extrabold "
         "-font-black]"},
        {"an unsound style word makes a plain edit",
         R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","all_text":"true","add":["gradient-t-red-500"]}}]})",
         "make all text blurple", "change brain\nedit home.ryx: make all text blurple"},
        {"all text",
         R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","all_text":true,"remove":["text-black"]}}]})",
         "",
         "change brain\nedit home.ryx: Remove text-black from the style of every line of text. Change nothing else. "
         "[style all -text-black]"},
        {"a replacement with text the request lacks is a plain edit",
         R"({"tool_calls":[{"name":"replace_element","arguments":{"path":"home.ryx","tag":"flex","text":"Tomorrow","ryx":"<row></row>"}}]})",
         "make the forecast a row", "change brain\nedit home.ryx: make the forecast a row"},
        {"a removal",
         R"({"tool_calls":[{"name":"replace_element","arguments":{"path":"home.ryx","tag":"icon","has_class":"delete","ryx":""}}]})",
         "remove the bin icon",
         "change brain\nedit home.ryx: Replace the element <icon> with delete, and everything inside it, with exactly "
         "this RYX:  [replace icon ]"},
        {"rows join the plain target of their path",
         R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"about.ryx","change":"list the cities"}},)"
         R"({"name":"set_data","arguments":{"path":"about.ryx","model":"city","rows":[{"name":"A","temp":5},{"name":"B","x":1}]}}]})",
         "", "change brain\nedit about.ryx: list the cities [data city 2]"},
        {"rows alone",
         R"({"tool_calls":[{"name":"set_data","arguments":{"path":"about.ryx","model":"city","rows":"none"}}]})", "",
         "change brain\nedit about.ryx:  [data city 0]"},
        {"an edit split into its changes",
         R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"about.ryx","change":"Change the title to Hi, make the button blue and remove the icon"}}]})",
         "",
         "change brain\nedit about.ryx: Change the title to Hi\nedit about.ryx: Make the button blue\nedit about.ryx: "
         "Remove the icon"},
        {"one edit takes the request",
         R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"about.ryx","change":"something else"}}]})",
         "make the about text bigger", "change brain\nedit about.ryx: make the about text bigger"},
        {"an unknown tool is dropped", R"({"tool_calls":[{"name":"delete_file","arguments":{"path":"about.ryx"}}]})",
         "x", "none"},
    };
    // Shared by all rows; being const, it cannot carry changes from one row to the next.
    const Workspace workspace = homeAndAbout();
    for (const Row& row : rows) {
        // No plan at all is a result of its own, written "none". It is what later sends the
        // request to the router.
        const std::optional<Plan> plan = BrainWorkspacePlanner::toPlan(callsOf(row.calls), workspace, row.request);
        EXPECT_EQ(plan ? described(*plan) : "none", row.plan) << row.name;
    }
}

// The call has no "fields" argument, so they are collected from the rows: the first gives name and
// temp, the second adds sky, and its temp is not repeated.
TEST(BrainPlanner, FieldsComeFromTheRowsInFirstSeenOrder) {
    const std::optional<Plan> plan = BrainWorkspacePlanner::toPlan(
        callsOf(
            R"({"tool_calls":[{"name":"set_data","arguments":{"path":"a.ryx","model":"city","rows":[{"name":"A","temp":5},{"temp":6,"sky":"x"}]}}]})"),
        Workspace(), "");
    // Everything the next line dereferences is checked here, so a failure ends the test instead of
    // reading an empty optional.
    ASSERT_TRUE(plan && plan->targets.size() == 1 && plan->targets[0].data);
    EXPECT_EQ(plan->targets[0].data->fields, (std::vector<std::string>{"name", "temp", "sky"}));
}

// A request such as "add a button that opens settings" makes the model name settings.ryx, although
// the button belongs in the file that links to it. The call is the same in every row; only the
// active file and the wording differ.
TEST(BrainPlanner, AnEditOfALinkTargetMovesToTheFileWithTheLink) {
    struct Row {
        const char* name;
        std::string active;
        const char* request;
        const char* path;
    };
    const std::string calls =
        R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"settings.ryx","change":"add a button"}}]})";
    // A screen named in the request wins over the active file. Otherwise the active file gets the
    // edit, unless it is the link's target itself, and then the entry file home.ryx does. The edit
    // stays on settings.ryx when the request places the change there or mentions no link.
    const Row rows[] = {
        {"another file named as a screen", "about.ryx", "on the home screen add a button that opens settings",
         "home.ryx"},
        {"the active file", "about.ryx", "add a button that opens the settings", "about.ryx"},
        {"the entry file when the target is active", "settings.ryx", "add a button that goes to settings", "home.ryx"},
        {"the file named in its own right", "about.ryx", "on the settings page add a button that opens settings",
         "settings.ryx"},
        {"no link", "about.ryx", "add a button to settings.ryx", "settings.ryx"},
    };
    for (const Row& row : rows) {
        // Built anew for each row, because setActive changes it.
        Workspace workspace(Workspace::Files{{"home.ryx", "<app></app>"}, {"about.ryx", ""}, {"settings.ryx", ""}});
        workspace.setActive(row.active);
        const std::optional<Plan> plan = BrainWorkspacePlanner::toPlan(callsOf(calls), workspace, row.request);
        ASSERT_TRUE(plan) << row.name;
        EXPECT_EQ(plan->targets.front().path, row.path) << row.name;
    }
}

TEST(BrainPlanner, SplitsChanges) {
    struct Row {
        const char* instruction;
        std::vector<std::string> changes;
    };
    // Pieces are cut at commas, "and", "then" and full stops when a new change begins there, and
    // each then starts with a capital. A place named at the start is added to the later pieces:
    // "Remove the icon" becomes "Remove the icon, on the profile screen.", since each piece is
    // carried out without the others. Three changes are split but five are returned as one, and a
    // single change comes back untouched, lowercase included.
    const Row rows[] = {
        {"change the title to X, make the button blue and remove the icon",
         {"Change the title to X", "Make the button blue", "Remove the icon"}},
        {"On the profile screen, change the title to X, then make the button blue. Remove the icon.",
         {"On the profile screen, change the title to X", "Make the button blue, on the profile screen.",
          "Remove the icon, on the profile screen."}},
        {"change the a, change the b, change the c, change the d, change the e",
         {"change the a, change the b, change the c, change the d, change the e"}},
        {"make the title bigger", {"make the title bigger"}},
        {"make the title bigger and then add a subtitle please", {"Make the title bigger", "Add a subtitle please"}},
    };
    for (const Row& row : rows) EXPECT_EQ(splitChanges(row.instruction), row.changes) << row.instruction;
}

TEST(BrainPlanner, StyleRemovalsAndWordRemovals) {
    // The first class named has two roles: it selects the element and is itself removed, so
    // bg-gray-700 appears in both hasClass and remove.
    const std::optional<StyleOp> op = styleOpFrom("remove bg-gray-700 and rounded-lg from the card");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->hasClass, "bg-gray-700");
    EXPECT_EQ(op->remove, (std::vector<std::string>{"bg-gray-700", "rounded-lg"}));
    // A second change in the sentence rules out the exact operation, because carrying out the
    // removal alone would lose "make it blue". "keep the rest" asks for nothing more and is
    // accepted.
    EXPECT_FALSE(styleOpFrom("remove bg-gray-700 and rounded-lg from the card and make it blue"));
    EXPECT_TRUE(styleOpFrom("Remove the shadow-md class from the card, keep the rest"));
    // No class is named, so this is about the element itself and not its style.
    EXPECT_FALSE(styleOpFrom("remove the card"));

    struct Row {
        const char* change;
        // No value means that the sentence is not a plain removal of words and has to be handled
        // as an ordinary edit.
        std::optional<std::vector<std::string>> words;
    };
    // Bare words are accepted after a plural such as "words" or "labels", but after the singular
    // "word" they need quotes. Straight and curly quotes both work, "/" separates like "and", and
    // a leading "In the header," is skipped. Words that are themselves commands, such as make and
    // add, give no value.
    const Row rows[] = {
        {"remove the words Monday and Tuesday", std::vector<std::string>{"Monday", "Tuesday"}},
        {"remove the word Monday", std::nullopt},
        {"remove the word \"Monday\"", std::vector<std::string>{"Monday"}},
        {"delete the labels Low / High from the bar", std::vector<std::string>{"Low", "High"}},
        {"remove the words Monday and Tuesday and make it red", std::nullopt},
        {"remove the words make and add", std::nullopt},
        {"In the header, drop the text “Beta” and “New”", std::vector<std::string>{"Beta", "New"}},
    };
    for (const Row& row : rows) EXPECT_EQ(wordsToRemoveFrom(row.change), row.words) << row.change;
}

// A model may pass a class as a quoted list, a whole tag, a selector or a number. One class name
// comes out, the first in a list, and input with no name in it gives no value instead of an empty
// string.
TEST(BrainPlanner, CleanClass) {
    EXPECT_EQ(cleanClass(base::Value("  'bg-gray-700 p-4'")), "bg-gray-700");
    EXPECT_EQ(cleanClass(base::Value("<box style=\"rounded-lg x\">")), "rounded-lg");
    EXPECT_EQ(cleanClass(base::Value(".card")), "card");
    EXPECT_EQ(cleanClass(base::Value(42)), "42");
    EXPECT_EQ(cleanClass(base::Value("\"\"")), std::nullopt);
    EXPECT_EQ(cleanClass(base::Value()), std::nullopt);
}

// ---- the whole plan with the refining calls --------------------------------------------------------

TEST(BrainPlanner, FallsBackToTheRouter) {
    const Workspace workspace = homeAndAbout();
    const AgentState state = AgentState::snapshot(workspace);
    // Three ways to get no usable call: no text, text without an object, and a tool that does not
    // exist. All must end in the same router plan.
    for (const char* reply : {"", "no idea", R"({"tool_calls":[{"name":"nothing"}]})"}) {
        Script script;
        script.replies = {reply};
        const Plan plan = base::runTask(plannerOver(script).plan("make it blue", workspace, state));
        EXPECT_EQ(described(plan), "change router\nedit home.ryx: make it blue") << reply;
        // Once the first reply has failed, no refining call may follow.
        EXPECT_EQ(script.calls.size(), 1u);
    }
    Script failing;
    // The exception must not leave plan(). The router takes over and recognises the question by
    // itself.
    failing.throws = true;
    EXPECT_EQ(described(base::runTask(plannerOver(failing).plan("what is a card?", workspace, state))),
              "question router");
    // Wrong types in an exact-operation reply end the attempt: the router plans.
    Script words;
    // The first reply is valid and edits about.ryx; the second gives "words" as a string instead
    // of a list. The expected plan edits home.ryx, which shows that the model's plan was given up
    // as a whole and not just its exact operation.
    words.replies = {R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"about.ryx","change":"x"}}]})",
                     R"({"op":"remove_text","words":"About"})"};
    EXPECT_EQ(described(base::runTask(plannerOver(words).plan("remove About", workspace, state))),
              "change router\nedit home.ryx: remove About");
}

TEST(BrainPlanner, ThePlannerModelIsAskedWithTheSystemPrompt) {
    const Workspace workspace = homeAndAbout();
    const AgentState state = AgentState::snapshot(workspace);
    Script script;
    script.replies = {
        R"({"tool_calls":[{"name":"create_file","arguments":{"path":"new.ryx","description":"a new screen"}}]})"};
    const Plan plan = base::runTask(plannerOver(script).plan("a new screen", workspace, state));
    EXPECT_EQ(described(plan), "change brain\ncreate new.ryx: a new screen");
    ASSERT_EQ(script.calls.size(), 1u) << "no list and no exact operation to ask about";
    // The prompt depends on the request as well as the state, since it carries reference passages
    // chosen for the request. The request is also sent unchanged as the user text.
    EXPECT_EQ(script.calls[0].first, BrainWorkspacePlanner::systemPrompt(state, "a new screen"));
    EXPECT_EQ(script.calls[0].second, "a new screen");
}

TEST(BrainPlanner, ListedDataBecomesRows) {
    const Workspace workspace = homeAndAbout();
    const AgentState state = AgentState::snapshot(workspace);
    // The change is just "x" because a lone edit takes the user's request as its instruction, as
    // the expected plans show.
    const std::string edit = R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"about.ryx","change":"x"}}]})";
    // "keep my" is what triggers the question about the list. The numbers stop the question about
    // an exact operation, so the second call can only be the one for the rows.
    const std::string request = "keep my cities Port Alder, Marlow and Kestrel Bay with 58° 51° 60°";
    // The second call extracts the list; with no keep word it is the exact-operation question of
    // the plain edit instead. An edit with new numbers or rows asks no exact-operation question.
    struct Row {
        const char* name;
        std::string request;
        std::string reply;
        std::size_t calls;
        const char* plan;
    };
    // One row is not a list, and rows given as an object are not usable; both leave the plain edit
    // as it was. With two rows the model name " City " is trimmed and lowercased to "city", the
    // rows are attached, and the instruction gains a sentence telling the writer to loop over the
    // model instead of writing the items out.
    const Row rows[] = {
        {"no keep word", "show Port Alder, Marlow and Kestrel Bay", "", 2,
         "change brain\nedit about.ryx: show Port Alder, Marlow and Kestrel Bay"},
        {"a single row", request, R"({"model":"city","fields":["name"],"rows":[{"name":"Port Alder"}]})", 2,
         "change brain\nedit about.ryx: keep my cities Port Alder, Marlow and Kestrel Bay with 58° 51° 60°"},
        {"rows that are not a list", request, R"({"model":"city","fields":["name"],"rows":{"a":1}})", 2,
         "change brain\nedit about.ryx: keep my cities Port Alder, Marlow and Kestrel Bay with 58° 51° 60°"},
        {"two rows", request,
         R"(Here: {"model":" City ","fields":["name","temp"],"rows":[{"name":"Port Alder","temp":58},{"name":"Marlow","temp":51}]})",
         2,
         "change brain\nedit about.ryx: keep my cities Port Alder, Marlow and Kestrel Bay with 58° 51° 60° The list is "
         "the database model \"city\" (fields: name, temp), already written: show it with <@foreach in=\"city\" "
         "as=\"c\"> and @{$c.name}; do not write the items out by hand and do not write a <database>. [data city 2]"},
    };
    for (const Row& row : rows) {
        Script script;
        script.replies = {edit, row.reply};
        const Plan plan = base::runTask(plannerOver(script).plan(row.request, workspace, state));
        EXPECT_EQ(described(plan), row.plan) << row.name;
        EXPECT_EQ(script.calls.size(), row.calls) << row.name;
    }
}

TEST(BrainPlanner, PlainEditsBecomeExactOperations) {
    // Holds the elements the rows below refer to. The 4000 spaces push it past the 3000 characters
    // the second prompt quotes, so the cut can be checked.
    const std::string file = "<screen><row><icon name=\"delete red\"></icon><text>Low</text><text>Price 5</text>"
                             "<progress-bar></progress-bar></row>" +
                             std::string(4000, ' ') + "</screen>";
    const Workspace workspace(Workspace::Files{{"home.ryx", file}});
    const AgentState state = AgentState::snapshot(workspace);
    struct Row {
        const char* name;
        const char* instruction;
        std::string reply;
        std::size_t calls;
        // Empty when the edit must stay plain, because the reply was refused or no second call was
        // made.
        const char* ops;
    };
    // A reply is accepted only if the request bears it out. "Low" in "the icon in the Low row"
    // says where the icon is, so it is not removed, and a move is refused when the request has no
    // word for moving. "add" given as a string instead of a list leaves nothing to change, and an
    // unsound class is refused too. In all these cases the plain edit survives.
    const Row rows[] = {
        {"style", "make Low red", R"({"op":"set_style","text":"Low","add":["text-red-500"]})", 2,
         "[style text=Low +text-red-500]"},
        {"style with nothing to change", "make Low red", R"({"op":"set_style","text":"Low","add":"text-red-500"})", 2,
         ""},
        {"style with an unsound word", "make Low red",
         R"({"op":"set_style","text":"Low","add":["gradient-t-red-500"]})", 2, ""},
        {"removal", "remove the bin icon", R"({"op":"remove_element","tag":"icon","has_class":"delete"})", 2,
         "[replace icon ]"},
        {"text removal", "delete the word Low", R"({"op":"remove_text","words":["Low"]})", 2, "[words Low]"},
        {"a word that is a place", "delete the icon in the Low row", R"({"op":"remove_text","words":["Low"]})", 2, ""},
        {"move", "put the low left of the bar", R"({"op":"move","text":"Low","before":{"tag":"progress-bar"}})", 2,
         "[move before]"},
        {"a move without a move word", "make the low bigger", R"({"op":"move","text":"Low","after":{"tag":"x"}})", 2,
         ""},
        {"none", "restructure it", R"({"op":"none"})", 2, ""},
        {"an unknown op", "restructure it", R"({"op":"explode"})", 2, ""},
        {"new numbers make no call", "change the price to 7.50", "", 1, ""},
    };
    for (const Row& row : rows) {
        Script script;
        // The instruction is placed in the JSON without escaping, so the instructions in the table
        // must not contain quotes or backslashes.
        script.replies = {
            std::string(R"({"tool_calls":[{"name":"edit_file","arguments":{"path":"home.ryx","change":")") +
                row.instruction + "\"}}]}",
            row.reply};
        const Plan plan = base::runTask(plannerOver(script).plan(row.instruction, workspace, state));
        ASSERT_EQ(plan.targets.size(), 1u) << row.name;
        const std::string shown = described(plan);
        const std::string expected = std::string("change brain\nedit home.ryx: ") + row.instruction +
                                     (std::string(row.ops).empty() ? "" : " ") + row.ops;
        EXPECT_EQ(shown, expected) << row.name;
        ASSERT_EQ(script.calls.size(), row.calls) << row.name;
        // Rows with a single call have no second prompt to look at, and calls[1] would be out of
        // range.
        if (row.calls < 2) continue;
        EXPECT_EQ(script.calls[1].second, row.instruction);
        // The file is plain ASCII, so 3000 bytes are also 3000 characters. The prompt must end
        // right at the cut.
        EXPECT_TRUE(script.calls[1].first.ends_with("The file:\n" + file.substr(0, 3000))) << row.name;
    }
}

TEST(BrainPlanner, OnlyTargetsThatRunAreAskedAbout) {
    std::string calls = R"({"tool_calls":[)";
    // Numbers the changes c0, c1 and so on, so that no two calls are equal.
    for (int i = 0; i < 10000; ++i)
        calls += std::string(i ? "," : "") + R"({"name":"edit_file","arguments":{"path":"home.ryx","change":"c)" +
                 std::to_string(i) + "\"}}";
    calls += "]}";
    const Workspace workspace(Workspace::Files{{"home.ryx", "<screen></screen>"}});
    const AgentState state = AgentState::snapshot(workspace);
    Script script;
    // Only the plan is scripted. The refining calls get empty text, which leaves their edits
    // plain.
    script.replies = {calls};
    const Plan plan = base::runTask(plannerOver(script).plan(std::string(100000, 'x'), workspace, state));
    // Planning keeps all the targets and does not shorten the list. The limit shows in the calls:
    // one for the plan and one for each of the first kMaxTurnTargets targets, so a long reply
    // cannot cause thousands of generations.
    EXPECT_EQ(plan.targets.size(), 10000u);
    EXPECT_EQ(script.calls.size(), 1u + kMaxTurnTargets);
}

TEST(BrainPlanner, BadInputStillPlans) {
    // 500 files, one of 5 MB, the active one 100,000 elements deep, a request of 100,000 characters.
    Workspace::Files files;
    std::string nested;
    // Each level takes 3 characters to open and 4 to close, so 100,000 levels make the 700,000
    // characters the prompt has to report.
    for (int i = 0; i < 100000; ++i) nested += "<b>";
    for (int i = 0; i < 100000; ++i) nested += "</b>";
    // Added first, which makes it the active file, and so the one the prompt describes and the
    // router edits.
    files.emplace_back("deep.ryx", nested);
    files.emplace_back("big.ryx", "<screen>" + std::string(5 << 20, 'x') + "</screen>");
    // Together with the two files above this makes 500.
    for (int i = 0; i < 498; ++i) files.emplace_back("s" + std::to_string(i) + ".ryx", "<screen></screen>");
    const Workspace workspace(files);
    const AgentState state = AgentState::snapshot(workspace);
    const std::string request = "make it " + std::string(100000, 'q');
    const std::string prompt = BrainWorkspacePlanner::systemPrompt(state, request);
    // An active file this large is replaced by a note with its size, so the prompt does not grow
    // with the file.
    EXPECT_NE(prompt.find("Active file (deep.ryx):\n(The file is 700000 characters"), std::string::npos);
    // Braces that never close, a list that opens a million levels, and a chat marker followed by a
    // zero byte. The length of 24 is needed to get past that zero and also takes in the one that
    // ends the literal.
    for (std::string reply : {std::string(1 << 20, '{'), std::string("{\"tool_calls\":[") + std::string(1 << 20, '['),
                              std::string("<|im_end|>\0{\"name\":\"x\"}", 24)}) {
        Script script;
        script.replies = {reply};
        const Plan plan = base::runTask(plannerOver(script).plan(request, workspace, state));
        ASSERT_EQ(plan.targets.size(), 1u);
        // None of the replies gives a call, so each plan must come from the router, as one edit of
        // the active file.
        EXPECT_FALSE(plan.fromBrain);
        EXPECT_EQ(plan.targets[0].path, "deep.ryx");
    }
}

} // namespace
} // namespace corvane
