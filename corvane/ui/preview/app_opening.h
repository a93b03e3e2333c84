#pragma once

// AppOpening: the app's opening played over the preview's screen: its opening animation when it
// has one, else its splash picture for 1600 ms, else nothing; then it fades out over 320 ms and
// tells its owner it has ended (only while it is still shown).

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
    std::function<void()> onEnded;
};

class AppOpening final : public toolkit::StatefulWidgetOf<AppOpening, AppOpeningArgs> {
public:
    static constexpr auto kSplashTime = std::chrono::milliseconds(1600);
    static constexpr auto kFadeTime = std::chrono::milliseconds(320);

    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppOpening() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
