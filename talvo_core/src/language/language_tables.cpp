#include "talvo_core/src/language/language_tables.h"

#include "base/ascii.h"
#include "talvo_core/src/language/language_tables_data.h"

#include <algorithm>

namespace talvo_core::LanguageTables {

namespace {

bool holds(std::span<const std::string_view> names, std::string_view name) {
    const std::string lower = base::toLowerAscii(name);
    return std::find(names.begin(), names.end(), lower) != names.end();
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

bool isVoidElement(std::string_view name) { return holds(language_data::voidElements(), name); }

bool isInlineTag(std::string_view name) { return holds(language_data::inlineTags(), name); }

} // namespace talvo_core::LanguageTables
