#pragma once

// SplashScreen: the first run's dark page with the product's logo and a thin progress bar. It runs
// the bootstrap through its boot callback, stays at least the minimum time, waits for the logo
// animation when the boot answers yes (at most 12.4 s), then calls on-done once. A failing boot
// leaves it up with "Could not start" and the failure's text.

#include "base/task.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct SplashScreenArgs {
    toolkit::KeyPtr key;
    /// Runs the bootstrap; true: wait for the logo animation before giving way.
    std::function<base::Task<bool>()> boot;
    std::function<void()> onDone;
    base::Duration minimum = std::chrono::milliseconds(1400);
    /// The logo's Lottie file; none: the one shipped with the program. One that cannot be played
    /// shows the product name and is not waited for.
    std::optional<std::string> logo;
};

class SplashScreen final : public toolkit::StatefulWidgetOf<SplashScreen, SplashScreenArgs> {
public:
    static constexpr base::Duration kLogoCap = std::chrono::milliseconds(12400);
    static constexpr std::uint32_t kBackground = 0xFF181F1D;
    static constexpr std::uint32_t kBar = 0xFF1FD4C4;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~SplashScreen() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    /// The logo's width for the available width: 62 %, within 520 and 1040.
    static double logoWidth(double available);
    /// "animations/logo-splash.json" in the program's asset folder.
    static std::string bundledLogo();
};

} // namespace corvane
