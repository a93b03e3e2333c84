#pragma once

// player_config.json: the small record that tells the family's player app which app to be. Develop
// installs and the store builds all write it through `playerConfigJson`; its launch screen part
// comes from `launchSplash`.

#include "base/value.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

struct PlayerConfig {
    std::string projectName;
    std::string releaseUrl;
    std::string appId;   // left out when empty
    std::string syncKey; // left out when empty
    std::string dataKey; // left out when empty
    std::string developUrl;
    std::string env = "release";
    std::vector<std::string> files; // relative to the markup folder, "/" separators
    std::map<std::string, std::string> firebase;
    std::string notificationIcon;
    std::optional<base::Value> splash; // from `launchSplash`
};

/// The record as JSON with a two-space indent, keys in the record's fixed order.
std::string playerConfigJson(const PlayerConfig& config);

struct SplashSizes {
    std::optional<double> animationTile;
    std::optional<std::string> color;
    std::optional<double> logoSize;
    std::optional<double> logoTile;
};

/// The "splash" map, or none when it would be empty.
std::optional<base::Value> launchSplash(bool animation, const SplashSizes& sizes = {});

} // namespace talvo_core
