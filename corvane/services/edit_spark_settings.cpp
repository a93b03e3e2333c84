#include "corvane/services/edit_spark_settings.h"

#include "base/preferences.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 4> kLabels = {"Off", "Subtle", "Preview", "Full"};
constexpr std::array<std::string_view, 4> kNames = {"off", "subtle", "preview", "full"};
} // namespace

std::string_view sparkLevelLabel(SparkLevel level) { return kLabels[static_cast<std::size_t>(level)]; }
std::string_view sparkLevelName(SparkLevel level) { return kNames[static_cast<std::size_t>(level)]; }

EditSparkSettings& EditSparkSettings::instance() {
    static EditSparkSettings settings;
    return settings;
}

void EditSparkSettings::set(SparkLevel level) {
    if (level == level_) return;
    level_ = level;
    notifyListeners();
    if (preferences_) (void)preferences_->setString(kPreference, sparkLevelName(level));
}

} // namespace corvane
