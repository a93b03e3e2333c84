// The "row" tag: children side by side in a soft row (overflowing children shrink in proportion
// to their natural widths), an ordinary clipping row for "overflow-hidden", or a horizontal
// scroll view (snapping when the style asks for it). An angled divider is not drawn: its two
// neighbours are cut along a diagonal instead. Form controls with no width of their own take
// the rest of the row, with a warning to the author.
//
// Sections: bind-time settings · the row from its built children.

#include "talvoapps/src/tags/builders/flex_builders.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/document/tag_sets.h"
#include "talvoapps/src/styles/flex_tokens.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/builders/diagonal_edge.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"
#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"
#include "talvoapps/src/tags/builders/soft_flex.h"

#include "base/regex.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>
#include <map>

namespace talvoapps {

using namespace toolkit;
using namespace FlexBuilderSupport;

namespace {

// ---- Bind-time settings -------------------------------------------------------------------

constexpr std::array<std::string_view, 6> kWidthNeedingTags = {"input",      "textarea", "select",
                                                               "search-bar", "slider",   "range-slider"};
constexpr std::array<std::string_view, 7> kWidthlessInputTypes = {"checkbox", "radio", "hidden", "submit",
                                                                  "button",   "color", "file"};

/// A form control that would take no width of its own in a row.
bool needsRowWidth(const TagData& child) {
    if (!inSet(kWidthNeedingTags, child.tag)) return false;
    if (child.tag == "input" && inSet(kWidthlessInputTypes, RyxText::lowerAscii(attribute(child, "type").value_or(""))))
        return false;
    if (child.attributes.contains("width")) return false;
    static const base::Regex widthToken = base::Regex::compile(R"(\s(?:[a-z]+:)*(?:w|min-w)-)").value();
    return !widthToken.contains(" " + child.attributes.get("style") + " ");
}

std::optional<MainAxisAlignment> mainFromWord(std::string_view word) {
    if (word == "center") return MainAxisAlignment::center;
    if (word == "end") return MainAxisAlignment::end;
    if (word == "spaceBetween") return MainAxisAlignment::spaceBetween;
    if (word == "spaceAround") return MainAxisAlignment::spaceAround;
    if (word == "spaceEvenly") return MainAxisAlignment::spaceEvenly;
    return std::nullopt;
}

std::optional<CrossAxisAlignment> crossFromWord(std::string_view word) {
    if (word == "start") return CrossAxisAlignment::start;
    if (word == "end") return CrossAxisAlignment::end;
    if (word == "stretch") return CrossAxisAlignment::stretch;
    if (word == "center") return CrossAxisAlignment::center;
    if (word == "baseline") return CrossAxisAlignment::baseline;
    return std::nullopt;
}

enum class Verdict { start, center, end };

Verdict verdictOf(double side) { return side < 0 ? Verdict::start : side > 0 ? Verdict::end : Verdict::center; }

/// What the alignment words of a style ("center", "align-…") say along each axis; the last
/// word with an alignment wins.
struct AlignmentVerdicts {
    std::optional<Verdict> horizontal;
    std::optional<Verdict> vertical;

    static AlignmentVerdicts of(std::string_view style) {
        AlignmentVerdicts verdicts;
        // Both kinds of word are pieces of the text: most styles hold neither.
        if (style.find("align-") == std::string_view::npos && style.find("center") == std::string_view::npos)
            return verdicts;
        anyStyleToken(style, [&](std::string_view keyword) {
            if (keyword.starts_with("align-")) keyword.remove_prefix(6);
            else if (keyword != "center") return false;
            std::optional<Alignment> alignment = StyleContainer::getAlignment(keyword);
            if (!alignment) return false;
            verdicts.horizontal = verdictOf(alignment->x);
            verdicts.vertical = verdictOf(alignment->y);
            return false;
        });
        return verdicts;
    }
};

MainAxisAlignment mainFromVerdict(Verdict verdict) {
    return verdict == Verdict::start ? MainAxisAlignment::start
           : verdict == Verdict::end ? MainAxisAlignment::end
                                     : MainAxisAlignment::center;
}

CrossAxisAlignment crossFromVerdict(Verdict verdict) {
    return verdict == Verdict::start ? CrossAxisAlignment::start
           : verdict == Verdict::end ? CrossAxisAlignment::end
                                     : CrossAxisAlignment::center;
}

/// The row's settings, read once when the builder runs.
struct RowSettings {
    std::string paddedStyle; // " " + style + " ", so that bare tokens are found with blanks round them
    bool scrolls = false;
    bool clipped = false;
    double spacing = 0; // logical pixels
    std::vector<TagDataPtr> children;
    MainAxisAlignment main = MainAxisAlignment::start;
    CrossAxisAlignment cross = CrossAxisAlignment::center;
    std::map<std::size_t, double> angledDividers; // child index to angle in degrees

    /// Whether the token stands in the style with a blank (" ") on each side.
    bool hasBareToken(std::string_view token) const {
        for (std::size_t at = paddedStyle.find(token, 1); at != std::string::npos; at = paddedStyle.find(token, at + 1))
            if (paddedStyle[at - 1] == ' ' && at + token.size() < paddedStyle.size() &&
                paddedStyle[at + token.size()] == ' ')
                return true;
        return false;
    }

    static RowSettings of(const TagData& record) {
        RowSettings s;
        const std::string* authored = record.attributes.find("style");
        const std::string_view style = authored ? std::string_view(*authored) : std::string_view();
        s.paddedStyle.reserve(style.size() + 2);
        s.paddedStyle += ' ';
        s.paddedStyle += style;
        s.paddedStyle += ' ';
        const std::string scroll = RyxText::lowerAscii(attribute(record, "scroll").value_or(""));
        // Every bare token asked for here is an "overflow-" one: most styles hold none.
        const bool overflows = style.find("overflow-") != std::string_view::npos;
        s.scrolls = scroll == "x" || scroll == "true" || scroll == "horizontal" ||
                    (overflows && (s.hasBareToken("overflow-x-auto") || s.hasBareToken("overflow-x-scroll")));
        s.clipped = overflows && (s.hasBareToken("overflow-hidden") || s.hasBareToken("overflow-clip"));
        const FlexTokens tokens = FlexTokens::parse(style);
        s.spacing =
            std::min(realAttribute(record, "spacing").value_or(tokens.gap.value_or(0)), StyleNumbers::kMaxLength);
        s.children = elementChildren(record);

        const AlignmentVerdicts verdicts = AlignmentVerdicts::of(style);
        if (auto main = mainFromWord(attribute(record, "align").value_or(""))) s.main = *main;
        else if (tokens.justify) s.main = *tokens.justify;
        else if (verdicts.horizontal) s.main = mainFromVerdict(*verdicts.horizontal);
        if (auto cross = crossFromWord(attribute(record, "cross").value_or(""))) s.cross = *cross;
        else if (tokens.items) s.cross = *tokens.items;
        else if (verdicts.vertical) s.cross = crossFromVerdict(*verdicts.vertical);

        for (std::size_t j = 0; j < s.children.size(); ++j) {
            const TagData& child = *s.children[j];
            if (child.tag != "divider" && child.tag != "hr") continue;
            if (auto angle = realAttribute(child, "angle")) s.angledDividers[j] = *angle;
        }
        return s;
    }
};

// ---- The row from its built children ------------------------------------------------------

WidgetPtr rowItem(const RowSettings& s, std::size_t i, WidgetPtr built) {
    if (i >= s.children.size()) return built;
    const TagDataPtr& child = s.children[i];
    if (std::optional<int> grow = FlexTokens::growOf(child))
        return Expanded::make({.flex = *grow, .child = withoutFlexWrapper(built)});
    if (attribute(*child, "shrink") == "true")
        return Flexible::make({.flex = 1, .fit = FlexFit::loose, .child = withoutFlexWrapper(built)});
    if (!needsRowWidth(*child)) return built;
    RyxWarnings::warn(RyxWarningKind::layout,
                      "<" + child->tag +
                          "> in a <row> has no width: it takes the rest of the row (give it flex=\"N\" or a w- to "
                          "choose)");
    if (s.scrolls) return SizedBox::make({.width = 200, .child = withoutFlexWrapper(built)});
    return Expanded::make({.flex = 1, .child = withoutFlexWrapper(built)});
}

WidgetList rowItems(const RowSettings& s, std::vector<WidgetPtr> children) {
    std::map<std::size_t, double> cutRight;
    std::map<std::size_t, double> cutLeft;
    for (const auto& [at, angle] : s.angledDividers) {
        if (at > 0) cutRight[at - 1] = angle;
        if (at + 1 < children.size()) cutLeft[at + 1] = angle;
    }
    WidgetList items;
    items.reserve(children.size() * 2);
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (s.angledDividers.contains(i)) continue;
        if (!items.empty() && s.spacing > 0) items.push_back(SizedBox::make({.width = s.spacing}));
        WidgetPtr child = children[i] ? children[i] : SizedBox::shrink();
        if (auto right = cutRight.find(i); right != cutRight.end())
            child = FlexBuilderSupport::hoistFlex(child, [&](WidgetPtr inner) {
                return DiagonalEdge::make(
                    {.side = DiagonalCut::right, .angle = right->second, .child = std::move(inner)});
            });
        if (auto left = cutLeft.find(i); left != cutLeft.end())
            child = FlexBuilderSupport::hoistFlex(child, [&](WidgetPtr inner) {
                return DiagonalEdge::make(
                    {.side = DiagonalCut::left, .angle = left->second, .child = std::move(inner)});
            });
        items.push_back(rowItem(s, i, std::move(child)));
    }
    return items;
}

WidgetPtr fixedRow(const RowSettings& s, WidgetList items) {
    WidgetPtr row;
    if (s.clipped)
        row = ClipRect::make({.child = Row::make({.mainAxisAlignment = s.main,
                                                  .mainAxisSize = MainAxisSize::max,
                                                  .crossAxisAlignment = s.cross,
                                                  .textBaseline = TextBaseline::alphabetic,
                                                  .children = std::move(items)})});
    else
        row = SoftRow::make({.direction = Axis::horizontal,
                             .mainAxisAlignment = s.main,
                             .mainAxisSize = MainAxisSize::max,
                             .crossAxisAlignment = s.cross,
                             .verticalDirection = VerticalDirection::down,
                             .textBaseline = TextBaseline::alphabetic,
                             .clipBehavior = Clip::none,
                             .children = std::move(items)});
    // Stretching needs a height to fill: the tallest child's.
    if (s.cross == CrossAxisAlignment::stretch) return IntrinsicHeight::make({.child = std::move(row)});
    return row;
}

// The row's own padding at its left and right, from its "p-", "px-", "pl-" and "pr-" tokens (a
// later token wins).
std::pair<double, double> rowSidePadding(std::string_view style) {
    double left = 0;
    double right = 0;
    for (const auto& token : splitStyleTokens(style)) {
        const std::string_view t = token;
        const auto dash = t.find('-');
        if (dash == std::string_view::npos) continue;
        const std::string_view prefix = t.substr(0, dash);
        if (prefix != "p" && prefix != "px" && prefix != "pl" && prefix != "pr") continue;
        const std::optional<double> value = StyleNumbers::length(t.substr(dash + 1));
        if (!value) continue;
        if (prefix != "pr") left = *value;
        if (prefix != "pl") right = *value;
    }
    return {left, right};
}

WidgetPtr scrollingRow(const RowSettings& s, WidgetList items) {
    // Flexible children have nothing to share in a scroll view: they keep their natural width.
    for (WidgetPtr& item : items)
        if (isFlexWrapper(item)) item = withoutFlexWrapper(item);
    WidgetPtr row =
        Row::make({.mainAxisAlignment = MainAxisAlignment::start,
                   .mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = s.cross == CrossAxisAlignment::stretch ? CrossAxisAlignment::start : s.cross,
                   .textBaseline = TextBaseline::alphabetic,
                   .children = std::move(items)});
    SnapScrollHooks& hooks = SnapScrollHooks::instance();
    std::optional<RyxSnapSpec> snap = hooks.specOf ? hooks.specOf(s.paddedStyle, Axis::horizontal) : std::nullopt;
    if (!snap || !hooks.scroller)
        return SingleChildScrollView::make({.scrollDirection = Axis::horizontal, .child = std::move(row)});
    // The row's padding lies outside its scroll view, while the snap area's insets are measured
    // from the row's outer edge: take the padding off so the two are not counted twice.
    const auto [padLeft, padRight] = rowSidePadding(s.paddedStyle);
    snap->startPadding -= padLeft;
    snap->endPadding -= padRight;
    return hooks.scroller(*snap, [row](ScrollPhysicsPtr physics, const std::function<WidgetPtr(WidgetPtr)>& wrap) {
        return SingleChildScrollView::make(
            {.scrollDirection = Axis::horizontal, .physics = std::move(physics), .child = wrap ? wrap(row) : row});
    });
}

} // namespace

BuiltBuilder LayoutBuilders::buildRow(const TagDataPtr& record, int, int, const ChildRenderer&) {
    auto settings = std::make_shared<const RowSettings>(RowSettings::of(*record));
    return [settings](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetList items = rowItems(*settings, std::move(children));
        if (settings->scrolls) return scrollingRow(*settings, std::move(items));
        return fixedRow(*settings, std::move(items));
    };
}

} // namespace talvoapps
