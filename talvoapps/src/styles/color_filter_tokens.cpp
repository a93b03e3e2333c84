#include "talvoapps/src/styles/color_filter_tokens.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "base/regex.h"
#include "toolkit/widgets/effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvoapps {

namespace {

using toolkit::ColorMatrix;

// An amount word alone or with a non-negative amount, or a value word with a signed value.
const base::Regex& filterToken() {
    static const base::Regex pattern =
        base::Regex::compile(R"(^(?:(grayscale|monochrome|sepia|invert)(?:-(\d+(?:\.\d+)?))?)"
                             R"(|(brightness|contrast|saturate|hue-rotate)-(-?\d+(?:\.\d+)?))$)")
            .value();
    return pattern;
}

// Most tokens of a style are no filter: a look at their start spares them the pattern.
bool mayBeFilter(std::string_view token) {
    constexpr std::string_view kWords[] = {"grayscale",   "monochrome", "sepia",     "invert",
                                           "brightness-", "contrast-",  "saturate-", "hue-rotate-"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [token](std::string_view word) { return token.starts_with(word); });
}

ColorMatrix rows(double r0, double r1, double r2, double g0, double g1, double g2, double b0, double b1, double b2,
                 double offset = 0) {
    return ColorMatrix{{r0, r1, r2, 0, offset, g0, g1, g2, 0, offset, b0, b1, b2, 0, offset, 0, 0, 0, 1, 0}};
}

ColorMatrix sepiaMatrix(double amount) {
    const double b = 1 - amount;
    return rows(0.393 + 0.607 * b, 0.769 - 0.769 * b, 0.189 - 0.189 * b, 0.349 - 0.349 * b, 0.686 + 0.314 * b,
                0.168 - 0.168 * b, 0.272 - 0.272 * b, 0.534 - 0.534 * b, 0.131 + 0.869 * b);
}

ColorMatrix hueRotateMatrix(double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return rows(0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
                0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
                0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072);
}

} // namespace

bool ColorFilterTokens::isToken(std::string_view token) { return mayBeFilter(token) && filterToken().matches(token); }

std::string ColorFilterTokens::strip(std::string_view style) {
    std::string out;
    for (const std::string& part : splitStyleTokens(style)) {
        if (isToken(part)) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

std::optional<ColorMatrix> ColorFilterTokens::parse(std::string_view style) {
    std::optional<ColorMatrix> result;
    for (const std::string& part : splitStyleTokens(style)) {
        const std::optional<ColorMatrix> matrix = matrixFor(part);
        if (!matrix) continue;
        result = result ? then(*result, *matrix) : *matrix;
    }
    return result;
}

std::optional<ColorMatrix> ColorFilterTokens::matrixFor(std::string_view token) {
    if (!mayBeFilter(token)) return std::nullopt;
    const std::optional<base::RegexMatch> match = filterToken().search(token);
    if (!match) return std::nullopt;
    if (match->group(1)) {
        const std::string_view word = match->text(token, 1);
        double amount = 1;
        if (match->group(2))
            amount = std::clamp(StyleNumbers::decimal(match->text(token, 2)).value_or(100) / 100, 0.0, 1.0);
        if (word == "sepia") return sepiaMatrix(amount);
        if (word == "invert") {
            const double f = 1 - 2 * amount;
            return rows(f, 0, 0, 0, f, 0, 0, 0, f, 255 * amount);
        }
        return saturate(1 - amount); // grayscale, monochrome
    }
    const std::string_view word = match->text(token, 3);
    const std::optional<double> number = StyleNumbers::decimal(match->text(token, 4));
    if (!number) return std::nullopt;
    if (word == "hue-rotate") return hueRotateMatrix(*number);
    const double v = std::clamp(*number / 100, 0.0, 10.0);
    if (word == "brightness") return rows(v, 0, 0, 0, v, 0, 0, 0, v);
    if (word == "contrast") return rows(v, 0, 0, 0, v, 0, 0, 0, v, 255 * (0.5 - 0.5 * v));
    return saturate(v);
}

ColorMatrix ColorFilterTokens::saturate(double s) {
    return rows(0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 + 0.285 * s,
                0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s);
}

ColorMatrix ColorFilterTokens::then(const ColorMatrix& a, const ColorMatrix& b) {
    ColorMatrix out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += b.m[i * 5 + k] * a.m[k * 5 + j];
            if (j == 4) sum += b.m[i * 5 + 4];
            out.m[i * 5 + j] = sum;
        }
    }
    return out;
}

ColorMatrix ColorFilterTokens::fade(const ColorMatrix& m, double t) {
    const ColorMatrix identity;
    ColorMatrix out;
    for (std::size_t i = 0; i < out.m.size(); ++i) out.m[i] = m.m[i] + (identity.m[i] - m.m[i]) * t;
    return out;
}

toolkit::WidgetPtr ColorFilterTokens::wrap(std::string_view rawStyle, toolkit::WidgetPtr child) {
    const std::optional<ColorMatrix> matrix = parse(rawStyle);
    if (!matrix) return child;
    return toolkit::ColorFiltered::make({.colorFilter = *matrix, .child = std::move(child)});
}

} // namespace talvoapps
