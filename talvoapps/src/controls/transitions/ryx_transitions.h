#pragma once

// The transitions of an element's content when a swap replaces it:
// - the single switch (enter and exit name alike): the toolkit's animated switch, the entry
//   played forwards on the incoming content and backwards on the outgoing one;
// - EnterExitSwitcher (two names): its own enter and exit animations, the outgoing content below.
// A "shader-" name plays a ShaderTransition (shader_transition.h).
// Names: "fade", "scale", "slide-left|right|up|down", "flip-left|right|up|down|<degrees>".

#include "toolkit/animation/animated_switcher.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvoapps::RyxTransitions {

inline constexpr double kFlipPerspective = 0.00125;

struct EnterExit {
    std::string enter;
    std::string exit;
};
/// Enter: the enter attribute, else the first word of the transition; exit: the exit attribute,
/// else its second word, else its first.
EnterExit parseEnterExit(std::string_view transition, std::optional<std::string_view> enter,
                         std::optional<std::string_view> exit);

/// Start and end offsets (fractions of the content's size) of a slide in the enter/exit switch.
std::pair<toolkit::Offset, toolkit::Offset> slideEndpoints(std::string_view name, bool exiting);
/// The rotation factors (about x, about y) of a flip direction.
std::pair<double, double> flipFactors(std::string_view direction);
/// The flip's transform at animation value `v`, about the content's centre (apply centred).
toolkit::Matrix4 flipTransform(double ax, double ay, double v);

/// The single switch's transition for a name.
toolkit::AnimatedSwitcherTransitionBuilder singleTransitionBuilder(std::string_view name);

} // namespace talvoapps::RyxTransitions

namespace talvoapps {

struct EnterExitSwitcherArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child; // keyed by the content version
    std::chrono::milliseconds duration{300};
    std::string enter;
    std::string exit;
};

class EnterExitSwitcher final : public toolkit::StatefulWidgetOf<EnterExitSwitcher, EnterExitSwitcherArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~EnterExitSwitcher() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "EnterExitSwitcher"; }
};

} // namespace talvoapps
