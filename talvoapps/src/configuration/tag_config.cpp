#include "talvoapps/src/configuration/tag_config.h"

#include "talvoapps/src/configuration/config_colors.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/hook.h"
#include "base/json.h"
#include "base/value.h"

#include <array>

namespace talvoapps {

namespace {

base::Value numberValue(const RyxNumber& number) {
    if (number.isInt) return base::Value(number.i);
    return base::Value(number.d);
}

} // namespace

TagConfig& TagConfig::instance() {
    static TagConfig config;
    static const std::uint64_t joined = base::ResettableState::join("TagConfig", [] { config.reset(); });
    (void)joined;
    return config;
}

void TagConfig::reset() {
    primaryColor = kDefaultPrimary;
    navSelectedColor = kDefaultNavSelected;
    navUnselectedColor = kDefaultNavUnselected;
    bgColor = kDefaultBg;
    defaultTextColor = kDefaultText;
    customVariables.clear();
    typedVariables.clear();
    basePath = std::string(kDefaultBasePath);
}

void TagConfig::loadFromMap(const TagAttributes& attributes) {
    primaryColor = kDefaultPrimary;
    navSelectedColor = kDefaultNavSelected;
    navUnselectedColor = kDefaultNavUnselected;
    bgColor = kDefaultBg;
    defaultTextColor = kDefaultText;

    if (const std::string* value = attributes.firstOf({"primary_color", "primaryColor"}))
        primaryColor = ConfigColors::color(*value, kDefaultPrimary);
    if (const std::string* value = attributes.firstOf({"selected_color", "navSelectedColor"}))
        navSelectedColor = ConfigColors::color(*value, kDefaultNavSelected);
    if (const std::string* value = attributes.firstOf({"unselected_color", "navUnselectedColor"}))
        navUnselectedColor = ConfigColors::color(*value, kDefaultNavUnselected);
    if (const std::string* value = attributes.firstOf({"bg_color", "bgColor"}))
        bgColor = ConfigColors::color(*value, kDefaultBg);
    if (const std::string* value = attributes.find("default_text_color"))
        defaultTextColor = ConfigColors::color(*value, kDefaultText);

    customVariables.clear();
    typedVariables.clear();
    static constexpr std::array<std::string_view, 4> kCamelColourKeys = {"primaryColor", "navSelectedColor",
                                                                         "navUnselectedColor", "bgColor"};
    for (const auto& [name, value] : attributes) {
        bool skipped = false;
        for (std::string_view key : kCamelColourKeys) skipped = skipped || key == name;
        if (skipped) continue;
        customVariables[name] = value;
        typedVariables[name] = parseTypedValue(value);
    }
}

std::optional<std::string> TagConfig::lookup(const TextMap& variables, std::string_view name) {
    auto it = variables.find(name);
    if (it == variables.end()) it = variables.find(TagAttributes::otherSpelling(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
}

std::optional<base::Value> TagConfig::lookup(const TypedMap& variables, std::string_view name) {
    auto it = variables.find(name);
    if (it == variables.end() || it->second.isNone()) it = variables.find(TagAttributes::otherSpelling(name));
    if (it == variables.end() || it->second.isNone()) return std::nullopt;
    return it->second;
}

std::optional<std::string> TagConfig::getCustomVariable(std::string_view name) const {
    return lookup(customVariables, name);
}

std::optional<base::Value> TagConfig::getCustomTypedVariable(std::string_view name) const {
    return lookup(typedVariables, name);
}

base::Value TagConfig::parseTypedValue(std::string_view text) {
    std::size_t colon = text.find(':');
    bool prefixed = colon != std::string_view::npos && text.find('\n') == std::string_view::npos;
    std::string type = prefixed ? RyxText::lowerAscii(text.substr(0, colon)) : std::string();
    if (prefixed && type != "string" && type != "int" && type != "number" && type != "float" && type != "bool" &&
        type != "json")
        prefixed = false;
    if (!prefixed) {
        if (auto number = RyxText::parse(RyxText::trim(text))) return numberValue(*number);
        return base::Value(text);
    }
    std::string_view rest = RyxText::trim(text.substr(colon + 1));
    if (type == "string") return base::Value(rest);
    if (type == "int") {
        auto number = RyxText::parse(rest);
        if (!number || !number->isInt) return {};
        return base::Value(number->i);
    }
    if (type == "number" || type == "float") {
        auto number = RyxText::parse(rest);
        if (!number) return {};
        return base::Value(number->asDouble());
    }
    if (type == "bool") return base::Value(RyxText::lowerAscii(rest) == "true");
    auto value = base::parseJson(rest);
    if (!value) return base::Value(rest);
    return std::move(value).value();
}

} // namespace talvoapps
