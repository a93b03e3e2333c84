#include "talvo_core/models/project.h"

#include "base/json.h"

#include <gtest/gtest.h>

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

} // namespace
