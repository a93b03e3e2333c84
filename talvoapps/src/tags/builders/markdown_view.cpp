#include "talvoapps/src/tags/builders/markdown_view.h"

#include "base/utf16.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"
#include "toolkit/widgets/text.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kBlockGap = 8;
constexpr const char* kMonospace = "JetBrains Mono";
/// Deepest nesting of block quotes and lists, and of emphasis and links, built as written: content
/// nested deeper is flattened into the last kept level, so thousands of "> " or "- " cannot nest
/// the element tree past what its recursion can take.
constexpr int kMaxNesting = 64;
/// Narrowest that block quotes and lists let the blocks inside them become, out of the screen's
/// width: a quote or list nested deeper than leaves that much stands inside the last one that
/// does. Deep quotes would otherwise squeeze a paragraph to a letter a line, which the text engine
/// lays out, and shapes again, line by line.
constexpr double kNarrowestContent = 72;

/// One link of a paragraph: its UTF-16 range in the paragraph's text and its destination.
struct LinkRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string destination;
};

/// Rich text whose links answer taps: the tapped position is looked up among the link ranges.
class LinkedText final : public StatefulWidget {
public:
    LinkedText(TextSpan span, std::vector<LinkRange> links, std::function<void(const std::string&)> onTapLink)
        : span(std::move(span)), links(std::move(links)), onTapLink(std::move(onTapLink)) {}
    std::unique_ptr<State<>> createState() const override;

    const TextSpan span;
    const std::vector<LinkRange> links;
    const std::function<void(const std::string&)> onTapLink;
};

class LinkedTextState final : public State<LinkedText> {
public:
    WidgetPtr build(BuildContext&) override {
        return GestureDetector::make({
            .onTapUp = [this](const TapUpDetails& details) { tapped(details.localPosition); },
            .child = Text::make({.span = widget().span}),
        });
    }

private:
    void tapped(Offset position) {
        RenderParagraph* paragraph = findParagraph(context().findRenderObject());
        if (!paragraph || !widget().onTapLink) return;
        auto offset = static_cast<std::size_t>(paragraph->getPositionForOffset(position).offset);
        for (const LinkRange& link : widget().links) {
            if (offset >= link.start && offset < link.end) {
                widget().onTapLink(link.destination);
                return;
            }
        }
    }

    /// The paragraph below the detector, down a chain of single-child render objects.
    static RenderParagraph* findParagraph(RenderObject* object) {
        for (int depth = 0; object && depth < 8; ++depth) {
            if (auto* paragraph = dynamic_cast<RenderParagraph*>(object)) return paragraph;
            RenderObject* next = nullptr;
            object->visitChildren([&](RenderObject& child) {
                if (!next) next = &child;
            });
            object = next;
        }
        return nullptr;
    }
};

std::unique_ptr<State<>> LinkedText::createState() const { return std::make_unique<LinkedTextState>(); }

std::string typeName(cmark_node* node) {
    const char* name = cmark_node_get_type_string(node);
    return name ? name : "";
}

std::string literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? text : "";
}

/// A block that holds no other blocks.
bool isLeafBlock(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK: return true;
    default: return typeName(node) == "table";
    }
}

/// Calls `visit(node)` on entering each node below `root`, in document order, without recursion;
/// a visit that answers true skips what lies below that node.
template <typename Visit>
void walkBelow(cmark_node* root, const Visit& visit) {
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(root), cmark_iter_free);
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (event != CMARK_EVENT_ENTER || node == root) continue;
        if (visit(node)) cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
    }
}

/// Counts one level of nesting while it lives.
class Nested {
public:
    explicit Nested(int& depth) : depth_(++depth) {}
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

private:
    int& depth_;
};

/// Turns one Markdown document tree into widgets.
class MarkdownBuilder {
public:
    /// `room`: the width the blocks may take at most (the screen's), infinite when unknown.
    MarkdownBuilder(const ThemeData& theme, TextStyle baseStyle, std::function<void(const std::string&)> onTapLink,
                    double room)
        : sheet_(MarkdownStyleSheet::of(theme)), baseStyle_(std::move(baseStyle)), onTapLink_(std::move(onTapLink)),
          room_(room) {}

    WidgetList blocks(cmark_node* parent) {
        Nested level(blockDepth_);
        // The last kept level: every block below stands here, one after another.
        if (blockDepth_ >= kMaxNesting) return leafBlocks(parent);
        WidgetList out;
        for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
            if (WidgetPtr block = this->block(node)) out.push_back(std::move(block));
        }
        return out;
    }

    /// A column of blocks with a gap between them; one block stands alone.
    static WidgetPtr stack(WidgetList blocks) {
        if (blocks.empty()) return SizedBox::shrink();
        if (blocks.size() == 1) return blocks.front();
        WidgetList spaced;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i > 0) spaced.push_back(SizedBox::make({.height = kBlockGap}));
            spaced.push_back(std::move(blocks[i]));
        }
        return Column::make({.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = std::move(spaced)});
    }

private:
    /// The blocks below `parent` that hold no other blocks, one after another.
    WidgetList leafBlocks(cmark_node* parent) {
        WidgetList out;
        walkBelow(parent, [&](cmark_node* node) {
            if (!isLeafBlock(node)) return false;
            if (WidgetPtr block = this->block(node)) out.push_back(std::move(block));
            return true;
        });
        return out;
    }

    /// What `build` makes with `indent` less room; or, where that would leave less than the
    /// narrowest content, the blocks below `node` standing where `node` stands.
    template <typename Build>
    WidgetPtr indented(cmark_node* node, double indent, const Build& build) {
        if (room_ - indent < kNarrowestContent) return stack(leafBlocks(node));
        room_ -= indent;
        WidgetPtr built = build();
        room_ += indent;
        return built;
    }

    WidgetPtr block(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH: return paragraph(node, {});
        case CMARK_NODE_HEADING: return paragraph(node, headingStyle(cmark_node_get_heading_level(node)));
        case CMARK_NODE_CODE_BLOCK: return codeBlock(literal(node));
        case CMARK_NODE_HTML_BLOCK: return Text::plain(trimEnd(literal(node)));
        case CMARK_NODE_BLOCK_QUOTE: return blockquote(node);
        case CMARK_NODE_LIST: return list(node);
        case CMARK_NODE_THEMATIC_BREAK: return rule();
        default: break;
        }
        if (typeName(node) == "table") return table(node);
        return stack(blocks(node));
    }

    static TextStyle headingStyle(int level) {
        static const double sizes[] = {24, 22, 18, 16, 14, 12};
        TextStyle style;
        style.fontSize = sizes[std::clamp(level, 1, 6) - 1];
        style.fontWeight = level <= 2 ? FontWeight::w600 : FontWeight::w700;
        return style;
    }

    static std::string trimEnd(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    WidgetPtr paragraph(cmark_node* node, TextStyle style) {
        std::vector<LinkRange> links;
        std::size_t length = 0;
        TextSpan span("", style, inlines(node, {}, links, length));
        if (links.empty()) return Text::make({.span = std::move(span)});
        return std::make_shared<const LinkedText>(std::move(span), std::move(links), onTapLink_);
    }

    std::vector<TextSpan> inlines(cmark_node* parent, const TextStyle& style, std::vector<LinkRange>& links,
                                  std::size_t& length) {
        std::vector<TextSpan> out;
        auto text = [&](std::string value, TextStyle spanStyle) {
            length += base::utf16Length(value);
            out.emplace_back(std::move(value), std::move(spanStyle));
        };
        Nested level(inlineDepth_);
        if (inlineDepth_ >= kMaxNesting) {
            // The last kept level: the text below is one run in the style around it.
            std::string flat;
            walkBelow(parent, [&](cmark_node* node) {
                switch (cmark_node_get_type(node)) {
                case CMARK_NODE_TEXT:
                case CMARK_NODE_HTML_INLINE:
                case CMARK_NODE_CODE: flat += literal(node); break;
                case CMARK_NODE_SOFTBREAK: flat += ' '; break;
                case CMARK_NODE_LINEBREAK: flat += '\n'; break;
                default: break;
                }
                return false;
            });
            if (!flat.empty()) text(std::move(flat), {});
            return out;
        }
        for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE: text(literal(node), {}); break;
            case CMARK_NODE_SOFTBREAK: text(" ", {}); break;
            case CMARK_NODE_LINEBREAK: text("\n", {}); break;
            case CMARK_NODE_CODE: {
                TextStyle code;
                code.fontFamily = kMonospace;
                code.backgroundColor = sheet_.codeBackground;
                code.fontSize = 13;
                text(literal(node), code);
                break;
            }
            case CMARK_NODE_EMPH:
            case CMARK_NODE_STRONG: {
                TextStyle emphasis;
                if (cmark_node_get_type(node) == CMARK_NODE_EMPH) emphasis.fontStyle = FontStyle::italic;
                else emphasis.fontWeight = FontWeight::bold;
                out.emplace_back("", emphasis, inlines(node, style, links, length));
                break;
            }
            case CMARK_NODE_LINK: {
                TextStyle link;
                link.color = sheet_.linkColor;
                link.decoration = TextDecoration::underline();
                std::size_t start = length;
                auto children = inlines(node, style, links, length);
                const char* url = cmark_node_get_url(node);
                if (url && *url) links.push_back({start, length, url});
                out.emplace_back("", link, std::move(children));
                break;
            }
            case CMARK_NODE_IMAGE: {
                // No image loading of our own: the image's description stands in its place.
                TextStyle alt;
                alt.fontStyle = FontStyle::italic;
                out.emplace_back("", alt, inlines(node, style, links, length));
                break;
            }
            default:
                if (typeName(node) == "strikethrough") {
                    TextStyle struck;
                    struck.decoration = TextDecoration::lineThrough();
                    out.emplace_back("", struck, inlines(node, style, links, length));
                } else {
                    auto children = inlines(node, style, links, length);
                    out.insert(out.end(), children.begin(), children.end());
                }
                break;
            }
        }
        return out;
    }

    WidgetPtr codeBlock(const std::string& code) {
        TextStyle style;
        style.fontFamily = kMonospace;
        style.fontSize = 13;
        BoxDecoration decoration;
        decoration.color = sheet_.codeBackground;
        decoration.borderRadius = BorderRadius::circular(2);
        return Container::make(
            {.padding = EdgeInsets::all(8), .decoration = decoration, .child = Text::plain(trimEnd(code), style)});
    }

    WidgetPtr blockquote(cmark_node* node) {
        return indented(node, 2 * sheet_.blockquotePaddingH + sheet_.blockquoteBorderWidth, [&] {
            BoxDecoration decoration;
            decoration.color = sheet_.blockquoteBackground;
            decoration.border = Border{.left = BorderSide{sheet_.blockquoteBorder, sheet_.blockquoteBorderWidth}};
            return Container::make({
                .padding = EdgeInsets::symmetric(sheet_.blockquotePaddingV, sheet_.blockquotePaddingH),
                .decoration = decoration,
                .child = DefaultTextStyle::make(
                    {.style = baseStyle_.merge(sheet_.blockquoteText), .child = stack(blocks(node))}),
            });
        });
    }

    WidgetPtr list(cmark_node* node) {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        return indented(node, markerWidth(ordered), [&] { return listItems(node, ordered); });
    }

    static double markerWidth(bool ordered) { return ordered ? 24.0 : 16.0; }

    WidgetPtr listItems(cmark_node* node, bool ordered) {
        int number = cmark_node_get_list_start(node);
        WidgetList items;
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++number) {
            std::string marker = ordered ? std::to_string(number) + "." : "•";
            if (typeName(item) == "tasklist") marker = cmark_gfm_extensions_get_tasklist_item_checked(item) ? "☑" : "☐";
            items.push_back(Row::make({
                .mainAxisSize = MainAxisSize::min,
                .crossAxisAlignment = CrossAxisAlignment::baseline,
                .textBaseline = TextBaseline::alphabetic,
                .children = {SizedBox::make({.width = markerWidth(ordered), .child = Text::plain(marker)}),
                             Flexible::make({.fit = FlexFit::loose, .child = stack(blocks(item))})},
            }));
        }
        if (items.empty()) return nullptr;
        return Column::make({.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = std::move(items)});
    }

    WidgetPtr rule() {
        Color color = sheet_.ruleColor;
        return LayoutBuilder::make({.builder = [color](BuildContext&, const BoxConstraints& constraints) {
            double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : 0;
            return Container::make({.color = color, .width = width, .height = 1});
        }});
    }

    WidgetPtr table(cmark_node* node) {
        std::vector<TableRow> rows;
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
            bool header = cmark_gfm_extensions_get_table_row_is_header(row);
            TableRow cells;
            for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
                TextStyle style;
                if (header) style.fontWeight = FontWeight::bold;
                cells.children.push_back(
                    Padding::make({.padding = EdgeInsets::symmetric(4, 8), .child = paragraph(cell, style)}));
            }
            rows.push_back(std::move(cells));
        }
        // Every row gets the same number of cells so the table's grid is whole.
        std::size_t columns = 0;
        for (const TableRow& row : rows) columns = std::max(columns, row.children.size());
        for (TableRow& row : rows) row.children.resize(columns);
        return Table::make({.defaultColumnWidth = TableColumnWidth::intrinsic(),
                            .border = TableBorder::all(sheet_.ruleColor),
                            .children = std::move(rows)});
    }

    MarkdownStyleSheet sheet_;
    TextStyle baseStyle_;
    std::function<void(const std::string&)> onTapLink_;
    double room_;         // the width left inside the block containers open around the blocks being built
    int blockDepth_ = 0;  // block containers open around the blocks being built
    int inlineDepth_ = 0; // inline containers open around the spans being built
};

cmark_parser* newParser() {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    return parser;
}

} // namespace

MarkdownStyleSheet MarkdownStyleSheet::of(const ThemeData& theme) {
    bool dark = theme.brightness == Brightness::dark;
    MarkdownStyleSheet sheet;
    sheet.blockquoteText.fontStyle = FontStyle::italic;
    sheet.blockquoteText.color = Color(dark ? 0xFFE0E0E0 : 0xFF616161);
    sheet.blockquoteBackground = Color(dark ? 0x0FFFFFFF : 0xFFFAFAFA);
    sheet.blockquoteBorder = Color(dark ? 0xFF757575 : 0xFFBDBDBD);
    sheet.codeBackground = Color(dark ? 0xFF2E2E2E : 0xFFEEEEEE);
    sheet.linkColor = theme.primaryColor;
    sheet.ruleColor = theme.dividerColor;
    return sheet;
}

WidgetPtr MarkdownView::build(BuildContext& context) const {
    if (args.text.empty()) return SizedBox::shrink();
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(newParser(), cmark_parser_free);
    cmark_parser_feed(parser.get(), args.text.data(), args.text.size());
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(cmark_parser_finish(parser.get()),
                                                                     cmark_node_free);
    if (!document) return SizedBox::shrink();
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    const double room = media && media->size.width > 0 ? media->size.width : std::numeric_limits<double>::infinity();
    MarkdownBuilder builder(Theme::of(context), DefaultTextStyle::of(context).style, args.onTapLink, room);
    return MarkdownBuilder::stack(builder.blocks(document.get()));
}

bool markdownLinkOpensExternally(std::string_view destination) {
    return destination.starts_with("http://") || destination.starts_with("https://");
}

} // namespace talvoapps
