#include "talvoapps/src/assembly/apps_build_fixed.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"

#include <array>

namespace talvoapps {

namespace {

// "-12", "3.5": an optional minus, digits, and an optional point with digits.
bool isSignedDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return StyleNumbers::isPlainNumber(text);
}

std::optional<double>* offsetFor(FixedSpec& spec, std::string_view edge) {
    if (edge == "top") return &spec.top;
    if (edge == "bottom") return &spec.bottom;
    if (edge == "left") return &spec.left;
    if (edge == "right") return &spec.right;
    return nullptr;
}

constexpr std::array<std::string_view, 4> kEdges = {"top", "bottom", "left", "right"};

base::Value offsetValue(const std::optional<double>& offset) { return offset ? base::Value(*offset) : base::Value(); }

std::optional<double> offsetFrom(const base::Value& value) {
    if (!value.isNumber()) return std::nullopt;
    return value.asDouble();
}

} // namespace

bool FixedSpec::hasToken(std::string_view style) { return hasStyleToken(style, "fixed"); }

FixedSpec::Extracted FixedSpec::extract(std::string_view style) {
    if (!hasToken(style)) return {std::nullopt, std::string(style)};
    FixedSpec spec;
    std::string rest;
    for (const auto& token : splitStyleTokens(style)) {
        if (token == "fixed") continue;
        auto dash = token.find('-');
        if (dash != std::string::npos) {
            std::string_view edge = std::string_view(token).substr(0, dash);
            std::string_view number = std::string_view(token).substr(dash + 1);
            if (auto* offset = offsetFor(spec, edge); offset && isSignedDecimal(number)) {
                if (auto value = StyleNumbers::length(number)) {
                    *offset = *value;
                    continue;
                }
            }
        }
        if (!rest.empty()) rest += ' ';
        rest += token;
    }
    return {spec, std::move(rest)};
}

std::optional<FixedSpec> FixedSpec::fromMap(const base::Value& value) {
    if (!value.isMap()) return std::nullopt;
    FixedSpec spec;
    for (auto edge : kEdges) *offsetFor(spec, edge) = offsetFrom(value.get(edge));
    spec.bleedTop = value.get("bleedTop").asBool(false);
    spec.bleedBottom = value.get("bleedBottom").asBool(false);
    return spec;
}

FixedSpec FixedSpec::withAttributes(FixedSpec spec, const TagAttributes& attributes) {
    for (auto edge : kEdges) {
        const std::string* text = attributes.find(edge);
        if (!text) continue;
        if (auto value = StyleNumbers::length(*text)) *offsetFor(spec, edge) = *value;
    }
    return spec;
}

FixedSpec FixedSpec::withBleed(FixedSpec spec, std::optional<std::string_view> style) {
    if (!style) return spec;
    for (const auto& token : splitStyleTokens(*style)) {
        if (token == "bleed-top") spec.bleedTop = true;
        else if (token == "bleed-bottom") spec.bleedBottom = true;
    }
    return spec;
}

base::Value FixedSpec::toMap() const {
    return base::Value::map({
        {"top", offsetValue(top)},
        {"bottom", offsetValue(bottom)},
        {"left", offsetValue(left)},
        {"right", offsetValue(right)},
        {"bleedTop", bleedTop},
        {"bleedBottom", bleedBottom},
    });
}

} // namespace talvoapps
