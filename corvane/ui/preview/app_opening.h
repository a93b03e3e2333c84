#pragma once

// AppOpening: an app's opening over the preview's screen: black, the splash picture covering it,
// the opening animation played once at its own size in the middle, then a 320-ms fade that
// uncovers the app. Without an animation the splash stays 1600 ms (no splash: the fade starts at
// once); an animation that cannot be read or drawn ends the opening after its first frame. A tap
// skips to the fade; the done action runs once, and not at all when the opening goes away first.
// The splash and the animation count only while their files exist: checked each time they are read.

#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct AppOpeningArgs {
    toolkit::KeyPtr key;
    std::optional<std::string> splash;    ///< a picture file
    std::optional<std::string> animation; ///< a Lottie file
    std::function<void()> onEnded;        ///< the done action
};

class AppOpening final : public toolkit::StatefulWidgetOf<AppOpening, AppOpeningArgs> {
public:
    static constexpr auto kSplashTime = std::chrono::milliseconds(1600);
    static constexpr auto kFadeTime = std::chrono::milliseconds(320);

    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppOpening() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Whether there is a file and it exists now.
    static bool exists(const std::optional<std::string>& file);
};

} // namespace corvane
