/*
 * Checks the ASCII text helpers on tables of inputs and on the characters just outside each class.
 * A table row holds a text beside its expected results, and the loops print the failing input.
 * Bytes from 0x80 up recur, since the helpers must leave UTF-8 sequences whole. Checks inside
 * static_assert run while the file compiles, so a break there stops the build instead of failing a
 * test.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Ascii, TrimRemovesAsciiWhiteSpaceOnly) {
    struct Case {
        std::string_view text, left, right, both;
    };
    // U+00A0 (no-break space) is not ASCII white space and stays.
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\n\v\f\r", "", "", ""},
        {"word", "word", "word", "word"},
        {"  a b \n", "a b \n", "  a b", "a b"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {std::string_view("\0 x", 3), std::string_view("\0 x", 3), std::string_view("\0 x", 3),
         std::string_view("\0 x", 3)},
    };
    // The last row needs an explicit length, because a plain literal would end at its NUL. A zero
    // byte is not white space, so the blank behind it survives the left trim.
    for (const Case& c : cases) {
        EXPECT_EQ(base::trimAsciiLeft(c.text), c.left) << '"' << c.text << '"';
        EXPECT_EQ(base::trimAsciiRight(c.text), c.right) << '"' << c.text << '"';
        EXPECT_EQ(base::trimAscii(c.text), c.both) << '"' << c.text << '"';
    }
}

// Each separator adds one part: "a,,b," has three commas and gives four parts, and empty text
// gives one empty part, not none.
TEST(Ascii, SplitAtKeepsEmptyParts) {
    using Parts = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Parts atComma;
        Parts atAnyBlankOrComma;
    };
    const Case cases[] = {
        {"", {""}, {""}},
        {",", {"", ""}, {"", ""}},
        {"a,b", {"a", "b"}, {"a", "b"}},
        {"a,,b,", {"a", "", "b", ""}, {"a", "", "b", ""}},
        {"a b,c", {"a b", "c"}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::splitAt(c.text, ','), c.atComma) << '"' << c.text << '"';
        // A string argument is a set of separators, not a sequence: "a b,c" gives two parts at ','
        // but three at " ,".
        EXPECT_EQ(base::splitAt(c.text, " ,"), c.atAnyBlankOrComma) << '"' << c.text << '"';
    }
    // The parts are views into the text.
    const std::string_view text = "x/y";
    // Compares addresses, since a copied "y" would have equal text; the text must therefore
    // outlive its parts.
    EXPECT_EQ(base::splitAt(text, '/')[1].data(), text.data() + 2);
}

TEST(Ascii, CaseAndSpaceClasses) {
    EXPECT_EQ(base::toLowerAscii("MiXeD 1_Z\xC3\x89"), "mixed 1_z\xC3\x89");
    EXPECT_EQ(base::toUpperAscii("MiXeD 1_z\xC3\xA9"), "MIXED 1_Z\xC3\xA9") << "bytes past ASCII stay";
    // '{' and '`' sit just outside 'a' to 'z'; a range one too wide would turn them into '[' and
    // '@'.
    static_assert(base::toUpperAscii('q') == 'Q' && base::toUpperAscii('{') == '{' && base::toUpperAscii('`') == '`');
    EXPECT_TRUE(base::equalsIgnoringAsciiCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(base::equalsIgnoringAsciiCase("abc", "abcd"));
    EXPECT_TRUE(base::startsWithIgnoringAsciiCase("HTTPS://x", "https:"));
    // A text shorter than the prefix is no match, even though all of it agrees.
    EXPECT_FALSE(base::startsWithIgnoringAsciiCase("ht", "https:"));
    static_assert(base::isAsciiDigit('0') && base::isAsciiDigit('9') && !base::isAsciiDigit('/') &&
                  !base::isAsciiDigit(':'));
    static_assert(base::isAsciiLetter('a') && base::isAsciiLetter('Z') && !base::isAsciiLetter('@') &&
                  !base::isAsciiLetter('[') && !base::isAsciiLetter('`') && !base::isAsciiLetter('{'));
    static_assert(base::isAsciiWordChar('_') && base::isAsciiWordChar('7') && !base::isAsciiWordChar('-'));
    static_assert(base::isAsciiDigits("0123") && !base::isAsciiDigits("") && !base::isAsciiDigits("12a") &&
                  !base::isAsciiDigits("-1"));
    static_assert(base::hexDigitValue('0') == 0 && base::hexDigitValue('9') == 9 && base::hexDigitValue('a') == 10 &&
                  base::hexDigitValue('F') == 15);
    for (char c : std::string_view("/:@`Gg \xC3\0", 9)) EXPECT_EQ(base::hexDigitValue(c), -1) << int(c);
    EXPECT_FALSE(base::isAsciiLetter('\xC3')) << "a byte of a longer character is no letter";
    for (char c : std::string_view(" \t\n\v\f\r")) EXPECT_TRUE(base::isAsciiSpace(c)) << int(c);
    for (char c : std::string_view("a\x1f\x7f\xA0", 4)) EXPECT_FALSE(base::isAsciiSpace(c)) << int(c);
    EXPECT_TRUE(base::isHtmlSpace('\f'));
    EXPECT_FALSE(base::isHtmlSpace('\v')) << "HTML white space has no vertical tab";
}

TEST(Ascii, IsAsciiFindsAHighByteAnywhere) {
    static_assert(base::isAscii("plain") && !base::isAscii("caf\xC3\xA9"), "also in constant evaluation");
    EXPECT_TRUE(base::isAscii(""));
    // Lengths about the eight-byte blocks, with one high byte at each place in turn.
    for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 23u}) {
        std::string text(length, 'a');
        EXPECT_TRUE(base::isAscii(text)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            // 0x80 is the lowest byte past ASCII and 0x7f the highest within it. Writing 0x7f back
            // leaves one high byte at a time.
            text[at] = '\x80';
            EXPECT_FALSE(base::isAscii(text)) << length << " at " << at;
            text[at] = '\x7f';
        }
    }
}

} // namespace
