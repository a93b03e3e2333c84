#pragma once

// Compiled (protobuf) XML written for tests by our own wire layer, in the form the Android build
// tools give it: a top node with a source position, elements with their namespace declaration,
// attributes in the android namespace (the manifest's "package" in none), integer values compiled
// as decimal primitives, and text nodes.

#include "talvo_core/src/store/proto/proto_manifest.h"
#include "talvo_core/src/store/proto/proto_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo_core::testing {

struct XmlSpec {
    std::string name;                                            // empty for a text node
    std::vector<std::pair<std::string, std::string>> attributes; // local name → value text
    std::vector<XmlSpec> children;
    std::string text; // the text of a text node

    static XmlSpec textNode(std::string text) { return XmlSpec{.text = std::move(text)}; }
};

/// A compiled attribute: namespace, name, value, and for an integer value its resource id and a
/// decimal primitive.
inline ProtoMessage compiledAttribute(const std::string& name, const std::string& value, const std::string& ns,
                                      std::optional<std::int64_t> resourceId = {}) {
    ProtoMessage attribute;
    if (!ns.empty()) attribute.fields.push_back(ProtoField::ofBytes(1, ns));
    attribute.fields.push_back(ProtoField::ofBytes(2, name));
    attribute.fields.push_back(ProtoField::ofBytes(3, value));
    bool integer = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos && value.size() < 18;
    if (resourceId) attribute.fields.push_back(ProtoField::ofVarint(5, *resourceId));
    if (integer) {
        ProtoMessage primitive;
        primitive.fields.push_back(ProtoField::ofVarint(6, std::stoll(value)));
        ProtoMessage item;
        item.fields.push_back(ProtoField::ofBytes(7, primitive.toBytes()));
        attribute.fields.push_back(ProtoField::ofBytes(6, item.toBytes()));
    }
    return attribute;
}

inline ProtoMessage sourcePosition(std::int64_t line) {
    ProtoMessage position;
    position.fields.push_back(ProtoField::ofVarint(1, line));
    position.fields.push_back(ProtoField::ofVarint(2, 4));
    return position;
}

/// The node message of `spec` (an element node, or a text node when it has no name); without
/// `childPositions` the element nodes below the top carry no source position, as the manifest model
/// writes them.
inline ProtoMessage compiledNode(const XmlSpec& spec, bool top = true, bool childPositions = true) {
    ProtoMessage node;
    if (spec.name.empty()) {
        node.fields.push_back(ProtoField::ofBytes(2, spec.text));
        node.fields.push_back(ProtoField::ofBytes(3, sourcePosition(2).toBytes()));
        return node;
    }
    ProtoMessage element;
    if (top) {
        ProtoMessage declaration;
        declaration.fields.push_back(ProtoField::ofBytes(1, "android"));
        declaration.fields.push_back(ProtoField::ofBytes(2, std::string(kAndroidNamespace)));
        element.fields.push_back(ProtoField::ofBytes(1, declaration.toBytes()));
    }
    element.fields.push_back(ProtoField::ofBytes(3, spec.name));
    for (const auto& [name, value] : spec.attributes) {
        bool plain = spec.name == "manifest" && name == "package";
        element.fields.push_back(ProtoField::ofBytes(
            4, compiledAttribute(name, value, plain ? "" : std::string(kAndroidNamespace)).toBytes()));
    }
    for (const XmlSpec& child : spec.children)
        element.fields.push_back(ProtoField::ofBytes(5, compiledNode(child, false, childPositions).toBytes()));
    node.fields.push_back(ProtoField::ofBytes(1, element.toBytes()));
    if (top || childPositions) node.fields.push_back(ProtoField::ofBytes(3, sourcePosition(1).toBytes()));
    return node;
}

inline std::string compiledXml(const XmlSpec& spec, bool childPositions = true) {
    return compiledNode(spec, true, childPositions).toBytes();
}

} // namespace talvo_core::testing
