#include "corvane/services/editor/edit_spark_settings.h"

#include "base/hook.h"
#include "base/preferences.h"

#include <string>

namespace corvane {

namespace {
constexpr std::array<std::string_view, 4> kLabels = {"Off", "Subtle", "Preview", "Full"};
constexpr std::array<std::string_view, 4> kNames = {"off", "subtle", "preview", "full"};
} // namespace

std::string_view sparkLevelLabel(SparkLevel level) { return kLabels[static_cast<std::size_t>(level)]; }
std::string_view sparkLevelName(SparkLevel level) { return kNames[static_cast<std::size_t>(level)]; }
std::string sparkLevelText(SparkLevel level) { return "SparkLevel." + std::string(sparkLevelName(level)); }

double sparkIntensity(SparkLevel level) { return level == SparkLevel::off ? 0.0 : 0.6; }

EditSparkSettings& EditSparkSettings::instance() {
    static EditSparkSettings settings;
    // Back to the level the program starts with, unread and without a store; listeners stay.
    static const std::uint64_t joined = base::ResettableState::join("EditSparkSettings", [] {
        settings.level_ = SparkLevel::full;
        settings.loaded_ = false;
        settings.preferences_ = nullptr;
    });
    (void)joined;
    return settings;
}

void EditSparkSettings::load() {
    if (loaded_) return;
    loaded_ = true;
    if (!preferences_) return;
    std::string stored = preferences_->getString(kPreference);
    // The earlier, stronger levels are now all of the animation.
    if (stored == "bold" || stored == "extreme") stored = "full";
    for (SparkLevel level : kSparkLevels) {
        if (stored != sparkLevelName(level) || level == level_) continue;
        level_ = level;
        notifyListeners();
        return;
    }
}

void EditSparkSettings::set(SparkLevel level) {
    if (level == level_) return;
    level_ = level;
    notifyListeners();
    if (preferences_) (void)preferences_->setString(kPreference, sparkLevelName(level));
}

} // namespace corvane
