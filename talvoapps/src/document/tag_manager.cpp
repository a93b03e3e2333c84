#include "talvoapps/src/document/tag_manager.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/log.h"
#include "base/regex.h"
#include "ryx_markup/markup_parts.h"
#include "ryx_markup/markup_prepasses.h"
#include "ryx_markup/text_check.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/fragment_parse.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/tag_sets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>

namespace talvoapps {

// Contents
//   helpers: blanks, case, fixed name sets
//   MarkupNode
//   hooks
//   includes
//   inline markdown, self-closing tags, dedent
//   records: nodes, elements, edge-text trimming, the parse

namespace {

constexpr std::array<std::string_view, 20> kInlineTags = {"span",      "b",   "strong", "i",     "em",  "u",    "ins",
                                                          "s",         "del", "strike", "small", "a",   "code", "mark",
                                                          "highlight", "sub", "sup",    "abbr",  "kbd", "label"};

constexpr std::array<std::string_view, 6> kRawElements = {"markdown", "pre", "code", "textarea", "script", "style"};

constexpr std::array<std::string_view, 6> kScreenParts = {"app-bar", "drawer-left",           "drawer-right",
                                                          "main",    "bottom-navigation-bar", "notification"};
constexpr std::array<std::string_view, 3> kAppParts = {"config", "screen", "notification"};

constexpr std::array<std::string_view, 32> kBlockTags = {
    "block",      "box",   "div",    "container", "section",    "article", "header",   "footer",
    "nav",        "aside", "figure", "address",   "li",         "p",       "h1",       "h2",
    "h3",         "h4",    "h5",     "h6",        "blockquote", "quote",   "markdown", "pre",
    "figcaption", "ul",    "ol",     "dt",        "dd",         "content", "divider",  "hr"};

using RyxText::isBlank;
using RyxText::lowerAscii;
using RyxText::words;

const base::Regex& compiled(std::string_view pattern, base::RegexOptions options = {}) {
    // Every pattern here is a constant; a failure to compile is a programming error caught by tests.
    // Patterns are looked up by their text (node-based: a pattern stays where it was compiled).
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    thread_local std::unordered_map<std::string, base::Regex, TextHash, std::equal_to<>> cache;
    if (auto found = cache.find(pattern); found != cache.end()) return found->second;
    auto result = base::Regex::compile(pattern, options);
    return cache.emplace(std::string(pattern), result.ok() ? std::move(result.value()) : base::Regex()).first->second;
}

base::Hook<std::shared_ptr<MarkupParseHooks>>& installedHooks() {
    static base::Hook<std::shared_ptr<MarkupParseHooks>> hook("MarkupParseHooks", std::make_shared<MarkupParseHooks>());
    return hook;
}

} // namespace

// MarkupNode

std::string MarkupNode::textContent() const {
    if (kind == Kind::text) return text;
    std::string out;
    for (const MarkupNode& child : children) {
        if (child.kind == Kind::text || child.kind == Kind::element || child.kind == Kind::fragment)
            out += child.textContent();
    }
    return out;
}

// Hooks

MarkupParseHooks::~MarkupParseHooks() = default;

void MarkupParseHooks::expandUserTags(MarkupNode&) {}

void MarkupParseHooks::registerGlobals(const TagAttributes&) {}

void MarkupParseHooks::registerDatabase(const MarkupNode&) {}

bool MarkupParseHooks::isBlock(std::string_view tag, std::string_view style,
                               std::optional<std::string_view> display) const {
    if (display) {
        if (*display == "block") return true;
        if (*display == "inline") return false;
    }
    for (std::string_view token : words(style)) {
        if (token == "block" || token == "flex" || token == "grid") return true;
        if (token == "inline" || token == "inline-block" || token == "inline-flex" || token == "inline-grid")
            return false;
    }
    if (tag == "text") {
        for (std::string_view token : words(style)) {
            std::string_view last = token.substr(token.rfind(':') == std::string_view::npos ? 0 : token.rfind(':') + 1);
            if (last == "text-center" || last == "text-right" || last == "text-justify" || last == "text-end")
                return true;
        }
    }
    return inSet(kBlockTags, tag);
}

std::string MarkupParseHooks::resolvePath(std::string_view reference) const { return std::string(reference); }

std::optional<std::size_t> MarkupParseHooks::lastExpansionTaken() const { return std::nullopt; }

std::optional<std::size_t> MarkupParseHooks::expandUserTagsInPart(MarkupNode&) { return std::nullopt; }

std::optional<std::uint64_t> MarkupParseHooks::plainReading() const { return std::nullopt; }

MarkupParseHooks& TagManager::hooks() { return *installedHooks().get(); }

void TagManager::setHooks(std::shared_ptr<MarkupParseHooks> hooks) { installedHooks().set(std::move(hooks)); }

bool TagManager::isInlineTag(std::string_view tag) {
    // Asked of nearly every record.
    static constexpr NameSet kInline(kInlineTags);
    return kInline.contains(tag);
}

bool TagManager::isVoidElement(std::string_view tag) { return ryx_markup::isVoidElement(tag); }

std::span<const std::string_view> TagManager::inlineTags() { return kInlineTags; }

std::span<const std::string_view> TagManager::voidElements() { return ryx_markup::voidElements(); }

// Includes

std::string TagManager::includeRoot(const IncludeLoader& loader) {
    std::string root = loader.root();
    if (root.size() > 1 && root.ends_with('/')) root.pop_back();
    return root;
}

std::string TagManager::resolveIncludePath(std::string_view path, std::string_view base, std::string_view root) {
    std::string_view p = base::trimAscii(path);
    if (p.starts_with("file://")) p.remove_prefix(7);
    else if (p.starts_with("file:")) p.remove_prefix(5);

    std::string scoped = hooks().resolvePath(p);
    p = scoped;

    std::vector<std::string_view> segments;
    auto add = [&](std::string_view segment) {
        if (segment.empty() || segment == ".") return;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            return;
        }
        segments.push_back(segment);
    };
    std::string rootPrefix = root == "/" ? std::string("/") : std::string(root) + "/";
    bool baseInsideRoot = base == root || base.starts_with(rootPrefix);
    if (!p.starts_with('/') && baseInsideRoot && base.size() > root.size()) {
        for (std::string_view segment : base::splitAt(base.substr(root.size()), '/')) add(segment);
    }
    for (std::string_view segment : base::splitAt(p, '/')) add(segment);

    std::string out(root);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0 || !out.ends_with('/')) out += '/';
        out += segments[i];
    }
    return out;
}

namespace {

constexpr std::string_view kUrlIncludeParagraph =
    "<p style=\"color: red;\">Error: Base URL not configured for URL includes</p>";

/// `text` written as markup that reads back as that text: the characters of tags and character
/// references, and those inline markdown would rewrite, as character references.
std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '*': out += "&#42;"; break;
        case '_': out += "&#95;"; break;
        case '`': out += "&#96;"; break;
        case '[': out += "&#91;"; break;
        case ']': out += "&#93;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string couldNotLoadParagraph(std::string_view path) {
    return "<p style=\"color: red;\">Error: Could not load include file: " + escapedText(path) + "</p>";
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

struct IncludeRun {
    std::shared_ptr<IncludeLoader> loader;
    std::string root;
    int loaded = 0;
    std::size_t bytes = 0;
};

base::Task<std::string> expandIncludes(std::string text, std::shared_ptr<IncludeRun> run, std::string base,
                                       std::vector<std::string> chain) {
    const base::Regex& pattern = compiled(R"re(<include\s+(file|url)="([^"]+)"\s*/?>)re", {.caseInsensitive = true});
    while (auto match = pattern.search(text)) {
        std::string replacement;
        if (lowerAscii(match->text(text, 1)) == "url") {
            replacement = kUrlIncludeParagraph;
        } else {
            std::string resolved = TagManager::resolveIncludePath(match->text(text, 2), base, run->root);
            // A file already on the chain would include itself again without end; so would a chain
            // deeper than any real document needs.
            bool refused = std::find(chain.begin(), chain.end(), resolved) != chain.end() ||
                           static_cast<int>(chain.size()) >= TagManager::kMaxIncludeDepth ||
                           ++run->loaded > TagManager::kMaxIncludes;
            std::optional<std::string> loaded;
            if (!refused) {
                try {
                    base::Result<std::string> result = co_await run->loader->load(resolved);
                    if (result.ok() && (run->bytes += result.value().size()) <= TagManager::kMaxIncludedBytes)
                        loaded = std::move(result.value());
                } catch (const std::exception& error) {
                    base::log("TagManager", "include " + resolved + ": " + error.what());
                }
            }
            if (loaded) {
                std::vector<std::string> inner = chain;
                inner.push_back(resolved);
                replacement = co_await expandIncludes(std::move(*loaded), run, folderOf(resolved), std::move(inner));
            } else {
                replacement = couldNotLoadParagraph(resolved);
            }
        }
        text.replace(match->start(), match->end() - match->start(), replacement);
    }
    co_return text;
}

} // namespace

base::Task<std::string> TagManager::preprocessIncludes(std::string text, std::shared_ptr<IncludeLoader> loader,
                                                       std::optional<std::string> basePath) {
    if (!loader) co_return text;
    auto run = std::make_shared<IncludeRun>();
    run->root = includeRoot(*loader);
    run->loader = std::move(loader);
    std::string base = basePath ? *basePath : run->root;
    co_return co_await expandIncludes(std::move(text), run, std::move(base), {});
}

// Inline markdown, self-closing tags, dedent

namespace {

std::string convertMarkdownRun(std::string text) {
    text = compiled(R"(\[([^\]]+)\]\(([^)\s]+)\))").replaceAll(text, "<a href=\"$2\">$1</a>");
    text = compiled(R"(\*\*(?!\s)([^*]+?)(?<!\s)\*\*)").replaceAll(text, "<b>$1</b>");
    text = compiled(R"((?<![*\w])\*(?!\s)([^*]+?)(?<!\s)\*(?![*\w]))").replaceAll(text, "<i>$1</i>");
    text = compiled(R"((?<![_\w])_(?!\s)([^_]+?)(?<!\s)_(?![_\w]))").replaceAll(text, "<i>$1</i>");
    text = compiled(R"(`([^`]+)`)").replaceAll(text, "<code>$1</code>");
    return text;
}

// The name of a tag's text as written ("<Row style=..>", "</row>"): a letter, then word characters
// and dashes; none when the text is not a tag. Compared without regard to case.
std::optional<std::string_view> markupTagName(std::string_view tag) {
    std::size_t at = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
    if (at >= tag.size() || !std::isalpha(static_cast<unsigned char>(tag[at]))) return std::nullopt;
    std::size_t end = at;
    while (end < tag.size()) {
        const unsigned char c = static_cast<unsigned char>(tag[end]);
        if (c >= 0x80) {
            // Letters beyond ASCII count as word characters too.
            auto match = compiled(R"(^<(/?)([A-Za-z][\w-]*))").search(tag);
            return match ? std::optional<std::string_view>(match->text(tag, 2)) : std::nullopt;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && c != '_' && c != '-')
            break;
        ++end;
    }
    return tag.substr(at, end - at);
}

bool isRawElement(std::string_view name) {
    for (std::string_view raw : kRawElements) {
        if (base::equalsIgnoringAsciiCase(name, raw)) return true;
    }
    return false;
}

// Whether a stretch of text may hold inline markdown: a star, an underscore, a back quote or "](".
bool mayHoldMarkdown(std::string_view text) {
    static constexpr std::array<bool, 256> kMarks = [] {
        std::array<bool, 256> marks{};
        marks['*'] = marks['_'] = marks['`'] = marks[']'] = true;
        return marks;
    }();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!kMarks[static_cast<unsigned char>(text[at])]) continue;
        if (text[at] != ']' || (at + 1 < text.size() && text[at + 1] == '(')) return true;
    }
    return false;
}

std::string convertMarkdownInText(std::string_view text) {
    if (!mayHoldMarkdown(text)) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (const base::RegexMatch& match : compiled(R"(@\{[^{}]*\})").findAll(text)) {
        out += convertMarkdownRun(std::string(text.substr(copied, match.start() - copied)));
        out += match.text(text);
        copied = match.end();
    }
    out += convertMarkdownRun(std::string(text.substr(copied)));
    return out;
}

} // namespace

namespace {

// Whether some mark of inline markdown (a star, an underscore, a back quote, "](") stands in the
// text between tags, where `preprocessMarkdown` reads it. Its stretches run from a ">" to the next
// "<", and a tag from a "<" to the next ">", so the first ">" after the last "<" before a mark says
// which of the two holds it. Most documents have no mark, or marks only inside tags ("a_b" values).
bool marksOutsideTags(std::string_view text) {
    auto outsideTags = [&](std::size_t mark) {
        const std::size_t lt = text.rfind('<', mark);
        if (lt == std::string_view::npos) return true;
        const std::size_t gt = text.find('>', lt);
        return gt != std::string_view::npos && gt < mark;
    };
    for (char mark : {'*', '_', '`', ']'}) {
        for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
            if (mark == ']' && (at + 1 >= text.size() || text[at + 1] != '(')) continue;
            if (outsideTags(at)) return true;
        }
    }
    return false;
}

} // namespace

std::string TagManager::preprocessMarkdown(std::string_view text) {
    // Without a mark between tags every stretch is copied as it is: the text comes back unchanged.
    if (!marksOutsideTags(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::string_view raw; // the name of the raw element whose content is being copied, or empty
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lt = text.find('<', pos);
        std::string_view stretch = text.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
        if (raw.empty() && mayHoldMarkdown(stretch)) out += convertMarkdownInText(stretch);
        else out.append(stretch);
        if (lt == std::string_view::npos) break;
        std::size_t gt = text.find('>', lt);
        if (gt == std::string_view::npos) {
            out += text.substr(lt);
            break;
        }
        std::string_view tag = text.substr(lt, gt - lt + 1);
        if (auto name = markupTagName(tag)) {
            bool closing = tag[1] == '/';
            if (raw.empty() && !closing && isRawElement(*name) && !tag.ends_with("/>")) raw = *name;
            else if (!raw.empty() && closing && base::equalsIgnoringAsciiCase(*name, raw)) raw = {};
        }
        out += tag;
        pos = gt + 1;
    }
    return out;
}

std::optional<std::string> TagManager::rewriteSelfClosingTags(
    std::string_view text, std::size_t (*nameLength)(std::string_view), bool spaceBeforeSlashApart,
    void (*rewrite)(std::string& out, std::string_view name, std::string_view attributes, std::string_view whole)) {
    return ryx_markup::rewriteSelfClosingTags(text, nameLength, spaceBeforeSlashApart, rewrite);
}

std::string TagManager::expandSelfClosingTags(std::string_view text) { return ryx_markup::expandSelfClosingTags(text); }

std::string TagManager::dedent(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        text += input[i];
    }
    std::vector<std::string_view> lines = base::splitAt(text, '\n');
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (first < last && base::trimAscii(lines[first]).empty()) ++first;
    while (last > first && base::trimAscii(lines[last - 1]).empty()) --last;

    std::size_t indent = std::string_view::npos;
    for (std::size_t i = first; i < last; ++i) {
        if (base::trimAscii(lines[i]).empty()) continue;
        indent = std::min(indent, lines[i].size() - base::trimAsciiLeft(lines[i]).size());
    }
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out += '\n';
        std::string_view line = lines[i];
        if (indent != std::string_view::npos && indent > 0)
            line = line.size() < indent ? base::trimAsciiLeft(line) : line.substr(indent);
        out += line;
    }
    return out;
}

// Records

namespace {

std::string collapseBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (char c : text) {
        if (isBlank(c)) {
            if (!inRun) out += ' ';
            inRun = true;
            continue;
        }
        inRun = false;
        out += c;
    }
    return out;
}

std::string protectStyleTemplates(std::string_view style) {
    if (style.find("@{") == std::string_view::npos) return std::string(style);
    // Whitespace inside a template becomes U+2063 so that splitting the style at whitespace keeps it whole.
    return compiled(R"(@\{[^{}]*\})").replaceAll(style, [](std::string_view subject, const base::RegexMatch& match) {
        std::string out;
        for (char c : match.text(subject)) {
            if (isBlank(c)) out += "\u2063";
            else out += c;
        }
        return out;
    });
}

// The records of parsed nodes. A `MarkupNode` is spent by its record (its texts move over); a
// `const MarkupNode` (a reading kept for later parses) is left as it is, its texts copied.
template <typename Node>
TagDataPtr nodeToTagData(Node& node, bool insidePre);

/// The element that stands for a part read apart in the text of the rest of a document.
constexpr std::string_view kPartMarker = "ryx-document-part";

// Whether `collapseBlanks` would change the text: a blank other than a space, or two together.
bool hasBlanksToCollapse(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!isBlank(text[at])) continue;
        if (text[at] != ' ' || (at + 1 < text.size() && isBlank(text[at + 1]))) return true;
    }
    return false;
}

// Takes the node's text over: the node is spent afterwards.
template <typename Node>
TagDataPtr textToTagData(Node& node, bool insidePre) {
    std::string text = insidePre || !hasBlanksToCollapse(node.text) ? std::move(node.text) : collapseBlanks(node.text);
    if (base::trimAscii(text).empty()) return TagData::skip();
    if (text.find("@{") == std::string::npos) return TagData::plainText(std::move(text));
    if (RyxRandom::calls(text)) text = RyxRandom::stampTemplates(text, RyxRandom::newSeed());
    return TagData::templateText(std::move(text));
}

// The text of a plain or template text record; null for any other record.
const std::string* recordText(const TagData& record) {
    if (!isName(record.tag, "text")) return nullptr;
    if (!record.hasAttributes) return record.text ? &*record.text : nullptr;
    if (record.attributes.size() == 1) return record.attributes.find("@template");
    return nullptr;
}

TagDataPtr withText(const TagData& record, std::string text) {
    auto copy = record.copy();
    if (copy->hasAttributes) copy->attributes.set("@template", std::move(text));
    else copy->text = std::move(text);
    return copy;
}

bool hasInlineChildren(const TagData& record) { return record.hasChildren && TagManager::isInlineTag(record.tag); }

enum class Side { before, after };

// Whether a neighbour runs on into the record beside it, so whitespace at that edge is kept.
bool joins(const TagData& neighbour, Side side) {
    if (const std::string* text = recordText(neighbour)) {
        if (text->empty()) return false;
        return !isBlank(side == Side::before ? text->back() : text->front());
    }
    if (isName(neighbour.tag, "br") || isName(neighbour.tag, "__skip__")) return false;
    const std::string* display = neighbour.attributes.find("display");
    return !TagManager::hooks().isBlock(neighbour.tag, neighbour.attributes.get("style"),
                                        display ? std::optional<std::string_view>(*display) : std::nullopt);
}

void trimEdgeText(std::vector<TagDataPtr>& list, bool left, bool right, int depth = 0);

TagDataPtr withTrimmedChildren(const TagData& record, bool left, bool right, int depth) {
    auto copy = record.copy();
    trimEdgeText(copy->children, left, right, depth + 1);
    return copy;
}

void trimEdgeText(std::vector<TagDataPtr>& list, bool left, bool right, int depth) {
    if (depth > TagManager::kMaxNesting) return;
    if (left && !list.empty()) {
        const TagData& first = *list.front();
        if (const std::string* text = recordText(first)) {
            std::string_view rest = base::trimAsciiLeft(*text);
            if (rest.empty()) list.erase(list.begin());
            else if (rest.size() < text->size()) list.front() = withText(first, std::string(rest));
        } else if (hasInlineChildren(first)) {
            list.front() = withTrimmedChildren(first, true, false, depth);
        }
    }
    if (right && !list.empty()) {
        const TagData& last = *list.back();
        if (const std::string* text = recordText(last)) {
            std::string_view rest = base::trimAsciiRight(*text);
            if (rest.empty()) list.pop_back();
            else if (rest.size() < text->size()) list.back() = withText(last, std::string(rest));
        } else if (hasInlineChildren(last)) {
            list.back() = withTrimmedChildren(last, false, true, depth);
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TagData& record = *list[i];
        if (!hasInlineChildren(record)) continue;
        bool trimLeftSide = i > 0 && !joins(*list[i - 1], Side::before);
        bool trimRightSide = i + 1 < list.size() && !joins(*list[i + 1], Side::after);
        if (trimLeftSide || trimRightSide) list[i] = withTrimmedChildren(record, trimLeftSide, trimRightSide, depth);
    }
}

bool styleHasContents(const TagData& record) {
    const std::string* style = record.hasAttributes ? record.attributes.find("style") : nullptr;
    if (!style || style->find("contents") == std::string::npos) return false;
    auto tokens = words(*style);
    return std::find(tokens.begin(), tokens.end(), "contents") != tokens.end();
}

/// The parts of a document read apart, in order, for the elements that stand for them below its
/// root (`kPartMarker`).
struct PlacedParts {
    std::span<const std::shared_ptr<const DocumentPart>> parts;
    std::size_t next = 0;
};

// Takes the attributes and texts of the element and of the nodes below it over: the node is spent
// afterwards (a const one is copied from). With `placed`, each child marking a part stands for that
// part's records.
template <typename Node>
TagDataPtr elementRecord(Node& element, bool insidePre, PlacedParts* placed = nullptr) {
    // A view of the node's name, which stays as it is while its attributes and children are taken.
    const std::string_view name =
        isName(element.name, "ryx-link") ? std::string_view("link") : std::string_view(element.name);
    TagAttributes attributes = std::move(element.attributes);

    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const auto& [attrName, value] = attributes.entries()[i];
        if (auto stamped = RyxRandom::stampAttribute(name, attrName, value))
            attributes.set(std::string(attrName), std::move(*stamped));
    }
    ControlFlowTags::stampLoopSeed(name, attributes);

    if (const std::string* style = attributes.find("style"); style && style->find("@{") != std::string::npos)
        attributes.set("style", protectStyleTemplates(*style));

    if (isName(name, "navigate")) {
        for (std::string_view key : {"navigation", "stack"}) {
            std::optional<std::string> removed = attributes.take(key);
            if (removed && *removed == "replace" && !attributes.contains("swap")) attributes.set("swap", "replace");
        }
    }

    std::vector<TagDataPtr> children;
    children.reserve(element.children.size());
    std::vector<std::pair<std::string, TagDataPtr>> parts;
    const bool screen = isName(name, "screen");
    const bool app = isName(name, "app");
    auto isPart = [&](std::string_view tag) {
        if (screen) return inSet(kScreenParts, tag);
        if (app) return inSet(kAppParts, tag);
        return false;
    };
    // The text below a textarea or a markdown element, read before its text nodes are spent.
    const bool markdown = isName(name, "markdown");
    const bool textareaValue = isName(name, "textarea") && !attributes.contains("value");
    std::string content = textareaValue || markdown ? element.textContent() : std::string();
    // An option's text is shown as written (its value is the trimmed text), as a pre's is kept.
    const bool asWritten = isName(name, "option");
    bool childInsidePre = insidePre || isName(name, "pre") || asWritten;
    auto take = [&](TagDataPtr record) {
        // Every control tag is spelt "ryx-…": the table is asked only of those names.
        if (record->tag.starts_with("ryx-") && ControlFlowTags::isControlTag(record->tag)) {
            auto stamped = record->copy();
            stamped->attributes.set("_parent_tag", std::string(name));
            record = std::move(stamped);
        }
        if (styleHasContents(*record)) {
            for (const TagDataPtr& grandchild : record->children) {
                if (grandchild && !grandchild->isSkip()) children.push_back(grandchild);
            }
            return;
        }
        if (isPart(record->tag)) {
            auto it =
                std::find_if(parts.begin(), parts.end(), [&](const auto& part) { return part.first == record->tag; });
            if (it != parts.end()) it->second = record;
            else parts.emplace_back(record->tag, record);
            return;
        }
        if (!record->isSkip()) children.push_back(std::move(record));
    };
    for (Node& child : element.children) {
        if (placed && child.isElement(kPartMarker)) {
            for (const TagDataPtr& record : placed->parts[placed->next++]->records) take(record);
            continue;
        }
        // Parts stand below the root's children too, for an element that stands for its own.
        if (placed && child.kind == MarkupNode::Kind::element) take(elementRecord(child, childInsidePre, placed));
        else take(nodeToTagData(child, childInsidePre));
    }

    bool inlineTag = TagManager::isInlineTag(name);
    if (!asWritten) trimEdgeText(children, !inlineTag, !inlineTag);

    if (isName(name, "text") && children.size() == 1 && children.front()->hasAttributes &&
        children.front()->attributes.contains("@template") && !attributes.contains("@text")) {
        attributes.set("@template", children.front()->attributes.get("@template"));
        children.clear();
    }

    if (!screen) {
        auto bar = std::find_if(children.begin(), children.end(), [](const TagDataPtr& child) {
            return std::string_view(child->tag) == "bottom-navigation-bar";
        });
        if (bar != children.end()) {
            TagDataPtr barRecord = *bar;
            children.erase(bar);
            if (children.size() > 1) children = {TagData::element("box", {}, std::move(children))};
            children.push_back(std::move(barRecord));
            attributes.set("_has_inline_bnb", "true");
        }
    }

    if (textareaValue) {
        if (content.starts_with("\r\n")) content.erase(0, 2);
        else if (content.starts_with("\n")) content.erase(0, 1);
        if (!content.empty()) attributes.set("value", std::move(content));
    }

    auto record = std::make_shared<TagData>();
    if (markdown) record->text = TagManager::dedent(content);
    // The node is spent: its name moves into the record unless the record is named otherwise.
    if (name.data() == element.name.data()) record->tag = std::move(element.name);
    else record->tag = std::string(name);
    record->attributes = std::move(attributes);
    record->children = std::move(children);
    record->compoundTags = std::move(parts);
    return ControlFlowTags::liftElementLoop(record);
}

template <typename Node>
TagDataPtr nodeToTagData(Node& node, bool insidePre) {
    switch (node.kind) {
    case MarkupNode::Kind::comment: return TagData::skip();
    case MarkupNode::Kind::element: return elementRecord(node, insidePre);
    case MarkupNode::Kind::text: return textToTagData(node, insidePre);
    default: return TagData::unknown();
    }
}

/// The names whose elements a part read apart must not hold, below it or in it: definitions,
/// registrations, configuration, includes and the part marker. A root child holding one is read
/// with the rest of the text.
constexpr std::array<std::string_view, 6> kPartReserved = {"tag",    "globals", "database",
                                                           "config", "include", kPartMarker};
/// Deepest nesting of a document read in parts, far within what the quick reading follows.
constexpr std::size_t kPartDepth = 128;
/// A child of the root with this many child elements or more (a screen's list) stands for them:
/// an edit in one of them reads that one again, not the whole child.
constexpr std::size_t kPartDescendFrom = 32;

std::size_t markersBelow(const MarkupNode& node) {
    std::size_t count = 0;
    for (const MarkupNode& child : node.children) count += (child.isElement(kPartMarker) ? 1 : 0) + markersBelow(child);
    return count;
}

/// Whether every marker below `node` (the element of container `container`) stands, in text
/// order from `next` on, as the child of the element of its part's container, named as that is,
/// and every element around them as a container of the parts: what the expansion of user tags
/// moved or renamed is read with the whole text.
bool markersInPlace(const MarkupNode& node, std::size_t container, const ryx_markup::RootParts& split,
                    std::string_view text, std::size_t& next) {
    for (const MarkupNode& child : node.children) {
        if (child.kind != MarkupNode::Kind::element) continue;
        if (child.isElement(kPartMarker)) {
            if (next >= split.parts.size() || split.parts[next].container != container) return false;
            ++next;
            continue;
        }
        // The next part below this element, if any, names the container it must be.
        if (next >= split.parts.size()) {
            if (markersBelow(child) != 0) return false;
            continue;
        }
        std::size_t inner = split.parts[next].container;
        while (inner != 0 && split.containers[inner].parent != container) inner = split.containers[inner].parent;
        if (inner == 0 || split.containers[inner].parent != container) {
            if (markersBelow(child) != 0) return false;
            continue;
        }
        const auto [from, to] = split.containers[inner].name;
        const std::string_view name = text.substr(from, to - from);
        if (!base::equalsIgnoringAsciiCase(child.name, name)) {
            if (markersBelow(child) != 0) return false;
            continue;
        }
        if (!markersInPlace(child, inner, split, text, next)) return false;
    }
    return true;
}

// A failing registration must not stop the parse of the rest of the document. Answers whether the
// step ran through.
template <typename Step>
bool guarded(std::string_view what, const Step& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        base::log("TagManager", std::string(what) + ": " + error.what());
        return false;
    }
}

template <typename Visit>
void forEachElement(const MarkupNode& node, std::string_view name, const Visit& visit) {
    for (const MarkupNode& child : node.children) {
        if (child.kind != MarkupNode::Kind::element) continue;
        if (child.name == name) visit(child);
        forEachElement(child, name, visit);
    }
}

bool holdsElement(const MarkupNode& node, std::string_view name) {
    bool found = false;
    forEachElement(node, name, [&](const MarkupNode&) { found = true; });
    return found;
}

/// The records of the top elements of a parsed and expanded fragment, as the whole parse makes
/// them; with `placed`, the markers below the first element stand for those parts.
template <typename Node>
std::vector<TagDataPtr> topRecords(Node& fragment, PlacedParts* placed) {
    std::vector<TagDataPtr> records;
    for (Node& node : fragment.children) {
        if (node.kind != MarkupNode::Kind::element) continue;
        TagDataPtr record = elementRecord(node, false, std::exchange(placed, nullptr));
        if (TagManager::isInlineTag(record->tag) && record->hasChildren) {
            auto trimmed = record->copy();
            trimEdgeText(trimmed->children, true, true);
            record = std::move(trimmed);
        }
        records.push_back(std::move(record));
    }
    return records;
}

/// The `<globals>` and `<database>` elements below `node`, each in document order.
void findRegistered(const MarkupNode& node, std::vector<const MarkupNode*>& globals,
                    std::vector<const MarkupNode*>& databases) {
    for (const MarkupNode& child : node.children) {
        if (child.kind != MarkupNode::Kind::element) continue;
        if (isName(child.name, "globals")) globals.push_back(&child);
        else if (isName(child.name, "database")) databases.push_back(&child);
        findRegistered(child, globals, databases);
    }
}

/// Registers the fragment's `<globals>` and `<database>` elements through the hooks: every
/// `<globals>` in order, then every `<database>`. The fragment is walked once for both. Answers
/// whether every registration ran through.
bool registerElements(const MarkupNode& fragment, MarkupParseHooks& parseHooks, ParseRegistrations* registrations) {
    std::vector<const MarkupNode*> globals;
    std::vector<const MarkupNode*> databases;
    findRegistered(fragment, globals, databases);
    bool ranThrough = true;
    for (const MarkupNode* element : globals) {
        ranThrough &= guarded("globals", [&] { parseHooks.registerGlobals(element->attributes); });
        if (registrations) registrations->globals.push_back(element->attributes);
    }
    for (const MarkupNode* element : databases) {
        ranThrough &= guarded("database", [&] { parseHooks.registerDatabase(*element); });
        if (registrations) registrations->databases.push_back(*element);
    }
    return ranThrough;
}

/// A parse kept for its text: what `parseHtmlToTagData` made of it under one plain reading of the
/// hooks. It recorded no definition, replaced no instance, drew no random seed, asked for no
/// warning and met no failing hook, so the same text under the same reading makes the same records
/// and registers the same elements.
struct KeptParse {
    std::string text;
    std::weak_ptr<MarkupParseHooks> hooks;
    std::uint64_t reading = 0;
    std::vector<TagDataPtr> records;
    ParseRegistrations registrations;
};

/// The last texts parsed (a render parses its document, then the fragments its builders read): a
/// text parsed again under the same reading takes its records from here.
class KeptParses {
public:
    /// Texts kept; the one kept longest ago gives way.
    static constexpr std::size_t kKept = 8;
    /// Longer texts are not kept: what they would hold outweighs the lookups.
    static constexpr std::size_t kLongestText = 256 * 1024;

    static KeptParses& instance() {
        static KeptParses parses;
        static const std::uint64_t joined =
            base::ResettableState::join("TagManager kept parses", [] { parses = KeptParses(); });
        (void)joined;
        return parses;
    }

    /// Shared: the hooks a kept parse registers through may parse and keep another text meanwhile.
    std::shared_ptr<const KeptParse> find(std::string_view text, const MarkupParseHooks* hooks,
                                          std::uint64_t reading) const {
        for (const std::shared_ptr<const KeptParse>& parse : kept_) {
            if (parse->reading != reading || parse->text.size() != text.size() || parse->text != text) continue;
            if (parse->hooks.lock().get() != hooks) continue;
            return parse;
        }
        return nullptr;
    }

    void keep(KeptParse parse) {
        auto kept = std::make_shared<const KeptParse>(std::move(parse));
        if (kept_.size() < kKept) {
            kept_.push_back(std::move(kept));
            return;
        }
        kept_[next_] = std::move(kept);
        next_ = (next_ + 1) % kKept;
    }

private:
    std::vector<std::shared_ptr<const KeptParse>> kept_;
    std::size_t next_ = 0; ///< the place that gives way next once every place is taken
};

/// Whether `text` holds no user-tag definition: no "<tag" in any case, whatever follows.
bool definesNoTag(std::string_view text) {
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        if (base::equalsIgnoringAsciiCase(text.substr(lt + 1, 3), "tag")) return false;
    }
    return true;
}

/// Whether a parse of `text` may be kept: not too long, and no user-tag definition in it.
bool mayKeepParse(std::string_view text) { return text.size() <= KeptParses::kLongestText && definesNoTag(text); }

} // namespace

TagDataPtr TagManager::elementToTagData(const MarkupNode& element) {
    MarkupNode spent = element;
    return elementRecord(spent, false);
}

void ParseRegistrations::replay() const {
    std::shared_ptr<MarkupParseHooks> parseHooks = installedHooks().get();
    for (const TagAttributes& attributes : globals)
        guarded("globals", [&] { parseHooks->registerGlobals(attributes); });
    for (const MarkupNode& element : databases) guarded("database", [&] { parseHooks->registerDatabase(element); });
}

std::vector<TagDataPtr> TagManager::parseHtmlToTagData(std::string_view input) {
    return parseHtmlToTagData(input, nullptr);
}

std::vector<TagDataPtr> TagManager::parseHtmlToTagData(std::string_view input, ParseRegistrations* registrations) {
    RyxWarnings::markParse();
    // Keep a reference: a hook may install other hooks while it runs.
    std::shared_ptr<MarkupParseHooks> parseHooks = installedHooks().get();
    const std::optional<std::uint64_t> plain = parseHooks->plainReading();
    const std::uint64_t reading = plain.value_or(0);
    if (plain) {
        // Every text kept was found fit to keep when it was.
        if (const std::shared_ptr<const KeptParse> kept =
                KeptParses::instance().find(input, parseHooks.get(), reading)) {
            // What the expansion of a text that defines nothing leaves, then the registrations in
            // the order the parse made them.
            MarkupNode nothing;
            nothing.kind = MarkupNode::Kind::fragment;
            guarded("user tags", [&] { parseHooks->expandUserTags(nothing); });
            for (const TagAttributes& attributes : kept->registrations.globals) {
                guarded("globals", [&] { parseHooks->registerGlobals(attributes); });
                if (registrations) registrations->globals.push_back(attributes);
            }
            for (const MarkupNode& element : kept->registrations.databases) {
                guarded("database", [&] { parseHooks->registerDatabase(element); });
                if (registrations) registrations->databases.push_back(element);
            }
            return kept->records;
        }
    }
    // Bytes that are not text (a file of another kind) are refused before any reading.
    if (std::optional<std::string> refusal = ryx_markup::refusalOfNonText({}, input)) {
        RyxWarnings::warn(RyxWarningKind::tag, *refusal);
        return {};
    }
    const bool keepable = plain && mayKeepParse(input);
    const std::uint64_t seeds = RyxRandom::seedsDrawn();
    const std::uint64_t warnings = RyxWarnings::asked();
    // Each rewrite is written out only where it finds something to rewrite; the text read is the
    // last one written, or the input itself.
    std::string_view text = input;
    std::string sigilled;
    if (ryx_markup::mayRewriteSigilTags(text)) text = sigilled = ControlFlowTags::rewriteSigilTags(text);
    std::string converted;
    if (marksOutsideTags(text)) text = converted = preprocessMarkdown(text);
    std::string expanded;
    if (ryx_markup::mayExpandSelfClosingTags(text)) text = expanded = expandSelfClosingTags(text);

    MarkupNode fragment = parseFragment(text);
    bool ranThrough = guarded("user tags", [&] { parseHooks->expandUserTags(fragment); });
    ParseRegistrations made;
    ranThrough &= registerElements(fragment, *parseHooks, keepable ? &made : registrations);
    std::vector<TagDataPtr> records = topRecords(fragment, nullptr);
    if (!keepable) return records;
    if (registrations) {
        registrations->globals.insert(registrations->globals.end(), made.globals.begin(), made.globals.end());
        registrations->databases.insert(registrations->databases.end(), made.databases.begin(), made.databases.end());
    }
    if (ranThrough && RyxRandom::seedsDrawn() == seeds && RyxWarnings::asked() == warnings &&
        installedHooks().get() == parseHooks && parseHooks->plainReading().value_or(~reading) == reading)
        KeptParses::instance().keep({.text = std::string(input),
                                     .hooks = parseHooks,
                                     .reading = reading,
                                     .records = records,
                                     .registrations = std::move(made)});
    return records;
}

std::optional<std::vector<TagDataPtr>> TagManager::parseInParts(std::string_view input, std::string_view context,
                                                                DocumentParts& cache,
                                                                ParseRegistrations* registrations) {
    // Warnings would come in another order than the whole parse's; Markdown is converted across
    // tags.
    if (RyxWarnings::enabled()) return std::nullopt;
    // The whole reading refuses bytes that are not text.
    if (ryx_markup::notTextReason(input)) return std::nullopt;
    std::string text = ControlFlowTags::rewriteSigilTags(input);
    if (marksOutsideTags(text)) return std::nullopt;
    text = expandSelfClosingTags(text);
    // Found again only where the text changed since the last reading in parts.
    const std::optional<ryx_markup::RootParts> split =
        cache.split ? ryx_markup::rootPartsAfterEdit(text, cache.text, *cache.split, kPartReserved, kPartDepth,
                                                     kPartDescendFrom)
                    : ryx_markup::rootParts(text, kPartReserved, kPartDepth, kPartDescendFrom);
    if (!split || split->parts.empty()) return std::nullopt;
    RyxWarnings::markParse();
    std::shared_ptr<MarkupParseHooks> parseHooks = installedHooks().get();

    // The rest of the text, with a marker where each part stood; the parts are read again in the
    // same context only.
    std::string rest;
    std::size_t copied = 0;
    const std::string_view whole = text;
    for (const ryx_markup::MarkupPart& part : split->parts) {
        rest.append(whole.substr(copied, part.start - copied)).append("<").append(kPartMarker).append("></");
        rest.append(kPartMarker).append(">");
        copied = part.end;
    }
    rest.append(whole.substr(copied));
    std::string readIn = std::string(context).append(1, '\0').append(rest);
    const bool sameContext = cache.context == readIn;

    struct PartRead {
        std::string_view text;
        std::shared_ptr<const DocumentPart> kept; // read before in the same context
        std::optional<MarkupNode> fragment;
        std::size_t budget = 0;
    };
    // A part stands where it stood when as many parts stand around it; the others are found by
    // their text among all the parts read before.
    const bool samePlaces = sameContext && cache.split && cache.split->parts.size() == split->parts.size() &&
                            cache.placed.size() == split->parts.size();
    auto textBefore = [&](std::size_t place) {
        const ryx_markup::MarkupPart& part = cache.split->parts[place];
        return std::string_view(cache.text).substr(part.start, part.end - part.start);
    };
    // The places of the parts read before, by the length of their text (in place order within one).
    std::optional<std::vector<std::pair<std::size_t, std::size_t>>> byLength;
    auto keptOf = [&](std::size_t place, std::string_view partText) -> std::shared_ptr<const DocumentPart> {
        if (samePlaces && cache.placed[place] && textBefore(place) == partText) return cache.placed[place];
        if (!cache.split || cache.placed.size() != cache.split->parts.size()) return nullptr;
        if (!byLength) {
            byLength.emplace();
            for (std::size_t i = 0; i < cache.placed.size(); ++i)
                if (cache.placed[i]) byLength->emplace_back(textBefore(i).size(), i);
            std::sort(byLength->begin(), byLength->end());
        }
        auto same = std::lower_bound(byLength->begin(), byLength->end(), std::pair{partText.size(), std::size_t{0}});
        for (; same != byLength->end() && same->first == partText.size(); ++same)
            if (textBefore(same->second) == partText) return cache.placed[same->second];
        return nullptr;
    };
    std::vector<PartRead> reads;
    reads.reserve(split->parts.size());
    for (const ryx_markup::MarkupPart& part : split->parts) {
        PartRead& read = reads.emplace_back();
        read.text = whole.substr(part.start, part.end - part.start);
        if (sameContext) {
            if (auto kept = keptOf(reads.size() - 1, read.text)) {
                read.kept = std::move(kept);
                continue;
            }
        }
        // Only a part the quick reading follows is known to be read alone as in its place.
        read.fragment = FragmentParse::followed(read.text);
        if (!read.fragment) return std::nullopt;
    }

    const std::size_t used = RyxElementBudget::used();
    const std::size_t left = RyxElementBudget::limit() - std::min(used, RyxElementBudget::limit());
    // The rest read last time serves again where it is the same text in the same context and the
    // hooks still read it plainly: parsing it again (a marker for each of a long list's children)
    // would make the same nodes, and its expansion, which defines nothing, would change none.
    // The expansion of nothing leaves what the expansion of such a text leaves. A reading kept is
    // read in place: the records copy what they take of it.
    const std::optional<std::uint64_t> plain = parseHooks->plainReading();
    const bool restKept = sameContext && cache.rest && plain && *plain == cache.restReading;
    MarkupNode readNow; // the rest read afresh, while it is not kept
    std::shared_ptr<const MarkupNode> restRead;
    try {
        if (restKept) {
            restRead = cache.rest;
            MarkupNode nothing;
            nothing.kind = MarkupNode::Kind::fragment;
            parseHooks->expandUserTags(nothing);
        } else {
            readNow = parseFragment(rest);
            const std::uint64_t seeds = RyxRandom::seedsDrawn();
            parseHooks->expandUserTags(readNow);
            if (plain && definesNoTag(rest) && RyxRandom::seedsDrawn() == seeds && parseHooks->plainReading() == plain)
                restRead = std::make_shared<const MarkupNode>(std::move(readNow));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const MarkupNode& fragment = restRead ? *restRead : readNow;
    std::optional<std::size_t> taken = parseHooks->lastExpansionTaken();
    if (!taken) return std::nullopt;
    const MarkupNode* root = nullptr;
    for (const MarkupNode& node : fragment.children) {
        if (node.kind != MarkupNode::Kind::element) continue;
        root = &node;
        break;
    }
    // Every marker is still a child of the element it stood in, the root or one standing for its
    // children, where its part stood.
    std::size_t placedMarkers = 0;
    if (!root || !markersInPlace(*root, 0, *split, text, placedMarkers)) return std::nullopt;
    if (placedMarkers != reads.size() || markersBelow(fragment) != reads.size()) return std::nullopt;

    // The whole expansion takes every part's elements at once: it refuses none where they all fit.
    std::size_t budget = *taken;
    for (PartRead& read : reads) {
        if (read.kept) {
            budget += read.kept->budget;
            continue;
        }
        std::optional<std::size_t> partTaken;
        try {
            partTaken = parseHooks->expandUserTagsInPart(*read.fragment);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!partTaken) return std::nullopt;
        if (holdsElement(*read.fragment, "globals") || holdsElement(*read.fragment, "database")) return std::nullopt;
        read.budget = *partTaken;
        budget += *partTaken;
    }
    if (budget > left) return std::nullopt;

    registerElements(fragment, *parseHooks, registrations);
    DocumentParts next{.context = std::move(readIn), .rest = restRead, .restReading = plain.value_or(0)};
    std::vector<std::shared_ptr<const DocumentPart>> placed;
    placed.reserve(reads.size());
    next.placed.reserve(reads.size());
    for (PartRead& read : reads) {
        if (read.kept) {
            next.placed.push_back(read.kept);
            placed.push_back(std::move(read.kept));
            continue;
        }
        auto part = std::make_shared<DocumentPart>();
        part->budget = read.budget;
        const std::uint64_t seeds = RyxRandom::seedsDrawn();
        part->records.reserve(read.fragment->children.size());
        for (MarkupNode& node : read.fragment->children) part->records.push_back(nodeToTagData(node, false));
        // Records stamped with random seeds are made afresh by each parse.
        next.placed.push_back(RyxRandom::seedsDrawn() == seeds ? part : nullptr);
        placed.push_back(std::move(part));
    }
    PlacedParts placing{.parts = placed};
    std::vector<TagDataPtr> records = restRead ? topRecords(*restRead, &placing) : topRecords(readNow, &placing);
    next.split = split;
    next.text = std::move(text);
    cache = std::move(next);
    return records;
}

} // namespace talvoapps
