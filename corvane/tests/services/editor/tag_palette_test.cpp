#include "corvane/services/editor/tag_palette.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using corvane::Insertion;
using corvane::kTagGroups;
using corvane::Placement;
using corvane::TagEntry;
using toolkit::TextSelection;

const TagEntry& paletteEntry(const std::string& tag) {
    for (const auto& group : kTagGroups())
        for (const auto& candidate : group.entries)
            if (candidate.tag == tag) return candidate;
    throw std::runtime_error("no entry " + tag);
}

// The text with "^" at the caret, for readable expectations.
std::string shown(const Insertion& insertion) {
    EXPECT_TRUE(insertion.selection.isCollapsed());
    // The caret counts UTF-16 units: a four-byte character takes two.
    std::string out;
    int unit = 0;
    for (std::size_t i = 0; i < insertion.text.size();) {
        if (unit == insertion.selection.baseOffset) out += '^';
        const unsigned char c = static_cast<unsigned char>(insertion.text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.append(insertion.text, i, length);
        unit += length == 4 ? 2 : 1;
        i += length;
    }
    if (unit == insertion.selection.baseOffset) out += '^';
    return out;
}

TEST(TagPalette, CatalogueHasNineGroupsOf112Entries) {
    const auto& groups = kTagGroups();
    ASSERT_EQ(groups.size(), 9u);
    std::size_t entries = 0;
    std::set<std::string> tags;
    for (const auto& group : groups) {
        EXPECT_NE(group.icon, "label_outline") << group.title;
        for (const auto& item : group.entries) {
            ++entries;
            tags.insert(item.tag);
            EXPECT_FALSE(item.description.empty()) << item.tag;
        }
    }
    EXPECT_EQ(entries, 112u);
    EXPECT_EQ(tags.size(), 112u);
    EXPECT_EQ(groups[7].title, "Media & device");
    EXPECT_EQ(groups[7].icon, "perm_media_outlined");
    EXPECT_TRUE(groups[0].startsOpen);
    EXPECT_FALSE(groups[1].startsOpen);
    EXPECT_EQ(paletteEntry("file-picker").diagram, corvane::Diagram::filePicker);
    EXPECT_EQ(paletteEntry("popup-menu").diagram, corvane::Diagram::menu);
    EXPECT_EQ(paletteEntry("bottom-navigation-bar").placement, Placement::screenEnd);
    EXPECT_EQ(paletteEntry("p").label(), "<p>");
    EXPECT_FALSE(paletteEntry("wrap").help.has_value());
    EXPECT_TRUE(paletteEntry("comment").wraps);
    EXPECT_FALSE(paletteEntry("spacer").wraps);
}

// Every snippet, its mark removed, opens and closes its tags in order.
TEST(TagPalette, EverySnippetIsBalanced) {
    for (const auto& group : kTagGroups()) {
        for (const auto& item : group.entries) {
            std::string text = item.snippet;
            if (auto mark = text.find('|'); mark != std::string::npos) text.erase(mark, 1);
            std::vector<std::string> open;
            bool balanced = true;
            for (std::size_t at = text.find('<'); at != std::string::npos && balanced; at = text.find('<', at + 1)) {
                if (text.compare(at, 4, "<!--") == 0) {
                    const std::size_t end = text.find("-->", at);
                    balanced = end != std::string::npos;
                    at = balanced ? end : at;
                    continue;
                }
                const std::size_t end = text.find('>', at);
                if (end == std::string::npos) {
                    balanced = false;
                    break;
                }
                const bool closing = text[at + 1] == '/';
                const std::size_t nameStart = at + (closing ? 2 : 1);
                const std::size_t nameEnd = text.find_first_of(" />\n", nameStart);
                const std::string name = text.substr(nameStart, nameEnd - nameStart);
                if (closing) {
                    balanced = !open.empty() && open.back() == name;
                    if (balanced) open.pop_back();
                } else if (text[end - 1] != '/') {
                    open.push_back(name);
                }
                at = end;
            }
            EXPECT_TRUE(balanced && open.empty()) << item.tag << ": " << text;
        }
    }
}

TEST(TagPalette, InsertsAtTheCaretWrapsAndPlacesInTheScreen) {
    struct Case {
        std::string tag;
        std::string text;
        TextSelection selection;
        std::string expected;
    };
    const std::string screen = "<app>\n  <screen>\n    <main>\n      <p>x</p>\n    </main>\n  </screen>\n</app>";
    const std::vector<Case> cases = {
        {"p", "    hello", TextSelection::collapsed(9), "    hello\n    <p>^</p>"},
        {"p", "    ", TextSelection::collapsed(4), "    <p>^</p>"},
        {"b", "say word now", {4, 8}, "say <b>word^</b> now"},
        {"b", "say word now", {8, 4}, "say <b>word^</b> now"},
        {"br", "say word now", {4, 8}, "say <br/>^ now"},
        {"divider", "x", TextSelection::collapsed(0), "<divider/>^x"},
        {"p", "ab", {-1, 1}, "ab\n<p>^</p>"},
        {"column", "        ", TextSelection::collapsed(8), "        <column>\n            ^\n        </column>"},
        {"app-bar", screen, TextSelection::collapsed(0),
         "<app>\n  <screen>\n      <app-bar title=\"^\"/>\n    <main>\n      <p>x</p>\n    </main>\n  "
         "</screen>\n</app>"},
        {"bottom-navigation-bar", "<screen><main></main>\n</screen>", TextSelection::collapsed(3),
         "<screen><main></main>\n    <bottom-navigation-bar>\n        <bottom-nav-item label=\"Home\" icon=\"home\" "
         "action=\"file:/home.ryx\"/>\n        <bottom-nav-item label=\"^\" icon=\"star\" "
         "action=\"file:/other.ryx\"/>\n    </bottom-navigation-bar>\n</screen>"},
        {"app-bar", "<screens></screens>", TextSelection::collapsed(0), "<app-bar title=\"^\"/><screens></screens>"},
        {"app-bar", "<p>", TextSelection::collapsed(3), "<p>\n<app-bar title=\"^\"/>"},
        {"h1", "é😀", TextSelection::collapsed(3), "é😀\n<h1>^</h1>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(corvane::insertTag(c.text, c.selection, paletteEntry(c.tag))), c.expected) << c.tag;
}

TEST(TagPalette, ReadyMarkupGoesInWithTheCaretAfterIt) {
    EXPECT_EQ(shown(corvane::insertRyx("  <row>", TextSelection::collapsed(7), "<a/>\n<b/>")),
              "  <row>\n  <a/>\n  <b/>^");
    EXPECT_EQ(shown(corvane::insertRyx("old", {0, 3}, "<x/>")), "<x/>^");
    EXPECT_EQ(shown(corvane::insertRyx("😀", {-1, -1}, "<x/>")), "😀\n<x/>^");
}

} // namespace
