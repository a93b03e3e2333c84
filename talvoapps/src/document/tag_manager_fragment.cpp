#include "talvoapps/src/document/tag_manager.h"

// The HTML5 fragment parse, read quickly where the markup is plain (FragmentParse::followed), else: the tree of the
// mended fragment parse (end tags of unknown elements closed as HTML5 closes them) turned into MarkupNode. One more
// correction goes around the parser: start tags of very many attributes. The parser compares each attribute with every
// one before it, so such a tag reaches it without attributes; they are read apart, a group at a time, and put back on
// the element.
//
// Contents: names and sets · long attribute lists · conversion · the parse.

#include "base/ascii.h"
#include "base/parse_arena.h"
#include "ryx_markup/followed_markup.h"
#include "ryx_markup/html_fragment.h"
#include "ryx_markup/start_tag_scanner.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/fragment_parse.h"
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
#include <vector>

namespace talvoapps {

namespace {

using RyxText::lowerAscii;

// ---- Names and sets -----------------------------------------------------------------------

/// Attributes of one start tag past which the tag's attributes are read apart.
constexpr std::size_t kParsedAttributeLimit = ryx_markup::kParsedAttributesAtOnce;

// ---- Long attribute lists -----------------------------------------------------------------

/// The attributes of a start tag that reaches the parser without them, by where the tag starts.
struct LongTag {
    std::size_t offset = 0;
    TagAttributes attributes;
};

using base::ParseArena;

/// Appends the attributes of `text` (attribute text as it stands in a start tag) to `into`, the
/// parser reading names and values; a name already held keeps its first value.
void readAttributes(std::string_view text, TagAttributes& into) {
    ParseArena arena;
    std::string tag = "<p ";
    tag.append(text).append(">");
    GumboOutput* output = ryx_markup::parseHtmlFragment(tag, arena);
    if (!output || !ryx_markup::isHtmlElement(output->root)) return;
    const GumboVector& nodes = output->root->v.element.children;
    for (unsigned i = 0; i < nodes.length; ++i) {
        const auto* node = static_cast<const GumboNode*>(nodes.data[i]);
        if (!ryx_markup::isHtmlElement(node)) continue;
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
        ryx_markup::ScannedTag tag;
        std::vector<ryx_markup::ScannedAttribute> attributes;
    };
    std::vector<Found> found;
    ryx_markup::StartTagScanner::forEachStartTag(text, [&](std::size_t lt, const ryx_markup::ScannedTag& tag) {
        if (tag.attributeCount <= kParsedAttributeLimit) return;
        Found item{lt, tag, {}};
        item.attributes.reserve(tag.attributeCount);
        ryx_markup::StartTagScanner::scan(text, lt + 1, &item.attributes);
        found.push_back(std::move(item));
    });
    if (found.empty()) return {};

    std::vector<LongTag> longTags;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Found& item : found) {
        const ryx_markup::ScannedTag& tag = item.tag;
        const std::size_t attributesEnd = tag.end - (tag.selfClosing ? 2 : 1);
        const std::vector<ryx_markup::ScannedAttribute>& read = item.attributes;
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
        out.name = ryx_markup::htmlElementName(node);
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
    // Each element counted takes two characters at least.
    if (text.size() / 2 <= static_cast<std::size_t>(limit)) return std::string_view::npos;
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

std::optional<MarkupNode> FragmentParse::followed(std::string_view text) {
    // Deeper nesting is left to the parser's reading, which cuts it off.
    std::optional<ryx_markup::FollowedMarkup> followed = ryx_markup::followMarkup(text, TagManager::kMaxNesting - 1);
    if (!followed) return std::nullopt;
    MarkupNode fragment;
    fragment.kind = MarkupNode::Kind::fragment;
    // Each open element is the last child of the one before it, so a child added to the innermost
    // one never moves the nodes this points to.
    fragment.children.reserve(followed->topLevelCount);
    std::vector<MarkupNode*> open;
    open.reserve(32);
    open.push_back(&fragment);
    // Every range of a step lies within the text.
    auto slice = [&](std::size_t from, std::size_t to) { return std::string_view(text.data() + from, to - from); };
    for (const ryx_markup::MarkupStep& step : followed->steps) {
        if (step.kind == ryx_markup::MarkupStep::Kind::close) {
            open.pop_back();
            continue;
        }
        MarkupNode& node = open.back()->children.emplace_back();
        switch (step.kind) {
        case ryx_markup::MarkupStep::Kind::text:
            node.kind = MarkupNode::Kind::text;
            node.text.assign(slice(step.start, step.end));
            break;
        case ryx_markup::MarkupStep::Kind::comment:
            node.kind = MarkupNode::Kind::comment;
            node.text.assign(slice(step.start, step.end));
            break;
        default: {
            node.name.assign(slice(step.start, step.end));
            for (char& c : node.name) c = base::toLowerAscii(c);
            if (step.attributeCount > 0) node.attributes.reserve(step.attributeCount);
            for (std::size_t i = 0; i < step.attributeCount; ++i) {
                const ryx_markup::ScannedAttribute& attribute = followed->attributes[step.firstAttribute + i];
                std::string name(attribute.name(text));
                for (char& c : name) c = base::toLowerAscii(c);
                // A name already held, in either spelling, keeps its first value.
                if (i == 0 || !node.attributes.contains(name))
                    node.attributes.set(name, std::string(attribute.value(text)));
            }
            if (step.closedAtOnce) break;
            node.children.reserve(step.childCount);
            open.push_back(&node);
            break;
        }
        }
    }
    return fragment;
}

MarkupNode FragmentParse::parsed(std::string_view input) {
    // Blank runs between tags would only become dropped text nodes: the parser is handed the text
    // without them, and with the other runs there stood in for.
    TagManager::ParserText parserText = TagManager::textForParser(input);
    std::string& text = parserText.text;
    std::vector<LongTag> longTags = takeLongAttributeLists(text);

    MarkupNode fragment;
    fragment.kind = MarkupNode::Kind::fragment;
    // The long tags stand after each mend where the mended text has them.
    const ryx_markup::MendedHtmlFragment parse(std::move(text), [&longTags](const ryx_markup::MarkupEdit& edit) {
        for (LongTag& longTag : longTags) {
            if (longTag.offset > edit.offset) longTag.offset = longTag.offset + edit.insert.size() - edit.erase;
        }
    });
    if (!parse.root()) return fragment;
    convertChildren(parse.root()->v.element.children, fragment, 1,
                    Conversion{parse.text().data(), longTags, parserText.runs});
    return fragment;
}

MarkupNode TagManager::parseFragment(std::string_view input) {
    if (std::size_t cut = openElementOverflow(input, kMaxOpenElements); cut != std::string_view::npos) {
        RyxWarnings::warn(RyxWarningKind::tag, "<document> nests more than " + std::to_string(kMaxOpenElements) +
                                                   " elements; the markup past that depth was left out");
        input = input.substr(0, cut);
    }
    if (std::optional<MarkupNode> fragment = FragmentParse::followed(input)) return std::move(*fragment);
    return FragmentParse::parsed(input);
}

} // namespace talvoapps
