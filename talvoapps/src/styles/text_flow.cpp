#include "talvoapps/src/styles/text_flow.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include "base/utf16.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoapps {

namespace {

using toolkit::TextStyle;
using toolkit::WidgetPtr;

constexpr double kCapSizeFactor = 0.92;
constexpr toolkit::FontWeight kCapWeight = toolkit::FontWeight::w600;
constexpr double kCapGapFactor = 0.35;
constexpr double kDefaultFontSize = 14;
constexpr double kMinTextWidth = 40;
constexpr double kCapHeightFactor = 0.98;
constexpr int kMinColumns = 2;
constexpr int kMaxColumns = 6;
constexpr int kDefaultDropCapLines = 3;
constexpr int kMinDropCapLines = 2;
constexpr int kMaxDropCapLines = 6;

// White space as the style token gap counts it.
bool isSpace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string_view trimLeading(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        base::DecodedCodePoint cp = base::decodeUtf8(text, i);
        if (!cp.valid || !isSpace(cp.value)) break;
        i += cp.length;
    }
    return text.substr(i);
}

// "drop-cap-N", "columns-N": the digits after the prefix, clamped; digits too long for a
// number count as the largest.
std::optional<int> clampedCount(std::string_view token, std::string_view prefix, int low, int high) {
    if (!token.starts_with(prefix)) return std::nullopt;
    std::string_view digits = token.substr(prefix.size());
    if (!StyleNumbers::isDigits(digits)) return std::nullopt;
    auto value = StyleNumbers::integer(digits);
    std::int64_t n = value ? *value : std::numeric_limits<std::int64_t>::max();
    return int(std::clamp<std::int64_t>(n, low, high));
}

// What one build of the flow measures with.
struct FlowMetrics {
    TextStyle style; ///< the ambient style with the flow's laid over it
    std::optional<toolkit::TextAlign> textAlign;
    double textScale = 1;
};

std::unique_ptr<toolkit::Paragraph> layOut(std::string_view text, const TextStyle& style, const FlowMetrics& metrics,
                                           double maxWidth) {
    toolkit::ParagraphStyle paragraphStyle;
    paragraphStyle.textAlign = metrics.textAlign.value_or(toolkit::TextAlign::start);
    paragraphStyle.textStyle = style;
    paragraphStyle.textScaleFactor = metrics.textScale;
    auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan(std::string(text)), paragraphStyle);
    paragraph->layout(maxWidth);
    return paragraph;
}

// Splits a text at a UTF-16 index of its laid-out paragraph.
std::pair<std::string_view, std::string_view> splitAt(std::string_view text, int utf16Index) {
    base::Utf16Index index(text);
    std::size_t byte = index.byteOffset(std::size_t(std::max(utf16Index, 0)));
    return {text.substr(0, byte), text.substr(byte)};
}

class FlowBuilder {
public:
    FlowBuilder(const RyxTextFlowArgs& args, FlowMetrics metrics)
        : args_(args), metrics_(std::move(metrics)), dropCapLines_(std::min(args.dropCapLines, kMaxDropCapLines)),
          gap_(std::isfinite(args.gap) ? std::clamp(args.gap, 0.0, StyleNumbers::kMaxLength)
                                       : RyxTextFlow::kDefaultGap) {}

    WidgetPtr build(double width) const {
        if (args_.columns < kMinColumns) return dropCap(args_.text, width);
        return columns(width);
    }

private:
    WidgetPtr piece(std::string_view text) const {
        return toolkit::Text::make({.text = std::string(text), .style = args_.style, .textAlign = args_.textAlign});
    }

    WidgetPtr dropCap(std::string_view text, double width) const {
        std::string_view trimmed = trimLeading(text);
        base::DecodedCodePoint first = base::decodeUtf8(trimmed, 0);
        if (dropCapLines_ < 1 || first.length == 0 || first.length >= trimmed.size()) return piece(text);

        const TextStyle& style = metrics_.style;
        double lineHeight = layOut("Hg", style, metrics_, std::numeric_limits<double>::infinity())->height();
        double capBoxHeight = lineHeight * dropCapLines_;

        TextStyle capStyle = style;
        capStyle.fontSize = capBoxHeight / metrics_.textScale * kCapSizeFactor;
        capStyle.height = 1.0;
        if (!capStyle.fontWeight) capStyle.fontWeight = kCapWeight;

        std::string_view cap = trimmed.substr(0, first.length);
        auto capParagraph = layOut(cap, capStyle, metrics_, std::numeric_limits<double>::infinity());
        double capWidth = capParagraph->maxIntrinsicWidth() + style.fontSize.value_or(kDefaultFontSize) * kCapGapFactor;

        std::string_view rest = trimmed.substr(first.length);
        double besideWidth = std::max(width - capWidth, kMinTextWidth);
        auto restParagraph = layOut(rest, style, metrics_, besideWidth);
        auto [beside, below] = splitAt(rest, RyxTextFlow::lineStart(*restParagraph, dropCapLines_));
        below = trimLeading(below);

        WidgetPtr capBox = toolkit::SizedBox::make({
            .width = capWidth,
            .height = std::max(capBoxHeight, kCapHeightFactor * capParagraph->height()),
            .child = toolkit::Text::make({.text = std::string(cap), .style = capStyle, .textScaleFactor = 1.0}),
        });
        toolkit::WidgetList rows{toolkit::Row::make({
            .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
            .children = {capBox, toolkit::Expanded::make({.child = piece(beside)})},
        })};
        if (!below.empty()) rows.push_back(piece(below));
        return toolkit::Column::make({
            .mainAxisSize = toolkit::MainAxisSize::min,
            .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
            .children = std::move(rows),
        });
    }

    WidgetPtr columns(double width) const {
        int count = std::clamp(args_.columns, kMinColumns, kMaxColumns);
        double gap = gap_;
        double columnWidth = std::max((width - gap * (count - 1)) / count, kMinTextWidth);
        std::string_view text = args_.text;
        auto paragraph = layOut(text, metrics_.style, metrics_, columnWidth);
        int linesPerColumn = (paragraph->numberOfLines() + count - 1) / count;

        base::Utf16Index index(text);
        std::vector<std::size_t> bounds; // byte offsets of the column starts, then the end
        for (int i = 0; i < count; ++i) {
            std::size_t start = index.byteOffset(std::size_t(RyxTextFlow::lineStart(*paragraph, linesPerColumn * i)));
            bounds.push_back(bounds.empty() ? 0 : std::max(start, bounds.back()));
        }
        bounds.push_back(text.size());

        toolkit::WidgetList children;
        for (int i = 0; i < count; ++i) {
            std::string_view slice = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
            if (i > 0) children.push_back(toolkit::SizedBox::make({.width = gap}));
            WidgetPtr column = i > 0                ? piece(trimLeading(slice))
                               : dropCapLines_ >= 1 ? dropCap(slice, columnWidth)
                                                    : piece(slice);
            children.push_back(toolkit::Expanded::make({.child = std::move(column)}));
        }
        return toolkit::Row::make({
            .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
            .children = std::move(children),
        });
    }

    const RyxTextFlowArgs& args_;
    FlowMetrics metrics_;
    int dropCapLines_;
    double gap_;
};

} // namespace

RyxTextFlow::~RyxTextFlow() = default;

WidgetPtr RyxTextFlow::build(toolkit::BuildContext& context) const {
    FlowMetrics metrics{
        .style = toolkit::DefaultTextStyle::of(context).style.merge(args.style),
        .textAlign = args.textAlign,
    };
    double scale = toolkit::MediaQuery::textScaleFactorOf(context);
    metrics.textScale = std::isfinite(scale) && scale > 0 ? scale : 1;
    return toolkit::LayoutBuilder::make({
        .builder =
            [flowArgs = args, metrics](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) {
                if (std::isfinite(constraints.maxWidth))
                    return FlowBuilder(flowArgs, metrics).build(constraints.maxWidth);
                // Unbounded width: the pieces are laid out, and stretched, as if the fallback width
                // were all there is.
                return toolkit::LimitedBox::make({
                    .maxWidth = kFallbackWidth,
                    .child = FlowBuilder(flowArgs, metrics).build(kFallbackWidth),
                });
            },
    });
}

int RyxTextFlow::lineStart(const toolkit::Paragraph& paragraph, int line) {
    std::vector<toolkit::LineMetrics> lines = paragraph.lineMetrics();
    if (line < 0 || std::size_t(line) >= lines.size()) return paragraph.length();
    const toolkit::LineMetrics& metrics = lines[std::size_t(line)];
    return paragraph.getPositionForOffset({0, metrics.baseline - metrics.ascent + 1}).offset;
}

bool TextFlowTokens::take(TextFlowState& state, std::string_view token) {
    if (token == "drop-cap") {
        state.dropCapLines = kDefaultDropCapLines;
        return true;
    }
    if (auto lines = clampedCount(token, "drop-cap-", kMinDropCapLines, kMaxDropCapLines)) {
        state.dropCapLines = *lines;
        return true;
    }
    if (auto count = clampedCount(token, "columns-", 1, kMaxColumns)) {
        state.columns = *count;
        return true;
    }
    return false;
}

double TextFlowTokens::gapOf(std::string_view rawStyle) {
    double gap = RyxTextFlow::kDefaultGap;
    for (const std::string& token : splitStyleTokens(rawStyle)) {
        std::string_view t = token;
        if (!t.starts_with("gap-") || !StyleNumbers::isPlainNumber(t.substr(4))) continue;
        if (auto value = StyleNumbers::length(t.substr(4))) gap = *value;
    }
    return gap;
}

WidgetPtr TextFlowTokens::flowFor(const TextFlowState& flow, const TextTokenState& text,
                                  const std::optional<TextStyle>& tokenStyle, std::string_view rawStyle,
                                  const WidgetPtr& child) {
    if (!flow.wanted()) return nullptr;
    auto* plain = dynamic_cast<const toolkit::Text*>(TextStyleTokens::plainTextOf(child));
    if (!plain) return nullptr;
    return RyxTextFlow::make({
        .key = plain->args.key,
        .text = plain->args.text,
        .style = tokenStyle ? tokenStyle->merge(plain->args.style) : plain->args.style,
        .textAlign = text.textAlign ? text.textAlign : plain->args.textAlign,
        .dropCapLines = flow.dropCapLines,
        .columns = flow.columns,
        .gap = gapOf(rawStyle),
    });
}

} // namespace talvoapps
