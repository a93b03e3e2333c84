#include "talvo_core/src/install/player_config.h"

#include "base/json.h"

#include <algorithm>

namespace talvo_core {

std::string playerConfigJson(const PlayerConfig& config) {
    base::ValueMap record{{"projectName", config.projectName},
                          {"developUrl", config.developUrl},
                          {"stagingUrl", ""},
                          {"releaseUrl", config.releaseUrl},
                          {"env", config.env}};
    if (!config.appId.empty()) record.set("appId", config.appId);
    if (!config.syncKey.empty()) record.set("syncKey", config.syncKey);
    if (!config.dataKey.empty()) record.set("dataKey", config.dataKey);
    if (!config.firebase.empty()) {
        base::ValueMap firebase;
        for (const auto& [key, value] : config.firebase) firebase.set(key, value);
        record.set("firebase", base::Value::map(std::move(firebase)));
    }
    if (!config.notificationIcon.empty()) record.set("notificationIcon", config.notificationIcon);
    if (!config.files.empty()) {
        std::vector<std::string> sorted = config.files;
        std::sort(sorted.begin(), sorted.end());
        base::ValueList files(sorted.begin(), sorted.end());
        record.set("files", base::Value::list(std::move(files)));
    }
    if (config.splash && config.splash->isMap() && config.splash->size() > 0) record.set("splash", *config.splash);
    return base::dumpJson(base::Value::map(std::move(record)), 2);
}

std::optional<base::Value> launchSplash(bool animation, const SplashSizes& sizes) {
    base::ValueMap splash;
    if (sizes.logoSize) splash.set("logo_size", *sizes.logoSize);
    if (sizes.logoSize && sizes.logoTile) splash.set("logo_tile", *sizes.logoTile);
    if (sizes.logoSize && animation && sizes.animationTile) splash.set("animation_tile", *sizes.animationTile);
    if (sizes.color && !sizes.color->empty()) splash.set("color", *sizes.color);
    if (animation) splash.set("animation", "file://{bundle}/splash/animation.json");
    if (splash.empty()) return std::nullopt;
    return base::Value::map(std::move(splash));
}

} // namespace talvo_core
