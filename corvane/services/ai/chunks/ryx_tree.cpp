#include "corvane/services/ai/chunks/ryx_tree.h"

#include "base/ascii.h"
#include "base/utf16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 7> kDataTags = {"database", "model",   "field", "seed",
                                                       "config",   "globals", "styles"};

bool isBranchTag(std::string_view name) {
    return name.starts_with('@') && (name == "@elseif" || name == "@else" || name == "@empty");
}

/// Whether `name` is one of kDataTags; most names are told apart by their length and first letter.
bool isDataTag(std::string_view name) {
    if (name.size() < 4 || name.size() > 8) return false;
    const char first = name.front();
    if (first != 'd' && first != 'm' && first != 'f' && first != 's' && first != 'c' && first != 'g') return false;
    return std::find(kDataTags.begin(), kDataTags.end(), name) != kDataTags.end();
}

bool isTreeNameChar(char c) { return base::isAsciiWordChar(c) || c == '.' || c == ':' || c == '-'; }

/// One match of the tree's token pattern
/// `<!--[\s\S]*?-->|<(/?)([@\w][\w.:-]*)((?:[^>"']|"[^"]*"|'[^']*')*?)(/?)>`. Offsets in bytes.
struct TreeToken {
    std::size_t start = 0;
    std::size_t end = 0;
    bool comment = false;
    bool closing = false;
    std::string_view name;
    std::string_view attributes;
    bool selfClosing = false;
};

/// Finds the token pattern's matches left to right in time linear in the text: the continuation of
/// a tag's attribute text from each ">" or quote is settled once and remembered.
class TreeTokenScanner {
public:
    explicit TreeTokenScanner(std::string_view text) : text_(text) {
        findSpecials();
        partner_.assign(specials_.size(), kNone);
        std::size_t lastDouble = kNone;
        std::size_t lastSingle = kNone;
        for (std::size_t i = specials_.size(); i-- > 0;) {
            const char c = text[specials_[i]];
            if (c == '"') {
                partner_[i] = lastDouble;
                lastDouble = i;
            } else if (c == '\'') {
                partner_[i] = lastSingle;
                lastSingle = i;
            }
        }
        settled_.assign(specials_.size() + 1, kUnknown);
        settled_.back() = kNone;
    }

    bool next(std::size_t from, TreeToken& token) {
        while (true) {
            const std::size_t lt = text_.find('<', from);
            if (lt == std::string_view::npos) return false;
            from = lt + 1;
            if (lt + 3 < text_.size() && text_[lt + 1] == '!' && text_[lt + 2] == '-' && text_[lt + 3] == '-') {
                if (commentCloses_) {
                    const std::size_t close = text_.find("-->", lt + 4);
                    if (close != std::string_view::npos) {
                        token = TreeToken{lt, close + 3, true, false, {}, {}, false};
                        return true;
                    }
                    commentCloses_ = false; // no later comment closes either
                }
                continue;
            }
            std::size_t at = lt + 1;
            const bool closing = at < text_.size() && text_[at] == '/';
            if (closing) ++at;
            if (at >= text_.size() || !(text_[at] == '@' || base::isAsciiWordChar(text_[at]))) continue;
            const std::size_t nameStart = at++;
            while (at < text_.size() && isTreeNameChar(text_[at])) ++at;
            const std::size_t gt = tagEnd(at);
            if (gt == kNone) continue;
            const bool selfClosing = gt > at && text_[gt - 1] == '/';
            // Field by field: a token built whole and copied is read back through the stack
            // before its halves are stored, which stalls at every tag.
            token.start = lt;
            token.end = gt + 1;
            token.comment = false;
            token.closing = closing;
            token.name = std::string_view(text_.data() + nameStart, at - nameStart);
            token.attributes = std::string_view(text_.data() + at, (selfClosing ? gt - 1 : gt) - at);
            token.selfClosing = selfClosing;
            return true;
        }
    }

private:
    static constexpr std::size_t kNone = std::string_view::npos;
    static constexpr std::size_t kUnknown = kNone - 1;

    /// The places of ">", '"' and "'", sixteen bytes at a time where the processor compares so
    /// many at once: a test of every byte on its own is mispredicted every few bytes.
    void findSpecials() {
        specials_.reserve(text_.size() / 8 + 16);
        std::size_t at = 0;
#if defined(__SSE2__)
        const __m128i closing = _mm_set1_epi8('>');
        const __m128i doubleQuote = _mm_set1_epi8('"');
        const __m128i singleQuote = _mm_set1_epi8('\'');
        for (; at + 16 <= text_.size(); at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, closing), _mm_cmpeq_epi8(bytes, doubleQuote)),
                             _mm_cmpeq_epi8(bytes, singleQuote))));
            for (; mask != 0; mask &= mask - 1)
                specials_.push_back(at + static_cast<std::size_t>(std::countr_zero(mask)));
        }
#endif
        for (; at < text_.size(); ++at) {
            const char c = text_[at];
            if (c == '>' || c == '"' || c == '\'') specials_.push_back(at);
        }
    }

    /// The first special at or after `from`. The scan asks of places left to right, so a cursor
    /// moved forward finds it; a place behind the cursor is searched for.
    std::size_t firstSpecialFrom(std::size_t from) {
        if (cursor_ > 0 && specials_[cursor_ - 1] >= from)
            cursor_ = static_cast<std::size_t>(std::lower_bound(specials_.begin(), specials_.end(), from) -
                                               specials_.begin());
        while (cursor_ < specials_.size() && specials_[cursor_] < from) ++cursor_;
        return cursor_;
    }

    /// The ">" that ends a tag whose attribute text starts at `from`, quotes skipped whole; kNone
    /// when a quote never closes or no ">" follows.
    std::size_t tagEnd(std::size_t from) {
        std::size_t i = firstSpecialFrom(from);
        chain_.clear();
        std::size_t result = kNone;
        while (true) {
            if (settled_[i] != kUnknown) {
                result = settled_[i];
                break;
            }
            if (text_[specials_[i]] == '>') {
                result = specials_[i];
                break;
            }
            chain_.push_back(i);
            if (partner_[i] == kNone) {
                result = kNone;
                break;
            }
            i = partner_[i] + 1;
        }
        for (std::size_t index : chain_) settled_[index] = result;
        return result;
    }

    std::string_view text_;
    std::vector<std::size_t> specials_; // positions of ">", '"' and "'"
    std::vector<std::size_t> partner_;  // per quote: the index of the next quote of its kind
    std::vector<std::size_t> settled_;  // per special: the ">" a scan from it ends at
    std::vector<std::size_t> chain_;
    std::size_t cursor_ = 0; // index into specials_ of the last place asked about
    bool commentCloses_ = true;
};

/// The attributes `([^\s=/]+)\s*=\s*"([^"]*)"` of an attribute text, scanned once.
void readTreeAttributes(std::string_view text, std::vector<std::pair<std::string, std::string>>& attrs) {
    const auto inName = [](char c) { return !base::isAsciiSpace(c) && c != '=' && c != '/'; };
    std::size_t at = 0;
    bool quotesLeft = true;
    while (at < text.size()) {
        if (!inName(text[at])) {
            ++at;
            continue;
        }
        const std::size_t nameStart = at;
        while (at < text.size() && inName(text[at])) ++at;
        const std::size_t nameEnd = at;
        std::size_t p = at;
        while (p < text.size() && base::isAsciiSpace(text[p])) ++p;
        if (p >= text.size() || text[p] != '=') continue;
        ++p;
        while (p < text.size() && base::isAsciiSpace(text[p])) ++p;
        if (p >= text.size() || text[p] != '"' || !quotesLeft) continue;
        const std::size_t close = text.find('"', p + 1);
        if (close == std::string_view::npos) {
            quotesLeft = false;
            continue;
        }
        std::string name(text.substr(nameStart, nameEnd - nameStart));
        std::string value(text.substr(p + 1, close - p - 1));
        auto found = std::find_if(attrs.begin(), attrs.end(), [&](const auto& entry) { return entry.first == name; });
        if (found != attrs.end()) {
            found->second = std::move(value);
        } else {
            attrs.emplace_back(std::move(name), std::move(value));
        }
        at = close + 1;
    }
}

} // namespace

std::size_t ryxLineStart(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    const std::size_t newline = text.rfind('\n', at - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
}

bool RyxNode::contains(const RyxNode& other) const {
    for (const RyxNode* node = &other; node; node = node->parent) {
        if (node == this) return true;
    }
    return false;
}

const std::string* RyxNode::attr(std::string_view name) const {
    for (const auto& [key, value] : attrs) {
        if (key == name) return &value;
    }
    return nullptr;
}

RyxTreePtr parseRyxTree(std::string_view text) {
    auto tree = std::make_shared<RyxTree>();
    std::deque<RyxNode>& nodes = tree->nodes_;
    nodes.emplace_back().tag = "#root";
    RyxNode* open = &nodes.front();
    const base::Utf16Index units(text);
    const auto addText = [&](std::size_t from, std::size_t to) {
        std::size_t first = from;
        while (first < to && base::isAsciiSpace(text[first])) ++first;
        std::size_t last = to;
        while (last > first && base::isAsciiSpace(text[last - 1])) --last;
        if (first == last) return;
        open->texts.push_back({units.utf16Offset(first), first, std::string(text.substr(first, last - first))});
    };

    TreeTokenScanner scanner(text);
    TreeToken token;
    std::size_t position = 0;
    while (scanner.next(position, token)) {
        addText(position, token.start);
        position = token.end;
        if (token.comment) continue;
        if (token.closing) {
            if (isBranchTag(token.name)) continue;
            if (open->parent == nullptr || open->tag != token.name) return nullptr;
            open->byteEnd = token.end;
            open->end = units.utf16Offset(token.end);
            open = const_cast<RyxNode*>(open->parent);
            continue;
        }
        RyxNode& node = nodes.emplace_back();
        node.tag = std::string(token.name);
        node.byteStart = token.start;
        node.byteOpenEnd = token.end;
        node.start = units.utf16Offset(token.start);
        node.openEnd = units.utf16Offset(token.end);
        node.parent = open;
        node.inData_ = open->inData_ || isDataTag(node.tag);
        readTreeAttributes(token.attributes, node.attrs);
        open->children.push_back(&node);
        if (token.selfClosing || token.name == "br" || isBranchTag(token.name)) {
            node.byteEnd = node.byteOpenEnd;
            node.end = node.openEnd;
        } else {
            open = &node;
        }
    }
    addText(position, text.size());
    if (open != &nodes.front()) return nullptr;
    nodes.front().byteEnd = text.size();
    nodes.front().end = units.utf16Length();
    return tree;
}

RyxWalk::iterator::iterator(const RyxNode* node) : current_(node) {
    if (node) stack_.emplace_back(node, 0);
}

RyxWalk::iterator& RyxWalk::iterator::operator++() {
    while (!stack_.empty()) {
        auto& [node, next] = stack_.back();
        if (next < node->children.size()) {
            const RyxNode* child = node->children[next++];
            stack_.emplace_back(child, 0);
            current_ = child;
            return *this;
        }
        stack_.pop_back();
    }
    current_ = nullptr;
    return *this;
}

} // namespace corvane
