#pragma once

// The protobuf wire format without a schema: a message read into the ordered list of its fields
// exactly as they stood (repeated and unknown fields included), edited by whole fields, and written
// back with every field it was not asked to touch in its place. Strict: every field is bounds-checked,
// a varint takes at most 10 bytes, and groups (wire types 3 and 4) are refused.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct ProtoField {
    static constexpr int kVarint = 0;
    static constexpr int kFixed64 = 1;
    static constexpr int kBytes = 2;
    static constexpr int kFixed32 = 5;

    std::uint64_t number = 0; // the key shifted right by 3
    int wireType = kVarint;   // 0, 1, 2 or 5; no other is ever held
    std::int64_t varint = 0;  // wire type 0: the varint's low 64 bits
    std::string bytes;        // wire types 1, 2 and 5: the 8 bytes, the payload or the 4 bytes, as they stood

    static ProtoField ofVarint(std::uint64_t number, std::int64_t value);
    static ProtoField ofBytes(std::uint64_t number, std::string bytes);

    /// `bytes` as strict UTF-8 text; a `FormatError` when it is not.
    std::string string() const;
    bool operator==(const ProtoField&) const = default;
};

/// One field as it stands in its input: the bytes are a view into that input.
struct ProtoFieldView {
    std::uint64_t number = 0;
    int wireType = ProtoField::kVarint;
    std::int64_t varint = 0;
    std::string_view bytes;

    ProtoField field() const;
};

/// Reads the field at the start of `input` and moves `input` past it; `ProtoFormatException` for
/// malformed wire data, with the texts of `ProtoMessage::parse`.
ProtoFieldView readProtoField(std::string_view& input);

class ProtoMessage {
public:
    /// The fields in input order.
    std::vector<ProtoField> fields;

    /// Reads a whole byte sequence; `ProtoFormatException` for malformed wire data.
    static ProtoMessage parse(std::string_view bytes);
    /// The wire form of `fields`, in list order; every varint in its shortest form.
    std::string toBytes() const;
    /// Appends the wire form to `out`.
    void writeTo(std::string& out) const;
    /// The length of the wire form.
    std::size_t byteSize() const;
    /// Writes the wire form at `out`, which has room for `byteSize()` bytes; returns its end.
    char* putTo(char* out) const;

    /// The first field with `number`, or null.
    const ProtoField* first(std::uint64_t number) const;
    /// Every field with `number`, in order.
    std::vector<const ProtoField*> all(std::uint64_t number) const;
    /// The first field with `number` as strict UTF-8 text (a `FormatError` when it is not), or none.
    std::optional<std::string> string(std::uint64_t number) const;
    /// The first field with `number` parsed as a message, or none (also when it is not length-delimited).
    std::optional<ProtoMessage> message(std::uint64_t number) const;

    /// Puts `field` in the place of the first field with its number, or appends it; later fields of
    /// that number stay.
    void set(ProtoField field);
    void setString(std::uint64_t number, std::string_view text);
    void setMessage(std::uint64_t number, const ProtoMessage& message);
    /// Removes every field with `number`.
    void remove(std::uint64_t number);

    bool operator==(const ProtoMessage&) const = default;
};

/// Appends the shortest varint of `value`, read as an unsigned 64-bit number.
void writeProtoVarint(std::string& out, std::uint64_t value);
/// Appends the key of a field.
void writeProtoKey(std::string& out, std::uint64_t number, int wireType);
/// Appends the wire form of one field.
void writeProtoField(std::string& out, const ProtoField& field);

/// The length of the shortest varint of `value`.
inline std::size_t protoVarintSize(std::uint64_t value) {
    // Seven bits a byte; zero takes one.
    return static_cast<std::size_t>((std::bit_width(value | 1) + 6) / 7);
}

/// The length of the wire form of one field.
inline std::size_t protoFieldSize(const ProtoField& field) {
    std::size_t key = protoVarintSize((field.number << 3) | static_cast<std::uint64_t>(field.wireType));
    if (field.wireType == ProtoField::kVarint) return key + protoVarintSize(static_cast<std::uint64_t>(field.varint));
    if (field.wireType == ProtoField::kBytes) return key + protoVarintSize(field.bytes.size()) + field.bytes.size();
    return key + field.bytes.size();
}

// The writers above at a place with room enough (see the lengths above), each returning the end of
// what it wrote.

inline char* putProtoVarint(char* out, std::uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

inline char* putProtoKey(char* out, std::uint64_t number, int wireType) {
    return putProtoVarint(out, (number << 3) | static_cast<std::uint64_t>(wireType));
}

inline char* putProtoField(char* out, const ProtoField& field) {
    out = putProtoKey(out, field.number, field.wireType);
    if (field.wireType == ProtoField::kVarint) return putProtoVarint(out, static_cast<std::uint64_t>(field.varint));
    if (field.wireType == ProtoField::kBytes) out = putProtoVarint(out, field.bytes.size());
    return std::copy(field.bytes.begin(), field.bytes.end(), out);
}

} // namespace talvo_core
