/*
 * Checks a query engine that filters, orders and pages lists of map rows by a where text and an
 * order text. Some tests compare fixed tables with expected results. Others draw rows and wheres
 * from seeded generators and compare two ways to one answer: a page against a slice of the whole
 * order, one prepared condition against a reading per row, and a generated tree's own plain
 * reading against the engine's reading of its text. Warnings pass through the fixture's sink into
 * a vector shared by the steps of a test, so it has to be emptied before a step whose exact
 * messages are compared.
 */
#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include "talvoapps/src/controls/language/ryx_arithmetic.h"
#include "talvoapps/src/controls/language/ryx_expression.h"

#include "base/ascii.h"
#include "base/notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace talvoapps {
namespace {

using base::Value;

/// The value of `column` of each row, joined by ",".
std::string column(const base::ValueList& rows, std::string_view name) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += ",";
        Value value = row.get(name);
        // An absent value shows as "-", so a kept row that lacks the column still has a place in
        // the joined text and can't be mistaken for a dropped row.
        out += value.isNone() ? "-" : RyxExpression::text(value);
    }
    return out;
}

base::ValueList numbered(int count) {
    base::ValueList rows;
    for (int i = 1; i <= count; ++i) rows.push_back(Value::map({{"n", i}}));
    return rows;
}

// Gives each test its own list of collected messages. The sink captures `this` and copies the
// message into a string, so what it collects doesn't depend on the viewed text living on after the
// call.
class RyxQueryTest : public ::testing::Test {
protected:
    RyxQueryEngine::WarningSink sink = [this](std::string_view message) { warnings.emplace_back(message); };
    std::vector<std::string> warnings;
};

TEST_F(RyxQueryTest, OrderOffsetAndLimit) {
    base::ValueList todos = {
        Value::map({{"title", "b"}, {"priority", 1}, {"due", 3}}),
        Value::map({{"title", "a"}, {"priority", 2}}),
        Value::map({{"title", "c"}, {"priority", 2}, {"due", 1}}),
        Value::map({{"title", "d"}, {"priority", 1}, {"due", 2}}),
    };
    // One query and the titles it should give; nullopt leaves an option unset. With "title" the
    // order is a,b,c,d, so offset 1 and limit 2 give "b,c", and offset 4 is past the end and gives
    // nothing. A negative offset starts at the first row, a negative limit sets no bound, and an
    // order made of blanks and a comma keeps the input order.
    struct Row {
        std::optional<std::string> order;
        std::optional<std::int64_t> offset;
        std::optional<std::int64_t> limit;
        const char* titles;
    } rows[] = {
        {std::nullopt, std::nullopt, std::nullopt, "b,a,c,d"},
        {"  ,  ", std::nullopt, std::nullopt, "b,a,c,d"},
        {"priority desc, title", std::nullopt, std::nullopt, "a,c,b,d"},
        {"priority   DESC,title desc", std::nullopt, std::nullopt, "c,a,d,b"},
        {"priority asc", std::nullopt, std::nullopt, "b,d,a,c"}, // ties keep their input order
        {"due", std::nullopt, std::nullopt, "a,c,d,b"},          // a row without the column first
        {"due desc", std::nullopt, std::nullopt, "b,d,c,a"},
        {"title", 1, 2, "b,c"},
        {"title", 4, std::nullopt, ""},
        {"title", -3, 0, ""},
        {"title", std::nullopt, -1, "a,b,c,d"},
        {"title", std::nullopt, 9, "a,b,c,d"},
    };
    for (const auto& row : rows) {
        RyxQueryEngine::Options options{.order = row.order, .limit = row.limit, .offset = row.offset};
        auto result = RyxQueryEngine::apply(todos, sink, "", options);
        EXPECT_EQ(column(result, "title"), row.titles) << row.order.value_or("(none)");
    }
    EXPECT_EQ(column(todos, "title"), "b,a,c,d"); // the input list is left alone

    auto ten = numbered(10);
    // Pins the order of the steps: the where leaves 3 to 10, descending order makes that
    // 10,9,8,7,6 and on, offset 2 skips 10 and 9, and limit 3 takes 8,7,6. Paging before filtering
    // or ordering would give other numbers.
    RyxQueryEngine::Options page{.order = "n desc", .limit = 3, .offset = 2};
    EXPECT_EQ(column(RyxQueryEngine::apply(ten, sink, "n > 2", page), "n"), "8,7,6");
}

TEST_F(RyxQueryTest, MixedValuesSortAsAStrictWeakOrder) {
    // Numbers and numeric texts together by value, then other texts by code unit, then booleans,
    // then lists and maps; the absent value first.
    base::ValueList values = {
        "b", 9,   "10", "Zoe",    "adam", Value(), true, false, "1a", 2.5, "-3", Value::list({1}),
        "9", "é", "😀",  "\uFF5E", 1.0,    1,
    };
    // Each row carries its input position in "i", so the expected text shows where equal values
    // such as 1.0 and 1 ended up, which the values alone could not show.
    base::ValueList rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.push_back(Value::map({{"v", values[i]}, {"i", static_cast<std::int64_t>(i)}}));
    RyxQueryEngine::Options byValue{.order = "v"};
    auto sorted = RyxQueryEngine::apply(rows, sink, std::nullopt, byValue);
    // 1.0 and 1, and 9 and "9", are equal and keep their input order; the emoji's first UTF-16
    // unit (a surrogate) sorts before U+FF5E.
    EXPECT_EQ(column(sorted, "i"), "5,10,16,17,9,1,12,2,8,3,4,0,13,14,15,7,6,11");

    // Every shuffle sorts to the same order: the comparison is consistent.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        auto shuffled = rows;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // After a shuffle the input order of equal values is random, so "i" is added as a second
        // key. It puts 16 before 17 (1.0 and 1) again and leaves one right answer for each
        // shuffle.
        RyxQueryEngine::Options byValueThenIndex{.order = "v, i"};
        EXPECT_EQ(column(RyxQueryEngine::apply(shuffled, sink, std::nullopt, byValueThenIndex), "i"),
                  "5,10,16,17,9,1,12,2,8,3,4,0,13,14,15,7,6,11");
    }

    // Expected results are exactly -1, 0 or 1. The mixed cases guard against a cycle: compared
    // purely as text, "10" comes before "1a" and "1a" before "9", yet by number 9 comes before
    // "10". The large integer is 2^53 + 1, which rounds to 2^53 as a double, so comparing both as
    // doubles would call them equal.
    struct Pair {
        Value a;
        Value b;
        int expected;
    } pairs[] = {
        {"10", 9, 1},
        {"9", "10", -1},
        {"1a", "9", 1},
        {9, "1a", -1}, // no cycle of 9, "10", "1a"
        {Value(), Value(), 0},
        {Value(), "", -1},
        {false, true, -1},
        {static_cast<std::int64_t>(9007199254740993), 9007199254740992.0, 1}, // exact beyond 2^53
        {"Zoe", "adam", -1},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(RyxQueryEngine::compareValues(pair.a, pair.b), pair.expected) << RyxExpression::text(pair.a);
        // Swapping the sides must flip the sign. A comparison without this symmetry breaks the
        // strict weak order that standard sorting needs.
        EXPECT_EQ(RyxQueryEngine::compareValues(pair.b, pair.a), -pair.expected) << RyxExpression::text(pair.a);
    }
}

// A page of the order (offset and limit) is the same slice of the whole order, for rows of mixed
// values, many of them equal on the keys, texts that differ past ASCII included.
TEST_F(RyxQueryTest, APageOfTheOrderIsThatSliceOfTheWholeOrder) {
    const base::ValueList values = {"a", "b", "ab", "é", "e\xCC\x81", "😀", "\uFF5E", 1, 2.5, "2", true, Value()};
    std::mt19937 random(11);
    // Draws an index from 0 to n - 1. Here n must be at least 1, since n - 1 would wrap around for
    // an unsigned zero.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        base::ValueList rows;
        // From 0 to 39 rows, so an empty list is drawn too. With 12 values for "v" and 4 for "w",
        // longer lists are bound to repeat keys, and ties that fall across a page edge get tested.
        const std::size_t count = pick(40);
        for (std::size_t i = 0; i < count; ++i)
            rows.push_back(Value::map(
                {{"v", values[pick(values.size())]}, {"w", values[pick(4)]}, {"i", static_cast<std::int64_t>(i)}}));
        const char* orders[] = {"v", "w desc, v", "v desc"};
        const std::string order = orders[pick(3)];
        // The unpaged result is the reference. It comes from the engine as well, so this test
        // checks that paging agrees with the full order, not that the order itself is right.
        const std::string whole = column(RyxQueryEngine::apply(rows, sink, std::nullopt, {.order = order}), "i");
        // The offset runs from -2 to 9 and the limit below from -1 to 10, which covers negative
        // values, a zero limit and pages that start or end past the last row.
        const auto offset = static_cast<std::int64_t>(pick(12)) - 2;
        const auto limit = static_cast<std::int64_t>(pick(12)) - 1;
        RyxQueryEngine::Options paged{.order = order, .limit = limit, .offset = offset};
        std::vector<std::string> ids;
        // Splits the joined ids at the commas. The loop runs one step past the last character so
        // that the final id is pushed too: "12,3" gives "12" at the comma and "3" at the end. An
        // empty text pushes nothing, because `at` is not beyond `from`.
        for (std::size_t at = 0, from = 0; at <= whole.size(); ++at) {
            if (at < whole.size() && whole[at] != ',') continue;
            if (at > from) ids.push_back(whole.substr(from, at - from));
            from = at + 1;
        }
        // A negative offset counts as 0 in the expected slice. Clamping before the cast matters,
        // as -2 turned into an unsigned size would be a huge index.
        const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(0, offset));
        std::string slice;
        // A negative limit leaves the slice unbounded. With offset 2 and limit 3 the loop takes
        // positions 2, 3 and 4, or fewer if the ids run out.
        for (std::size_t k = first; k < ids.size() && (limit < 0 || k < first + static_cast<std::size_t>(limit)); ++k)
            slice += (slice.empty() ? "" : ",") + ids[k];
        EXPECT_EQ(column(RyxQueryEngine::apply(rows, sink, std::nullopt, paged), "i"), slice)
            << order << " offset " << offset << " limit " << limit;
    }
}

TEST_F(RyxQueryTest, OneConditionForEveryRowAnswersAsEachRowAlone) {
    // Rows whose columns come and go and change case, holding values of every kind: the condition
    // prepared once must answer each row, and warn, as a condition read for that row alone.
    const base::ValueList values = {
        1, 2.5, "2", "b", "", true, false, Value(), Value::map({{"name", "Ann"}}), Value::list({1})};
    // "v" and "V" differ in case alone, so a row may hold one, the other or both. A condition that
    // remembers how it found a column in one row would go wrong on the next.
    const char* names[] = {"v", "V", "w", "owner"};
    const char* wheres[] = {
        "v > 1",        "v == 'b' || w", "!(v == w) && w != false", "owner.name == 'Ann'", "v contains 'b'", "v > $n",
        "round(v) > 1", "V == true",
    };
    auto n = std::make_shared<RyxVariable>(Value(1));
    RyxQueryEngine::Resolver resolver = [&](std::string_view name) -> RyxVariablePtr {
        return name == "n" ? n : nullptr;
    };
    std::mt19937 random(71);
    auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    for (int round = 0; round < 100; ++round) {
        base::ValueList rows;
        for (std::size_t i = 0, count = pick(30); i < count; ++i) {
            base::ValueMap row;
            // Sets up to three columns and may pick a name twice, so some rows are empty and the
            // set of columns changes from row to row.
            for (std::size_t k = 0, columns = pick(4); k < columns; ++k)
                row.set(names[pick(4)], values[pick(values.size())]);
            rows.push_back(Value::map(std::move(row)));
        }
        const char* where = wheres[pick(std::size(wheres))];
        std::string alone;
        std::vector<std::string> aloneWarnings;
        // The reference pass hands the where text over again for each row, so nothing prepared for
        // one row can carry over to the next.
        for (const Value& row : rows) {
            bool kept = RyxQueryEngine::matches(row, where, resolver, sink);
            alone += kept ? "1" : "0";
        }
        // Moves the first pass's messages aside and leaves `warnings` empty, since `aloneWarnings`
        // was empty before the swap. Without this the second pass would add to the first and the
        // lists could not match.
        aloneWarnings.swap(warnings);
        std::string together;
        // Built once outside the loop, because its reuse across rows of different shape is what is
        // being tested.
        RyxQueryEngine::Condition condition(where, resolver, sink);
        for (const Value& row : rows) together += condition.matches(row) ? "1" : "0";
        EXPECT_EQ(together, alone) << where;
        EXPECT_EQ(warnings, aloneWarnings) << where;
        warnings.clear();
    }
}

TEST_F(RyxQueryTest, WhereReadsColumnsAndVariables) {
    base::ValueList items = {
        Value::map({{"title", "Buy Milk"}, {"done", false}, {"price", "12"}}),
        Value::map({{"title", "Walk"}, {"done", true}, {"price", 8}}),
        Value::map({{"Title", "Read"}, {"Done", false}, {"price", "3.5"}}),
    };
    auto limit = std::make_shared<RyxVariable>(Value(10));
    RyxQueryEngine::Resolver resolver = [&](std::string_view name) -> RyxVariablePtr {
        return name == "limit" ? limit : nullptr;
    };
    // Column names match whatever their case: the third row holds "Done" and "Title", yet "done ==
    // false" keeps it. It prints as "-" because the plain lookup of "title" in the helper doesn't
    // find "Title". Numeric texts compare as numbers, so "12" is above 10, and `contains` ignores
    // case. A blank where keeps all rows.
    struct Row {
        const char* where;
        const char* titles;
    } rows[] = {
        {"done == false", "Buy Milk,-"},
        {"Done == true", "Walk"},
        {"price > 10", "Buy Milk"},
        {"price < $limit", "Walk,-"},
        {"title contains 'milk'", "Buy Milk"},
        {"title CONTAINS 'milk' || done", "Buy Milk,Walk"},
        {"   ", "Buy Milk,Walk,-"},
    };
    for (const auto& row : rows) {
        RyxQueryEngine::Options options{.resolver = resolver};
        EXPECT_EQ(column(RyxQueryEngine::apply(items, sink, row.where, options), "title"), row.titles) << row.where;
    }
    // No message may have come up, which also shows that the columns written in another case were
    // found and not reported as missing.
    EXPECT_TRUE(warnings.empty());
}

TEST_F(RyxQueryTest, UnknownColumnsDropRowsAndReport) {
    auto rows = numbered(2);
    // `round` is not taken as a function here: it is read as a column that the rows lack, so both
    // rows drop out and the message names it as "$__row.round".
    EXPECT_TRUE(RyxQueryEngine::apply(rows, sink, "round(n) > 3").empty());
    // Must be an ASSERT, because the next line calls front(), which is undefined on an empty
    // vector.
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.front().find("$__row.round"), std::string::npos) << warnings.front();
    warnings.clear();
    // A path of several segments is no unknown column: it reads as nothing.
    EXPECT_TRUE(RyxQueryEngine::apply(rows, sink, "owner.name == 'Ann'").empty());
}

TEST_F(RyxQueryTest, WhereFollowsRelationships) {
    // The hook supplies a value for the "author" segment, which is not stored in the rows, and
    // returns nullopt for other segments. Its result is kept in a variable for the length of the
    // test because both queries below depend on the hook.
    auto resolver = RyxPathHooks::relationResolver.scoped(
        [](const base::MapPtr& row, std::string_view segment) -> std::optional<Value> {
            if (segment != "author") return std::nullopt;
            return Value::map({{"name", row->get("author_id").asInt() == 1 ? "Ann" : "Bo"}});
        });
    base::ValueList posts = {
        Value::map({{"title", "x"}, {"author_id", 1}}),
        Value::map({{"title", "y"}, {"author_id", 2}}),
    };
    EXPECT_EQ(column(RyxQueryEngine::apply(posts, sink, "author.name == 'Ann'"), "title"), "x");
    // Order keys follow the relationship too: x has author Ann and y has Bo, so descending names
    // put y first.
    RyxQueryEngine::Options byAuthor{.order = "author.name desc"};
    EXPECT_EQ(column(RyxQueryEngine::apply(posts, sink, std::nullopt, byAuthor), "title"), "y,x");
}

TEST_F(RyxQueryTest, EachMessageOfAWhereIsReportedOncePerReadingAndAWhereThatIsNoConditionMatchesNothing) {
    const auto rows = numbered(40);
    // The expected messages quote the where after its columns were rewritten, so "n & 1" appears
    // as "$__row.n & 1". In the division case n - n is 0 for each row, so all 40 rows meet the
    // same error.
    struct Case {
        const char* where;
        const char* message;
    } cases[] = {
        {"n & 1", "Could not evaluate condition \"$__row.n & 1\": Single \"&\" (did you mean \"&&\"?)"},
        {"(", "Could not evaluate condition \"(\": Expected a value but the condition ended"},
        {"n == 'open", "Could not evaluate condition \"$__row.n == 'open\": Unterminated string"},
        {"n >", "Could not evaluate condition \"$__row.n >\": Expected a value but the condition ended"},
        {"size > 1", "Variable not found in condition: $__row.size"},
        {"n / (n - n) > 1", "Could not evaluate condition \"$__row.n / ($__row.n - $__row.n) > 1\": Division by zero"},
    };
    for (const Case& c : cases) {
        warnings.clear();
        EXPECT_TRUE(RyxQueryEngine::apply(rows, sink, c.where).empty()) << c.where;
        // One message for 40 rows: apply reports a repeated message once per call.
        EXPECT_EQ(warnings, std::vector<std::string>{c.message}) << c.where;
        // Row by row, each row reports it.
        warnings.clear();
        RyxQueryEngine::Condition condition(c.where, {}, sink);
        for (const Value& row : rows) EXPECT_FALSE(condition.matches(row)) << c.where;
        // Exactly one message per row also means that building the condition from a bad where
        // reports nothing by itself; the messages come from matches().
        EXPECT_EQ(warnings.size(), rows.size()) << c.where;
    }
    // Over no rows nothing is read, so nothing is reported.
    warnings.clear();
    EXPECT_TRUE(RyxQueryEngine::apply({}, sink, "n & 1").empty());
    EXPECT_TRUE(warnings.empty());
}

// ---- Random wheres over random rows, against a plain reading of the same wheres

// A where drawn as a tree, written as text, and read plainly: every part in reading order, both
// sides of `&&` and `||` included, each missing column or variable warned about where it is met,
// a division by zero ending the reading.
struct PlainWhere {
    // The kind decides which fields count. A comparison has two chains as parts; `sameText` and
    // `contains` have the column and then the quoted text as leaves. A chain has one more part
    // than it has operators: "n + 2 * m" has parts n, 2, m and op "+*". Leaves inside a chain
    // carry the kind `truthy` too, but there they are read for their value.
    enum class Kind { either, both, negate, group, compare, sameText, contains, truthy, chain };
    Kind kind = Kind::truthy;
    std::vector<PlainWhere> parts; // sides, the one negated or grouped, or a chain's operands
    std::string op;                // a comparison, or a chain's operators in order ("+*")
    std::string leaf;              // a column, a "$" name or a literal as written
    bool bracketed = false;        // a chain written in parentheses
};

// Collects what one row's reading met, with warnings in the order met. `failed` is not reset by
// the reader, so a new object is needed for each row.
struct PlainReading {
    std::vector<std::string> warnings;
    bool failed = false; // a division by zero ended the reading
};

// Draws random wheres, writes them as text and reads them without the engine's parser. text() and
// read() have to agree on grouping and reading order, or the test would report differences that
// are not the engine's. The generator is its own, so drawing a where doesn't disturb the sequence
// the rows come from.
class PlainWheres {
public:
    explicit PlainWheres(unsigned seed) : random_(seed) {}

    PlainWhere condition(int depth) {
        // Beyond depth 2 the kind is fixed at 4, which leads to a plain term, so the recursion
        // ends. Above that, three of the seven draws (4, 5 and 6) also give a term.
        const std::size_t kind = depth > 2 ? 4 : pick(7);
        PlainWhere out;
        switch (kind) {
        case 0: out.kind = PlainWhere::Kind::either; break;
        case 1: out.kind = PlainWhere::Kind::both; break;
        case 2:
            out.kind = PlainWhere::Kind::negate;
            // The negated part is a term or a bracketed group, not a bare `&&` or `||`. text()
            // puts "!" straight in front, and "!a || b" would negate a alone while the tree meant
            // the whole.
            out.parts.push_back(pick(2) ? term() : grouped(depth + 1));
            return out;
        case 3: return grouped(depth + 1);
        default: return term();
        }
        out.parts.push_back(condition(depth + 1));
        out.parts.push_back(condition(depth + 1));
        return out;
    }

    static std::string text(const PlainWhere& where) {
        switch (where.kind) {
        // The sides need no brackets, since `&&` binds tighter than `||`. A nested `||` on the
        // right loses its grouping in the text, but "a || b || c" has the same answer and the same
        // reading order either way.
        case PlainWhere::Kind::either: return text(where.parts[0]) + " || " + text(where.parts[1]);
        case PlainWhere::Kind::both: return side(where.parts[0]) + " && " + side(where.parts[1]);
        case PlainWhere::Kind::negate: return "!" + text(where.parts[0]);
        case PlainWhere::Kind::group: return "(" + text(where.parts[0]) + ")";
        case PlainWhere::Kind::compare:
        case PlainWhere::Kind::sameText: return text(where.parts[0]) + " " + where.op + " " + text(where.parts[1]);
        case PlainWhere::Kind::contains: return text(where.parts[0]) + " contains " + text(where.parts[1]);
        case PlainWhere::Kind::truthy: return where.leaf;
        case PlainWhere::Kind::chain: {
            std::string out = text(where.parts[0]);
            for (std::size_t k = 0; k < where.op.size(); ++k)
                out += std::string(" ") + where.op[k] + " " + text(where.parts[k + 1]);
            return where.bracketed ? "(" + out + ")" : out;
        }
        }
        return {};
    }

    /// Whether the where selects the row; what the reading met goes to `reading`.
    static bool read(const PlainWhere& where, const base::Value& row, PlainReading& reading) {
        switch (where.kind) {
        case PlainWhere::Kind::either:
        case PlainWhere::Kind::both: {
            // Both sides are read into variables before they are combined. Writing the calls
            // directly around `&&` or `||` would skip the right side once the left decides, and
            // its warnings would be missing.
            const bool left = read(where.parts[0], row, reading);
            if (reading.failed) return false;
            const bool right = read(where.parts[1], row, reading);
            return where.kind == PlainWhere::Kind::both ? left && right : left || right;
        }
        // A comparison with a missing column reads as false, so its negation is true. After a
        // division by zero the answer returned here means nothing; callers go by `failed`.
        case PlainWhere::Kind::negate: return !read(where.parts[0], row, reading);
        case PlainWhere::Kind::group: return read(where.parts[0], row, reading);
        case PlainWhere::Kind::compare: {
            auto left = number(where.parts[0], row, reading);
            if (reading.failed) return false;
            // The right side is read even when the left has no value, so that its missing names
            // are warned about as well. Only a failure stops the reading earlier.
            auto right = number(where.parts[1], row, reading);
            if (!left || !right) return false;
            const long double x = left->isInt ? static_cast<long double>(left->i) : left->d;
            const long double y = right->isInt ? static_cast<long double>(right->i) : right->d;
            if (std::isnan(x) || std::isnan(y)) return where.op == "!=";
            if (where.op == "==") return x == y;
            if (where.op == "!=") return x != y;
            if (where.op == "<") return x < y;
            if (where.op == ">") return x > y;
            if (where.op == "<=") return x <= y;
            return x >= y;
        }
        case PlainWhere::Kind::sameText:
        case PlainWhere::Kind::contains: {
            auto held = column(where.parts[0].leaf, row, reading);
            // A missing column makes the test false for "!=" as well as for "==".
            if (!held) return false;
            // Cuts off the quotes: "'ab'" has four characters, and the two from position 1 are
            // kept. "''" becomes the empty text, which any held text contains.
            const std::string sought = where.parts[1].leaf.substr(1, where.parts[1].leaf.size() - 2);
            if (where.kind == PlainWhere::Kind::contains)
                return base::toLowerAscii(held->asString()).find(base::toLowerAscii(sought)) != std::string::npos;
            // True when the texts are equal and the operator is "==", or when both are false. For
            // "b" != 'B' the texts differ and the operator is not "==", so it holds; unlike
            // `contains`, this comparison respects case.
            return (held->asString() == sought) == (where.op == "==");
        }
        case PlainWhere::Kind::truthy: {
            auto held = column(where.leaf, row, reading);
            return held && RyxExpression::truthy(*held);
        }
        // A chain is not a condition of its own here. term() places chains as the sides of a
        // comparison, where number() reads them.
        case PlainWhere::Kind::chain: break;
        }
        return false;
    }

private:
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    static std::string side(const PlainWhere& where) {
        // `&&` binds tighter than `||`, so an `||` under an `&&` needs brackets: without them "(a
        // || b) && c" would be read as a || (b && c).
        return where.kind == PlainWhere::Kind::either ? "(" + text(where) + ")" : text(where);
    }

    PlainWhere grouped(int depth) {
        PlainWhere out;
        out.kind = PlainWhere::Kind::group;
        out.parts.push_back(condition(depth));
        return out;
    }

    PlainWhere leaf(std::string written) {
        PlainWhere out;
        out.kind = PlainWhere::Kind::truthy;
        out.leaf = std::move(written);
        return out;
    }

    PlainWhere chain(int depth) {
        static const char* const kOperands[] = {"n", "m", "0", "1", "2", "4", "$k", "$K", "$nobody"};
        PlainWhere out;
        out.kind = PlainWhere::Kind::chain;
        // One to three operands. A nested chain is allowed below depth 2, so brackets go at most
        // two levels deep.
        for (std::size_t k = 0, count = pick(3) + 1; k < count; ++k) {
            if (k > 0) out.op += "+-*/%"[pick(5)];
            if (depth < 2 && pick(5) == 0) {
                out.parts.push_back(chain(depth + 1));
                // The brackets keep the nested chain one value: n * (m + 1) written without them
                // would be read as n * m + 1.
                out.parts.back().bracketed = true;
            } else {
                out.parts.push_back(leaf(kOperands[pick(std::size(kOperands))]));
            }
        }
        return out;
    }

    PlainWhere term() {
        static const char* const kComparisons[] = {"==", "!=", "<", ">", "<=", ">="};
        static const char* const kTexts[] = {"'ab'", "'B'", "'b'", "''"};
        PlainWhere out;
        // Half of the terms compare two chains, a quarter test the text column "s", and a quarter
        // are a lone "f" or "n" read for truth.
        switch (pick(4)) {
        case 0:
        case 1:
            out.kind = PlainWhere::Kind::compare;
            out.op = kComparisons[pick(std::size(kComparisons))];
            out.parts.push_back(chain(0));
            out.parts.push_back(chain(0));
            return out;
        case 2:
            out.kind = pick(2) ? PlainWhere::Kind::contains : PlainWhere::Kind::sameText;
            out.op = pick(2) ? "==" : "!=";
            out.parts.push_back(leaf("s"));
            out.parts.push_back(leaf(kTexts[pick(std::size(kTexts))]));
            return out;
        default: return leaf(pick(2) ? "f" : "n");
        }
    }

    static std::optional<base::Value> column(const std::string& name, const base::Value& row, PlainReading& reading) {
        if (name.starts_with("$")) {
            // "$k" and "$K" are both 3. The resolvers in the test answer to the lower-case "k"
            // alone, so agreement on "$K" depends on the name being lowered before they are asked.
            if (base::toLowerAscii(name) == "$k") return base::Value(3);
            reading.warnings.push_back("Variable not found in condition: " + name);
            return std::nullopt;
        }
        if (!row.asMap()->contains(name)) {
            reading.warnings.push_back("Variable not found in condition: $__row." + name);
            return std::nullopt;
        }
        return row.get(name);
    }

    // A chain's value: its operands in order, then products before sums, each from the left; what
    // two numbers make is the arithmetic both languages share.
    static std::optional<RyxNumber> number(const PlainWhere& where, const base::Value& row, PlainReading& reading) {
        if (where.kind != PlainWhere::Kind::chain) {
            // Literals are the operands that start with a digit; the rest are columns or "$"
            // names, whose values in this test are whole numbers.
            if (std::isdigit(static_cast<unsigned char>(where.leaf[0])))
                return RyxNumber{true, std::stoll(where.leaf), 0};
            auto held = column(where.leaf, row, reading);
            if (!held) return std::nullopt;
            return RyxNumber{true, held->asInt(), 0};
        }
        std::vector<std::optional<RyxNumber>> values;
        for (const PlainWhere& part : where.parts) {
            // Operands are all read before any of this chain's arithmetic, so each missing one is
            // warned about. A failure inside a bracketed operand ends the reading at once, and
            // operands after it add no warnings.
            values.push_back(number(part, row, reading));
            if (reading.failed) return std::nullopt;
        }
        // A missing operand leaves the chain without a value before any division is tried:
        // "$nobody + 1 / 0" warns about the name and does not count as a division by zero.
        if (std::any_of(values.begin(), values.end(), [](const auto& value) { return !value; })) return std::nullopt;
        auto apply = [&](char op, const RyxNumber& a, const RyxNumber& b) -> std::optional<RyxNumber> {
            const RyxOp ryxOp = op == '+'   ? RyxOp::plus
                                : op == '-' ? RyxOp::minus
                                : op == '*' ? RyxOp::times
                                : op == '/' ? RyxOp::divide
                                            : RyxOp::modulo;
            auto made = RyxArithmetic::apply(ryxOp, a, b);
            if (!made) {
                reading.failed = true;
                return std::nullopt;
            }
            if (made->isInt()) return RyxNumber{true, made->asInt(), 0};
            return RyxNumber{false, 0, made->asDouble()};
        };
        // Products are folded into the last term while sums wait. For "1 + 2 * 4" the terms go
        // from [1] to [1, 2] at the plus and to [1, 8] at the times, and the final pass adds them
        // to 9. There is one more term than there are characters in `sums`.
        std::vector<RyxNumber> terms{*values[0]};
        std::string sums;
        for (std::size_t k = 0; k < where.op.size(); ++k) {
            const char op = where.op[k];
            if (op == '+' || op == '-') {
                terms.push_back(*values[k + 1]);
                sums += op;
                continue;
            }
            auto made = apply(op, terms.back(), *values[k + 1]);
            if (!made) return std::nullopt;
            terms.back() = *made;
        }
        RyxNumber sum = terms[0];
        // Goes from the left, so 1 - 2 + 4 is (1 - 2) + 4 = 3. Only plus and minus are left at
        // this point, as the loop above has applied the other operators.
        for (std::size_t k = 0; k < sums.size(); ++k) sum = *apply(sums[k], sum, terms[k + 1]);
        return sum;
    }

    std::mt19937 random_;
};

TEST_F(RyxQueryTest, RandomWheresOverRandomRowsAnswerAsTheirPlainReading) {
    auto k = std::make_shared<RyxVariable>(Value(3));
    RyxQueryEngine::Resolver resolver = [&](std::string_view name) -> RyxVariablePtr {
        return name == "k" ? k : nullptr;
    };
    std::mt19937 random(2026);
    auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    const char* texts[] = {"ab", "Ab", "b", "", "xaby"};
    PlainWheres wheres(91);
    for (int round = 0; round < 1500; ++round) {
        base::ValueList rows;
        for (std::size_t i = 0, count = pick(12) + 1; i < count; ++i) {
            base::ValueMap row;
            // Each column is left out about one time in five, so missing names come up often. n
            // runs from -2 to 4 and m from 0 to 3, and the zeros bring about divisions by zero.
            if (pick(5)) row.set("n", static_cast<std::int64_t>(pick(7)) - 2);
            if (pick(5)) row.set("m", static_cast<std::int64_t>(pick(4)));
            if (pick(5)) row.set("s", texts[pick(std::size(texts))]);
            if (pick(5)) row.set("f", pick(2) == 0);
            rows.push_back(Value::map(std::move(row)));
        }
        const PlainWhere tree = wheres.condition(0);
        std::string where = PlainWheres::text(tree);
        // Now and then the text breaks off after what reads: the reading runs, then fails.
        const std::size_t ending = pick(6);
        const char* endings[] = {" &&", "(", " $k"};
        // Half of the wheres are broken. An ending of 0 adds a dangling "&&", 2 adds a stray "$k"
        // after a complete condition, and 1 puts "(" in front, so that its closing bracket is
        // missing at the end.
        if (ending < 3) where = ending == 1 ? "(" + where : where + endings[ending];
        const std::string written = RyxQueryEngine::rewriteColumns(where);

        // One condition serves all rows of the round, so anything left over from one row's reading
        // would show up in the next row's answer or warnings.
        RyxQueryEngine::Condition condition(where, resolver, sink);
        for (const Value& row : rows) {
            PlainReading reading;
            bool wanted = PlainWheres::read(tree, row, reading);
            // Division by zero comes first because it ends the reading before the broken end of
            // the text is reached. Such a row reports that error and not the one for the ending.
            if (reading.failed) {
                reading.warnings.push_back("Could not evaluate condition \"" + written + "\": Division by zero");
                wanted = false;
            } else if (ending < 3) {
                // The ending's message goes after the warnings for missing names, since those
                // names are met earlier in the text. The row is not selected, whatever the
                // readable part gave.
                reading.warnings.push_back(
                    ending == 0
                        ? "Could not evaluate condition \"" + written + "\": Expected a value but the condition ended"
                    : ending == 1 ? "Could not evaluate condition \"" + written + "\": Missing closing parenthesis"
                                  : "Condition \"" + written + "\" has unparsed trailing input from \"$k\"");
                wanted = false;
            }
            warnings.clear();
            EXPECT_EQ(condition.matches(row), wanted) << where << " over " << RyxExpression::text(row);
            EXPECT_EQ(warnings, reading.warnings) << where << " over " << RyxExpression::text(row);

            // The evaluator asked by name answers the same.
            warnings.clear();
            ConditionEvaluator byName(
                [&](std::string_view name) -> std::optional<Value> {
                    if (name == "k") return Value(3);
                    // Columns arrive as "__row." and the column's name, so six characters are cut
                    // off to look it up in the row. Names without that prefix, such as "nobody",
                    // have no value.
                    if (!name.starts_with("__row.") || !row.asMap()->contains(name.substr(6))) return std::nullopt;
                    return row.get(name.substr(6));
                },
                sink);
            EXPECT_EQ(byName.evaluate(written), wanted) << where;
            EXPECT_EQ(warnings, reading.warnings) << where;
        }
    }
}

TEST(RyxQueryEngine, RewriteColumns) {
    // Bare names gain the "$__row." prefix, in a dotted path only at its start. Names after "$" or
    // "#", quoted text, `true`, `false` and `contains` stay as written. An unterminated string is
    // left alone to its end, "2x" splits into the number 2 and the column x, and a name starting
    // with a letter outside ASCII is not rewritten.
    struct Row {
        const char* where;
        const char* expected;
    } rows[] = {
        {"status == 'open' && owner.name contains $me.name",
         "$__row.status == 'open' && $__row.owner.name contains $me.name"},
        {"done == false || flag == true", "$__row.done == false || $__row.flag == true"},
        {"a > 2x", "$__row.a > 2$__row.x"},
        {"n >= 1.5 && #slider.value < _x", "$__row.n >= 1.5 && #slider.value < $__row._x"},
        {"t == \"it's\" && u == 'open", "$__row.t == \"it's\" && $__row.u == 'open"},
        {"é == 1", "é == 1"},
    };
    for (const auto& row : rows) EXPECT_EQ(RyxQueryEngine::rewriteColumns(row.where), row.expected) << row.where;
}

} // namespace
} // namespace talvoapps
