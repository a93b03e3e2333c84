#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/proto/proto_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::ProtoField;
using talvo_core::ProtoFormatException;
using talvo_core::ProtoMessage;

std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

TEST(ProtoMessage, AnEmptyInputHasNoFieldsAndWritesBackEmpty) {
    ProtoMessage message = ProtoMessage::parse("");
    EXPECT_TRUE(message.fields.empty());
    EXPECT_EQ(message.toBytes(), "");
}

TEST(ProtoMessage, MinimalFieldsWriteBackByteForByteAndRepeatsStayInOrder) {
    // 1: 150 (varint), 2: "ab", 2: "c" (a repeated field), 5: fixed32, 6: fixed64, 1: 1.
    std::string input = bytesOf({0x08, 0x96, 0x01, 0x12, 0x02, 'a', 'b', 0x12, 0x01, 'c', 0x2d, 1,    2,
                                 3,    4,    0x31, 1,    2,    3,   4,   5,    6,    7,   8,    0x08, 0x01});
    ProtoMessage message = ProtoMessage::parse(input);
    ASSERT_EQ(message.fields.size(), 6u);
    EXPECT_EQ(message.fields[0], ProtoField::ofVarint(1, 150));
    EXPECT_EQ(message.all(2).size(), 2u);
    EXPECT_EQ(message.all(2)[1]->bytes, "c");
    EXPECT_EQ(*message.string(2), "ab");
    EXPECT_EQ(message.first(5)->wireType, ProtoField::kFixed32);
    EXPECT_EQ(message.first(5)->bytes, bytesOf({1, 2, 3, 4}));
    EXPECT_EQ(message.first(6)->bytes.size(), 8u);
    EXPECT_EQ(message.first(1)->varint, 150); // the first of a repeated singular field
    EXPECT_EQ(hexOf(message.toBytes()), hexOf(input));
}

TEST(ProtoMessage, MinusOneTakesTenBytesAndNonMinimalVarintsComeOutShort) {
    ProtoMessage message;
    message.fields.push_back(ProtoField::ofVarint(1, -1));
    EXPECT_EQ(hexOf(message.toBytes()), "08 ff ff ff ff ff ff ff ff ff 01");
    EXPECT_EQ(ProtoMessage::parse(message.toBytes()).fields[0].varint, -1);

    // The key 0x08 written in two bytes and the value 1 in three come back in their shortest form.
    EXPECT_EQ(hexOf(ProtoMessage::parse(bytesOf({0x88, 0x00, 0x81, 0x80, 0x00})).toBytes()), "08 01");
}

TEST(ProtoMessage, SetReplacesTheFirstInPlaceAppendsOtherwiseAndRemoveTakesAll) {
    ProtoMessage message = ProtoMessage::parse(bytesOf({0x08, 0x01, 0x12, 0x01, 'x', 0x08, 0x02}));
    message.set(ProtoField::ofVarint(1, 9));
    EXPECT_EQ(hexOf(message.toBytes()), "08 09 12 01 78 08 02");
    message.setString(3, "hi");
    EXPECT_EQ(hexOf(message.toBytes()), "08 09 12 01 78 08 02 1a 02 68 69");
    ProtoMessage inner;
    inner.set(ProtoField::ofVarint(1, 1));
    message.setMessage(2, inner);
    EXPECT_EQ(hexOf(message.toBytes()), "08 09 12 02 08 01 08 02 1a 02 68 69");
    EXPECT_EQ(message.message(2)->first(1)->varint, 1);
    message.remove(1);
    EXPECT_EQ(hexOf(message.toBytes()), "12 02 08 01 1a 02 68 69");
    EXPECT_FALSE(message.message(7).has_value());
}

struct BrokenWire {
    const char* what;
    std::string input;
    const char* message;
};

class ProtoMessageRefuses : public ::testing::TestWithParam<BrokenWire> {};

TEST_P(ProtoMessageRefuses, WithItsExactMessage) {
    try {
        (void)ProtoMessage::parse(GetParam().input);
        ADD_FAILURE() << GetParam().what << " was read";
    } catch (const ProtoFormatException& error) {
        EXPECT_EQ(error.message(), GetParam().message) << GetParam().what;
        EXPECT_EQ(std::string(error.what()), std::string("ProtoFormatException: ") + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtoMessageRefuses,
    ::testing::Values(
        BrokenWire{"a group", bytesOf({0x0b}), "wire type 3 (groups are not read)"},
        BrokenWire{"an end group", bytesOf({0x0c}), "wire type 4 (groups are not read)"},
        BrokenWire{"wire type 7", bytesOf({0x0f}), "wire type 7 (groups are not read)"},
        BrokenWire{"a fixed32 with three bytes", bytesOf({0x0d, 1, 2, 3}), "field runs past the end"},
        BrokenWire{"a fixed64 with seven bytes", bytesOf({0x09, 1, 2, 3, 4, 5, 6, 7}), "field runs past the end"},
        BrokenWire{"a length past the end", bytesOf({0x0a, 0x05, 'a'}), "field runs past the end"},
        BrokenWire{"a negative length", bytesOf({0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
                   "field runs past the end"},
        BrokenWire{"a key cut short", bytesOf({0x80}), "varint runs past the end"},
        BrokenWire{"a value cut short", bytesOf({0x08, 0xff, 0xff}), "varint runs past the end"},
        BrokenWire{"an eleven-byte varint",
                   bytesOf({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
                   "varint too long"}));

TEST(ProtoMessage, StringsAreStrictUtf8) {
    ProtoMessage message = ProtoMessage::parse(bytesOf({0x12, 0x02, 0xc3, 0x28}));
    EXPECT_THROW((void)message.string(2), talvo_core::FormatError);
    EXPECT_EQ(message.first(2)->bytes, bytesOf({0xc3, 0x28})); // the bytes themselves are kept
}

} // namespace
