/*
 * Reads decoration style tokens into a shared DecorationTokenState and builds the widgets that
 * draw the result. A take function returns true when it has consumed the token and false to leave
 * it for another reader; because readers overwrite the same state, token order can matter. finish
 * settles what depends on the whole set of tokens, so it belongs after the last reader and before
 * border, outline, boxShadow and the other derived values are used. The wrap functions then put a
 * child widget inside layers built from that state, and wrapBox, wrapBlurDim and wrapOpacity
 * animate their layer when given a transition of at least 1 ms.
 */
#include "talvoapps/src/styles/decoration_tokens.h"

// Sections: token readers (background, opacity, border, outline, corners, blur and dim,
// shadow, gradient, glass) · derived values · painters · wrapper layers.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/effect_layers.h"
#include "talvoapps/src/styles/size_tokens.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/loop.h"
#include "base/regex.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/decoration_image.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace talvoapps {

namespace {

// Copies the pieces into owned strings, so they can be regrouped and kept without depending on the
// token's text.
std::vector<std::string> splitDash(std::string_view text) {
    const std::vector<std::string_view> parts = base::splitAt(text, '-');
    return {parts.begin(), parts.end()};
}
using toolkit::Color;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

int alphaOf(double opacity) { return static_cast<int>(std::lround(clamp01(opacity) * 255)); }

struct NamedFit {
    std::string_view word;
    toolkit::BoxFit fit;
};

constexpr NamedFit kFits[] = {
    {"cover", toolkit::BoxFit::cover},         {"contain", toolkit::BoxFit::contain},
    {"fill", toolkit::BoxFit::fill},           {"fitWidth", toolkit::BoxFit::fitWidth},
    {"fitHeight", toolkit::BoxFit::fitHeight}, {"none", toolkit::BoxFit::none},
    {"scaleDown", toolkit::BoxFit::scaleDown},
};

// Holds a complete token rather than only its ending, so the lookup needs an exact match and
// rounded-x cannot be mistaken for rounded-xl.
struct NamedRadius {
    std::string_view token;
    double radius;
};

constexpr NamedRadius kRadii[] = {
    {"rounded-xs", 5},  {"rounded-sm", 10},  {"rounded", 15},     {"rounded-lg", 20},
    {"rounded-xl", 25}, {"rounded-2xl", 30}, {"rounded-3xl", 35}, {"rounded-full", 9999},
};

// A preset has no horizontal offset and no colour. Applying one therefore leaves shadowX and
// shadowColor as earlier tokens set them.
struct ShadowPreset {
    std::string_view token;
    double opacity;
    double y;
    double blur;
    double spread;
};

constexpr ShadowPreset kShadowPresets[] = {
    {"shadow-sm", 0.15, 1, 4, 1}, {"shadow", 0.2, 2, 6, 2},      {"shadow-md", 0.25, 3, 8, 3},
    {"shadow-lg", 0.3, 4, 12, 4}, {"shadow-xl", 0.35, 6, 18, 6}, {"shadow-2xl", 0.4, 10, 25, 8},
};

// Begins with a space because takeGradient appends it directly to the quoted token.
constexpr std::string_view kGradientWarning =
    " needs two colours between its positions: gradient-{from}-{colours}-{to}, e.g. "
    "gradient-tl-#14B8A6-#2563EB-br.";

// "0.4" is taken as it stands, "40" as a percentage.
double pointOrPercent(std::string_view text, double value) {
    // The spelling decides, not the size: "40" gives 0.4, while "1.5" stays 1.5. The result can
    // exceed 1, so callers clamp it.
    return text.find('.') != std::string_view::npos ? value : value / 100;
}

} // namespace

// ---- token readers ----

bool DecorationTokens::takeBackground(DecorationTokenState& state, std::string_view token) {
    // Specific prefixes come first, because whatever is left after "bg-" is looked up as a colour
    // at the end. A new bg- form has to be tested above that last step, and bg-img-fit- above
    // bg-img-, or "fit-cover" would be stored as a picture source.
    if (!token.starts_with("bg-")) return false;
    if (token.starts_with("bg-img-fit-")) {
        const std::string_view mode = token.substr(11);
        // A word missing from the table leaves the earlier fit in force, yet the token still
        // counts as consumed.
        for (const NamedFit& named : kFits) {
            if (named.word == mode) state.backgroundImageFit = named.fit;
        }
        return true;
    }
    // The size test keeps the subtraction below from wrapping around. For bg-img[/a.png], 14
    // characters long, the source is the 6 characters from index 7, "/a.png". An empty pair of
    // brackets stores an empty source, which needsBox and wrapBox treat as no picture.
    if (token.starts_with("bg-img[") && token.size() >= 8 && token.back() == ']') {
        state.backgroundImage = std::string(token.substr(7, token.size() - 8));
        return true;
    }
    if (token.starts_with("bg-img-")) {
        state.backgroundImage = std::string(token.substr(7));
        return true;
    }
    if (token.starts_with("bg-opacity-")) {
        // Here the value decides, not the spelling: 40 becomes 0.4, while 1 and 0.4 are taken as
        // they stand. The opacity is stored apart from the colour and merged in finish, so the two
        // tokens may come in either order.
        if (const std::optional<double> value = StyleNumbers::decimal(token.substr(11)))
            state.backgroundOpacity = clamp01(*value > 1 ? *value / 100 : *value);
        return true;
    }
    if (token.starts_with("bg-overlay-")) {
        state.overlayColor = ColorManager::getColor(token.substr(11));
        return true;
    }
    state.backgroundColor = ColorManager::getColor(token.substr(3));
    return true;
}

bool DecorationTokens::takeOpacity(DecorationTokenState& state, std::string_view token) {
    if (!token.starts_with("opacity-")) return false;
    const std::string_view text = token.substr(8);
    // Both spellings of "fully opaque" leave an earlier opacity in force.
    if (text == "100" || text == "1") return true;
    // opacity-40 and opacity-0.4 both give 0.4. Text that is not a number changes nothing, though
    // the token is still consumed.
    if (const std::optional<double> value = StyleNumbers::decimal(text))
        state.opacity = clamp01(pointOrPercent(text, *value));
    return true;
}

bool DecorationTokens::takeBorderStroke(DecorationTokenState& state, std::string_view token) {
    // These three words have to be offered here before takeBorder sees them, since takeBorder
    // would look up "outside" as a colour name.
    if (token == "border-outside") state.borderStrokeAlign = toolkit::BorderStrokeAlign::outside;
    else if (token == "border-center") state.borderStrokeAlign = toolkit::BorderStrokeAlign::center;
    else if (token == "border-inside") state.borderStrokeAlign = toolkit::BorderStrokeAlign::inside;
    else return false;
    return true;
}

bool DecorationTokens::takeOutline(DecorationTokenState& state, std::string_view token) {
    if (token == "outline") {
        state.outlineWidth = 1;
        return true;
    }
    if (!token.starts_with("outline-")) return false;
    const std::string_view rest = token.substr(8);
    // Numbers are tried before colours, so outline-3 is a width and outline-offset-2 a gap; what
    // remains can only be a colour.
    if (StyleNumbers::isPlainNumber(rest)) {
        state.outlineWidth = StyleNumbers::clampLength(StyleNumbers::decimal(rest).value_or(0));
        return true;
    }
    if (rest.starts_with("offset-") && StyleNumbers::isPlainNumber(rest.substr(7))) {
        state.outlineOffset = StyleNumbers::clampLength(StyleNumbers::decimal(rest.substr(7)).value_or(0));
        return true;
    }
    // The lookup that can fail is used so that an unknown word is refused and stays available to
    // other readers, unlike in takeBorder, which consumes everything after "border-".
    const std::optional<Color> color = ColorManager::getColorOrNull(rest);
    if (!color) return false;
    state.outlineColor = *color;
    // A colour alone should show an outline, so it brings a width of 1. A width set earlier is
    // kept, and a later outline-3 replaces the 1.
    if (state.outlineWidth == 0) state.outlineWidth = 1;
    return true;
}

bool DecorationTokens::takeBorder(DecorationTokenState& state, std::string_view token) {
    // Also records that a width was given. finish relies on this to tell a lone colour, which
    // needs a default width, from border-0, which asks for none.
    auto setAll = [&](double width) {
        state.borderRight = state.borderLeft = state.borderTop = state.borderBottom = width;
        state.borderWidthGiven = true;
    };
    // Serves as both test and target: the pointer leads straight into the state, and null means
    // the letter names no side.
    auto side = [&](char c) -> double* {
        switch (c) {
        case 'r': return &state.borderRight;
        case 'l': return &state.borderLeft;
        case 't': return &state.borderTop;
        case 'b': return &state.borderBottom;
        default: return nullptr;
        }
    };
    if (token == "border") {
        setAll(1);
        return true;
    }
    if (!token.starts_with("border-")) return false;
    const std::string_view rest = token.substr(7);
    // border-t and its siblings set one side to 1 and leave the other three alone.
    if (rest.size() == 1 && side(rest[0])) {
        *side(rest[0]) = 1;
        state.borderWidthGiven = true;
        return true;
    }
    // For border-t-2 the whole token is split, so the width is the third piece, after "border" and
    // "t". If that piece is not a number of at least 0, control falls through and the text is
    // tried as a colour.
    if (rest.size() > 2 && rest[1] == '-' && side(rest[0])) {
        const std::vector<std::string> parts = splitDash(token);
        if (const std::optional<double> width = StyleNumbers::decimal(parts[2]); width && *width >= 0) {
            *side(rest[0]) = StyleNumbers::clampLength(*width);
            state.borderWidthGiven = true;
            return true;
        }
    }
    // Digits set all four sides, so this has to precede the colour lookup below, which would
    // otherwise receive "2" as a name.
    if (StyleNumbers::isDigits(rest)) {
        setAll(StyleNumbers::clampLength(StyleNumbers::decimal(rest).value_or(0)));
        return true;
    }
    state.borderColor = ColorManager::getColor(rest);
    state.borderColorGiven = true;
    return true;
}

// Named sizes come first, then plain digits: rounded-lg gives 20 and rounded-12 gives 12. Anything
// else gives no value, which takeCorner uses to move on to the corner forms.
std::optional<double> DecorationTokens::borderRadiusForToken(std::string_view token) {
    for (const NamedRadius& named : kRadii) {
        if (named.token == token) return named.radius;
    }
    if (token.starts_with("rounded-") && StyleNumbers::isDigits(token.substr(8)))
        return StyleNumbers::clampLength(StyleNumbers::decimal(token.substr(8)).value_or(0));
    return std::nullopt;
}

// Splits off the corner and reuses the whole-box lookup for the size. rounded-tl-lg becomes corner
// tl plus "rounded-lg", hence 20; rounded-t has no size and falls back to "rounded", hence 15. An
// unknown size gives no value, so the token is refused.
std::optional<std::pair<DecorationTokens::Corner, double>>
DecorationTokens::cornerRadiusForToken(std::string_view token) {
    // Static, so the pattern is compiled once, on the first call.
    static const base::Regex pattern = base::Regex::compile(R"(^rounded-(tl|tr|bl|br|t|b|l|r)(?:-(.+))?$)").value();
    const std::optional<base::RegexMatch> match = pattern.search(token);
    if (!match) return std::nullopt;
    constexpr std::pair<std::string_view, Corner> kCorners[] = {
        {"tl", Corner::tl}, {"tr", Corner::tr}, {"bl", Corner::bl}, {"br", Corner::br},
        {"t", Corner::t},   {"b", Corner::b},   {"l", Corner::l},   {"r", Corner::r},
    };
    const std::string_view which = match->text(token, 1);
    // The starting value is always replaced, since the pattern admits only the eight words in the
    // table. Keep the two lists in step when adding a corner.
    Corner corner = Corner::t;
    for (const auto& [word, value] : kCorners) {
        if (word == which) corner = value;
    }
    const std::optional<double> radius = match->group(2)
                                             ? borderRadiusForToken("rounded-" + std::string(match->text(token, 2)))
                                             : borderRadiusForToken("rounded");
    if (!radius) return std::nullopt;
    return std::pair{corner, *radius};
}

bool DecorationTokens::takeCorner(DecorationTokenState& state, std::string_view token) {
    // The whole-box radius and the corner radii live in separate fields, and borderRadius prefers
    // a corner's own value. rounded-tl-sm therefore keeps its effect even when rounded-lg follows
    // it.
    if (const std::optional<double> radius = borderRadiusForToken(token)) {
        state.radius = *radius;
        return true;
    }
    const auto corner = cornerRadiusForToken(token);
    if (!corner) return false;
    const double r = corner->second;
    // Side forms write two corners each, so tokens that overlap on a corner resolve to the last
    // one: after rounded-t-lg, rounded-tl-sm changes only the top left.
    switch (corner->first) {
    case Corner::t: state.radiusTopLeft = state.radiusTopRight = r; break;
    case Corner::b: state.radiusBottomLeft = state.radiusBottomRight = r; break;
    case Corner::l: state.radiusTopLeft = state.radiusBottomLeft = r; break;
    case Corner::r: state.radiusTopRight = state.radiusBottomRight = r; break;
    case Corner::tl: state.radiusTopLeft = r; break;
    case Corner::tr: state.radiusTopRight = r; break;
    case Corner::bl: state.radiusBottomLeft = r; break;
    case Corner::br: state.radiusBottomRight = r; break;
    }
    return true;
}

// An unreadable number returns false here, so the token stays available to other readers. Blur is
// limited to 0 to 100, and dim is a percentage: dim-40 stores 0.4.
bool DecorationTokens::takeBlurDim(DecorationTokenState& state, std::string_view token) {
    if (token.starts_with("blur-")) {
        const std::optional<double> value = StyleNumbers::decimal(token.substr(5));
        if (!value) return false;
        state.blur = std::clamp(*value, 0.0, 100.0);
        return true;
    }
    if (token.starts_with("dim-")) {
        const std::optional<double> value = StyleNumbers::decimal(token.substr(4));
        if (!value) return false;
        state.dim = clamp01(*value / 100);
        return true;
    }
    return false;
}

// Takes any token that begins with "shadow" and switches the shadow on before looking further, so
// shadow-x-2 alone is enough to get one, with the remaining fields at whatever the state holds.
// Only shadow-none switches it off, and a later shadow token brings it back.
bool DecorationTokens::takeShadow(DecorationTokenState& state, std::string_view token) {
    if (!token.starts_with("shadow")) return false;
    // The argument is the length of the prefix to skip, so it has to match the literal tested in
    // the same branch.
    auto number = [&](std::size_t prefix) { return StyleNumbers::decimal(token.substr(prefix)); };
    auto length = [&]() { return std::hypot(state.shadowX, state.shadowY); };
    state.shadowOn = true;
    if (token.starts_with("shadow-x-")) {
        state.shadowX = StyleNumbers::clampLength(number(9).value_or(0));
        return true;
    }
    if (token.starts_with("shadow-y-")) {
        state.shadowY = StyleNumbers::clampLength(number(9).value_or(0));
        return true;
    }
    if (token.starts_with("shadow-blur-")) {
        // Unreadable text falls back to 7, and a negative blur is raised to 0.
        state.shadowBlur = std::max(0.0, StyleNumbers::clampLength(number(12).value_or(7)));
        return true;
    }
    if (token.starts_with("shadow-spread-")) {
        state.shadowSpread = StyleNumbers::clampLength(number(14).value_or(5));
        return true;
    }
    if (token.starts_with("shadow-opacity-")) {
        if (const std::optional<double> value = number(15))
            state.shadowOpacity = clamp01(pointOrPercent(token.substr(15), *value));
        return true;
    }
    if (token.starts_with("shadow-angle-")) {
        // Turns the offset to a new direction while keeping its length, or uses 4 when there is no
        // offset yet. Adding 90 makes 0 degrees point straight down, as y grows downwards: 0 gives
        // about (0, 4) and 90 gives about (-4, 0), to the left.
        if (const std::optional<double> degrees = number(13)) {
            double l = length();
            if (!(l > 0)) l = 4;
            const double a = (*degrees + 90) * std::numbers::pi / 180;
            state.shadowX = l * std::cos(a);
            state.shadowY = l * std::sin(a);
        }
        return true;
    }
    if (token.starts_with("shadow-distance-")) {
        // Rescales the offset and keeps its direction: (3, 4) has length 5, so a distance of 10
        // gives (6, 8). A zero offset has no direction and would mean dividing by zero, so the
        // shadow then goes straight down.
        const double n = StyleNumbers::clampLength(number(16).value_or(4));
        const double l = length();
        if (l > 0) {
            state.shadowX = state.shadowX / l * n;
            state.shadowY = state.shadowY / l * n;
        } else {
            state.shadowX = 0;
            state.shadowY = n;
        }
        return true;
    }
    // A preset or a colour, with an optional "/{opacity}" suffix.
    std::string_view name = token;
    std::optional<double> suffix;
    // The suffix is cut off only if it reads as a number: shadow-lg/50 gives the name shadow-lg
    // and opacity 0.5. Otherwise the slash stays part of the name.
    if (const std::size_t slash = token.rfind('/'); slash != std::string_view::npos) {
        if (const std::optional<double> value = StyleNumbers::decimal(token.substr(slash + 1))) {
            suffix = clamp01(*value > 1 ? *value / 100 : *value);
            name = token.substr(0, slash);
        }
    }
    // Undoes the switch at the top of the function. Offset, blur and colour from earlier tokens
    // stay in the state and return with the next shadow token.
    if (name == "shadow-none") {
        state.shadowOn = false;
        return true;
    }
    // A preset overwrites opacity, y, blur and spread, so finer tokens such as shadow-blur-3 take
    // effect only when they come after it. An opacity suffix wins over the preset's own.
    for (const ShadowPreset& preset : kShadowPresets) {
        if (preset.token != name) continue;
        state.shadowOpacity = suffix.value_or(preset.opacity);
        state.shadowY = preset.y;
        state.shadowBlur = preset.blur;
        state.shadowSpread = preset.spread;
        return true;
    }
    // Drops the six letters of "shadow" and the dash, so shadow-red-500 looks up "red-500".
    // Without a suffix the opacity already in the state is kept.
    std::string_view colorWord = name.substr(6);
    if (colorWord.starts_with("-")) colorWord.remove_prefix(1);
    state.shadowColor = ColorManager::getColor(colorWord);
    if (suffix) state.shadowOpacity = *suffix;
    return true;
}

// Splitting at dashes tears shade numbers from their colours; this joins them again, so red, 500,
// blue becomes red-500, blue. A number in first place has nothing to join and stands alone.
std::vector<std::string> DecorationTokens::recombineShades(const std::vector<std::string>& parts) {
    std::vector<std::string> kept;
    for (const std::string& part : parts) {
        if (!kept.empty() && StyleNumbers::isDigits(part)) {
            kept.back() += "-" + part;
            continue;
        }
        kept.push_back(part);
    }
    return kept;
}

std::vector<Color> DecorationTokens::resolveGradientStops(const std::vector<std::string>& parts) {
    std::vector<Color> colors;
    for (const std::string& part : recombineShades(parts)) colors.push_back(ColorManager::getColor(part));
    // A transparent stop fades towards its neighbour's own hue instead of through black.
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // The stop before is preferred, and only the first stop looks ahead. In red, transparent,
        // blue the middle stop becomes red with alpha 0. The size check covers a list with a
        // single colour, where there is no neighbour.
        if (colors[i].alpha() != 0) continue;
        const std::size_t neighbour = i > 0 ? i - 1 : i + 1;
        if (neighbour < colors.size() && colors[neighbour].alpha() != 0) colors[i] = colors[neighbour].withAlpha(0);
    }
    return colors;
}

bool DecorationTokens::takeGradient(DecorationTokenState& state, std::string_view token) {
    // Tested before the general form, which would read "radial" as the starting position. Optional
    // pieces are removed from the end, radius first and then centre, until only colours remain.
    if (token.starts_with("gradient-radial-")) {
        std::vector<std::string> parts = splitDash(token.substr(16));
        double radius = 0.5;
        static const base::Regex radiusPart = base::Regex::compile(R"(^r\d+$)").value();
        // A radius is a percentage written last: r80 gives 0.8, and without one it stays 0.5. The
        // cap keeps a huge number from giving a radius above 10000.
        if (parts.size() >= 3 && radiusPart.matches(parts.back())) {
            radius = std::min(StyleNumbers::decimal(parts.back().substr(1)).value_or(50), 1e6) / 100;
            parts.pop_back();
        }
        toolkit::Alignment center = toolkit::Alignment::center();
        if (parts.size() >= 3) {
            const std::optional<toolkit::Alignment> named = SizeTokens::getAlignment(parts.back());
            const std::vector<std::string> rest(parts.begin(), parts.end() - 1);
            // The last word counts as a position only if at least two colours remain without it.
            // Shades are rejoined before counting, because red and 500 are two pieces but one
            // colour.
            if (named && recombineShades(rest).size() >= 2) {
                center = *named;
                parts.pop_back();
            }
        }
        std::vector<Color> colors = resolveGradientStops(parts);
        // With fewer than two colours an earlier gradient stays in force.
        if (colors.size() >= 2)
            state.gradient = std::make_shared<toolkit::RadialGradient>(center, radius, std::move(colors));
        return true;
    }
    if (!token.starts_with("gradient-")) return false;
    const std::vector<std::string> parts = splitDash(token.substr(9));
    std::vector<Color> colors;
    // The first and last pieces are positions and those between are colours, so
    // gradient-tl-#14B8A6-#2563EB-br has four pieces and two stops. The size check keeps the range
    // valid when there are fewer pieces.
    if (parts.size() >= 3) colors = resolveGradientStops(std::vector<std::string>(parts.begin() + 1, parts.end() - 1));
    if (colors.size() < 2) {
        RyxWarnings::warn(RyxWarningKind::style, "\"" + std::string(token) + "\"" + std::string(kGradientWarning));
        return true;
    }
    // A position that is not recognised falls back to the left for the start and the right for the
    // end.
    const toolkit::Alignment begin = SizeTokens::getAlignment(parts.front()).value_or(toolkit::Alignment::centerLeft());
    const toolkit::Alignment end = SizeTokens::getAlignment(parts.back()).value_or(toolkit::Alignment::centerRight());
    state.gradient = std::make_shared<toolkit::LinearGradient>(begin, end, std::move(colors));
    return true;
}

bool DecorationTokens::takeGlass(DecorationTokenState& state, std::string_view token) {
    if (token == "glass") {
        state.glass = true;
        return true;
    }
    if (!token.starts_with("glass-")) return false;
    // glass-20 both enables the glass and sets its blur, so a separate glass token is not needed.
    // Text that is not a number leaves the state alone.
    if (const std::optional<double> value = StyleNumbers::decimal(token.substr(6))) {
        state.glass = true;
        state.glassBlur = std::clamp(*value, 0.0, 100.0);
    }
    return true;
}

void DecorationTokens::finish(DecorationTokenState& state, bool darkTheme) {
    // borderColorGiven stays false when this default is filled in, which lets outline tell a
    // colour chosen by a token from one that came from the theme.
    if (!state.borderColorGiven) state.borderColor = Color(darkTheme ? 0x3DFFFFFF : 0x1F000000);
    // A colour without any width would draw nothing, so it gets 1 on all sides. With border-t
    // present the width counts as given, and only the top is coloured.
    if (state.borderColorGiven && !state.borderWidthGiven)
        state.borderRight = state.borderLeft = state.borderTop = state.borderBottom = 1;
    // Transparent is left out because setting an alpha would turn it into a visible colour. The
    // opacity replaces the colour's own alpha rather than scaling it, so 0.4 always ends up as
    // 102.
    if (state.backgroundOpacity && state.backgroundColor != toolkit::Colors::transparent)
        state.backgroundColor = state.backgroundColor.withAlpha(alphaOf(*state.backgroundOpacity));
}

// ---- derived values ----

toolkit::BorderRadius DecorationTokens::borderRadius(const DecorationTokenState& state) {
    // A corner's own radius wins over the whole-box one: rounded-lg with rounded-tl-sm gives 10 at
    // the top left and 20 elsewhere.
    auto corner = [&](const std::optional<double>& own) {
        return toolkit::Radius::circular(std::max(0.0, own.value_or(state.radius)));
    };
    return toolkit::BorderRadius::only(corner(state.radiusTopLeft), corner(state.radiusTopRight),
                                       corner(state.radiusBottomLeft), corner(state.radiusBottomRight));
}

bool DecorationTokens::isRounded(const DecorationTokenState& state) { return !borderRadius(state).isZero(); }

// Gives no value when no side is wider than 0, so callers can use the result as the test for
// having a border at all. Sides without width become an empty side in an otherwise present border.
std::optional<toolkit::Border> DecorationTokens::border(const DecorationTokenState& state) {
    const double widths[] = {state.borderTop, state.borderRight, state.borderBottom, state.borderLeft};
    if (std::none_of(std::begin(widths), std::end(widths), [](double w) { return w > 0; })) return std::nullopt;
    auto side = [&](double width) {
        if (!(width > 0)) return toolkit::BorderSide::none();
        return toolkit::BorderSide{state.borderColor, width, toolkit::BorderStyle::solid, state.borderStrokeAlign};
    };
    return toolkit::Border{side(state.borderTop), side(state.borderRight), side(state.borderBottom),
                           side(state.borderLeft)};
}

std::optional<toolkit::BoxShadow> DecorationTokens::boxShadow(const DecorationTokenState& state) {
    if (!state.shadowOn) return std::nullopt;
    // The alpha comes from shadowOpacity alone; whatever alpha the shadow colour had is replaced.
    return toolkit::BoxShadow{state.shadowColor.withAlpha(alphaOf(state.shadowOpacity)),
                              toolkit::Offset{state.shadowX, state.shadowY}, state.shadowBlur, state.shadowSpread};
}

std::optional<OutlineDecoration> DecorationTokens::outline(const DecorationTokenState& state) {
    if (!(state.outlineWidth > 0)) return std::nullopt;
    OutlineDecoration outline;
    // The outline carries the border with it, because wrapBox puts only one of the two in the
    // foreground and the border would otherwise disappear.
    if (const std::optional<toolkit::Border> b = border(state)) {
        toolkit::BoxDecoration inner;
        inner.border = *b;
        inner.borderRadius = borderRadius(state);
        outline.inner = inner;
    }
    outline.width = state.outlineWidth;
    outline.offset = state.outlineOffset;
    outline.radius = state.radius;
    // Falls back from the outline's own colour to a border colour set by a token, then to black.
    // The theme's default border colour is deliberately not used, as borderColorGiven is false for
    // it.
    outline.color = state.outlineColor       ? *state.outlineColor
                    : state.borderColorGiven ? state.borderColor
                                             : toolkit::Colors::black;
    return outline;
}

// Tells whether a box layer has anything to draw or clip. A missing boxColor counts as a
// background here; only an explicit transparent does not.
bool DecorationTokens::needsBox(const DecorationTokenState& state, std::optional<Color> boxColor) {
    const bool backgroundBox = !boxColor || *boxColor != toolkit::Colors::transparent;
    return backgroundBox || (state.backgroundImage && !state.backgroundImage->empty()) || border(state) ||
           state.outlineWidth > 0 || isRounded(state) || state.shadowOn || state.gradient;
}

// True only for a translucent colour, alpha 1 to 254, through which a shadow beneath the box would
// be visible.
bool DecorationTokens::shadowOutside(const DecorationTokenState& state, std::optional<Color> boxColor) {
    return state.shadowOn && boxColor && boxColor->alpha() >= 1 && boxColor->alpha() <= 254;
}

// Returned by reference, so assigning to the result replaces the loader for every later wrapBox
// call.
DecorationTokens::ImageLoader& DecorationTokens::imageLoader() {
    // Local files only, decoded once per version of a file (its size and modification time), so
    // a picture edited on disk shows at the next build; network and bundled sources come with
    // the network layer's loader.
    static ImageLoader loader = [](const std::string& source) -> std::optional<toolkit::Image> {
        // The static cache below has no lock, so calls have to stay on the loop thread.
        BASE_ASSERT_LOOP_THREAD("DecorationTokens::imageLoader");
        // A failed decode is stored too, with an empty image, so a broken file is not decoded
        // again at each build until its stamp changes.
        struct Decoded {
            std::optional<base::FileStamp> stamp;
            std::optional<toolkit::Image> image;
        };
        static std::map<std::string, Decoded> cache;
        std::string path = source;
        // Cuts five characters and not six, to keep the slash: file:/a.png becomes /a.png.
        // Relative paths and other schemes fail the check that follows.
        if (path.starts_with("file:/")) path = path.substr(5);
        if (path.empty() || path.front() != '/') return std::nullopt;
        // The stamp is read before the file: one changed while it is decoded differs at the next lookup.
        std::optional<base::FileStamp> stamp = base::fileStamp(path);
        const auto hit = cache.find(path);
        if (hit != cache.end() && hit->second.stamp == stamp) return hit->second.image;
        // Holds the cache to 32 entries by emptying it when a new path would exceed that. A known
        // path whose file changed only replaces its own entry, so nothing is cleared for it.
        if (hit == cache.end() && cache.size() >= 32) cache.clear();
        base::Result<toolkit::Image> image = toolkit::Image::loadFile(path);
        std::optional<toolkit::Image> result;
        if (image) result = std::move(*image);
        cache[path] = {stamp, result};
        return result;
    };
    return loader;
}

// ---- painters ----

void OutlineDecoration::paint(toolkit::Canvas& canvas, const toolkit::Rect& rect) const {
    if (inner && inner->border) toolkit::paintBorder(canvas, rect, *inner->border, inner->borderRadius);
    if (!(width > 0)) return;
    // A stroke is centred on its path, so half the width is added to put its inner edge exactly
    // offset away from the box. With width 2 and offset 3 the path lies 4 outside and the stroke
    // covers 3 to 5. The corner radius grows by the same 4, which keeps the curves concentric.
    const double grow = offset + width / 2;
    toolkit::Paint stroke(color);
    stroke.style = toolkit::PaintingStyle::stroke;
    stroke.strokeWidth = width;
    const toolkit::Rect outer = rect.inflate(grow);
    if (radius > 0)
        canvas.drawRRect(toolkit::RRect::fromRectAndRadius(outer, toolkit::Radius::circular(radius + grow)), stroke);
    else canvas.drawRect(outer, stroke);
}

bool operator==(const OutlineDecoration& a, const OutlineDecoration& b) {
    return a.inner == b.inner && a.width == b.width && a.offset == b.offset && a.radius == b.radius &&
           a.color == b.color;
}

namespace {

// The box's foreground: its border, or the outline decoration that carries it.
struct Foreground {
    std::optional<toolkit::Border> border;
    // Belongs to border only; an outline brings the radii for itself and its inner border.
    toolkit::BorderRadius radius;
    std::optional<OutlineDecoration> outline;
    friend bool operator==(const Foreground&, const Foreground&) = default;
    bool empty() const { return !border && !outline; }
};

class ForegroundPainter final : public toolkit::CustomPainter {
public:
    explicit ForegroundPainter(Foreground foreground) : foreground_(std::move(foreground)) {}
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override {
        const toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
        if (foreground_.outline) {
            foreground_.outline->paint(canvas, rect);
            return;
        }
        if (foreground_.border) toolkit::paintBorder(canvas, rect, *foreground_.border, foreground_.radius);
    }
    // Compares by value, since wrapBox creates a new painter each time and comparing pointers
    // would repaint on every build.
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override {
        const auto* old = dynamic_cast<const ForegroundPainter*>(&oldPainter);
        return !old || !(old->foreground_ == foreground_);
    }

private:
    Foreground foreground_;
};

// Paints the shadows of a translucent box only outside it, so that they do not show through
// its background.
class OutsideShadowPainter final : public toolkit::CustomPainter {
public:
    // The insets are the distance from the edges of the painted area to the box itself, so a
    // margin around the box does not shift its shadow.
    OutsideShadowPainter(std::vector<toolkit::BoxShadow> shadows, double radius, toolkit::EdgeInsets insets)
        : shadows_(std::move(shadows)), radius_(radius), insets_(insets) {}
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override {
        const toolkit::Rect box = toolkit::Rect::fromLTRB(insets_.left, insets_.top, size.width - insets_.right,
                                                          size.height - insets_.bottom);
        // Insets larger than the area would leave an inverted rectangle, so nothing is painted.
        if (box.left >= box.right || box.top >= box.bottom) return;
        const toolkit::RRect shape = toolkit::RRect::fromRectAndRadius(box, toolkit::Radius::circular(radius_));
        double extent = 0;
        // The farthest any shadow can reach: blur 12, spread 4 and an offset of (0, 4) give 20,
        // and the extra 8 below makes the clip reach 28 beyond the box.
        for (const toolkit::BoxShadow& shadow : shadows_)
            extent = std::max(extent, shadow.blurRadius + shadow.spreadRadius + shadow.offset.distance());
        toolkit::Path clip;
        // Under the even-odd rule the box shape lies inside both figures and is excluded, while
        // the ring around it lies in one and stays paintable.
        clip.setFillType(toolkit::PathFillType::evenOdd);
        clip.addRect(box.inflate(extent + 8));
        clip.addRRect(shape);
        canvas.save();
        canvas.clipPath(clip, true);
        for (const toolkit::BoxShadow& shadow : shadows_) {
            toolkit::Paint paint(shadow.color);
            paint.maskBlurSigma = toolkit::blurRadiusToSigma(shadow.blurRadius);
            canvas.drawRRect(shape.shift(shadow.offset).inflate(shadow.spreadRadius), paint);
        }
        // Removes the clip again, so that it does not apply to whatever is painted on this canvas
        // afterwards.
        canvas.restore();
    }
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override {
        const auto* old = dynamic_cast<const OutsideShadowPainter*>(&oldPainter);
        return !old || old->radius_ != radius_ || !(old->insets_ == insets_) || old->shadows_ != shadows_;
    }

private:
    std::vector<toolkit::BoxShadow> shadows_;
    double radius_;
    toolkit::EdgeInsets insets_;
};

// Everything of the decorated box that a transition animates.
struct BoxLook {
    toolkit::BoxDecoration decoration;
    Foreground foreground;
    toolkit::EdgeInsets padding;
    toolkit::EdgeInsets margin;
    friend bool operator==(const BoxLook&, const BoxLook&) = default;
};

// Decoration, padding and margin blend gradually, but the foreground switches from the old to the
// new at the halfway point.
BoxLook lerpValue(const BoxLook& a, const BoxLook& b, double t) {
    return {toolkit::lerpValue(a.decoration, b.decoration, t), t < 0.5 ? a.foreground : b.foreground,
            toolkit::EdgeInsets::lerp(a.padding, b.padding, t), toolkit::EdgeInsets::lerp(a.margin, b.margin, t)};
}

toolkit::EdgeInsets nonNegative(const toolkit::EdgeInsets& e) {
    return {std::max(0.0, e.left), std::max(0.0, e.top), std::max(0.0, e.right), std::max(0.0, e.bottom)};
}

// The part of the box that does not animate. The builder in wrapBox captures it, so changes here
// apply at once.
struct BoxShape {
    std::optional<toolkit::Alignment> alignment;
    bool hug = false;
    bool rounded = false;
};

// Nests from the inside out: alignment, padding, clip, foreground, decoration, margin. The clip
// sits inside the foreground because an outline is drawn beyond the box and would be cut off, and
// the margin comes last so that the background does not fill it.
toolkit::WidgetPtr buildBox(BoxLook look, const BoxShape& shape, toolkit::WidgetPtr child) {
    toolkit::WidgetPtr content = std::move(child);
    if (shape.alignment) {
        content = toolkit::Align::make({.alignment = *shape.alignment,
                                        .widthFactor = shape.hug ? std::optional<double>(1) : std::nullopt,
                                        .child = std::move(content)});
    }
    if (!(look.padding == toolkit::EdgeInsets{}))
        content = toolkit::Padding::make({.padding = look.padding, .child = std::move(content)});
    if (shape.rounded && look.decoration.borderRadius) {
        content = toolkit::ClipRRect::make({.borderRadius = *look.decoration.borderRadius,
                                            .clipBehavior = toolkit::Clip::antiAlias,
                                            .child = std::move(content)});
    }
    if (!look.foreground.empty()) {
        content = toolkit::CustomPaint::make(
            {.foregroundPainter = std::make_shared<ForegroundPainter>(look.foreground), .child = std::move(content)});
    }
    // The decoration is moved away here, so the steps that read its borderRadius have to stay
    // above this line.
    content = toolkit::DecoratedBox::make({.decoration = std::move(look.decoration), .child = std::move(content)});
    if (!(look.margin == toolkit::EdgeInsets{}))
        content = toolkit::Padding::make({.padding = look.margin, .child = std::move(content)});
    return content;
}

struct BlurDimValue {
    double blur = 0;
    double dim = 0;
    friend bool operator==(const BlurDimValue&, const BlurDimValue&) = default;
};

// Both values change linearly in t: from blur 0 to 8, t = 0.25 gives 2. The easing is set
// separately in easeInOutOver.
BlurDimValue lerpValue(const BlurDimValue& a, const BlurDimValue& b, double t) {
    return {a.blur + (b.blur - a.blur) * t, a.dim + (b.dim - a.dim) * t};
}

toolkit::ImplicitAnimation easeInOutOver(int ms) {
    return {.duration = std::chrono::milliseconds(ms), .curve = toolkit::Curves::easeInOut};
}

toolkit::BorderRadius clipRadius(const DecorationTokenState& state) {
    return DecorationTokens::isRounded(state) ? DecorationTokens::borderRadius(state) : toolkit::BorderRadius::zero();
}

} // namespace

// ---- wrapper layers ----

toolkit::WidgetPtr DecorationTokens::wrapBox(const DecorationTokenState& state, DecoratedBoxLayer layer) {
    // Gathers everything into one BoxLook, so the still and the animated box go through the same
    // buildBox.
    BoxLook look;
    if (layer.boxColor && *layer.boxColor != toolkit::Colors::transparent) look.decoration.color = *layer.boxColor;
    look.decoration.gradient = state.gradient;
    const bool rounded = isRounded(state);
    if (rounded) look.decoration.borderRadius = borderRadius(state);
    // When layer.shadowOutside is set the shadow is left out here, so that it is not also drawn
    // beneath the translucent background; wrapOutsideShadow is the layer that paints it.
    if (const std::optional<toolkit::BoxShadow> shadow = boxShadow(state); shadow && !layer.shadowOutside)
        look.decoration.boxShadow.push_back(*shadow);
    if (state.backgroundImage && !state.backgroundImage->empty()) {
        // If the loader returns nothing, the box is built without a picture and keeps its colour
        // and gradient.
        if (std::optional<toolkit::Image> image = imageLoader()(*state.backgroundImage)) {
            auto decorationImage = std::make_shared<toolkit::DecorationImage>();
            decorationImage->image = std::move(*image);
            decorationImage->fit = state.backgroundImageFit;
            if (state.overlayColor)
                decorationImage->modeFilter = toolkit::ModeColorFilter{*state.overlayColor, toolkit::BlendMode::darken};
            look.decoration.image = std::move(decorationImage);
        }
    }
    // Either the outline or the border is set, never both, because the outline already contains
    // the border and it would be drawn twice.
    look.foreground.outline = outline(state);
    if (!look.foreground.outline) {
        look.foreground.border = border(state);
        look.foreground.radius = borderRadius(state);
    }
    look.padding = nonNegative(layer.padding);
    look.margin = nonNegative(layer.margin);
    const BoxShape shape{layer.alignment, layer.hug, rounded};
    if (layer.transitionMs < 1) return buildBox(std::move(look), shape, std::move(layer.child));
    // The tween starts and ends on the same look, so it holds no change of its own to play when
    // the box first appears.
    return toolkit::TweenAnimationBuilder<BoxLook>::make({
        .tween = toolkit::Tween<BoxLook>(look, look),
        .animation = easeInOutOver(layer.transitionMs),
        .builder = [shape](toolkit::BuildContext&, const BoxLook& value,
                           const toolkit::WidgetPtr& child) { return buildBox(value, shape, child); },
        .child = std::move(layer.child),
    });
}

toolkit::WidgetPtr DecorationTokens::wrapGlass(const DecorationTokenState& state, toolkit::WidgetPtr child) {
    return BackdropBlur::make({.sigma = state.glassBlur, .radius = clipRadius(state), .child = std::move(child)});
}

toolkit::WidgetPtr DecorationTokens::wrapOutsideShadow(const DecorationTokenState& state, toolkit::EdgeInsets insets,
                                                       toolkit::WidgetPtr child) {
    // Without a shadow the child is returned unwrapped, so callers need not test for one first.
    const std::optional<toolkit::BoxShadow> shadow = boxShadow(state);
    if (!shadow) return child;
    return toolkit::CustomPaint::make(
        {.painter = std::make_shared<OutsideShadowPainter>(std::vector{*shadow}, state.radius, nonNegative(insets)),
         .child = std::move(child)});
}

// With a transition, the layer is also kept while both values are 0, provided the style text
// mentions blur- or dim-. That leaves a layer in place for the animation to run from or to zero.
bool DecorationTokens::needsBlurDim(const DecorationTokenState& state, int transitionMs, std::string_view rawStyle) {
    if (state.blur > 0 || state.dim > 0) return true;
    return transitionMs >= 1 &&
           (rawStyle.find("blur-") != std::string_view::npos || rawStyle.find("dim-") != std::string_view::npos);
}

toolkit::WidgetPtr DecorationTokens::wrapBlurDim(const DecorationTokenState& state, int transitionMs,
                                                 toolkit::WidgetPtr child) {
    const toolkit::BorderRadius radius = clipRadius(state);
    if (transitionMs < 1)
        return BlurDim::make({.blur = state.blur, .dim = state.dim, .radius = radius, .child = std::move(child)});
    // Only blur and dim are animated. The radius is captured by the builder, so a new one takes
    // effect immediately.
    const BlurDimValue value{state.blur, state.dim};
    return toolkit::TweenAnimationBuilder<BlurDimValue>::make({
        .tween = toolkit::Tween<BlurDimValue>(value, value),
        .animation = easeInOutOver(transitionMs),
        .builder =
            [radius](toolkit::BuildContext&, const BlurDimValue& v, const toolkit::WidgetPtr& inner) {
                return BlurDim::make({.blur = v.blur, .dim = v.dim, .radius = radius, .child = inner});
            },
        .child = std::move(child),
    });
}

toolkit::WidgetPtr DecorationTokens::wrapOpacity(const DecorationTokenState& state, int transitionMs,
                                                 toolkit::WidgetPtr child) {
    // Full opacity needs no layer, so the child is returned as it is, whatever the transition.
    if (!(state.opacity < 1)) return child;
    if (transitionMs < 1) return toolkit::Opacity::make({.opacity = state.opacity, .child = std::move(child)});
    return toolkit::AnimatedOpacity::make(
        {.opacity = state.opacity, .animation = easeInOutOver(transitionMs), .child = std::move(child)});
}

} // namespace talvoapps
