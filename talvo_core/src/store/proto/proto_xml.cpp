#include "talvo_core/src/store/proto/proto_xml.h"

#include "base/utf16.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/proto/proto_manifest.h"

#include <cstdint>
#include <variant>

namespace talvo_core {

namespace {

/// Calls `visit(number, value)` for each varint field and `visit(number, bytes)` for each
/// length-delimited one (a view into `bytes`).
template <typename Visit>
void walkXmlFields(std::string_view bytes, Visit&& visit) {
    std::size_t position = 0;
    auto varint = [&]() -> std::uint64_t {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (position >= bytes.size()) throw FormatError("Truncated protobuf.");
            auto byte = static_cast<unsigned char>(bytes[position++]);
            if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return value;
        }
    };
    while (position < bytes.size()) {
        std::uint64_t key = varint();
        std::uint64_t number = key >> 3;
        switch (key & 7) {
        case 0: visit(number, varint()); break;
        case 2: {
            std::uint64_t length = varint();
            if (length > bytes.size() - position) throw FormatError("Truncated protobuf.");
            visit(number, bytes.substr(position, static_cast<std::size_t>(length)));
            position += static_cast<std::size_t>(length);
            break;
        }
        // A skip past the end ends the walk.
        case 1: position += 8; break;
        case 5: position += 4; break;
        default: throw FormatError("Unknown protobuf wire type " + std::to_string(key & 7) + ".");
        }
    }
}

/// The bytes as text, each malformed sequence replaced by U+FFFD.
std::string validText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t ascii = base::skipAscii(bytes, at);
        text.append(bytes.substr(at, ascii - at));
        if (ascii >= bytes.size()) break;
        base::DecodedCodePoint point = base::decodeUtf8(bytes, ascii);
        if (point.valid) text.append(bytes.substr(ascii, point.length));
        else base::appendUtf8(text, 0xFFFD);
        at = ascii + point.length;
    }
    return text;
}

using XmlNode = std::variant<std::monostate, XmlElement, std::string>;

XmlNode decodeXmlNode(std::string_view bytes, int depth);

XmlElement decodeXmlElement(std::string_view bytes, int depth) {
    if (depth > kMostCompiledXmlDepth)
        throw FormatError("compiled XML nested deeper than " + std::to_string(kMostCompiledXmlDepth) + " elements");
    XmlElement element;
    std::string text;
    walkXmlFields(bytes, [&](std::uint64_t number, auto value) {
        if constexpr (std::is_same_v<decltype(value), std::string_view>) {
            if (number == 3) {
                element.name = validText(value);
            } else if (number == 4) {
                std::string name, attributeValue;
                walkXmlFields(value, [&](std::uint64_t field, auto part) {
                    if constexpr (std::is_same_v<decltype(part), std::string_view>) {
                        if (field == 2) name = validText(part);
                        if (field == 3) attributeValue = validText(part);
                    }
                });
                if (name.empty()) return;
                for (auto& [existing, existingValue] : element.attributes) {
                    if (existing != name) continue;
                    existingValue = std::move(attributeValue);
                    return;
                }
                element.attributes.emplace_back(std::move(name), std::move(attributeValue));
            } else if (number == 5) {
                XmlNode child = decodeXmlNode(value, depth + 1);
                if (auto* childElement = std::get_if<XmlElement>(&child))
                    element.children.push_back(std::move(*childElement));
                else if (auto* childText = std::get_if<std::string>(&child)) text += *childText;
            }
        }
    });
    element.text = std::string(base::trimUnicodeSpace(text));
    return element;
}

XmlNode decodeXmlNode(std::string_view bytes, int depth) {
    XmlNode node;
    walkXmlFields(bytes, [&](std::uint64_t number, auto value) {
        if constexpr (std::is_same_v<decltype(value), std::string_view>) {
            if (number == 1) node = decodeXmlElement(value, depth);
            else if (number == 2) node = validText(value);
        }
    });
    return node;
}

} // namespace

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return std::nullopt;
}

const XmlElement* XmlElement::child(std::string_view name) const {
    for (const XmlElement& element : children)
        if (element.name == name) return &element;
    return nullptr;
}

XmlElement ProtoXml::decode(std::string_view bytes) {
    XmlNode node = decodeXmlNode(bytes, 1);
    if (auto* element = std::get_if<XmlElement>(&node)) return std::move(*element);
    throw FormatError("Not a compiled XML file.");
}

} // namespace talvo_core
