#pragma once

// TagRegistry: the engine's tag table, binding each built-in element name (block and inline) to
// the builder that renders it. Names outside the table are not built-in; user tags may not take
// a name the table holds.
//
// Every name is bound under the name of the builder that owns it ("LayoutBuilders::buildBox",
// "TextBuilders::buildParagraph", …). Until a subsystem installs its real builder the name renders
// through a stand-in (see StandInBuilders); `rebindBuilder` puts the real one in place for every
// name the builder serves. A few builders serve in a fixed mode (heading level, list kind, script
// direction), which `modeOf` answers. UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class TagRegistry {
public:
    using Map = std::map<std::string, TagBuilder, std::less<>>;

    static constexpr std::size_t kBlockCount = 183;
    static constexpr std::size_t kInlineCount = 28;

    /// The fixed modes a shared builder is bound in.
    enum class Mode {
        none,
        heading1,
        heading2,
        heading3,
        heading4,
        heading5,
        heading6,
        unorderedList,
        orderedList,
        subscript,
        superscript,
    };

    static const Map& blockTagMap();
    static const Map& inlineTagMap();
    /// The builder bound to `name`, or null when the name is not in the table.
    static const TagBuilder* find(std::string_view name);
    static bool contains(std::string_view name) { return find(name) != nullptr; }
    /// Replaces the builder of a name already in the table (a subsystem installing its real
    /// builder over the stand-in). Answers false for a name outside the table.
    static bool rebind(std::string_view name, TagBuilder builder);

    /// Every name, block names first, each group in table order.
    static const std::vector<std::string_view>& names();
    static bool isInline(std::string_view name);
    /// The name of the builder a tag is bound under ("LayoutBuilders::buildBox"), or empty.
    static std::string_view builderNameOf(std::string_view name);
    static Mode modeOf(std::string_view name);
    /// The heading level 1 to 6 of a heading mode, else 0.
    static int headingLevel(Mode mode);
    /// Binds `builder` to every name served by `builderName`; answers how many names it took.
    static int rebindBuilder(std::string_view builderName, const TagBuilder& builder);
    /// Puts every stand-in back (tests, a fresh engine).
    static void restoreStandIns();

    /// The table's own builders: "tab" is a column of its children aligned to the start; "series"
    /// and "layer" render nothing (their parents read them).
    static BuiltBuilder buildTab(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    static BuiltBuilder buildNothing(const TagDataPtr& record, int index, int siblingCount,
                                     const ChildRenderer& renderChild);
};

} // namespace talvoapps
