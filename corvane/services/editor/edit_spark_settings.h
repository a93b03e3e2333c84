#pragma once

// EditSparkSettings: how much the IDE animates an edit (off, subtle, the landing flash in the
// preview only, or everything), one process-wide change notifier kept in the preferences under
// "edit_spark". The edit glow and the edit spark read it at every paint; the View menu sets it.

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
/// The stored name: "off", "subtle", "preview", "full".
std::string_view sparkLevelName(SparkLevel level);
/// "SparkLevel." and the stored name.
std::string sparkLevelText(SparkLevel level);

/// The strength every edit animation derives its sizes, times and opacities from: 0 when the
/// level is off, 0.6 at every other level.
double sparkIntensity(SparkLevel level);
/// a + (b − a) × t.
inline double lerpSpark(double a, double b, double t) { return a + (b - a) * t; }

class EditSparkSettings final : public base::ChangeNotifier {
public:
    static inline constexpr std::string_view kPreference = "edit_spark";

    static EditSparkSettings& instance();

    SparkLevel level() const { return level_; }
    bool loaded() const { return loaded_; }
    /// The store `load` reads and `set` writes (none: memory only). Not owned.
    void usePreferences(base::Preferences* preferences) { preferences_ = preferences; }
    /// Reads the stored level once: "bold" and "extreme" count as full, an unknown or missing
    /// value leaves the level as it is. Later calls do nothing.
    void load();
    /// Nothing for the current level; otherwise takes it, notifies and stores its name.
    void set(SparkLevel level);

private:
    SparkLevel level_ = SparkLevel::full;
    bool loaded_ = false;
    base::Preferences* preferences_ = nullptr;
};

} // namespace corvane
