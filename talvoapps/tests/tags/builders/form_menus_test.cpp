// What the menu and segment tags read of their markup: the plain text of a child, the options of a
// select, the entries of popup menus and dropdowns, and the segments of a segmented button.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/document/tag_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

class FormMenusTest : public ::testing::Test {
protected:
    /// The one top-level record of the markup.
    static TagDataPtr parse(std::string_view markup) {
        auto roots = TagManager::parseHtmlToTagData(markup);
        EXPECT_EQ(roots.size(), 1u) << markup;
        return roots.empty() ? TagData::element("box") : roots.front();
    }
};

TEST_F(FormMenusTest, TheTextContentOfAChildIsItsFirstDirectRunOfText) {
    struct Case {
        TagDataPtr record;
        std::string text;
    };
    const std::vector<Case> cases = {
        {TagData::plainText("own text"), "own text"},
        {parse("<menu-item>  Delete  </menu-item>"), "Delete"},
        {parse(R"(<menu-item label="Rename"></menu-item>)"), "Rename"},
        {parse(R"(<menu-item label="Label">Text wins</menu-item>)"), "Text wins"},
        {parse("<menu-item><b>Bold</b> then plain</menu-item>"), " then plain"},
        {parse("<menu-item><b>Only nested</b></menu-item>"), ""},
        {TagData::element("menu-item", {{"label", "Fallback"}}, {TagData::templateText("@{name}")}), "Fallback"},
        {TagData::element("option"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormBuilders::getTextContent(*c.record), c.text) << c.record->tag;
}

TEST_F(FormMenusTest, AllTextChildrenJoinForASegmentsText) {
    auto record = TagData::element(
        "segment", {}, {TagData::plainText("One  \n two"), TagData::element("b"), TagData::plainText(" three ")});
    EXPECT_EQ(FormBuilders::textContentOf(*record), "One two three ");
    EXPECT_EQ(FormBuilders::textContentOf(*TagData::element("segment")), "");
}

TEST_F(FormMenusTest, ASelectReadsItsOptionsAndTheLastSelectedOne) {
    using Item = FormBuilders::SelectItem;
    auto options = FormBuilders::selectOptions(*parse(R"(<select>
        <option> Small </option>
        <option value="2" selected="true">Medium</option>
        <p>not an option</p>
        <option value="l" selected="true">Large</option>
        <option value="x" selected="yes">Huge</option>
        <option>Extra  large </option>
      </select>)"));
    // The list shows the text as written; the value is the trimmed text.
    EXPECT_EQ(
        options.items,
        (std::vector<Item>{
            {"Small", " Small "}, {"2", "Medium"}, {"l", "Large"}, {"x", "Huge"}, {"Extra  large", "Extra  large "}}));
    EXPECT_EQ(options.initial, "l");

    auto untrimmed = TagData::element("select", {}, {TagData::element("option", {}, {TagData::plainText(" S ")})});
    EXPECT_EQ(FormBuilders::selectOptions(*untrimmed).items, (std::vector<Item>{{"S", " S "}}));
    EXPECT_EQ(FormBuilders::selectOptions(*untrimmed).initial, std::nullopt);
}

TEST_F(FormMenusTest, PopupMenuEntriesTakeTheirValueAndAction) {
    using Entry = FormBuilders::MenuEntry;
    auto entries = FormBuilders::popupMenuEntries(*parse(R"(<popup-menu>
        <menu-item>  Delete  </menu-item>
        <menu-item label="Rename"></menu-item>
        <menu-item value="dup" icon="content_copy" action="$n = 1" @click="$n = 2">Copy</menu-item>
        <menu-item @click="go:/help">Help</menu-item>
        <option value="skipped">Option</option>
        <menu-item value="">Empty value</menu-item>
      </popup-menu>)"));
    const std::vector<Entry> expected = {
        {.text = "Delete", .value = "Delete"},
        {.text = "Rename", .value = "Rename"},
        {.text = "Copy", .value = "dup", .action = "$n = 1", .icon = "content_copy"},
        {.text = "Help", .value = "Help", .action = "go:/help"},
        {.text = "Empty value", .value = ""},
    };
    EXPECT_EQ(entries, expected);

    auto blank = TagData::element("popup-menu", {},
                                  {TagData::element("menu-item", {}, {TagData::plainText("  Delete  ")}),
                                   TagData::element("menu-item", {}, {TagData::plainText("   ")})});
    auto raw = FormBuilders::popupMenuEntries(*blank);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].text, "  Delete  ");
    EXPECT_EQ(raw[0].value, "Delete");
    EXPECT_EQ(raw[1].value, "");
}

TEST_F(FormMenusTest, DropdownEntriesWithoutValueHaveTheEmptyValue) {
    auto entries = FormBuilders::dropdownEntries(*parse(R"(<dropdown>
        <menu-item icon="star fill">Starred</menu-item>
        <option value="o">Not an entry</option>
        <menu-item value="b">Banana</menu-item>
      </dropdown>)"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, "");
    EXPECT_EQ(entries[0].icon, "star fill");
    EXPECT_EQ(entries[1].value, "b");
    EXPECT_EQ(entries[1].text, "Banana");
}

TEST_F(FormMenusTest, SegmentValuesAreMadeUnique) {
    struct Case {
        std::string markup;
        std::vector<std::string> values;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"<segment>A</segment><segment>B</segment><segment>C</segment>", {"A", "B", "C"}, {"A", "B", "C"}},
        {R"(<segment value="a">1</segment><segment value=" a ">2</segment><segment value="a">3</segment>)",
         {"a", "a-2", "a-3"},
         {"1", "2", "3"}},
        {R"(<segment value="a-2">1</segment><segment value="a">2</segment><segment value="a">3</segment>)",
         {"a-2", "a", "a-3"},
         {"1", "2", "3"}},
        {"<segment></segment><segment></segment>", {"segment-0", "segment-1"}, {"", ""}},
        {R"(<segment label=" Day " text="ignored">x</segment><segment text="Week"></segment>)",
         {"Day", "Week"},
         {"Day", "Week"}},
        {R"(<segment label="  ">  Month  </segment><button value="y">Year</button><item>All</item>)",
         {"Month", "y", "All"},
         {"Month", "Year", "All"}},
        {R"(<p>not a segment</p><segment icon="">  </segment>)", {"segment-0"}, {""}},
    };
    for (const Case& c : cases) {
        auto segments = FormBuilders::segmentsOf(*parse("<segmented-button>" + c.markup + "</segmented-button>"));
        std::vector<std::string> values, labels;
        for (const auto& segment : segments) {
            values.push_back(segment.value);
            labels.push_back(segment.label);
            EXPECT_EQ(segment.icon, std::nullopt) << c.markup;
        }
        EXPECT_EQ(values, c.values) << c.markup;
        EXPECT_EQ(labels, c.labels) << c.markup;
    }
}

TEST_F(FormMenusTest, SegmentsMarkedSelectedAndIconOnlySegments) {
    auto segments = FormBuilders::segmentsOf(*parse(R"(<segmented-button>
        <segment icon="grid_view"></segment>
        <segment selected>Bare</segment>
        <segment selected="true">True</segment>
        <segment checked="true">Checked</segment>
        <segment selected="yes" checked="false">Yes</segment>
      </segmented-button>)"));
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[0].icon, "grid_view");
    EXPECT_EQ(segments[0].label, "");
    EXPECT_EQ(segments[0].value, "segment-0");
    std::vector<bool> selected;
    for (const auto& segment : segments) selected.push_back(segment.selected);
    EXPECT_EQ(selected, (std::vector<bool>{false, true, true, true, false}));
}

} // namespace
} // namespace talvoapps
