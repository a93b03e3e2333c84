#include "base/value.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using base::Value;

TEST(Value, ConstructorsPickTheIntendedKind) {
    struct Row {
        Value value;
        Value::Kind kind;
    };
    std::string text = "owned";
    const Row rows[] = {
        {Value(), Value::Kind::none},
        {Value(nullptr), Value::Kind::none},
        {Value(true), Value::Kind::boolean},
        {Value("literal"), Value::Kind::string}, // not bool
        {Value(text), Value::Kind::string},
        {Value(std::string_view("view")), Value::Kind::string},
        {Value(3), Value::Kind::integer},
        {Value(3u), Value::Kind::integer},
        {Value(std::int64_t{1} << 40), Value::Kind::integer},
        {Value(std::numeric_limits<std::uint64_t>::max()), Value::Kind::number},
        {Value(2.5), Value::Kind::number},
        {Value(2.5f), Value::Kind::number},
        {Value::list({1, 2}), Value::Kind::list},
        {Value::map({{"a", 1}}), Value::Kind::map},
        {Value(base::ListPtr()), Value::Kind::none},
    };
    for (const Row& row : rows) EXPECT_EQ(static_cast<int>(row.value.kind()), static_cast<int>(row.kind)) << row.value;
}

TEST(Value, AccessorsFallBackOnOtherKinds) {
    EXPECT_EQ(Value(7).asInt(), 7);
    EXPECT_EQ(Value(-7.9).asInt(), -7);
    EXPECT_EQ(Value(std::nan("")).asInt(42), 42);
    EXPECT_EQ(Value(1e300).asInt(42), 42);
    EXPECT_EQ(Value("7").asInt(42), 42);
    EXPECT_DOUBLE_EQ(Value(7).asDouble(), 7.0);
    EXPECT_DOUBLE_EQ(Value(true).asDouble(1.5), 1.5);
    EXPECT_TRUE(Value(1).asBool(true));
    EXPECT_FALSE(Value(true).asString().size());
    EXPECT_EQ(Value("hé").asString(), "hé");
    EXPECT_EQ(Value(3).asList(), nullptr);
    EXPECT_EQ(Value(3).size(), 0u);
    EXPECT_FALSE(Value(3).push(1));
    EXPECT_FALSE(Value(3).set("k", 1));
    EXPECT_TRUE(Value(3).get("k").isNone());
    EXPECT_TRUE(Value::list({1}).at(5).isNone());
}

TEST(Value, ScalarsCompareByValueAndNumbersAcrossKinds) {
    struct Row {
        Value a;
        Value b;
        bool equal;
    };
    const Row rows[] = {
        {Value(), Value(), true},
        {Value(1), Value(1.0), true},
        {Value(1.0), Value(1), true},
        {Value(1), Value(1.5), false},
        {Value(std::numeric_limits<std::int64_t>::max()), Value(9223372036854775808.0), false},
        {Value(std::nan("")), Value(std::nan("")), false},
        {Value(true), Value(1), false},
        {Value("1"), Value(1), false},
        {Value("a"), Value(std::string("a")), true},
        {Value(), Value(false), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.a << " vs " << row.b;
        EXPECT_EQ(row.b == row.a, row.equal);
    }
}

TEST(Value, ListsAndMapsAreSharedHandlesComparedByIdentity) {
    Value list = Value::list({1, "two"});
    Value sameList = list;
    Value equalList = Value::list({1, "two"});
    EXPECT_TRUE(list == sameList);
    EXPECT_FALSE(list == equalList);
    EXPECT_TRUE(deepEquals(list, equalList));

    sameList.push(3); // mutation is visible through every handle
    EXPECT_EQ(list.size(), 3u);
    EXPECT_FALSE(deepEquals(list, equalList));

    Value map = Value::map({{"a", 1}, {"b", Value::list({true})}});
    Value reordered = Value::map({{"b", Value::list({true})}, {"a", 1.0}});
    EXPECT_FALSE(map == reordered);
    EXPECT_TRUE(deepEquals(map, reordered));
    reordered.set("c", Value());
    EXPECT_FALSE(deepEquals(map, reordered));

    Value copy = map.deepCopy();
    EXPECT_TRUE(deepEquals(copy, map));
    EXPECT_NE(copy.get("b").asList(), map.get("b").asList());
}

TEST(Value, SelfContainingListDoesNotRecurseForever) {
    Value list = Value::list({1});
    list.push(list);
    Value other = Value::list({1});
    other.push(other);
    EXPECT_FALSE(deepEquals(list, other));
    EXPECT_TRUE(deepEquals(list, list));
    EXPECT_EQ(base::dumpJson(list).substr(0, 9), "[1,[1,[1,"); // stops at the nesting bound
    (void)list.deepCopy();
    list.asList()->clear(); // break the cycle so the list is freed
    other.asList()->clear();
}

TEST(ValueMap, KeepsInsertionOrderAcrossOverwriteAndRemoval) {
    // Enough keys to pass the size at which the hash index takes over, then back below it.
    base::ValueMap map;
    for (int i = 0; i < 20; ++i) map.set("k" + std::to_string(i), i);
    map.set("k3", "three");
    EXPECT_EQ(map.entryAt(3).first, "k3");
    EXPECT_EQ(map.get("k3").asString(), "three");
    ASSERT_TRUE(map.remove("k0"));
    EXPECT_FALSE(map.remove("k0"));
    EXPECT_EQ(map.entryAt(0).first, "k1");
    EXPECT_EQ(map.get("k19").asInt(), 19);
    for (int i = 1; i < 15; ++i) map.remove("k" + std::to_string(i));
    std::vector<std::string> expected = {"k15", "k16", "k17", "k18", "k19"};
    EXPECT_EQ(map.keys(), expected);
    EXPECT_EQ(map.get("k17").asInt(), 17);
    map["k16"] = false;
    EXPECT_EQ(map.entryAt(1).second, Value(false));
    map["new"];
    EXPECT_EQ(map.keys().back(), "new");
    EXPECT_TRUE(map.contains("new"));
}

// Readers of stored records: only a text is a text and only true is true, whatever else a field holds.
TEST(ValueMap, TextAndFlagReadersTakeOnlyTheirKind) {
    const base::ValueMap map = {{"name", "Ada"}, {"count", 3},     {"on", true},
                                {"off", false},  {"word", "true"}, {"none", Value()}};
    EXPECT_EQ(map.textAt("name"), "Ada");
    for (const char* key : {"count", "on", "none", "missing"}) EXPECT_EQ(map.textAt(key), std::nullopt) << key;
    EXPECT_TRUE(map.isTrue("on"));
    for (const char* key : {"off", "word", "count", "none", "missing"}) EXPECT_FALSE(map.isTrue(key)) << key;
    EXPECT_EQ(Value::textOrNone(std::string("x")), Value("x"));
    EXPECT_TRUE(Value::textOrNone(std::nullopt).isNone());
    EXPECT_EQ(Value::textOrNone(std::string()), Value("")) << "an empty text is a text";
}

TEST(Json, RoundTripKeepsKeyOrderAndNumberKinds) {
    const char* text = R"({"zeta":1,"alpha":[true,null,2.5,"x"],"mid":{"b":-3,"a":18446744073709551615}})";
    auto parsed = base::parseJson(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    Value value = *parsed;
    ASSERT_TRUE(value.isMap());
    EXPECT_EQ(value.asMap()->keys(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_TRUE(value.get("zeta").isInt());
    EXPECT_TRUE(value.get("alpha").at(1).isNone());
    EXPECT_TRUE(value.get("mid").get("b").isInt());
    EXPECT_TRUE(value.get("mid").get("a").isDouble()); // past int64
    EXPECT_EQ(base::dumpJson(*base::parseJson(R"({"zeta":1,"b":[2],"b":3})")), R"({"zeta":1,"b":3})");

    Value special = Value::list({std::numeric_limits<double>::infinity(), std::nan(""), 1.0, 2});
    EXPECT_EQ(base::dumpJson(special), "[null,null,1.0,2]");
}

TEST(Json, NumbersReadBackAsTheSameKindAndValue) {
    struct Row {
        double number;
        const char* text;
    };
    const Row rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.5, "2.5"},
        {-1.0, "-1.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {123.456, "123.456"},
        {1e14, "100000000000000.0"},
        {1e15, "1e+15"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(base::dumpJson(Value(row.number)), row.text);
        auto back = base::parseJson(row.text);
        ASSERT_TRUE(back.ok()) << row.text;
        EXPECT_TRUE(back->isDouble()) << row.text;
        EXPECT_EQ(back->asDouble(), row.number) << row.text;
    }
    EXPECT_EQ(base::dumpJson(Value(INT64_MIN)), "-9223372036854775808");
    EXPECT_TRUE(base::parseJson("-9223372036854775808")->isInt());
    EXPECT_TRUE(base::parseJson("9223372036854775808")->isDouble());
    EXPECT_TRUE(base::parseJson("1E2")->isDouble());
    EXPECT_EQ(base::parseJson("1e999")->asDouble(), std::numeric_limits<double>::infinity());
}

TEST(Json, TextsEscapeWhatTheyMustAndKeepTheRest) {
    EXPECT_EQ(base::dumpJson(Value("q\"b\\ \n\t\x01 é 😀")), R"("q\"b\\ \n\t\u0001 é 😀")");
    EXPECT_EQ(base::dumpJson(Value("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
    EXPECT_EQ(base::parseJson(R"("\u00e9\ud83d\ude00\/")")->asString(), "é😀/");
    EXPECT_EQ(base::parseJson("\xEF\xBB\xBF {\"a\" : [ ] }")->get("a").size(), 0u); // byte order mark, spaces
    EXPECT_EQ(base::dumpJson(*base::parseJson(R"({"a":[1,{"b":{}}],"c":[]})"), 2),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": {}\n    }\n  ],\n  \"c\": []\n}");
}

TEST(Json, ParseErrorsAreSentencesNotExceptions) {
    struct Row {
        std::string text;
        std::string messagePart;
    };
    const Row rows[] = {
        {"{\"a\":1,}", "line 1, column 8"},
        {"[1,\n2,\n", "line 3"},
        {"", "line 1, column 1"},
        {std::string(2000, '['), "nested more than"},
        {"[1] x", "column 5"},
        {"01", "column 2"},
        {"[1,]", "column 4"},
        {"\"tab\there\"", "column 5"},
        {"\"\\x\"", "column 2"},
        {R"("\udc00")", "column 2"},
        {R"("\ud800x")", "column 2"},
        {"\"bad \xff\"", "column 6"},
        {"{\"a\" 1}", "column 6"},
        {"nul", "column 1"},
        {"-", "column 2"},
        {"1.", "column 3"},
    };
    for (const Row& row : rows) {
        auto result = base::parseJson(row.text);
        ASSERT_FALSE(result.ok()) << row.text;
        EXPECT_NE(result.error().message.find(row.messagePart), std::string::npos)
            << row.text << ": " << result.error().message;
    }
    EXPECT_TRUE(base::parseJson(R"(["[[[[", "\"{"])").ok()); // brackets inside strings do not count
    EXPECT_TRUE(base::parseJson(std::string(512, '[') + std::string(512, ']')).ok());
}

} // namespace
