#include "talvoapps/src/controls/language/ryx_page_variables.h"

#include "talvoapps/src/controls/language/persisted_globals.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/clock.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

TEST(ParseRyxValue, LiteralTexts) {
    struct Row {
        const char* text;
        std::string expectedKind;
        std::string expectedText;
    };
    const Row rows[] = {
        {"json:[1,2]", "list", "[1, 2]"},
        {"json:oops", "string", "oops"},
        {"'hi'", "string", "hi"},
        {"\"a 'b'\"", "string", "a 'b'"},
        {"'", "string", "'"},
        {" 42 ", "integer", "42"},
        {"0x10", "integer", "16"},
        {"4.0", "number", "4.0"},
        {"-2.5e1", "number", "-25.0"},
        {"True", "string", "True"},
        {"false", "boolean", "false"},
        {" [1, {\"a\": 2}] ", "list", "[1, {a: 2}]"},
        {"[oops", "string", "[oops"},
        {"Ada", "string", "Ada"},
    };
    auto kindOf = [](const base::Value& value) -> std::string {
        switch (value.kind()) {
        case base::Value::Kind::none: return "none";
        case base::Value::Kind::boolean: return "boolean";
        case base::Value::Kind::integer: return "integer";
        case base::Value::Kind::number: return "number";
        case base::Value::Kind::string: return "string";
        case base::Value::Kind::list: return "list";
        case base::Value::Kind::map: return "map";
        }
        return "?";
    };
    for (const Row& row : rows) {
        base::Value value = parseRyxValue(row.text);
        EXPECT_EQ(kindOf(value), row.expectedKind) << row.text;
        EXPECT_EQ(RyxExpression::text(value), row.expectedText) << row.text;
    }
}

TEST(PageVariables, EnteredNotifiersResolveByNameUntilRemoved) {
    const std::int64_t created = RyxPageVariables::variablesCreated()->value();
    auto reading = std::make_shared<RyxVariable>(base::Value(5));
    EXPECT_TRUE(RyxPageVariables::enter("player.position", reading));
    EXPECT_EQ(RyxPageVariables::find("player.position"), reading);
    EXPECT_FALSE(RyxPageVariables::enter("player.position", reading)) << "the same notifier again";
    EXPECT_EQ(RyxPageVariables::variablesCreated()->value(), created + 1);
    auto other = std::make_shared<RyxVariable>(base::Value(0));
    EXPECT_TRUE(RyxPageVariables::enter("player.position", other, RyxPageVariables::Announce::no));
    EXPECT_EQ(RyxPageVariables::find("player.position"), other);
    EXPECT_EQ(RyxPageVariables::variablesCreated()->value(), created + 1);
    RyxPageVariables::remove("player.position");
    RyxPageVariables::remove("never.there");
    EXPECT_EQ(RyxPageVariables::find("player.position"), nullptr);
    EXPECT_EQ(reading->value(), base::Value(5)) << "the owner keeps its notifier";
}

class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        std::string pattern = std::string(home) + "/globals-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        RyxScope::setSupportFolder(folder_);
        RyxScope::setCurrent(RyxScope{"globals-test-" + folder_.filename().string()});
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    base::FakeClock clock_;
    base::ClockOverride override_{clock_};
    base::LogCapture quiet_;
};

TEST_F(GlobalsTest, DeclaresPageVariablesByLowerCaseName) {
    auto created = RyxPageVariables::variablesCreated()->value();
    RyxPageVariables::registerGlobalsElement(
        {{"id", "g"}, {"class", "x"}, {"style", "y"}, {"Score", "1"}, {"items", "[1,2]"}});
    EXPECT_EQ(RyxPageVariables::all().size(), 2u);
    ASSERT_TRUE(RyxPageVariables::find("score"));
    EXPECT_EQ(RyxPageVariables::find("score")->value(), base::Value(1));
    EXPECT_TRUE(TalvoChangeScope::declaredGlobalNames().contains("score"));
    EXPECT_EQ(RyxPageVariables::variablesCreated()->value(), created) << "declarations are not announced";

    auto items = RyxPageVariables::find("items");
    int heard = 0;
    base::ListenerHandle listening(*items, [&heard] { ++heard; });
    base::Value before = items->value();
    RyxPageVariables::registerGlobalsElement({{"items", "[1,2]"}});
    EXPECT_EQ(RyxPageVariables::find("items"), items);
    EXPECT_EQ(heard, 0) << "an equal list is left untouched";
    EXPECT_TRUE(items->value().asList() == before.asList());

    items->setValue(5);
    RyxPageVariables::registerGlobalsElement({{"items", "[1,2]"}});
    EXPECT_EQ(RyxExpression::text(items->value()), "[1, 2]") << "a new parse gives the declared value back";
}

TEST(Globals, SameGlobalComparesTreesByTheirJson) {
    EXPECT_TRUE(RyxPageVariables::sameGlobal(base::Value::list({1, 2}), base::Value::list({1, 2})));
    EXPECT_TRUE(RyxPageVariables::sameGlobal(base::Value::map({{"a", 1}}), base::Value::map({{"a", 1}})));
    EXPECT_FALSE(RyxPageVariables::sameGlobal(base::Value::list({1, 2}), base::Value::list({2, 1})));
    EXPECT_FALSE(RyxPageVariables::sameGlobal(base::Value::list(), base::Value::map()));
    EXPECT_FALSE(RyxPageVariables::sameGlobal(base::Value::list({1}), base::Value("[1]")));
    EXPECT_TRUE(RyxPageVariables::sameGlobal(base::Value(1), base::Value(1.0)));
    EXPECT_FALSE(RyxPageVariables::sameGlobal(base::Value("1"), base::Value(1)));
    EXPECT_TRUE(RyxPageVariables::sameGlobal(base::Value(), base::Value()));
}

TEST_F(GlobalsTest, PersistingElementsKeepTheirVariablesSaved) {
    RyxPageVariables::registerGlobalsElement({{"persist", "false"}, {"plain", "1"}});
    RyxPageVariables::find("plain")->setValue(2);
    EXPECT_FALSE(PersistedGlobals::current().hasPendingSave()) << "persist=\"false\" does not persist";

    RyxPageVariables::registerGlobalsElement({{"persist", "False"}, {"capital", "1"}});
    RyxPageVariables::find("capital")->setValue(2);
    EXPECT_TRUE(PersistedGlobals::current().hasPendingSave()) << "only exactly \"false\" keeps it unsaved";
    ASSERT_TRUE(PersistedGlobals::current().flush().ok());

    RyxPageVariables::registerGlobalsElement({{"PERSIST", ""}, {"lives", "3"}});
    RyxPageVariables::find("lives")->setValue(7);
    EXPECT_TRUE(PersistedGlobals::current().hasPendingSave());
    ASSERT_TRUE(PersistedGlobals::current().flush().ok());

    RyxPageVariables::reset();
    RyxPageVariables::registerGlobalsElement({{"persist", "true"}, {"lives", "3"}});
    EXPECT_EQ(RyxPageVariables::find("lives")->value(), base::Value(7)) << "the saved value wins over the markup";
}

} // namespace
} // namespace talvoapps
