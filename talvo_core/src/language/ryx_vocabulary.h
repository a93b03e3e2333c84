#pragma once

// The markup's vocabulary knowledge: whether an attribute, style token, font family, colour or icon
// name is one the engine knows, which known names lie nearest to an unknown one, two hints for
// common style mistakes and the engine identity. Pure functions of their arguments and of tables
// taken from the language spec document and the reference (built once per thread on first use).

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

using NameSet = std::set<std::string, std::less<>>;

/// One token of a style text.
struct StyleToken {
    std::size_t start = 0; // offset of the first character, in UTF-16 code units
    std::string token;

    bool operator==(const StyleToken&) const = default;
};

/// The tokens of a style text, split at whitespace outside parentheses and outside a closed
/// bracket group, so that "font-[Barlow Condensed]" stays one token to report (the engine, which
/// has no bracket values, splits it in two).
std::vector<StyleToken> styleTokens(std::string_view style);
/// Whether the engine knows the token; `aliases` are the app's `<styles>` names, `fonts` the font
/// families it declares.
bool styleTokenKnown(std::string_view token, const NameSet& aliases = {}, const NameSet& fonts = {});
/// The hint for an off-scale font size or a negative margin or padding; none otherwise.
std::optional<std::string> styleValueHint(std::string_view token);
/// Whether the token names a font size that is not on the scale ("font-md").
bool offScaleFont(std::string_view token);
/// Up to three exact tokens within two edits of the token, nearest first.
std::vector<std::string> nearStyleTokens(std::string_view token);
/// Up to three "font-" tokens near the family part of a font token.
std::vector<std::string> nearFontTokens(std::string_view family);
/// Whether a family is in the font catalogue or among `declared` (compared in compact form).
bool fontFamilyKnown(std::string_view family, const NameSet& declared = {});
/// The families the document's `<config>` elements declare in `font_urls` and `google_fonts`, in
/// order of appearance.
std::vector<std::string> declaredFontFamilies(std::string_view text);
/// Whether a text is a colour of the markup.
bool colorKnown(std::string_view text);
/// Up to three icon names near `name`; else `findIcons` of its words.
std::vector<std::string> nearIcons(std::string_view name);
/// Up to three icon names that hold every word, shorter first.
std::vector<std::string> findIcons(std::string_view words);

/// Whether the engine reads the attribute on some element.
bool attributeKnown(std::string_view name);
/// Whether some part of the engine reads the `<config>` key `name` (in either spelling).
bool configKeyKnown(std::string_view name);
/// Whether the engine reads a name that begins with "@".
bool reactiveAttributeKnown(std::string_view name);
/// Whether the attribute counts on the tag; none when the reference has no attributes for the tag.
std::optional<bool> attributeKnownOn(std::string_view tag, std::string_view name);
/// The tag's own attribute names: its schema attributes, then what the reference adds. Kept for the
/// thread's life.
const std::vector<std::string>& ownAttributes(std::string_view tag);
/// Up to three attribute names near `name`, the tag's own names ranked one edit closer.
std::vector<std::string> nearAttributes(std::string_view name, const std::vector<std::string>& own);

/// The engine's build tag, "/" and the spec document's format number: "b246870/1".
std::string kEngineIdentity();

} // namespace talvo_core
