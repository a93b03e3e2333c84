#pragma once

// A read-only decoder of any compiled XML file of a bundle into a plain element tree, for the store
// audit. Lenient where the editable manifest model is strict: fixed-size fields are skipped unchecked,
// varints may be of any length and malformed UTF-8 is replaced; truncated data, groups and nesting
// deeper than 1000 elements are format errors.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

struct XmlElement {
    std::string name;                                            // "" when missing
    std::vector<std::pair<std::string, std::string>> attributes; // by local name, first place, later value
    std::vector<XmlElement> children;                            // child elements only
    std::string text;                                            // the text children joined, trimmed

    /// The value of the attribute with the local name `name`, or none.
    std::optional<std::string> attribute(std::string_view name) const;
    /// The first child element named `name`, or null.
    const XmlElement* child(std::string_view name) const;
};

class ProtoXml {
public:
    /// The top element of a compiled XML file; `FormatError` "Not a compiled XML file." when the top
    /// node is not an element, "Truncated protobuf." and "Unknown protobuf wire type N." for bad data.
    static XmlElement decode(std::string_view bytes);
};

} // namespace talvo_core
