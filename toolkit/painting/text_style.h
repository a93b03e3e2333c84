#pragma once

// Text styles: every property optional, so styles merge down a tree (a set property of the
// merged-in style wins). Sizes and spacings are logical pixels; line height is a multiple of
// the font size.

#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace toolkit {

enum class FontWeight : int {
    w100 = 100,
    w200 = 200,
    w300 = 300,
    w400 = 400,
    w500 = 500,
    w600 = 600,
    w700 = 700,
    w800 = 800,
    w900 = 900,
    thin = 100,
    extraLight = 200,
    light = 300,
    normal = 400,
    medium = 500,
    semiBold = 600,
    bold = 700,
    extraBold = 800,
    black = 900,
};

/// The nearest of the nine weights for any number (clamped to 100..900).
FontWeight fontWeightFromNumber(int weight);

enum class FontStyle { normal, italic };

/// A set of lines drawn with the text; `none()` explicitly draws none (and cancels an
/// inherited decoration when merged).
struct TextDecoration {
    int mask = 0;

    static constexpr TextDecoration none() { return {0}; }
    static constexpr TextDecoration underline() { return {1}; }
    static constexpr TextDecoration overline() { return {2}; }
    static constexpr TextDecoration lineThrough() { return {4}; }
    static TextDecoration combine(const std::vector<TextDecoration>& parts) {
        int m = 0;
        for (const auto& p : parts) m |= p.mask;
        return {m};
    }
    constexpr bool contains(TextDecoration other) const { return (mask & other.mask) == other.mask; }
    friend constexpr bool operator==(TextDecoration, TextDecoration) = default;
};

enum class TextDecorationStyle { solid, doubleLine, dotted, dashed, wavy };

/// A shadow drawn under the glyphs.
struct Shadow {
    Color color{0xff000000};
    Offset offset;
    /// Blur radius in logical pixels (sigma = blurRadiusToSigma(blurRadius)).
    double blurRadius = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

/// A value on a variable font axis, e.g. {"FILL", 1} or {"wght", 400}.
struct FontVariation {
    std::string axis;
    double value = 0;
    friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

/// An OpenType feature, e.g. {"tnum", 1}.
struct FontFeature {
    std::string feature;
    int value = 1;
    friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

struct TextStyle {
    std::optional<Color> color;
    std::optional<Color> backgroundColor;
    /// Logical pixels (14 when no style sets it).
    std::optional<double> fontSize;
    std::optional<FontWeight> fontWeight;
    std::optional<FontStyle> fontStyle;
    /// Logical pixels added between letters (may be negative).
    std::optional<double> letterSpacing;
    /// Logical pixels added after each space.
    std::optional<double> wordSpacing;
    /// Line height as a multiple of the font size.
    std::optional<double> height;
    std::optional<std::string> fontFamily;
    /// Tried in order after `fontFamily` when a glyph is missing.
    std::optional<std::vector<std::string>> fontFamilyFallback;
    std::optional<TextDecoration> decoration;
    std::optional<Color> decorationColor;
    std::optional<TextDecorationStyle> decorationStyle;
    /// A multiple of the font's own decoration thickness.
    std::optional<double> decorationThickness;
    /// An empty list means no shadow (and cancels an inherited one).
    std::optional<std::vector<Shadow>> shadows;
    std::optional<std::vector<FontVariation>> fontVariations;
    std::optional<std::vector<FontFeature>> fontFeatures;
    /// The locale of the text (BCP 47, e.g. "en-US"), for shaping and line breaking.
    std::optional<std::string> locale;

    /// This style with every property that `other` sets replaced by other's.
    TextStyle merge(const TextStyle& other) const;
    /// Whether no property is set.
    bool isEmpty() const;
    /// Family first, then the fallbacks.
    std::vector<std::string> families() const;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

} // namespace toolkit
