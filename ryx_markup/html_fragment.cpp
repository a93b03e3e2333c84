#include "ryx_markup/html_fragment.h"

#include "base/ascii.h"
#include "base/parse_arena.h"
#include "ryx_markup/start_tag_scanner.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace ryx_markup {

namespace {

/// Parses of one text that the mending may ask for; past them the parser's tree stands.
constexpr int kMaxRounds = 8;

template <std::size_t N>
bool inSet(const std::array<std::string_view, N>& set, std::string_view name) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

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

std::string_view pieceText(const GumboStringPiece& piece) {
    return piece.data ? std::string_view(piece.data, piece.length) : std::string_view();
}

std::string nameOf(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return base::toLowerAscii(pieceText(piece));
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
        std::string endName = base::toLowerAscii(endTagName(endTag));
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
std::vector<MarkupEdit> endTagRepairs(const GumboNode& root, std::string_view text) {
    std::vector<MarkupEdit> edits;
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
            if (node != element.node && isUnknownHtml(*node) && nameOf(node->v.element) == element.endName) {
                matched = node;
                break;
            }
            if (node != element.node && isSpecial(*node)) break;
            if (isUnknownHtml(*node)) {
                leftOpen.push_back(nameOf(node->v.element));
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
        MarkupEdit edit{element.endOffset, 0, {}};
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

} // namespace

void dropRepeatedBareAttributes(std::string& text) {
    // A tag of many attributes is read by name; a short one is compared name by name.
    constexpr std::size_t kComparedAttributes = 16;
    std::vector<ScannedAttribute> attributes;
    std::unordered_set<std::string> names;
    StartTagScanner::forEachStartTag(text, [&](std::size_t lt, const ScannedTag& tag) {
        if (tag.attributeCount < 2) return;
        attributes.clear();
        names.clear();
        StartTagScanner::scan(text, lt + 1, &attributes);
        const std::string_view view = text;
        for (std::size_t i = 1; i < attributes.size(); ++i) {
            const ScannedAttribute& attribute = attributes[i];
            bool repeated = false;
            if (attributes.size() <= kComparedAttributes) {
                for (std::size_t j = 0; j < i && !repeated; ++j)
                    repeated = base::equalsIgnoringAsciiCase(attributes[j].name(view), attribute.name(view));
            } else {
                if (i == 1) names.insert(base::toLowerAscii(attributes[0].name(view)));
                repeated = !names.insert(base::toLowerAscii(attribute.name(view))).second;
            }
            if (!repeated || attribute.hasValue) continue;
            // The parser drops a repeated attribute; white space of its length leaves it out the
            // same way and every offset after it where it was.
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(attribute.nameStart),
                      text.begin() + static_cast<std::ptrdiff_t>(attribute.nameEnd), ' ');
        }
    });
}

void blankLongAttributeLists(std::string& text) {
    // The attributes the tree builder looks at: an input's type inside a table, the encoding of
    // MathML's annotation-xml, and a font's colour, face and size in foreign content.
    static constexpr std::string_view kShapingAttributes[] = {"type", "encoding", "color", "face", "size"};
    std::vector<ScannedAttribute> attributes;
    StartTagScanner::forEachStartTag(text, [&](std::size_t lt, const ScannedTag& tag) {
        if (tag.attributeCount <= kParsedAttributesAtOnce) return;
        attributes.clear();
        StartTagScanner::scan(text, lt + 1, &attributes);
        const std::string_view view = text;
        for (std::size_t i = kParsedAttributesAtOnce; i < attributes.size(); ++i) {
            const ScannedAttribute& attribute = attributes[i];
            const std::string_view name = attribute.name(view);
            if (std::any_of(std::begin(kShapingAttributes), std::end(kShapingAttributes),
                            [&](std::string_view shaping) { return base::equalsIgnoringAsciiCase(name, shaping); }))
                continue;
            const std::size_t end =
                attribute.hasValue ? attribute.valueEnd + (attribute.quote == ScannedAttribute::Quote::none ? 0 : 1)
                                   : attribute.nameEnd;
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(attribute.nameStart),
                      text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        }
    });
}

GumboOutput* parseHtmlFragment(std::string& text, base::ParseArena& arena) {
    // The parser records no errors: each of its tree errors copies the whole stack of open
    // elements, which made memory grow with the square of the nesting. Without recording, it
    // keeps the name of a repeated attribute without a value and glues it to the next name
    // (<a y y z> gave "yz"), so those repeats are left out of the text first, as HTML drops them.
    dropRepeatedBareAttributes(text);
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;
    options.allocator = base::ParseArena::allocate;
    options.deallocator = base::ParseArena::release;
    options.userdata = &arena;
    return gumbo_parse_with_options(&options, text.data(), text.size());
}

bool isHtmlElement(const GumboNode* node) { return isElement(node); }

std::string htmlElementName(const GumboNode& element) { return nameOf(element.v.element); }

MendedHtmlFragment::MendedHtmlFragment(std::string text, const std::function<void(const MarkupEdit&)>& onEdit)
    : text_(std::move(text)) {
    for (int round = 1;; ++round) {
        // Each round's tree is read from a fresh arena: the last one is the one kept.
        arena_ = std::make_unique<base::ParseArena>();
        GumboOutput* output = parseHtmlFragment(text_, *arena_);
        if (!output || !isElement(output->root)) return;
        if (round < kMaxRounds) {
            const std::vector<MarkupEdit> edits = endTagRepairs(*output->root, text_);
            if (!edits.empty()) {
                for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
                    text_.replace(edit->offset, edit->erase, edit->insert);
                    if (onEdit) onEdit(*edit);
                }
                continue;
            }
        }
        root_ = output->root;
        return;
    }
}

MendedHtmlFragment::~MendedHtmlFragment() = default;

} // namespace ryx_markup
