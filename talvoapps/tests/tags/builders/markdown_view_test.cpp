#include "talvoapps/src/tags/builders/markdown_view.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/table.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

WidgetPtr page(std::string text, std::function<void(const std::string&)> onTapLink = {},
               ThemeData theme = ThemeData::light()) {
    return Theme::make(
        {.data = theme,
         .child =
             Align::make({.alignment = Alignment::topLeft(),
                          .child = MarkdownView::make({.text = std::move(text), .onTapLink = std::move(onTapLink)})})});
}

TEST(MarkdownView, EmptyTextRendersNothing) {
    HeadlessHost host({393, 852});
    host.pumpWidget(page(""));
    EXPECT_TRUE(find::textContaining(host, "").empty());
}

TEST(MarkdownView, BlocksAndInlinesOfGithubFlavour) {
    HeadlessHost host({393, 852});
    host.pumpWidget(page("# Title\n\nfirst line\nsecond line\n\n- apple\n- [x] done\n\n"
                         "~~gone~~ and `code`\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n\n---\n"));
    EXPECT_EQ(find::text(host, "Title").size(), 1u);
    // A single line break inside a paragraph reads as a blank.
    EXPECT_EQ(find::text(host, "first line second line").size(), 1u);
    EXPECT_EQ(find::text(host, "•").size(), 1u);
    EXPECT_EQ(find::text(host, "☑").size(), 1u);
    EXPECT_EQ(find::text(host, "gone and code").size(), 1u);
    EXPECT_EQ(find::byType<Table>(host).size(), 1u);
    EXPECT_EQ(find::text(host, "2").size(), 1u);
    EXPECT_EQ(find::text(host, "quoted").size(), 1u);
    // Blocks are only as wide as their content.
    auto title = find::text(host, "Title");
    EXPECT_LT(title.front().rect.width(), 200);
}

TEST(MarkdownView, OrderedListsCountFromTheirStart) {
    HeadlessHost host({393, 852});
    host.pumpWidget(page("3. three\n4. four\n"));
    EXPECT_EQ(find::text(host, "3.").size(), 1u);
    EXPECT_EQ(find::text(host, "4.").size(), 1u);
}

TEST(MarkdownView, TappedLinkReportsItsDestination) {
    HeadlessHost host({393, 852});
    std::vector<std::string> tapped;
    host.pumpWidget(
        page("[go](https://example.org/a) then more text", [&](const std::string& d) { tapped.push_back(d); }));
    auto text = find::text(host, "go then more text");
    ASSERT_EQ(text.size(), 1u);
    host.tapAt({text.front().rect.left + 4, text.front().rect.top + text.front().rect.height() / 2});
    host.tapAt({text.front().rect.right - 4, text.front().rect.top + text.front().rect.height() / 2});
    EXPECT_EQ(tapped, std::vector<std::string>{"https://example.org/a"});
}

std::string repeated(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

TEST(MarkdownView, DeepNestingIsFlattenedIntoTheLastKeptLevel) {
    struct Case {
        const char* what;
        std::string markdown;
        const char* shown;
    };
    const Case cases[] = {
        {"list items", repeated("- ", 5000) + "deep item", "deep item"},
        {"block quotes", repeated("> ", 5000) + "deep quote", "deep quote"},
        {"quotes and lists", repeated("> - ", 2500) + "mixed", "mixed"},
        {"quoted paragraphs",
         repeated("> ", 3000) + "first\n" + repeated("> ", 3000) + "\n" + repeated("> ", 3000) + "second", "second"},
        {"emphasis", repeated("*", 3000) + "bold" + repeated("*", 3000), "bold"},
        {"links in emphasis", repeated("*[", 1500) + "linked" + repeated("](https://a.org)*", 1500), "linked"},
    };
    for (const Case& c : cases) {
        HeadlessHost host({393, 852});
        host.pumpWidget(page(c.markdown));
        EXPECT_EQ(find::textContaining(host, c.shown).size(), 1u) << c.what;
        EXPECT_LT(find::text(host, "•").size(), 100u) << c.what << ": the levels kept are bounded";
    }
    // Nesting within the bound is kept as written.
    HeadlessHost host({393, 852});
    host.pumpWidget(page(repeated("- ", 20) + "item"));
    EXPECT_EQ(find::text(host, "•").size(), 20u);
}

TEST(MarkdownView, OnlyWebAddressesOpenExternally) {
    struct Case {
        const char* destination;
        bool opens;
    };
    for (const Case& c : {Case{"https://a.org", true}, Case{"http://a.org", true}, Case{"HTTPS://a.org", false},
                          Case{"mailto:a@b.org", false}, Case{"tel:123", false}, Case{"page.ryx", false},
                          Case{"#top", false}, Case{"", false}})
        EXPECT_EQ(markdownLinkOpensExternally(c.destination), c.opens) << c.destination;
}

TEST(MarkdownView, BlockquoteColoursFollowTheBrightness) {
    MarkdownStyleSheet light = MarkdownStyleSheet::of(ThemeData::light());
    EXPECT_EQ(light.blockquoteText.color, Color(0xFF616161));
    EXPECT_EQ(light.blockquoteText.fontStyle, FontStyle::italic);
    EXPECT_EQ(light.blockquoteBackground, Color(0xFFFAFAFA));
    EXPECT_EQ(light.blockquoteBorder, Color(0xFFBDBDBD));
    MarkdownStyleSheet dark = MarkdownStyleSheet::of(ThemeData::dark());
    EXPECT_EQ(dark.blockquoteText.color, Color(0xFFE0E0E0));
    EXPECT_EQ(dark.blockquoteBackground, Color(0x0FFFFFFF));
    EXPECT_EQ(dark.blockquoteBorder, Color(0xFF757575));
    EXPECT_EQ(dark.blockquoteBorderWidth, 4);
}

} // namespace
} // namespace talvoapps
