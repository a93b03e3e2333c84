#include "talvo_core/src/store/proto/proto_manifest.h"

#include "talvo_core/src/store/proto/format_error.h"

#include <charconv>
#include <iterator>
#include <stdexcept>

namespace talvo_core {

namespace {

// Field numbers of the compiled XML messages.
constexpr std::uint64_t kNodeElement = 1;
constexpr std::uint64_t kElementName = 3;
constexpr std::uint64_t kElementAttribute = 4;
constexpr std::uint64_t kElementChild = 5;
constexpr std::uint64_t kAttributeNamespace = 1;
constexpr std::uint64_t kAttributeName = 2;
constexpr std::uint64_t kAttributeValue = 3;
constexpr std::uint64_t kAttributeResourceId = 5;
constexpr std::uint64_t kAttributeItem = 6;
constexpr std::uint64_t kItemPrimitive = 7;
constexpr std::uint64_t kPrimitiveDecimal = 6;

/// The Android resource ids of the attributes `putAndroidInt` may add.
constexpr std::pair<std::string_view, std::int64_t> kAndroidAttributeIds[] = {{"screenOrientation", 0x0101001E}};

bool isChildField(const ProtoField& field) {
    return field.number == kElementChild && field.wireType == ProtoField::kBytes;
}

bool isAttributeField(const ProtoField& field) {
    return field.number == kElementAttribute && field.wireType == ProtoField::kBytes;
}

/// A compiled item holding only a primitive holding only the decimal integer `number`.
ProtoMessage decimalItem(std::int64_t number) {
    ProtoMessage primitive;
    primitive.set(ProtoField::ofVarint(kPrimitiveDecimal, number));
    ProtoMessage item;
    item.setMessage(kItemPrimitive, primitive);
    return item;
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// The name of an element message, every field of which is read first ("" when it has none).
std::string elementName(std::string_view bytes) {
    std::optional<ProtoFieldView> name;
    while (!bytes.empty()) {
        ProtoFieldView field = readProtoField(bytes);
        if (!name && field.number == kElementName) name = field;
    }
    return name ? name->field().string() : std::string();
}

} // namespace

ManifestElement::ManifestElement(std::string_view bytes, int depth) {
    // All of the element's own fields are read before any child, as a whole message would be. A
    // child's bytes live on in the child alone: its field stays as an empty place holder.
    // The first children's bytes are kept at hand (left unset until used), any further ones in a list.
    struct Bytes {
        const char* data;
        std::size_t size;
    };
    Bytes firstChildren[8];
    std::vector<std::string_view> moreChildren;
    std::size_t childCount = 0;
    element.fields.reserve(8);
    while (!bytes.empty()) {
        ProtoFieldView field = readProtoField(bytes);
        if (field.number == kElementChild && field.wireType == ProtoField::kBytes) {
            element.fields.push_back(ProtoField::ofBytes(kElementChild, {}));
            if (childCount < std::size(firstChildren))
                firstChildren[childCount] = {field.bytes.data(), field.bytes.size()};
            else moreChildren.push_back(field.bytes);
            ++childCount;
        } else {
            element.fields.push_back(field.field());
        }
    }
    if (depth > kMostCompiledXmlDepth)
        throw ProtoFormatException("compiled XML nested deeper than " + std::to_string(kMostCompiledXmlDepth) +
                                   " elements");
    children.reserve(childCount);
    for (std::size_t index = 0; index < childCount; ++index) {
        std::string_view nodeBytes = index < std::size(firstChildren)
                                         ? std::string_view(firstChildren[index].data, firstChildren[index].size)
                                         : moreChildren[index - std::size(firstChildren)];
        std::optional<ProtoFieldView> nodeElement;
        for (std::string_view node = nodeBytes; !node.empty();) {
            ProtoFieldView nodeField = readProtoField(node);
            if (!nodeElement && nodeField.number == kNodeElement) nodeElement = nodeField;
        }
        if (nodeElement && nodeElement->wireType == ProtoField::kBytes)
            children.emplace_back(std::unique_ptr<ManifestElement>(new ManifestElement(nodeElement->bytes, depth + 1)));
        else children.emplace_back(Text{ProtoMessage::parse(nodeBytes)});
    }
}

std::string ManifestElement::name() const { return element.string(kElementName).value_or(""); }

std::vector<ManifestElement*> ManifestElement::elements() const {
    std::vector<ManifestElement*> found;
    for (const Child& child : children)
        if (const auto* element = std::get_if<std::unique_ptr<ManifestElement>>(&child))
            found.push_back(element->get());
    return found;
}

std::vector<ManifestElement*> ManifestElement::named(std::string_view name) const {
    std::vector<ManifestElement*> found;
    for (ManifestElement* child : elements())
        if (child->name() == name) found.push_back(child);
    return found;
}

std::vector<ManifestElement*> ManifestElement::descendants() const {
    std::vector<ManifestElement*> found;
    collectDescendants(found);
    return found;
}

void ManifestElement::collectDescendants(std::vector<ManifestElement*>& out) const {
    for (ManifestElement* child : elements()) {
        out.push_back(child);
        child->collectDescendants(out);
    }
}

std::optional<std::pair<std::size_t, ProtoMessage>> ManifestElement::findAttr(std::string_view name,
                                                                              std::string_view ns) const {
    for (std::size_t index = 0; index < element.fields.size(); ++index) {
        const ProtoField& field = element.fields[index];
        if (!isAttributeField(field)) continue;
        ProtoMessage attribute = ProtoMessage::parse(field.bytes);
        if (attribute.string(kAttributeName).value_or("") == name &&
            attribute.string(kAttributeNamespace).value_or("") == ns)
            return std::pair{index, std::move(attribute)};
    }
    return std::nullopt;
}

std::optional<std::string> ManifestElement::attr(std::string_view name, std::string_view ns) const {
    std::optional<std::pair<std::size_t, ProtoMessage>> found = findAttr(name, ns);
    if (!found) return std::nullopt;
    return found->second.string(kAttributeValue);
}

bool ManifestElement::setAttr(std::string_view name, std::string_view value, std::string_view ns) {
    std::optional<std::pair<std::size_t, ProtoMessage>> found = findAttr(name, ns);
    if (!found) return false;
    auto& [position, attribute] = *found;
    std::optional<ProtoMessage> item = attribute.message(kAttributeItem);
    std::optional<ProtoMessage> primitive = item ? item->message(kItemPrimitive) : std::nullopt;
    if (item && primitive && primitive->first(kPrimitiveDecimal)) {
        std::optional<std::int64_t> number = decimalInteger(value);
        if (!number)
            throw std::invalid_argument(std::string(name) + " takes a number, not \"" + std::string(value) + "\"");
        primitive->set(ProtoField::ofVarint(kPrimitiveDecimal, *number));
        item->setMessage(kItemPrimitive, *primitive);
        attribute.setString(kAttributeValue, value);
        attribute.setMessage(kAttributeItem, *item);
    } else {
        attribute.setString(kAttributeValue, value);
        // A reference, a string item and the like would contradict the new text: the text alone stands.
        if (item && !primitive) attribute.remove(kAttributeItem);
    }
    element.fields[position] = ProtoField::ofBytes(kElementAttribute, attribute.toBytes());
    return true;
}

void ManifestElement::putAndroidInt(std::string_view name, std::string_view text, std::int64_t number) {
    if (std::optional<std::pair<std::size_t, ProtoMessage>> found = findAttr(name, kAndroidNamespace)) {
        auto& [position, attribute] = *found;
        attribute.setString(kAttributeValue, text);
        attribute.setMessage(kAttributeItem, decimalItem(number));
        element.fields[position] = ProtoField::ofBytes(kElementAttribute, attribute.toBytes());
        return;
    }
    ProtoMessage attribute;
    attribute.fields.push_back(ProtoField::ofBytes(kAttributeNamespace, std::string(kAndroidNamespace)));
    attribute.fields.push_back(ProtoField::ofBytes(kAttributeName, std::string(name)));
    attribute.fields.push_back(ProtoField::ofBytes(kAttributeValue, std::string(text)));
    for (const auto& [attributeName, id] : kAndroidAttributeIds)
        if (attributeName == name) attribute.fields.push_back(ProtoField::ofVarint(kAttributeResourceId, id));
    attribute.fields.push_back(ProtoField::ofBytes(kAttributeItem, decimalItem(number).toBytes()));
    std::size_t insertAt = element.fields.size();
    for (std::size_t index = 0; index < element.fields.size(); ++index)
        if (isAttributeField(element.fields[index])) insertAt = index + 1;
    element.fields.insert(element.fields.begin() + static_cast<std::ptrdiff_t>(insertAt),
                          ProtoField::ofBytes(kElementAttribute, attribute.toBytes()));
}

namespace {

std::size_t lengthDelimitedSize(std::uint64_t number, std::size_t size) {
    return protoVarintSize((number << 3) | ProtoField::kBytes) + protoVarintSize(size) + size;
}

} // namespace

std::size_t ManifestElement::measure() const {
    std::size_t childrenSize = 0;
    for (const Child& child : children) {
        std::size_t nodeSize = 0;
        if (const auto* element = std::get_if<std::unique_ptr<ManifestElement>>(&child))
            nodeSize = lengthDelimitedSize(kNodeElement, (*element)->measure());
        else nodeSize = std::get<Text>(child).node.byteSize();
        childrenSize += lengthDelimitedSize(kElementChild, nodeSize);
    }
    std::size_t size = childrenSize;
    for (const ProtoField& field : element.fields)
        if (!isChildField(field)) size += protoFieldSize(field);
    size_ = size;
    return size;
}

void ManifestElement::writeTo(std::string& out) const {
    std::size_t start = out.size();
    out.resize(start + measure());
    putMeasured(out.data() + start);
}

char* ManifestElement::putMeasured(char* out) const {
    // The children as child fields: an element child as a new node holding only its element (its
    // source position is not written back), any other child as the node it was.
    auto putChildren = [&] {
        for (const Child& child : children) {
            out = putProtoKey(out, kElementChild, ProtoField::kBytes);
            if (const auto* element = std::get_if<std::unique_ptr<ManifestElement>>(&child)) {
                out = putProtoVarint(out, lengthDelimitedSize(kNodeElement, (*element)->size_));
                out = putProtoKey(out, kNodeElement, ProtoField::kBytes);
                out = putProtoVarint(out, (*element)->size_);
                out = (*element)->putMeasured(out);
            } else {
                const ProtoMessage& node = std::get<Text>(child).node;
                out = putProtoVarint(out, node.byteSize());
                out = node.putTo(out);
            }
        }
    };
    bool written = false;
    for (const ProtoField& field : element.fields) {
        if (!isChildField(field)) {
            out = putProtoField(out, field);
            continue;
        }
        if (!written) putChildren();
        written = true;
    }
    if (!written) putChildren();
    return out;
}

ProtoManifest ProtoManifest::parse(std::string_view bytes) {
    ProtoManifest manifest;
    // The top element's field is kept empty: the tree holds the element, and `toBytes` writes it in
    // that field's place.
    std::optional<ProtoFieldView> top;
    bool seen = false;
    while (!bytes.empty()) {
        ProtoFieldView field = readProtoField(bytes);
        if (!seen && field.number == kNodeElement) {
            seen = true;
            if (field.wireType == ProtoField::kBytes) {
                top = field;
                manifest.node.fields.push_back(ProtoField::ofBytes(kNodeElement, {}));
                continue;
            }
        }
        manifest.node.fields.push_back(field.field());
    }
    if (!top || elementName(top->bytes) != "manifest")
        throw ProtoFormatException("not a proto XML AndroidManifest (no <manifest>)");
    manifest.root.reset(new ManifestElement(top->bytes, 1));
    return manifest;
}

std::string ProtoManifest::toBytes() const {
    const ProtoField* top = nullptr;
    for (const ProtoField& field : node.fields) {
        if (field.number != kNodeElement || field.wireType != ProtoField::kBytes) continue;
        top = &field;
        break;
    }
    std::size_t size = node.byteSize();
    std::size_t rootSize = root->measure();
    if (top) size += lengthDelimitedSize(kNodeElement, rootSize) - protoFieldSize(*top);
    std::string out(size, '\0');
    char* at = out.data();
    for (const ProtoField& field : node.fields) {
        if (&field != top) {
            at = putProtoField(at, field);
            continue;
        }
        at = putProtoKey(at, kNodeElement, ProtoField::kBytes);
        at = putProtoVarint(at, rootSize);
        at = root->putMeasured(at);
    }
    return out;
}

std::string ProtoManifest::package() const { return root->attr("package", "").value_or(""); }

ManifestElement* ProtoManifest::application() const {
    std::vector<ManifestElement*> found = root->named("application");
    return found.empty() ? nullptr : found.front();
}

} // namespace talvo_core
