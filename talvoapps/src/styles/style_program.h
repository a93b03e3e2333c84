#pragma once

// StyleProgram: what the style container keeps per style text between builds — the token list
// with each token's press rewrite, position prefix and condition prefixes already taken apart,
// the readings of the raw text (inline flow, rigid overflow, colour filter), and a small memo of
// the token loop's result for the sets of kept tokens seen so far. Only what does not depend on
// the build context is kept; the prefixes are still tested at every build. The programs live
// in a bounded process-wide cache keyed by the style text (UI thread only).

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/styles/decoration_tokens.h"
#include "talvoapps/src/styles/effect_tokens.h"
#include "talvoapps/src/styles/size_tokens.h"
#include "talvoapps/src/styles/text_flow.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "toolkit/painting/paint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

enum class PositionPrefix : std::uint8_t { none, first, last, skipFirst, skipLast };
enum class ConditionKind : std::uint8_t { dark, light, sm, md, lg, wear, focus, active, platform };

struct ConditionPrefix {
    ConditionKind kind;
    std::string platformWord; ///< for `platform`: the word before ":"
};

/// One token of a style text, taken apart once.
struct PreparedToken {
    PositionPrefix position = PositionPrefix::none;
    std::vector<ConditionPrefix> conditions; ///< all must hold, in written order
    std::string rest;                        ///< the token without its prefixes
};

/// The working state that the token loop fills: one state per token family.
struct StyleTokenStates {
    SizeTokenState size;
    DecorationTokenState decoration;
    TextTokenState text;
    TextFlowState flow;
    EffectTokenState effects;
};

/// The token loop's result finished under a theme, as a build reads it: the border colour, the
/// automatic text colour and the no-wrap ellipsis settled, and the own text style of the text
/// tokens (`TextStyleTokens::ownTextStyle`). For an element that is not shown, the states as the
/// loop left them.
struct FinishedTokenStates {
    StyleTokenStates states;
    std::optional<toolkit::TextStyle> ownTextStyle;
};

/// Reads, at most once per build, what the condition prefixes test.
class ConditionReader {
public:
    ConditionReader(toolkit::BuildContext& context, std::optional<bool> activeOverride)
        : context_(context), activeOverride_(activeOverride) {}
    bool holds(const ConditionPrefix& condition);
    bool allHold(std::span<const ConditionPrefix> conditions);

private:
    toolkit::BuildContext& context_;
    std::optional<bool> activeOverride_;
    std::optional<bool> dark_;
    std::optional<double> screenWidth_;
};

class StyleProgram {
public:
    /// The program of a style text, from the cache or made now.
    static std::shared_ptr<const StyleProgram> forStyle(std::string_view style);
    /// Empties the cache (tests and benchmarks).
    static void clearCache();
    static constexpr std::size_t kCacheLimit = 1024;

    explicit StyleProgram(std::string_view style);

    /// Takes the condition prefixes off the front of `text`; `rest` is what follows them (the
    /// whole text when it starts with none). An unknown prefix word is no prefix.
    static void splitConditions(std::string_view text, std::vector<ConditionPrefix>& conditions,
                                std::string_view& rest);
    /// Hands one token to the first family that takes it, in the container's fixed order; the
    /// family's name ("size", "background", …), or none when no family takes it.
    static std::optional<std::string_view> dispatch(StyleTokenStates& states, std::string_view token,
                                                    const ScreenMetrics& screen);

    /// Whether the position prefix keeps its token for an element at `index` of `total`.
    static bool positionHolds(PositionPrefix position, std::optional<int> index, std::optional<int> total);

    /// The token loop's result for the tokens kept (`kept[i]` for token i), the word "primary"
    /// naming `primary`; from the memo when the same tokens were kept under the same screen (and
    /// primary colour) before.
    StyleTokenStates states(const std::vector<bool>& kept, const ScreenMetrics& screen,
                            std::uint32_t primary = ColorManager::primaryNow()) const;
    /// `states(kept, screen, primary)` finished under the theme where `context` is (read only for an
    /// element that is shown), from the memo when they were finished under the same brightness and
    /// page background before.
    std::shared_ptr<const FinishedTokenStates> finishedStates(const std::vector<bool>& kept,
                                                              const ScreenMetrics& screen,
                                                              toolkit::BuildContext& context,
                                                              std::uint32_t primary = ColorManager::primaryNow()) const;
    /// Every token kept: the mask of a build where no token has a prefix.
    const std::vector<bool>& allKept() const { return allKept_; }
    /// Some token has a position or condition prefix.
    bool hasPrefixes() const { return hasPrefixes_; }

    const std::string& style() const { return style_; }
    const std::vector<std::string>& rawTokens() const { return rawTokens_; }
    const std::vector<PreparedToken>& tokens() const { return tokens_; }
    const InlineFlow& inlineFlow() const { return inlineFlow_; }
    bool rigidOverflow() const { return rigidOverflow_; }
    const std::optional<toolkit::ColorMatrix>& colorFilter() const { return colorFilter_; }
    /// Some token reads the screen size (screen keywords, "sm:"/"md:"/"lg:").
    bool readsScreen() const { return readsScreen_; }

private:
    struct Finished {
        bool dark = false;
        std::uint32_t pageBackground = 0; ///< ARGB
        std::shared_ptr<const FinishedTokenStates> states;
    };
    struct Memo {
        std::vector<bool> kept;
        ScreenMetrics screen;
        std::uint32_t primary; ///< the app's primary colour, which the word "primary" names
        StyleTokenStates states;
        std::vector<Finished> finished; ///< at most kFinishedSlots, the latest last
    };
    static constexpr std::size_t kMemoSlots = 4;
    static constexpr std::size_t kFinishedSlots = 2;

    /// The memo's entry for the kept tokens, made now when there is none; null when the program
    /// does not memoize.
    Memo* memoFor(const std::vector<bool>& kept, const ScreenMetrics& screen, std::uint32_t primary) const;
    /// Runs the token loop over the tokens kept, the word "primary" naming `primary`.
    void dispatchKept(StyleTokenStates& states, const std::vector<bool>& kept, const ScreenMetrics& screen,
                      std::uint32_t primary) const;

    std::string style_;
    std::vector<std::string> rawTokens_;
    std::vector<PreparedToken> tokens_;
    InlineFlow inlineFlow_;
    bool rigidOverflow_ = false;
    std::optional<toolkit::ColorMatrix> colorFilter_;
    bool readsScreen_ = false;
    bool memoize_ = true;
    bool namesPrimary_ = false;
    bool hasPrefixes_ = false;
    std::vector<bool> allKept_;

    mutable std::vector<Memo> memo_;
    mutable std::size_t nextMemoSlot_ = 0;
};

} // namespace talvoapps
