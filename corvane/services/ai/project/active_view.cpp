#include "corvane/services/ai/project/active_view.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/services/ai/chunks/ryx_tree.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

namespace {

struct OutlineLevel {
    std::size_t attributeLength;
    std::size_t textLength;
    std::size_t depth;
};

constexpr std::array<OutlineLevel, 8> kLevels = {
    {{80, 60, 99}, {48, 40, 99}, {32, 30, 99}, {20, 24, 99}, {20, 24, 7}, {0, 24, 6}, {0, 20, 5}, {0, 20, 4}}};

/// What the outline needs of every node, found once bottom-up and kept by the node's place in
/// the tree's document order: equal shapes get equal numbers, so comparing two subtrees costs one
/// comparison whatever their size. A node's descendants follow it in that order, so its first
/// child comes next and each later child `count` places after the one before it.
struct NodeFacts {
    std::vector<std::uint32_t> shape;
    std::vector<std::uint32_t> count; // elements in the subtree, the node included
};

NodeFacts factsOf(const RyxTree& tree) {
    NodeFacts facts;
    // A shape is interned by its tag and its children's shape numbers, written as bytes.
    std::unordered_map<std::string, std::uint32_t> shapes;
    const auto& nodes = tree.nodes();
    facts.shape.resize(nodes.size());
    facts.count.resize(nodes.size());
    shapes.reserve(nodes.size() / 4 + 16);
    std::string key;
    // Every node comes before its descendants, so the reverse order meets children first.
    for (std::size_t index = nodes.size(); index-- > 0;) {
        const RyxNode& node = nodes[index];
        key.assign(node.tag);
        key += '\0';
        std::uint32_t count = 1;
        std::size_t child = index + 1;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const std::uint32_t id = facts.shape[child];
            key.append(reinterpret_cast<const char*>(&id), sizeof id);
            count += facts.count[child];
            child += facts.count[child];
        }
        auto [found, added] = shapes.try_emplace(key, static_cast<std::uint32_t>(shapes.size()));
        facts.shape[index] = found->second;
        facts.count[index] = count;
    }
    return facts;
}

/// The outline being written, with its length in UTF-16 code units. A line ends with at most a
/// blank and a line break, which the trim at the end removes, so past `most` + 2 the outline can no
/// longer fit and nothing more is worth writing.
class Output {
public:
    explicit Output(std::size_t most) : most_(most) {}
    void add(std::string_view text) {
        text_ += text;
        length_ += base::utf16Length(text);
    }
    bool full() const { return length_ > most_ + 2; }
    std::size_t length() const { return length_; }
    std::string& text() { return text_; }

private:
    std::string text_;
    std::size_t length_ = 0;
    std::size_t most_;
};

std::string indentOf(std::size_t level) { return std::string(level * 2, ' '); }

void appendWords(const RyxNode& node, std::size_t textLength, std::string& line) {
    bool first = true;
    auto word = [&](std::string_view text) {
        line += first ? "" : " · ";
        line += clipText(text, textLength);
        first = false;
    };
    for (const RyxNode& inner : RyxWalk(node)) {
        if (inner.tag == "icon")
            if (const std::string* name = inner.attr("name")) word(std::string_view(*name).substr(0, name->find(' ')));
        for (const RyxTextPiece& piece : inner.texts) word(piece.text);
    }
}

std::string outlineLine(std::string_view file, const RyxNode& node, std::size_t level, const OutlineLevel& setting) {
    std::string line = indentOf(level) + "<" + node.tag;
    if (setting.attributeLength > 0) {
        for (const auto& [name, value] : node.attrs)
            line += " " + name + "=\"" + clipText(value, setting.attributeLength) + "\"";
    } else if (!node.attrs.empty()) {
        line += " …";
    }
    const std::string_view open = file.substr(node.byteStart, node.byteOpenEnd - node.byteStart);
    if (node.children.empty() && node.texts.empty() && open.ends_with("/>")) line += "/";
    line += ">";
    if (!node.texts.empty()) line += " " + clipText(node.texts.front().text, setting.textLength);
    return line + "\n";
}

/// The children of the root at level 0, depth first without recursion.
void writeOutline(std::string_view file, const RyxTree& tree, const NodeFacts& facts, const OutlineLevel& setting,
                  Output& out) {
    struct Frame {
        const RyxNode* node;
        std::size_t level;     // of the node's children
        std::size_t next;      // the next child to write
        std::size_t nextPlace; // that child's place in document order
        std::size_t lastPlace; // the place of the child written before it
    };
    std::vector<Frame> stack{{&tree.root(), 0, 0, 1, 0}};
    while (!stack.empty() && !out.full()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t index = frame.next++;
        const std::size_t place = frame.nextPlace;
        const std::size_t previousPlace = frame.lastPlace;
        frame.lastPlace = place;
        frame.nextPlace += facts.count[place];
        const std::size_t level = frame.level;
        const RyxNode& child = *frame.node->children[index];
        if (index > 0 && !child.children.empty() && facts.shape[place] == facts.shape[previousPlace]) {
            std::string line = indentOf(level) + "<" + child.tag + "> (like the one above) ";
            appendWords(child, setting.textLength, line);
            out.add(line + "\n");
            continue;
        }
        out.add(outlineLine(file, child, level, setting));
        if (child.children.empty()) continue;
        if (level + 1 < setting.depth) {
            stack.push_back({&child, level + 1, 0, place + 1, 0});
            continue;
        }
        out.add(indentOf(level) + "  … " + std::to_string(facts.count[place] - 1) + " more elements inside\n");
    }
}

std::string firstUnits(std::string_view text, std::size_t units) {
    const std::u16string wide = base::toUtf16(text);
    return base::fromUtf16(std::u16string_view(wide).substr(0, units));
}

std::string trimmedRight(std::string text) {
    text.resize(base::trimAsciiRight(text).size());
    return text;
}

} // namespace

std::string clipText(std::string_view text, std::size_t length) {
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : base::trimAscii(text)) {
        if (base::isAsciiSpace(c)) {
            blank = true;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    if (base::utf16Length(out) <= length) return out;
    return firstUnits(out, length) + "…";
}

std::string activeView(std::string_view text) {
    const std::size_t length = base::utf16Length(text);
    if (length <= kActiveViewLimit) return std::string(text);
    const RyxTreePtr tree = parseRyxTree(text);
    if (!tree)
        return firstUnits(text, kActiveViewLimit) + "\n… (cut: the file is " + std::to_string(length) +
               " characters and does not parse)";
    const std::string header =
        "(The file is " + std::to_string(length) +
        " characters, shown as an outline: one line per element with its attributes and first text, closing tags "
        "left out; a run of look-alike siblings shows the first in full and the rest as their words.)\n";
    const NodeFacts facts = factsOf(*tree);
    for (std::size_t i = 0; i + 1 < kLevels.size(); ++i) {
        Output out(kActiveViewLimit);
        out.add(header);
        writeOutline(text, *tree, facts, kLevels[i], out);
        // Trailing white space is cut before the length counts.
        std::string shown = trimmedRight(std::move(out.text()));
        if (base::utf16Length(shown) <= kActiveViewLimit) return shown;
    }
    Output out(kActiveViewLimit);
    out.add(header);
    writeOutline(text, *tree, facts, kLevels.back(), out);
    if (out.length() > kActiveViewLimit) return firstUnits(out.text(), kActiveViewLimit) + "\n…";
    return trimmedRight(std::move(out.text()));
}

} // namespace corvane
