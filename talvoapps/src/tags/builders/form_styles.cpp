// Field styles and validation: which style tokens a field draws itself, the field's frame from
// them, the colour of its text, and the validator of its rules.
//
// Sections: tokens and stripping; tag defaults and condition prefixes; the frame; text colours;
// validation.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/form_button_box_style.h"

#include "base/regex.h"
#include "base/utf16.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace talvoapps {

using namespace toolkit;

namespace {

using BuilderPalette::kBlack87;
using BuilderPalette::kBlue;
using BuilderPalette::kGrey400;
using BuilderPalette::kGrey700;
using BuilderPalette::kWhite;
constexpr double kDefaultRadius = 8;
constexpr double kFieldIconSize = 20;

const base::Regex& formConsumedPattern() {
    static const base::Regex pattern =
        base::Regex::compile(
            R"(\b(bg-\S+|border-\S+|border-0|rounded\S*|text-\S+|font-(?:xs|sm|base|lg|xl|2xl)|underlined|borderless)\b)")
            .value();
    return pattern;
}

std::string joinTokens(const std::vector<std::string_view>& tokens) {
    std::string out;
    for (std::string_view token : tokens) {
        if (!out.empty()) out += ' ';
        out += token;
    }
    return out;
}

std::optional<double> frameRadius(std::string_view token) {
    if (token == "rounded-xs") return 4;
    if (token == "rounded-sm") return 6;
    if (token == "rounded") return 8;
    if (token == "rounded-lg") return 12;
    if (token == "rounded-xl") return 16;
    if (token == "rounded-full" || token == "rounded-50") return 50;
    if (token.starts_with("rounded-")) {
        std::string_view rest = token.substr(8);
        double value = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (error == std::errc() && end == rest.data() + rest.size() && !rest.empty() && rest.front() != '-')
            return value;
    }
    return std::nullopt;
}

std::optional<double> frameFontSize(std::string_view token) {
    if (token == "font-xs") return 11;
    if (token == "font-sm") return 13;
    if (token == "font-base") return 15;
    if (token == "font-lg") return 17;
    if (token == "font-xl") return 20;
    if (token == "font-2xl") return 24;
    return std::nullopt;
}

/// The first token of the style that begins with `prefix`, at the start or after white space.
std::vector<std::string_view> tokensStarting(std::string_view style, std::string_view prefix) {
    std::vector<std::string_view> out;
    for (std::string_view token : RyxText::words(style))
        if (token.starts_with(prefix)) out.push_back(token);
    return out;
}

/// A decimal number: an optional sign, digits with an optional point and exponent, white space
/// round it ignored.
std::optional<double> parseDecimal(std::string_view text) {
    text = RyxText::trim(text);
    if (text.empty()) return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        ++at;
    }
    std::size_t digits = 0;
    std::size_t start = at;
    while (at < text.size() && RyxText::isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && RyxText::isDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t mark = ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t expDigits = 0;
        while (at < text.size() && RyxText::isDigit(text[at])) ++at, ++expDigits;
        if (expDigits == 0 || mark == at) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    std::string body(text.substr(start));
    if (body.front() == '.') body.insert(body.begin(), '0');
    double value = std::strtod(body.c_str(), nullptr);
    return negative ? -value : value;
}

std::optional<int> parseWhole(std::string_view text) {
    text = RyxText::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// ---- Tokens and stripping -------------------------------------------------------------------

bool FormBuilders::hasInputStyle(std::optional<std::string_view> style) {
    if (!style || style->empty()) return false;
    for (std::string_view part : {"bg-", "border-", "rounded", "text-", "underlined", "borderless", "font-"})
        if (style->find(part) != std::string_view::npos) return true;
    return false;
}

std::string FormBuilders::stripFormStyles(std::string_view style) {
    std::vector<std::string_view> kept;
    for (std::string_view token : RyxText::words(style)) {
        std::string_view bare = ButtonBoxStyle::bare(token);
        auto match = formConsumedPattern().search(bare);
        if (match && match->start() == 0 && match->end() == bare.size()) continue;
        kept.push_back(token);
    }
    return joinTokens(kept);
}

bool FormBuilders::isSideBorderToken(std::string_view token) {
    static const base::Regex pattern = base::Regex::compile("^border-[tblr](?:-|$)").value();
    return pattern.search(token).has_value();
}

// ---- Tag defaults and condition prefixes -----------------------------------------------------

TagAttributes FormBuilders::withTagDefaults(std::string_view tag, const TagData& record) {
    TagAttributes attributes = record.attributes;
    if (!TagDefaults::isOverridden(tag)) return attributes;
    const std::string* defaults = record.attributes.find("defaults");
    attributes.set("style", TagDefaults::resolve(tag, record.attributes.get("style"),
                                                 defaults ? std::optional<std::string_view>(*defaults) : std::nullopt));
    return attributes;
}

TagAttributes FormBuilders::themedStyle(BuildContext& context, const TagAttributes& attributes) {
    const std::string* style = attributes.find("style");
    if (!style || style->find(':') == std::string::npos) return attributes;
    std::string themed;
    for (std::string_view token : RyxText::words(*style)) {
        std::string kept;
        if (token.find(':') == std::string_view::npos) {
            kept = token;
        } else if (auto resolved = StyleContainer::resolveConditionalPrefixes(context, token)) {
            kept = *resolved;
        }
        if (kept.empty()) continue;
        if (!themed.empty()) themed += ' ';
        themed += kept;
    }
    TagAttributes out = attributes;
    out.set("style", std::move(themed));
    return out;
}

// ---- The frame --------------------------------------------------------------------------------

InputDecoration FormBuilders::styledDecoration(const TagAttributes& attributes,
                                               const std::optional<std::string>& iconName,
                                               const DecorationTexts& texts) {
    bool noBorder = false;
    bool underline = false;
    bool borderless = false;
    bool rounded = false;
    double radius = kDefaultRadius;
    std::optional<Color> fill;
    std::optional<Color> borderColor;
    std::optional<Color> textColor;
    std::optional<double> fontSize;
    const std::string style = attributes.get("style");
    for (std::string_view token : RyxText::words(style)) {
        if (token == "border-0") noBorder = true;
        else if (token == "underlined") underline = true;
        else if (token == "borderless") borderless = true;
        else if (token.starts_with("bg-")) fill = ColorManager::getColor(token.substr(3));
        else if (token.starts_with("border-")) {
            if (!isSideBorderToken(token) && token.size() > 7) borderColor = ColorManager::getColor(token.substr(7));
        } else if (token.starts_with("text-")) textColor = ColorManager::getColor(token.substr(5));
        else if (token.starts_with("rounded")) {
            if (auto value = frameRadius(token)) radius = *value;
            rounded = true;
        } else if (token.starts_with("font-")) {
            if (auto size = frameFontSize(token)) fontSize = size;
        }
    }

    InputDecoration decoration;
    const BorderRadius corners = BorderRadius::circular(radius);
    if (borderless || noBorder) {
        InputBorder edge = rounded ? InputBorder::outline(Color(0), 0, corners) : InputBorder::none();
        decoration.border = edge;
        decoration.enabledBorder = edge;
        decoration.focusedBorder = edge;
    } else if (underline) {
        decoration.border = InputBorder::underline(borderColor.value_or(kGrey400), 1);
        decoration.enabledBorder = decoration.border;
        decoration.focusedBorder = InputBorder::underline(borderColor.value_or(kBlue), 2);
    } else {
        decoration.border = InputBorder::outline(borderColor.value_or(kGrey400), 1, corners);
        decoration.enabledBorder = decoration.border;
        decoration.focusedBorder = InputBorder::outline(borderColor.value_or(kGrey700), 2, corners);
    }
    decoration.labelText = texts.label;
    decoration.hintText = texts.hint;
    decoration.helperText = texts.helper;
    std::optional<Color> iconColor;
    if (textColor) {
        TextStyle label{.color = textColor->withOpacity(0.7), .fontSize = fontSize};
        decoration.labelStyle = label;
        decoration.floatingLabelStyle = TextStyle{.color = textColor->withOpacity(0.7)};
        decoration.hintStyle = TextStyle{.color = textColor->withOpacity(0.4), .fontSize = fontSize};
        decoration.helperStyle = TextStyle{.color = textColor->withOpacity(0.4)};
        iconColor = textColor->withOpacity(0.7);
    }
    if (iconName) decoration.prefixIcon = IconManager::getIcon(*iconName, {.color = iconColor, .size = kFieldIconSize});
    if (fill) {
        decoration.filled = true;
        decoration.fillColor = fill;
    }
    return decoration;
}

// ---- Text colours ------------------------------------------------------------------------------

std::optional<Color> FormBuilders::textColorFromStyle(std::optional<std::string_view> style) {
    if (!style) return std::nullopt;
    for (std::string_view token : tokensStarting(*style, "text-")) {
        std::string_view rest = token.substr(5);
        if (rest == "center" || rest == "left" || rest == "right" || rest == "justify" || rest == "start" ||
            rest == "end")
            continue;
        return ColorManager::getColor(rest);
    }
    return std::nullopt;
}

std::optional<Color> FormBuilders::fieldTextColor(std::optional<std::string_view> style) {
    if (auto color = textColorFromStyle(style)) return color;
    if (!style) return std::nullopt;
    auto fills = tokensStarting(*style, "bg-");
    if (fills.empty()) return std::nullopt;
    auto fill = ColorManager::getColorOrNull(fills.front().substr(3));
    if (!fill || fill->alpha() < 128) return std::nullopt;
    return fill->computeLuminance() > 0.5 ? kBlack87 : kWhite;
}

// ---- Validation --------------------------------------------------------------------------------

std::string FormBuilders::plainBound(double number) {
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", number);
        return buffer;
    }
    return RyxText::doubleText(number);
}

namespace {

/// The compiled `pattern` of a field, or none when it does not compile. The fields of a form
/// mostly share their patterns, so compiled ones are kept (a compiled pattern is a shared,
/// immutable handle); the store is emptied when it grows past a few dozen texts.
std::optional<base::Regex> fieldPattern(const std::string& text) {
    constexpr std::size_t kKeptPatterns = 64;
    static std::unordered_map<std::string, std::optional<base::Regex>> kept;
    if (auto found = kept.find(text); found != kept.end()) return found->second;
    if (kept.size() >= kKeptPatterns) kept.clear();
    base::RegexOptions options;
    options.matchLimit = 100'000;
    std::optional<base::Regex> compiled;
    if (auto result = base::Regex::compile(text, options); result.ok()) compiled = result.value();
    return kept.emplace(text, std::move(compiled)).first->second;
}

} // namespace

FieldValidatorPtr FormBuilders::buildValidator(const TagAttributes& attributes) {
    struct Rules {
        bool required = false;
        std::optional<int> minLength;
        std::optional<int> maxLength;
        // Compiled once for the validator's life: a pattern that does not compile is no rule,
        // and a search that runs into the match limit counts as no match.
        std::optional<base::Regex> pattern;
        std::optional<double> min;
        std::optional<double> max;
        std::string type;
        std::optional<std::string> error;
    };
    Rules rules;
    rules.required = attributes.find("required") != nullptr;
    auto whole = [&](std::string_view first, std::string_view second) -> std::optional<int> {
        const std::string* text = attributes.find(first);
        if (!text) text = attributes.find(second);
        return text ? parseWhole(*text) : std::nullopt;
    };
    rules.minLength = whole("min-length", "minlength");
    rules.maxLength = whole("max-length", "maxlength");
    if (const std::string* pattern = attributes.find("pattern")) rules.pattern = fieldPattern(*pattern);
    if (const std::string* min = attributes.find("min")) rules.min = parseDecimal(*min);
    if (const std::string* max = attributes.find("max")) rules.max = parseDecimal(*max);
    rules.type = attributes.get("type", "text");
    if (const std::string* error = attributes.find("error")) rules.error = *error;
    if (!rules.required && !rules.minLength && !rules.maxLength && !rules.pattern && !rules.min && !rules.max)
        return nullptr;

    // The rules and the function that reads them in one allocation: the function holds only a
    // pointer to the rules beside it, which needs no allocation of its own.
    struct Held {
        Rules rules;
        FieldValidator validator;
    };
    auto held = std::make_shared<Held>(Held{.rules = std::move(rules)});
    held->validator = [&rules = held->rules](std::string_view text) -> std::optional<std::string> {
        auto fail = [&](std::string message) -> std::optional<std::string> { return rules.error.value_or(message); };
        if (text.empty()) {
            if (rules.required) return fail("Required");
            return std::nullopt;
        }
        const auto length = static_cast<long long>(base::utf16Length(text));
        if (rules.minLength && length < *rules.minLength)
            return fail("Min " + std::to_string(*rules.minLength) + " characters");
        if (rules.maxLength && length > *rules.maxLength)
            return fail("Max " + std::to_string(*rules.maxLength) + " characters");
        if (rules.pattern && !rules.pattern->search(text)) return fail("Invalid format");
        if (rules.type == "email") {
            static const base::Regex email = base::Regex::compile(R"(^[^@]+@[^@]+\.[^@]+$)").value();
            if (!email.search(text)) return fail("Invalid email");
        }
        const std::optional<double> number = parseDecimal(text);
        if (rules.type == "number" && !number) return fail("Must be a number");
        if (rules.min && number.value_or(0) < *rules.min) return fail("Min value: " + plainBound(*rules.min));
        if (rules.max && number.value_or(0) > *rules.max) return fail("Max value: " + plainBound(*rules.max));
        return std::nullopt;
    };
    return FieldValidatorPtr(held, &held->validator);
}

} // namespace talvoapps
