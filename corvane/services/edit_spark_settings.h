#pragma once

// EditSparkSettings: how much the live preview animates an edit (off, subtle, preview, full),
// kept under the preference "edit_spark". A process-wide change notifier.

#include "base/notifier.h"

#include <array>
#include <string_view>

namespace base {
class Preferences;
}

namespace corvane {

enum class SparkLevel { off, subtle, preview, full };

inline constexpr std::array<SparkLevel, 4> kSparkLevels = {SparkLevel::off, SparkLevel::subtle, SparkLevel::preview,
                                                           SparkLevel::full};

/// "Off", "Subtle", "Preview", "Full".
std::string_view sparkLevelLabel(SparkLevel level);
/// "off", "subtle", "preview", "full".
std::string_view sparkLevelName(SparkLevel level);

class EditSparkSettings final : public base::ChangeNotifier {
public:
    static inline constexpr std::string_view kPreference = "edit_spark";

    static EditSparkSettings& instance();

    SparkLevel level() const { return level_; }
    /// Where `set` stores the level (none: memory only).
    void usePreferences(base::Preferences* preferences) { preferences_ = preferences; }
    /// Nothing for the current level; otherwise takes it, notifies and stores its name.
    void set(SparkLevel level);

private:
    SparkLevel level_ = SparkLevel::subtle;
    base::Preferences* preferences_ = nullptr;
};

} // namespace corvane
