#include "talvoapps/src/document/response_select.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "base/ascii.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/document/tag_manager.h"

#include <gumbo.h>

#include <array>
#include <memory>
#include <span>

namespace talvoapps {

namespace {

/// HTML elements written without an end tag.
constexpr std::array<std::string_view, 14> kVoidTags = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                        "input", "link", "meta", "param", "source", "track", "wbr"};
/// Elements whose text is written as it stands (the parser read it raw).
constexpr std::array<std::string_view, 6> kRawTextTags = {"script", "style", "xmp", "iframe", "noembed", "noframes"};

bool inList(std::string_view name, std::span<const std::string_view> list) {
    for (std::string_view entry : list) {
        if (entry == name) return true;
    }
    return false;
}

bool isElement(const GumboNode* node) {
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return base::toLowerAscii(std::string_view(piece.data ? piece.data : "", piece.data ? piece.length : 0));
}

const char* attributeValue(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

void appendEscapedText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

void appendAttributes(std::string& out, const GumboElement& element) {
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out.append(" ").append(attribute->name).append("=\"");
        out += ResponseSelect::escape(attribute->value);
        out += '"';
    }
}

void appendNode(std::string& out, const GumboNode* node, bool rawText);

void appendChildren(std::string& out, const GumboElement& element, bool rawText) {
    for (unsigned i = 0; i < element.children.length; ++i) {
        appendNode(out, static_cast<const GumboNode*>(element.children.data[i]), rawText);
    }
}

void appendNode(std::string& out, const GumboNode* node, bool rawText) {
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        if (rawText) {
            out += node->v.text.text;
        } else {
            appendEscapedText(out, node->v.text.text);
        }
        return;
    case GUMBO_NODE_COMMENT: out.append("<!--").append(node->v.text.text).append("-->"); return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        const std::string name = tagName(element);
        out.append("<").append(name);
        appendAttributes(out, element);
        out += '>';
        const bool isVoid = element.tag_namespace == GUMBO_NAMESPACE_HTML && inList(name, kVoidTags);
        if (isVoid) return;
        appendChildren(out, element, inList(name, kRawTextTags));
        out.append("</").append(name).append(">");
        return;
    }
    case GUMBO_NODE_DOCUMENT: return;
    }
}

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

/// Markup with its sigil tags rewritten and self-closing tags expanded, parsed as a fragment. The
/// parse points into its text (the names of unknown tags), so the two are kept together.
struct ParsedFragment {
    std::unique_ptr<const std::string> text;
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output; // goes before the text
    explicit operator bool() const { return output != nullptr; }
    GumboOutput* operator->() const { return output.get(); }
};

ParsedFragment parseFragment(std::string_view markup) {
    ParsedFragment parsed;
    parsed.text = std::make_unique<const std::string>(
        TagManager::expandSelfClosingTags(ControlFlowTags::rewriteSigilTags(markup)));
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Errors are recorded, though nothing reads them: with recording off, the parser keeps the name of
    // a repeated attribute without a value and glues it to the next name (<a y y z> gave "yz").
    options.max_errors = -1;
    parsed.output.reset(gumbo_parse_with_options(&options, parsed.text->data(), parsed.text->size()));
    return parsed;
}

/// Skips white space, comments and doctype declarations at the front of a text.
std::string_view afterProlog(std::string_view text) {
    while (true) {
        text = base::trimAsciiLeft(text);
        if (text.starts_with("<!--")) {
            const std::size_t end = text.find("-->", 4);
            if (end == std::string_view::npos) return {};
            text.remove_prefix(end + 3);
            continue;
        }
        if (base::startsWithIgnoringAsciiCase(text, "<!doctype")) {
            const std::size_t end = text.find('>');
            if (end == std::string_view::npos) return {};
            text.remove_prefix(end + 1);
            continue;
        }
        return text;
    }
}

} // namespace

std::optional<std::string> ResponseSelect::apply(std::string_view reply, std::optional<std::string_view> selection,
                                                 std::optional<std::string_view> target) {
    if (auto id = cleanId(selection)) return contentOf(reply, *id);
    auto first = firstTarget(target);
    if (!first) return std::nullopt;
    auto id = cleanId(*first);
    if (!id || !isFullAppDocument(reply)) return std::nullopt;
    return contentOf(reply, *id);
}

std::optional<std::string> ResponseSelect::firstTarget(std::optional<std::string_view> target) {
    if (!target) return std::nullopt;
    std::string_view first = base::trimAscii(target->substr(0, target->find(',')));
    if (first == "this") return std::nullopt;
    return std::string(first);
}

std::optional<std::string> ResponseSelect::cleanId(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string id(base::trimAscii(*text));
    if (const std::size_t hash = id.find('#'); hash != std::string::npos) id.erase(hash, 1);
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<std::string> ResponseSelect::contentOf(std::string_view markup, std::string_view id) {
    const ParsedFragment output = parseFragment(markup);
    if (!output) return std::nullopt;
    const GumboNode* found = findById(output->root, id);
    if (!found) return std::nullopt;
    std::string inner = innerMarkup(found);
    std::string kept;
    const GumboElement& element = found->v.element;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        const std::string_view name = attribute->name;
        if (!name.starts_with("var-") && !name.starts_with("data-")) continue;
        kept.append(" ").append(name).append("=\"").append(escape(attribute->value)).append("\"");
    }
    if (kept.empty()) return inner;
    return "<box" + kept + ">" + inner + "</box>";
}

const GumboNode* ResponseSelect::findById(const GumboNode* node, std::string_view id) {
    if (!isElement(node)) return nullptr;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (!isElement(child)) continue;
        if (matches(child, id)) return child;
        if (const GumboNode* inside = findById(child, id)) return inside;
    }
    return nullptr;
}

bool ResponseSelect::matches(const GumboNode* element, std::string_view id) {
    if (!isElement(element)) return false;
    const char* own = attributeValue(element->v.element, "id");
    if (own && id == own) return true;
    return id == "main" && element->v.element.tag == GUMBO_TAG_MAIN && (!own || !*own);
}

std::string ResponseSelect::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ResponseSelect::innerMarkup(const GumboNode* element) {
    std::string out;
    if (!isElement(element)) return out;
    appendChildren(out, element->v.element, inList(tagName(element->v.element), kRawTextTags));
    return out;
}

std::vector<RyxStreamPart> ResponseSelect::splitUpdates(std::string_view markup) {
    const ParsedFragment output = parseFragment(markup);
    std::vector<RyxStreamPart> parts;
    if (!output || !isElement(output->root)) return parts;
    const GumboVector& children = output->root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_COMMENT || child->type == GUMBO_NODE_DOCUMENT) continue;
        if (isElement(child) && tagName(child->v.element) == "update") {
            const char* target = attributeValue(child->v.element, "target");
            const char* swap = attributeValue(child->v.element, "swap");
            parts.push_back({.update = true,
                             .target = target ? target : "",
                             .swap = swap ? swap : "",
                             .markup = innerMarkup(child)});
            continue;
        }
        std::string kept;
        if (isElement(child)) appendNode(kept, child, false);
        else kept = child->v.text.text;
        parts.push_back({.markup = std::move(kept)});
    }
    return parts;
}

bool isFullAppDocument(std::string_view text) {
    std::string_view rest = afterProlog(text);
    if (!base::startsWithIgnoringAsciiCase(rest, "<app")) return false;
    if (rest.size() == 4) return true;
    const char next = rest[4];
    return next == '>' || next == '/' || base::isAsciiSpace(next);
}

} // namespace talvoapps
