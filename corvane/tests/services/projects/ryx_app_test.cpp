#include "corvane/services/projects/ryx_app.h"

#include "base/json.h"
#include "base/tests/scoped_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using corvane::RyxApp;

base::ValueMap object(const std::string& json) { return *base::parseJson(json).value().asMap(); }

RyxApp readApp(const std::string& json) { return RyxApp::fromJson(object(json), "/apps/a").value(); }

std::string written(const RyxApp& app) { return base::dumpJson(base::Value::map(app.toJson())); }

TEST(RyxApp, ReadsEachValueByItsTextFormAndDefaultsTheRest) {
    RyxApp app = readApp(R"({"id": 7})");
    EXPECT_EQ(app.id, "7");
    EXPECT_EQ(app.name, "Untitled");
    EXPECT_EQ(app.dir, "/apps/a");
    EXPECT_EQ(app.targets, std::set<std::string>{"phone"});
    EXPECT_EQ(app.entry, "home.ryx");
    EXPECT_EQ(app.previewFinish, "black");
    EXPECT_EQ(app.createdAt, RyxApp::Time{});
    EXPECT_EQ(app.lastOpenedAt, RyxApp::Time{});

    EXPECT_EQ(readApp(R"({"id": "x", "name": true, "bundleId": 5})").name, "true");
    EXPECT_EQ(readApp(R"({"id": "x", "bundleId": 5})").bundleId, "5");
    EXPECT_EQ(readApp(R"({"id": "x", "name": null, "entry": null})").name, "Untitled");
    EXPECT_FALSE(readApp(R"({"id": "x", "sample": "true"})").sample);
    EXPECT_TRUE(readApp(R"({"id": "x", "sample": true})").sample);
    EXPECT_EQ(readApp(R"({"id": "x", "createdAt": "yesterday"})").createdAt, RyxApp::Time{});
    EXPECT_EQ(readApp(R"({"id": ""})").id, "");
}

TEST(RyxApp, OnlyThatIsNeitherTextNorNullCannotBeRead) {
    EXPECT_FALSE(RyxApp::fromJson(object(R"({"id": "x", "only": 3})"), "/d").ok());
    EXPECT_FALSE(RyxApp::fromJson(object(R"({"id": "x", "only": ["a"]})"), "/d").ok());
    EXPECT_EQ(readApp(R"({"id": "x", "only": null})").only, std::nullopt);
    EXPECT_EQ(readApp(R"({"id": "x", "only": "one.ryx"})").only, "one.ryx");
}

/// Local times read and written in UTC, whatever the machine's zone.
class RyxAppInUtc : public ::testing::Test {
protected:
    void SetUp() override { ::tzset(); }
    /// Destroyed last, after the zone is put back.
    struct ReadZoneAgain {
        ~ReadZoneAgain() { ::tzset(); }
    } readAgain;
    base::testing::ScopedEnv zone{"TZ", "UTC"};
};

TEST_F(RyxAppInUtc, WritesDefaultsOutAndKeysInTheirOrder) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {R"({"id":"a","targets":[]})",
         R"({"id":"a","name":"Untitled","createdAt":"1970-01-01T00:00:00.000","lastOpenedAt":"1970-01-01T00:00:00.000",)"
         R"("bundleId":"","urls":{"develop":"","staging":"","release":""},"targets":[]})"},
        {R"({"id":"a","targets":["watch","phone","watch"],"urls":"x","previewFinish":"black","entry":"home.ryx"})",
         R"({"id":"a","name":"Untitled","createdAt":"1970-01-01T00:00:00.000","lastOpenedAt":"1970-01-01T00:00:00.000",)"
         R"("bundleId":"","urls":{"develop":"","staging":"","release":""},"targets":["phone","watch"]})"},
        {R"({"nonExemptEncryption":true,"only":"o.ryx","linked":true,"entry":"main.ryx","sample":true,"icon":"i.png",)"
         R"("previewFinish":"silver","previewDevice":"Pixel 8","id":"b","name":"N","createdAt":"2025-03-04T09:05:06.123456Z",)"
         R"("lastOpenedAt":"2025-03-04T09:05:06.1Z","urls":{"release":"r","develop":"d"}})",
         R"({"id":"b","name":"N","createdAt":"2025-03-04T09:05:06.123456Z","lastOpenedAt":"2025-03-04T09:05:06.100Z",)"
         R"("bundleId":"","urls":{"develop":"d","staging":"","release":"r"},"previewDevice":"Pixel 8",)"
         R"("previewFinish":"silver","icon":"i.png","targets":["phone"],"sample":true,"entry":"main.ryx","linked":true,)"
         R"("only":"o.ryx","nonExemptEncryption":true})"},
    };
    for (const auto& c : cases) {
        RyxApp app = readApp(c.in);
        EXPECT_EQ(written(app), c.out) << c.in;
        EXPECT_EQ(RyxApp::fromJson(app.toJson(), app.dir).value(), app) << c.in;
    }
}

TEST_F(RyxAppInUtc, TimesTheProgramMakesAreLocalAndReadTimesKeepTheirZone) {
    RyxApp app =
        readApp(R"({"id":"a","createdAt":"2025-03-04T09:05:06.123","lastOpenedAt":"2025-03-04T09:05:06+02:00"})");
    base::ValueMap json = app.toJson();
    EXPECT_EQ(json.get("createdAt").asString(), "2025-03-04T09:05:06.123");
    EXPECT_EQ(json.get("lastOpenedAt").asString(), "2025-03-04T07:05:06.000Z");

    RyxApp::Changes touched;
    touched.lastOpenedAt = app.createdAt;
    EXPECT_EQ(app.copyWith(touched).toJson().get("lastOpenedAt").asString(), "2025-03-04T09:05:06.123");
}

TEST(RyxApp, CopyWithKeepsTheIdentityFields) {
    RyxApp app = readApp(R"({"id":"a","sample":true,"entry":"x.ryx","linked":true,"only":"x.ryx"})");
    RyxApp::Changes changes;
    changes.name = "Renamed";
    changes.targets = std::set<std::string>{"watch"};
    RyxApp copy = app.copyWith(changes);
    EXPECT_EQ(copy.name, "Renamed");
    EXPECT_EQ(copy.targets, std::set<std::string>{"watch"});
    EXPECT_EQ(copy.id, "a");
    EXPECT_TRUE(copy.sample && copy.linked);
    EXPECT_EQ(copy.entry, "x.ryx");
    EXPECT_EQ(copy.only, "x.ryx");
    EXPECT_EQ(copy.previewFinish, app.previewFinish);
}

} // namespace
