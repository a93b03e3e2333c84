#include "talvo_core/src/format/ryx_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {
namespace {

std::string_view shortKind(RyxTokenKind kind) {
    std::string_view name = toString(kind);
    return name.substr(name.find('.') + 1);
}

/// Each token as "kind`text`" with "/name" behind attribute tokens, so that a table row reads like the text.
std::vector<std::string> describeTokens(std::string_view text) {
    std::vector<std::string> out;
    for (const RyxToken& token : tokenizeRyx(text, RyxOffsets::bytes)) {
        std::string item = std::string(shortKind(token.kind)) + "`" +
                           std::string(text.substr(token.start, token.end - token.start)) + "`";
        if (!token.name.empty()) item += "/" + token.name;
        out.push_back(item);
    }
    return out;
}

struct TokenCase {
    std::string_view text;
    std::vector<std::string> tokens;
};

class TokenizeRyx : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeRyx, CutsTheTextIntoTokens) {
    EXPECT_EQ(describeTokens(GetParam().text), GetParam().tokens) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeRyx,
    ::testing::Values(
        TokenCase{"", {}},
        TokenCase{R"(<p class="a b">Hi</p>)",
                  {"tag`<p`", "plain` `", "attrName`class=`/class", "attrValue`\"a b\"`/class", "tag`>`", "text`Hi`",
                   "tag`</p`", "tag`>`"}},
        TokenCase{"<img src = 'x.png'/>",
                  {"tag`<img`", "plain` `", "attrName`src = `/src", "attrValue`'x.png'`/src", "tag`/>`"}},
        TokenCase{R"(<Button OnTap="go">)",
                  {"tag`<Button`", "plain` `", "attrName`OnTap=`/ontap", "attrValue`\"go\"`/ontap", "tag`>`"}},
        // A quote pairs with a name only behind "=" on the same line.
        TokenCase{"<a b\n=\"x\">",
                  {"tag`<a`", "plain` `", "attrName`b`/b", "plain`\n`", "plain`=`", "plain`\"`", "attrName`x`/x",
                   "plain`\"`", "tag`>`"}},
        TokenCase{"a < b", {"text`a `", "text`< b`"}}, TokenCase{"<!-- open", {"comment`<!-- open`"}},
        TokenCase{"x<!--a-->y", {"text`x`", "comment`<!--a-->`", "text`y`"}},
        TokenCase{"<a title=\"open", {"tag`<a`", "plain` `", "attrName`title=`/title", "attrValue`\"open`/title"}},
        // A "<" inside an unclosed tag is a stray character and opens nothing.
        TokenCase{"<a <b", {"tag`<a`", "plain` `", "plain`<`", "attrName`b`/b"}},
        TokenCase{"</>", {"tag`</`", "tag`>`"}}, TokenCase{"<br/>>", {"tag`<br`", "tag`/>`", "text`>`"}},
        TokenCase{"<row width=100>",
                  {"tag`<row`", "plain` `", "attrName`width`/width", "plain`=`", "plain`1`", "plain`0`", "plain`0`",
                   "tag`>`"}},
        TokenCase{"<my-tag.part2 @tap x:y _z>",
                  {"tag`<my-tag.part2`", "plain` `", "attrName`@tap`/@tap", "plain` `", "attrName`x:y`/x:y", "plain` `",
                   "plain`_`", "attrName`z`/z", "tag`>`"}},
        TokenCase{"<@if test=\"a\">",
                  {"tag`<@if`", "plain` `", "attrName`test=`/test", "attrValue`\"a\"`/test", "tag`>`"}},
        TokenCase{"<1a> <!x> <?y", {"text`<1a> `", "text`<!x> `", "text`<?y`"}}, TokenCase{"<", {"text`<`"}},
        TokenCase{"<a é>", {"tag`<a`", "plain` `", "plain`é`", "tag`>`"}}));

TEST(TokenizeRyxOffsets, CountUtf16CodeUnits) {
    // "é" is one code unit, "😀" two; both are two or four bytes in UTF-8.
    std::vector<RyxToken> tokens = tokenizeRyx("é😀<b t='ü'>");
    std::vector<RyxToken> expected = {{0, 3, RyxTokenKind::text, ""},        {3, 5, RyxTokenKind::tag, ""},
                                      {5, 6, RyxTokenKind::plain, ""},       {6, 8, RyxTokenKind::attrName, "t"},
                                      {8, 11, RyxTokenKind::attrValue, "t"}, {11, 12, RyxTokenKind::tag, ""}};
    EXPECT_EQ(tokens, expected);
}

TEST(TokenizeRyxOffsets, TokensCoverAnyTextInOrder) {
    std::string hostile;
    for (int i = 0; i < 200; ++i) hostile += "<a b='<!--\"' c=\n<//>>=<\xff<@ <\xc3";
    std::vector<RyxToken> tokens = tokenizeRyx(hostile, RyxOffsets::bytes);
    std::size_t at = 0;
    for (const RyxToken& token : tokens) {
        ASSERT_EQ(token.start, at);
        ASSERT_GT(token.end, token.start);
        at = token.end;
    }
    EXPECT_EQ(at, hostile.size());
}

// Lines tokenised in turn, each from the state the line before ended in, give the whole text's
// tokens cut at the breaks (a break between a tag's attributes is no line's).
TEST(TokenizeRyxLines, MatchTheWholeTextCutAtTheBreaks) {
    const std::vector<std::string_view> texts = {
        "<app>\n  <txt a=\"1\">hi</txt>\n</app>\n",
        "<box\n  style=\"p-4\n  gap-2\" id='x'\n>\ntext\n</box>",
        "a <!-- one\ntwo\n--> b <!----> <!-->\n<c/>",
        "<a b=\n'v'>\n<\n<\nx</a\n>",
        "<unclosed attr=\"never\nends",
        "<a é\n😀>\n<!--",
        "",
        "\n\n",
    };
    for (std::string_view text : texts) {
        std::vector<std::string> whole;
        for (const RyxToken& token : tokenizeRyx(text, RyxOffsets::bytes)) {
            for (std::size_t at = token.start; at < token.end;) {
                std::size_t br = text.find('\n', at);
                std::size_t end = std::min(br == std::string_view::npos ? text.size() : br, token.end);
                if (end > at)
                    whole.push_back(std::string(shortKind(token.kind)) + "`" + std::string(text.substr(at, end - at)) +
                                    "`/" + token.name);
                at = end == br ? end + 1 : end;
            }
        }
        std::vector<std::string> lined;
        RyxLineState state;
        for (std::size_t start = 0;;) {
            std::size_t br = text.find('\n', start);
            std::string_view line =
                text.substr(start, br == std::string_view::npos ? std::string_view::npos : br - start);
            std::vector<RyxToken> tokens;
            state = tokenizeRyxLine(line, state, tokens);
            std::size_t at = 0;
            for (const RyxToken& token : tokens) {
                EXPECT_EQ(token.start, at) << text;
                at = token.end;
                lined.push_back(std::string(shortKind(token.kind)) + "`" +
                                std::string(line.substr(token.start, token.end - token.start)) + "`/" + token.name);
            }
            EXPECT_EQ(at, line.size()) << text;
            if (br == std::string_view::npos) break;
            start = br + 1;
        }
        EXPECT_EQ(lined, whole) << text;
    }
}

TEST(TokenizeRyxLines, EndInTheStateLeftOpen) {
    std::vector<RyxToken> tokens;
    EXPECT_EQ(tokenizeRyxLine("<a b=\"x", {}, tokens), (RyxLineState{RyxLineState::Mode::value, '"', "b"}));
    EXPECT_EQ(tokenizeRyxLine("<a b=\"x\"", {}, tokens).mode, RyxLineState::Mode::tag);
    EXPECT_EQ(tokenizeRyxLine("<!-- x", {}, tokens).mode, RyxLineState::Mode::comment);
    EXPECT_EQ(tokenizeRyxLine("x --> <a>", {.mode = RyxLineState::Mode::comment}, tokens).mode,
              RyxLineState::Mode::text);
    EXPECT_EQ(tokenizeRyxLine("y' c", {RyxLineState::Mode::value, '\'', "b"}, tokens).mode, RyxLineState::Mode::tag);
}

} // namespace
} // namespace talvo_core
