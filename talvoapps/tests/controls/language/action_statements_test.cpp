#include "talvoapps/src/controls/language/action_statements.h"

#include "talvoapps/tests/controls/language/warnings_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// Records what each handler was given, one line a call.
class RecordingHost final : public ActionStatementHost {
public:
    std::vector<std::string> calls;
    std::map<std::string, bool> conditions; // condition text → value; others are false
    std::set<std::string> refused;          // statements the sandbox refuses
    std::set<std::string> commandIds;       // ids some element takes commands under
    std::map<std::string, std::string> eventData;

    bool evaluateCondition(std::string_view condition) override {
        auto found = conditions.find(std::string(condition));
        return found != conditions.end() && found->second;
    }
    bool permits(std::string_view statement) override { return !refused.contains(std::string(statement)); }
    std::string aliasTarget(std::string_view statement) override {
        std::string out(statement);
        if (out.starts_with("#pad.")) out.replace(1, 3, "sketch");
        return out;
    }
    std::string resolveCommandTarget(std::string_view statement) override {
        std::string out(statement);
        if (auto at = out.find("$n"); at != std::string::npos && at < out.find(':')) out.replace(at, 2, "2");
        return out;
    }
    /// A one-pass stand-in: "$event.value" becomes the stored value.
    std::string resolveEventVars(std::string_view statement) override {
        std::string out(statement);
        const std::string ref = "$event.value";
        if (auto at = out.find(ref); at != std::string::npos) out.replace(at, ref.size(), eventData["value"]);
        return out;
    }
    bool isHostDeviceHead(std::string_view statement) override { return statement.starts_with("install:"); }
    bool takesCommands(std::string_view id) override { return commandIds.contains(std::string(id)); }

    void auth(std::string_view rest) override { record("auth", rest); }
    void device(std::string_view statement) override { record("device", statement); }
    void ad(std::string_view rest, std::string remaining) override {
        record("ad", std::string(rest) + " then [" + remaining + "]");
    }
    void navigate(RyxNavigation where) override {
        record("navigate", where == RyxNavigation::home ? "home" : where == RyxNavigation::back ? "back" : "root");
    }
    void forgetApp(std::string_view reference) override { record("forget-app", reference); }
    void reloadCurrent() override { record("reload-current", ""); }
    void databaseCommand(std::string_view statement) override { record("db", statement); }
    void meCommand(std::string_view statement) override { record("me", statement); }
    void elementCommand(std::string_view id, std::string_view command,
                        std::optional<std::string_view> argument) override {
        record("command", std::string(id) + "." + std::string(command) +
                              (argument ? " (" + std::string(*argument) + ")" : std::string()));
    }
    void variable(std::string_view statement) override { record("variable", statement); }
    void fetch(std::string_view path, std::string_view method, std::string_view source) override {
        record("fetch", std::string(method) + " " + std::string(path) + " " + std::string(source));
    }

private:
    void record(std::string_view what, std::string_view detail) {
        calls.push_back(detail.empty() ? std::string(what) : std::string(what) + ": " + std::string(detail));
    }
};

class ActionStatementsTest : public WarningsTest {
protected:
    std::vector<std::string> run(std::string_view text, ActionStatements::Defaults defaults = {}) {
        ActionStatements::dispatch(text, defaults, host);
        return host.calls;
    }

    struct Row {
        const char* text;
        std::vector<std::string> calls;
    };
    /// Runs each row's text on its own and compares the calls it made.
    void expectRows(std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            host.calls.clear();
            EXPECT_EQ(run(row.text), row.calls) << row.text;
        }
    }

    RecordingHost host;
};

using Calls = std::vector<std::string>;

TEST_F(ActionStatementsTest, HeadsInTheirOrder) {
    expectRows({
        {"auth:login", {"auth: login"}},
        {"share:hi; tel:123; feedback; install:x",
         {"device: share:hi", "device: tel:123", "device: feedback", "device: install:x"}},
        {"app:other; /next", {}},
        {"go: home; go:back", {"navigate: home", "navigate: back"}},
        {"back", {"navigate: back"}},
        {"root", {"navigate: root"}},
        {"forget-app: shelf ", {"forget-app: shelf"}},
        {"reload-current", {"reload-current"}},
        {"#db.todos.create:title=x", {"db: #db.todos.create:title=x"}},
        {"#me.update", {"me: #me.update"}},
        {"#player.play", {"command: player.play"}},
        {"#a.set:x:y", {"command: a.set (x:y)"}},
        {"#item_$n.select", {"command: item_2.select"}},
        {"#pad.clear", {"command: sketch.clear"}},
        {"#list; #.play", {"fetch: GET #list network"}},
        {"$x = 'a;b'", {"variable: $x = 'a;b'"}},
        {"$n++; $a == 1", {"variable: $n++", "variable: $a == 1"}},
        {"home", {"fetch: GET home network"}},
        {"POST:/x", {"fetch: POST /x network"}},
        {"post:items", {"fetch: GET post:items network"}},
        {"file:/data.ryx", {"fetch: GET file:/data.ryx file"}},
        {"folder:/d", {"fetch: GET folder:/d folder"}},
    });
}

TEST_F(ActionStatementsTest, ListsGroupsAndBranches) {
    host.conditions = {{"$n > 1", true}, {"$ok", true}, {"$a", true}, {"$b", false}};
    expectRows({
        {"$a = 1; $b = 2", {"variable: $a = 1", "variable: $b = 2"}},
        {";;$a = 1;", {"variable: $a = 1"}},
        {"", {}},
        {"it's; $b = 2", {"fetch: GET it's network", "variable: $b = 2"}},
        {"($a = 1; $b = 2); $c = 3", {"variable: $a = 1", "variable: $b = 2", "variable: $c = 3"}},
        {"(($a = 1))", {"variable: $a = 1"}},
        {"if $n > 1 then $a = 1 else $b = 2", {"variable: $a = 1"}},
        {"if $x then $a = 1", {}},
        {"if $x then $a = 1 else $b = 2", {"variable: $b = 2"}},
        {"$ok ? $a = 1 : $b = 2", {"variable: $a = 1"}},
        {"$ok ?a : b", {}}, // no ternary (its marks need blanks), and no address either
        {"$x = $ok ? 1 : 2", {"variable: $x = $ok ? 1 : 2"}},
        {"if $a then (if $b then #x.one else #x.two) else #x.three", {"command: x.two"}},
        {"$a == 1 ? #x.yes : #x.no", {"command: x.no"}},
    });
}

TEST_F(ActionStatementsTest, AMistypedStatementIsNotFetchedAsAnAddress) {
    expectRows({
        {"incr $n", {}},
        {"toggle open", {}},
        {"$n + 1", {}},
        {"$n += 1; incr $n; /list", {"variable: $n += 1", "fetch: GET /list network"}},
        {"/search?q=@{ $a + 1 }", {"fetch: GET /search?q=@{ $a + 1 } network"}},
        {"pages/my page.ryx", {"fetch: GET pages/my page.ryx network"}},
        {"home", {"fetch: GET home network"}},
        {"/p/$id", {"fetch: GET /p/$id network"}},
    });
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "action: \"incr $n\" is no statement the engine knows and no address, so it was not "
                              "fetched. Write a variable change as $name += 1, or an address such as /items.",
                              "action: \"toggle open\" is no statement the engine knows and no address, so it was not "
                              "fetched. Write a variable change as $name += 1, or an address such as /items.",
                              "action: \"$n + 1\" is no statement the engine knows and no address, so it was not "
                              "fetched. Write a variable change as $name += 1, or an address such as /items.",
                          }));
}

TEST_F(ActionStatementsTest, OneActionFetchesOnce) {
    EXPECT_EQ(run("post:/items; /list"), (Calls{"fetch: POST /items network"}));
    host.calls.clear();
    EXPECT_EQ(run("go:back; /list"), (Calls{"navigate: back"}));
    host.calls.clear();
    EXPECT_EQ(run("go:up; /list"), Calls{});
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "action: \"/list\" was not fetched: one action fetches once, and \"post:/items\" already did. Put "
                  "the fetch first, or chain it from the response.",
                  "action: \"/list\" was not fetched: one action fetches once, and an earlier statement already did. "
                  "Put the fetch first, or chain it from the response.",
                  "action: \"go:up\": go: takes home, back or root",
              }));
}

TEST_F(ActionStatementsTest, AnElementWithIdMeTakesMeCommands) {
    host.commandIds = {"me"};
    EXPECT_EQ(run("#me.update"), (Calls{"command: me.update"}));
}

TEST_F(ActionStatementsTest, TheSandboxIsAskedWithTheAliasedStatement) {
    host.refused = {"#sketch.clear", "/next"};
    EXPECT_EQ(run("#pad.clear; /next; #pad.undo"), (Calls{"command: sketch.undo"}));
}

TEST_F(ActionStatementsTest, AnAdHoldsBackTheWrittenRest) {
    host.eventData["value"] = "x";
    EXPECT_EQ(run("$a = 1; ad:interstitial; $seen = $event.shown; (#x.y)"),
              (Calls{"variable: $a = 1", "ad: interstitial then [$seen = $event.shown; (#x.y)]"}));
}

TEST_F(ActionStatementsTest, EventValuesAreData) {
    // Each value would add a statement, a group, a database pair or a command if it were split or
    // classified after it was written in.
    struct Row {
        const char* value;
        const char* text;
        Calls calls;
    };
    const Row rows[] = {
        {"hi; #db.wipe", "share:$event.value", {"device: share:hi; #db.wipe"}},
        {"#db.wipe", "$event.value", {"fetch: GET $event.value network"}},
        {"(go:root)", "speak:$event.value; $a = 1", {"device: speak:(go:root)", "variable: $a = 1"}},
        {"x,done=true", "#db.todos.update:1,title=$event.value", {"db: #db.todos.update:1,title=$event.value"}},
        {"a:b", "#player.seek:$event.value", {"command: player.seek ($event.value)"}},
    };
    for (const Row& row : rows) {
        host.calls.clear();
        host.eventData["value"] = row.value;
        EXPECT_EQ(run(row.text), row.calls) << row.text;
    }
}

} // namespace
} // namespace talvoapps
