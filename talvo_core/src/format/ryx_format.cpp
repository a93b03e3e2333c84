#include "talvo_core/src/format/ryx_format.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "ryx_markup/text_check.h"
#include "talvo_core/src/format/ryx_tokenizer.h"
#include "talvo_core/src/format/ryx_tokenizer_steps.h"
#include "talvo_core/src/language/language_tables.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

// Sections: names, nodes and the parse, layout, the lossless check, the caret.

namespace talvo_core {

namespace {

using base::isAsciiSpace;

// ---- names

// The internal spellings the lossless check puts back; "one" and "none" are left as written, so a
// document holding them is never reformatted.
constexpr std::array<std::string_view, 8> kNormalisedControlWords = {"foreach", "each",   "for",  "repeat",
                                                                     "if",      "elseif", "else", "empty"};

constexpr std::array<std::string_view, 5> kRawTextNames = {"markdown", "pre", "code", "seed", "textarea"};

constexpr std::string_view kInternalPrefix = "ryx-";

/// Elements nested deeper than this are not formatted: the layout follows the tree by recursion.
constexpr std::size_t kMaxDepth = 512;

struct TooDeep {};

/// The authored spelling of an internal control word ("ryx-" and the word), "@" and the word but
/// for the three words that stand for another's element; empty for any other word.
std::string_view authoredWord(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAuthored = {
        {{"foreach", "@foreach"},
         {"each", "@foreach"},
         {"for", "@for"},
         {"repeat", "@for"},
         {"one", "@one"},
         {"if", "@if"},
         {"elseif", "@elseif"},
         {"else", "@else"},
         {"empty", "@empty"},
         {"none", "@empty"}}};
    for (const auto& [internal, authored] : kAuthored) {
        if (base::equalsIgnoringAsciiCase(internal, word)) return authored;
    }
    return {};
}

/// `authoredName` without a copy: the name as written, or the authored spelling of an internal
/// control name (a constant).
std::string_view authoredNameView(std::string_view name) {
    if (!base::startsWithIgnoringAsciiCase(name, kInternalPrefix)) return name;
    const std::string_view authored = authoredWord(name.substr(kInternalPrefix.size()));
    return authored.empty() ? name : authored;
}

bool isSeparator(std::string_view name) {
    // Most names begin with a character that begins no separator: those are answered without a look-up.
    static const std::array<bool, 256> kFirsts = [] {
        std::array<bool, 256> firsts{};
        for (const auto& separator : LanguageTables::authoredSeparators()) {
            if (!separator.empty()) firsts[static_cast<unsigned char>(separator.front())] = true;
        }
        return firsts;
    }();
    if (!name.empty() && !kFirsts[static_cast<unsigned char>(name.front())]) return false;
    return LanguageTables::authoredSeparators().contains(name);
}

bool isVoidName(std::string_view name) { return name == "br" || name == "hr"; }

bool isRawTextName(std::string_view name) {
    for (std::string_view entry : kRawTextNames) {
        if (base::equalsIgnoringAsciiCase(entry, name)) return true;
    }
    return false;
}

std::string_view trimRight(std::string_view text) { return base::trimAsciiRight(text); }

/// Whether a short text (white space between two nodes, mostly) holds a line break: looked through
/// here rather than by a call to the library's search.
bool holdsLineBreak(std::string_view text) { return std::find(text.begin(), text.end(), '\n') != text.end(); }

/// Every run of white space made one space, not trimmed.
void appendCollapsed(std::string& out, std::string_view text) {
    // Each run of other characters is appended at once.
    for (std::size_t at = 0; at < text.size();) {
        if (isAsciiSpace(text[at])) {
            while (at < text.size() && isAsciiSpace(text[at])) ++at;
            out += ' ';
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && !isAsciiSpace(text[end])) ++end;
        out.append(text, at, end - at);
        at = end;
    }
}

// ---- nodes and the parse

// A `closer` is the closing tag of a branch element ("</@else>") written where the element is no
// branch of a control element, so the engine reads it as an element of its own: it is kept.
enum class NodeKind { element, text, space, blank, comment, closer };

struct Attr {
    std::string_view name;
    std::optional<std::string_view> value;
    char quote = '"';
};

/// No node: the end of a list of children.
constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

/// What an element, a closer or the document has beyond a node: the text nodes between a long
/// text's elements, about two of each three nodes, carry none of it.
struct Element {
    std::string_view name; // as written, or a constant: the authored spelling of an internal name
    // Its attributes: a run of the run's attribute list, which holds every start tag's in turn.
    std::size_t firstAttr = 0;
    std::size_t attrCount = 0;
    // Its first and last child in the run's node list (each child names the next), or none.
    std::size_t firstChild = kNoNode;
    std::size_t lastChild = kNoNode;
    std::optional<std::string_view> rawBody;
    bool selfClosed = false;
    bool isVoid = false;
    bool separator = false; // a separator's name ("@else")
    bool opensOnNewLine = false;
    /// A separator ("@else") that is a branch of the control element around it: pulled back to
    /// that element's level. A separator anywhere else keeps its level.
    bool branch = false;
};

struct Node {
    NodeKind kind = NodeKind::text;
    std::string_view text;      // text, space, blank and comment nodes: as written
    std::size_t element = 0;    // elements and closers: their parts in the run's element list
    std::size_t next = kNoNode; // the next child of the same parent, or none
};

/// The children of an element, node indices in order: a list kept in the nodes themselves, so an
/// element's children take no allocation of their own.
class Children {
public:
    class iterator {
    public:
        iterator(const std::vector<Node>& nodes, std::size_t at) : nodes_(&nodes), at_(at) {}
        std::size_t operator*() const { return at_; }
        iterator& operator++() {
            at_ = (*nodes_)[at_].next;
            return *this;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const std::vector<Node>* nodes_;
        std::size_t at_;
    };

    Children(const std::vector<Node>& nodes, std::size_t first) : nodes_(nodes), first_(first) {}
    iterator begin() const { return {nodes_, first_}; }
    iterator end() const { return {nodes_, kNoNode}; }

private:
    const std::vector<Node>& nodes_;
    std::size_t first_;
};

/// The node list of one run; node 0 is the document, whose children are the top-level list.
class Tree {
public:
    /// Node 0 is the document, with element 0 its parts.
    explicit Tree(std::string_view text) : text_(text) {
        // Markup runs to a node about every twenty bytes: the list seldom grows again.
        nodes_.reserve(text.size() / 16 + 1);
        elements_.reserve(text.size() / 40 + 1);
        attrs_.reserve(text.size() / 40 + 1);
        nodes_.push_back({NodeKind::element, {}, 0});
        elements_.emplace_back();
    }

    void parse();
    /// Takes the token of bytes `start`..`end` into the tree, as the parse hands it on.
    void take(std::size_t start, std::size_t end, RyxTokenKind kind);

    const Node& node(std::size_t index) const { return nodes_[index]; }
    /// The parts of an element or closer node.
    const Element& element(const Node& node) const { return elements_[node.element]; }
    /// The attributes of an element, in order.
    std::span<const Attr> attributes(const Element& element) const {
        return std::span<const Attr>(attrs_).subspan(element.firstAttr, element.attrCount);
    }
    /// The children of an element.
    Children children(const Element& element) const { return Children(nodes_, element.firstChild); }
    /// The top-level list.
    Children topLevel() const { return children(elements_[0]); }
    std::size_t textSize() const { return text_.size(); }

private:
    Element& openElement(std::size_t index) { return elements_[nodes_[index].element]; }

    // Nodes and attributes are written field by field in their place: a whole one built on the
    // stack and copied in was read back before its parts had been stored.
    std::size_t add(NodeKind kind, std::string_view text, std::size_t element) {
        Node& node = nodes_.emplace_back();
        node.kind = kind;
        node.text = text;
        node.element = element;
        const std::size_t index = nodes_.size() - 1;
        // The new node ends the children of the innermost open element (the document's at the top).
        Element& parent = elements_[nodes_[open_.empty() ? 0 : open_.back()].element];
        if (parent.lastChild == kNoNode) {
            parent.firstChild = index;
        } else {
            nodes_[parent.lastChild].next = index;
        }
        parent.lastChild = index;
        return index;
    }
    /// Adds an element or closer node with its parts.
    std::size_t add(NodeKind kind, Element element) {
        elements_.push_back(std::move(element));
        return add(kind, {}, elements_.size() - 1);
    }

    void closeTag(std::string_view rest);
    /// Whether the innermost open element is a control element, whose branches separators are.
    bool inControl() const;
    /// Finishes the pending element; returns whether it was pushed onto the open stack.
    bool finishPending(bool selfClosed);
    /// Where parsing resumes behind the raw body of the element just opened, or none.
    std::optional<std::size_t> readRawBody(std::size_t from);
    void text(std::string_view text);
    /// The parts of a start tag being read, made in their place in the element list.
    Element& startPending() {
        // A start tag left unfinished gives its place to the next.
        if (pending_ && *pending_ == elements_.size() - 1) {
            attrs_.resize(elements_.back().firstAttr);
            elements_.back() = Element{};
            elements_.back().firstAttr = attrs_.size();
            return elements_.back();
        }
        pending_ = elements_.size();
        Element& element = elements_.emplace_back();
        element.firstAttr = attrs_.size();
        return element;
    }
    Element& pending() { return elements_[*pending_]; }
    /// Adds an attribute to the pending start tag: its name, and its value and quote where it has one.
    void addAttr(std::string_view name, const std::string_view* value, char quote) {
        // The pending start tag's attributes are the last of the list: no tag begins before it ends.
        Attr& attr = attrs_.emplace_back();
        attr.name = name;
        if (value) attr.value = *value;
        attr.quote = quote;
        ++pending().attrCount;
    }

    std::string_view text_;
    std::vector<Node> nodes_;
    // Reserved for the text's size up front; references into it are held only between its growths.
    std::vector<Element> elements_;
    std::vector<Attr> attrs_;            // every start tag's attributes, in text order
    std::vector<std::size_t> open_;      // node indices
    std::optional<std::size_t> pending_; // the element of the start tag being read
    std::optional<std::string_view> pendingAttr_;
    std::size_t resume_ = 0;                         // tokens before it lie inside a raw body already read
    std::set<std::string, std::less<>> unclosedRaw_; // raw-text names, lower-cased, with no closing tag left
};

/// Takes each token the tokenizer cuts straight into the tree; the plain tokens (the stray
/// characters inside a tag) add nothing to it.
struct TreeSink {
    Tree& tree;
    void emit(std::size_t start, std::size_t end, RyxTokenKind kind, std::string_view) {
        if (kind != RyxTokenKind::plain) tree.take(start, end, kind);
    }
};

void Tree::parse() {
    // The tokens are read as the tokenizer meets them: a long text keeps no list of them.
    TreeSink sink{*this};
    tokenizer_steps::Tokenizer<TreeSink>(text_, sink).run({});
}

void Tree::take(std::size_t start, std::size_t end, RyxTokenKind kind) {
    if (start < resume_) return;
    // The token's text is made from its offsets where it is used (they lie inside the text): a view
    // kept across the calls below was stored in halves and read back whole.
    const auto written = [&] { return std::string_view(text_.data() + start, end - start); };
    switch (kind) {
    case RyxTokenKind::tag: {
        const std::string_view tag = written();
        if (tag.starts_with("</")) {
            closeTag(tag.substr(2));
        } else if (tag == "/>") {
            finishPending(true);
        } else if (tag == ">") {
            if (!pending_) break;
            bool rawCandidate = isRawTextName(pending().name);
            if (finishPending(false) && rawCandidate) {
                if (std::optional<std::size_t> after = readRawBody(end)) resume_ = *after;
            }
        } else {
            startPending().name = authoredNameView(tag.substr(1));
            pendingAttr_.reset();
        }
        break;
    }
    case RyxTokenKind::attrName: {
        if (!pending_) break;
        const std::string_view name = written();
        // A short name: looked through here rather than by the library's search.
        const std::size_t equals = static_cast<std::size_t>(std::find(name.begin(), name.end(), '=') - name.begin());
        if (equals == name.size()) {
            addAttr(trimRight(name), nullptr, '"');
            pendingAttr_.reset();
        } else {
            pendingAttr_ = trimRight(name.substr(0, equals));
        }
        break;
    }
    case RyxTokenKind::attrValue: {
        if (!pending_ || !pendingAttr_) break;
        // The value inside its quotes: a leading quote, then a trailing one, taken off.
        const char quote = end > start && text_[start] == '\'' ? '\'' : '"';
        std::size_t from = start;
        std::size_t to = end;
        if (to > from && text_[from] == quote) ++from;
        if (to > from && text_[to - 1] == quote) --to;
        const std::string_view value(text_.data() + from, to - from);
        addAttr(*pendingAttr_, &value, quote);
        pendingAttr_.reset();
        break;
    }
    case RyxTokenKind::text: text(written()); break;
    case RyxTokenKind::comment: add(NodeKind::comment, written(), 0); break;
    case RyxTokenKind::plain: break;
    }
}

bool Tree::inControl() const {
    if (open_.empty()) return false;
    const Element& element = elements_[nodes_[open_.back()].element];
    return element.name.starts_with('@') && !element.separator;
}

void Tree::closeTag(std::string_view rest) {
    const std::string_view name = authoredNameView(rest);
    if (isSeparator(name)) {
        // A branch's closing tag ends nothing; elsewhere the engine pairs it with its element.
        if (inControl()) return;
        Element closer;
        closer.name = name;
        closer.separator = true;
        add(NodeKind::closer, std::move(closer));
        return;
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (openElement(open_[i]).name == name) {
            open_.resize(i);
            return;
        }
    }
}

bool Tree::finishPending(bool selfClosed) {
    if (!pending_) return false;
    const std::size_t parts = *pending_;
    Element& element = elements_[parts];
    pendingAttr_.reset();
    element.selfClosed = selfClosed;
    element.isVoid = isVoidName(element.name);
    element.separator = isSeparator(element.name);
    element.branch = element.separator && inControl();
    bool push = !selfClosed && !element.isVoid && !element.separator;
    pending_.reset();
    std::size_t index = add(NodeKind::element, {}, parts);
    if (!push) return false;
    if (open_.size() >= kMaxDepth) throw TooDeep{};
    open_.push_back(index);
    return true;
}

std::optional<std::size_t> Tree::readRawBody(std::size_t from) {
    Element& element = openElement(open_.back());
    std::string_view name = element.name;
    // Parsing only moves forward: once no closing tag of a name is left, none is found later either,
    // so unclosed raw-text elements cost one search each name instead of one each element.
    std::string lowerName = base::toLowerAscii(name);
    if (unclosedRaw_.contains(lowerName)) return std::nullopt;
    for (std::size_t at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 2)) {
        std::size_t end = at + 2 + name.size();
        if (end > text_.size() || !base::equalsIgnoringAsciiCase(text_.substr(at + 2, name.size()), name)) continue;
        while (end < text_.size() && isAsciiSpace(text_[end])) ++end;
        if (end >= text_.size() || text_[end] != '>') continue;
        element.rawBody = text_.substr(from, at - from);
        open_.pop_back();
        return end + 1;
    }
    unclosedRaw_.insert(std::move(lowerName));
    return std::nullopt;
}

void Tree::text(std::string_view written) {
    if (!open_.empty() && openElement(open_.back()).firstChild == kNoNode) {
        std::size_t lead = 0;
        while (lead < written.size() && isAsciiSpace(written[lead])) ++lead;
        if (holdsLineBreak(written.substr(0, lead))) openElement(open_.back()).opensOnNewLine = true;
    }
    NodeKind kind = NodeKind::text;
    if (std::any_of(written.begin(), written.end(), [](char c) { return !isAsciiSpace(c); })) {
        kind = NodeKind::text;
    } else if (written.empty()) {
        return;
    } else {
        // Two line breaks make a blank line: the count stops there.
        const auto first = std::find(written.begin(), written.end(), '\n');
        const bool twoBreaks = first != written.end() && std::find(first + 1, written.end(), '\n') != written.end();
        kind = twoBreaks ? NodeKind::blank : NodeKind::space;
    }
    add(kind, written, 0);
}

// ---- layout

class Layout {
public:
    explicit Layout(const Tree& tree) : tree_(tree) {}

    std::string run() {
        // The laid-out text is about as long as the text, a little longer where it is indented.
        out_.reserve(tree_.textSize() + tree_.textSize() / 4);
        renderAll(tree_.topLevel(), 0);
        return std::move(out_);
    }

private:
    /// Renders a list of nodes: an element's children, or a line of them.
    template <typename List>
    void renderAll(const List& list, std::size_t depth);
    void render(const Node& node, std::size_t depth);
    void renderComment(std::string_view comment, std::size_t depth);
    void renderElement(const Element& element, std::size_t depth);
    /// Where the last line of a head begins and where the head ends, in the laid-out text.
    struct HeadLine {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    /// Appends the head ("<", name, attributes) and returns its last line.
    HeadLine appendHead(const Element& element, std::size_t depth);
    /// The UTF-16 length of a head's last line: the laid-out text only grows, so it is measured
    /// only where an element's content may go on that line.
    std::size_t lengthOf(HeadLine line) const {
        return base::utf16Length(std::string_view(out_).substr(line.start, line.end - line.start));
    }
    void appendInline(std::string& out, const Node& node, std::size_t depth) const;
    bool textOnLinesOfItsOwn(const Element& element) const;
    bool laidOutByLines(const Element& element) const;
    void renderLines(const Element& element, std::size_t depth);
    void indent(std::size_t depth) { out_.append(depth * 4, ' '); }

    const Tree& tree_;
    std::string out_;
    std::string content_; // a leaf element's content, put together before it is laid out
    std::string joined_;  // its text children, joined
};

void appendAttr(std::string& out, const Attr& attr) {
    out += attr.name;
    if (!attr.value) return;
    out += '=';
    out += attr.quote;
    out += *attr.value;
    out += attr.quote;
}

/// Ends the start tag of an element that has no content (void, a separator or self-closed) as it was
/// written, with or without its "/"; returns false, writing nothing, for an element with content.
bool appendContentlessEnd(std::string& out, const Element& element) {
    if (!element.isVoid && !element.selfClosed && !element.separator) return false;
    out += element.selfClosed ? "/>" : ">";
    return true;
}

template <typename List>
void Layout::renderAll(const List& list, std::size_t depth) {
    if (depth > kMaxDepth) throw TooDeep{};
    bool written = false;
    bool pendingBlank = false;
    for (std::size_t index : list) {
        const Node& node = tree_.node(index);
        if (node.kind == NodeKind::space) continue;
        if (node.kind == NodeKind::blank) {
            pendingBlank = written;
            continue;
        }
        if (pendingBlank) out_ += '\n';
        pendingBlank = false;
        bool pulledBack = depth > 0 && node.kind == NodeKind::element && tree_.element(node).branch;
        render(node, pulledBack ? depth - 1 : depth);
        written = true;
    }
}

void Layout::render(const Node& node, std::size_t depth) {
    switch (node.kind) {
    case NodeKind::text:
        indent(depth);
        appendCollapsed(out_, base::trimAscii(node.text));
        out_ += '\n';
        return;
    case NodeKind::comment: renderComment(node.text, depth); return;
    case NodeKind::element: renderElement(tree_.element(node), depth); return;
    case NodeKind::closer:
        indent(depth);
        out_ += "</";
        out_ += tree_.element(node).name;
        out_ += ">\n";
        return;
    case NodeKind::space:
    case NodeKind::blank: return;
    }
}

void Layout::renderComment(std::string_view comment, std::size_t depth) {
    std::vector<std::string_view> lines = base::splitAt(comment, '\n');
    indent(depth);
    out_ += trimRight(lines[0]);
    out_ += '\n';
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = base::trimAscii(lines[i]);
        if (!line.empty()) {
            indent(depth);
            out_ += "     ";
            out_ += line;
        }
        out_ += '\n';
    }
}

Layout::HeadLine Layout::appendHead(const Element& element, std::size_t depth) {
    std::size_t lineStart = out_.size();
    indent(depth);
    out_ += '<';
    out_ += element.name;
    const std::span<const Attr> attributes = tree_.attributes(element);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i == 0) {
            out_ += ' ';
        } else {
            out_ += '\n';
            lineStart = out_.size();
            out_.append(depth * 4 + base::utf16Length(element.name) + 2, ' ');
        }
        appendAttr(out_, attributes[i]);
    }
    return {lineStart, out_.size()};
}

void Layout::renderElement(const Element& element, std::size_t depth) {
    const HeadLine headLine = appendHead(element, depth);
    auto closeTag = [&] {
        out_ += "</";
        out_ += element.name;
        out_ += ">\n";
    };
    if (appendContentlessEnd(out_, element)) {
        out_ += '\n';
        return;
    }
    if (element.rawBody) {
        out_ += '>';
        out_ += *element.rawBody;
        closeTag();
        return;
    }
    bool anyText = false;
    bool anyMarkup = false;
    bool anyContent = false;
    for (std::size_t index : tree_.children(element)) {
        NodeKind kind = tree_.node(index).kind;
        anyText |= kind == NodeKind::text;
        anyMarkup |= kind == NodeKind::element || kind == NodeKind::comment || kind == NodeKind::closer;
        anyContent |= kind != NodeKind::space && kind != NodeKind::blank;
    }
    if (!anyContent) {
        out_ += "></";
        out_ += element.name;
        out_ += ">\n";
        return;
    }
    if (anyMarkup && (!anyText || textOnLinesOfItsOwn(element))) {
        out_ += ">\n";
        renderAll(tree_.children(element), depth + 1);
        indent(depth);
        closeTag();
        return;
    }
    if (anyMarkup && anyText && laidOutByLines(element)) {
        out_ += ">\n";
        renderLines(element, depth + 1);
        indent(depth);
        closeTag();
        return;
    }
    // The content is put together in buffers the layout keeps: only a leaf's content is built
    // here, so no element below this one uses them meanwhile.
    std::string& content = content_;
    content.clear();
    if (anyMarkup) {
        for (std::size_t index : tree_.children(element)) appendInline(content, tree_.node(index), depth + 1);
        const std::string_view trimmed = base::trimAscii(content);
        const std::size_t lead = static_cast<std::size_t>(trimmed.data() - content.data());
        content.erase(lead + trimmed.size());
        content.erase(0, lead);
    } else {
        std::string& joined = joined_;
        joined.clear();
        for (std::size_t index : tree_.children(element)) {
            const Node& child = tree_.node(index);
            if (child.kind != NodeKind::text) continue;
            if (!joined.empty()) joined += ' ';
            joined += child.text;
        }
        appendCollapsed(content, base::trimAscii(joined));
    }
    std::size_t contentLength = base::utf16Length(content);
    bool fits =
        LanguageTables::isInlineTag(element.name) ||
        (contentLength <= 40 && lengthOf(headLine) + contentLength + base::utf16Length(element.name) + 4 <= 100);
    if (content.find('\n') == std::string::npos && !element.opensOnNewLine && fits) {
        out_ += '>';
        out_ += content;
        closeTag();
        return;
    }
    out_ += ">\n";
    indent(depth + 1);
    out_ += content;
    out_ += '\n';
    indent(depth);
    closeTag();
}

bool Layout::textOnLinesOfItsOwn(const Element& element) const {
    // Text among the children of a block element, each piece with a line break between it and the
    // markup beside it, stays on lines of its own: joining it with the markup onto one line would
    // make one line of the whole body.
    if (LanguageTables::isInlineTag(element.name)) return false;
    const Node* before = nullptr;
    std::string gap;
    auto leading = [](std::string_view text) { return text.substr(0, text.size() - base::trimAsciiLeft(text).size()); };
    auto trailing = [](std::string_view text) { return text.substr(base::trimAsciiRight(text).size()); };
    for (std::size_t index : tree_.children(element)) {
        const Node& node = tree_.node(index);
        if (node.kind == NodeKind::space || node.kind == NodeKind::blank) {
            gap += node.text;
            continue;
        }
        if (before && (before->kind == NodeKind::text || node.kind == NodeKind::text)) {
            std::string between = before->kind == NodeKind::text ? std::string(trailing(before->text)) : std::string();
            between += gap;
            if (node.kind == NodeKind::text) between += leading(node.text);
            if (between.find('\n') == std::string::npos) return false;
        }
        before = &node;
        gap.clear();
    }
    return true;
}

namespace {

bool breaksLine(std::string_view white) { return holdsLineBreak(white); }

std::string_view leadingWhite(std::string_view text) {
    return text.substr(0, text.size() - base::trimAsciiLeft(text).size());
}

std::string_view trailingWhite(std::string_view text) { return text.substr(base::trimAsciiRight(text).size()); }

} // namespace

bool Layout::laidOutByLines(const Element& element) const {
    // A block element whose children mix text with elements that are no words of a sentence
    // (<text>, <img>, <box>), over several lines: its lines are a layout the developer wrote.
    // Joining them would make one line of the whole body.
    if (LanguageTables::isInlineTag(element.name)) return false;
    bool blockChild = false;
    bool lineBreak = false;
    bool content = false;
    for (std::size_t index : tree_.children(element)) {
        const Node& node = tree_.node(index);
        if (node.kind == NodeKind::element && !LanguageTables::isInlineTag(tree_.element(node).name)) blockChild = true;
        if (node.kind == NodeKind::space || node.kind == NodeKind::blank) {
            lineBreak |= content && breaksLine(node.text);
            continue;
        }
        if (node.kind == NodeKind::text) lineBreak |= content && breaksLine(leadingWhite(node.text));
        content = true;
    }
    return blockChild && lineBreak;
}

void Layout::renderLines(const Element& element, std::size_t depth) {
    if (depth > kMaxDepth) throw TooDeep{};
    // The children split where a line break stands between two of them; a blank line between
    // two lines stays one blank line.
    struct Line {
        std::vector<std::size_t> nodes;
        bool hasText = false;
        bool blankBefore = false;
    };
    std::vector<Line> lines(1);
    bool blank = false;
    auto endLine = [&] {
        if (lines.back().nodes.empty()) return;
        lines.emplace_back();
        lines.back().blankBefore = std::exchange(blank, false);
    };
    for (std::size_t index : tree_.children(element)) {
        const Node& node = tree_.node(index);
        if (node.kind == NodeKind::space || node.kind == NodeKind::blank) {
            if (node.kind == NodeKind::blank && !lines.back().nodes.empty()) blank = true;
            if (breaksLine(node.text) || node.kind == NodeKind::blank) endLine();
            continue;
        }
        if (node.kind == NodeKind::text) {
            auto breakAt = [&](std::string_view white) {
                if (!breaksLine(white)) return;
                if (std::count(white.begin(), white.end(), '\n') > 1 && !lines.back().nodes.empty()) blank = true;
                endLine();
            };
            breakAt(leadingWhite(node.text));
            lines.back().nodes.push_back(index);
            lines.back().hasText = true;
            breakAt(trailingWhite(node.text));
            continue;
        }
        lines.back().nodes.push_back(index);
    }
    bool first = true;
    for (const Line& line : lines) {
        if (line.nodes.empty()) continue;
        if (line.blankBefore && !first) out_ += '\n';
        first = false;
        if (!line.hasText) {
            renderAll(line.nodes, depth);
            continue;
        }
        std::string joined;
        for (std::size_t index : line.nodes) appendInline(joined, tree_.node(index), depth);
        indent(depth);
        out_ += base::trimAscii(joined);
        out_ += '\n';
    }
}

void Layout::appendInline(std::string& out, const Node& node, std::size_t depth) const {
    if (depth > kMaxDepth) throw TooDeep{};
    switch (node.kind) {
    case NodeKind::text: appendCollapsed(out, node.text); return;
    case NodeKind::space:
    case NodeKind::blank: out += ' '; return;
    case NodeKind::comment: out += node.text; return;
    case NodeKind::closer:
        out += "</";
        out += tree_.element(node).name;
        out += ">";
        return;
    case NodeKind::element: break;
    }
    const Element& element = tree_.element(node);
    out += '<';
    out += element.name;
    for (const Attr& attr : tree_.attributes(element)) {
        out += ' ';
        appendAttr(out, attr);
    }
    if (appendContentlessEnd(out, element)) return;
    out += '>';
    if (element.rawBody) {
        out += *element.rawBody;
    } else {
        for (std::size_t index : tree_.children(element)) appendInline(out, tree_.node(index), depth + 1);
    }
    out += "</";
    out += element.name;
    out += '>';
}

// ---- the lossless check

/// The text with internal control names written as authors write them, the closing tags of
/// "@else", "@elseif" and "@empty" dropped, and every white space character removed. With `from`,
/// the byte offset in `text` that each character of the result comes from.
std::string normalizedInk(std::string_view text, std::vector<std::size_t>* from = nullptr) {
    std::string out;
    out.reserve(text.size());
    auto put = [&](std::string_view part, std::size_t at) {
        out += part;
        if (from) from->insert(from->end(), part.size(), at);
    };
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '<') {
            if (!isAsciiSpace(c)) put(std::string_view(&text[i], 1), i);
            ++i;
            continue;
        }
        std::size_t nameAt = i + 1 + (i + 1 < text.size() && text[i + 1] == '/');
        bool closing = nameAt == i + 2;
        std::string name;
        std::size_t nameEnd = nameAt;
        if (base::startsWithIgnoringAsciiCase(text.substr(nameAt), kInternalPrefix)) {
            std::size_t wordAt = nameAt + kInternalPrefix.size();
            for (std::string_view word : kNormalisedControlWords) {
                std::size_t end = wordAt + word.size();
                if (end > text.size() || !base::equalsIgnoringAsciiCase(text.substr(wordAt, word.size()), word))
                    continue;
                char after = end < text.size() ? text[end] : ' ';
                bool wordChar = (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') ||
                                (after >= '0' && after <= '9') || after == '_';
                if (wordChar) continue;
                name = authoredWord(word);
                nameEnd = end;
                break;
            }
        }
        if (name.empty() && closing) {
            for (std::string_view branch : {"@elseif", "@else", "@empty"}) {
                if (!text.substr(nameAt).starts_with(branch)) continue;
                name = branch;
                nameEnd = nameAt + branch.size();
                break;
            }
        }
        if (name.empty()) {
            put("<", i);
            ++i;
            continue;
        }
        if (closing && (name == "@else" || name == "@elseif" || name == "@empty")) {
            std::size_t end = nameEnd;
            while (end < text.size() && isAsciiSpace(text[end])) ++end;
            if (end < text.size() && text[end] == '>') {
                i = end + 1;
                continue;
            }
        }
        put(closing ? "</" : "<", i);
        put(name, i);
        i = nameEnd;
    }
    return out;
}

/// Whether each place where text meets a tag has white space between them, left to right. With
/// `places`, the byte offset of each such place.
std::vector<bool> proseGaps(std::string_view text, std::vector<std::size_t>* places = nullptr) {
    std::vector<bool> gaps;
    auto gap = [&](bool spaced, std::size_t at) {
        gaps.push_back(spaced);
        if (places) places->push_back(at);
    };
    auto spaceAfter = [&](std::size_t from) {
        std::size_t at = from;
        while (at < text.size() && isAsciiSpace(text[at])) ++at;
        if (at < text.size() && text[at] != '<') gap(at > from, from);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<' && i + 1 < text.size() && text[i + 1] != '/' && text[i + 1] != '!') {
            std::size_t before = i;
            while (before > 0 && isAsciiSpace(text[before - 1])) --before;
            if (before > 0 && text[before - 1] != '>') gap(before < i, i);
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '>') {
            spaceAfter(i + 2);
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            std::size_t close = text.find('>', i);
            if (close == std::string_view::npos) break;
            spaceAfter(close + 1);
            i = close;
        }
    }
    return gaps;
}

} // namespace

std::string authoredName(std::string_view name) { return std::string(authoredNameView(name)); }

namespace {

/// Whether the text's lines end in CR LF, as its first line does.
bool endsLinesWithCrlf(std::string_view text) {
    const std::size_t lineFeed = text.find('\n');
    return lineFeed != std::string_view::npos && lineFeed > 0 && text[lineFeed - 1] == '\r';
}

/// Every CR LF of the text made LF (`crlf` false), or every LF made CR LF (`crlf` true).
std::string withLineEnds(std::string_view text, bool crlf) {
    std::string out;
    out.reserve(text.size() + (crlf ? text.size() / 16 : 0));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!crlf && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (crlf && text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

/// The formatted text, or none when it cannot be laid out (nested too deep, out of memory).
/// Lines are laid out with LF and come back with the text's own line ends.
std::optional<std::string> layOut(std::string_view text) {
    const bool crlf = endsLinesWithCrlf(text);
    const std::string lf = crlf ? withLineEnds(text, false) : std::string();
    try {
        Tree tree(crlf ? std::string_view(lf) : text);
        tree.parse();
        std::string out = Layout(tree).run();
        out.resize(trimRight(out).size());
        if (out.empty()) return std::string(text);
        out += '\n';
        if (crlf) return withLineEnds(out, true);
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

/// The first difference of two lists: its index, `a.size()` when `a` is a prefix of `b` or both
/// are equal.
template <typename List>
std::size_t firstDifference(const List& a, const List& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

FormatStop::Cause causeAt(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '<') {
        const char next = at + 1 < text.size() ? text[at + 1] : ' ';
        const bool tagStart = base::isAsciiLetter(next) || next == '/' || next == '!' || next == '@';
        if (!tagStart) return FormatStop::Cause::bareAngle;
    }
    // An attribute value without quotes: behind "=" inside a tag, the value's first character.
    std::size_t back = at;
    while (back > 0 && isAsciiSpace(text[back - 1])) --back;
    const bool afterEquals = back > 0 && text[back - 1] == '=';
    if ((at < text.size() && text[at] == '=') || afterEquals) {
        std::size_t value = at < text.size() && text[at] == '=' ? at + 1 : at;
        while (value < text.size() && isAsciiSpace(text[value])) ++value;
        if (value < text.size() && text[value] != '"' && text[value] != '\'') return FormatStop::Cause::unquotedValue;
    }
    return FormatStop::Cause::other;
}

} // namespace

std::string formatRyx(std::string_view text) {
    // Bytes that are not text are left as they are, unread.
    if (ryx_markup::notTextReason(text)) return std::string(text);
    std::optional<std::string> out = layOut(text);
    // Too deep, or out of memory: the document stays as it was.
    return out ? std::move(*out) : std::string(text);
}

std::optional<FormatStop> formatStopOf(std::string_view text) {
    const std::optional<std::string> formatted = layOut(text);
    if (!formatted) return FormatStop{.cause = FormatStop::Cause::tooDeep};
    if (*formatted == text) return std::nullopt;
    std::vector<std::size_t> inkFrom;
    const std::string ink = normalizedInk(text, &inkFrom);
    const std::string laidOutInk = normalizedInk(*formatted);
    std::size_t at = text.size();
    if (ink != laidOutInk) {
        const std::size_t k = firstDifference(ink, laidOutInk);
        if (k < inkFrom.size()) at = inkFrom[k];
    } else {
        std::vector<std::size_t> places;
        const std::vector<bool> gaps = proseGaps(text, &places);
        const std::vector<bool> laidOutGaps = proseGaps(*formatted);
        if (gaps == laidOutGaps) return std::nullopt;
        const std::size_t k = firstDifference(gaps, laidOutGaps);
        if (k < places.size()) at = places[k];
    }
    FormatStop stop;
    stop.cause = causeAt(text, at);
    const std::size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    stop.offset = base::utf16Length(text.substr(0, at));
    stop.line =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    stop.column = base::utf16Length(text.substr(lineStart, at - lineStart)) + 1;
    return stop;
}

bool formatIsLossless(std::string_view input, std::string_view formatted) {
    std::string a = normalizedInk(input);
    std::string b = normalizedInk(formatted);
    return a == b && proseGaps(input) == proseGaps(formatted);
}

std::pair<std::string, std::size_t> formatRyxAt(std::string_view text, std::size_t caret) {
    base::Utf16Index index(text);
    caret = std::min(caret, index.utf16Length());
    std::string formatted = formatRyx(text);
    if (formatted == text) return {std::move(formatted), caret};
    if (!formatIsLossless(text, formatted)) return {std::string(text), caret};
    // The caret keeps its place among the characters that are not white space, the ones layout keeps.
    std::size_t ink = 0;
    std::size_t caretByte = index.byteOffset(caret);
    for (std::size_t i = 0; i < caretByte; ++i) ink += !isAsciiSpace(text[i]);
    std::size_t at = 0;
    while (ink > 0 && at < formatted.size()) ink -= !isAsciiSpace(formatted[at++]);
    // Behind the last byte of the character reached.
    while (at < formatted.size() && (static_cast<unsigned char>(formatted[at]) & 0xC0) == 0x80) ++at;
    const std::size_t placed = base::Utf16Index(formatted).utf16Offset(at);
    return {std::move(formatted), placed};
}

} // namespace talvo_core
