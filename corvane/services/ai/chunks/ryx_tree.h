#pragma once

// The light element tree of one markup file: every element's exact offsets, the text pieces that
// stand directly inside it and its double-quoted attributes. Any tag name is accepted; nothing is
// expanded or evaluated, and a text whose tags do not balance has no tree. Built by one linear
// scan without recursion, so any depth of nesting reads, and a tree of any depth is freed.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class RyxTree;

/// A run of text directly inside an element, trimmed.
struct RyxTextPiece {
    std::size_t start = 0;     // UTF-16 offset of its first character in the file
    std::size_t byteStart = 0; // the same in bytes
    std::string text;
};

struct RyxNode {
    std::string tag;           // as written, case kept; "#root" for the root
    std::size_t start = 0;     // the "<" of the opening tag (UTF-16 code units); 0 for the root
    std::size_t openEnd = 0;   // just past the opening tag's ">"; 0 for the root
    std::size_t end = 0;       // just past the closing tag's ">" (a leaf's own tag); the root: the length
    std::size_t byteStart = 0; // the same three offsets in bytes
    std::size_t byteOpenEnd = 0;
    std::size_t byteEnd = 0;
    const RyxNode* parent = nullptr;                        // none for the root
    std::vector<const RyxNode*> children;                   // in source order
    std::vector<RyxTextPiece> texts;                        // in source order
    std::vector<std::pair<std::string, std::string>> attrs; // double-quoted only; a repeat keeps its first place

    /// Whether `other` is this node or lies anywhere inside it.
    bool contains(const RyxNode& other) const;
    /// The value of attribute `name`, or null.
    const std::string* attr(std::string_view name) const;
    /// Whether this node or an ancestor is a data element (database, model, field, seed, config,
    /// globals, styles).
    bool inData() const { return inData_; }

private:
    friend std::shared_ptr<const RyxTree> parseRyxTree(std::string_view text);
    bool inData_ = false; // settled as the tree is built: no climb per question
};

/// The nodes of one file. Owns them all; they never move.
class RyxTree {
public:
    const RyxNode& root() const { return nodes_.front(); }
    /// Every node, the root first, in document order (each node before its descendants).
    const std::deque<RyxNode>& nodes() const { return nodes_; }

private:
    friend std::shared_ptr<const RyxTree> parseRyxTree(std::string_view text);
    std::deque<RyxNode> nodes_;
};

using RyxTreePtr = std::shared_ptr<const RyxTree>;

/// The start of the line that holds byte offset `at`: just after the last line break before it.
std::size_t ryxLineStart(std::string_view text, std::size_t at);

/// The tree of `text`, or null when its tags do not balance.
RyxTreePtr parseRyxTree(std::string_view text);

/// A lazy pre-order walk: the node, then the walk of each child in order.
class RyxWalk {
public:
    explicit RyxWalk(const RyxNode& node) : node_(&node) {}

    class iterator {
    public:
        using value_type = const RyxNode*;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const RyxNode* node);
        const RyxNode& operator*() const { return *current_; }
        const RyxNode* operator->() const { return current_; }
        iterator& operator++();
        bool operator==(const iterator& other) const { return current_ == other.current_; }

    private:
        const RyxNode* current_ = nullptr;
        std::vector<std::pair<const RyxNode*, std::size_t>> stack_; // a node and its next child
    };

    iterator begin() const { return iterator(node_); }
    iterator end() const { return iterator(); }

private:
    const RyxNode* node_;
};

} // namespace corvane
