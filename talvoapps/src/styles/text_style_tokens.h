#pragma once

// TextStyleTokens: the text tokens of a style (font sizes, weights, slant, families, decoration,
// line height, letter and word spacing, text colour, text shadows, alignment, wrapping, line
// limits and overflow). Each `take…` reader tests one family; when the token belongs to it, the
// reader updates the working state and answers true, so that the caller's dispatch moves on.
// The wrap functions put the text layers of an element round its built control, and
// `textStyleFromTokens` reads a whole token list into a stand-alone text style for builders
// that draw text themselves.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
struct DefaultTextStyleArgs;
} // namespace toolkit

namespace talvoapps {

struct SizeTokenState;

/// The text-shadow tokens of one reading of a style; made per reading and thrown away after.
class TextShadowSpec {
public:
    /// Whether the token is a text-shadow token ("text-shadow", "text-shadow-…"); records it.
    bool take(std::string_view token);
    /// None (no shadow token taken), an empty list ("text-shadow-none" last) or one shadow.
    std::optional<std::vector<toolkit::Shadow>> shadows() const;

    std::optional<std::string> size; ///< "sm", "md", "lg" or "base"
    std::optional<toolkit::Color> color;
    bool none = false;
};

/// The text values of the style container's working state.
struct TextTokenState {
    std::optional<toolkit::Color> color; ///< the text colour, explicit or automatic
    bool colorGiven = false;             ///< a "text-" colour token applied and gave a colour
    std::optional<double> fontSize;      ///< logical pixels
    std::optional<toolkit::FontWeight> fontWeight;
    std::optional<toolkit::FontStyle> fontStyle;
    std::optional<toolkit::TextDecoration> decoration;
    std::optional<std::string> fontFamily;
    std::optional<std::string> fontPackage; ///< "talvoapps" for the built-in families
    bool familyGiven = false;               ///< a family token applied ("font-sans" clears it)
    std::optional<double> lineHeight;       ///< multiple of the font size
    std::optional<toolkit::TextAlign> textAlign;
    std::optional<double> letterSpacing; ///< logical pixels
    std::optional<double> wordSpacing;   ///< logical pixels
    TextShadowSpec shadow;

    std::optional<toolkit::TextOverflow> overflow;
    std::optional<int> maxLines;
    bool noWrap = false;
};

/// How a "font-" token with a family name finds its family. The font cache fills these at
/// start; unset hooks mean no font has been loaded and no load can be started.
struct TextFontHooks {
    /// The loaded family whose normalised name equals the name's, or none.
    std::function<std::optional<std::string>(std::string_view name)> resolveFamily;
    /// Starts, in the background, the load of a family a token names.
    std::function<void(std::string_view name)> loadOnDemand;
    /// The names of the loaded families, for the diagnostic line.
    std::function<std::vector<std::string>()> loadedFamilies;
};

class TextStyleTokens {
public:
    TextStyleTokens() = delete;

    /// The family of a built-in family token ("font-mono" → "JetBrainsMono"), or none.
    static std::optional<std::string_view> builtInFamily(std::string_view token);
    /// The package the built-in families ship in.
    static constexpr std::string_view kFontPackage = "talvoapps";

    /// The font size a token sets ("text-lg" 16, "font-size-18" 18), or none.
    static std::optional<double> fontSizeForToken(std::string_view token);
    static bool isFontSizeToken(std::string_view token) { return fontSizeForToken(token).has_value(); }
    /// "underline", "line-through", or "no-underline" (the explicit none); none for any other.
    static std::optional<toolkit::TextDecoration> decorationForToken(std::string_view token);

    // The element reader's families, in the style container's dispatch order.

    /// A font size token.
    static bool takeFontSize(TextTokenState& state, std::string_view token);
    /// Weight words, slant, decoration, "font-weight-100" … "-900", built-in families,
    /// "font-sans", "line-height-…".
    static bool takeTextStyle(TextTokenState& state, std::string_view token);
    /// "text-left", "text-center", "text-right", "text-justify"; the first three also set the
    /// content alignment of the size state.
    static bool takeTextAlignment(TextTokenState& state, SizeTokenState& size, std::string_view token);
    /// "text-shadow", "text-shadow-…".
    static bool takeTextShadow(TextTokenState& state, std::string_view token);
    /// Any other "text-…": the colour of the rest (black for an unknown word).
    static bool takeTextColor(TextTokenState& state, std::string_view token);
    /// "font-" and a name (not "font-size-", "font-weight-", "font-bold", "font-normal").
    static bool takeFontFamily(TextTokenState& state, std::string_view token);
    /// "overflow-ellipsis", "overflow-clip", "overflow-fade", "lines-…", "whitespace-nowrap",
    /// "whitespace-normal".
    static bool takeTextOverflow(TextTokenState& state, std::string_view token);
    /// "tracking-…", "letter-spacing-…", "word-spacing-…".
    static bool takeSpacing(TextTokenState& state, std::string_view token);

    // Values derived after the last token.

    /// The text colour for a background: dark grey (0xFF212121) on a light one, white on a dark
    /// one; none on a fully transparent background. A translucent background is first laid over
    /// `pageBackground`.
    static std::optional<toolkit::Color> automaticTextColor(toolkit::Color background, toolkit::Color pageBackground);
    /// Sets the automatic colour when no colour is set; leaves `colorGiven` alone.
    static void applyAutomaticColor(TextTokenState& state, toolkit::Color background, toolkit::Color pageBackground);
    /// "whitespace-nowrap" without an overflow token gives the ellipsis.
    static void finish(TextTokenState& state);
    /// A style of exactly the text properties set, or none when none is set.
    static std::optional<toolkit::TextStyle> ownTextStyle(const TextTokenState& state);
    /// The ambient default text style with the own style laid over it, or none.
    static std::optional<toolkit::TextStyle> tokenTextStyle(toolkit::BuildContext& context,
                                                            const TextTokenState& state);
    /// An overflow, a line limit or no-wrap was given.
    static bool hasTextBehaviour(const TextTokenState& state);

    // The text layers.

    /// The plain text control inside `child`'s place, or null when `child` is not a text control
    /// holding a plain string.
    static const toolkit::Widget* plainTextOf(const toolkit::WidgetPtr& child);
    /// The paragraph that `child` builds where `context` is under the default text style `scope`
    /// (the ambient one when null), when it is a text control without a key: for a control that
    /// would put the scope round the text and leaves out both the scope's element and the text's
    /// own. Else null.
    static toolkit::WidgetPtr paragraphUnder(const toolkit::WidgetPtr& child, toolkit::BuildContext& context,
                                             const toolkit::DefaultTextStyleArgs* scope);
    /// The plain-text shortcut: a new text control with the same string and key, its own style
    /// laid over `tokenStyle`, and the tokens' alignment, wrapping, overflow and line limit
    /// where given. `child` must be a plain text control (`plainTextOf`).
    static toolkit::WidgetPtr restyledText(const TextTokenState& state, const toolkit::TextStyle& tokenStyle,
                                           const toolkit::WidgetPtr& child);
    /// What the default text style scope of `wrapDefaultTextStyle` sets (without a child), or none
    /// when no token style, text behaviour or alignment token is there. `ambient` is the ambient
    /// scope where the caller has read it already.
    static std::optional<toolkit::DefaultTextStyleArgs>
    textScope(toolkit::BuildContext& context, const TextTokenState& state, std::optional<toolkit::TextStyle> tokenStyle,
              const toolkit::DefaultTextStyleArgs* ambient = nullptr);
    /// The default text style scope, when a token style, text behaviour or an alignment token is
    /// there; animated over `transitionMs` (ease-in-out) when at least 1. Else `child`.
    static toolkit::WidgetPtr wrapDefaultTextStyle(toolkit::BuildContext& context, const TextTokenState& state,
                                                   std::optional<toolkit::TextStyle> tokenStyle, double transitionMs,
                                                   toolkit::WidgetPtr child);
    /// `wrapDefaultTextStyle` of the scope that `textScope` gave.
    static toolkit::WidgetPtr wrapTextScope(std::optional<toolkit::DefaultTextStyleArgs> scope, double transitionMs,
                                            toolkit::WidgetPtr child);
    /// The icon colour scope, when a "text-" colour token gave a colour. Else `child`.
    static toolkit::WidgetPtr wrapIconColor(toolkit::BuildContext& context, const TextTokenState& state,
                                            toolkit::WidgetPtr child);

    // Stand-alone reading.

    /// The text style of tokens whose condition prefixes are already resolved (failed ones left
    /// out), or none when they set no text property. Not merged with anything.
    static std::optional<toolkit::TextStyle> textStyleFromTokens(std::span<const std::string> tokens);

    /// The family to use for "font-" and a name that is not a built-in family: a loaded family
    /// of that name, else the guessed family ("open-sans" → "OpenSans") while a load starts.
    static std::string resolveDynamicFontFamily(std::string_view name);
    static void setFontHooks(TextFontHooks hooks);
    static const TextFontHooks& fontHooks();
    /// Forgets which names were warned about (for tests).
    static void resetWarnedFontTokens();
};

} // namespace talvoapps
