#pragma once

// TagDefaults: every tag's default style, style aliases and the bare words of style text, merged
// with an element's own tokens; and the rules for when an element renders as a block.
//
// The defaults table, the style aliases, the custom tags and the all-off flag are shared by every
// document the engine renders, but they belong to one app: `beginDocument` puts them back to the
// shipped state whenever a document of another app, or any remote page (URL viewer, marketplace),
// starts loading, so no page can change how another app's preview renders. UI thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// Where a document comes from: the developer's own app, or a page fetched from the network.
enum class DocumentOrigin { local, remote };

class TagDefaults {
public:
    /// The element's style: aliases expanded, bare words made tokens, merged over the tag's
    /// default tokens (the element's `defaults` attribute when given, else the tag's active ones).
    /// An `elementDefaults` of "none" or "" gives the element's own style only.
    static std::string resolve(std::string_view tag, std::string_view style,
                               std::optional<std::string_view> elementDefaults = std::nullopt);
    /// Aliases replaced by their tokens and the bare words "bold" and "center" made tokens; an
    /// empty style comes back as it is.
    static std::string expandedStyle(std::string_view tag, std::string_view style);
    /// Every token that is exactly an alias word replaced by the alias's tokens (one level deep),
    /// tokens joined by single blanks. An empty style comes back as it is.
    static std::string expandAliases(std::string_view style);
    /// A number for the defaults, the aliases, the custom tags and the all-off flag as they stand:
    /// another number whenever they differ, and the same one whenever they are as they were under
    /// it (a write of what they already hold, or tables put back as they were, leaves it). What was
    /// derived from `resolve` or `expandedStyle` under one number holds while it stands.
    static std::uint64_t generation();
    /// Whether the tokens of some alias hold `piece` (so an expansion may bring it in).
    static bool aliasesHold(std::string_view piece);
    /// Whether `expandedStyle` (or `expandAliases`) of `style` may hold `piece`: only where the
    /// style's own text, an alias's tokens or a bare word's spelling do, so most styles are ruled
    /// out before they are expanded.
    static bool expandedMayHold(std::string_view style, std::string_view piece);
    /// "bold" → "font-bold" (kept on "button"); "center" → "text-center" on text tags, else
    /// "align-center"; condition prefixes are kept.
    static std::string bareWords(std::string_view tag, std::string_view style);
    /// The default tokens that share no category with any of the author's tokens, then all the
    /// author's tokens. A token with a condition prefix has no category.
    static std::string mergeStyles(std::string_view defaults, std::string_view authored);
    /// Whether any token of the style is a padding token.
    static bool userOverrides(std::string_view style);
    /// Whether the tag's active default differs from the shipped one (false while all are off).
    static bool isOverridden(std::string_view tag);

    static bool shouldBeBlock(std::string_view tag, std::string_view expandedStyle,
                              std::optional<std::string_view> display = std::nullopt);
    /// The style without "block", "inline" and the layout tokens ("gap-" tokens stay when the
    /// style has a "columns-N" token).
    static std::string stripDisplayTokens(std::string_view style);

    static void registerStyleAlias(std::string_view name, std::string_view tokens);
    /// Back to the single alias "muted" for "opacity-60".
    static void clearStyleAliases();
    static void registerCustomTag(std::string_view name, std::string_view style);
    static bool isCustomTag(std::string_view tag);
    /// Writes each entry into the active defaults; an empty style leaves the tag without one.
    static void applyConfigOverrides(const std::map<std::string, std::string, std::less<>>& styles);
    static void applyConfigOverrides(const std::map<std::string, std::string>& styles);
    /// No element gets a default style from now on (until `beginDocument` of another app).
    static void disableAll();
    /// The watch defaults written over the active table.
    static void applyWearDefaults();

    /// Called by the document processor before a document's configuration and `<styles>` are
    /// read. A remote page, or a document of an app other than the last one, starts from the
    /// shipped state; another document of the same local app keeps what its app set.
    static void beginDocument(std::string_view appKey, DocumentOrigin origin);
    /// Back to the shipped state: built-in defaults, only the "muted" alias, no custom tags,
    /// defaults on.
    static void reset();

private:
    static std::string resolveUncached(std::string_view tag, std::string_view style,
                                       std::optional<std::string_view> elementDefaults);
};

} // namespace talvoapps
