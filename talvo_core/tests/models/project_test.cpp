#include "talvo_core/models/project.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

using base::Value;
using talvo_core::AppPlatform;
using talvo_core::Project;
using talvo_core::ProjectFacts;

Value parsed(const char* json) { return base::parseJson(json).value(); }

base::ValueMap row(const std::string& facts, const std::string& registered = "2026-03-04T05:06:07.250Z") {
    return {{"id", Value("p1")},
            {"path", Value("/home/ana/shop")},
            {"label", Value("Shop")},
            {"facts", Value(facts)},
            {"registered_at", Value(registered)}};
}

TEST(ProjectFacts, ReadsAndWritesEveryKey) {
    auto empty = ProjectFacts::fromJson(parsed("{}"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), ProjectFacts{});
    EXPECT_EQ(base::dumpJson(empty->toJson()),
              R"({"appName":null,"packageName":null,"iosBundleId":null,"androidApplicationId":null,)"
              R"("versionName":null,"versionCode":null,"platforms":[],"hasIosIcons":false,"hasAndroidIcons":false,)"
              R"("iosUsageStrings":{},"androidPermissions":[]})");

    const char* full = R"({"appName":"Shop","packageName":"shop","iosBundleId":"com.shop","androidApplicationId":)"
                       R"("com.shop.app","versionName":"1.2.0","versionCode":7.9,"platforms":["ios","android","ios"],)"
                       R"("hasIosIcons":true,"hasAndroidIcons":null,"iosUsageStrings":{"NSCameraUsageDescription":)"
                       R"("Scan codes"},"androidPermissions":["CAMERA","INTERNET","CAMERA"]})";
    auto facts = ProjectFacts::fromJson(parsed(full));
    ASSERT_TRUE(facts.ok()) << facts.error().message;
    EXPECT_EQ(facts->versionCode, 7);
    EXPECT_EQ(facts->platforms, (std::vector<AppPlatform>{AppPlatform::ios, AppPlatform::android}));
    EXPECT_FALSE(facts->hasAndroidIcons);
    EXPECT_EQ(facts->androidPermissions, (std::vector<std::string>{"CAMERA", "INTERNET"}));
    EXPECT_EQ(ProjectFacts::fromJson(facts->toJson()).value(), facts.value());
    EXPECT_EQ(base::dumpJson(facts->toJson().asMap()->get("platforms")), R"(["ios","android"])");
}

TEST(ProjectFacts, ReadingIsStrict) {
    for (const char* json :
         {R"({"platforms":["ios","web"]})", R"({"appName":3})", R"({"versionCode":"7"})", R"({"hasIosIcons":"yes"})",
          R"({"iosUsageStrings":{"a":1}})", R"({"androidPermissions":"CAMERA"})", R"([])"})
        EXPECT_FALSE(ProjectFacts::fromJson(parsed(json)).ok()) << json;
}

TEST(Project, FromALedgerRow) {
    auto project = Project::fromMap(row(R"({"appName":"Shop"})"));
    ASSERT_TRUE(project.ok()) << project.error().message;
    EXPECT_EQ(project->id, "p1");
    EXPECT_EQ(project->label, "Shop");
    EXPECT_EQ(project->facts.appName, "Shop");
    EXPECT_EQ(project->registeredAt.time_since_epoch().count(), 1772600767250000);

    EXPECT_EQ(Project::fromMap(row("{}", "2026-03-04T07:06:07.25+02:00"))->registeredAt, project->registeredAt);
    EXPECT_FALSE(Project::fromMap(row("[]")).ok());
    EXPECT_FALSE(Project::fromMap(row("{", "2026-03-04")).ok());
    EXPECT_FALSE(Project::fromMap(row("{}", "yesterday")).ok());
    EXPECT_FALSE(Project::fromMap(row("{}", "2026-13-04T00:00:00Z")).ok());
    base::ValueMap missing = row("{}");
    missing.set("label", Value(3));
    EXPECT_FALSE(Project::fromMap(missing).ok());
}

TEST(Iso8601, TimesWithAnOffsetReadAsTimegmReadsThem) {
    struct Case {
        const char* text;
        std::tm fields; // UTC
        int offsetMinutes;
        std::int64_t micros;
    };
    const Case cases[] = {
        {"2026-11-06T10:00:01.000Z",
         {.tm_sec = 1, .tm_min = 0, .tm_hour = 10, .tm_mday = 6, .tm_mon = 10, .tm_year = 126},
         0,
         0},
        {"1970-01-01T00:00:00Z", {.tm_mday = 1, .tm_year = 70}, 0, 0},
        {"1969-12-31T23:59:59.5Z",
         {.tm_sec = 59, .tm_min = 59, .tm_hour = 23, .tm_mday = 31, .tm_mon = 11, .tm_year = 69},
         0,
         500000},
        {"2024-02-29T12:30:00+02:00",
         {.tm_min = 30, .tm_hour = 12, .tm_mday = 29, .tm_mon = 1, .tm_year = 124},
         120,
         0},
        {"2023-02-31T00:00:00-0530", {.tm_mday = 31, .tm_mon = 1, .tm_year = 123}, -330, 0},
        {"2099-12-31T23:59:59.123456Z",
         {.tm_sec = 59, .tm_min = 59, .tm_hour = 23, .tm_mday = 31, .tm_mon = 11, .tm_year = 199},
         0,
         123456},
    };
    for (const Case& c : cases) {
        std::tm fields = c.fields;
        const std::int64_t expected =
            (std::int64_t(::timegm(&fields)) - std::int64_t(c.offsetMinutes) * 60) * 1000000 + c.micros;
        const auto read = talvo_core::parseIso8601(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->time_since_epoch().count(), expected) << c.text;
    }
    EXPECT_FALSE(talvo_core::parseIso8601("2026-13-01T00:00:00Z"));
    EXPECT_FALSE(talvo_core::parseIso8601("2026-11-06T24:00:00Z"));
}

} // namespace
