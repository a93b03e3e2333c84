// The edit-animation level: what a stored preference loads as, that it is read once, and that
// choosing the current level again writes nothing.

#include "corvane/services/editor/edit_spark_settings.h"

#include "base/preferences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

TEST(EditSparkSettingsTest, TheStoredLevelLoadsOnce) {
    struct Case {
        std::optional<std::string> stored;
        SparkLevel level;
    };
    const Case cases[] = {
        {std::nullopt, SparkLevel::full}, {"off", SparkLevel::off},      {"subtle", SparkLevel::subtle},
        {"preview", SparkLevel::preview}, {"full", SparkLevel::full},    {"bold", SparkLevel::full},
        {"extreme", SparkLevel::full},    {"sparkly", SparkLevel::full}, {"Off", SparkLevel::full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        base::Preferences preferences;
        if (c.stored) {
            ASSERT_TRUE(preferences.setString(EditSparkSettings::kPreference, *c.stored).ok());
        }
        EditSparkSettings settings;
        settings.usePreferences(&preferences);
        int heard = 0;
        base::ListenerHandle listening(settings, [&] { ++heard; });
        settings.load();
        EXPECT_EQ(settings.level(), c.level);
        EXPECT_EQ(heard, c.level == SparkLevel::full ? 0 : 1);
        ASSERT_TRUE(preferences.setString(EditSparkSettings::kPreference, "subtle").ok());
        settings.load();
        EXPECT_EQ(settings.level(), c.level) << "the store is read once";
    }
}

TEST(EditSparkSettingsTest, SetStoresANewLevelOnly) {
    base::Preferences preferences;
    EditSparkSettings settings;
    settings.usePreferences(&preferences);
    int heard = 0;
    base::ListenerHandle listening(settings, [&] { ++heard; });
    settings.set(SparkLevel::full);
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(preferences.contains(EditSparkSettings::kPreference));
    settings.set(SparkLevel::preview);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(preferences.getString(EditSparkSettings::kPreference), "preview");
}

TEST(EditSparkSettingsTest, LevelsNamesAndStrength) {
    EXPECT_EQ(sparkLevelText(SparkLevel::subtle), "SparkLevel.subtle");
    EXPECT_EQ(sparkLevelLabel(SparkLevel::preview), "Preview");
    EXPECT_EQ(sparkIntensity(SparkLevel::off), 0.0);
    for (SparkLevel level : {SparkLevel::subtle, SparkLevel::preview, SparkLevel::full})
        EXPECT_EQ(sparkIntensity(level), 0.6);
}

} // namespace
} // namespace corvane
