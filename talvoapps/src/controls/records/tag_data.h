#pragma once

// TagData: one parsed markup element, the form in which every later stage sees a document.
//
// A record is immutable once shared (`TagDataPtr`); code that rewrites a record makes a changed copy.
// Its JSON form is a map with "tag", "attributes" (name to text, in order), "children" (a list of
// records) and, where they apply, "text" and "compoundTags" (part name to record); extra keys that
// later passes write ("talvo-index", "talvo-total", …) sit beside them.

#include "base/value.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

struct TagData;
using TagDataPtr = std::shared_ptr<const TagData>;

/// Attribute name to attribute text, in insertion order. Setting an existing name keeps its place.
/// Copies share one list until one of them writes, so copying a record for another change leaves
/// its attributes where they are. A long list finds its names through an index of their places,
/// built on the first lookup and kept up to date by appends, so building or reading an element of
/// many attributes stays linear.
class TagAttributes {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;
    /// Lists up to this many entries are searched in order; longer ones through their index.
    static constexpr std::size_t kIndexedSize = 16;

    TagAttributes() = default;
    TagAttributes(std::initializer_list<Entry> entries);

    std::size_t size() const { return list_ ? list_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    const std::vector<Entry>& entries() const { return list_ ? list_->entries : noEntries(); }

    /// The text of `name` as written, else of its other spelling: "_" and "-" swapped, so that
    /// "font_size" and "font-size" name one attribute. Null when neither is present.
    const std::string* find(std::string_view name) const {
        // Most names asked of an element are missing, and are known so here.
        if (!list_ || list_->surelyLacks(name)) return nullptr;
        return found(name);
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    /// The text of `name` (either spelling, as `find`), or `fallback` when it is missing.
    std::string get(std::string_view name, std::string_view fallback = {}) const;
    /// The text of `name` (either spelling, as `find`), or none when it is missing.
    std::optional<std::string> text(std::string_view name) const;
    /// The text of the first of `names` present (each in either spelling), or none.
    std::optional<std::string> text(std::initializer_list<std::string_view> names) const;
    /// The text of the first of `names` present (each in either spelling), or null.
    const std::string* firstOf(std::initializer_list<std::string_view> names) const;
    /// Appends, or overwrites in place the entry of exactly this name.
    void set(std::string_view name, std::string value);
    /// Makes room for `count` entries in all.
    void reserve(std::size_t count) { own().entries.reserve(count); }
    /// Removes the entry of exactly this name and answers its text, or nothing when it was missing.
    std::optional<std::string> take(std::string_view name);
    bool remove(std::string_view name) { return take(name).has_value(); }

    bool operator==(const TagAttributes& other) const { return entries() == other.entries(); }

    /// `name` with every "_" written "-" and every "-" written "_": the other spelling of a key.
    static std::string otherSpelling(std::string_view name);

private:
    /// The entries and, for a long list, an open-addressed table of their places plus one (0 is
    /// an empty slot), sized a power of two at least twice the entries. Empty until the first
    /// lookup past `kIndexedSize`; a removal, which moves places, empties it again. Names hash
    /// alike in both spellings, so one probe sequence finds either.
    struct List {
        /// `stylePlace` before the first lookup of "style" since the last append or removal.
        static constexpr std::size_t kUnknownPlace = std::string_view::npos - 1;

        std::vector<Entry> entries;
        /// A bit for each name held, chosen by its length and its first and last letters (a "-"
        /// read as "_"): a name whose bit is clear is missing in either spelling, found so without
        /// a comparison, as most names asked of an element are.
        std::uint64_t nameBits = 0;
        mutable std::vector<std::uint32_t> index;
        /// The place of "style" (or npos), the name the build asks every element for, often
        /// several times: kept from its first lookup until an entry is appended or removed.
        mutable std::size_t stylePlace = kUnknownPlace;

        /// The letter as both spellings have it.
        static unsigned spelled(char c) { return static_cast<unsigned char>(c == '-' ? '_' : c); }
        static std::uint64_t nameBit(std::string_view name) {
            if (name.empty()) return 1;
            const unsigned mixed =
                static_cast<unsigned>(name.size()) * 7 + spelled(name.front()) * 3 + spelled(name.back());
            return std::uint64_t{1} << (mixed & 63);
        }
        /// Whether no name held has the bit of `name`.
        bool surelyLacks(std::string_view name) const { return (nameBits & nameBit(name)) == 0; }
        /// The place of exactly `name`, or npos.
        std::size_t position(std::string_view name) const;
        /// The place of `name`, else of its other spelling, or npos.
        std::size_t lookup(std::string_view name) const;
        /// `lookup` without the kept place of "style".
        std::size_t search(std::string_view name) const;
        void buildIndex() const;
        /// Records the last entry in the index, when there is one.
        void indexLast();
    };

    static const std::vector<Entry>& noEntries();
    /// `find` past its first test.
    const std::string* found(std::string_view name) const;
    /// The list to write to, copied first when another holder shares it.
    List& own();

    std::shared_ptr<List> list_; // null until the first write
};

/// A result derived from a record once, kept with the record so that it goes when the record goes.
/// A copy of a record is another record: it starts (and an assigned record starts again) empty.
struct DerivedRecord {
    DerivedRecord() = default;
    DerivedRecord(const DerivedRecord&) {}
    DerivedRecord& operator=(const DerivedRecord&) {
        record.reset();
        generation = 0;
        return *this;
    }

    std::shared_ptr<const TagData> record; // null when the record itself serves
    std::uint64_t generation = 0;          // 0 while nothing is kept
};

struct TagData {
    std::string tag;
    TagAttributes attributes;
    std::vector<TagDataPtr> children;
    std::optional<std::string> text;
    /// The named parts of an `app` or `screen`, in the order they were first met.
    std::vector<std::pair<std::string, TagDataPtr>> compoundTags;
    /// Keys written into a record beside the parsed ones ("talvo-index", "talvo-total", …).
    base::ValueMap extras;
    /// Whether the record carries an "attributes" map and a "children" list at all: a plain text
    /// record has no attributes; a skip record has neither.
    bool hasAttributes = true;
    bool hasChildren = true;
    /// The build's prepared form of this record (`AppsBuild::prepare`); not part of its content.
    mutable DerivedRecord prepared;
    /// The copy of this record that its parent's preparation last made to mark it: a preparation
    /// that marks it alike again takes that copy, so a record kept between parses keeps one marked
    /// form (and what was built from it). Not part of its content.
    mutable DerivedRecord marked;

    /// Makes this record, a copy of `source` changed only where the build's preparation does not
    /// read (the caller's promise), its own prepared form when `source` is its own: a record
    /// rewritten at every change then keeps the preparation it was copied from.
    void sharePreparedOf(const TagData& source) const {
        if (source.prepared.record || source.prepared.generation == 0) return;
        prepared.record.reset();
        prepared.generation = source.prepared.generation;
    }

    /// {"tag": "__skip__"}: a comment or a blank text; never kept in a children list.
    static TagDataPtr skip();
    /// {"tag": "text", "text": text, "children": []}.
    static TagDataPtr plainText(std::string text);
    /// {"tag": "text", "attributes": {"@template": text}, "children": []}.
    static TagDataPtr templateText(std::string text);
    /// {"tag": "unknown", "children": []}: a node of any other kind.
    static TagDataPtr unknown();
    static TagDataPtr element(std::string tag, TagAttributes attributes = {}, std::vector<TagDataPtr> children = {});

    bool isSkip() const { return std::string_view(tag) == "__skip__"; }
    /// The part stored under `name`, or null.
    TagDataPtr compoundTag(std::string_view name) const;
    /// Stores a part, replacing one of the same name in place.
    void setCompoundTag(std::string_view name, TagDataPtr part);

    /// A mutable copy to change and share again.
    std::shared_ptr<TagData> copy() const { return std::make_shared<TagData>(*this); }
    /// Whether `other` holds what this record holds: its own fields alike (`sameFields`), its
    /// children and parts the very same records. A copy of a record marked alike holds the same.
    bool sameContent(const TagData& other) const;
    /// Whether the fields of `other` besides its children and parts are alike: tag, text,
    /// attributes in order, and extras compared deeply.
    bool sameFields(const TagData& other) const;

    base::Value toJson() const;
    /// Compact JSON text of `toJson`.
    std::string dump() const;
    /// Reads the map form. Values of the wrong type are left out; a JSON value that is not a map
    /// gives an "unknown" record.
    static TagDataPtr fromJson(const base::Value& json);
};

/// Compact JSON text of a list of records (a JSON array).
std::string dumpTagData(const std::vector<TagDataPtr>& records);

} // namespace talvoapps
