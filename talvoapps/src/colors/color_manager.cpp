#include "talvoapps/src/colors/color_manager.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_colors.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace talvoapps {

namespace {

using toolkit::Color;

constexpr Color kBlack{0xFF000000};

struct Swatch {
    std::string_view hue;
    std::array<std::uint32_t, 10> shades; // 50, 100, 200 … 900, RGB only
};

constexpr std::array<int, 10> kSwatchShades = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900};

// The Material Design colour palette.
constexpr Swatch kSwatches[] = {
    {"red", {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C}},
    {"blue", {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1}},
    {"green", {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20}},
    {"yellow", {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17}},
    {"orange", {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100}},
    {"purple", {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C}},
    {"pink", {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F}},
    {"brown", {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723}},
    {"grey", {0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242, 0x212121}},
    {"indigo", {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E}},
    {"cyan", {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064}},
    {"teal", {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40}},
    {"amber", {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00}},
    {"lime", {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717}},
    {"lightblue", {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B}},
    {"lightgreen",
     {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E}},
    {"deeporange",
     {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C}},
    {"deeppurple",
     {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92}},
    {"bluegrey", {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238}},
};

constexpr std::pair<std::string_view, std::uint32_t> kBasic[] = {
    {"black", 0xFF000000},
    {"white", 0xFFFFFFFF},
    {"transparent", 0x00000000},
};

// CSS named colours (without those the swatch and basic tables answer, and without the "grey"
// spellings), plus "emerald" and "rose". Sorted by name for binary search; RGB only.
constexpr std::pair<std::string_view, std::uint32_t> kNamed[] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"blanchedalmond", 0xFFEBCD},
    {"blueviolet", 0x8A2BE2},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"emerald", 0x10B981},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"rebeccapurple", 0x663399},
    {"rose", 0xF43F5E},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"whitesmoke", 0xF5F5F5},
    {"yellowgreen", 0x9ACD32},
};

static_assert(std::is_sorted(std::begin(kNamed), std::end(kNamed),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

constexpr std::pair<int, double> kShadeTargets[] = {
    {50, 0.95},  {100, 0.88}, {200, 0.78}, {300, 0.68}, {400, 0.58}, {500, 0.48},
    {600, 0.38}, {700, 0.29}, {800, 0.22}, {900, 0.16}, {950, 0.08},
};

Color opaque(std::uint32_t rgb) { return Color(0xFF000000u | rgb); }

const Swatch* findSwatch(std::string_view hue) {
    for (const Swatch& s : kSwatches)
        if (s.hue == hue) return &s;
    return nullptr;
}

std::optional<Color> findNamed(std::string_view name) {
    auto it = std::lower_bound(std::begin(kNamed), std::end(kNamed), name,
                               [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (it == std::end(kNamed) || it->first != name) return std::nullopt;
    return opaque(it->second);
}

bool isHex(std::string_view t, std::size_t digits) {
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    return t.size() == digits &&
           std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit((unsigned char)c); });
}

// Reads "#RRGGBB" or "#RRGGBBAA" (every "#" removed) as a colour; the alpha pair moves to the front.
Color readHex(std::string_view word) {
    std::string digits;
    for (char c : word)
        if (c != '#') digits += c;
    if (digits.size() == 6) digits = "FF" + digits;
    else if (digits.size() == 8) digits = digits.substr(6) + digits.substr(0, 6);
    else return kBlack;
    std::uint32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return Color(value);
}

// Only the low 8 bits of each component count ("256" is 0); huge values are first brought into
// a range where the conversion to an integer is defined.
int lowByte(std::int64_t v) { return int(v & 0xFF); }
int lowByteOf(double v) { return lowByte(std::int64_t(std::trunc(std::clamp(v, -1e15, 1e15)))); }

// The primary colour of the innermost `ColorManager::Primary`.
std::optional<std::uint32_t>& scopedPrimary() {
    static std::optional<std::uint32_t> primary;
    return primary;
}

using ShadeKey = std::pair<std::uint32_t, std::int64_t>;
std::map<ShadeKey, Color>& shadeCache() {
    static std::map<ShadeKey, Color> cache;
    return cache;
}

} // namespace

std::optional<Color> ColorManager::getColorOrNull(std::string_view rawWord) {
    std::string_view word = RyxText::trim(rawWord);
    if (word.empty()) return std::nullopt;
    if (word == "primary") return Color(primaryNow());
    if (isHex(word, 6) || isHex(word, 8)) return readHex(word);
    if (word.front() == '#') return std::nullopt;

    std::string joined(word);
    if (word.find('-') != std::string_view::npos) {
        auto pieces = base::splitAt(word, '-');
        if (pieces.size() == 3 || pieces.size() == 4) {
            auto r = StyleNumbers::integer(pieces[0]);
            auto g = StyleNumbers::integer(pieces[1]);
            auto b = StyleNumbers::integer(pieces[2]);
            if (r && g && b) {
                if (pieces.size() == 3) return Color::fromARGB(255, lowByte(*r), lowByte(*g), lowByte(*b));
                if (auto opacity = StyleNumbers::decimal(pieces[3]))
                    return Color::fromARGB(lowByteOf(*opacity * 255), lowByte(*r), lowByte(*g), lowByte(*b));
            }
        }
        joined.clear();
        if (auto shade = StyleNumbers::integer(pieces.back())) {
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i) joined += pieces[i];
            std::string base = RyxText::lowerAscii(joined);
            if (!lookupColor(base)) return std::nullopt;
            return lookupColorWithShade(base, *shade);
        }
        for (auto piece : pieces) joined += piece;
    }
    return lookupColor(RyxText::lowerAscii(joined));
}

std::uint32_t ColorManager::primaryNow() {
    const std::optional<std::uint32_t>& scoped = scopedPrimary();
    return scoped ? *scoped : Config::instance().getPrimaryColor();
}

ColorManager::Primary::Primary(std::uint32_t argb) : before_(std::exchange(scopedPrimary(), argb)) {}

ColorManager::Primary::~Primary() { scopedPrimary() = before_; }

Color ColorManager::getColor(std::string_view word) { return getColorOrNull(word).value_or(kBlack); }

void ColorManager::installAsConfigResolver() {
    ConfigColors::setResolver([](std::string_view word) -> std::optional<std::uint32_t> {
        auto color = getColorOrNull(word);
        if (!color) return std::nullopt;
        return color->value;
    });
}

std::optional<Color> ColorManager::lookupColor(std::string_view rawName) {
    std::string name = normalizeGray(rawName);
    if (const Swatch* swatch = findSwatch(name)) return opaque(swatch->shades[5]);
    for (const auto& [key, value] : kBasic)
        if (key == name) return Color(value);
    return findNamed(name);
}

Color ColorManager::lookupColorWithShade(std::string_view rawName, std::int64_t shade) {
    std::string name = normalizeGray(rawName);
    shade = std::clamp<std::int64_t>(shade, 0, 1000);
    if (const Swatch* swatch = findSwatch(name)) {
        for (std::size_t i = 0; i < kSwatchShades.size(); ++i)
            if (kSwatchShades[i] == shade) return opaque(swatch->shades[i]);
        return generateShade(opaque(swatch->shades[5]), shade);
    }
    if (auto named = findNamed(name)) return generateShade(*named, shade);
    return kBlack;
}

Color ColorManager::generateShade(Color base, std::int64_t shade) {
    ShadeKey key{base.value, shade};
    auto& cache = shadeCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    std::int64_t clamped = std::clamp<std::int64_t>(shade, 0, 1000);
    double target = 1.0 - double(clamped) / 1000.0;
    for (const auto& [number, lightness] : kShadeTargets)
        if (number == shade) target = lightness;

    double b = brightness(base);
    bool towardWhite = target > b;
    double f = 0;
    if (towardWhite) f = b >= 0.99 ? 0 : (target - b) / (1 - b);
    else f = b <= 0.01 ? 0 : (b - target) / b;
    f = std::clamp(f, 0.0, 1.0);
    int goal = towardWhite ? 255 : 0;
    auto mix = [&](int c) { return c + int(std::round((goal - c) * f)); };
    Color result = Color::fromARGB(255, mix(base.red()), mix(base.green()), mix(base.blue()));
    cache.emplace(key, result);
    return result;
}

double ColorManager::brightness(Color color) {
    return (0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue()) / 255.0;
}

std::string ColorManager::normalizeGray(std::string_view name) {
    if (name == "gray") return "grey";
    std::string out(name);
    if (out.find("grey") == std::string::npos || findSwatch(out)) return out;
    for (auto pos = out.find("grey"); pos != std::string::npos; pos = out.find("grey", pos + 4))
        out.replace(pos, 4, "gray");
    return out;
}

} // namespace talvoapps
