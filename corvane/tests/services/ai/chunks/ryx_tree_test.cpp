// The light element tree: offsets, text pieces, attributes, leaves, branch tags, and inputs of any
// size or depth.

#include "corvane/services/ai/chunks/ryx_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Renders a whole tree as one string that a test can compare in one step: a line per node in
// RyxWalk order, indented two blanks per ancestor, with the three offsets, then the texts, then
// the attributes.
std::string outline(const RyxTree& tree) {
    std::string out;
    for (const RyxNode& node : RyxWalk(tree.root())) {
        int depth = 0;
        // Depth comes from climbing to the root, whose parent is null. That is one step per
        // ancestor for every node, so it suits short texts; on the 100000-deep chain below it
        // would be quadratic.
        for (const RyxNode* up = node.parent; up; up = up->parent) ++depth;
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.tag + " [" + std::to_string(node.start) +
               "," + std::to_string(node.openEnd) + "," + std::to_string(node.end) + ")";
        for (const RyxTextPiece& piece : node.texts) out += " '" + piece.text + "'@" + std::to_string(piece.start);
        for (const auto& [name, value] : node.attrs) out += " " + name + "=" + value;
        out += "\n";
    }
    return out;
}

struct TreeCase {
    const char* text;
    const char* outline; // empty: no tree
};

class TreeCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeCases, ReadsTheTree) {
    const RyxTreePtr tree = parseRyxTree(GetParam().text);
    // A null tree becomes the empty string. A tree that was read cannot render as empty, since its
    // root has a line of its own, so an empty expectation matches only a failed read.
    EXPECT_EQ(tree ? outline(*tree) : std::string(), GetParam().outline) << GetParam().text;
}

// In the second row the opening box tag spans 0 to 5, img 5 to 23, br 23 to 27 and the closing box
// tag 27 to 33. A br needs no slash, while the img without one in the first row leaves no tree at
// all. An @else node ends with its own opening tag, so the 'B' after it belongs to the @if. Text
// pieces are trimmed and start at their first character that is not blank: the row opens up to 19
// and its 'x' is at 20.
INSTANTIATE_TEST_SUITE_P(
    Texts, TreeCases,
    ::testing::Values(TreeCase{"<box><img src=\"a.png\"></box>", ""},
                      TreeCase{"<box><img src=\"a.png\"/><br></box>",
                               "#root [0,0,33)\n  box [0,5,33)\n    img [5,23,23) src=a.png\n    br [23,27,27)\n"},
                      TreeCase{
                          "<@if a><text>A</text><@else>B</@else></@if>",
                          "#root [0,0,43)\n  @if [0,7,43) 'B'@28\n    text [7,13,21) 'A'@13\n    @else [21,28,28)\n"},
                      TreeCase{"<!-- <box> --><row> x </row>", "#root [0,0,28)\n  row [14,19,28) 'x'@20\n"},
                      TreeCase{"<a b='1' c = \"2\" d c=\"3\">t</a>", "#root [0,0,30)\n  a [0,25,30) 't'@25 c=3\n"},
                      TreeCase{"<Box></box>", ""}, TreeCase{"<box>", ""}, TreeCase{"</box>", ""},
                      // UTF-16 offsets: the emoji counts two, "é" one.
                      TreeCase{"é😀<t>x</t>", "#root [0,0,11) 'é😀'@0\n  t [3,6,11) 'x'@6\n"},
                      // Quoted values may hold ">"; an unclosed quote ends no tag.
                      TreeCase{"<a t=\"x>y\">z</a>", "#root [0,0,16)\n  a [0,11,16) 'z'@11 t=x>y\n"},
                      TreeCase{"<a t=\"x>y</a>", ""}));

TEST(RyxTree, ContainsClimbsThroughParentsAndDataIsInherited) {
    const RyxTreePtr tree = parseRyxTree("<database><model><field/></model></database><main><text>a</text></main>");
    ASSERT_TRUE(tree);
    // Nodes are stored in document order behind the root at 0: database 1, model 2, field 3, main
    // 4, text 5.
    const auto& nodes = tree->nodes();
    const RyxNode& database = nodes[1];
    const RyxNode& field = nodes[3];
    const RyxNode& text = nodes[5];
    EXPECT_TRUE(database.contains(field));
    // A node contains itself, but not its ancestors.
    EXPECT_TRUE(field.contains(field));
    EXPECT_FALSE(field.contains(database));
    EXPECT_TRUE(field.inData());
    EXPECT_FALSE(text.inData());
}

TEST(RyxTree, DeepNestingAndHugeTextsReadWithoutRecursion) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<box>";
    for (int i = 0; i < 100000; ++i) deep += "</box>";
    const RyxTreePtr tree = parseRyxTree(deep);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->nodes().size(), 100001u);
    std::size_t walked = 0;
    // The root has a tag too, so the count is 100000 boxes and one root.
    for (const RyxNode& node : RyxWalk(tree->root())) walked += node.tag.size() ? 1 : 0;
    EXPECT_EQ(walked, 100001u);

    // Half a million opening tags, each with a quote: a search running to the end from every one
    // of them would take quadratic time.
    std::string open;
    while (open.size() < 2'000'000) open += "<a \"";
    EXPECT_FALSE(parseRyxTree(open + "<b>")) << "an open <b> is never closed";
    std::string line(2'000'000, 'x');
    const RyxTreePtr flat = parseRyxTree("<t>" + line + "</t>");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->root().children.front()->texts.front().text.size(), line.size());
}

// The scan finds quotes and closing brackets many bytes at a time: the same tags read the same
// wherever their quotes and brackets fall against those steps, the text's last bytes included.
TEST(RyxTree, TagsReadTheSameAtEveryPlace) {
    const std::string tags = "<a t=\"x>y\" u='p\"q'><b/>z</a><c v=\"1\">'w'</c>";
    const RyxTreePtr alone = parseRyxTree(tags);
    ASSERT_TRUE(alone);
    // Forty shifts cover every remainder against steps of 8, 16 or 32 bytes.
    for (std::size_t shift = 1; shift <= 40; ++shift) {
        const std::string pad(shift, ' ');
        const RyxTreePtr tree = parseRyxTree(pad + tags);
        ASSERT_TRUE(tree) << shift;
        ASSERT_EQ(tree->nodes().size(), alone->nodes().size()) << shift;
        // Node 0 is left out because the root starts at 0 however long the padding is.
        for (std::size_t i = 1; i < alone->nodes().size(); ++i) {
            const RyxNode& moved = tree->nodes()[i];
            const RyxNode& node = alone->nodes()[i];
            EXPECT_EQ(moved.tag, node.tag) << shift;
            // Each blank is one byte, so the byte offsets must move by exactly the shift.
            EXPECT_EQ(moved.byteStart, node.byteStart + shift) << shift << " " << node.tag;
            EXPECT_EQ(moved.byteOpenEnd, node.byteOpenEnd + shift) << shift << " " << node.tag;
            EXPECT_EQ(moved.byteEnd, node.byteEnd + shift) << shift << " " << node.tag;
            EXPECT_EQ(moved.attrs, node.attrs) << shift << " " << node.tag;
        }
        EXPECT_FALSE(parseRyxTree(pad + "<a t=\"x>y</a>")) << "an unclosed quote ends no tag, at " << shift;
    }
}

} // namespace
} // namespace corvane
