// The box family builder. Sections:
//   1. token and attribute readers
//   2. the shared layout routines (columnOrChild, blockLines, alignText, grid)
//   3. buildBox: the values read once per element, the layout choice, the general body
//   4. installBoxBuilders

#include "talvoapps/src/tags/builders/box_builders.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/flex_tokens.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/box_layouts.h"
#include "talvoapps/src/tags/builders/box_shared.h"
#include "talvoapps/src/tags/builders/flex_builders.h"
#include "talvoapps/src/tags/builders/grid_builders.h"
#include "talvoapps/src/tags/builders/list_builders.h"
#include "talvoapps/src/tags/builders/page_services.h"
#include "talvoapps/src/tags/builders/root_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/regex.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <array>

namespace talvoapps {

using namespace toolkit;
using LayoutBuilders::BoxSizeAndPaint;

namespace {

// ---- 1. token and attribute readers -------------------------------------------------------------

constexpr std::size_t kFlowLimit = 40;

std::vector<std::string_view> words(std::string_view text) { return BoxShared::tokens(text); }

std::optional<double> decimalOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return StyleNumbers::decimal(*text);
}

/// The condition prefixes that the size and paint scan looks behind ("focus:" and the platform
/// prefixes are not among them).
std::string_view withoutScanPrefixes(std::string_view token) {
    static constexpr std::array<std::string_view, 11> kPrefixes = {
        "dark:", "light:", "sm:", "md:", "lg:", "wear:", "active:", "first:", "last:", "skip-first:", "skip-last:"};
    bool stripped = true;
    while (stripped) {
        stripped = false;
        for (std::string_view prefix : kPrefixes) {
            if (token.starts_with(prefix)) {
                token.remove_prefix(prefix.size());
                stripped = true;
                break;
            }
        }
    }
    return token;
}

const base::Regex& boxTokenPattern() {
    static const base::Regex pattern =
        base::Regex::compile(R"(^(?:[a-z0-9-]+:)*(?:bg-|border|rounded|shadow|p[xytblr]?-))").value();
    return pattern;
}

const base::Regex& namesAlignmentPattern() {
    static const base::Regex pattern =
        base::Regex::compile(R"((?:^|\s)(?:align-\S+|items-\S+|text-(?:left|center|right|start|end|justify))(?:\s|$))")
            .value();
    return pattern;
}

const base::Regex& textAlignPattern() {
    static const base::Regex pattern =
        base::Regex::compile(R"((?:^|\s)text-(?:center|right|left|start|end|justify)(?:\s|$))").value();
    return pattern;
}

WrapAlignment wrapAlignmentFor(CrossAxisAlignment lines) {
    switch (lines) {
    case CrossAxisAlignment::center: return WrapAlignment::center;
    case CrossAxisAlignment::end: return WrapAlignment::end;
    default: return WrapAlignment::start;
    }
}

WidgetPtr flow(WidgetList children, WrapAlignment alignment, WrapCrossAlignment cross) {
    return HitWrap::make({.direction = Axis::horizontal,
                          .alignment = alignment,
                          .spacing = 0,
                          .runAlignment = WrapAlignment::start,
                          .runSpacing = 0,
                          .crossAxisAlignment = cross,
                          .verticalDirection = VerticalDirection::down,
                          .clipBehavior = Clip::none,
                          .children = std::move(children)});
}

/// A text-alignment scope that keeps everything else of the inherited default text style.
WidgetPtr withTextAlign(TextAlign align, WidgetPtr child) {
    return Builder::make([align, child](BuildContext& context) -> WidgetPtr {
        DefaultTextStyleArgs args = DefaultTextStyle::of(context);
        args.key = nullptr;
        args.textAlign = align;
        args.child = child;
        return DefaultTextStyle::make(std::move(args));
    });
}

bool isInlineDisplay(std::string_view token) {
    return token == "inline" || token == "inline-block" || token == "inline-flex" || token == "inline-grid";
}

bool isPlainTextTag(std::string_view tag) {
    static constexpr std::array<std::string_view, 10> kTags = {"text", "span",  "b", "strong", "i",
                                                               "em",   "small", "a", "label",  "code"};
    return std::find(kTags.begin(), kTags.end(), tag) != kTags.end();
}

} // namespace

// ---- 2. the shared layout routines --------------------------------------------------------------

BoxSizeAndPaint LayoutBuilders::scanBoxSizeAndPaint(std::string_view style) {
    BoxSizeAndPaint found;
    for (std::string_view raw : words(style)) {
        std::string_view token = withoutScanPrefixes(raw);
        if (token.starts_with("w-") || token.starts_with("min-w-")) found.hasWidth = true;
        else if (token.starts_with("h-") || token.starts_with("min-h-")) found.hasHeight = true;
        else if (token.starts_with("bg-") || token.starts_with("gradient-")) found.hasPaint = true;
    }
    return found;
}

CrossAxisAlignment LayoutBuilders::inlineAlign(std::string_view style) {
    std::optional<CrossAxisAlignment> align;
    for (std::string_view token : words(style)) {
        if (token == "text-center") align = CrossAxisAlignment::center;
        else if (token == "text-right" || token == "text-end") align = CrossAxisAlignment::end;
        else if (token == "text-left" || token == "text-start") align = CrossAxisAlignment::start;
    }
    return align ? *align : LayoutBuilders::lineAlign(style);
}

WrapCrossAlignment LayoutBuilders::parseWrapCrossAxis(std::string_view style) {
    if (style.find("items-center") != std::string_view::npos) return WrapCrossAlignment::center;
    if (style.find("items-end") != std::string_view::npos) return WrapCrossAlignment::end;
    return WrapCrossAlignment::start;
}

bool LayoutBuilders::isBoxToken(std::string_view token) { return boxTokenPattern().search(token).has_value(); }

bool LayoutBuilders::namesAlignment(std::string_view style) {
    // Each name the pattern knows holds one of these; a style without them is not searched.
    bool named = style.find("align-") != std::string_view::npos || style.find("items-") != std::string_view::npos ||
                 style.find("text-") != std::string_view::npos;
    return named && namesAlignmentPattern().search(style).has_value();
}

WidgetPtr LayoutBuilders::alignText(WidgetPtr control, CrossAxisAlignment alignment) {
    if (alignment == CrossAxisAlignment::center) return withTextAlign(TextAlign::center, std::move(control));
    if (alignment == CrossAxisAlignment::end) return withTextAlign(TextAlign::end, std::move(control));
    return control;
}

WidgetPtr LayoutBuilders::columnOrChild(WidgetList children, CrossAxisAlignment crossAxis, CrossAxisAlignment lines,
                                        bool stretch, std::optional<CrossAxisAlignment> textLines,
                                        WrapCrossAlignment wrapCrossAlignment) {
    CrossAxisAlignment text = textLines.value_or(lines);
    if (children.empty()) return SizedBox::shrink();
    if (children.size() == 1 && !stretch) return alignText(children.front(), text);
    if (stretch) return Column::make({.crossAxisAlignment = crossAxis, .children = std::move(children)});
    if (children.size() <= kFlowLimit)
        return alignText(flow(std::move(children), wrapAlignmentFor(lines), wrapCrossAlignment), text);
    CrossAxisAlignment chunkCross = lines != CrossAxisAlignment::start ? lines : crossAxis;
    return alignText(LayoutBuilders::chunkedColumn(std::move(children), chunkCross), text);
}

WidgetPtr LayoutBuilders::blockLines(WidgetList children, const std::function<bool(int)>& isBlock,
                                     CrossAxisAlignment lines, WrapCrossAlignment wrapCrossAlignment) {
    WidgetList rows;
    WidgetList run;
    auto flush = [&] {
        if (run.empty()) return;
        if (run.size() == 1) rows.push_back(run.front());
        else rows.push_back(flow(std::move(run), WrapAlignment::start, wrapCrossAlignment));
        run = {};
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (isBlock(static_cast<int>(i))) {
            flush();
            rows.push_back(children[i]);
        } else {
            run.push_back(children[i]);
        }
    }
    flush();
    return Column::make({.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = lines, .children = std::move(rows)});
}

WidgetPtr LayoutBuilders::grid(WidgetList children, int columns, double gap) {
    if (children.empty()) return SizedBox::shrink();
    std::size_t perRow = static_cast<std::size_t>(std::max(1, columns));
    WidgetList rows;
    for (std::size_t start = 0; start < children.size(); start += perRow) {
        if (gap > 0 && start > 0) rows.push_back(SizedBox::make({.height = gap}));
        WidgetList cells;
        for (std::size_t i = start; i < start + perRow; ++i) {
            if (gap > 0 && i > start) cells.push_back(SizedBox::make({.width = gap}));
            WidgetPtr cell = i < children.size() ? children[i] : SizedBox::shrink();
            cells.push_back(Expanded::make({.flex = 1, .child = cell}));
        }
        rows.push_back(Row::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(cells)}));
    }
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .children = std::move(rows)});
}

// ---- 3. buildBox --------------------------------------------------------------------------------

namespace {

/// What buildBox reads of an element once, captured by the function it returns.
struct BoxPlan {
    TagDataPtr record;
    std::string rawStyle;
    std::string expandedStyle;
    bool inlineFlag = false;
    bool stretch = false;
    CrossAxisAlignment cross = CrossAxisAlignment::center;
    WrapCrossAlignment wrapCross = WrapCrossAlignment::start;
    CrossAxisAlignment lines = CrossAxisAlignment::start;
    CrossAxisAlignment textLines = CrossAxisAlignment::start;
    BoxSizeAndPaint sizeAndPaint;
    bool fillWhenEmpty = false;
    bool blockLinesInRow = false;
    bool namesAlignment = false;

    bool isBlock(int i) const {
        const auto& children = record->children;
        if (i < 0 || i >= static_cast<int>(children.size()) || !children[static_cast<std::size_t>(i)]) return false;
        const TagData& child = *children[static_cast<std::size_t>(i)];
        std::string childStyle = child.attributes.get("style");
        std::optional<std::string_view> display;
        if (const std::string* value = child.attributes.find("display")) display = *value;
        return TagDefaults::shouldBeBlock(child.tag, TagDefaults::expandedStyle(child.tag, childStyle), display);
    }
};

/// Whether a lone child is wrapped in an alignment box that shrinks to it.
std::optional<Alignment> loneChildAlignment(const BoxPlan& plan, CrossAxisAlignment lines) {
    const TagData& child = *plan.record->children.front();
    std::string childExpanded = TagDefaults::expandedStyle(child.tag, child.attributes.get("style"));
    auto tokens = words(childExpanded);
    bool hugs = std::any_of(tokens.begin(), tokens.end(), isInlineDisplay);
    if (!hugs) {
        BoxSizeAndPaint own = LayoutBuilders::scanBoxSizeAndPaint(plan.expandedStyle);
        bool boxLike = !isPlainTextTag(child.tag) || std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) {
            return LayoutBuilders::isBoxToken(t);
        });
        hugs = !own.hasWidth && !own.hasHeight && !plan.isBlock(0) && child.tag != "flex" && boxLike;
    }
    if (!hugs) return std::nullopt;
    if (child.tag == "icon" && plan.record->extras.isTrue("_stretched") && !plan.namesAlignment)
        return Alignment::topCenter();
    if (lines == CrossAxisAlignment::center) return Alignment::topCenter();
    if (lines == CrossAxisAlignment::end) return Alignment::topRight();
    return Alignment::topLeft();
}

WidgetPtr generalBody(const BoxPlan& plan, WidgetList children, CrossAxisAlignment lines,
                      CrossAxisAlignment textLines) {
    if (children.empty() && plan.fillWhenEmpty)
        return ChildlessBoxFiller::make(plan.sizeAndPaint.hasWidth, plan.sizeAndPaint.hasHeight);
    const std::size_t recordCount = plan.record->children.size();
    if (children.size() == 1 && recordCount == 1 && plan.record->children.front()) {
        if (auto alignment = loneChildAlignment(plan, lines))
            children.front() =
                Align::make({.alignment = *alignment, .widthFactor = 1, .heightFactor = 1, .child = children.front()});
    }
    bool anyBlock = false;
    if (children.size() > 1 && children.size() == recordCount) {
        for (std::size_t i = 0; i < children.size() && !anyBlock; ++i) anyBlock = plan.isBlock(static_cast<int>(i));
    }
    auto isBlock = [plan](int i) { return plan.isBlock(i); };
    if (plan.blockLinesInRow && anyBlock)
        return LayoutBuilders::alignText(
            LayoutBuilders::blockLines(std::move(children), isBlock, lines, plan.wrapCross), textLines);
    if (!anyBlock || plan.inlineFlag || plan.stretch)
        return LayoutBuilders::columnOrChild(std::move(children), plan.cross, lines, plan.stretch, textLines,
                                             plan.wrapCross);
    return Builder::make([plan, children, lines, textLines, isBlock](BuildContext& context) -> WidgetPtr {
        if (ShrinkWrapScope::of(context))
            return LayoutBuilders::alignText(LayoutBuilders::blockLines(children, isBlock, lines, plan.wrapCross),
                                             textLines);
        return LayoutBuilders::columnOrChild(children, plan.cross, lines, plan.stretch, textLines, plan.wrapCross);
    });
}

WidgetPtr rowLayout(const TagData& record, const FlexTokens& flex, WidgetList children) {
    if (children.empty()) return SizedBox::shrink();
    for (std::size_t i = 0; i < children.size() && i < record.children.size(); ++i) {
        if (auto grow = FlexTokens::growOf(record.children[i]))
            children[i] = Expanded::make({.flex = *grow, .child = children[i]});
    }
    MainAxisAlignment justify = flex.justify.value_or(MainAxisAlignment::start);
    bool spread = flex.justify && *flex.justify != MainAxisAlignment::start;
    return Row::make({.mainAxisAlignment = justify,
                      .mainAxisSize = spread ? MainAxisSize::max : MainAxisSize::min,
                      .crossAxisAlignment = flex.items.value_or(CrossAxisAlignment::center),
                      .textBaseline = TextBaseline::alphabetic,
                      .children = FlexTokens::withGap(children, true, flex.gap.value_or(0))});
}

WidgetPtr columnLayout(const FlexTokens& flex, WidgetList children) {
    if (children.empty()) return SizedBox::shrink();
    CrossAxisAlignment items = flex.items.value_or(CrossAxisAlignment::start);
    std::optional<TextBaseline> baseline;
    if (items == CrossAxisAlignment::baseline) baseline = TextBaseline::alphabetic;
    return BoxShared::softFlexColumn({.mainAxisAlignment = flex.justify.value_or(MainAxisAlignment::start),
                                      .mainAxisSize = MainAxisSize::min,
                                      .crossAxisAlignment = items,
                                      .textBaseline = baseline,
                                      .clipBehavior = Clip::none,
                                      .children = FlexTokens::withGap(children, false, flex.gap.value_or(0))});
}

double restartOf(const std::optional<std::string>& text) {
    if (!text || text->empty()) return -2;
    if (*text == "false" || *text == "off") return -1;
    return StyleNumbers::decimal(*text).value_or(-2);
}

} // namespace

BuiltBuilder LayoutBuilders::buildBox(const TagDataPtr& given, int, int, const ChildRenderer&) {
    TagDataPtr record = given ? given : TagData::element("box");
    BoxPlan plan;
    plan.record = record;
    const std::string tag = record->tag.empty() ? std::string("box") : record->tag;
    plan.rawStyle = record->attributes.get("style");
    const std::string& raw = plan.rawStyle;
    plan.inlineFlag = raw.find("inline") != std::string::npos || raw.find("flow") != std::string::npos;
    auto rawTokens = words(raw);
    plan.stretch = std::find(rawTokens.begin(), rawTokens.end(), "stretch") != rawTokens.end();
    plan.cross = plan.stretch ? CrossAxisAlignment::stretch : LayoutBuilders::parseColumnCrossAxis(raw);
    plan.wrapCross = parseWrapCrossAxis(raw);
    plan.expandedStyle = TagDefaults::expandedStyle(tag, raw);
    plan.lines = inlineAlign(plan.expandedStyle);
    const bool textAligned =
        plan.expandedStyle.find("text-") != std::string::npos && textAlignPattern().search(plan.expandedStyle);
    plan.textLines = textAligned ? CrossAxisAlignment::start : plan.lines;

    std::optional<double> speed = decimalOf(record->attributes.text("autoscroll-speed"));
    double delay = decimalOf(record->attributes.text("autoscroll-delay")).value_or(0);
    bool loop = record->attributes.text("autoscroll-loop") == std::optional<std::string>("true");
    double restart = restartOf(record->attributes.text("autoscroll-restart"));
    std::string target = record->attributes.text("autoscroll-target").value_or("page");
    if (target == "parent") target = "self";

    FlexTokens flex = FlexTokens::parse(raw);
    std::optional<int> gridColumns = FlexTokens::gridColumns(plan.expandedStyle);

    if (gridColumns) {
        int columns = *gridColumns;
        double gap = flex.gap.value_or(0);
        return [columns, gap](WidgetList children) { return grid(std::move(children), columns, gap); };
    }
    if (flex.isRow)
        return [record, flex](WidgetList children) { return rowLayout(*record, flex, std::move(children)); };
    if (flex.isColumn) return [flex](WidgetList children) { return columnLayout(flex, std::move(children)); };
    if (record->attributes.get("_has_inline_bnb") == "true") {
        return [plan](WidgetList children) -> WidgetPtr {
            if (children.size() < 2)
                return columnOrChild(std::move(children), plan.cross, plan.lines, plan.stretch, plan.textLines,
                                     plan.wrapCross);
            WidgetPtr bar = children.back();
            children.pop_back();
            WidgetPtr content =
                children.size() == 1 ? children.front() : Column::make({.children = std::move(children)});
            return InlineBnbLayout::make(std::move(content), std::move(bar));
        };
    }
    if (speed && *speed > 0) {
        AutoScrollWidgetArgs scroll{
            .speed = *speed, .delay = delay, .loop = loop, .target = target, .restart = restart};
        return [plan, scroll](WidgetList children) {
            AutoScrollWidgetArgs args = scroll;
            args.child = columnOrChild(std::move(children), plan.cross, plan.lines, plan.stretch, plan.textLines,
                                       plan.wrapCross);
            return AutoScrollWidget::make(std::move(args));
        };
    }

    plan.sizeAndPaint = scanBoxSizeAndPaint(raw);
    plan.fillWhenEmpty = plan.sizeAndPaint.hasWidth ? !plan.sizeAndPaint.hasHeight
                                                    : plan.sizeAndPaint.hasHeight || plan.sizeAndPaint.hasPaint;
    plan.blockLinesInRow = record->extras.isTrue("_inRow") && !plan.inlineFlag && !plan.stretch;
    plan.namesAlignment = namesAlignment(plan.expandedStyle);

    return [plan](WidgetList children) -> WidgetPtr {
        if (plan.namesAlignment) {
            WidgetPtr body = generalBody(plan, std::move(children), plan.lines, plan.textLines);
            if (plan.lines == CrossAxisAlignment::start && plan.textLines == CrossAxisAlignment::start)
                return withTextAlign(TextAlign::start, std::move(body));
            return body;
        }
        // A box that names no alignment follows the text alignment around it.
        return Builder::make([plan, children](BuildContext& context) {
            std::optional<TextAlign> around = DefaultTextStyle::of(context).textAlign;
            CrossAxisAlignment lines = plan.lines;
            CrossAxisAlignment textLines = plan.textLines;
            if (around == TextAlign::center) {
                lines = textLines = CrossAxisAlignment::center;
            } else if (around == TextAlign::end || around == TextAlign::right) {
                lines = textLines = CrossAxisAlignment::end;
            }
            return generalBody(plan, children, lines, textLines);
        });
    };
}

// ---- 4. installBoxBuilders ----------------------------------------------------------------------

void LayoutBuilders::installBoxBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildBox", &buildBox);
    installRootBuilders();
    installListBuilders();
}

} // namespace talvoapps
