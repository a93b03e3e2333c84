#pragma once

// The tag and attribute vocabulary that generated markup is judged by: which attribute names each
// tag takes, which every tag takes, and which tag each tag alias stands for. All three come from the
// language spec document the engine's tables generate, decoded on first use and kept for the life
// of the thread, so the checks of generated markup and the editor's checker read the same names.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct RyxTagVocabulary {
    /// An ordered set of names: the document's order, each name once, with a lookup set beside it.
    struct Names {
        std::vector<std::string> ordered;
        std::set<std::string, std::less<>> lookup;

        void add(std::string name);
        bool contains(std::string_view name) const { return lookup.find(name) != lookup.end(); }
    };

    Names universal;                                          // with aliases; "x*" entries stand for prefixes
    std::map<std::string, Names, std::less<>> tagAttributes;  // canonical tag → its names and aliases
    std::map<std::string, std::string, std::less<>> tagAlias; // every tag name and alias → canonical tag

    /// The canonical tag of a name as written, or null when the document does not know it.
    const std::string* canonicalTag(std::string_view written) const;
    /// Whether `tag` (canonical) takes `attribute`: in its set, in the universal set, or covered by a
    /// universal prefix entry. A name also counts in the other spelling ("-" and "_" swapped), which
    /// the engine reads alike.
    bool accepts(std::string_view tag, std::string_view attribute) const;
};

/// The vocabulary, built on the calling thread's first use.
const RyxTagVocabulary& ryxTagVocabulary();

} // namespace corvane
