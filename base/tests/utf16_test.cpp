#include "base/utf16.h"

#include <gtest/gtest.h>

namespace {

// "a" (1 byte, 1 unit), "é" (2 bytes, 1 unit), "😀" (4 bytes, 2 units), "b".
const std::string kMixed = "a\xC3\xA9\xF0\x9F\x98\x80"
                           "b";

TEST(Utf16Index, MapsBytesToUnitsAndClampsInsideCodePoints) {
    base::Utf16Index index(kMixed);
    EXPECT_EQ(index.byteLength(), 8u);
    EXPECT_EQ(index.utf16Length(), 5u);
    //                                    byte: 0  1  2  3  4  5  6  7  8  9 (past the end)
    const std::size_t expectedUnits[] = {0, 1, 1, 2, 2, 2, 2, 4, 5, 5};
    for (std::size_t byte = 0; byte < std::size(expectedUnits); ++byte)
        EXPECT_EQ(index.utf16Offset(byte), expectedUnits[byte]) << "byte " << byte;
    //                                    unit: 0  1  2  3 (inside the pair)  4  5  6
    const std::size_t expectedBytes[] = {0, 1, 3, 3, 7, 8, 8};
    for (std::size_t unit = 0; unit < std::size(expectedBytes); ++unit)
        EXPECT_EQ(index.byteOffset(unit), expectedBytes[unit]) << "unit " << unit;
}

TEST(Utf16Index, AgreesWithPrefixLengthsOnLongerTexts) {
    const std::string texts[] = {
        "",
        "plain ascii only",
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87 runs, then \xC3\xA9\xC3\xA9 and \xF0\x9F\x98\x80\xF0\x9F\x98\x80!",
        "bad \xFF bytes \xC3 cut \xE2\x82 and surrogate \xED\xA0\x80 and overlong \xC0\xAF end",
    };
    for (const std::string& text : texts) {
        base::Utf16Index index(text);
        ASSERT_EQ(index.utf16Length(), base::utf16Length(text)) << text;
        ASSERT_EQ(index.utf16Length(), base::toUtf16(text).size()) << text;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t units = base::utf16Length(std::string_view(text).substr(0, i));
            ASSERT_EQ(index.utf16Offset(i), units) << text << " at byte " << i;
            ASSERT_EQ(index.byteOffset(units), i) << text << " at unit " << units;
            i += base::decodeUtf8(text, i).length;
        }
        EXPECT_EQ(index.utf16Offset(text.size()), index.utf16Length());
    }
}

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsInvalid) {
    struct Row {
        std::string utf8;
        std::u16string utf16;
    };
    const Row rows[] = {
        {kMixed, u"a\u00E9\U0001F600b"},
        {"\xFF"
         "x",
         u"\uFFFDx"},
        {"\xC3", u"\uFFFD"},                               // truncated sequence
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong: each byte on its own
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
    };
    for (const Row& row : rows) EXPECT_EQ(base::toUtf16(row.utf8), row.utf16) << row.utf8;
    EXPECT_EQ(base::fromUtf16(u"a\u00E9\U0001F600b"), kMixed);
    EXPECT_EQ(base::fromUtf16(std::u16string{u'x', char16_t(0xD83D), u'y', char16_t(0xDE00)}),
              "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

} // namespace
