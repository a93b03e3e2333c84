#pragma once

// What the document build asks of the device it runs on: the device's tag set for the
// "device:show" and "device:ignore" gates (DeviceInfo), whether the engine renders as a watch
// (WearPlatform), and the watch's edge scaling (WearEdgeScale, WearEdgeItem).
//
// The device services have not arrived yet: the device's fixed tags default to "phone", watch
// mode is off, and WearEdgeItem shows its child unchanged.

#include "talvoapps/src/apps_build_layers.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class DeviceInfo {
public:
    using TagSet = std::set<std::string, std::less<>>;

    /// The words of a text split at runs of blanks and commas, empty words dropped.
    static std::vector<std::string> splitTags(std::optional<std::string_view> text);
    /// False when the show list is non-empty and none of its words is in the set, or when a word of
    /// the ignore list is; else true.
    static bool passesGate(const TagSet& tags, const std::vector<std::string>* ignore,
                           const std::vector<std::string>* show);
    /// The device's tag set.
    static const TagSet& tagsStatic();
    /// Replaces the device's tag set (the device services at start, and tests).
    static void setTagsStatic(TagSet tags);
};

class WearPlatform {
public:
    /// Whether the engine renders as a watch.
    static bool watchMode();
    static void setWatchMode(bool on);
};

class WearEdgeScale {
public:
    /// False only when the per-app "edge_scale" (else "edge-scale"), trimmed and lower-cased, is
    /// "false".
    static bool enabled();
};

struct WearEdgeItemArgs {
    toolkit::WidgetPtr child;
};
/// Scales and fades its child toward the round screen's edge.
class WearEdgeItem final : public BuildLayer<WearEdgeItem, WearEdgeItemArgs> {
public:
    using BuildLayer::BuildLayer;
    std::string debugName() const override { return "WearEdgeItem"; }
};

} // namespace talvoapps
