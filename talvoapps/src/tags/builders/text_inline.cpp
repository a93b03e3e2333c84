#include "talvoapps/src/tags/builders/text_inline.h"

#include "talvoapps/src/styles/keep_words.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace talvoapps::TextBuilders {

using namespace toolkit;

namespace {

constexpr double kDefaultFontSize = 14;

// ---- The inline style table ---------------------------------------------------------------

struct InlineStyle {
    std::string_view tag;
    TextStyle style;
};

const std::array<InlineStyle, 12>& inlineStyleTable() {
    static const std::array<InlineStyle, 12> table = {{
        {"span", {}},
        {"small", {}},
        {"text", {}},
        {"b", {.fontWeight = FontWeight::w700}},
        {"strong", {.fontWeight = FontWeight::w700}},
        {"i", {.fontStyle = FontStyle::italic}},
        {"em", {.fontStyle = FontStyle::italic}},
        {"u", {.decoration = TextDecoration::underline()}},
        {"ins", {.decoration = TextDecoration::underline()}},
        {"s", {.decoration = TextDecoration::lineThrough()}},
        {"del", {.decoration = TextDecoration::lineThrough()}},
        {"strike", {.decoration = TextDecoration::lineThrough()}},
    }};
    return table;
}

const InlineStyle* inlineStyleOf(std::string_view tag) {
    for (const InlineStyle& entry : inlineStyleTable())
        if (entry.tag == tag) return &entry;
    return nullptr;
}

// ---- Token patterns -----------------------------------------------------------------------

const base::Regex& textToken() {
    static const base::Regex regex =
        base::Regex::compile(
            R"(^(?:[a-z0-9-]+:)*(?:(?:font|text|tracking|letter-spacing|word-spacing|line-height)-\S+|italic|not-italic|underline|line-through|no-underline)$)")
            .value();
    return regex;
}

const base::Regex& alignToken() {
    static const base::Regex regex =
        base::Regex::compile(R"(^(?:[a-z0-9-]+:)*text-(?:center|left|right|justify|start|end)$)").value();
    return regex;
}

const base::Regex& blockToken() {
    static const base::Regex regex =
        base::Regex::compile(
            R"(^(?:[a-z0-9-]+:)*(?:block|flex|inline-flex|grid|hidden|absolute|fixed|w-\S+|min-w-\S+|max-w-\S+|h-\S+)$)")
            .value();
    return regex;
}

bool isInlineBoxTag(std::string_view tag) {
    return tag == "code" || tag == "kbd" || tag == "samp" || tag == "mark" || inlineStyleOf(tag) != nullptr;
}

bool onlyStyleAttribute(const TagData& record) {
    return std::all_of(record.attributes.begin(), record.attributes.end(),
                       [](const auto& entry) { return entry.first == "style"; });
}

/// Whether every child of `record` that is built (entriesOf) is plain inline, and, when
/// `needOne`, there is one.
bool childrenPlainInline(const TagData& record, bool needOne) {
    bool any = false;
    for (const TagDataPtr& child : record.children) {
        if (!child || child->isSkip()) continue;
        if (!isPlainInline(child)) return false;
        any = true;
    }
    return any || !needOne;
}

std::string expandedStyleOf(const TagData& record) {
    return TagDefaults::expandedStyle(record.tag, record.attributes.get("style"));
}

// ---- The rich text with embedded controls -------------------------------------------------

struct EmbeddingRichTextArgs {
    KeyPtr key;
    TextSpan text;
    TextAlign textAlign = TextAlign::start;
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::clip;
    double textScaleFactor = 1;
    std::optional<int> maxLines;
    WidgetList children;
};

class EmbeddingRichText final : public MultiChildWidget<EmbeddingRichText, EmbeddingRichTextArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override {
        return std::make_unique<RenderParagraph>(args.text, args.textAlign, Directionality::of(context), args.softWrap,
                                                 args.overflow, args.textScaleFactor, args.maxLines);
    }
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override {
        auto& paragraph = static_cast<RenderParagraph&>(renderObject);
        paragraph.setText(args.text);
        paragraph.setTextAlign(args.textAlign);
        paragraph.setTextDirection(Directionality::of(context));
        paragraph.setSoftWrap(args.softWrap);
        paragraph.setOverflow(args.overflow);
        paragraph.setTextScaleFactor(args.textScaleFactor);
        paragraph.setMaxLines(args.maxLines);
    }
    std::string debugName() const override { return "EmbeddingRichText"; }
};

/// What an InlineParagraph of `span` and `embedded` builds, made in place by the controls
/// that would otherwise build an InlineParagraph to build it.
WidgetPtr inlineParagraphOf(BuildContext& context, TextSpan span, WidgetList embedded) {
    if (embedded.empty()) return Text::rich(std::move(span));
    const DefaultTextStyleArgs& defaults = DefaultTextStyle::of(context);
    TextSpan root;
    root.setStyle(defaults.style);
    root.children.push_back(std::move(span));
    return EmbeddingRichText::make({.text = std::move(root),
                                    .textAlign = defaults.textAlign.value_or(TextAlign::start),
                                    .softWrap = defaults.softWrap,
                                    .overflow = defaults.overflow,
                                    .textScaleFactor = MediaQuery::textScaleFactorOf(context),
                                    .maxLines = defaults.maxLines,
                                    .children = std::move(embedded)});
}

} // namespace

// ---- Records ------------------------------------------------------------------------------

std::vector<TagDataPtr> entriesOf(const TagData& record) { return FlexBuilderSupport::elementChildren(record); }

bool isTextNode(const TagData& record) {
    return record.tag == "text" && record.text.has_value() && record.attributes.empty();
}

bool isPlainInline(const TagDataPtr& record) {
    if (!record) return false;
    if (isTextNode(*record)) return true;
    if (record->tag == "br") return record->attributes.empty();
    if (!inlineStyleOf(record->tag) || !onlyStyleAttribute(*record)) return false;
    // Without a style there are no tokens to test.
    if (const std::string* authored = record->attributes.find("style")) {
        std::string style = TagDefaults::bareWords(record->tag, TagDefaults::expandAliases(*authored));
        for (const std::string& token : splitStyleTokens(style))
            if (!textToken().matches(token) || alignToken().matches(token)) return false;
    }
    return childrenPlainInline(*record, false);
}

bool isInlineBox(const TagDataPtr& record) {
    if (!record || !isInlineBoxTag(record->tag) || !onlyStyleAttribute(*record)) return false;
    if (const std::string* authored = record->attributes.find("style"))
        for (const std::string& token : splitStyleTokens(TagDefaults::expandAliases(*authored)))
            if (alignToken().matches(token) || blockToken().matches(token)) return false;
    return childrenPlainInline(*record, true);
}

std::shared_ptr<const InlineEntries> InlineEntries::of(std::vector<TagDataPtr> entries) {
    auto out = std::make_shared<InlineEntries>();
    out->generation = TagDefaults::generation();
    out->entries = std::move(entries);
    out->plain.reserve(out->entries.size());
    bool allInline = true;
    bool anyElement = false;
    for (const TagDataPtr& entry : out->entries) {
        const bool plain = isPlainInline(entry);
        out->plain.push_back(plain);
        out->allPlain = out->allPlain && plain;
        allInline = allInline && (plain || isInlineBox(entry));
        anyElement = anyElement || !isTextNode(*entry);
    }
    out->flows = out->entries.size() > 1 && allInline && anyElement;
    return out;
}

bool InlineEntries::current() const { return generation == TagDefaults::generation(); }

TextSpan spanFor(BuildContext& context, const TagData& record) {
    // A span of text alone: no style of its own to make and drop.
    TextSpan span;
    if (isTextNode(record)) {
        span.text = *record.text;
        return span;
    }
    if (record.tag == "br") {
        span.text = "\n";
        return span;
    }
    std::string resolved = TagDefaults::resolve(record.tag, record.attributes.get("style"));
    std::optional<TextStyle> tokenStyle;
    if (!base::trimAscii(resolved).empty()) tokenStyle = StyleContainer::textStyleFromTokens(context, resolved);
    if (const InlineStyle* entry = inlineStyleOf(record.tag))
        span.setStyle(tokenStyle ? entry->style.merge(*tokenStyle) : entry->style);
    else if (tokenStyle) span.setStyle(*tokenStyle);
    for (const TagDataPtr& child : entriesOf(record)) span.children.push_back(spanFor(context, *child));
    return span;
}

bool breaksWords(const TagData& record) {
    static const base::Regex token = base::Regex::compile(R"((?:^|\s)break-(?:words|all)(?:\s|$))").value();
    // The pattern is tried only on a style that holds its fixed part.
    const std::string* authored = record.attributes.find("style");
    if (!authored || !TagDefaults::expandedMayHold(*authored, "break-")) return false;
    std::string style = expandedStyleOf(record);
    return style.find("break-") != std::string::npos && token.contains(style);
}

bool breaksAll(const TagData& record) {
    static const base::Regex token = base::Regex::compile(R"((?:^|\s)break-all(?:\s|$))").value();
    const std::string* authored = record.attributes.find("style");
    if (!authored || !TagDefaults::expandedMayHold(*authored, "break-all")) return false;
    std::string style = expandedStyleOf(record);
    return style.find("break-all") != std::string::npos && token.contains(style);
}

WidgetPtr words(const TagData& record, WidgetPtr child) {
    if (breaksWords(record)) return child;
    return KeepWords::make({.child = std::move(child)});
}

WidgetPtr rowOrChild(std::vector<WidgetPtr> children) {
    std::erase(children, nullptr);
    if (children.empty()) return SizedBox::shrink();
    if (children.size() == 1) return std::move(children.front());
    return Row::make({.mainAxisSize = MainAxisSize::min,
                      .crossAxisAlignment = CrossAxisAlignment::center,
                      .children = std::move(children)});
}

double ambientSize(const TextStyle& ambient) { return ambient.fontSize.value_or(kDefaultFontSize); }

// ---- Controls -----------------------------------------------------------------------------

FlowParagraph::~FlowParagraph() = default;

WidgetPtr FlowParagraph::build(BuildContext& context) const {
    TextSpan root;
    WidgetList embedded;
    const std::vector<TagDataPtr>& entries = args.entries->entries;
    const bool known = args.entries->current();
    root.children.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TagDataPtr& entry = entries[i];
        if (known ? args.entries->plain[i] : isPlainInline(entry)) {
            root.children.push_back(spanFor(context, *entry));
            continue;
        }
        WidgetPtr control = i < args.built.size() ? args.built[i] : nullptr;
        root.children.push_back(TextSpan::placeholderSpan({.alignment = PlaceholderAlignment::baseline},
                                                          static_cast<int>(embedded.size())));
        embedded.push_back(control ? std::move(control) : SizedBox::shrink());
    }
    return inlineParagraphOf(context, std::move(root), std::move(embedded));
}

InlineParagraph::~InlineParagraph() = default;

WidgetPtr InlineParagraph::build(BuildContext& context) const {
    return inlineParagraphOf(context, args.span, args.embedded);
}

AmbientTextStyle::~AmbientTextStyle() = default;

WidgetPtr AmbientTextStyle::fixed(TextStyle style, WidgetPtr child, bool ownText) {
    return make({.style = [style = std::move(style)](BuildContext&, const TextStyle&) { return style; },
                 .child = std::move(child),
                 .ownText = ownText});
}

WidgetPtr AmbientTextStyle::build(BuildContext& context) const {
    DefaultTextStyleArgs scope = DefaultTextStyle::of(context);
    if (args.style) scope.style = scope.style.merge(args.style(context, scope.style));
    scope.key = nullptr;
    // The element's own text is the scope's only reader.
    if (args.ownText)
        if (WidgetPtr kept = KeepWords::underScope(args.child, context, &scope)) return kept;
    scope.child = args.child;
    return DefaultTextStyle::make(std::move(scope));
}

} // namespace talvoapps::TextBuilders
