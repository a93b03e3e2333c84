/*
 * Pins down what callers of RyxReference can rely on: how a written tag name is cleaned and
 * resolved, when a section or attribute set is absent, and how manual text is cut into sections,
 * ids and topics. The lookup tests run against the real generated texts, so renaming a heading
 * there can fail them, while the split and slug tests use small texts of their own.
 */
#include "talvo_core/src/language/ryx_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvo_core {
namespace {

// Drops the bodies and keeps the order, so the split tests can compare headings alone.
std::vector<std::string> titles(const std::vector<std::pair<std::string, std::string>>& sections) {
    std::vector<std::string> out;
    for (const auto& section : sections) out.push_back(section.first);
    return out;
}

TEST(RyxReference, TagNormalisesTheNameAndResolvesAliases) {
    const auto button = RyxReference::tag("button");
    ASSERT_TRUE(button);
    // Outer spaces, brackets, a closing slash and a capital all have to be removed or folded
    // before this finds the same entry as the plain name.
    const auto written = RyxReference::tag(" <Button/> ");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->entry.get("description").asString(), button->entry.get("description").asString());
    ASSERT_TRUE(written->section);
    EXPECT_EQ(written->section->id, "button");

    // The alias resolves to drawer-left for both the entry and the section. The section's title
    // names drawer-right as well, so one heading serves two tags.
    const auto drawer = RyxReference::tag(" DRAWER ");
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->entry.get("description").asString(),
              RyxReference::schema().get("drawer-left").get("description").asString());
    ASSERT_TRUE(drawer->section);
    EXPECT_EQ(drawer->section->id, "drawer-left");
    EXPECT_NE(drawer->section->title.find("`<drawer-right>`"), std::string::npos);

    // An unknown name gives no result at all, unlike a known tag without a section, which gives a
    // result whose section is empty.
    EXPECT_EQ(RyxReference::tag("no-such-tag"), std::nullopt);
}

TEST(RyxReference, OneHeadingDocumentsARangeOfHeadings) {
    const auto h6 = RyxReference::tag("h6");
    ASSERT_TRUE(h6);
    EXPECT_FALSE(h6->entry.isNone());
    ASSERT_TRUE(h6->section);
    EXPECT_EQ(h6->section->id, "h1");
    // Only the ends of the range lead to the shared section, whose id is h1. A heading in between
    // has an entry but no section, so a caller must test section before using it.
    const auto h3 = RyxReference::tag("h3");
    ASSERT_TRUE(h3);
    EXPECT_FALSE(h3->entry.isNone());
    EXPECT_FALSE(h3->section);
}

TEST(RyxReference, TagAttributesJoinSchemaManualAndShortFormWithBothSpellings) {
    // The answer here is a null pointer and not an empty set, so callers must check it before
    // looking up a name.
    EXPECT_EQ(RyxReference::tagAttributes("app"), nullptr);
    EXPECT_EQ(RyxReference::tagAttributes("no-such-tag"), nullptr);
    const OrderedNames* screen = RyxReference::tagAttributes("screen");
    ASSERT_NE(screen, nullptr);
    for (std::string_view name : {"bg_color", "bg-color", "status_bar", "status-bar"})
        EXPECT_TRUE(screen->contains(name)) << name;
    // Written with brackets here and in capitals below, the name must lead to one stored set. The
    // last check compares addresses, so an equal copy would fail.
    const OrderedNames* bar = RyxReference::tagAttributes("<app-bar>");
    ASSERT_NE(bar, nullptr);
    for (std::string_view name : {"title", "bg_color", "bg-color", "text_color", "text-color", "leading-icon"})
        EXPECT_TRUE(bar->contains(name)) << name;
    // The answer is kept: asking again gives the same set.
    EXPECT_EQ(RyxReference::tagAttributes("APP-BAR"), bar);
}

TEST(RyxReference, SplitCutsAtItsOwnMarkerOnly) {
    // The text holds the edge cases: an intro before the first heading, a deeper heading inside a
    // section, a heading inside a code fence, and trailing blank space.
    const std::string text = "intro\n## One\nbody\n### Deeper\nmore\n\n## Two\n```\n## Fenced\n```\n  \n";
    // The intro yields no section, "### Deeper" does not cut at "##", and a code fence does not
    // shield a heading, so "Fenced" counts as the third.
    EXPECT_EQ(titles(RyxReference::split(text, "##")), (std::vector<std::string>{"One", "Two", "Fenced"}));
    const auto sections = RyxReference::split(text, "##");
    // The second half of each pair starts with the heading line itself, and blank lines at its end
    // are trimmed.
    EXPECT_EQ(sections[0].second, "## One\nbody\n### Deeper\nmore");
    EXPECT_EQ(sections[2].second, "## Fenced\n```");
    EXPECT_EQ(titles(RyxReference::split(text, "###")), (std::vector<std::string>{"Deeper"}));
    EXPECT_TRUE(RyxReference::split("no headings", "##").empty());
}

TEST(RyxReference, SlugDropsParenthesesAndMarks) {
    // The words in parentheses go along with the marks, and the space before them leaves no dash
    // at the end.
    EXPECT_EQ(RyxReference::slug("Full-Screen Effects (ScreenFx)"), "full-screen-effects");
    EXPECT_EQ(RyxReference::slug("Appendix: Tag Attributes"), "appendix-tag-attributes");
    // A run of marks and spaces becomes a single dash, and the outer spaces leave none: backticks,
    // brackets and the ampersand vanish, giving "tab-rail".
    EXPECT_EQ(RyxReference::slug("  `<Tab>` & Rail  "), "tab-rail");
    EXPECT_EQ(RyxReference::slug("Wear OS (watch apps)"), "wear-os");
}

TEST(RyxReference, TopicsCoverTheManualThenTheShortFormThenNavigation) {
    std::vector<std::string> ids;
    for (const RefSection& topic : RyxReference::topics()) ids.push_back(topic.id);
    // Order counts. The 24 ids are the manual's seventeen chapters up to "glossary", six from the
    // short form, and "navigation" last.
    EXPECT_EQ(ids, (std::vector<std::string>{"concepts",
                                             "markdown",
                                             "tags",
                                             "styles",
                                             "controls",
                                             "reactivity",
                                             "control-flow",
                                             "database",
                                             "icons",
                                             "colors",
                                             "configuration",
                                             "effects",
                                             "appendix-tag-attributes",
                                             "aliases",
                                             "about",
                                             "neighbors",
                                             "glossary",
                                             "voice",
                                             "when",
                                             "minimal-app",
                                             "wear-os",
                                             "faq",
                                             "app-store",
                                             "navigation"}));
    // Relies on navigation being the last topic. Its body joins two manual sections, and the
    // newline in the second search keeps a longer heading that starts with "Navigation" from
    // passing.
    const RefSection& navigation = RyxReference::topics().back();
    EXPECT_NE(navigation.body.find("### Tab & Rail Navigation Tags"), std::string::npos);
    EXPECT_NE(navigation.body.find("### Navigation\n"), std::string::npos);
}

TEST(RyxReference, ChapterIsTheShortFormsTagList) {
    const std::string_view chapter = RyxReference::chapter();
    EXPECT_TRUE(chapter.starts_with("\n## Tags"));
    EXPECT_NE(chapter.find("`<input>`"), std::string_view::npos);
    // The search starts at 1 to step over the chapter's own heading, whose newline is at position
    // 0. Finding no other shows that the text stops before the next chapter; "###" headings do not
    // match because of the space after the two marks.
    EXPECT_EQ(chapter.find("\n## ", 1), std::string_view::npos);
}

} // namespace
} // namespace talvo_core
