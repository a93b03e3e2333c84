/*
 * Compiles a colour text into either one fixed ARGB value or three or four formulas, and evaluates
 * it for one particle or a whole batch. compile first tries the function forms and hands other
 * text to the resolver. argb and batch then test for the fixed value before touching the formulas,
 * and both send formula results through the same conversion and packing helpers.
 */
#include "talvoapps/src/particles/formula/particle_color.h"

#include "base/ascii.h"
#include "base/utf16.h"

#include <cmath>

namespace talvoapps {
namespace {

// NaN fails both comparisons and comes back unchanged, which is why alphaOf tests for it first.
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A channel 0..255: rounded halves away from zero and clamped (NaN gives 0).
std::uint32_t channel(double v) {
    double r = std::round(v);
    // The negated test is also true for NaN, so the cast below sees only values from 1 to 255.
    if (!(r > 0)) return 0;
    if (r > 255) return 255;
    return std::uint32_t(r);
}

// The alpha of the optional fourth part: 1 without it, NaN counts as 0.
double alphaOf(double value) {
    if (std::isnan(value)) return 0;
    return clamp01(value);
}

// Alpha comes in as 0..1 and the colours as 0..255: alpha 0.5 with 255, 0, 0 gives 127.5, rounded
// to 128, and so 0x80FF0000.
std::uint32_t pack(double alpha, double r, double g, double b) {
    return (channel(alpha * 255) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Matches "hsl", "hsla", "rgb" or "rgba" (any case), blanks, and a bracketed inside that runs to
// the text's last character, with no line break in it. Gives the name as written and the inside.
bool matchFunction(std::string_view text, std::string_view& name, std::string_view& inside) {
    std::size_t length = 0;
    // The four-letter names go first, since "hsla" also starts with "hsl" and its "a" would then
    // stand where the bracket is expected.
    if (base::startsWithIgnoringAsciiCase(text, "hsla") || base::startsWithIgnoringAsciiCase(text, "rgba")) length = 4;
    else if (base::startsWithIgnoringAsciiCase(text, "hsl") || base::startsWithIgnoringAsciiCase(text, "rgb"))
        length = 3;
    else return false;
    std::size_t p = length;
    while (p < text.size()) {
        // Whole code points are decoded so that spaces outside ASCII are skipped too; an invalid
        // byte ends the run and fails the bracket test.
        auto decoded = base::decodeUtf8(text, p);
        if (!decoded.valid || !base::isUnicodeSpace(decoded.value)) break;
        p += decoded.length;
    }
    if (p >= text.size() || text[p] != '(' || text.back() != ')' || text.size() < p + 2) return false;
    std::string_view body = text.substr(p + 1, text.size() - p - 2);
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k] == '\n' || body[k] == '\r') return false;
        // Both separators take three bytes in UTF-8. Near the end compare sees fewer bytes and
        // simply finds no match.
        if (body.compare(k, 3, "\u2028") == 0 || body.compare(k, 3, "\u2029") == 0) return false;
    }
    name = text.substr(0, length);
    inside = body;
    return true;
}

} // namespace

std::vector<std::string> ParticleColor::splitArgs(std::string_view inside) {
    std::vector<std::string> parts;
    for (std::string_view piece : splitTopLevel(inside)) parts.emplace_back(base::trimUnicodeSpace(piece));
    return parts;
}

// There are three outcomes: a colour, an empty optional when the text is no function and the
// resolver doesn't know it, and an error for a wrong number of values or a part that doesn't
// compile.
Parsed<std::optional<ParticleColor>> ParticleColor::compile(std::string_view text, const ColorResolver& resolve,
                                                            const VarSlot& varSlot) {
    std::string_view trimmed = base::trimUnicodeSpace(text);
    std::string_view name, inside;
    if (matchFunction(trimmed, name, inside)) {
        // Counting the parts first keeps a text of a million commas from being split at all.
        std::size_t count = countTopLevel(inside);
        std::vector<std::string> parts;
        if (count >= 3 && count <= 4) parts = splitArgs(inside);
        // parts is still empty when the count was out of range, so this one test covers that case
        // as well.
        if (parts.size() < 3 || parts.size() > 4) {
            return FormatError{std::string(name) + "() takes 3 or 4 values", std::string(text), std::nullopt};
        }
        ParticleColor color;
        color.isHsl_ = base::startsWithIgnoringAsciiCase(name, "hsl");
        for (const std::string& part : parts) {
            auto formula = ParticleFormula::compile(part, varSlot);
            if (!formula) return formula.error();
            // The colour's dependencies are the union of those of its parts.
            color.deps_ |= formula->deps();
            color.parts_.push_back(std::move(formula.value()));
        }
        return std::optional<ParticleColor>(std::move(color));
    }
    std::optional<std::uint32_t> value = resolve ? resolve(trimmed) : std::nullopt;
    if (!value) return std::optional<ParticleColor>();
    return std::optional<ParticleColor>(fixedColor(*value));
}

// Leaves parts_ empty, so a reader must check fixed_ before indexing it.
ParticleColor ParticleColor::fixedColor(std::uint32_t argb) {
    ParticleColor color;
    color.fixed_ = argb;
    return color;
}

// Saturation and lightness are 0..1 here. For hue 30, saturation 1, lightness 0.5: c is 1, x is 1
// - |0.5 - 1| = 0.5 and m is 0, so red is 255, green 127.5 rounds to 128, and opaque alpha gives
// 0xFFFF8000.
std::uint32_t ParticleColor::hslToArgb(double hue, double saturation, double lightness, double alpha) {
    double h = particle_math::mod(hue, 360);
    double s = clamp01(saturation);
    double l = clamp01(lightness);
    double c = (1 - std::fabs(2 * l - 1)) * s;
    double x = c * (1 - std::fabs(particle_math::mod(h / 60, 2) - 1));
    double m = l - c / 2;
    double r = 0, g = 0, b = 0;
    // Each 60-degree sector gives c to the strongest channel, x to the middle one and 0 to the
    // third; adding m to all three sets the lightness. With saturation 0, c and x are 0 and the
    // result is grey.
    if (h < 60) r = c, g = x;
    else if (h < 120) r = x, g = c;
    else if (h < 180) g = c, b = x;
    else if (h < 240) g = x, b = c;
    else if (h < 300) r = x, b = c;
    else r = c, b = x;
    return pack(alpha, (r + m) * 255, (g + m) * 255, (b + m) * 255);
}

std::uint32_t ParticleColor::argb(const PCtx& ctx) const {
    if (fixed_) return *fixed_;
    double p0 = parts_[0].call(ctx);
    double p1 = parts_[1].call(ctx);
    double p2 = parts_[2].call(ctx);
    double alpha = parts_.size() > 3 ? alphaOf(parts_[3].call(ctx)) : 1;
    // Formulas give saturation and lightness as percentages, so 50 becomes 0.5; rgb parts are
    // already 0..255.
    if (isHsl_) return hslToArgb(p0, p1 / 100, p2 / 100, alpha);
    return pack(alpha, p0, p1, p2);
}

// out needs room for batch.count values; an empty batch writes nothing.
void ParticleColor::batch(const PBatch& batch, std::uint32_t* out) const {
    std::size_t n = batch.count;
    if (fixed_) {
        for (std::size_t k = 0; k < n; ++k) out[k] = *fixed_;
        return;
    }
    if (n == 0) return;
    // The loop below reads these columns together, so no part may be evaluated again before it
    // ends.
    const double* p0 = parts_[0].batch(batch);
    const double* p1 = parts_[1].batch(batch);
    const double* p2 = parts_[2].batch(batch);
    const double* p3 = parts_.size() > 3 ? parts_[3].batch(batch) : nullptr;
    for (std::size_t k = 0; k < n; ++k) {
        double alpha = p3 ? alphaOf(p3[k]) : 1;
        out[k] = isHsl_ ? hslToArgb(p0[k], p1[k] / 100, p2[k] / 100, alpha) : pack(alpha, p0[k], p1[k], p2[k]);
    }
}

} // namespace talvoapps
