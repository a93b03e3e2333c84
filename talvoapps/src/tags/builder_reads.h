#pragma once

// BuilderReads: the attribute names each builder of the tag table reads of its element (and of
// the children it lays out), declared beside the table, and the names the element wrapper reads
// of every element. Every builder name of TagRegistry has a row; a stand-in reads nothing of its
// own. The editor's knowledge of the language is generated from these lists, so a builder that
// starts reading an attribute adds it here. Constant data; safe from any thread.

#include "talvoapps/src/tags/tag_spec.h"

#include <span>
#include <string_view>
#include <vector>

namespace talvoapps {

class BuilderReads {
public:
    /// A stand-in renders its element generically until its subsystem installs the real builder.
    enum class Stage { built, standIn };

    struct Row {
        std::string_view builder; // "LayoutBuilders::buildBox"
        NameList reads;           // sorted
        Stage stage = Stage::built;
        /// The tag of the children whose own attributes the builder reads (a bar's items, a
        /// chart's series), and those names, sorted; they are attributes of the child tag, not of
        /// the builder's own. A stand-in names its child and reads nothing of it yet.
        std::string_view child = {};
        NameList childReads = {};
    };

    BuilderReads() = delete;

    /// Every row, in the tag table's order of builders.
    static std::span<const Row> all();
    /// The row of a builder, or null when none is declared.
    static const Row* find(std::string_view builder);
    /// The names builders of other tags read of a `tag` child they lay out, sorted.
    static std::vector<std::string_view> readOfChild(std::string_view tag);
    /// The names the element wrapper and the page's control flow read of every element, sorted.
    static NameList elementWide();
    /// The exact style words single builders read of their element's style rather than a family
    /// of the style system ("snap-x", "fixed", "outlined"), sorted. The checker knows them from here.
    static NameList styleWords();
};

} // namespace talvoapps
