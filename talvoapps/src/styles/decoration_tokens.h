#pragma once

// DecorationTokens: the paint tokens of a style — background colour, opacity, image, fit and
// overlay; linear and radial gradients; borders and their stroke position; the outline; corner
// radii; box shadows; element opacity; content blur and dim; frosted glass. Each `take…` reader
// tests one family; when the token is its own it updates the state and answers true. After the
// token loop `finish` derives the values that depend on the whole style, and the `wrap…`
// functions build the wrapper layers the style container places around the element. Effects
// are paint-only: none of them changes the element's layout size.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/box_fit.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {
class Canvas;
class Gradient;
class Image;
} // namespace toolkit

namespace talvoapps {

/// The working-state values the paint tokens set; the defaults are those of a style without
/// tokens.
struct DecorationTokenState {
    toolkit::Color backgroundColor{0x00000000};
    std::optional<double> backgroundOpacity; ///< 0..1
    std::optional<std::string> backgroundImage;
    toolkit::BoxFit backgroundImageFit = toolkit::BoxFit::cover;
    std::optional<toolkit::Color> overlayColor;

    double borderRight = 0; ///< logical pixels, never negative
    double borderLeft = 0;
    double borderTop = 0;
    double borderBottom = 0;
    bool borderWidthGiven = false;
    toolkit::Color borderColor{0x1F000000};
    bool borderColorGiven = false;
    double borderStrokeAlign = toolkit::BorderStrokeAlign::inside; ///< −1 inside, 0 centre, 1 outside

    double outlineWidth = 0;  ///< logical pixels
    double outlineOffset = 0; ///< gap between the box edge and the outline
    std::optional<toolkit::Color> outlineColor;

    double radius = 0;                   ///< the all-corner radius
    std::optional<double> radiusTopLeft; ///< none: the all-corner radius
    std::optional<double> radiusTopRight;
    std::optional<double> radiusBottomLeft;
    std::optional<double> radiusBottomRight;

    double blur = 0; ///< content blur sigma, 0..100
    double dim = 0;  ///< black veil, 0..1

    bool shadowOn = false;
    toolkit::Color shadowColor{0xFF9E9E9E};
    double shadowX = 0;
    double shadowY = 3;
    double shadowBlur = 7;
    double shadowSpread = 5;
    double shadowOpacity = 0.3; ///< 0..1

    std::shared_ptr<const toolkit::Gradient> gradient;

    double opacity = 1;

    bool glass = false;
    double glassBlur = 5; ///< backdrop blur sigma
};

/// The foreground decoration of a box with an outline: the inner border (if any) and a stroke
/// `offset` + `width` / 2 outside the box edge. It never changes layout (no padding).
struct OutlineDecoration {
    /// The border decoration (border and corner radii), or none.
    std::optional<toolkit::BoxDecoration> inner;
    double width = 0;
    double offset = 0;
    double radius = 0; ///< the all-corner radius of the box
    toolkit::Color color{0xFF000000};

    toolkit::EdgeInsets padding() const { return {}; }
    /// Paints the inner decoration, then the outline stroke around `rect`.
    void paint(toolkit::Canvas& canvas, const toolkit::Rect& rect) const;
    friend bool operator==(const OutlineDecoration& a, const OutlineDecoration& b);
};

/// What the decorated box layer needs besides the paint settings.
struct DecoratedBoxLayer {
    toolkit::WidgetPtr child;
    toolkit::EdgeInsets padding; ///< inside the box; negative sides count as 0
    toolkit::EdgeInsets margin;  ///< outside the box; negative sides count as 0
    /// The box colour: none with a gradient, transparent when a press colour paints it.
    std::optional<toolkit::Color> boxColor;
    /// Aligns the content inside the box; with `hug`, within a box only as wide as the content.
    std::optional<toolkit::Alignment> alignment;
    bool hug = false;
    /// Leaves the shadow out of the box (the outside shadow painter draws it).
    bool shadowOutside = false;
    /// Later changes of decoration, padding and margin animate over this time (ms); 0 is off.
    int transitionMs = 0;
};

class DecorationTokens {
public:
    DecorationTokens() = delete;

    // Token readers, in the container's dispatch order.
    /// "bg-img-fit-", "bg-img[…]", "bg-img-", "bg-opacity-", "bg-overlay-", any other "bg-".
    static bool takeBackground(DecorationTokenState& state, std::string_view token);
    /// "opacity-{n}".
    static bool takeOpacity(DecorationTokenState& state, std::string_view token);
    /// "border-outside", "border-center", "border-inside".
    static bool takeBorderStroke(DecorationTokenState& state, std::string_view token);
    /// "outline", "outline-{n}", "outline-offset-{n}", "outline-{color}" (known colours only).
    static bool takeOutline(DecorationTokenState& state, std::string_view token);
    /// "border", "border-{side}", "border-{side}-{n}", "border-{n}", "border-{color}".
    static bool takeBorder(DecorationTokenState& state, std::string_view token);
    /// "rounded…" all-corner, single-corner and single-side radii.
    static bool takeCorner(DecorationTokenState& state, std::string_view token);
    /// "blur-{n}", "dim-{n}" (a value that is no number is not taken).
    static bool takeBlurDim(DecorationTokenState& state, std::string_view token);
    /// "shadow-x-", "shadow-y-", "shadow-blur-", "shadow-spread-", "shadow-opacity-",
    /// "shadow-angle-", "shadow-distance-", presets, "shadow-none", "shadow-{color}[/{n}]".
    static bool takeShadow(DecorationTokenState& state, std::string_view token);
    /// "gradient-radial-…", "gradient-…"; a linear gradient with too few colours warns.
    static bool takeGradient(DecorationTokenState& state, std::string_view token);
    /// "glass", "glass-{n}".
    static bool takeGlass(DecorationTokenState& state, std::string_view token);

    /// After the last token: the theme's default border colour, widths 1 for a colour alone,
    /// and the background opacity applied to the background colour.
    static void finish(DecorationTokenState& state, bool darkTheme);

    // Shared readers (also called by button styles, the portal and the water surface).
    /// The all-corner radius of "rounded", "rounded-xs" … "rounded-full", "rounded-{digits}".
    static std::optional<double> borderRadiusForToken(std::string_view token);
    enum class Corner { t, b, l, r, tl, tr, bl, br };
    /// A single-corner or single-side radius token ("rounded-t", "rounded-tl-lg", "rounded-b-0").
    static std::optional<std::pair<Corner, double>> cornerRadiusForToken(std::string_view token);
    /// Parts that are only digits join the previous part: [purple, 900] → [purple-900].
    static std::vector<std::string> recombineShades(const std::vector<std::string>& parts);
    /// The colours of gradient parts; a transparent stop takes its neighbour's colour at alpha 0.
    static std::vector<toolkit::Color> resolveGradientStops(const std::vector<std::string>& parts);

    /// Reads a background image source; none when it cannot be read (the box then paints
    /// without it). The network layer installs its own; the stand-in reads local files.
    using ImageLoader = std::function<std::optional<toolkit::Image>(const std::string& source)>;
    static ImageLoader& imageLoader();

    // Derived values.
    static toolkit::BorderRadius borderRadius(const DecorationTokenState& state);
    static bool isRounded(const DecorationTokenState& state);
    /// The border when any width is above 0.
    static std::optional<toolkit::Border> border(const DecorationTokenState& state);
    /// The one box shadow of an active shadow.
    static std::optional<toolkit::BoxShadow> boxShadow(const DecorationTokenState& state);
    /// The outline's foreground decoration when the outline width is above 0.
    static std::optional<OutlineDecoration> outline(const DecorationTokenState& state);
    /// Whether the paint settings alone ask for a decorated box (given the box colour).
    static bool needsBox(const DecorationTokenState& state, std::optional<toolkit::Color> boxColor);
    /// Whether the shadow is painted outside a translucent box (alpha 1..254).
    static bool shadowOutside(const DecorationTokenState& state, std::optional<toolkit::Color> boxColor);

    // Wrapper layers.
    /// The decorated box: margin outside, background decoration, the content clipped to the
    /// rounded shape, padding, and the border or outline painted over the content.
    static toolkit::WidgetPtr wrapBox(const DecorationTokenState& state, DecoratedBoxLayer layer);
    /// Glass: the backdrop behind the child blurred, clipped to the radii or the rectangle.
    static toolkit::WidgetPtr wrapGlass(const DecorationTokenState& state, toolkit::WidgetPtr child);
    /// The shadow painted behind a translucent box only outside it; `insets` is the margin
    /// the box carries.
    static toolkit::WidgetPtr wrapOutsideShadow(const DecorationTokenState& state, toolkit::EdgeInsets insets,
                                                toolkit::WidgetPtr child);
    /// Whether the blur and dim layer applies (also with a transition and "blur-"/"dim-" in
    /// the raw style).
    static bool needsBlurDim(const DecorationTokenState& state, int transitionMs, std::string_view rawStyle);
    /// The content blurred and dimmed, clipped to the radii; animated with a transition.
    static toolkit::WidgetPtr wrapBlurDim(const DecorationTokenState& state, int transitionMs,
                                          toolkit::WidgetPtr child);
    /// An opacity layer when the opacity is below 1 (animated with a transition); else the child.
    static toolkit::WidgetPtr wrapOpacity(const DecorationTokenState& state, int transitionMs,
                                          toolkit::WidgetPtr child);
};

} // namespace talvoapps
