#include "talvoapps/src/controls/records/tag_data.h"

#include "base/json.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

TEST(TagDataTest, AttributesKeepInsertionOrder) {
    TagAttributes attributes{{"b", "1"}, {"a", "2"}};
    attributes.set("c", "3");
    attributes.set("b", "4");
    EXPECT_EQ(attributes.take("a"), "2");
    EXPECT_FALSE(attributes.take("a"));
    EXPECT_EQ(attributes.entries(), (std::vector<TagAttributes::Entry>{{"b", "4"}, {"c", "3"}}));
    EXPECT_EQ(attributes.get("z", "none"), "none");
}

TEST(TagDataTest, JsonRoundTripKeepsShapeAndExtras) {
    const char* forms[] = {
        R"({"tag":"__skip__"})",
        R"({"tag":"text","children":[],"text":"Hi"})",
        R"({"tag":"text","attributes":{"@template":"@{x}"},"children":[]})",
        R"({"tag":"screen","attributes":{"z":"1","a":"2"},"children":[{"tag":"p","attributes":{},"children":[]}],)"
        R"("compoundTags":{"main":{"tag":"main","attributes":{},"children":[]}},"talvo-index":0,"talvo-total":2})",
        R"({"tag":"markdown","attributes":{},"children":[],"text":"# T"})",
    };
    for (const char* form : forms) {
        auto json = base::parseJson(form);
        ASSERT_TRUE(json.ok()) << form;
        EXPECT_EQ(TagData::fromJson(*json)->dump(), form);
    }
}

TEST(TagDataTest, BadJsonNeverThrows) {
    const char* forms[] = {"[]", "3", R"({"tag":5,"attributes":[],"children":{"a":1}})",
                           R"({"tag":"p","attributes":{"a":1,"b":"x"},"children":[1,{"tag":"i"}]})"};
    const char* expected[] = {R"({"tag":"unknown","children":[]})", R"({"tag":"unknown","children":[]})",
                              R"({"tag":""})", R"({"tag":"p","attributes":{"b":"x"},"children":[{"tag":"i"}]})"};
    for (std::size_t i = 0; i < std::size(forms); ++i)
        EXPECT_EQ(TagData::fromJson(*base::parseJson(forms[i]))->dump(), expected[i]) << forms[i];
}

TEST(TagDataTest, CopiesLeaveTheSharedRecordAlone) {
    TagDataPtr shared = TagData::element("p", {{"a", "1"}});
    auto changed = shared->copy();
    changed->attributes.set("a", "2");
    changed->setCompoundTag("main", TagData::element("main"));
    changed->setCompoundTag("main", TagData::element("main", {{"n", "2"}}));
    EXPECT_EQ(shared->attributes.get("a"), "1");
    ASSERT_EQ(changed->compoundTags.size(), 1u);
    EXPECT_EQ(changed->compoundTag("main")->attributes.get("n"), "2");
}

TEST(TagDataTest, AttributeCopiesNeverSeeEachOthersWrites) {
    using Write = void (*)(TagAttributes&);
    const Write writes[] = {
        [](TagAttributes& a) { a.set("a", "2"); },
        [](TagAttributes& a) { a.set("c", "3"); },
        [](TagAttributes& a) { a.take("b"); },
        [](TagAttributes& a) { a.remove("a"); },
    };
    const std::vector<TagAttributes::Entry> original{{"a", "1"}, {"b", "x"}};
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        TagAttributes first{{"a", "1"}, {"b", "x"}};
        TagAttributes second = first;
        writes[i](second);
        EXPECT_EQ(first.entries(), original) << i;
        // The one written to first, while a third copy still shares its list.
        TagAttributes third = first;
        writes[i](first);
        EXPECT_EQ(third.entries(), original) << i;
        EXPECT_EQ(first, second) << i;
    }
}

// The place of "style" is kept from its first lookup: every write that adds, moves or removes it
// is seen, in short lists and in indexed ones, and a copy sharing the list keeps its own answer.
TEST(TagDataTest, StyleIsFoundThroughWritesRemovalsAndCopies) {
    for (int before : {0, 1, 20}) {
        TagAttributes attributes;
        for (int i = 0; i < before; ++i) attributes.set("n" + std::to_string(i), "x");
        EXPECT_EQ(attributes.find("style"), nullptr) << before;
        attributes.set("style", "p-2");
        attributes.set("after", "y");
        EXPECT_EQ(attributes.get("style"), "p-2") << before;
        TagAttributes shared = attributes;
        if (before > 0) attributes.take("n0");
        EXPECT_EQ(attributes.get("style"), "p-2") << before;
        attributes.set("style", "p-4");
        EXPECT_EQ(attributes.get("style"), "p-4") << before;
        EXPECT_EQ(shared.get("style"), "p-2") << before;
        EXPECT_EQ(attributes.take("style"), "p-4") << before;
        EXPECT_EQ(attributes.find("style"), nullptr) << before;
        EXPECT_EQ(attributes.get("after"), "y") << before;
        attributes.set("style", "m-1");
        EXPECT_EQ(attributes.get("style"), "m-1") << before;
        EXPECT_EQ(attributes.entries().back().first, "style") << before;
    }
}

TEST(TagDataTest, LongAttributeListsFindEveryNameThroughWritesAndCopies) {
    // Past the size searched in order, names are found through an index that writes keep right.
    constexpr int kCount = 1000;
    TagAttributes attributes;
    for (int i = 0; i < kCount; ++i) attributes.set("n" + std::to_string(i), std::to_string(i));
    attributes.set("n500", "changed");
    TagAttributes shared = attributes;
    EXPECT_EQ(attributes.take("n10"), "10");
    attributes.set("added", "x");

    ASSERT_EQ(attributes.size(), std::size_t(kCount));
    EXPECT_EQ(attributes.entries()[10].first, "n11") << "the order stays as written";
    EXPECT_EQ(attributes.entries().back(), (TagAttributes::Entry{"added", "x"}));
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "n" + std::to_string(i);
        const std::string expected = i == 500 ? "changed" : std::to_string(i);
        EXPECT_EQ(shared.get(name), expected) << name;
        EXPECT_EQ(attributes.contains(name), i != 10) << name;
        if (i != 10) {
            EXPECT_EQ(attributes.get(name), expected) << name;
        }
    }
    EXPECT_FALSE(shared.contains("added"));
    EXPECT_FALSE(attributes.contains("n1000"));
    EXPECT_FALSE(attributes.contains(""));
}

TEST(TagDataTest, FindReadsEitherSpellingAndPrefersTheOneAsked) {
    struct Case {
        TagAttributes::Entry first;
        std::optional<TagAttributes::Entry> second;
        std::string_view asked;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {{"font_size", "s"}, {}, "font_size", "s"},
        {{"font_size", "s"}, {}, "font-size", "s"},
        {{"font-size", "k"}, {}, "font_size", "k"},
        {{"font-size", "k"}, {{"font_size", "s"}}, "font_size", "s"},
        {{"font_size", "s"}, {{"font-size", "k"}}, "font_size", "s"},
        {{"font-size", "k"}, {{"font_size", "s"}}, "font-size", "k"},
        {{"font_size", "s"}, {{"font-size", "k"}}, "font-size", "k"},
        // Every separator swaps: a mixed name has one other spelling, not all of them.
        {{"a_b-c", "m"}, {}, "a-b_c", "m"},
        {{"a_b-c", "m"}, {}, "a_b_c", std::nullopt},
        {{"a_b-c", "m"}, {}, "a-b-c", std::nullopt},
        {{"-", "dash"}, {}, "_", "dash"},
        // A separator at either end is read the same in both spellings.
        {{"_lead", "l"}, {}, "-lead", "l"},
        {{"trail-", "t"}, {}, "trail_", "t"},
        {{"fontsize", "x"}, {}, "font-size", std::nullopt},
        {{"font-size", "x"}, {}, "font-siz", std::nullopt},
        {{"size", "x"}, {}, "size", "x"},
    };
    // Each case in a short list, searched in order, and in a long one, searched through its index.
    for (const bool indexed : {false, true}) {
        for (const Case& c : cases) {
            TagAttributes attributes;
            if (indexed) {
                for (std::size_t i = 0; i < 2 * TagAttributes::kIndexedSize; ++i)
                    attributes.set("filler-" + std::to_string(i), "");
            }
            attributes.set(c.first.first, c.first.second);
            if (c.second) attributes.set(c.second->first, c.second->second);
            const std::string* found = attributes.find(c.asked);
            const auto shown = found ? std::optional<std::string_view>(*found) : std::nullopt;
            EXPECT_EQ(shown, c.expected) << c.first.first << " asked as " << c.asked << (indexed ? " (indexed)" : "");
        }
    }
}

// The readers that copy a text, or take the first of several names, see what `find` sees.
TEST(TagDataTest, TextAndFirstOfReadAsFindDoes) {
    const TagAttributes attributes = {{"bg_color", "red"}, {"title", ""}, {"font-size", "12"}};
    EXPECT_EQ(attributes.text("bg-color"), "red");
    EXPECT_EQ(attributes.text("title"), "") << "an empty text is there";
    EXPECT_EQ(attributes.text("missing"), std::nullopt);
    EXPECT_EQ(attributes.text({"background_color", "bg_color"}), "red");
    EXPECT_EQ(attributes.text({"font_size", "bg_color"}), "12") << "the first name present wins, in either spelling";
    EXPECT_EQ(attributes.text({"a", "b"}), std::nullopt);
    EXPECT_EQ(attributes.firstOf({"missing", "title"}), attributes.find("title"));
    EXPECT_EQ(attributes.firstOf({}), nullptr);
}

TEST(TagDataTest, WritesAndRemovalsTakeTheNameAsWritten) {
    TagAttributes attributes{{"font-size", "12"}};
    // The same text under the other spelling is another entry, not a repeated write.
    attributes.set("font_size", "12");
    EXPECT_EQ(attributes.entries(), (std::vector<TagAttributes::Entry>{{"font-size", "12"}, {"font_size", "12"}}));
    EXPECT_EQ(attributes.take("font_size"), "12");
    EXPECT_FALSE(attributes.take("font_size")) << "the other spelling stays";
    EXPECT_EQ(attributes.get("font_size"), "12");
    EXPECT_EQ(TagAttributes::otherSpelling("a_b-c"), "a-b_c");
}

} // namespace
} // namespace talvoapps
