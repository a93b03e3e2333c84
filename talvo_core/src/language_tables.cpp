#include "talvo_core/src/language_tables.h"

#include "base/ascii.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/tag_spec.h"

#include <array>

namespace talvo_core::LanguageTables {

namespace {

constexpr std::array<std::string_view, 3> kBranchTags = {"@else", "@elseif", "@empty"};

} // namespace

const NameSet& authoredSeparators() {
    static const NameSet names = [] {
        NameSet set = {"@else", "@elseif", "@empty", "@none"};
        for (std::string_view tag : kBranchTags) {
            if (const talvoapps::TagSpec* spec = talvoapps::TagSpec::find(tag))
                set.insert(spec->aliases.begin(), spec->aliases.end());
        }
        return set;
    }();
    return names;
}

bool isVoidElement(std::string_view name) { return talvoapps::TagManager::isVoidElement(name); }

bool isInlineTag(std::string_view name) { return talvoapps::TagManager::isInlineTag(base::toLowerAscii(name)); }

} // namespace talvo_core::LanguageTables
