// Code drawn where it wraps (the history's review, diff and replay views) breaks its lines between
// tokens, as a reader splits code, and never inside `text-gray-600` or `</text>`.

#include "corvane/ui/code/code_font.h"

#include "toolkit/painting/paragraph.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view kJoiner = "\u2060";

/// The text by UTF-16 unit, a word joiner read as 'J' (the texts here are ASCII besides it).
std::string unitsOf(const std::string& text) {
    std::string units;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::string_view(text).substr(i, kJoiner.size()) == kJoiner) {
            units += 'J';
            i += kJoiner.size() - 1;
        } else {
            units += text[i];
        }
    }
    return units;
}

/// The characters of ink just before each soft wrap of `span` laid out at `width`.
std::vector<std::string> wrapsOf(const toolkit::TextSpan& span, double width) {
    toolkit::Paragraph paragraph(span, toolkit::ParagraphStyle{});
    paragraph.layout(width);
    const std::string units = unitsOf(paragraph.plainText());
    std::vector<std::string> wraps;
    int last = -1;
    for (int at = 0; at < paragraph.length(); ++at) {
        const int start = paragraph.getLineBoundary(at).start;
        if (start == last) continue;
        last = start;
        if (start == 0 || units[start - 1] == '\n') continue;
        std::size_t before = static_cast<std::size_t>(start);
        while (before > 0 && units[before - 1] == 'J') --before;
        wraps.push_back(units.substr(before > 0 ? before - 1 : 0, 2));
    }
    return wraps;
}

TEST(CodeWrap, LinesBreakAtBlanksNeverInsideATokenAndTheTextStaysAsItReads) {
    const std::string line = "<text style=\"font-bold text-gray-600 p-4\" href=\"/shop/items/12\">Hi</text>\n"
                             "<row gap=\"2\">{a.b?c:d}|e-f</row>";
    const toolkit::TextStyle style{.fontSize = 13, .fontFamily = kCodeFontFamily, .fontFeatures = codeFontFeatures()};
    toolkit::TextSpan plain("", style);
    plain.children.emplace_back(line.substr(0, 30));
    plain.children.emplace_back(line.substr(30));
    const toolkit::TextSpan wrapped = codeWrappedAtTokens(plain);

    std::string shown;
    for (const toolkit::TextSpan& child : wrapped.children) shown += child.text;
    for (std::size_t at; (at = shown.find(kJoiner)) != std::string::npos;) shown.erase(at, kJoiner.size());
    EXPECT_EQ(shown, line) << "only joiners, drawn as nothing, are added";

    bool plainSplitsAToken = false;
    // From the widest token's width up: a token wider than the line is broken where it must be.
    for (double width = 280; width <= 640; width += 20) {
        SCOPED_TRACE(width);
        for (const std::string& wrap : wrapsOf(wrapped, width))
            EXPECT_TRUE(wrap[0] == ' ' || wrap[1] == ' ') << "broken at \"" << wrap << "\"";
        for (const std::string& wrap : wrapsOf(plain, width))
            plainSplitsAToken = plainSplitsAToken || (wrap[0] != ' ' && wrap[1] != ' ');
    }
    EXPECT_TRUE(plainSplitsAToken) << "the widths tried split a token of the plain text";
}

} // namespace
} // namespace corvane
