/*
 * Turns style tokens such as "text-lg" or "font-mono" into text properties and wraps controls in
 * the text scopes those properties need. The take readers fill one TextTokenState that the caller
 * passes along token by token. Their order matters: takeTextColor and takeFontFamily accept
 * whatever narrower readers leave over. After the last token come finish and applyAutomaticColor,
 * then ownTextStyle, tokenTextStyle, textScope and the wrap functions. textStyleFromTokens runs
 * its own dispatch over the same helpers. The font hooks and the set of warned names are static
 * state shared by all readings.
 */
#include "talvoapps/src/styles/text_style_tokens.h"

// Sections: constant tables · token readers · shadows · element reader families · derived
// values · text layers · stand-alone reading · dynamic font families.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/font_cache.h"
#include "talvoapps/src/styles/size_tokens.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/painting/text_limits.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/text.h"

#include "base/hook.h"
#include "base/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace talvoapps {

namespace {

using toolkit::Color;
using toolkit::FontStyle;
using toolkit::FontWeight;
using toolkit::TextAlign;
using toolkit::TextDecoration;
using toolkit::TextOverflow;

// Keys are the part after the prefix, so "text-lg", "font-lg" and "font-size-lg" share one row and
// give 16.
constexpr std::pair<std::string_view, double> kFontSizes[] = {
    {"xs", 10},  {"sm", 12},  {"base", 14}, {"lg", 16},  {"xl", 20},  {"2xl", 24},  {"3xl", 30},
    {"4xl", 36}, {"5xl", 48}, {"6xl", 60},  {"7xl", 72}, {"8xl", 96}, {"9xl", 128},
};

// Keys here are whole tokens. A weight word missing from this table would pass isFamilyNameToken
// and be read as a font family.
constexpr std::pair<std::string_view, FontWeight> kWeightWords[] = {
    {"font-bold", FontWeight::w700},       {"font-normal", FontWeight::w400},    {"font-thin", FontWeight::w100},
    {"font-extralight", FontWeight::w200}, {"font-light", FontWeight::w300},     {"font-medium", FontWeight::w500},
    {"font-semibold", FontWeight::w600},   {"font-extrabold", FontWeight::w800}, {"font-black", FontWeight::w900},
};

// These tokens also satisfy isFamilyNameToken, so takeFamilyWord has to see them before the
// dynamic family reader does.
constexpr std::pair<std::string_view, std::string_view> kBuiltInFamilies[] = {
    {"font-mono", "JetBrainsMono"},
    {"font-serif", "PlayfairDisplay"},
    {"font-handwriting", "Caveat"},
    {"font-display", "AbrilFatface"},
};

// Whole tokens again. A "tracking-" word that is not listed goes to the number reader in
// takeSpacingInto.
constexpr std::pair<std::string_view, double> kTrackingWords[] = {
    {"tracking-tighter", -0.8}, {"tracking-tight", -0.4}, {"tracking-wide", 0.8},
    {"tracking-wider", 1.6},    {"tracking-widest", 3.2},
};

// One shadow preset: the downward offset, the blur radius and the opacity from which shadows()
// derives the colour's alpha.
struct ShadowSize {
    std::string_view word;
    double dy;
    double blur;
    double opacity;
};
// The "base" row must stay at index 3: shadows() starts from that index and replaces it only when
// another word matches.
constexpr ShadowSize kShadowSizes[] = {
    {"sm", 1, 2, 0.25},
    {"md", 2, 6, 0.4},
    {"lg", 4, 12, 0.5},
    {"base", 1, 3, 0.4},
};

constexpr Color kDarkText{0xFF212121};
constexpr Color kLightText{0xFFFFFFFF};

// Font sizes, spacings and line heights are held to what text is laid out within
// (toolkit::TextLimits says why): a larger one would lay out the same anyway.
constexpr double kMaxFontSize = toolkit::TextLimits::kMaxFontSize;
constexpr double kMaxSpacing = toolkit::TextLimits::kMaxSpacing;
// Used as the upper bound only; lineHeightOf sets the lower one at 0.
constexpr double kMaxLineHeight = toolkit::TextLimits::kMaxLineHeight;
// A line limit beyond any text that is ever laid out.
constexpr std::int64_t kMaxLines = 1000000;

// Gives a copy of the first matching row's value, or none. The tables are short, so a linear scan
// does, and it needs no sorted order.
template <typename Table>
auto lookup(const Table& table, std::string_view word) -> std::optional<decltype(std::begin(table)->second)> {
    for (const auto& [key, value] : table)
        if (key == word) return value;
    return std::nullopt;
}

std::optional<FontWeight> weightWord(std::string_view token) { return lookup(kWeightWords, token); }

// Passes none through instead of choosing a default, because the callers differ: takeTextStyle
// then keeps the earlier line height, textStyleFromTokens clears it.
std::optional<double> lineHeightOf(std::optional<double> value) {
    if (!value) return std::nullopt;
    return std::clamp(*value, 0.0, kMaxLineHeight);
}

// Negative values are valid here and draw letters or words closer together, hence the symmetric
// bounds.
std::optional<double> spacingOf(std::string_view text) {
    auto value = StyleNumbers::decimal(text);
    if (!value) return std::nullopt;
    return std::clamp(*value, -kMaxSpacing, kMaxSpacing);
}

// "tracking-" words and numbers, "letter-spacing-" and "word-spacing-" numbers; a number that
// does not read clears the spacing of its kind.
bool takeSpacingInto(std::optional<double>& letterSpacing, std::optional<double>& wordSpacing, std::string_view token) {
    // Words come before the prefix loop: "tracking-wide" also starts with "tracking-" and would
    // otherwise be handed to the number reader.
    if (auto word = lookup(kTrackingWords, token)) {
        letterSpacing = *word;
        return true;
    }
    for (std::string_view prefix : {std::string_view("tracking-"), std::string_view("letter-spacing-")}) {
        if (!token.starts_with(prefix)) continue;
        // Assigns the optional itself, so none overwrites an earlier spacing. The token still
        // counts as taken and reaches no later reader.
        letterSpacing = spacingOf(token.substr(prefix.size()));
        return true;
    }
    if (token.starts_with("word-spacing-")) {
        wordSpacing = spacingOf(token.substr(13));
        return true;
    }
    return false;
}

// Not a pure test: it also writes the slant it recognises. "not-italic" stores an explicit normal
// rather than clearing the field, so it can override an italic ambient style when the styles are
// merged.
bool isSlantToken(std::string_view token, TextTokenState& state) {
    if (token == "italic" || token == "font-italic") {
        state.fontStyle = FontStyle::italic;
        return true;
    }
    if (token == "not-italic") {
        state.fontStyle = FontStyle::normal;
        return true;
    }
    return false;
}

// Family, package and familyGiven change together. "font-sans" puts the three back to their unset
// state, so ownTextStyle sets no family and the ambient one stays in force.
bool takeFamilyWord(TextTokenState& state, std::string_view token) {
    if (auto family = TextStyleTokens::builtInFamily(token)) {
        state.fontFamily = std::string(*family);
        state.fontPackage = std::string(TextStyleTokens::kFontPackage);
        state.familyGiven = true;
        return true;
    }
    if (token == "font-sans") {
        state.fontFamily.reset();
        state.fontPackage.reset();
        state.familyGiven = false;
        return true;
    }
    return false;
}

// Rows shared by both readers: weight words, slant, decoration.
bool takeWeightSlantDecoration(TextTokenState& state, std::string_view token) {
    // The match is on the whole token, so "font-bold" is settled here before a caller can try it
    // as a family name.
    if (auto weight = weightWord(token)) {
        state.fontWeight = *weight;
        return true;
    }
    if (isSlantToken(token, state)) return true;
    if (auto decoration = TextStyleTokens::decorationForToken(token)) {
        // "no-underline" stores an explicit none, which still counts as a set property in
        // ownTextStyle.
        state.decoration = *decoration;
        return true;
    }
    return false;
}

// The length test refuses a bare "font-". The two excluded prefixes keep an unreadable size or
// weight, such as "font-weight-450", from becoming a family name. Weight words and built-in
// families do pass, so callers must deal with those first.
bool isFamilyNameToken(std::string_view token) {
    return token.starts_with("font-") && token.size() > 5 && !token.starts_with("font-size-") &&
           !token.starts_with("font-weight-");
}

// Clears the package because an earlier "font-mono" would have left the built-in one beside a
// family that does not belong to it. Resolving may also start a font load and log a warning.
void setDynamicFamily(TextTokenState& state, std::string_view token) {
    state.fontFamily = TextStyleTokens::resolveDynamicFontFamily(token.substr(5));
    state.fontPackage.reset();
    state.familyGiven = true;
}

// Being local to the function, the hook is constructed on first use, whatever the order in which
// other static objects are set up.
base::Hook<TextFontHooks>& installedFontHooks() {
    static base::Hook<TextFontHooks> hook("TextFontHooks");
    return hook;
}

// The transparent comparator allows lookups by string_view without making a string.
std::set<std::string, std::less<>>& warnedFontTokens() {
    static std::set<std::string, std::less<>> warned;
    // As a static initialiser this registers the clearing callback once, on the first call, and
    // after the set it refers to has been constructed.
    static const std::uint64_t joined =
        base::ResettableState::join("TextStyleTokens warned fonts", [] { warned.clear(); });
    (void)joined;
    return warned;
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Token readers

std::optional<std::string_view> TextStyleTokens::builtInFamily(std::string_view token) {
    return lookup(kBuiltInFamilies, token);
}

// The first matching prefix decides; the loop does not go on to try another. "font-size-" must
// stand before "font-", or "font-size-lg" would be looked up as "size-lg" and refused.
std::optional<double> TextStyleTokens::fontSizeForToken(std::string_view token) {
    for (std::string_view prefix :
         {std::string_view("font-size-"), std::string_view("font-"), std::string_view("text-")}) {
        if (!token.starts_with(prefix)) continue;
        std::string_view rest = token.substr(prefix.size());
        if (rest.empty()) return std::nullopt;
        if (auto size = lookup(kFontSizes, rest)) return size;
        // Free numbers belong to "font-size-" alone. "text-…" and "font-…" tokens with any other
        // rest must be refused here so that the colour and family readers still get them.
        if (prefix != "font-size-") return std::nullopt;
        auto value = StyleNumbers::decimal(rest);
        if (!value) return std::nullopt;
        // "font-size-18" misses the word table, reads as 18 and passes unchanged. A negative
        // number becomes 0.
        return std::clamp(*value, 0.0, kMaxFontSize);
    }
    return std::nullopt;
}

std::optional<TextDecoration> TextStyleTokens::decorationForToken(std::string_view token) {
    if (token == "underline") return TextDecoration::underline();
    if (token == "line-through") return TextDecoration::lineThrough();
    if (token == "no-underline") return TextDecoration::none();
    return std::nullopt;
}

// ----------------------------------------------------------------------------------------------
// Shadows

bool TextShadowSpec::take(std::string_view token) {
    // Requires the exact word or a dash after it, so a longer word that merely begins with
    // "text-shadow" is not taken.
    if (token != "text-shadow" && !token.starts_with("text-shadow-")) return false;
    // 12 is the length of "text-shadow-". With nothing after the dash the token acts like plain
    // "text-shadow".
    std::string_view rest = token == "text-shadow" ? std::string_view() : token.substr(12);
    if (rest == "none") {
        // Size and colour are kept, so a later shadow token that switches the shadow back on
        // reuses them: after "text-shadow-lg text-shadow-none text-shadow" the size is "lg" again.
        none = true;
        return true;
    }
    // Size words are tested before colours. "base" is not among them; it is only the default size
    // given below.
    if (rest == "sm" || rest == "md" || rest == "lg") {
        size = std::string(rest);
        none = false;
        return true;
    }
    if (!rest.empty()) {
        auto resolved = ColorManager::getColorOrNull(rest);
        // An unknown colour changes nothing but is still taken. Answering false would pass the
        // token on to takeTextColor, which accepts any "text-" token.
        if (!resolved) return true;
        color = *resolved;
    }
    // A colour or a plain "text-shadow" keeps the size chosen earlier, so "text-shadow-lg"
    // followed by "text-shadow" stays at "lg".
    if (!size) size = "base";
    none = false;
    return true;
}

// An empty list and none mean different things to ownTextStyle: the empty list is a set property
// that can replace ambient shadows, while none leaves the style without a shadow entry. The none
// flag is tested first because size may still hold an earlier value.
std::optional<std::vector<toolkit::Shadow>> TextShadowSpec::shadows() const {
    if (none) return std::vector<toolkit::Shadow>{};
    if (!size) return std::nullopt;
    // Starts at the "base" row, which stays in use if size holds a word outside the table.
    const ShadowSize* spec = &kShadowSizes[3];
    for (const ShadowSize& s : kShadowSizes)
        if (s.word == *size) spec = &s;
    Color shadowColor;
    // Without a colour, "lg" gives black with alpha int(0.5 * 255) = 127. An opaque colour gets
    // 0.2 more opacity, 0.7 for "lg". A colour that is already translucent keeps its own alpha.
    if (!color) shadowColor = toolkit::Colors::black.withAlpha(int(spec->opacity * 255));
    else if (color->isOpaque()) shadowColor = color->withOpacity(spec->opacity + 0.2);
    else shadowColor = *color;
    return std::vector<toolkit::Shadow>{{.color = shadowColor, .offset = {0, spec->dy}, .blurRadius = spec->blur}};
}

// ----------------------------------------------------------------------------------------------
// Element reader families

bool TextStyleTokens::takeFontSize(TextTokenState& state, std::string_view token) {
    auto size = fontSizeForToken(token);
    if (!size) return false;
    state.fontSize = *size;
    return true;
}

// Order matters inside too: exact words first, then prefixes. Names left over with "font-" are
// refused here and remain for takeFontFamily.
bool TextStyleTokens::takeTextStyle(TextTokenState& state, std::string_view token) {
    if (takeWeightSlantDecoration(state, token)) return true;
    if (token.starts_with("font-weight-")) {
        // Only the nine exact weights; "font-weight-450" is no token of this family.
        std::string_view rest = token.substr(12);
        if (rest.size() != 3 || rest[0] < '1' || rest[0] > '9' || rest.substr(1) != "00") return false;
        // The digit alone decides: '4' - '0' is 4, giving 400. The check above guarantees 100 to
        // 900.
        state.fontWeight = FontWeight((rest[0] - '0') * 100);
        return true;
    }
    if (takeFamilyWord(state, token)) return true;
    if (token.starts_with("line-height-")) {
        // "line-height-1.5": the parts from the third on; a value that does not read keeps an
        // earlier one.
        if (auto value = lineHeightOf(StyleNumbers::decimal(token.substr(12)))) state.lineHeight = value;
        // Taken even when the value does not read, so that no later reader tries the token.
        return true;
    }
    return false;
}

// Has to run before takeTextColor, which would read "left" or "center" as a colour name.
bool TextStyleTokens::takeTextAlignment(TextTokenState& state, SizeTokenState& size, std::string_view token) {
    // Justify returns early because it concerns lines of text only and leaves the content
    // alignment as it was.
    if (token == "text-justify") {
        state.textAlign = TextAlign::justify;
        return true;
    }
    std::optional<toolkit::Alignment> content;
    if (token == "text-left") {
        state.textAlign = TextAlign::left;
        content = toolkit::Alignment::centerLeft();
    } else if (token == "text-center") {
        state.textAlign = TextAlign::center;
        content = toolkit::Alignment::center();
    } else if (token == "text-right") {
        state.textAlign = TextAlign::right;
        content = toolkit::Alignment::centerRight();
    }
    // The content alignment doubles as the match flag: it is set exactly when one of the three
    // words matched.
    if (!content) return false;
    size.alignment = *content;
    size.alignmentGiven = true;
    return true;
}

bool TextStyleTokens::takeTextShadow(TextTokenState& state, std::string_view token) { return state.shadow.take(token); }

// Accepts every token that starts with "text-", so sizes, alignments and shadows must have been
// tried before it. Called first, it would turn "text-lg" into a colour lookup for "lg".
bool TextStyleTokens::takeTextColor(TextTokenState& state, std::string_view token) {
    if (!token.starts_with("text-")) return false;
    state.color = ColorManager::getColor(token.substr(5));
    // Tells a colour from a token apart from an automatic one; wrapIconColor recolours icons only
    // for the former.
    state.colorGiven = true;
    return true;
}

// Call it after takeFontSize and takeTextStyle. Only two weight words are refused here, so
// "font-lg" or "font-mono" would be resolved as dynamic families if they arrived first.
bool TextStyleTokens::takeFontFamily(TextTokenState& state, std::string_view token) {
    if (!isFamilyNameToken(token) || token == "font-bold" || token == "font-normal") return false;
    setDynamicFamily(state, token);
    return true;
}

bool TextStyleTokens::takeTextOverflow(TextTokenState& state, std::string_view token) {
    if (token == "overflow-ellipsis") {
        state.overflow = TextOverflow::ellipsis;
        return true;
    }
    if (token == "overflow-clip") {
        state.overflow = TextOverflow::clip;
        return true;
    }
    if (token == "overflow-fade") {
        state.overflow = TextOverflow::fade;
        return true;
    }
    if (token.starts_with("lines-")) {
        // A limit below one line would show nothing; such a token counts as no limit.
        auto lines = StyleNumbers::integer(token.substr(6));
        // The cap comes before the narrowing to int, so a huge number cannot overflow:
        // "lines-5000000" gives 1000000. "lines-0" also removes the limit of an earlier "lines-3".
        if (lines && *lines >= 1) state.maxLines = int(std::min(*lines, kMaxLines));
        else state.maxLines.reset();
        return true;
    }
    if (token == "whitespace-nowrap" || token == "whitespace-normal") {
        // The later of the two tokens wins. The ellipsis that goes with no-wrap is left to finish,
        // so the order of wrapping and overflow tokens does not matter.
        state.noWrap = token == "whitespace-nowrap";
        return true;
    }
    return false;
}

bool TextStyleTokens::takeSpacing(TextTokenState& state, std::string_view token) {
    return takeSpacingInto(state.letterSpacing, state.wordSpacing, token);
}

// ----------------------------------------------------------------------------------------------
// Derived values

std::optional<Color> TextStyleTokens::automaticTextColor(Color background, Color pageBackground) {
    if (background.value == 0) return std::nullopt;
    // The page colour is made opaque first so that the blend is opaque as well and its luminance
    // describes what is seen. Half-transparent black over a white page blends to a middle grey
    // with luminance below 0.5, which gives white text.
    Color opaque = background.isOpaque() ? background : Color::alphaBlend(background, pageBackground.withAlpha(255));
    return opaque.computeLuminance() > 0.5 ? kDarkText : kLightText;
}

void TextStyleTokens::applyAutomaticColor(TextTokenState& state, Color background, Color pageBackground) {
    // A colour from a token wins, so this must run after the last token. With no colour to derive,
    // the field stays unset.
    if (state.color) return;
    state.color = automaticTextColor(background, pageBackground);
}

void TextStyleTokens::finish(TextTokenState& state) {
    // Belongs after the last token: run earlier, it would miss a "whitespace-nowrap" still to
    // come, or leave an ellipsis behind that a later "whitespace-normal" no longer calls for.
    if (state.noWrap && !state.overflow) state.overflow = TextOverflow::ellipsis;
}

// Alignment, wrapping, overflow and line limit are not part of a text style; textScope and
// restyledText carry those.
std::optional<toolkit::TextStyle> TextStyleTokens::ownTextStyle(const TextTokenState& state) {
    std::optional<std::vector<toolkit::Shadow>> shadows = state.shadow.shadows();
    // Most styles set no text property: their answer needs no style made.
    if (!state.color && !state.fontSize && !state.fontWeight && !state.fontStyle && !state.decoration &&
        !state.lineHeight && !state.fontFamily && !state.letterSpacing && !state.wordSpacing && !shadows)
        return std::nullopt;
    // A property copied below also needs its test in the condition above, or a style that sets
    // nothing else would return none before reaching this point.
    toolkit::TextStyle style;
    style.color = state.color;
    style.fontSize = state.fontSize;
    style.fontWeight = state.fontWeight;
    style.fontStyle = state.fontStyle;
    style.decoration = state.decoration;
    style.height = state.lineHeight;
    style.fontFamily = state.fontFamily;
    style.letterSpacing = state.letterSpacing;
    style.wordSpacing = state.wordSpacing;
    style.shadows = std::move(shadows);
    if (style.isEmpty()) return std::nullopt;
    return style;
}

std::optional<toolkit::TextStyle> TextStyleTokens::tokenTextStyle(toolkit::BuildContext& context,
                                                                  const TextTokenState& state) {
    auto own = ownTextStyle(state);
    if (!own) return std::nullopt;
    // The merge makes a complete style because textScope puts it in place of the ambient style
    // rather than adding to it. Without own properties the ambient style is not even looked up.
    return toolkit::DefaultTextStyle::of(context).style.merge(*own);
}

// Alignment is not counted here; textScope tests it separately.
bool TextStyleTokens::hasTextBehaviour(const TextTokenState& state) {
    return state.overflow.has_value() || state.maxLines.has_value() || state.noWrap;
}

// ----------------------------------------------------------------------------------------------
// Text layers

const toolkit::Widget* TextStyleTokens::plainTextOf(const toolkit::WidgetPtr& child) {
    // Text is final: comparing the dynamic type is the whole test, without a walk of the hierarchy.
    static_assert(std::is_final_v<toolkit::Text>);
    // The null test must come first, since typeid dereferences the pointer. An exact type match
    // makes the static_cast below valid.
    if (!child || typeid(*child) != typeid(toolkit::Text)) return nullptr;
    const auto* text = static_cast<const toolkit::Text*>(child.get());
    // Text made of spans is not a plain string, so the restyling shortcut does not apply to it.
    // The pointer returned otherwise is not owning and lasts only as long as the child.
    if (text->args.span) return nullptr;
    return text;
}

toolkit::WidgetPtr TextStyleTokens::paragraphUnder(const toolkit::WidgetPtr& child, toolkit::BuildContext& context,
                                                   const toolkit::DefaultTextStyleArgs* scope) {
    static_assert(std::is_final_v<toolkit::Text>);
    if (!child || typeid(*child) != typeid(toolkit::Text)) return nullptr;
    const toolkit::TextArgs& text = static_cast<const toolkit::Text&>(*child).args;
    // A keyed text is refused because leaving out its element would lose the key as well. Unlike
    // plainTextOf, this function does accept text made of spans.
    if (text.key) return nullptr;
    // What the text's own build makes under the scope.
    return toolkit::Text::richTextFor(text, scope ? *scope : toolkit::DefaultTextStyle::of(context),
                                      text.textScaleFactor ? *text.textScaleFactor
                                                           : toolkit::MediaQuery::textScaleFactorOf(context));
}

toolkit::WidgetPtr TextStyleTokens::restyledText(const TextTokenState& state, const toolkit::TextStyle& tokenStyle,
                                                 const toolkit::WidgetPtr& child) {
    const auto* text = static_cast<const toolkit::Text*>(plainTextOf(child));
    // Any other child comes back unchanged, without the token style, so callers need to check
    // plainTextOf beforehand.
    if (!text) return child;
    // Starting from a copy keeps the string, the key and whatever arguments the tokens do not
    // touch.
    toolkit::TextArgs args = text->args;
    // Here the text's own style wins over the tokens, whereas the alignment, overflow and line
    // limit set below win over the text's own.
    args.style = tokenStyle.merge(text->args.style);
    if (state.textAlign) args.textAlign = state.textAlign;
    // Only ever turns wrapping off; "whitespace-normal" leaves the text's own setting in place.
    if (state.noWrap) args.softWrap = false;
    if (state.overflow) args.overflow = state.overflow;
    if (state.maxLines) args.maxLines = state.maxLines;
    return toolkit::Text::make(std::move(args));
}

std::optional<toolkit::DefaultTextStyleArgs> TextStyleTokens::textScope(toolkit::BuildContext& context,
                                                                        const TextTokenState& state,
                                                                        std::optional<toolkit::TextStyle> tokenStyle,
                                                                        const toolkit::DefaultTextStyleArgs* ambient) {
    // None tells wrapTextScope to add no layer at all.
    if (!tokenStyle && !hasTextBehaviour(state) && !state.textAlign) return std::nullopt;
    // Looked up only when a scope is really needed and the caller has not passed one in.
    if (!ambient) ambient = &toolkit::DefaultTextStyle::of(context);
    // Style and alignment are inherited from the ambient scope when not given, but wrapping,
    // overflow and line limit are not: a scope made for "text-center" alone wraps, clips and has
    // no line limit, even inside one limited to 3 lines.
    return toolkit::DefaultTextStyleArgs{
        .style = tokenStyle ? std::move(*tokenStyle) : ambient->style,
        .textAlign = state.textAlign ? state.textAlign : ambient->textAlign,
        .softWrap = !state.noWrap,
        .overflow = state.overflow.value_or(TextOverflow::clip),
        .maxLines = state.maxLines,
    };
}

toolkit::WidgetPtr TextStyleTokens::wrapDefaultTextStyle(toolkit::BuildContext& context, const TextTokenState& state,
                                                         std::optional<toolkit::TextStyle> tokenStyle,
                                                         double transitionMs, toolkit::WidgetPtr child) {
    return wrapTextScope(textScope(context, state, std::move(tokenStyle)), transitionMs, std::move(child));
}

toolkit::WidgetPtr TextStyleTokens::wrapTextScope(std::optional<toolkit::DefaultTextStyleArgs> scope,
                                                  double transitionMs, toolkit::WidgetPtr child) {
    if (!scope) return child;
    // Written so that NaN fails the comparison and takes the unanimated path, like any duration
    // below one millisecond.
    if (transitionMs >= 1) {
        // The cap of 3.6e9 ms is 1000 hours. It keeps the product at 3.6e12 microseconds, well
        // inside what llround can return, even for an infinite duration. 250.5 ms becomes 250500
        // microseconds.
        auto micros = std::chrono::microseconds(std::llround(std::min(transitionMs, 3.6e9) * 1000));
        return toolkit::AnimatedDefaultTextStyle::make({
            .style = std::move(scope->style),
            .textAlign = scope->textAlign,
            .softWrap = scope->softWrap,
            .overflow = scope->overflow,
            .maxLines = scope->maxLines,
            .animation = {.duration = micros, .curve = toolkit::Curves::easeInOut},
            .child = std::move(child),
        });
    }
    // textScope leaves the child unset, so it has to be filled in before the scope is moved from.
    scope->child = std::move(child);
    return toolkit::DefaultTextStyle::make(std::move(*scope));
}

toolkit::WidgetPtr TextStyleTokens::wrapIconColor(toolkit::BuildContext& context, const TextTokenState& state,
                                                  toolkit::WidgetPtr child) {
    // An automatic colour sets color without colorGiven, so it changes the text but not the icons.
    if (!state.colorGiven || !state.color) return child;
    return IconTheme::merge(context, IconThemeData{.color = state.color}, std::move(child));
}

// ----------------------------------------------------------------------------------------------
// Stand-alone reading

std::optional<toolkit::TextStyle> TextStyleTokens::textStyleFromTokens(std::span<const std::string> tokens) {
    // A fresh state for each call, so nothing carries over between token lists. Within a list,
    // later tokens override earlier ones.
    TextTokenState state;
    for (const std::string& raw : tokens) {
        std::string_view token = raw;
        if (token.empty()) continue;
        // Sizes go first because the "text-" branch further down would take "text-lg" as a colour.
        if (auto size = fontSizeForToken(token)) {
            state.fontSize = *size;
            continue;
        }
        if (takeWeightSlantDecoration(state, token)) continue;
        if (token.starts_with("font-weight-")) {
            // Any integer that is a multiple of 100 from 100 to 900 ("font-weight-0400" is 400).
            auto weight = StyleNumbers::integer(token.substr(12));
            // A weight outside the range or between hundreds, such as 450, is skipped and keeps
            // the earlier weight; the token is still used up.
            if (weight && *weight >= 100 && *weight <= 900 && *weight % 100 == 0)
                state.fontWeight = FontWeight(*weight);
            continue;
        }
        if (takeFamilyWord(state, token)) continue;
        if (token.starts_with("line-height-")) {
            // A value that does not read clears an earlier line height.
            state.lineHeight = lineHeightOf(StyleNumbers::decimal(token.substr(12)));
            continue;
        }
        if (takeSpacingInto(state.letterSpacing, state.wordSpacing, token)) continue;
        // A text style has no alignment, so these words are dropped. Without this line the colour
        // branch would look up "left" or "center".
        if (token == "text-left" || token == "text-center" || token == "text-right" || token == "text-justify")
            continue;
        // Before the colour branch, because shadow tokens start with "text-" too.
        if (state.shadow.take(token)) continue;
        if (token.starts_with("text-")) {
            // colorGiven is not needed here: this state never leaves the function, and
            // ownTextStyle does not read the flag.
            state.color = ColorManager::getColor(token.substr(5));
            continue;
        }
        // Comes last, as it accepts the "font-" names that no branch above has claimed. Tokens of
        // other kinds are ignored.
        if (isFamilyNameToken(token)) setDynamicFamily(state, token);
    }
    return ownTextStyle(state);
}

// ----------------------------------------------------------------------------------------------
// Dynamic font families

std::string TextStyleTokens::resolveDynamicFontFamily(std::string_view name) {
    // Each hook is tested before it is called, so a partly filled set works. A loaded family ends
    // the search; otherwise a load is requested and the guessed name is returned at once, without
    // waiting for the load.
    const TextFontHooks& hooks = installedFontHooks().get();
    if (hooks.resolveFamily) {
        if (auto family = hooks.resolveFamily(name)) return *family;
    }
    // Called on every unresolved reading, not just the first; only the warning below is limited to
    // one per name.
    if (hooks.loadOnDemand) hooks.loadOnDemand(name);
    std::string guess = FontCacheManager::tokenFamilyGuess(name);
    // insert reports true only for a name not yet in the set, so repeated readings of the same
    // style do not flood the log. The loaded families are gathered only when the line is written.
    if (warnedFontTokens().insert(std::string(name)).second) {
        std::vector<std::string> loaded = hooks.loadedFamilies ? hooks.loadedFamilies() : std::vector<std::string>{};
        std::string list;
        for (const std::string& family : loaded) list += (list.empty() ? "" : ", ") + family;
        base::log("Style", base::format("WARNING: font-{} matches no runtime-loaded font family — guessing fontFamily "
                                        "\"{}\". If that family is not bundled with the app, text will silently fall "
                                        "back to the default sans. Loaded families: {}",
                                        name, guess, list.empty() ? std::string("(none)") : list));
    }
    return guess;
}

// Hooks left empty in the argument are simply skipped by resolveDynamicFontFamily.
void TextStyleTokens::setFontHooks(TextFontHooks hooks) { installedFontHooks().set(std::move(hooks)); }

const TextFontHooks& TextStyleTokens::fontHooks() { return installedFontHooks().get(); }

// After this, the next unresolved use of a name logs its warning again.
void TextStyleTokens::resetWarnedFontTokens() { warnedFontTokens().clear(); }

} // namespace talvoapps
