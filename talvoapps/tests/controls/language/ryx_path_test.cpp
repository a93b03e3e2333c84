#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"

#include "talvoapps/src/controls/language/ryx_expression.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using base::Value;

std::string show(const Value& value) { return value.isNone() ? "(none)" : RyxExpression::text(value); }

TEST(ResolveRyxPath, WalksMapsListsAndTexts) {
    Value user = Value::map({{"Name", "Ann"}, {"tags", Value::list({"a", "b"})}, {"nothing", Value()}, {"Ölpreis", 3}});
    Value counted = Value::map({{"count", 5}});
    Value numbers = Value::list({10, 20, 30});
    struct Row {
        Value value;
        std::string path;
        std::string expected;
    } rows[] = {
        {user, "name", "Ann"}, // a key that differs in case
        {user, "Name", "Ann"},
        {user, "tags.last", "b"},
        {user, "tags.length", "2"},
        {user, "ölpreis", "3"}, // letter case beyond ASCII
        {user, "length", "4"},  // entries of a map without such a key
        {user, "nothing", "(none)"},
        {user, "nothing.length", "(none)"},
        {user, "missing", "(none)"},
        {counted, "count", "5"}, // an existing key wins over the count
        {numbers, "1", "20"},
        {numbers, "0x2", "30"},
        {numbers, "3", "(none)"},
        {numbers, "-1", "(none)"},
        {numbers, "x", "(none)"},
        {numbers, "first", "10"},
        {numbers, "count", "3"},
        {Value::list(), "first", "(none)"},
        {Value::list(), "last", "(none)"},
        {"hello", "length", "5"},
        {"héllo 😀", "length", "8"}, // UTF-16 code units: é is one, the emoji two
        {"hello", "upper", "(none)"},
        {42, "length", "(none)"},
        {Value(), "x", "(none)"},
    };
    for (const auto& row : rows) EXPECT_EQ(show(resolveRyxPath(row.value, row.path)), row.expected) << row.path;
    EXPECT_EQ(show(resolveRyxPath(numbers, std::span<const std::string>())), "[10, 20, 30]");
}

TEST(PathHooksTest, RelationResolverCrossesRelationshipsBeforeCounting) {
    Value author = Value::map({{"name", "Ann"}});
    Value todos = Value::list({Value::map({{"title", "Milk"}})});
    auto resolver = RyxPathHooks::relationResolver.scoped(
        [&](const base::MapPtr& row, std::string_view segment) -> std::optional<Value> {
            if (row->contains("author_id") && (segment == "author" || segment == "length")) return author;
            if (row == author.asMap() && segment == "todos") return todos;
            return std::nullopt;
        });
    Value todo = Value::map({{"title", "Milk"}, {"author_id", 1}});
    EXPECT_EQ(show(resolveRyxPath(todo, "author.name")), "Ann");
    EXPECT_EQ(show(resolveRyxPath(todo, "length.name")), "Ann");
    EXPECT_EQ(show(resolveRyxPath(todo, "author.todos.first.title")), "Milk");
    EXPECT_EQ(show(resolveRyxPath(todo, "editor")), "(none)");
    EXPECT_EQ(show(resolveRyxPath(author, "length")), "1");
}

TEST(RyxWords, PluralAndSingular) {
    struct Row {
        const char* word;
        const char* plural;
        const char* singular;
    } rows[] = {
        {"Key", "keys", "key"},
        {"category", "categories", "category"},
        {"day", "days", "day"},
        {"box", "boxes", "box"},
        {"dish", "dishes", "dish"},
        {"church", "churches", "church"},
        {"y", "ys", "y"},
        {"Categories", "categorieses", "category"},
        {"boxes", "boxeses", "box"},
        {"todos", "todoses", "todo"},
        {"bus", "buses", "bu"},
        {"address", "addresses", "address"},
        {"ties", "tieses", "ty"},
        {"s", "ses", "s"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pluralizeRyx(row.word), row.plural) << row.word;
        EXPECT_EQ(singularizeRyx(row.word), row.singular) << row.word;
    }
}

/// page ← loop ← instance, as a user tag used inside a loop.
struct ScopeChain {
    RyxVariablePtr title = makeVariable("App title");
    RyxVariablePtr item = makeVariable(Value::map({{"title", "Milk"}}));
    RyxVariablePtr instanceTitle = makeVariable("Card title");
    std::shared_ptr<RyxVarScope> page;
    std::shared_ptr<RyxVarScope> loop;
    std::shared_ptr<RyxVarScope> instance;

    ScopeChain() {
        page = std::make_shared<RyxVarScope>(RyxVarScope::Frame{.vars = {{"title", title}}});
        loop = std::make_shared<RyxVarScope>(
            RyxVarScope::Frame{.vars = {{"item", item}}, .parent = page, .aliases = {{"todo", "item"}}});
        instance = std::make_shared<RyxVarScope>(
            RyxVarScope::Frame{.vars = {{"title", instanceTitle}}, .parent = loop, .instance = true});
    }
};

TEST(RyxVarScope, LookupThroughFramesAndAppPrefix) {
    ScopeChain chain;
    EXPECT_EQ(RyxVarScope::lookupIn(chain.instance.get(), "item"), chain.item);
    EXPECT_EQ(RyxVarScope::lookupIn(chain.instance.get(), "title"), chain.instanceTitle);
    EXPECT_EQ(RyxVarScope::lookupIn(chain.instance.get(), "app.title"), chain.title);
    EXPECT_EQ(RyxVarScope::lookupIn(chain.instance.get(), "title", SkipInstances::yes), chain.title);
    // Outside an instance "app.title" is a name like any other.
    EXPECT_EQ(RyxVarScope::lookupIn(chain.loop.get(), "app.title"), nullptr);
    EXPECT_EQ(RyxVarScope::lookupIn(chain.loop.get(), "missing"), nullptr);
    EXPECT_EQ(RyxVarScope::lookupIn(nullptr, "title"), nullptr);
    EXPECT_TRUE(RyxVarScope::insideInstance(chain.instance.get()));
    EXPECT_FALSE(RyxVarScope::insideInstance(chain.loop.get()));
}

TEST(RyxVarScope, AliasesReplaceTheHeadOnce) {
    ScopeChain chain;
    auto inner = std::make_shared<RyxVarScope>(RyxVarScope::Frame{.parent = chain.loop, .aliases = {{"item", "todo"}}});
    struct Row {
        const RyxVarScope* scope;
        const char* name;
        const char* expected;
    } rows[] = {
        {inner.get(), "item.title", "todo.title"}, // the nearest frame decides; "todo" is not replaced again
        {inner.get(), "todo", "item"},             // the inner frame lacks "todo": the loop frame decides
        {chain.loop.get(), "todo.done.x", "item.done.x"},
        {chain.loop.get(), "other.todo", "other.todo"},
        {nullptr, "todo", "todo"},
    };
    for (const auto& row : rows) EXPECT_EQ(RyxVarScope::aliased(row.scope, row.name), row.expected) << row.name;
}

TEST(RyxVarScope, DottedLookupGivesOneFollowingPathNotifier) {
    ScopeChain chain;
    auto first = RyxVarScope::lookupIn(chain.instance.get(), "item.title");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RyxVarScope::lookupIn(chain.instance.get(), "item.title"), first);
    EXPECT_EQ(show(first->value()), "Milk");

    int heard = 0;
    base::ListenerHandle listening(*first, [&] { ++heard; });
    chain.item->setValue(Value::map({{"title", "Bread"}}));
    EXPECT_EQ(show(first->value()), "Bread");
    chain.item->setValue(Value::map({{"title", "Bread"}})); // a new map, the same title: silent
    EXPECT_EQ(heard, 1);
}

TEST(PathHooksTest, AssignmentThroughAPath) {
    enum class Db { none, accepts, refuses, notARow };
    struct Row {
        const char* name;
        Db db;
        Value base;
        std::vector<std::string> path;
        RyxPathWrite expected;
        std::string baseAfter;
    } rows[] = {
        {"plain map gets the entry in place",
         Db::none,
         Value::map({{"a", 1}}),
         {"b"},
         RyxPathWrite::written,
         "{a: 1, b: 5}"},
        {"not a row: the map is written", Db::notARow, Value::map({{"a", 1}}), {"a"}, RyxPathWrite::written, "{a: 5}"},
        {"database stores it", Db::accepts, Value::map({{"id", 1}}), {"done"}, RyxPathWrite::written, "{id: 1}"},
        {"database refuses", Db::refuses, Value::map({{"id", 1}}), {"id"}, RyxPathWrite::refused, "{id: 1}"},
        {"nested map",
         Db::refuses,
         Value::map({{"u", Value::map({{"n", 1}})}}),
         {"u", "n"},
         RyxPathWrite::written,
         "{u: {n: 5}}"},
        {"list item in range", Db::none, Value::list({1, 2}), {"1"}, RyxPathWrite::written, "[1, 5]"},
        {"list index out of range", Db::none, Value::list({1, 2}), {"2"}, RyxPathWrite::refused, "[1, 2]"},
        {"negative list index", Db::none, Value::list({1, 2}), {"-1"}, RyxPathWrite::refused, "[1, 2]"},
        {"into a text", Db::none, "abc", {"length"}, RyxPathWrite::refused, "abc"},
        {"into nothing", Db::none, Value::map(), {"missing", "x"}, RyxPathWrite::refused, "{}"},
    };
    for (const auto& row : rows) {
        std::function<RyxPathHooks::RowFieldWriter> writer;
        if (row.db != Db::none) {
            writer = [db = row.db](const base::MapPtr&, std::string_view, const Value&) {
                return db == Db::accepts   ? RyxRowWrite::written
                       : db == Db::refuses ? RyxRowWrite::refused
                                           : RyxRowWrite::notARow;
            };
        }
        auto database = RyxPathHooks::rowFieldWriter.scoped(std::move(writer));
        auto base = makeVariable(row.base);
        int baseHeard = 0;
        base::ListenerHandle baseListening(*base, [&] { ++baseHeard; });
        PathNotifier path(base, row.path);
        Value before = path.value();
        int heard = 0;
        base::ListenerHandle listening(path, [&] { ++heard; });

        EXPECT_EQ(path.write(5), row.expected) << row.name;
        EXPECT_EQ(RyxExpression::text(base->value()), row.baseAfter) << row.name;
        EXPECT_EQ(baseHeard, 0) << row.name;
        if (row.expected == RyxPathWrite::written) {
            EXPECT_EQ(show(path.value()), "5") << row.name;
            EXPECT_EQ(heard, 1) << row.name;
        } else {
            EXPECT_TRUE(deepEquals(path.value(), before)) << row.name;
            EXPECT_EQ(heard, 0) << row.name;
        }
    }
}

TEST(PathNotifier, NeverMakesAListOrMapHoldItself) {
    auto user = makeVariable(Value::map({{"friends", Value::list({1})}}));
    PathNotifier self(user, {"self"});
    EXPECT_EQ(self.write(user->value()), RyxPathWrite::refused);
    PathNotifier first(user, {"friends", "0"});
    EXPECT_EQ(first.write(Value::list({Value::map({{"back", user->value()}})})), RyxPathWrite::refused);
    EXPECT_EQ(first.write(Value::list({user->value().get("other")})), RyxPathWrite::written);
    EXPECT_EQ(RyxExpression::text(user->value()), "{friends: [[]]}");
}

TEST(PathNotifier, AssignThroughTheVariableTypeAndDispose) {
    auto base = makeVariable(Value::map({{"name", "Ann"}}));
    auto path = std::make_shared<PathNotifier>(base, std::vector<std::string>{"name"});
    RyxVariablePtr asVariable = path;
    asVariable->setValue("Bo");
    EXPECT_EQ(show(base->value()), "{name: Bo}");

    path->dispose();
    base->setValue(Value::map({{"name", "Cy"}}));
    EXPECT_EQ(show(path->value()), "Bo");
}

} // namespace
} // namespace talvoapps
