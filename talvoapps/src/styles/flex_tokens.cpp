#include "talvoapps/src/styles/flex_tokens.h"

#include "base/hook.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>

namespace talvoapps {

namespace {

using toolkit::CrossAxisAlignment;
using toolkit::MainAxisAlignment;

constexpr std::pair<std::string_view, MainAxisAlignment> kJustify[] = {
    {"justify-start", MainAxisAlignment::start},
    {"justify-center", MainAxisAlignment::center},
    {"justify-end", MainAxisAlignment::end},
    {"justify-between", MainAxisAlignment::spaceBetween},
    {"justify-around", MainAxisAlignment::spaceAround},
    {"justify-evenly", MainAxisAlignment::spaceEvenly},
};

constexpr std::pair<std::string_view, CrossAxisAlignment> kItems[] = {
    {"items-start", CrossAxisAlignment::start},       {"items-center", CrossAxisAlignment::center},
    {"items-end", CrossAxisAlignment::end},           {"items-stretch", CrossAxisAlignment::stretch},
    {"items-baseline", CrossAxisAlignment::baseline},
};

constexpr std::array<std::string_view, 22> kLayoutWords = {
    "flex-row",        "flex-col",       "flex-column",    "justify-start", "justify-center", "justify-end",
    "justify-between", "justify-around", "justify-evenly", "items-start",   "items-center",   "items-end",
    "items-stretch",   "items-baseline", "flex",           "inline-flex",   "grid",           "inline-grid",
    "inline-block",    "contents",       "grow",           "flex-grow",
};

constexpr std::string_view kGridCols = "grid-cols-";

// The number after "gap-", finite and clamped; nothing for any other token.
std::optional<double> gapOf(std::string_view token) {
    if (!token.starts_with("gap-")) return std::nullopt;
    auto value = StyleNumbers::length(token.substr(4));
    if (value && *value < 0) return 0.0;
    return value;
}

base::Hook<FlexTokens::AliasExpander>& aliasExpander() {
    static base::Hook<FlexTokens::AliasExpander> hook("FlexTokens alias expander");
    return hook;
}

FlexTokens parseTokens(std::string_view style);

// Parsed records by style text. A document repeats a handful of style texts on hundreds of
// elements, and the record depends on the text alone. One table per thread, emptied when full.
struct ParseMemo {
    static constexpr std::size_t kLimit = 1024;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, FlexTokens, Hash, std::equal_to<>> records;

    FlexTokens get(std::string_view style) {
        if (auto hit = records.find(style); hit != records.end()) return hit->second;
        FlexTokens out = parseTokens(style);
        if (records.size() >= kLimit) records.clear();
        records.emplace(std::string(style), out);
        return out;
    }
};

FlexTokens parseTokens(std::string_view style) {
    FlexTokens out;
    auto tokens = splitStyleTokens(style);
    if (tokens.empty()) return out;
    bool column = false;
    for (const std::string& token : tokens) {
        if (token == "flex" || token == "inline-flex" || token == "flex-row") {
            out.isRow = true;
            continue;
        }
        if (token == "flex-col" || token == "flex-column") {
            column = true;
            continue;
        }
        if (auto gap = gapOf(token)) {
            out.gap = gap;
            continue;
        }
        for (const auto& [word, value] : kJustify)
            if (token == word) out.justify = value;
        for (const auto& [word, value] : kItems)
            if (token == word) out.items = value;
    }
    if (column) {
        out.isRow = false;
        out.isColumn = true;
    }
    return out;
}

} // namespace

FlexTokens FlexTokens::parse(std::string_view style) {
    thread_local ParseMemo memo;
    return memo.get(style);
}

bool FlexTokens::isLayoutToken(std::string_view token) {
    if (gapOf(token)) return true;
    if (token.starts_with(kGridCols) && StyleNumbers::isDigits(token.substr(kGridCols.size()))) return true;
    if (std::find(kLayoutWords.begin(), kLayoutWords.end(), token) != kLayoutWords.end()) return true;
    if (token.starts_with("flex-")) {
        auto n = token.substr(5);
        if (StyleNumbers::isDigits(n) && n.front() != '0') {
            auto value = StyleNumbers::integer(n);
            return value && *value >= 1 && *value <= 12;
        }
    }
    return false;
}

std::optional<int> FlexTokens::growOf(const TagDataPtr& child) {
    if (!child || !child->hasAttributes) return std::nullopt;
    if (const std::string* flex = child->attributes.find("flex")) {
        if (auto value = StyleNumbers::integer(*flex)) {
            if (*value <= 0) return std::nullopt;
            return int(std::min<std::int64_t>(*value, 1000000));
        }
    }
    const std::string* authored = child->attributes.find("style");
    if (!authored) return std::nullopt;
    std::string expanded;
    std::string_view style = *authored;
    if (aliasExpander()) style = expanded = aliasExpander()(style);
    // Both kinds of grow token are pieces of the text: most styles hold neither.
    if (style.find("grow") == std::string_view::npos && style.find("flex-") == std::string_view::npos)
        return std::nullopt;
    std::optional<int> grow;
    anyStyleToken(style, [&](std::string_view token) {
        if (token == "grow" || token == "flex-grow") {
            grow = 1;
            return false;
        }
        if (!token.starts_with("flex-")) return false;
        auto value = StyleNumbers::integer(token.substr(5));
        if (value && *value > 0) grow = int(std::min<std::int64_t>(*value, 1000000));
        return false;
    });
    return grow;
}

toolkit::WidgetList FlexTokens::withGap(const toolkit::WidgetList& children, bool horizontal, double gap) {
    if (!(gap > 0) || children.size() < 2) return children;
    toolkit::WidgetList out;
    out.reserve(children.size() * 2 - 1);
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i > 0) {
            toolkit::SizedBoxArgs box;
            if (horizontal) box.width = gap;
            else box.height = gap;
            out.push_back(toolkit::SizedBox::make(std::move(box)));
        }
        out.push_back(children[i]);
    }
    return out;
}

std::optional<int> FlexTokens::gridColumns(std::string_view style) {
    auto tokens = splitStyleTokens(style);
    bool grid = std::any_of(tokens.begin(), tokens.end(),
                            [](const std::string& t) { return t == "grid" || t == "inline-grid"; });
    if (!grid) return std::nullopt;
    for (const std::string& token : tokens) {
        std::string_view t = token;
        if (!t.starts_with(kGridCols) || !StyleNumbers::isDigits(t.substr(kGridCols.size()))) continue;
        auto value = StyleNumbers::integer(t.substr(kGridCols.size()));
        if (!value) return 12; // too long to read: counts as the most columns
        return int(std::clamp<std::int64_t>(*value, 1, 12));
    }
    return 1;
}

void FlexTokens::setAliasExpander(AliasExpander expander) { aliasExpander().set(std::move(expander)); }

} // namespace talvoapps
