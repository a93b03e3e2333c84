#include "talvo_core/src/language/language_tables.h"

#include "base/ascii.h"
#include "talvo_core/src/language/language_tables_data.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace talvo_core::LanguageTables {

namespace {

// Hashed even when small (the standard hash of a view counts as slow, so a small set of it is
// searched one by one).
struct NameHash {
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

// The names of a table by hash, and the first characters they begin with: most names asked are
// answered by their first character alone.
struct NameTable {
    std::unordered_set<std::string_view, NameHash> names;
    std::array<bool, 256> firsts{};
};

NameTable tableOf(std::span<const std::string_view> names) {
    NameTable table;
    for (std::string_view name : names) {
        table.names.insert(name);
        if (!name.empty()) table.firsts[static_cast<unsigned char>(name.front())] = true;
    }
    return table;
}

// Whether the lower-cased name is in the table (whose names are lower case): a name already in
// lower case, the usual kind, is looked up as it stands.
bool holds(const NameTable& table, std::string_view name) {
    if (!name.empty() && !table.firsts[static_cast<unsigned char>(base::toLowerAscii(name.front()))]) return false;
    if (std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return table.names.contains(name);
    return table.names.contains(base::toLowerAscii(name));
}

} // namespace

const NameSet& authoredSeparators() {
    static const NameSet names = [] {
        NameSet set;
        for (std::string_view name : language_data::separators()) set.emplace(name);
        return set;
    }();
    return names;
}

bool isVoidElement(std::string_view name) {
    static const NameTable names = tableOf(language_data::voidElements());
    return holds(names, name);
}

bool isInlineTag(std::string_view name) {
    static const NameTable names = tableOf(language_data::inlineTags());
    return holds(names, name);
}

} // namespace talvo_core::LanguageTables
