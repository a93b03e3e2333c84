#include "talvo_core/src/install/player_config.h"

#include "base/json.h"
#include "talvo_core/src/install/install_engine.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::launchSplash;
using talvo_core::PlayerConfig;
using talvo_core::playerConfigJson;

std::vector<std::string> keysOf(const std::string& json) { return base::parseJson(json).value().asMap()->keys(); }

TEST(PlayerConfig, ADevelopInstallWithoutIdsHasExactlyFiveKeys) {
    talvo_core::InstallRequest request{.name = "Demo", .developUrl = "http://10.0.2.2:8080/"};
    std::string json = request.playerConfigJson();
    EXPECT_EQ(json, "{\n  \"projectName\": \"Demo\",\n  \"developUrl\": \"http://10.0.2.2:8080/\",\n"
                    "  \"stagingUrl\": \"\",\n  \"releaseUrl\": \"\",\n  \"env\": \"develop\"\n}");
}

TEST(PlayerConfig, OptionalKeysComeInOrderOnlyWhenPresent) {
    PlayerConfig config{.projectName = "Shop",
                        .releaseUrl = "file://{bundle}/app/home.ryx",
                        .appId = "com.shop",
                        .dataKey = "dk",
                        .files = {"b.ryx", "a/c.ryx"},
                        .firebase = {{"appId", "1"}, {"apiKey", "2"}, {"projectId", "3"}, {"messagingSenderId", "4"}},
                        .notificationIcon = "assets/store/notification_icon.png",
                        .splash = launchSplash(true)};
    std::string json = playerConfigJson(config);
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"projectName", "developUrl", "stagingUrl", "releaseUrl", "env", "appId",
                                        "dataKey", "firebase", "notificationIcon", "files", "splash"}));
    base::Value record = base::parseJson(json).value();
    EXPECT_EQ(record.get("files").at(0).asString(), "a/c.ryx");
    EXPECT_EQ(record.get("env").asString(), "release");
    EXPECT_EQ(keysOf(playerConfigJson({.projectName = "x", .appId = ""})).size(), 5u);
}

TEST(PlayerConfig, LaunchSplashKeepsOnlyWhatItsInputsAllow) {
    EXPECT_EQ(launchSplash(false), std::nullopt);
    EXPECT_EQ(launchSplash(false, {.color = ""}), std::nullopt);
    std::optional<base::Value> onlyAnimation = launchSplash(true, {.animationTile = 200});
    ASSERT_TRUE(onlyAnimation);
    EXPECT_EQ(onlyAnimation->asMap()->keys(), (std::vector<std::string>{"animation"}));
    EXPECT_EQ(onlyAnimation->get("animation").asString(), "file://{bundle}/splash/animation.json");
    std::optional<base::Value> all =
        launchSplash(true, {.animationTile = 200, .color = "#101010", .logoSize = 120, .logoTile = 160});
    EXPECT_EQ(all->asMap()->keys(),
              (std::vector<std::string>{"logo_size", "logo_tile", "animation_tile", "color", "animation"}));
    std::optional<base::Value> tileWithoutSize = launchSplash(false, {.logoTile = 160});
    EXPECT_EQ(tileWithoutSize, std::nullopt);
}

} // namespace
