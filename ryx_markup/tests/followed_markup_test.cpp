#include "ryx_markup/followed_markup.h"

#include "base/utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ryx_markup {
namespace {

std::string describe(const MarkupStep& step) {
    static constexpr const char* kKinds[] = {"text", "comment", "open", "close"};
    return std::string(kKinds[static_cast<int>(step.kind)]) + (step.closedAtOnce ? "/" : "") + " " +
           std::to_string(step.start) + "-" + std::to_string(step.end);
}

// The steps handed on one at a time are the kept steps, and a text is followed by both or neither.
void expectSameSteps(const std::string& text, std::size_t maxDepth) {
    std::vector<std::string> kept;
    const std::optional<FollowedMarkup> followed = followMarkup(text, maxDepth);
    if (followed)
        for (const MarkupStep& step : followed->steps) kept.push_back(describe(step));
    std::vector<std::string> visited;
    const bool walked = followMarkupSteps(text, maxDepth, [&](const MarkupStep& step) {
        visited.push_back(describe(step));
        EXPECT_EQ(step.childCount, 0u);
        EXPECT_EQ(step.attributeCount, 0u);
    });
    ASSERT_EQ(walked, followed.has_value()) << text;
    if (!walked) return;
    EXPECT_EQ(visited, kept) << text;
}

TEST(FollowMarkupSteps, HandsOnTheStepsFollowMarkupKeeps) {
    const char* texts[] = {
        "",
        "plain text",
        "<box style=\"p-4\">Item <b>one</b></box>\n<box>two</box>",
        "<ul><li>a<li>b</ul><p>x<p>y",
        "<br><img src=\"a\"><hr/>",
        "<pre>\nkept</pre><textarea>\nx</textarea>",
        "<!-- note --><p>a</p><!--x-->",
        "<app>\n  <screen>\n    <main>\n      <box>déjà vu</box>\n    </main>\n  </screen>\n</app>\n",
        "<p>a &amp; b</p>",                 // a character reference: the parser reads it
        "<p><div>x</div></p><image src=a>", // given up on past its first steps
        "<form><p>x</form>y",
        "<x-a><x-b></x-a>",
        "<script>if (a < b) {}</script><p>z</p>",
        "<table><tr><td>x</td></tr></table>",
    };
    for (const char* text : texts) {
        expectSameSteps(text, 512);
        expectSameSteps(text, 1);
    }
}

TEST(FollowMarkupSteps, RandomMarkupGivesTheSameStepsBothWays) {
    const char* pieces[] = {"<box>",           "</box>",     "<p>",    "</p>",    "<b>",  "</b>",   "<br>",
                            "<img src=\"x\">", "text ",      "\n  ",   "<ul>",    "<li>", "</ul>",  "<div a='1'>",
                            "</div>",          "<!-- c -->", "é",      "<table>", "<tr>", "<td>",   "</table>",
                            "<x-y>",           "</x-y>",     "<form>", "</form>", "&lt;", "<image>"};
    std::mt19937 random(71);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        expectSameSteps(text, 1 + random() % 6);
    }
}

// Whether the parser reads the code point as itself: printable ASCII but "&", tab, line feed and
// form feed, and past the C1 controls all but the byte order mark and the noncharacters.
bool readAsItself(char32_t c) {
    if (c < 0x80) return (c >= 0x20 && c < 0x7F && c != '&') || c == '\t' || c == '\n' || c == '\f';
    const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
    return c >= 0xA0 && c != 0xFEFF && !nonCharacter;
}

// The same of every code point of `text`, decoded one at a time.
bool readAsWrittenOneByOne(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint decoded = base::decodeUtf8(text, at);
        if (!decoded.valid || !readAsItself(decoded.value)) return false;
        at += decoded.length;
    }
    return true;
}

// Text without markup is followed exactly where every character of it is read as itself, wherever
// in the text (and in the blocks it is read in) a character the parser rewrites stands.
TEST(FollowMarkup, PlainTextIsFollowedExactlyWhereEveryCharacterIsReadAsItself) {
    const char* odd[] = {"&",
                         "\r",
                         "\x01",
                         "\x1F",
                         "\x7F",
                         "\x80",
                         "\xC3",
                         "\xC3\xA9",
                         "\xC2\x85",
                         "\xC2\xA0",
                         "\xEF\xBB\xBF",
                         "\xEF\xB7\x90",
                         "\xEF\xBF\xBE",
                         "\xF0\x9F\x98\x80",
                         "\xF3\xB0\x80\x80",
                         "\xED\xA0\x80",
                         "\t",
                         "\n",
                         "\f",
                         "\v"};
    std::mt19937 random(16);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 80);
        const int odds = static_cast<int>(random() % 3);
        for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
        for (int i = 0; i < odds; ++i) text.insert(random() % (text.size() + 1), odd[random() % std::size(odd)]);
        EXPECT_EQ(followMarkup(text, 8).has_value(), readAsWrittenOneByOne(text)) << testing::PrintToString(text);
    }
}

} // namespace
} // namespace ryx_markup
