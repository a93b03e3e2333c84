/*
 * Turns the text attributes of a drawing surface into typed values: flags, numbers, a palette with
 * widths, and the fields of a DrawToolSettings. The numeric settings pass through number(), and
 * text it can't read comes back as none, which leaves the setting as it stood. seeds() lists the
 * attribute texts that a set of tool settings belongs to; restore() later compares such a list
 * with the present attributes and decides, field by field, whether the user's kept value or the
 * markup wins. The functions work only on their arguments and hold no state between calls.
 */
#include "talvoapps/src/drawing/surface/draw_settings.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvoapps {

namespace {

// Zero and negative values become none, so the caller's `if` skips them and the old width or
// spacing stays.
std::optional<double> aboveZero(std::optional<double> value) { return value && *value > 0 ? value : std::nullopt; }

// A value out of range is pulled to the nearest end, not refused: with the limits 0.05 and 1, "3"
// reads as 1 and "0" as 0.05. None stays none.
std::optional<double> clamped(std::optional<double> value, double low, double high) {
    if (!value) return std::nullopt;
    return std::clamp(*value, low, high);
}

} // namespace

const std::vector<std::string_view>& DrawSettings::twins() {
    // The views point at string literals, so they stay valid for the whole run.
    static const std::vector<std::string_view> names = {
        "tool",          "pen-color",       "pen-width",   "pen-alpha",     "pen-taper",      "pen-width-min",
        "pen-width-max", "pen-hardness",    "pen-flow",    "pen-smoothing", "pen-spacing",    "pen-pressure-opacity",
        "eraser-alpha",  "eraser-hardness", "eraser-flow", "eraser-shape",  "fill-threshold", "fill-grow"};
    return names;
}

// A null pointer stands for an absent attribute and reads as false, while a bare attribute with
// empty text reads as true. The comparison minds case: "True" is false.
bool DrawSettings::flag(const std::string* text) { return text && (text->empty() || *text == "true" || *text == "1"); }

std::optional<double> DrawSettings::number(std::string_view text) {
    std::string_view trimmed = base::trimAscii(text);
    // Blank text is none, not zero, so an empty attribute doesn't set a value of 0.
    if (trimmed.empty()) return std::nullopt;
    std::optional<RyxNumber> parsed = RyxText::parse(trimmed);
    if (!parsed) return std::nullopt;
    double value = parsed->asDouble();
    // An infinite value would pass the test in aboveZero() and end up as a pen width, so it is
    // stopped here for all callers.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> DrawSettings::integer(std::string_view text) {
    std::string_view trimmed = base::trimAscii(text);
    // The integer reading goes first because a double holds every whole number exactly only up to
    // 2^53; a longer literal would lose its last digits on the way through number().
    if (std::optional<std::int64_t> whole = RyxText::integer(trimmed)) return whole;
    std::optional<double> value = number(trimmed);
    // "1e9" passes as 1000000000 and "2.5" is none. A whole value such as "1e30" passes too and is
    // clamped below, since casting a double outside the range of int64 is undefined.
    if (!value || std::floor(*value) != *value) return std::nullopt;
    // Whole numbers beyond what any limit here allows read as the nearest end of the range.
    return std::int64_t(std::clamp(*value, -9.0e15, 9.0e15));
}

// The pointer leads into the map and holds only as long as that entry does. Null means absent,
// which callers keep apart from present but empty.
const std::string* DrawSettings::find(const DrawAttributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

std::optional<double> DrawSettings::numberAt(const DrawAttributes& attributes, std::string_view name) {
    const std::string* text = find(attributes, name);
    return text ? number(*text) : std::nullopt;
}

DrawSettings::Palette DrawSettings::palette(const DrawAttributes& attributes) {
    Palette palette;
    const std::string* colors = find(attributes, "colors");
    // The default list stands in only for an absent attribute. An empty or wholly unreadable
    // "colors" is parsed as given and ends at the black fallback below.
    std::string_view colorText = colors ? std::string_view(*colors) : "black,red,blue,green,yellow,white";
    bool cut = false;
    for (std::string_view word : base::splitAt(colorText, ',')) {
        // The cap counts colours accepted so far, not words read: unreadable words use up no
        // place. Once 64 are held, any further word sets `cut`, whether or not it names a colour.
        if (palette.colors.size() == kMaxPalette) {
            cut = true;
            break;
        }
        if (std::optional<toolkit::Color> color = ColorManager::getColorOrNull(base::trimAscii(word)))
            palette.colors.push_back(*color);
    }
    // Keeps the palette from being empty, so callers may rely on a first colour.
    if (palette.colors.empty()) palette.colors.push_back(toolkit::Color(0xff000000));
    const std::string* widths = find(attributes, "widths");
    std::string_view widthText = widths ? std::string_view(*widths) : "3,6,12";
    for (std::string_view word : base::splitAt(widthText, ',')) {
        if (palette.widths.size() == kMaxWidths) {
            cut = true;
            break;
        }
        if (std::optional<double> width = aboveZero(number(word))) palette.widths.push_back(*width);
    }
    // Same rule for widths: "0,-2,x" has no usable entry and gives the single width 3.
    if (palette.widths.empty()) palette.widths.push_back(3);
    // One warning covers both lists, however many entries were dropped.
    if (cut)
        RyxWarnings::warn("attribute", "<canvas colors widths>: a toolbar shows at most " +
                                           std::to_string(kMaxPalette) + " colours and " + std::to_string(kMaxWidths) +
                                           " widths; the rest are left out.");
    return palette;
}

void DrawSettings::applyTwins(DrawToolSettings& tools, const DrawAttributes& attributes,
                              const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string* text = find(attributes, name);
        // A name whose attribute is gone leaves its field at the last value; nothing is reset to a
        // default.
        if (!text) continue;
        std::optional<double> value = number(*text);
        if (name == "tool") {
            // "bucket" is another word for "fill" and is stored as such, so later comparisons need
            // only know "fill". Other names are stored unchecked.
            if (!text->empty()) tools.tool = *text == "bucket" ? std::string("fill") : *text;
        } else if (name == "pen-color") {
            if (std::optional<toolkit::Color> color = ColorManager::getColorOrNull(*text)) tools.penColor = *color;
        } else if (name == "pen-width") {
            if (auto v = aboveZero(value)) tools.penWidth = *v;
        } else if (name == "pen-spacing") {
            if (auto v = aboveZero(value)) tools.penSpacing = *v;
        } else if (name == "pen-width-min") {
            if (auto v = aboveZero(value)) tools.penWidthMin = *v;
        } else if (name == "pen-width-max") {
            if (auto v = aboveZero(value)) tools.penWidthMax = *v;
        } else if (name == "pen-taper") {
            // Zero is a valid taper, unlike a zero width, hence no aboveZero() here.
            if (value && *value >= 0) tools.penTaper = *value;
        } else if (name == "pen-alpha") {
            if (auto v = clamped(value, 0.05, 1)) tools.penAlpha = *v;
        } else if (name == "eraser-alpha") {
            if (auto v = clamped(value, 0.05, 1)) tools.eraserAlpha = *v;
        } else if (name == "pen-flow") {
            if (auto v = clamped(value, 0.01, 1)) tools.penFlow = *v;
        } else if (name == "eraser-flow") {
            if (auto v = clamped(value, 0.01, 1)) tools.eraserFlow = *v;
        } else if (name == "pen-hardness") {
            if (auto v = clamped(value, 0, 1)) tools.penHardness = *v;
        } else if (name == "pen-smoothing") {
            if (auto v = clamped(value, 0, 1)) tools.penSmoothing = *v;
        } else if (name == "pen-pressure-opacity") {
            if (auto v = clamped(value, 0, 1)) tools.penPressureOpacity = *v;
        } else if (name == "eraser-hardness") {
            if (auto v = clamped(value, 0, 1)) tools.eraserHardness = *v;
        } else if (name == "eraser-shape") {
            // Any other word leaves the shape as it was.
            if (*text == "round" || *text == "square") tools.eraserShape = *text;
        } else if (name == "fill-threshold") {
            if (auto v = clamped(value, 0, 100)) tools.fillThreshold = *v;
        } else if (name == "fill-grow") {
            if (auto v = clamped(value, 0, 32)) tools.fillGrow = *v;
        }
    }
}

std::vector<std::pair<std::string, std::optional<std::string>>> DrawSettings::seeds(const DrawAttributes& attributes) {
    std::vector<std::pair<std::string, std::optional<std::string>>> seeds;
    for (std::string_view name : kDrawToolSeeds) {
        const std::string* text = find(attributes, name);
        // An absent attribute is recorded as none and an empty one as empty text, a difference
        // that restore() depends on.
        seeds.emplace_back(std::string(name), text ? std::optional<std::string>(*text) : std::nullopt);
    }
    return seeds;
}

std::optional<std::string> DrawSettings::restore(DrawToolSettings& tools, const DrawTools* kept,
                                                 const DrawAttributes& attributes) {
    if (!kept) return std::nullopt;
    auto same = [&](std::string_view name) {
        const std::string* now = find(attributes, name);
        std::optional<std::string> then = kept->seed(name);
        // Equal means both absent, or both present with the very same text. The texts are
        // compared, not their values, so "6" changed to "6.0" counts as a change and the markup
        // wins.
        return now ? then && *then == *now : !then;
    };
    const DrawToolSettings& k = kept->settings;
    if (same("tool")) tools.tool = k.tool;
    // The pen colour hangs on two attributes: a change to either the palette or "pen-color" drops
    // the kept colour. The pen width below follows the same rule with "widths".
    if (same("colors") && same("pen-color")) tools.penColor = k.penColor;
    if (same("widths") && same("pen-width")) tools.penWidth = k.penWidth;
    if (same("pen-alpha")) tools.penAlpha = k.penAlpha;
    if (same("pen-dynamics")) tools.penDynamics = k.penDynamics;
    if (same("pen-width-min")) tools.penWidthMin = k.penWidthMin;
    if (same("pen-width-max")) tools.penWidthMax = k.penWidthMax;
    if (same("pen-taper")) tools.penTaper = k.penTaper;
    if (same("eraser-width")) tools.eraserWidth = k.eraserWidth;
    if (same("eraser-alpha")) tools.eraserAlpha = k.eraserAlpha;
    if (same("pen-hardness")) tools.penHardness = k.penHardness;
    if (same("pen-flow")) tools.penFlow = k.penFlow;
    if (same("pen-smoothing")) tools.penSmoothing = k.penSmoothing;
    if (same("pen-spacing")) tools.penSpacing = k.penSpacing;
    if (same("pen-pressure-opacity")) tools.penPressureOpacity = k.penPressureOpacity;
    if (same("eraser-hardness")) tools.eraserHardness = k.eraserHardness;
    if (same("eraser-flow")) tools.eraserFlow = k.eraserFlow;
    if (same("eraser-shape")) tools.eraserShape = k.eraserShape;
    if (same("fill-threshold")) tools.fillThreshold = k.fillThreshold;
    if (same("fill-grow")) tools.fillGrow = k.fillGrow;
    // The shape is handed back as text and not written to `tools`; applying it is left to the
    // caller.
    if (same("pen-shape")) return k.penShape;
    const std::string* shape = find(attributes, "pen-shape");
    return shape ? *shape : std::string("round");
}

std::string DrawSettings::hex(toolkit::Color color) {
    // Exactly "#", six digits and the closing zero. The mask below drops the alpha and with it any
    // seventh digit: 0xff0a1b2c gives "#0A1B2C".
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(color.value & 0xffffffu));
    return text;
}

} // namespace talvoapps
