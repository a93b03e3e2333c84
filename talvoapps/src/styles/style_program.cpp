/*
 * Turns a style text into a reusable program and runs it into token states. forStyle shares one
 * program per text; its constructor splits each token into a position, a list of conditions and a
 * rest. ConditionReader and positionHolds judge those prefixes, and the verdicts reach a program
 * as kept flags, one per token. states and finishedStates send the kept rests, in written order,
 * through the table of families. Results are remembered inside the program by kept flags, screen
 * and primary colour, and the finished ones also by brightness and page colour.
 */
#include "talvoapps/src/styles/style_program.h"

#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/styles/color_filter_tokens.h"
#include "talvoapps/src/styles/style_conditions.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace talvoapps {

namespace {

constexpr std::string_view kPressPrefix = "press-";

struct PositionWord {
    std::string_view prefix;
    PositionPrefix position;
};
constexpr PositionWord kPositionPrefixes[] = {
    {"first:", PositionPrefix::first},
    {"last:", PositionPrefix::last},
    {"skip-first:", PositionPrefix::skipFirst},
    {"skip-last:", PositionPrefix::skipLast},
};

struct ConditionWord {
    std::string_view prefix;
    ConditionKind kind;
};
constexpr ConditionWord kConditionPrefixes[] = {
    {"dark:", ConditionKind::dark},   {"light:", ConditionKind::light},   {"sm:", ConditionKind::sm},
    {"md:", ConditionKind::md},       {"lg:", ConditionKind::lg},         {"wear:", ConditionKind::wear},
    {"focus:", ConditionKind::focus}, {"active:", ConditionKind::active},
};

// A word counts only when a colon follows it directly, as in "ios:w-4". The array size is written
// out, so it has to change together with the list.
constexpr std::array<std::string_view, 18> kPlatformWords = {
    "ios",     "android", "macos", "mac",    "windows", "linux",    "fuchsia", "web",  "apple",
    "desktop", "mobile",  "phone", "tablet", "watch",   "wearable", "iphone",  "ipad", "tv",
};

// Screen widths from which "sm:", "md:" and "lg:" hold (logical pixels).
constexpr double kSmallWidth = 600;
constexpr double kMediumWidth = 900;
constexpr double kLargeWidth = 1200;

// Whether a token's reader looks at the screen size.
bool readsScreenSize(std::string_view rest) {
    // Expects a rest with its prefixes already removed. A token family that starts to use its
    // screen argument needs its prefix in this list too, or readsScreen_ stays false for its
    // tokens.
    return RyxText::startsWithAny(rest,
                                  {"w-", "h-", "min-w-", "max-w-", "min-h-", "max-h-", "mt-screen-", "mb-screen-"});
}

// Together with std::equal_to<>, is_transparent lets find take a string_view without building a
// std::string first. This works because the standard gives equal text the same hash in both types.
struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using ProgramCache =
    std::unordered_map<std::string, std::shared_ptr<const StyleProgram>, TransparentHash, std::equal_to<>>;

ProgramCache& cache() {
    static ProgramCache programs;
    return programs;
}

} // namespace

// ---- ConditionReader ----------------------------------------------------------------------

bool ConditionReader::holds(const ConditionPrefix& condition) {
    // Theme brightness and screen width are looked up only when a condition first asks for them,
    // then kept in dark_ and screenWidth_. A reader thus answers from one moment's values and
    // should not be reused after they change.
    switch (condition.kind) {
    case ConditionKind::dark:
    case ConditionKind::light: {
        if (!dark_) dark_ = toolkit::Theme::of(context_).brightness == toolkit::Brightness::dark;
        // Serves both kinds: for "light:" the right side is false, so the condition holds exactly
        // when the theme is not dark.
        return *dark_ == (condition.kind == ConditionKind::dark);
    }
    case ConditionKind::sm:
    case ConditionKind::md:
    case ConditionKind::lg: {
        if (!screenWidth_) screenWidth_ = toolkit::MediaQuery::of(context_).size.width;
        // These are minimum widths, so they overlap: at width 1000 both "sm:" and "md:" hold and
        // "lg:" does not. A width of exactly 600 already satisfies "sm:".
        const double least = condition.kind == ConditionKind::sm   ? kSmallWidth
                             : condition.kind == ConditionKind::md ? kMediumWidth
                                                                   : kLargeWidth;
        return *screenWidth_ >= least;
    }
    case ConditionKind::wear: return WearPlatform::watchMode();
    case ConditionKind::focus: return RyxFocusState::focusedOf(context_);
    case ConditionKind::active:
        // An override given to the reader wins over the surrounding SelectionScope, even when it
        // is false. With neither present, the condition does not hold.
        if (activeOverride_) return *activeOverride_;
        return SelectionScope::maybeOf(context_).value_or(false);
    case ConditionKind::platform: {
        const auto& media = toolkit::MediaQuery::of(context_);
        // The shorter side is used so that turning the screen does not change the tags: 800 by 400
        // and 400 by 800 both ask with 400.
        return DeviceInfo::tagsFor(std::min(media.size.width, media.size.height)).contains(condition.platformWord);
    }
    }
    return false;
}

bool ConditionReader::allHold(std::span<const ConditionPrefix> conditions) {
    // An empty list holds. The test stops at the first failing condition, so the ones after it do
    // not touch the context.
    return std::all_of(conditions.begin(), conditions.end(), [this](const ConditionPrefix& c) { return holds(c); });
}

// ---- StyleProgram -------------------------------------------------------------------------

std::shared_ptr<const StyleProgram> StyleProgram::forStyle(std::string_view style) {
    ProgramCache& programs = cache();
    if (auto found = programs.find(style); found != programs.end()) return found->second;
    // Bounded: a document that makes its styles from changing values (a counter in a style)
    // must not grow the cache without end. Dropping everything is simple and rare.
    if (programs.size() >= kCacheLimit) programs.clear();
    // The map only shares ownership, so a program a caller still holds survives the clearing
    // above. A later request for the same text then builds a second, separate program with empty
    // memos.
    auto program = std::make_shared<const StyleProgram>(style);
    programs.emplace(std::string(style), program);
    return program;
}

void StyleProgram::clearCache() { cache().clear(); }

// Adds exactly one prepared token per raw token, in the same order, so one index fits rawTokens_,
// tokens_ and the kept flags. Everything found here depends on the text alone; theme, screen size
// and element position come in later.
StyleProgram::StyleProgram(std::string_view style) : style_(style), rawTokens_(splitStyleTokens(style)) {
    tokens_.reserve(rawTokens_.size());
    for (const std::string& raw : rawTokens_) {
        PreparedToken token;
        // Brings "press-scale" into the form "press:scale". Since "press" is neither a condition
        // nor a platform word, splitConditions leaves that token whole.
        std::string rewritten = raw.starts_with(kPressPrefix) ? "press:" + raw.substr(kPressPrefix.size()) : raw;
        std::string_view text = rewritten;
        // At most one position prefix is taken, and it must stand before the conditions.
        // "first:dark:w-4" gives first, dark and "w-4", whereas "dark:first:w-4" keeps "first:w-4"
        // as its rest.
        for (const auto& [prefix, position] : kPositionPrefixes) {
            if (!text.starts_with(prefix)) continue;
            token.position = position;
            text.remove_prefix(prefix.size());
            break;
        }
        std::string_view rest;
        splitConditions(text, token.conditions, rest);
        // The view points into rewritten, which ends with this pass of the loop, so the text has
        // to be copied.
        token.rest = std::string(rest);
        // A width condition ties the program to the screen even when the rest itself has nothing
        // to do with size.
        for (const auto& condition : token.conditions)
            if (condition.kind == ConditionKind::sm || condition.kind == ConditionKind::md ||
                condition.kind == ConditionKind::lg)
                readsScreen_ = true;
        if (readsScreenSize(token.rest)) readsScreen_ = true;
        if (token.position != PositionPrefix::none || !token.conditions.empty()) hasPrefixes_ = true;
        tokens_.push_back(std::move(token));
    }
    // Marks each token as kept, which is the right selection when hasPrefixes_ is false.
    allKept_.assign(tokens_.size(), true);
    // These two read the raw tokens, prefixes included, so their answers do not vary with the kept
    // flags.
    inlineFlow_ = SizeTokens::inlineFlow(rawTokens_);
    rigidOverflow_ = SizeTokens::rigidOverflow(rawTokens_);
    colorFilter_ = ColorFilterTokens::parse(style);
    // The search covers the whole text, so a single gradient token, even one behind a condition
    // such as "dark:", turns off the memo for the entire program.
    memoize_ = style.find("gradient-") == std::string_view::npos;
    // Also a plain substring search. A match that turns out not to be a colour costs only extra
    // memo entries, while a missed one would let documents with different primary colours share a
    // result.
    namesPrimary_ = style.find("primary") != std::string_view::npos;
}

// Peels conditions off the front until none is left: "dark:md:ios:w-4" yields dark, md and
// platform ios in written order, with "w-4" as rest. The rest is a view into the caller's text and
// must not outlive it.
void StyleProgram::splitConditions(std::string_view text, std::vector<ConditionPrefix>& conditions,
                                   std::string_view& rest) {
    for (;;) {
        bool matched = false;
        for (const auto& [prefix, kind] : kConditionPrefixes) {
            if (!text.starts_with(prefix)) continue;
            conditions.push_back({kind, {}});
            text.remove_prefix(prefix.size());
            matched = true;
            break;
        }
        if (matched) continue;
        const auto colon = text.find(':');
        // No colon means no further prefix, and a leading colon would give an empty word.
        if (colon == std::string_view::npos || colon == 0) break;
        const std::string_view word = text.substr(0, colon);
        // An unknown word ends the splitting without an error, because a token may carry a colon
        // of its own, as "press:scale" does.
        if (std::find(kPlatformWords.begin(), kPlatformWords.end(), word) == kPlatformWords.end()) break;
        conditions.push_back({ConditionKind::platform, std::string(word)});
        text.remove_prefix(colon + 1);
    }
    rest = text;
}

// A prefix that needs an unknown index or total does not hold. With a total of 3, last takes index
// 2, skipFirst takes 1 and 2, and skipLast takes 0 and 1. A single element, index 0 of 1, is both
// first and last, so both skip forms reject it.
bool StyleProgram::positionHolds(PositionPrefix position, std::optional<int> index, std::optional<int> total) {
    switch (position) {
    case PositionPrefix::none: return true;
    case PositionPrefix::first: return index && *index == 0;
    case PositionPrefix::last: return index && total && *total >= 1 && *index == *total - 1;
    case PositionPrefix::skipFirst: return index && *index >= 1;
    case PositionPrefix::skipLast: return index && total && *total >= 1 && *index < *total - 1;
    }
    return false;
}

namespace {

using Screen = const ScreenMetrics&;

// One row of the dispatch table. take returns true to claim a token, which ends the search, so it
// must return false for tokens that belong to a later row. The lambdas capture nothing and so
// convert to plain function pointers, which lets the table be constexpr.
struct Family {
    std::string_view name;
    bool (*take)(StyleTokenStates& s, std::string_view token, Screen screen);
};

// The fixed order of the token families: the first that takes a token wins. Where one reader
// serves several rows of the order ("cursor-" … "show"), their tokens cannot overlap.
constexpr Family kFamilies[] = {
    {"visibility",
     [](StyleTokenStates& s, std::string_view t, Screen) { return SizeTokens::takeVisibility(s.size, t); }},
    {"background",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeBackground(s.decoration, t); }},
    {"aspect", [](StyleTokenStates& s, std::string_view t, Screen) { return SizeTokens::takeAspect(s.size, t); }},
    {"size-limit",
     [](StyleTokenStates& s, std::string_view t, Screen sc) { return SizeTokens::takeSizeLimit(s.size, t, sc); }},
    {"size", [](StyleTokenStates& s, std::string_view t, Screen sc) { return SizeTokens::takeSize(s.size, t, sc); }},
    {"alignment", [](StyleTokenStates& s, std::string_view t, Screen) { return SizeTokens::takeAlignment(s.size, t); }},
    {"opacity",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeOpacity(s.decoration, t); }},
    {"font-size",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeFontSize(s.text, t); }},
    {"text-style",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeTextStyle(s.text, t); }},
    {"text-align", [](StyleTokenStates& s, std::string_view t,
                      Screen) { return TextStyleTokens::takeTextAlignment(s.text, s.size, t); }},
    {"text-shadow",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeTextShadow(s.text, t); }},
    {"text-color",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeTextColor(s.text, t); }},
    {"font-family",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeFontFamily(s.text, t); }},
    {"padding", [](StyleTokenStates& s, std::string_view t, Screen) { return SizeTokens::takePadding(s.size, t); }},
    {"auto-margin",
     [](StyleTokenStates& s, std::string_view t, Screen) { return SizeTokens::takeAutoMargin(s.size, t); }},
    {"margin",
     [](StyleTokenStates& s, std::string_view t, Screen sc) { return SizeTokens::takeMargin(s.size, t, sc); }},
    {"text-flow", [](StyleTokenStates& s, std::string_view t, Screen) { return TextFlowTokens::take(s.flow, t); }},
    {"border-stroke", [](StyleTokenStates& s, std::string_view t,
                         Screen) { return DecorationTokens::takeBorderStroke(s.decoration, t); }},
    {"outline",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeOutline(s.decoration, t); }},
    {"border",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeBorder(s.decoration, t); }},
    {"corners",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeCorner(s.decoration, t); }},
    // Taken and ignored: the filter is read later from the whole raw style text.
    {"color-filter", [](StyleTokenStates&, std::string_view t, Screen) { return ColorFilterTokens::isToken(t); }},
    {"blur-dim",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeBlurDim(s.decoration, t); }},
    {"offset", [](StyleTokenStates& s, std::string_view t, Screen) { return EffectTokens::takeOffset(s.effects, t); }},
    {"shadow",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeShadow(s.decoration, t); }},
    {"gradient",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeGradient(s.decoration, t); }},
    {"press", [](StyleTokenStates& s, std::string_view t, Screen) { return EffectTokens::takePress(s.effects, t); }},
    {"animate",
     [](StyleTokenStates& s, std::string_view t, Screen) { return EffectTokens::takeAnimate(s.effects, t); }},
    {"transition",
     [](StyleTokenStates& s, std::string_view t, Screen) { return EffectTokens::takeTransition(s.effects, t); }},
    {"glass",
     [](StyleTokenStates& s, std::string_view t, Screen) { return DecorationTokens::takeGlass(s.decoration, t); }},
    {"text-overflow",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeTextOverflow(s.text, t); }},
    {"spacing",
     [](StyleTokenStates& s, std::string_view t, Screen) { return TextStyleTokens::takeSpacing(s.text, t); }},
    {"clip", [](StyleTokenStates& s, std::string_view t, Screen) { return SizeTokens::takeClip(s.size, t); }},
    {"transform",
     [](StyleTokenStates& s, std::string_view t, Screen) { return EffectTokens::takeTransform(s.effects, t); }},
};

} // namespace

// Returns the name of the family that claimed the token, or none when no row wants it. The name
// views a string literal and stays valid.
std::optional<std::string_view> StyleProgram::dispatch(StyleTokenStates& states, std::string_view token,
                                                       const ScreenMetrics& screen) {
    for (const Family& family : kFamilies)
        if (family.take(states, token, screen)) return family.name;
    return std::nullopt;
}

// Tests no prefixes itself: kept must already hold the verdicts and have at least one flag per
// token. A token no family claims is passed over silently, since the name from dispatch is not
// used.
void StyleProgram::dispatchKept(StyleTokenStates& states, const std::vector<bool>& kept, const ScreenMetrics& screen,
                                std::uint32_t primary) const {
    std::optional<ColorManager::Primary> named;
    // Declared outside the loop so that the object lives until the method returns and spans each
    // dispatch call.
    if (namesPrimary_) named.emplace(primary);
    for (std::size_t i = 0; i < tokens_.size(); ++i)
        if (kept[i]) dispatch(states, tokens_[i].rest, screen);
}

// Finds or builds the unfinished states for one combination of inputs. The pointer leads into
// memo_, so use it before the next call on this program, which may refill that slot. Null means
// this program is not memoized and the caller must dispatch for itself.
StyleProgram::Memo* StyleProgram::memoFor(const std::vector<bool>& kept, const ScreenMetrics& screen,
                                          std::uint32_t primary) const {
    // A family that reports to the author while it reads (the gradients) must read again at
    // every build, or a warning list cleared for the next document would never hear of it.
    if (!memoize_) return nullptr;
    // The colour word "primary" follows the element's document, whose configuration names it.
    if (!namesPrimary_) primary = 0;
    for (Memo& memo : memo_)
        if (memo.kept == kept && memo.screen == screen && memo.primary == primary) return &memo;
    StyleTokenStates states;
    dispatchKept(states, kept, screen, primary);
    Memo made{kept, screen, primary, std::move(states), {}};
    if (memo_.size() < kMemoSlots) {
        memo_.push_back(std::move(made));
        return &memo_.back();
    }
    // With all slots in use, they are overwritten in rotation. The finished results of the old
    // entry go with it, though callers that hold one keep it alive through their shared pointer.
    Memo& slot = memo_[nextMemoSlot_];
    slot = std::move(made);
    nextMemoSlot_ = (nextMemoSlot_ + 1) % kMemoSlots;
    return &slot;
}

StyleTokenStates StyleProgram::states(const std::vector<bool>& kept, const ScreenMetrics& screen,
                                      std::uint32_t primary) const {
    // Hands out a copy, so a caller may change the result without altering the memo.
    if (const Memo* memo = memoFor(kept, screen, primary)) return memo->states;
    StyleTokenStates states;
    dispatchKept(states, kept, screen, primary);
    return states;
}

// Adds the theme-dependent steps to the states of memoFor. Each memo carries its own small list of
// finished results, so a switch between light and dark can reuse both without reading the tokens
// again.
std::shared_ptr<const FinishedTokenStates> StyleProgram::finishedStates(const std::vector<bool>& kept,
                                                                        const ScreenMetrics& screen,
                                                                        toolkit::BuildContext& context,
                                                                        std::uint32_t primary) const {
    Memo* memo = memoFor(kept, screen, primary);
    std::shared_ptr<FinishedTokenStates> finished;
    if (memo) {
        // A hidden element reads no theme.
        if (!memo->states.size.shown)
            return std::make_shared<const FinishedTokenStates>(FinishedTokenStates{memo->states});
    } else {
        finished = std::make_shared<FinishedTokenStates>();
        dispatchKept(finished->states, kept, screen, primary);
        // The same early exit for a program without a memo: no finishing step runs, and
        // ownTextStyle keeps its default.
        if (!finished->states.size.shown) return finished;
    }
    const toolkit::ThemeData& theme = toolkit::Theme::of(context);
    const bool dark = theme.brightness == toolkit::Brightness::dark;
    const std::uint32_t page = theme.backgroundColor.value;
    if (memo) {
        // Brightness and page background are the only theme values the steps below use, so they
        // suffice as the key. A step that begins to read another theme value needs it added here,
        // or it would get results made for a different theme.
        for (const Finished& known : memo->finished)
            if (known.dark == dark && known.pageBackground == page) return known.states;
        // Finishing changes the states in place, so it works on a copy; the memo must stay
        // unfinished for the next theme.
        finished = std::make_shared<FinishedTokenStates>(FinishedTokenStates{memo->states});
    }
    StyleTokenStates& states = finished->states;
    // The order matters: the automatic text colour looks at the decoration's background after that
    // has been finished, and it must be set before the text is finished and its own style is
    // taken.
    DecorationTokens::finish(states.decoration, dark);
    TextStyleTokens::applyAutomaticColor(states.text, states.decoration.backgroundColor, theme.backgroundColor);
    TextStyleTokens::finish(states.text);
    finished->ownTextStyle = TextStyleTokens::ownTextStyle(states.text);
    if (!memo) return finished;
    // Drops the oldest result first, so the list never grows past kFinishedSlots.
    if (memo->finished.size() == kFinishedSlots) memo->finished.erase(memo->finished.begin());
    // Stored only once complete. From here on the object is shared with later callers as const and
    // must not be changed.
    memo->finished.push_back({dark, page, finished});
    return finished;
}

} // namespace talvoapps
