/*
 * Turns a portal's style text and attributes into a glass look, then computes what the window
 * shows at each moment of opening or closing. fromStyle must run before withRim, which copies that
 * look and replaces its rim. On each animation tick build hands the value and direction to frame,
 * a pure calculation of rectangle, fading look and page scale, and wraps the page in a GlassWindow
 * with the result. One eased progress v drives nearly everything, while the press spring runs on
 * the raw value.
 */
#include "talvoapps/src/charts/portal/portal_look.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/color_filter_tokens.h"
#include "talvoapps/src/styles/style_container.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/media_query.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvoapps {

namespace {

std::optional<double> numberAfter(std::string_view token, std::string_view prefix) {
    if (!token.starts_with(prefix)) return std::nullopt;
    return StyleNumbers::decimal(token.substr(prefix.size()));
}

// An absent attribute and one that decimal cannot turn into a number both give nullopt, so
// callers' value_or covers the two cases alike.
std::optional<double> attribute(const std::map<std::string, std::string, std::less<>>& attributes,
                                std::string_view name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? std::nullopt : StyleNumbers::decimal(it->second);
}

toolkit::Color colourOr(const std::map<std::string, std::string, std::less<>>& attributes, std::string_view name,
                        toolkit::Color fallback) {
    auto it = attributes.find(name);
    if (it == attributes.end()) return fallback;
    return ColorManager::getColorOrNull(it->second).value_or(fallback);
}

// Scales the colour's existing alpha, so a half-transparent rim fades from its own strength: alpha
// 140 with keep 0.5 becomes 70.
toolkit::Color faded(toolkit::Color colour, double keep) {
    return colour.withAlpha(static_cast<int>(std::lround(colour.alpha() * std::clamp(keep, 0.0, 1.0))));
}

} // namespace

PortalLook PortalLook::fromStyle(std::string_view style) {
    PortalLook look;
    std::size_t at = 0;
    // Walks whitespace-separated tokens; a later token of the same kind overwrites an earlier one.
    // The unsigned char casts matter because isspace is undefined for negative char values, which
    // non-ASCII bytes can be.
    while (at < style.size()) {
        while (at < style.size() && std::isspace(static_cast<unsigned char>(style[at]))) ++at;
        std::size_t end = at;
        while (end < style.size() && !std::isspace(static_cast<unsigned char>(style[end]))) ++end;
        const std::string_view token = style.substr(at, end - at);
        at = end;
        // Trailing whitespace leaves one last empty token.
        if (token.empty()) continue;
        if (std::optional<double> radius = StyleContainer::borderRadiusForToken(token)) look.radius = *radius;
        else if (std::optional<double> blur = numberAfter(token, "blur-")) look.blur = *blur;
        else if (std::optional<double> dim = numberAfter(token, "dim-")) look.dim = *dim / 100;
    }
    look.radius = std::min(look.radius, 400.0);
    look.dim = std::clamp(look.dim, 0.0, 1.0);
    if (std::optional<toolkit::ColorMatrix> filters = ColorFilterTokens::parse(style)) look.filters = filters->m;
    return look;
}

PortalLook PortalLook::withRim(const PortalLook& from,
                               const std::map<std::string, std::string, std::less<>>& attributes) {
    PortalLook look = from;
    look.rim = std::clamp(attribute(attributes, "rim").value_or(10), 0.0, 80.0);
    look.rimZoom = std::clamp(attribute(attributes, "rim-zoom").value_or(1.35), 1.0, 2.0);
    look.rimColor = colourOr(attributes, "rim-color", kRimColor);
    look.rimInnerColor = colourOr(attributes, "rim-inner-color", kRimInnerColor);
    // Cleared so that values carried in by the copy do not survive; an empty optional makes frame
    // fall back to the window's own blur and dim.
    look.rimBlur.reset();
    look.rimDim.reset();
    if (std::optional<double> blur = attribute(attributes, "rim-blur")) look.rimBlur = std::clamp(*blur, 0.0, 100.0);
    if (std::optional<double> dim = attribute(attributes, "rim-dim")) look.rimDim = std::clamp(*dim / 100, 0.0, 1.0);
    return look;
}

double PortalSpring::transformInternal(double t) const {
    // With overshoot 0 this is a plain cubic ease-out. With 1.7, t = 0.5 gives 1 - 0.3375 + 0.425
    // = 1.0875, already past the target before settling at 1.
    const double u = t - 1;
    return 1 + (overshoot_ + 1) * u * u * u + overshoot_ * u * u;
}

toolkit::Curve PortalSpring::curve() const {
    const double s = overshoot_;
    // Captures the number rather than this, so the curve may outlive the spring.
    return toolkit::Curve::fromFunction([s](double t) { return PortalSpring(s).transformInternal(t); });
}

PortalFrame PortalTransition::frame(const Args& a, double raw, bool closing, toolkit::Size screen) {
    static const toolkit::Cubic opening{0.16, 1.0, 0.3, 1.0};
    const double r = std::clamp(raw, 0.0, 1.0);
    const double v = closing ? toolkit::Curves::easeInOutCubic.transform(r) : opening.transform(r);
    // Opening grows from the natural box, but closing lands on startRect, which differs while a
    // press dip is held. The ratio below must follow the same choice, or page and window would
    // disagree at the closed end.
    const toolkit::Rect base = closing ? a.startRect : a.naturalRect;
    const double b0 = closing ? a.pressedRatio : a.naturalRatio;
    double b = 1;
    if (b0 != 1) {
        // The spring takes springMs out of openMs: 600 of 1000 gives a share of 0.6, so raw 0.3 is
        // halfway through it. The lower bounds keep both divisions away from zero.
        const double share = std::clamp(a.springMs / std::max(a.openMs, 1), 0.05, 1.0);
        const double m = std::clamp(r / share, 0.0, 1.0);
        b = b0 + (1 - b0) * PortalSpring(a.overshoot).transformInternal(m);
    }
    PortalFrame out;
    // The sine term is 1 at both ends and peaks at zoomAmount when v is 0.5, so the zoom never
    // shifts the resting scales.
    out.pageScale =
        (a.coverScale + (1 - a.coverScale) * v) * b * (1 + (a.zoomAmount - 1) * std::sin(std::numbers::pi * v));
    out.scaleCentre = base.center();
    const double f = 1 - v;
    const toolkit::Rect full = toolkit::Rect::fromLTWH(0, 0, screen.width, screen.height);
    auto towards = [v](double from, double to) { return from + (to - from) * v; };
    const PortalLook& look = a.look;
    out.look.rect = toolkit::Rect{towards(base.left, full.left), towards(base.top, full.top),
                                  towards(base.right, full.right), towards(base.bottom, full.bottom)};
    out.look.radius = look.radius * f;
    out.look.blur = look.blur * f;
    out.look.dim = look.dim * f;
    out.look.rim = look.rim * f;
    out.look.rimZoom = look.rimZoom;
    out.look.rimColor = faded(look.rimColor, f);
    out.look.rimInnerColor = faded(look.rimInnerColor, f);
    if (look.filters) {
        toolkit::ColorMatrix matrix;
        matrix.m = *look.filters;
        // Takes v, the share already opened, where the other parts of the look are multiplied by
        // the remainder f.
        out.look.filters = ColorFilterTokens::fade(matrix, v).m;
    }
    out.look.rimBlur = look.rimBlur.value_or(look.blur) * f;
    out.look.rimDim = look.rimDim.value_or(look.dim) * f;
    out.look.link = a.link;
    return out;
}

toolkit::WidgetPtr PortalTransition::build(toolkit::BuildContext&) const {
    const Args& a = args;
    if (!a.animation) return a.child;
    toolkit::Animation<double>* animation = a.animation.get();
    // The builder holds its own copy of the args, whose shared_ptr keeps the raw animation pointer
    // valid.
    return toolkit::AnimatedBuilder::make(
        {.animation = animation,
         .builder = [a, animation](toolkit::BuildContext& context,
                                   const toolkit::WidgetPtr& child) -> toolkit::WidgetPtr {
             const toolkit::AnimationStatus status = animation->status();
             // Dismissed counts as closing so that the final frame at 0 keeps the same base
             // rectangle as the reverse frames before it.
             const bool closing =
                 status == toolkit::AnimationStatus::reverse || status == toolkit::AnimationStatus::dismissed;
             const PortalFrame f = frame(a, animation->value(), closing, toolkit::MediaQuery::sizeOf(context));
             toolkit::WidgetPtr page = child;
             if (f.pageScale != 1) {
                 // Scales about scaleCentre, which stays put: with centre x 200 and scale 0.5, a
                 // point at x 100 moves to 150.
                 toolkit::Matrix4 m = toolkit::Matrix4::translationValues(f.scaleCentre.dx, f.scaleCentre.dy);
                 m.scale(f.pageScale, f.pageScale);
                 m.translate(-f.scaleCentre.dx, -f.scaleCentre.dy);
                 page = toolkit::Transform::make({.transform = m, .child = page});
             }
             return GlassWindow::make({.look = f.look, .child = page});
         },
         .child = a.child});
}

} // namespace talvoapps
