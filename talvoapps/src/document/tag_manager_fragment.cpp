#include "talvoapps/src/document/tag_manager.h"

// The HTML5 fragment parse: gumbo's tree turned into MarkupNode. Two corrections go around the
// parser, each leaving every other rule of the HTML5 tree builder to it:
//
//   - End tags of unknown elements. HTML5 closes, for an end tag, every element opened after the
//     open element of that name, unless a special element ("div", "p", "li", …) stands between;
//     with no such element open the end tag is dropped. The parser tells unknown elements apart
//     by kind only, so it closes the innermost open unknown element instead, whatever its name,
//     and later siblings end up inside elements that should be closed. Each such end tag is found
//     in the tree the parser built and the text is mended (the end tags of the elements left
//     open are written before it, or the stray end tag goes), then parsed again.
//   - Start tags of very many attributes. The parser compares each attribute with every one
//     before it, so such a tag reaches it without attributes; they are read apart, a group at a
//     time, and put back on the element.
//
// Contents: names and sets · scanning tags in text · long attribute lists · end-tag recovery ·
// conversion · the parse.

#include "base/ascii.h"
#include "base/parse_arena.h"
#include "talvoapps/src/controls/ryx_text.h"
#include "talvoapps/src/controls/ryx_warnings.h"
#include "talvoapps/src/document/start_tag_scanner.h"
#include "talvoapps/src/document/tag_sets.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace talvoapps {

namespace {

using RyxText::lowerAscii;

// ---- Names and sets -----------------------------------------------------------------------

/// Attributes of one start tag past which the tag's attributes are read apart.
constexpr std::size_t kParsedAttributeLimit = 64;

/// Parses of one text that end-tag recovery may ask for; past them the parser's tree stands.
constexpr int kMaxRecoveryRounds = 8;

/// HTML's special elements: an end tag of another name never closes past one of them.
constexpr std::array<std::string_view, 84> kSpecialHtmlTags = {
    "address",  "applet",   "area",     "article", "aside",   "base",     "basefont",   "bgsound", "blockquote",
    "body",     "br",       "button",   "caption", "center",  "col",      "colgroup",   "dd",      "details",
    "dir",      "div",      "dl",       "dt",      "embed",   "fieldset", "figcaption", "figure",  "footer",
    "form",     "frame",    "frameset", "h1",      "h2",      "h3",       "h4",         "h5",      "h6",
    "head",     "header",   "hgroup",   "hr",      "html",    "iframe",   "img",        "input",   "keygen",
    "li",       "link",     "listing",  "main",    "marquee", "menu",     "meta",       "nav",     "noembed",
    "noframes", "noscript", "object",   "ol",      "p",       "param",    "plaintext",  "pre",     "script",
    "search",   "section",  "select",   "source",  "style",   "summary",  "table",      "tbody",   "td",
    "template", "textarea", "tfoot",    "th",      "thead",   "title",    "tr",         "track",   "ul",
    "wbr",      "xmp",      "image"};
constexpr std::array<std::string_view, 6> kSpecialMathTags = {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"};
constexpr std::array<std::string_view, 3> kSpecialSvgTags = {"foreignobject", "desc", "title"};

/// Elements whose closing by an end tag leaves them to be opened again (HTML's formatting elements).
constexpr std::array<std::string_view, 14> kFormattingTags = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                                              "nobr", "s", "small", "strike", "strong", "tt",   "u"};

/// Elements whose content the tokenizer reads as text, up to their own end tag.
constexpr std::array<std::string_view, 10> kRawTextTags = {"script", "style",   "textarea", "title",    "xmp",
                                                           "iframe", "noembed", "noframes", "noscript", "plaintext"};

std::string_view pieceText(const GumboStringPiece& piece) {
    return piece.data ? std::string_view(piece.data, piece.length) : std::string_view();
}

std::string elementName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return lowerAscii(pieceText(piece));
}

bool isElement(const GumboNode* node) {
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

bool isUnknownHtml(const GumboNode& node) {
    return node.v.element.tag == GUMBO_TAG_UNKNOWN && node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool isSpecial(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    if (element.tag == GUMBO_TAG_UNKNOWN) return false;
    const std::string_view name = gumbo_normalized_tagname(element.tag);
    switch (element.tag_namespace) {
    case GUMBO_NAMESPACE_HTML: return inSet(kSpecialHtmlTags, name);
    case GUMBO_NAMESPACE_MATHML: return inSet(kSpecialMathTags, name);
    case GUMBO_NAMESPACE_SVG: return inSet(kSpecialSvgTags, name);
    }
    return false;
}

// ---- Scanning tags in text ----------------------------------------------------------------

/// Where the text after `from` holds the end tag "</name" of a raw text element (any case), or npos.
std::size_t rawTextEnd(std::string_view text, std::size_t from, std::string_view name) {
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        if (after > text.size() || lowerAscii(text.substr(at + 2, name.size())) != name) continue;
        if (after == text.size() || base::isHtmlSpace(text[after]) || text[after] == '/' || text[after] == '>')
            return at;
    }
    return std::string_view::npos;
}

/// Calls `visit(lt, tag)` for every start tag of the text outside comments and raw text, in
/// order. Erring towards leaving text alone: a stretch that might not be markup is passed over.
template <typename Visit>
void forEachStartTag(std::string_view text, const Visit& visit) {
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt)) {
        std::string_view rest = text.substr(lt);
        std::size_t next = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            next = text.find("-->", lt + 2);
            next = next == std::string_view::npos ? next : next + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            next = text.find("]]>", lt + 9);
            next = next == std::string_view::npos ? next : next + 3;
        } else if (rest.size() > 2 && rest[1] == '/' && std::isalpha(static_cast<unsigned char>(rest[2]))) {
            std::optional<ScannedTag> tag = StartTagScanner::scan(text, lt + 2);
            if (!tag) return;
            next = tag->end;
        } else if (rest.starts_with("<!") || rest.starts_with("<?") || rest.starts_with("</")) {
            next = text.find('>', lt + 2);
            next = next == std::string_view::npos ? next : next + 1;
        } else if (rest.size() > 1 && std::isalpha(static_cast<unsigned char>(rest[1]))) {
            std::optional<ScannedTag> tag = StartTagScanner::scan(text, lt + 1);
            if (!tag) return;
            next = tag->end;
            const std::string name = lowerAscii(text.substr(lt + 1, tag->nameEnd - lt - 1));
            visit(lt, *tag);
            if (inSet(kRawTextTags, name) && !tag->selfClosing)
                next = name == "plaintext" ? std::string_view::npos : rawTextEnd(text, next, name);
        } else {
            next = lt + 1;
        }
        if (next == std::string_view::npos) return;
        lt = next;
    }
}

// ---- Long attribute lists -----------------------------------------------------------------

/// The attributes of a start tag that reaches the parser without them, by where the tag starts.
struct LongTag {
    std::size_t offset = 0;
    TagAttributes attributes;
};

using base::ParseArena;

/// The root of an HTML5 fragment parse (context `div`) of `text`, its memory drawn from `arena`.
GumboOutput* parseWithArena(std::string_view text, ParseArena& arena) {
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;
    // Everything the parser allocates comes from the arena, so the output is not destroyed node by
    // node: the arena releases it all when it goes.
    options.allocator = ParseArena::allocate;
    options.deallocator = ParseArena::release;
    options.userdata = &arena;
    return gumbo_parse_with_options(&options, text.data(), text.size());
}

/// Appends the attributes of `text` (attribute text as it stands in a start tag) to `into`, the
/// parser reading names and values; a name already held keeps its first value.
void readAttributes(std::string_view text, TagAttributes& into) {
    ParseArena arena;
    std::string tag = "<p ";
    tag.append(text).append(">");
    GumboOutput* output = parseWithArena(tag, arena);
    if (!output || !isElement(output->root)) return;
    const GumboVector& nodes = output->root->v.element.children;
    for (unsigned i = 0; i < nodes.length; ++i) {
        const auto* node = static_cast<const GumboNode*>(nodes.data[i]);
        if (!isElement(node)) continue;
        const GumboVector& attributes = node->v.element.attributes;
        for (unsigned a = 0; a < attributes.length; ++a) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[a]);
            if (!into.contains(attribute->name)) into.set(attribute->name, attribute->value ? attribute->value : "");
        }
        return;
    }
}

/// Takes the attributes out of every start tag of `text` that has more than the parser handles
/// well, leaving "<name>" (or "<name/>"), and answers them by the tag's new offset.
std::vector<LongTag> takeLongAttributeLists(std::string& text) {
    struct Found {
        std::size_t lt;
        ScannedTag tag;
        std::vector<ScannedAttribute> attributes;
    };
    std::vector<Found> found;
    forEachStartTag(text, [&](std::size_t lt, const ScannedTag& tag) {
        if (tag.attributeCount <= kParsedAttributeLimit) return;
        Found item{lt, tag, {}};
        item.attributes.reserve(tag.attributeCount);
        StartTagScanner::scan(text, lt + 1, &item.attributes);
        found.push_back(std::move(item));
    });
    if (found.empty()) return {};

    std::vector<LongTag> longTags;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Found& item : found) {
        const ScannedTag& tag = item.tag;
        const std::size_t attributesEnd = tag.end - (tag.selfClosing ? 2 : 1);
        const std::vector<ScannedAttribute>& read = item.attributes;
        LongTag longTag;
        longTag.attributes.reserve(read.size());
        for (std::size_t first = 0; first < read.size(); first += kParsedAttributeLimit) {
            const std::size_t from = read[first].nameStart;
            const std::size_t last = first + kParsedAttributeLimit;
            const std::size_t to = last < read.size() ? read[last].nameStart : attributesEnd;
            readAttributes(std::string_view(text).substr(from, to - from), longTag.attributes);
        }
        out.append(text, copied, tag.nameEnd - copied);
        longTag.offset = out.size() - (tag.nameEnd - item.lt);
        out.append(tag.selfClosing ? "/>" : ">");
        copied = tag.end;
        longTags.push_back(std::move(longTag));
    }
    out.append(text, copied);
    text = std::move(out);
    return longTags;
}

// ---- End-tag recovery ---------------------------------------------------------------------

/// One change to the text: `erase` characters at `offset` replaced by `insert`.
struct TextEdit {
    std::size_t offset = 0;
    std::size_t erase = 0;
    std::string insert;
};

/// The name of an end tag's text as written ("</Row >" → "Row").
std::string_view endTagName(std::string_view endTag) {
    std::size_t end = 2;
    while (end < endTag.size() && !base::isHtmlSpace(endTag[end]) && endTag[end] != '/' && endTag[end] != '>') ++end;
    return endTag.substr(2, end - 2);
}

/// An unknown element the parser closed with the end tag of another unknown name.
struct MisclosedElement {
    const GumboNode* node = nullptr;
    std::size_t endOffset = 0;
    std::string endName;
};

std::vector<MisclosedElement> misclosedElements(const GumboNode& root) {
    std::vector<MisclosedElement> found;
    std::vector<const GumboNode*> pending{&root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (isElement(child)) pending.push_back(child);
        }
        if (!isUnknownHtml(*node)) continue;
        std::string_view endTag = pieceText(node->v.element.original_end_tag);
        if (!endTag.starts_with("</")) continue;
        GumboStringPiece startName = node->v.element.original_tag;
        gumbo_tag_from_original_text(&startName);
        if (base::equalsIgnoringAsciiCase(endTagName(endTag), pieceText(startName))) continue;
        std::string endName = lowerAscii(endTagName(endTag));
        if (endName.empty() ||
            gumbo_tagn_enum(endName.data(), static_cast<unsigned>(endName.size())) != GUMBO_TAG_UNKNOWN)
            continue;
        found.push_back({node, node->v.element.end_pos.offset, std::move(endName)});
    }
    std::sort(found.begin(), found.end(),
              [](const MisclosedElement& a, const MisclosedElement& b) { return a.endOffset < b.endOffset; });
    return found;
}

bool movedByTheParser(const GumboNode& node) {
    constexpr unsigned moved = GUMBO_INSERTION_FOSTER_PARENTED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED |
                               GUMBO_INSERTION_ADOPTION_AGENCY_CLONED |
                               GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT;
    return (node.parse_flags & moved) != 0;
}

/// The edits that make the parser treat the first misclosing end tags as HTML5 does, as many as
/// can be told from this tree: an edit changes what the parser sees afterwards, so once an edit
/// leaves the tree past it unlike the mended one, the next round's parse finds the rest.
std::vector<TextEdit> endTagRepairs(const GumboNode& root, std::string_view text) {
    std::vector<TextEdit> edits;
    // Elements the accepted edits close that this tree keeps open, and the first place where the
    // parser closed one of them here: past it this tree no longer tells what the text means.
    std::unordered_set<const GumboNode*> closedByEdits;
    std::size_t horizon = text.size() + 1;
    std::size_t steps = 0;
    const std::size_t stepBudget = 4 * text.size() + 64;

    for (const MisclosedElement& element : misclosedElements(root)) {
        if (element.endOffset >= horizon) break;
        // HTML5's walk from the innermost open element: up to the element of the end tag's name,
        // or to a special element, which keeps the end tag from closing anything.
        std::vector<std::string> leftOpen; // unknown elements to close before the end tag
        const GumboNode* matched = nullptr;
        bool unsure = false;
        bool touchesEdits = false;
        for (const GumboNode* node = element.node; isElement(node); node = node->parent) {
            if (++steps > stepBudget) return edits;
            touchesEdits = touchesEdits || closedByEdits.contains(node);
            if (movedByTheParser(*node)) {
                unsure = true;
                break;
            }
            if (node != element.node && isUnknownHtml(*node) && elementName(node->v.element) == element.endName) {
                matched = node;
                break;
            }
            if (node != element.node && isSpecial(*node)) break;
            if (isUnknownHtml(*node)) {
                leftOpen.push_back(elementName(node->v.element));
                unsure = unsure || leftOpen.back().empty();
            }
        }
        if (touchesEdits) break;
        if (unsure) continue;
        std::string_view endTag = pieceText(element.node->v.element.original_end_tag);
        if (!matched) {
            edits.push_back({element.endOffset, endTag.size(), {}});
            break; // a dropped end tag leaves open what this tree closed
        }
        TextEdit edit{element.endOffset, 0, {}};
        for (const std::string& name : leftOpen) edit.insert.append("</").append(name).append(">");
        edits.push_back(std::move(edit));
        // What the edit closes beyond this tree: the element's ancestors up to the match.
        bool formatting = false;
        for (const GumboNode* node = element.node->parent; isElement(node); node = node->parent) {
            closedByEdits.insert(node);
            formatting = formatting || (node->v.element.tag != GUMBO_TAG_UNKNOWN &&
                                        inSet(kFormattingTags, gumbo_normalized_tagname(node->v.element.tag)));
            const std::size_t closedAt = node->v.element.end_pos.offset;
            horizon = std::min(horizon, closedAt > element.endOffset ? closedAt : element.endOffset + 1);
            if (node == matched) break;
        }
        // Formatting elements closed early are opened again later, which this tree cannot show.
        if (formatting) break;
    }
    return edits;
}

/// Applies `edits` (in ascending offsets) to the text and moves the long tags after each one.
void applyEdits(std::string& text, const std::vector<TextEdit>& edits, std::vector<LongTag>& longTags) {
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        text.replace(edit->offset, edit->erase, edit->insert);
        for (LongTag& longTag : longTags) {
            if (longTag.offset > edit->offset) longTag.offset = longTag.offset + edit->insert.size() - edit->erase;
        }
    }
}

// ---- Conversion ---------------------------------------------------------------------------

struct Conversion {
    const char* buffer = nullptr;
    const std::vector<LongTag>& longTags;
    const std::vector<std::string>& textRuns; // the runs the parsed text stands in for

    /// The attributes taken out of the element's start tag, or null.
    const TagAttributes* longAttributes(const GumboElement& element) const {
        if (longTags.empty() || !element.original_tag.data || element.original_tag.length == 0) return nullptr;
        const auto offset = static_cast<std::size_t>(element.original_tag.data - buffer);
        auto found = std::lower_bound(longTags.begin(), longTags.end(), offset,
                                      [](const LongTag& tag, std::size_t at) { return tag.offset < at; });
        return found != longTags.end() && found->offset == offset ? &found->attributes : nullptr;
    }
};

void convertChildren(const GumboVector& children, MarkupNode& into, int depth, const Conversion& conversion);

MarkupNode convertNode(const GumboNode& node, int depth, const Conversion& conversion) {
    MarkupNode out;
    switch (node.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        out.kind = MarkupNode::Kind::element;
        out.name = elementName(node.v.element);
        if (const TagAttributes* taken = conversion.longAttributes(node.v.element)) {
            out.attributes = *taken;
            if (!conversion.textRuns.empty()) {
                for (const auto& [name, value] : *taken)
                    out.attributes.set(name, TagManager::restoreTextRuns(value, conversion.textRuns));
            }
        } else {
            const GumboVector& attributes = node.v.element.attributes;
            for (unsigned i = 0; i < attributes.length; ++i) {
                auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
                if (out.attributes.contains(attribute->name)) continue;
                const char* value = attribute->value ? attribute->value : "";
                out.attributes.set(attribute->name, conversion.textRuns.empty()
                                                        ? std::string(value)
                                                        : TagManager::restoreTextRuns(value, conversion.textRuns));
            }
        }
        convertChildren(node.v.element.children, out, depth + 1, conversion);
        break;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out.kind = MarkupNode::Kind::text;
        if (node.v.text.text)
            out.text = conversion.textRuns.empty() ? std::string(node.v.text.text)
                                                   : TagManager::restoreTextRuns(node.v.text.text, conversion.textRuns);
        break;
    case GUMBO_NODE_COMMENT:
        out.kind = MarkupNode::Kind::comment;
        out.text = node.v.text.text ? node.v.text.text : "";
        break;
    default: out.kind = MarkupNode::Kind::other; break;
    }
    return out;
}

void convertChildren(const GumboVector& children, MarkupNode& into, int depth, const Conversion& conversion) {
    // Nesting deeper than any real document is left out rather than risking the stack.
    if (depth > TagManager::kMaxNesting) return;
    into.children.reserve(children.length);
    for (unsigned i = 0; i < children.length; ++i)
        into.children.push_back(convertNode(*static_cast<const GumboNode*>(children.data[i]), depth, conversion));
}

/// Where the text first has more than `limit` elements open at once, by a quick scan of its tags
/// (comments skipped, void elements not counted; "/>" counts as open, since the parser keeps HTML
/// elements written that way open); npos when it never does.
std::size_t openElementOverflow(std::string_view text, int limit) {
    int open = 0;
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = text.find("-->", i + 4);
            if (i == std::string_view::npos) return std::string_view::npos;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '/') {
            open = std::max(0, open - 1);
            continue;
        }
        std::size_t nameEnd = i + 1;
        while (nameEnd < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '-'))
            ++nameEnd;
        if (nameEnd == i + 1) continue;
        std::size_t close = text.find('>', nameEnd);
        if (close == std::string_view::npos) return std::string_view::npos;
        if (TagManager::isVoidElement(text.substr(i + 1, nameEnd - i - 1))) continue;
        if (++open > limit) return i;
    }
    return std::string_view::npos;
}

} // namespace

// ---- The parse ----------------------------------------------------------------------------

MarkupNode TagManager::parseFragment(std::string_view input) {
    if (std::size_t cut = openElementOverflow(input, kMaxOpenElements); cut != std::string_view::npos) {
        RyxWarnings::warn(RyxWarningKind::tag, "<document> nests more than " + std::to_string(kMaxOpenElements) +
                                                   " elements; the markup past that depth was left out");
        input = input.substr(0, cut);
    }
    // Blank runs between tags would only become dropped text nodes: the parser is handed the text
    // without them, and with the other runs there stood in for.
    ParserText parserText = textForParser(input);
    std::string& text = parserText.text;
    std::vector<LongTag> longTags = takeLongAttributeLists(text);

    MarkupNode fragment;
    fragment.kind = MarkupNode::Kind::fragment;
    for (int round = 1;; ++round) {
        ParseArena arena;
        GumboOutput* output = parseWithArena(text, arena);
        if (!output || !isElement(output->root)) return fragment;
        if (round < kMaxRecoveryRounds) {
            std::vector<TextEdit> edits = endTagRepairs(*output->root, text);
            if (!edits.empty()) {
                applyEdits(text, edits, longTags);
                continue;
            }
        }
        convertChildren(output->root->v.element.children, fragment, 1,
                        Conversion{text.data(), longTags, parserText.runs});
        return fragment;
    }
}

} // namespace talvoapps
