#pragma once

// The appearance setting and its fade. `Appearance` is the user's choice of system, light or
// dark, kept under the preference "appearance"; `TalvoAppearance` wraps the whole application,
// writes the palette on screen (`Talvo::colors`) and fades it to each new target over its
// duration, rebuilding and repainting everything below it on every frame of the fade (controls
// read the palette directly, so the framework could not know who depends on it).
// `AppearanceButton` cycles the setting from the navigation rail.

#include "base/notifier.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/widget_of.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class Preferences;
}

namespace corvane {

enum class AppearanceMode { system, light, dark };

inline constexpr std::array<AppearanceMode, 3> kAppearanceModes = {AppearanceMode::system, AppearanceMode::light,
                                                                   AppearanceMode::dark};

/// The name stored in the preferences ("system", "light", "dark").
std::string_view appearanceModeName(AppearanceMode mode);
/// The label shown ("System", "Light", "Dark").
std::string_view appearanceModeLabel(AppearanceMode mode);
/// The mode whose name is exactly `name`, or none.
std::optional<AppearanceMode> appearanceModeNamed(std::string_view name);
/// The next mode in the cycle system, light, dark, system.
AppearanceMode nextAppearanceMode(AppearanceMode mode);
/// The outlined Material symbol of the mode's rail button.
std::string_view appearanceModeIcon(AppearanceMode mode);

/// The palette a mode shows when the desktop reports `platform`.
const TalvoColors& targetPalette(AppearanceMode mode, toolkit::Brightness platform);

class Appearance final : public base::ChangeNotifier {
public:
    static inline constexpr std::string_view kPreference = "appearance";

    /// An appearance in `mode` that stores its changes in `preferences` (none: kept in memory only).
    explicit Appearance(AppearanceMode mode = AppearanceMode::system, base::Preferences* preferences = nullptr)
        : mode_(mode), preferences_(preferences) {}
    ~Appearance() override;

    /// The process-wide appearance: mode system until `load` replaces it.
    static const std::shared_ptr<Appearance>& instance();
    /// Reads "appearance" from `preferences` (a missing or unknown value gives system), installs
    /// the result as the instance and returns it.
    static std::shared_ptr<Appearance> load(base::Preferences* preferences);
    /// Puts the instance back to a fresh appearance in system mode (tests).
    static void resetInstance();

    AppearanceMode mode() const { return mode_; }
    /// Nothing for the current mode; otherwise takes the mode, notifies, then stores its name (a
    /// failed write is ignored: the change holds for this run).
    void set(AppearanceMode mode);

private:
    AppearanceMode mode_;
    base::Preferences* preferences_;
};

struct TalvoAppearanceArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<Appearance> appearance;
    std::function<toolkit::WidgetPtr(toolkit::BuildContext&)> builder;
    toolkit::Duration duration = std::chrono::milliseconds(360);
};

class TalvoAppearanceState;

class TalvoAppearance final : public toolkit::StatefulWidgetOf<TalvoAppearance, TalvoAppearanceArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TalvoAppearance() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class TalvoAppearanceState final : public toolkit::TickerProviderStateMixin<TalvoAppearance> {
public:
    ~TalvoAppearanceState() override;
    void initState() override;
    void didChangeDependencies() override;
    void didUpdateWidget(const toolkit::Widget& oldWidget) override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    const TalvoColors& from() const { return from_; }
    const TalvoColors* to() const { return to_; }
    bool fading() const { return fade_ && fade_->isAnimating(); }

private:
    void listen();
    void retarget();
    void tick();
    void refreshAll();

    std::shared_ptr<toolkit::AnimationController> fade_;
    base::ListenerHandle appearanceListener_;
    std::optional<toolkit::Brightness> platform_;
    TalvoColors from_ = TalvoColors::dark();
    const TalvoColors* to_ = nullptr;
};

struct AppearanceButtonArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<Appearance> appearance;
};

/// The current mode's icon; a click moves the appearance to the next mode.
class AppearanceButton final : public toolkit::StatefulWidgetOf<AppearanceButton, AppearanceButtonArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppearanceButton() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    /// "Appearance: System. Click for Light." and the like.
    static std::string tooltipFor(AppearanceMode mode);
};

} // namespace corvane
