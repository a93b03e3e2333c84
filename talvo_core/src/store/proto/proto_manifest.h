#pragma once

// The compiled Android manifest of a bundle (aapt2's XML node messages) as an editable tree: elements
// keep their element message with every field as read (namespace declarations, name, attributes,
// unknown fields), attribute edits go straight into those messages together with their compiled
// values, and the tree is written back with everything not edited in its place. Every lookup parses
// the messages it looks at anew, so an edit is visible to the next lookup at once.

#include "talvo_core/src/store/proto/proto_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvo_core {

/// The namespace URI of the `android:` prefix: the default namespace of every attribute operation.
inline constexpr std::string_view kAndroidNamespace = "http://schemas.android.com/apk/res/android";
/// Elements nested deeper than this are refused rather than read by recursion.
inline constexpr int kMostCompiledXmlDepth = 1000;

class ManifestElement {
public:
    /// A child node that is not an element (text, or anything without an element field), written
    /// back unchanged.
    struct Text {
        ProtoMessage node;
    };
    using Child = std::variant<std::unique_ptr<ManifestElement>, Text>;

    /// The element message; its child fields are kept empty, holding the place of `children`.
    ProtoMessage element;
    /// The child nodes in order; removing one removes it from the output.
    std::vector<Child> children;

    /// The element's name ("" when missing).
    std::string name() const;
    /// The child elements named `name`, in order.
    std::vector<ManifestElement*> named(std::string_view name) const;
    /// The child elements, in order.
    std::vector<ManifestElement*> elements() const;
    /// Every element below this one, depth first, each before its own descendants.
    std::vector<ManifestElement*> descendants() const;
    /// The value text of the attribute `name` in namespace `ns` ("" is none), or none when the
    /// attribute or its value is missing.
    std::optional<std::string> attr(std::string_view name, std::string_view ns = kAndroidNamespace) const;
    /// Sets an existing attribute's text and its compiled value: a decimal integer follows the text
    /// (which must then be an integer, else `std::invalid_argument` and nothing changes), a compiled
    /// item of another kind than a primitive is dropped, any other primitive stays. False, changing
    /// nothing, when there is no such attribute.
    bool setAttr(std::string_view name, std::string_view value, std::string_view ns = kAndroidNamespace);
    /// Sets the android attribute `name` to `text` compiled as the integer `number`, adding it after
    /// the element's last attribute when missing (with its resource id, for `screenOrientation`).
    void putAndroidInt(std::string_view name, std::string_view text, std::int64_t number);

    /// The element message with its current children in place of its child fields.
    void writeTo(std::string& out) const;

private:
    friend class ProtoManifest;
    ManifestElement(std::string_view bytes, int depth);

    /// The length of the element's wire form, kept for it and every element below it.
    std::size_t measure() const;
    /// Writes the wire form with the lengths `measure` kept at `out`; returns its end.
    char* putMeasured(char* out) const;

    /// The position in `element.fields` and the parsed message of the attribute, or none.
    std::optional<std::pair<std::size_t, ProtoMessage>> findAttr(std::string_view name, std::string_view ns) const;
    void collectDescendants(std::vector<ManifestElement*>& out) const;

    mutable std::size_t size_ = 0;
};

class ProtoManifest {
public:
    /// The top node message, all of its fields.
    ProtoMessage node;
    /// The top element, named "manifest".
    std::unique_ptr<ManifestElement> root;

    /// `ProtoFormatException` for malformed wire data or a top element that is not "manifest".
    static ProtoManifest parse(std::string_view bytes);
    /// The edited file.
    std::string toBytes() const;
    /// The root's "package" attribute in no namespace, or "".
    std::string package() const;
    /// The first child element of the root named "application", or null.
    ManifestElement* application() const;
};

} // namespace talvo_core
