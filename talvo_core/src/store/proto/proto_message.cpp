#include "talvo_core/src/store/proto/proto_message.h"

#include "talvo_core/src/store/proto/format_error.h"

#include <glib.h>

#include <algorithm>

namespace talvo_core {

namespace {

/// Reads a varint at `at`, before `end`, and moves `at` past it.
std::uint64_t readVarint(const char*& at, const char* end) {
    if (at < end && static_cast<unsigned char>(*at) < 0x80) return static_cast<unsigned char>(*at++);
    std::uint64_t value = 0;
    for (int index = 0; index < 10; ++index) {
        if (at >= end) throw ProtoFormatException("varint runs past the end");
        auto byte = static_cast<unsigned char>(*at++);
        // The tenth byte lands at shift 63: only its lowest bit still fits.
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if (byte < 0x80) return value;
    }
    throw ProtoFormatException("varint too long");
}

std::string_view take(const char*& at, const char* end, std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(end - at)) throw ProtoFormatException("field runs past the end");
    std::string_view bytes(at, static_cast<std::size_t>(count));
    at += count;
    return bytes;
}

} // namespace

ProtoFieldView readProtoField(std::string_view& input) {
    const char* at = input.data();
    const char* end = at + input.size();
    std::uint64_t key = readVarint(at, end);
    ProtoFieldView field{.number = key >> 3, .wireType = static_cast<int>(key & 7)};
    switch (field.wireType) {
    case ProtoField::kVarint: field.varint = static_cast<std::int64_t>(readVarint(at, end)); break;
    case ProtoField::kFixed64: field.bytes = take(at, end, 8); break;
    case ProtoField::kBytes: field.bytes = take(at, end, readVarint(at, end)); break;
    case ProtoField::kFixed32: field.bytes = take(at, end, 4); break;
    default: throw ProtoFormatException("wire type " + std::to_string(field.wireType) + " (groups are not read)");
    }
    input = std::string_view(at, static_cast<std::size_t>(end - at));
    return field;
}

ProtoField ProtoFieldView::field() const {
    return ProtoField{.number = number, .wireType = wireType, .varint = varint, .bytes = std::string(bytes)};
}

ProtoField ProtoField::ofVarint(std::uint64_t number, std::int64_t value) {
    return ProtoField{.number = number, .wireType = kVarint, .varint = value};
}

ProtoField ProtoField::ofBytes(std::uint64_t number, std::string bytes) {
    return ProtoField{.number = number, .wireType = kBytes, .bytes = std::move(bytes)};
}

std::string ProtoField::string() const {
    if (!g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        throw FormatError("Field " + std::to_string(number) + " of a compiled XML message is not UTF-8 text.");
    return bytes;
}

ProtoMessage ProtoMessage::parse(std::string_view bytes) {
    ProtoMessage message;
    while (!bytes.empty()) message.fields.push_back(readProtoField(bytes).field());
    return message;
}

void writeProtoVarint(std::string& out, std::uint64_t value) {
    char bytes[10];
    out.append(bytes, static_cast<std::size_t>(putProtoVarint(bytes, value) - bytes));
}

void writeProtoKey(std::string& out, std::uint64_t number, int wireType) {
    writeProtoVarint(out, (number << 3) | static_cast<std::uint64_t>(wireType));
}

void writeProtoField(std::string& out, const ProtoField& field) {
    std::size_t start = out.size();
    out.resize(start + protoFieldSize(field));
    putProtoField(out.data() + start, field);
}

char* ProtoMessage::putTo(char* out) const {
    for (const ProtoField& field : fields) out = putProtoField(out, field);
    return out;
}

void ProtoMessage::writeTo(std::string& out) const {
    std::size_t start = out.size();
    out.resize(start + byteSize());
    putTo(out.data() + start);
}

std::size_t ProtoMessage::byteSize() const {
    std::size_t size = 0;
    for (const ProtoField& field : fields) size += protoFieldSize(field);
    return size;
}

std::string ProtoMessage::toBytes() const {
    std::string out;
    writeTo(out);
    return out;
}

const ProtoField* ProtoMessage::first(std::uint64_t number) const {
    for (const ProtoField& field : fields)
        if (field.number == number) return &field;
    return nullptr;
}

std::vector<const ProtoField*> ProtoMessage::all(std::uint64_t number) const {
    std::vector<const ProtoField*> found;
    for (const ProtoField& field : fields)
        if (field.number == number) found.push_back(&field);
    return found;
}

std::optional<std::string> ProtoMessage::string(std::uint64_t number) const {
    const ProtoField* field = first(number);
    if (!field) return std::nullopt;
    return field->string();
}

std::optional<ProtoMessage> ProtoMessage::message(std::uint64_t number) const {
    const ProtoField* field = first(number);
    if (!field || field->wireType != ProtoField::kBytes) return std::nullopt;
    return parse(field->bytes);
}

void ProtoMessage::set(ProtoField field) {
    for (ProtoField& existing : fields) {
        if (existing.number != field.number) continue;
        existing = std::move(field);
        return;
    }
    fields.push_back(std::move(field));
}

void ProtoMessage::setString(std::uint64_t number, std::string_view text) {
    set(ProtoField::ofBytes(number, std::string(text)));
}

void ProtoMessage::setMessage(std::uint64_t number, const ProtoMessage& message) {
    set(ProtoField::ofBytes(number, message.toBytes()));
}

void ProtoMessage::remove(std::uint64_t number) {
    std::erase_if(fields, [number](const ProtoField& field) { return field.number == number; });
}

} // namespace talvo_core
