#include "talvoapps/src/controls/records/tag_data.h"

#include "base/json.h"

#include <cstddef>
#include <functional>

namespace talvoapps {

TagAttributes::TagAttributes(std::initializer_list<Entry> entries) {
    for (const auto& [name, value] : entries) set(name, value);
}

const std::vector<TagAttributes::Entry>& TagAttributes::noEntries() {
    static const std::vector<Entry> none;
    return none;
}

namespace {

// FNV-1a over the name with "-" read as "_": both spellings of a name share a slot.
std::size_t slotOf(std::string_view name, std::size_t mask) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c == '-' ? '_' : c);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;
}

/// Whether `key` is `name` with every "_" written "-" and every "-" written "_".
bool isOtherSpelling(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (key[i] != (c == '_' ? '-' : c == '-' ? '_' : c)) return false;
    }
    return true;
}

} // namespace

std::size_t TagAttributes::List::position(std::string_view name) const {
    if (surelyLacks(name)) return std::string_view::npos;
    if (entries.size() <= kIndexedSize) {
        // Names of one length often differ in their first letter, which spares the full comparison.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& key = entries[i].first;
            if (key.size() == name.size() && (name.empty() || key[0] == name[0]) && std::string_view(key) == name)
                return i;
        }
        return std::string_view::npos;
    }
    if (index.empty()) buildIndex();
    const std::size_t mask = index.size() - 1;
    for (std::size_t slot = slotOf(name, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = index[slot];
        if (held == 0) return std::string_view::npos;
        if (entries[held - 1].first == name) return held - 1;
    }
}

std::size_t TagAttributes::List::lookup(std::string_view name) const {
    // "style" has no other spelling.
    if (name.size() == 5 && name == "style") {
        if (stylePlace == kUnknownPlace) stylePlace = position(name);
        return stylePlace;
    }
    return search(name);
}

std::size_t TagAttributes::List::search(std::string_view name) const {
    // Both spellings of a name have one bit.
    if (surelyLacks(name)) return std::string_view::npos;
    if (entries.size() <= kIndexedSize) {
        // One pass: both spellings have the name's length, and the name as written wins.
        std::size_t other = std::string_view::npos;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& key = entries[i].first;
            if (key.size() != name.size()) continue;
            if (std::string_view(key) == name) return i;
            if (other == std::string_view::npos && isOtherSpelling(key, name)) other = i;
        }
        return other;
    }
    if (index.empty()) buildIndex();
    // The name as written wins over its other spelling wherever each sits in the probe sequence.
    std::size_t other = std::string_view::npos;
    const std::size_t mask = index.size() - 1;
    for (std::size_t slot = slotOf(name, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = index[slot];
        if (held == 0) return other;
        const std::string& key = entries[held - 1].first;
        if (key == name) return held - 1;
        if (other == std::string_view::npos && isOtherSpelling(key, name)) other = held - 1;
    }
}

void TagAttributes::List::buildIndex() const {
    std::size_t slots = 32;
    while (slots < entries.size() * 2) slots *= 2;
    index.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t slot = slotOf(entries[i].first, mask);
        while (index[slot] != 0) slot = (slot + 1) & mask;
        index[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

void TagAttributes::List::indexLast() {
    if (index.empty()) return;
    // Past half full the table is built again at twice the size.
    if (entries.size() * 2 > index.size()) {
        buildIndex();
        return;
    }
    const std::size_t mask = index.size() - 1;
    std::size_t slot = slotOf(entries.back().first, mask);
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = static_cast<std::uint32_t>(entries.size());
}

TagAttributes::List& TagAttributes::own() {
    if (!list_) list_ = std::make_shared<List>();
    else if (list_.use_count() > 1) list_ = std::make_shared<List>(*list_);
    return *list_;
}

const std::string* TagAttributes::found(std::string_view name) const {
    const std::size_t at = list_->lookup(name);
    return at == std::string_view::npos ? nullptr : &list_->entries[at].second;
}

std::string TagAttributes::get(std::string_view name, std::string_view fallback) const {
    const std::string* value = find(name);
    return value ? *value : std::string(fallback);
}

std::optional<std::string> TagAttributes::text(std::string_view name) const {
    if (const std::string* value = find(name)) return *value;
    return std::nullopt;
}

std::optional<std::string> TagAttributes::text(std::initializer_list<std::string_view> names) const {
    if (const std::string* value = firstOf(names)) return *value;
    return std::nullopt;
}

const std::string* TagAttributes::firstOf(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names) {
        if (const std::string* value = find(name)) return value;
    }
    return nullptr;
}

void TagAttributes::set(std::string_view name, std::string value) {
    // The name is looked for once: a copy made for writing holds it at the same place.
    if (list_) {
        if (const std::size_t at = list_->position(name); at != std::string_view::npos) {
            // The same text written again changes nothing and leaves a shared list shared.
            if (list_->entries[at].second != value) own().entries[at].second = std::move(value);
            return;
        }
    }
    List& list = own();
    list.entries.emplace_back(std::string(name), std::move(value));
    list.nameBits |= List::nameBit(name);
    list.stylePlace = List::kUnknownPlace;
    list.indexLast();
}

std::optional<std::string> TagAttributes::take(std::string_view name) {
    if (!list_ || list_->position(name) == std::string_view::npos) return std::nullopt;
    List& list = own();
    const std::size_t at = list.position(name);
    std::string value = std::move(list.entries[at].second);
    list.entries.erase(list.entries.begin() + static_cast<std::ptrdiff_t>(at));
    list.nameBits = 0;
    for (const Entry& entry : list.entries) list.nameBits |= List::nameBit(entry.first);
    list.index.clear();
    list.stylePlace = List::kUnknownPlace;
    return value;
}

std::string TagAttributes::otherSpelling(std::string_view name) {
    std::string other(name);
    for (char& c : other) c = c == '_' ? '-' : c == '-' ? '_' : c;
    return other;
}

TagDataPtr TagData::skip() {
    auto record = std::make_shared<TagData>();
    record->tag = "__skip__";
    record->hasAttributes = false;
    record->hasChildren = false;
    return record;
}

TagDataPtr TagData::plainText(std::string text) {
    auto record = std::make_shared<TagData>();
    record->tag = "text";
    record->text = std::move(text);
    record->hasAttributes = false;
    return record;
}

TagDataPtr TagData::templateText(std::string text) {
    auto record = std::make_shared<TagData>();
    record->tag = "text";
    record->attributes.set("@template", std::move(text));
    return record;
}

TagDataPtr TagData::unknown() {
    auto record = std::make_shared<TagData>();
    record->tag = "unknown";
    record->hasAttributes = false;
    return record;
}

TagDataPtr TagData::element(std::string tag, TagAttributes attributes, std::vector<TagDataPtr> children) {
    auto record = std::make_shared<TagData>();
    record->tag = std::move(tag);
    record->attributes = std::move(attributes);
    record->children = std::move(children);
    return record;
}

bool TagData::sameFields(const TagData& other) const {
    if (tag != other.tag || text != other.text || hasAttributes != other.hasAttributes ||
        hasChildren != other.hasChildren || !(attributes == other.attributes) || extras.size() != other.extras.size())
        return false;
    for (auto x = extras.begin(), y = other.extras.begin(); x != extras.end(); ++x, ++y)
        if (x->first != y->first || !deepEquals(x->second, y->second)) return false;
    return true;
}

bool TagData::sameContent(const TagData& other) const {
    return children == other.children && compoundTags == other.compoundTags && sameFields(other);
}

TagDataPtr TagData::compoundTag(std::string_view name) const {
    for (const auto& [partName, part] : compoundTags) {
        if (partName == name) return part;
    }
    return nullptr;
}

void TagData::setCompoundTag(std::string_view name, TagDataPtr part) {
    for (auto& entry : compoundTags) {
        if (entry.first == name) {
            entry.second = std::move(part);
            return;
        }
    }
    compoundTags.emplace_back(std::string(name), std::move(part));
}

base::Value TagData::toJson() const {
    base::ValueMap json;
    json.set("tag", tag);
    if (hasAttributes) {
        base::ValueMap attrs;
        for (const auto& [name, value] : attributes) attrs.set(name, value);
        json.set("attributes", base::Value::map(std::move(attrs)));
    }
    if (hasChildren) {
        base::ValueList list;
        list.reserve(children.size());
        for (const auto& child : children) list.push_back(child ? child->toJson() : base::Value());
        json.set("children", base::Value::list(std::move(list)));
    }
    if (text) json.set("text", *text);
    if (!compoundTags.empty()) {
        base::ValueMap parts;
        for (const auto& [name, part] : compoundTags) parts.set(name, part ? part->toJson() : base::Value());
        json.set("compoundTags", base::Value::map(std::move(parts)));
    }
    for (const auto& [key, value] : extras) json.set(key, value);
    return base::Value::map(std::move(json));
}

std::string TagData::dump() const { return base::dumpJson(toJson()); }

TagDataPtr TagData::fromJson(const base::Value& json) {
    if (!json.isMap()) return unknown();
    auto record = std::make_shared<TagData>();
    record->hasAttributes = false;
    record->hasChildren = false;
    for (const auto& [key, value] : *json.asMap()) {
        if (key == "tag") {
            if (value.isString()) record->tag = value.asString();
        } else if (key == "attributes") {
            if (!value.isMap()) continue;
            record->hasAttributes = true;
            for (const auto& [name, text] : *value.asMap()) {
                if (text.isString()) record->attributes.set(name, text.asString());
            }
        } else if (key == "children") {
            if (!value.isList()) continue;
            record->hasChildren = true;
            for (const auto& child : *value.asList()) {
                if (child.isMap()) record->children.push_back(fromJson(child));
            }
        } else if (key == "text") {
            if (value.isString()) record->text = value.asString();
        } else if (key == "compoundTags") {
            if (!value.isMap()) continue;
            for (const auto& [name, part] : *value.asMap()) {
                if (part.isMap()) record->setCompoundTag(name, fromJson(part));
            }
        } else {
            record->extras.set(key, value);
        }
    }
    return record;
}

std::string dumpTagData(const std::vector<TagDataPtr>& records) {
    base::ValueList list;
    list.reserve(records.size());
    for (const auto& record : records) list.push_back(record ? record->toJson() : base::Value());
    return base::dumpJson(base::Value::list(std::move(list)));
}

} // namespace talvoapps
