#pragma once

// LottieView: plays a Lottie animation read from a file at the frame clock, from its first frame
// to its last (once, or over and over), each frame drawn by rlottie at the view's size in device
// pixels. A file that cannot be read or played shows the fallback instead.

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct LottieViewArgs {
    KeyPtr key;
    std::string path;             ///< the Lottie JSON file
    std::optional<double> width;  ///< logical pixels; absent: from the height and the document's aspect
    std::optional<double> height; ///< absent: from the width and the document's aspect
    bool repeat = false;
    WidgetPtr fallback; ///< shown when the file cannot be played; none: an empty box
    /// The run reached its last frame (never when repeating).
    std::function<void()> onEnded;
    /// The file could not be played; told after the first frame, with the reason.
    std::function<void(const std::string& reason)> onFailed;
};

class LottieView final : public StatefulWidgetOf<LottieView, LottieViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LottieView() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
