#pragma once

// TagDefaults: every tag's default style, style aliases and the bare words of style text, merged
// with an element's own tokens; and the rules for when an element renders as a block.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class TagDefaults {
public:
    /// The element's style: aliases expanded, bare words made tokens, merged over the tag's
    /// default tokens (the element's `defaults` attribute when given, else the tag's active ones).
    static std::string resolve(std::string_view tag, std::string_view style,
                               std::optional<std::string_view> elementDefaults = std::nullopt);
    /// Aliases replaced by their tokens and the bare words "bold" and "center" made tokens.
    static std::string expandedStyle(std::string_view tag, std::string_view style);
    static bool shouldBeBlock(std::string_view tag, std::string_view expandedStyle,
                              std::optional<std::string_view> display = std::nullopt);
    /// The style without "block", "inline" and the layout tokens.
    static std::string stripDisplayTokens(std::string_view style);

    static void registerStyleAlias(std::string_view name, std::string_view tokens);
    /// Back to the single alias "muted" for "opacity-60".
    static void clearStyleAliases();
    static void registerCustomTag(std::string_view name, std::string_view style);
    static bool isCustomTag(std::string_view tag);
    static void applyConfigOverrides(const std::map<std::string, std::string, std::less<>>& styles);
    static void disableAll();
};

} // namespace talvoapps
