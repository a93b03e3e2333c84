#include "talvoapps/src/styles/size_tokens.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/media_query.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvoapps {

namespace {

using toolkit::Alignment;
using toolkit::EdgeInsets;
using toolkit::MouseCursor;

struct AlignmentWords {
    Alignment alignment;
    std::initializer_list<std::string_view> words;
};

const AlignmentWords kAlignments[] = {
    {Alignment::centerLeft(), {"left", "l", "cl", "lc", "center-left", "left-center"}},
    {Alignment::centerRight(), {"right", "r", "cr", "rc", "center-right", "right-center"}},
    {Alignment::bottomCenter(), {"bottom", "bottom-center", "center-bottom", "bc", "cb", "b"}},
    {Alignment::center(), {"center", "c"}},
    {Alignment::bottomLeft(), {"bl", "lb", "bottom-left", "left-bottom"}},
    {Alignment::bottomRight(), {"br", "rb", "bottom-right", "right-bottom"}},
    {Alignment::topCenter(), {"t", "top", "top-center", "center-top", "tc", "ct"}},
    {Alignment::topLeft(), {"tl", "lt", "top-left", "left-top"}},
    {Alignment::topRight(), {"tr", "rt", "top-right", "right-top"}},
};

constexpr std::pair<std::string_view, MouseCursor> kCursors[] = {
    {"pointer", MouseCursor::click},
    {"default", MouseCursor::basic},
    {"text", MouseCursor::text},
    {"move", MouseCursor::move},
    {"grab", MouseCursor::grab},
    {"grabbing", MouseCursor::grabbing},
    {"not-allowed", MouseCursor::forbidden},
    {"wait", MouseCursor::wait},
    {"progress", MouseCursor::progress},
    {"help", MouseCursor::help},
    {"crosshair", MouseCursor::precise},
    {"none", MouseCursor::none},
    {"zoom-in", MouseCursor::zoomIn},
    {"zoom-out", MouseCursor::zoomOut},
    {"col-resize", MouseCursor::resizeColumn},
    {"row-resize", MouseCursor::resizeRow},
};

constexpr std::string_view kHeightKeywords[] = {"screen", "dvh", "svh", "lvh", "vh"};
constexpr std::string_view kWidthKeywords[] = {"screen", "dvw", "svw", "lvw", "vw"};
constexpr std::string_view kRigidOverflow[] = {"overflow-hidden", "overflow-clip",   "overflow-scroll",
                                               "overflow-auto",   "overflow-y-auto", "overflow-y-scroll"};

template <typename List>
bool contains(const List& list, std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool isKeyword(std::string_view word, bool isHeight) {
    return isHeight ? contains(kHeightKeywords, word) : contains(kWidthKeywords, word);
}

// A length of 0 or more: what a size or a spacing value may be.
double nonNegativeLength(double value) { return std::clamp(value, 0.0, StyleNumbers::kMaxLength); }

// "a/b" of two decimal readers; nothing unless both read and the quotient is finite.
std::optional<double> ratio(std::string_view rest, bool wholeNumbers) {
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto a = rest.substr(0, slash);
    auto b = rest.substr(slash + 1);
    if (wholeNumbers && (!StyleNumbers::isDigits(a) || !StyleNumbers::isDigits(b))) return std::nullopt;
    auto x = StyleNumbers::decimal(a);
    auto y = StyleNumbers::decimal(b);
    if (!x || !y || *y == 0) return std::nullopt;
    double q = *x / *y;
    if (!std::isfinite(q)) return std::nullopt;
    return q;
}

bool isWholeRatio(std::string_view rest) {
    auto slash = rest.find('/');
    return slash != std::string_view::npos && StyleNumbers::isDigits(rest.substr(0, slash)) &&
           StyleNumbers::isDigits(rest.substr(slash + 1));
}

std::optional<double> limitValue(std::string_view rest, const ScreenMetrics& screen, bool isHeight) {
    if (auto size = SizeTokens::viewportKeywordSize(screen, rest, isHeight)) return size;
    if (auto value = StyleNumbers::decimal(rest)) return nonNegativeLength(*value);
    return std::nullopt;
}

std::optional<double> plainLength(std::string_view rest) {
    if (!StyleNumbers::isPlainNumber(rest)) return std::nullopt;
    auto value = StyleNumbers::decimal(rest);
    if (!value) return std::nullopt;
    return nonNegativeLength(*value);
}

// The spacing families: the letter, then "-" (all sides) or a side letter and "-"; the value is
// `sideValue`, never below 0.
bool takeSides(EdgeInsets& insets, std::string_view token, char family) {
    struct Sides {
        std::string_view suffix;
        bool left, top, right, bottom;
    };
    static constexpr Sides kSides[] = {
        {"-", true, true, true, true},     {"r-", false, false, true, false}, {"l-", true, false, false, false},
        {"t-", false, true, false, false}, {"b-", false, false, false, true}, {"x-", true, false, true, false},
        {"y-", false, true, false, true},
    };
    if (token.empty() || token.front() != family) return false;
    for (const Sides& sides : kSides) {
        if (!token.substr(1).starts_with(sides.suffix)) continue;
        double v = nonNegativeLength(SizeTokens::sideValue(token));
        if (sides.left) insets.left = v;
        if (sides.top) insets.top = v;
        if (sides.right) insets.right = v;
        if (sides.bottom) insets.bottom = v;
        return true;
    }
    return false;
}

} // namespace

ScreenMetrics ScreenMetrics::of(toolkit::BuildContext& context) {
    const auto& media = toolkit::MediaQuery::of(context);
    return {media.size.width, media.size.height, media.viewInsets.bottom, media.padding.top};
}

std::optional<Alignment> SizeTokens::getAlignment(std::string_view word) {
    for (const auto& entry : kAlignments)
        if (contains(entry.words, word)) return entry.alignment;
    return std::nullopt;
}

std::optional<double> SizeTokens::viewportKeywordSize(const ScreenMetrics& screen, std::string_view word,
                                                      bool isHeight) {
    if (word != "full" && !isKeyword(word, isHeight)) return std::nullopt;
    return isHeight ? screen.height : screen.width;
}

std::optional<double> SizeTokens::viewportKeywordSize(toolkit::BuildContext& context, std::string_view word,
                                                      bool isHeight) {
    if (word != "full" && !isKeyword(word, isHeight)) return std::nullopt;
    return viewportKeywordSize(ScreenMetrics::of(context), word, isHeight);
}

double SizeTokens::sideValue(std::string_view token) {
    auto dash = token.find('-');
    if (dash == std::string_view::npos) return 0;
    return StyleNumbers::length(token.substr(dash + 1)).value_or(0);
}

std::optional<MouseCursor> SizeTokens::cursorFor(std::string_view word) {
    for (const auto& [name, cursor] : kCursors)
        if (name == word) return cursor;
    return std::nullopt;
}

bool SizeTokens::takeVisibility(SizeTokenState& state, std::string_view token) {
    if (token.starts_with("cursor-")) {
        if (auto cursor = cursorFor(token.substr(7))) state.cursor = cursor;
        return true;
    }
    if (token == "pointer-events-none") return state.pointerEventsOff = true, true;
    if (token == "pointer-events-auto") return state.pointerEventsOff = false, true;
    if (token == "bleed-top") return state.bleedTop = true, true;
    if (token == "bleed-bottom") return state.bleedBottom = true, true;
    if (token == "hidden") return state.shown = false, true;
    if (token == "show") return state.shown = true, true;
    return false;
}

bool SizeTokens::takeAspect(SizeTokenState& state, std::string_view token) {
    if (!token.starts_with("aspect-")) return false;
    if (auto r = ratio(token.substr(7), false); r && *r > 0) state.aspectRatio = std::clamp(*r, 1e-4, 1e4);
    return true;
}

bool SizeTokens::takeSizeLimit(SizeTokenState& state, std::string_view token, const ScreenMetrics& screen) {
    struct Limit {
        std::string_view prefix;
        std::optional<double> SizeTokenState::*field;
        bool isHeight;
    };
    static constexpr Limit kLimits[] = {
        {"min-w-", &SizeTokenState::minWidth, false},
        {"max-w-", &SizeTokenState::maxWidth, false},
        {"min-h-", &SizeTokenState::minHeight, true},
        {"max-h-", &SizeTokenState::maxHeight, true},
    };
    for (const Limit& limit : kLimits) {
        if (!token.starts_with(limit.prefix)) continue;
        // A bad value clears an earlier one.
        state.*limit.field = limitValue(token.substr(limit.prefix.size()), screen, limit.isHeight);
        return true;
    }
    return false;
}

bool SizeTokens::takeSize(SizeTokenState& state, std::string_view token, const ScreenMetrics& screen) {
    if (token.starts_with("w-")) {
        auto rest = token.substr(2);
        if (rest.find('/') != std::string_view::npos) {
            if (auto f = ratio(rest, true)) state.widthFraction = *f;
            else if (isWholeRatio(rest)) state.widthFraction = 0; // "w-1/0": not finite, so absent
            return true;
        }
        if (rest == "full") return state.widthFraction = 1, true;
        if (rest == "min") return state.intrinsicWidth = IntrinsicWidthMode::min, true;
        if (rest == "max") return state.intrinsicWidth = IntrinsicWidthMode::max, true;
        if (rest == "fit") return state.intrinsicWidth = IntrinsicWidthMode::fit, true;
        if (isKeyword(rest, false)) return state.width = nonNegativeLength(screen.width), true;
        if (auto w = plainLength(rest)) state.width = w;
        return true;
    }
    if (token.starts_with("h-")) {
        auto rest = token.substr(2);
        if (rest.find('/') != std::string_view::npos) {
            if (auto f = ratio(rest, true)) state.heightFraction = *f;
            else if (isWholeRatio(rest)) state.heightFraction = 0;
            return true;
        }
        if (rest == "full") return state.height = nonNegativeLength(screen.height), true;
        if (rest == "safe")
            return state.height = nonNegativeLength(screen.height - screen.viewInsetBottom - screen.paddingTop), true;
        if (isKeyword(rest, true)) return state.height = nonNegativeLength(screen.height), true;
        if (auto h = plainLength(rest)) {
            state.height = h;
            state.heightIsPlainNumber = true;
        }
        return true;
    }
    if (token.starts_with("size-")) {
        if (auto s = plainLength(token.substr(5))) state.width = state.height = s;
        return true;
    }
    return false;
}

bool SizeTokens::takeAlignment(SizeTokenState& state, std::string_view token) {
    if (!token.starts_with("align-")) return false;
    state.alignment = getAlignment(token.substr(6)).value_or(Alignment::center());
    state.alignmentGiven = true;
    return true;
}

bool SizeTokens::takePadding(SizeTokenState& state, std::string_view token) {
    return takeSides(state.padding, token, 'p');
}

bool SizeTokens::takeAutoMargin(SizeTokenState& state, std::string_view token) {
    if (token == "m-auto") return state.autoMarginX = 0, state.autoMarginY = 0, true;
    if (token == "mx-auto") return state.autoMarginX = 0, true;
    if (token == "my-auto") return state.autoMarginY = 0, true;
    if (token == "ml-auto") return state.autoMarginX = 1, true;
    if (token == "mr-auto") return state.autoMarginX = -1, true;
    if (token == "mt-auto") return state.autoMarginY = 1, true;
    if (token == "mb-auto") return state.autoMarginY = -1, true;
    return false;
}

bool SizeTokens::takeMargin(SizeTokenState& state, std::string_view token, const ScreenMetrics& screen) {
    for (auto [prefix, side] : {std::pair{std::string_view("mt-screen-"), &EdgeInsets::top},
                                std::pair{std::string_view("mb-screen-"), &EdgeInsets::bottom}}) {
        if (!token.starts_with(prefix)) continue;
        if (auto share = ratio(token.substr(prefix.size()), true))
            state.margin.*side = nonNegativeLength(*share * screen.height);
        return true;
    }
    return takeSides(state.margin, token, 'm');
}

bool SizeTokens::takeClip(SizeTokenState& state, std::string_view token) {
    if (token == "clip-circle" || token == "clip-oval") return state.clipShape = ClipShape::oval, true;
    if (!token.starts_with("clip-rounded-")) return false;
    state.clipShape = ClipShape::rounded;
    auto radius = StyleNumbers::length(token.substr(13));
    state.clipRadius = radius ? nonNegativeLength(*radius) : 16;
    return true;
}

InlineFlow SizeTokens::inlineFlow(std::span<const std::string> rawTokens) {
    InlineFlow flow;
    for (const std::string& token : rawTokens) {
        if (token == "inline-content") {
            flow.on = true;
            continue;
        }
        if (!std::string_view(token).starts_with("inline-content-")) continue;
        flow.on = true;
        std::vector<std::string_view> parts;
        std::string_view rest = token;
        for (std::size_t dash; (dash = rest.find('-')) != std::string_view::npos; rest.remove_prefix(dash + 1))
            parts.push_back(rest.substr(0, dash));
        parts.push_back(rest);
        int numbers = 0;
        int words = 0;
        for (std::size_t i = 2; i < parts.size(); ++i) {
            std::string_view part = parts[i];
            if (StyleNumbers::isNonFinite(part)) continue; // neither a number nor a word
            if (auto n = StyleNumbers::decimal(part)) {
                if (numbers == 0) flow.spacing = nonNegativeLength(*n);
                else if (numbers == 1) flow.runSpacing = nonNegativeLength(*n);
                ++numbers;
                continue;
            }
            if (words == 0) {
                flow.mainAlignment = (part == "c" || part == "center")  ? toolkit::WrapAlignment::center
                                     : (part == "r" || part == "right") ? toolkit::WrapAlignment::end
                                                                        : toolkit::WrapAlignment::start;
            } else if (words == 1) {
                flow.crossAlignment = (part == "c" || part == "center")   ? toolkit::WrapCrossAlignment::center
                                      : (part == "b" || part == "bottom") ? toolkit::WrapCrossAlignment::end
                                                                          : toolkit::WrapCrossAlignment::start;
            }
            ++words;
        }
    }
    return flow;
}

bool SizeTokens::rigidOverflow(std::span<const std::string> rawTokens) {
    return std::any_of(rawTokens.begin(), rawTokens.end(),
                       [](const std::string& t) { return contains(kRigidOverflow, t); });
}

} // namespace talvoapps
