#pragma once

// A portal's glass look and its motion. `PortalLook` reads the window's rounding, blur, veil and
// colour filter from the element's style and its rim from the rim attributes. `PortalSpring` is
// the springy ease-out with an adjustable overshoot a pressed portal comes out of its dip on.
// `PortalTransition` is one frame of opening or closing: the page seen through a glass window
// whose hole grows from the closed box to the screen while the look fades away, the page's own
// scale carrying on from the closed window's scale, the press dip and the zoom effect.

#include "talvoapps/src/charts/glass/glass_window.h"

#include "toolkit/animation/animation.h"
#include "toolkit/animation/curves.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct PortalLook {
    double radius = 0;
    double blur = 0;
    double dim = 0; ///< 0..1
    double rim = 0;
    double rimZoom = 1;
    toolkit::Color rimColor{0};
    toolkit::Color rimInnerColor{0};
    std::optional<std::array<double, 20>> filters;
    std::optional<double> rimBlur;
    std::optional<double> rimDim; ///< 0..1

    static constexpr toolkit::Color kRimColor{0x8Cffffff};
    static constexpr toolkit::Color kRimInnerColor{0x47ffffff};

    /// The look of the style text alone (no rim).
    static PortalLook fromStyle(std::string_view style);
    /// `look` with its rim read from the attributes "rim", "rim-zoom", "rim-color",
    /// "rim-inner-color", "rim-blur" and "rim-dim" (absent ones take their defaults).
    static PortalLook withRim(const PortalLook& look,
                              const std::map<std::string, std::string, std::less<>>& attributes);
    friend bool operator==(const PortalLook&, const PortalLook&) = default;
};

/// 1 + (s + 1)·u³ + s·u² with u = t − 1: 0 at 0 and 1 at 1, overshooting by about s / 17.
class PortalSpring {
public:
    explicit PortalSpring(double overshoot) : overshoot_(overshoot) {}
    double transformInternal(double t) const;
    toolkit::Curve curve() const;

private:
    double overshoot_;
};

struct PortalTransitionArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<toolkit::Animation<double>> animation; ///< 0 closed, 1 open
    toolkit::Rect naturalRect;                             ///< the box on screen at the moment of opening
    toolkit::Rect startRect; ///< the sunk window while a press dip is held; else `naturalRect`
    double naturalRatio = 1; ///< natural width / the box's own width
    double pressedRatio = 1; ///< start width / the box's own width
    PortalLook look;
    double overshoot = 0;
    double springMs = 600;
    int openMs = 1000;
    double zoomAmount = 1; ///< the page's peak scale mid-motion
    double coverScale = 1; ///< the page's scale in the closed window
    PortalLinkPtr link;
    toolkit::WidgetPtr child; ///< the route's page
};

/// What one frame of a portal's transition draws.
struct PortalFrame {
    GlassLook look;
    double pageScale = 1;
    toolkit::Offset scaleCentre;
};

class PortalTransition final : public toolkit::StatelessWidgetOf<PortalTransition, PortalTransitionArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    /// The frame at the animation's value and status on a screen of `screen`.
    static PortalFrame frame(const Args& args, double raw, bool closing, toolkit::Size screen);
};

} // namespace talvoapps
