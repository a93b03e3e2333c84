// The markup peek's text: records written back as indented markup, the pipeline's own attributes
// hidden, long styles one token a line, control-flow tags under their sigils.

#include "talvoapps/src/controls/element/ryx_peek.h"

#include "talvoapps/src/document/tag_manager.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

std::string textOf(const std::vector<toolkit::TextSpan>& runs) {
    std::string text;
    for (const toolkit::TextSpan& run : runs) text += run.text;
    return text;
}

std::string peekOf(std::string_view markup) {
    std::vector<TagDataPtr> records = TagManager::parseHtmlToTagData(markup);
    return records.empty() ? std::string("<none>") : textOf(RyxPeek::reconstructRyxSpans(*records.front()));
}

TEST(RyxPeekTest, RecordsReadBackAsIndentedMarkup) {
    struct Row {
        const char* markup;
        const char* shown;
    };
    const Row rows[] = {
        {R"(<img src="a.png"/>)", "<img src=\"a.png\"/>\n"},
        {"<p>Hello</p>", "<p>Hello</p>\n"},
        {R"(<block><text>a</text><text>b</text></block>)", "<block>\n  <text>a</text>\n  <text>b</text>\n</block>\n"},
        {R"(<box style="p-4 m-2 rounded-lg"></box>)",
         "<box style=\"p-4\n            m-2\n            rounded-lg\"></box>\n"},
        {R"(<box style="p-4 m-2"></box>)", "<box style=\"p-4 m-2\"></box>\n"},
        {R"(<box id="a" action="/x"></box>)", "<box id=\"a\"\n     action=\"/x\"></box>\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(peekOf(row.markup), row.shown) << row.markup;
    EXPECT_EQ(RyxPeek::peekTagName("ryx-if"), "@if");
    EXPECT_EQ(RyxPeek::peekTagName("ryx-foreach"), "@foreach");
    EXPECT_EQ(RyxPeek::peekTagName("ryx-thing"), "ryx-thing");
}

TEST(RyxPeekTest, ColoursFollowTheAttribute) {
    using C = toolkit::Color;
    EXPECT_EQ(RyxPeek::attrColors("style"), std::pair(C(0xFFA16207), C(0xFFFACC15)));
    EXPECT_EQ(RyxPeek::attrColors("action-tap"), std::pair(C(0xFF15803D), C(0xFF4ADE80)));
    EXPECT_EQ(RyxPeek::attrColors("trigger"), std::pair(C(0xFF7E22CE), C(0xFFC084FC)));
    EXPECT_EQ(RyxPeek::attrColors("navigate"), std::pair(C(0xFF1D4ED8), C(0xFF60A5FA)));
    EXPECT_EQ(RyxPeek::attrColors("id"), std::pair(C(0xFF9CA3AF), C(0xFFE5E7EB)));
    for (const char* off : {"none", "off"}) EXPECT_TRUE(RyxPeek::ownPeekOff(TagAttributes{{"show_ryx", off}}));
    EXPECT_TRUE(RyxPeek::ownPeekOff(TagAttributes{{"without", "tap-effect, show-ryx"}}));
    EXPECT_FALSE(RyxPeek::ownPeekOff(TagAttributes{{"show_ryx", "longpress"}}));
}

TEST(RyxPeekTest, SwappedContentReplacesTheChildren) {
    TagDataPtr box = TagManager::parseHtmlToTagData("<box><text>old</text></box>").front();
    TagDataPtr swapped = RyxPeek::withCurrentContent(box, std::nullopt, std::string("<text>new</text>"));
    EXPECT_EQ(textOf(RyxPeek::reconstructRyxSpans(*swapped)), "<box>\n  <text>new</text>\n</box>\n");
    EXPECT_EQ(RyxPeek::withCurrentContent(box, std::nullopt, std::string("  ")), box);
}

} // namespace
} // namespace talvoapps
