#include "talvoapps/src/controls/language/ryx_variable_actions.h"

#include "element_vars_support.h"
#include "expression_test_support.h"

#include "base/notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// "int:3", "text:a-b", "bool:true", "none:", "list:[1, 2]".
std::string kindAndText(const base::Value& value) { return testing::describe(RyxResult<base::Value>(value)); }

struct ActionCase {
    const char* statement;
    const char* target;
    const char* expected; // the target's value afterwards
};

// Each case starts from the same variables.
void prepare(testing::ElementVars& vars) {
    vars.set("count", 5);
    vars.set("total", 1);
    vars.set("left", 10);
    vars.set("used", 3);
    vars.set("n", 5);
    vars.set("three", 3);
    vars.set("msg", "old");
    vars.set("list", base::Value::list({1, 2}));
    vars.set("names", base::Value::list({"a", "b"}));
    vars.set("yes", "yes");
    vars.set("on", true);
    vars.set("name", "Ann");
}

TEST(VariableActions, StatementForms) {
    const ActionCase cases[] = {
        {"$count++", "count", "int:6"},
        {"$count--", "count", "int:4"},
        {"$count --", "count", "int:4"},
        {"$total += 2.5", "total", "double:3.5"},
        {"$left -= $used * 2", "left", "int:4"},
        {"$left-= 1", "left", "int:9"},
        {"$Count = 7", "count", "int:7"},
        {"$msg = hello world", "msg", "text:hello world"},
        {"$msg = 'a-b'", "msg", "text:a-b"},
        {"$msg = \"x; y\"", "msg", "text:x; y"},
        {"$msg = a-b", "msg", "text:old"},
        {"$msg = 2 +", "msg", "text:old"},
        {"$msg = 42", "msg", "int:42"},
        {"$msg = [1, 2]", "msg", "list:[1, 2]"},
        {"$msg = Hi $name!", "msg", "text:Hi Ann!"},
        {"$msg = $missing", "msg", "text:$missing"},
        {"$label = $three > 1 ? 'items' : 'item'", "label", "text:items"},
        {"$label = $count * 2", "label", "int:10"},
        {"$copy = $names", "copy", "list:[a, b]"},
        {"$copy = $list", "copy", "list:[1, 2]"},
        // A logical right side is a condition: the value is the boolean.
        {"$big = $n > 3", "big", "bool:true"},
        {"$big = $n + 1 > 9", "big", "bool:false"},
        {"$both = $on && $n >= 5", "both", "bool:true"},
        {"$same = $name == 'Ann'", "same", "bool:true"},
        {"$s = 'a > b'", "s", "text:a > b"},
        {"$s = $name + ' > x'", "s", "text:Ann > x"},
        // Negation assigns not the named variable; only true turns into false.
        {"$a = !$on", "a", "bool:false"},
        {"$a = !$yes", "a", "bool:true"},
        {"$a = !$nothing", "a", "bool:true"},
        {"$on = !$on", "on", "bool:false"},
        {"$yes = ! $yes", "yes", "bool:true"},
        {"$nobody = 1", "nobody", "int:1"},
        {"$a = 1; $b = $a + 1", "b", "int:2"},
    };
    for (const ActionCase& c : cases) {
        testing::ElementVars vars;
        prepare(vars);
        vars.run(c.statement);
        EXPECT_EQ(kindAndText(vars.value(c.target)), c.expected) << c.statement;
    }
}

TEST(VariableActions, CountingCreatesAndNegationLeavesItsSourceAlone) {
    testing::ElementVars vars;
    vars.run("$clicks++");
    EXPECT_EQ(vars.value("clicks"), base::Value(1));
    vars.run("$clicks++");
    EXPECT_EQ(vars.value("clicks"), base::Value(2));

    vars.set("b", false);
    vars.set("a", false);
    vars.run("$a = !$b");
    EXPECT_EQ(vars.value("a"), base::Value(true));
    EXPECT_EQ(vars.value("b"), base::Value(false)) << "b is read, never written";
    vars.run("$a = !$b");
    EXPECT_EQ(vars.value("a"), base::Value(true)) << "the same b gives the same a";
}

TEST(VariableActions, MalformedStatementsDoNothing) {
    const char* statements[] = {
        "$",
        "$ = 1",
        "$=",
        "$x =",
        "$x = ",
        "$x +=",
        "$$x = 1",
        "x = 1",
        "$x = ((((",
        "$x = 1 +* 2",
        "$x == 1",
        "$x = ? :",
        "$x = !",
        "$x = !$",
        "$x = 'unclosed",
        "$x = $x ? $x : $x ? : ",
    };
    for (const char* statement : statements) {
        testing::ElementVars vars;
        vars.run(statement);
        base::Value x = vars.value("x");
        EXPECT_TRUE(x.isNone() || x.isString()) << statement; // nothing, or the text as written
    }
}

TEST(VariableActions, FailedArithmeticCreatesNothing) {
    testing::ElementVars vars;
    vars.run("$ghost = 1 / 0");
    EXPECT_FALSE(vars.getVar("ghost"));
    vars.run("$system.x = 1");
    EXPECT_FALSE(vars.getVar("system.x"));
}

TEST(VariableActions, PathTargetsWriteIntoTheirMap) {
    testing::ElementVars vars;
    base::Value user = base::Value::map({{"name", "Bob"}});
    vars.set("user", user);
    vars.run("$user.name = 'Ada'");
    EXPECT_EQ(user.asMap()->get("name"), base::Value("Ada"));
}

TEST(VariableActions, EqualValuesNotifyNobody) {
    testing::ElementVars vars;
    auto count = vars.set("count", 3);
    int heard = 0;
    base::ListenerHandle listening(*count, [&heard] { ++heard; });
    vars.run("$count = 3");
    vars.run("$count += 0");
    EXPECT_EQ(heard, 0);
    vars.run("$count++");
    EXPECT_EQ(heard, 1);
}

TEST(VariableActions, DarkModeAssignmentsSwitchTheScheme) {
    std::vector<std::string> switched;
    RyxVariableActions::darkModeSetter.set([&switched](std::string_view value) { switched.emplace_back(value); });
    testing::ElementVars vars;
    vars.run("$darkmode = true");
    vars.run("$Dark_Mode = 'Auto'");
    vars.run("$dark-mode = !$dark-mode");
    RyxVariableActions::darkModeSetter.reset();
    EXPECT_EQ(vars.value("darkmode"), base::Value(true));
    EXPECT_EQ(switched, (std::vector<std::string>{"true", "auto", "true"}));
}

// An event value or a variable's value is data: whatever it holds, it adds no statements, no
// references and no quotes of its own.
TEST(VariableActions, ValuesAreData) {
    struct DataCase {
        base::Value event;
        const char* statement;
        const char* target;
        const char* expected;
    };
    const DataCase cases[] = {
        {"$secret", "$msg = $event.value", "msg", "text:$secret"},
        {"x; $secret = 1", "$msg = $event.value", "msg", "text:x; $secret = 1"},
        {"a'; $secret = 'b", "$msg = $event.value", "msg", "text:a'; $secret = 'b"},
        {"hello world", "$msg = $event.value", "msg", "text:hello world"},
        {"3.5 kg", "$msg = $event.value", "msg", "text:3.5 kg"},
        {"42", "$msg = $event.value", "msg", "int:42"},
        {2.25, "$msg = $event.value", "msg", "double:2.25"},
        {"41", "$n = $event.value + 1", "n", "int:42"},
        {"$secret", "$n = $event.value + 1", "n", "none:"},
        {"Ann", "$ok = $event.value == 'Ann'", "ok", "bool:true"},
        {base::Value(), "$msg = $event.value", "msg", "text:old"},
        {base::Value::list({"p", "q"}), "$msg = $event.value", "msg", "list:[p, q]"},
    };
    for (const DataCase& c : cases) {
        testing::ElementVars vars;
        vars.set("msg", "old");
        auto secret = vars.set("secret", "kept");
        vars.events.setEventData("value", c.event);
        vars.run(c.statement);
        EXPECT_EQ(kindAndText(vars.value(c.target)), c.expected) << c.statement << " with " << kindAndText(c.event);
        EXPECT_EQ(secret->value(), base::Value("kept")) << c.statement;
    }

    testing::ElementVars vars;
    vars.set("secret", "S");
    vars.set("note", "$secret; $x = 1");
    vars.run("$copy = $note");
    EXPECT_EQ(vars.value("copy"), base::Value("$secret; $x = 1"));
    EXPECT_FALSE(vars.getVar("x"));
}

} // namespace
} // namespace talvoapps
