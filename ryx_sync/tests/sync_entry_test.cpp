#include "ryx_sync/src/core/sync_entry.h"

#include "base/json.h"
#include "ryx_sync/src/core/sync_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ryx_sync::SyncEntry;

base::Value json(std::string_view text) {
    auto parsed = base::parseJson(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : base::Value();
}

std::string failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const ryx_sync::SyncFormatError& error) {
        return error.what();
    }
    return "";
}

std::string entryFailure(std::string_view text) {
    return failureOf([&] { SyncEntry::fromJson(json(text)); });
}

std::string opFailure(const base::Value& op) {
    return failureOf([&] { ryx_sync::syncOpFromJson(op); });
}

constexpr const char* kStamp = "\"000000000000000042-000a-abc\"";

std::string withOps(std::string_view ops) {
    return std::string("{\"n\": 1, \"h\": ") + kStamp + ", \"ops\": " + std::string(ops) + "}";
}

TEST(SyncEntry, ReadsStrictlyInTheGivenOrder) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string set = R"({"o": "set", "m": "task", "r": "1", "f": {"a": 1}})";
    std::vector<Case> cases = {
        {R"({"n": 0, "h": 5, "ops": []})", "entry: n"},
        {R"({"n": "5", "ops": []})", "entry: n"},
        {R"({"n": 1.0, "h": "x", "ops": []})", "entry: n"},
        {R"({"n": 1, "ops": []})", "entry: h"},
        {R"({"n": 1, "h": "000000000000000042-000a-abc", "ops": []})", "entry: ops"},
        {R"({"n": 1, "h": "yesterday", "ops": [)" + set + "]}", "entry: h"},
        {withOps("[5]"), "entry: an op"},
        {withOps(R"([{"o": "set", "m": "task", "r": "1", "f": {}}])"), "op set: f"},
        {withOps(R"([{"o": "set", "m": "task", "r": "1", "f": {"": 1}}])"), "op set: a field name"},
        {withOps(R"([{"o": "set", "m": "task", "r": "1", "f": {"a": 1}, "c": "yes"}])"), "op set: c"},
        {withOps(R"([{"o": "set", "r": "1", "f": {"a": 1}}])"), "op set: m"},
        {withOps(R"([{"o": "set", "m": "task", "r": "", "f": {"a": 1}}])"), "op set: r"},
        {withOps(R"([{"o": "inc", "m": "task", "r": "1", "f": "likes", "n": 2.5}])"), "op inc: n"},
        {withOps(R"([{"o": "inc", "m": "task", "r": "1", "f": "likes", "n": 9007199254740992}])"), "op inc: n"},
        {withOps(R"([{"o": "inc", "m": "task", "r": "1", "f": "likes", "n": -9007199254740992}])"), "op inc: n"},
        {withOps(R"([{"o": "inc", "m": "task", "r": "1", "n": 1}])"), "op inc: f"},
        {withOps(R"([{"o": "del", "m": "task"}])"), "op del: r"},
        {withOps(R"([{"o": 5}])"), "op: o"},
        {withOps(R"([{"m": "task"}])"), "op: o"},
    };
    for (const Case& c : cases) EXPECT_EQ(entryFailure(c.text), c.error) << c.text;

    EXPECT_EQ(entryFailure(withOps(R"([{"o": "inc", "m": "task", "r": "1", "f": "likes", "n": 9007199254740991}])")),
              "");
    EXPECT_EQ(entryFailure(R"({"v": 7, "n": 3, "h": "000000000000000042-000a-abc", "ops": [)" + set + "]}"), "");
}

TEST(SyncEntry, NamesAreOneTo128Characters) {
    auto setWithModel = [](std::string model) {
        return base::Value::map({{"o", "set"}, {"m", model}, {"r", "1"}, {"f", base::Value::map({{"a", 1}})}});
    };
    EXPECT_EQ(opFailure(setWithModel(std::string(128, 'm'))), "");
    EXPECT_EQ(opFailure(setWithModel(std::string(129, 'm'))), "op set: m");
    std::string wide;
    for (int i = 0; i < 128; ++i) wide += "\xC3\xA9"; // 128 characters, 256 bytes
    EXPECT_EQ(opFailure(setWithModel(wide)), "");
}

TEST(SyncEntry, ValuesAreCheckedForDepthAndFiniteness) {
    base::Value deep = 1;
    for (int i = 0; i < 32; ++i) deep = base::Value::list({deep});
    EXPECT_NO_THROW(ryx_sync::checkJsonValue(deep));
    EXPECT_EQ(failureOf([&] { ryx_sync::checkJsonValue(base::Value::list({deep})); }), "value nested too deep");
    EXPECT_EQ(failureOf([&] { ryx_sync::checkJsonValue(std::nan("")); }), "a number that is not finite");
    EXPECT_EQ(failureOf([&] {
                  ryx_sync::checkJsonValue(base::Value::map({{"x", std::numeric_limits<double>::infinity()}}));
              }),
              "a number that is not finite");

    auto setOf = [](base::Value value) {
        return base::Value::map({{"o", "set"}, {"m", "t"}, {"r", "1"}, {"f", base::Value::map({{"a", value}})}});
    };
    EXPECT_EQ(opFailure(setOf(deep)), "");
    EXPECT_EQ(opFailure(setOf(base::Value::list({deep}))), "value nested too deep");
}

TEST(SyncEntry, WritesTheWireFormAndKeepsUnknownOperationsWhole) {
    base::Value move = json(R"({"o": "move", "m": "task", "x": [1, 2]})");
    auto op = ryx_sync::syncOpFromJson(move);
    ASSERT_TRUE(std::holds_alternative<ryx_sync::UnknownOp>(op));
    EXPECT_EQ(base::dumpJson(ryx_sync::syncOpToJson(op)), base::dumpJson(move));

    std::string text = R"({"v":2,"n":3,"h":"000000000000000042-000a-abc","ops":[)"
                       R"({"o":"set","m":"task","r":"1","f":{"title":"a","done":false},"c":true},)"
                       R"({"o":"set","m":"task","r":"1","f":{"x":null}},)"
                       R"({"o":"inc","m":"task","r":"1","f":"likes","n":-2},)"
                       R"({"o":"del","m":"task","r":"1"},)"
                       R"({"o":"move","m":"task","x":[1,2]}]})";
    SyncEntry entry = SyncEntry::fromJson(json(text), "author");
    EXPECT_EQ(entry.author, "author");
    EXPECT_EQ(entry.ops.size(), 5u);
    EXPECT_TRUE(std::get<ryx_sync::SetOp>(entry.ops[0]).create);
    EXPECT_FALSE(std::get<ryx_sync::SetOp>(entry.ops[1]).create);
    EXPECT_EQ(base::dumpJson(entry.toJson()), text);
}

} // namespace
