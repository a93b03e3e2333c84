#pragma once

// TagPalettePane: the Tags tool beside the code. The tag catalogue as tiles with drawn diagrams,
// grouped under headers that open and close, with a search field on top that turns the groups
// into one grid of matches. Resting on a tile for 1200 ms shows a card with the tag's
// description and help; a click hands the entry to the insert operation. The user's own tags
// (when given) stand above the groups. The grouped view is a lazy list of headers and rows of
// tiles: only the rows in view are built. Loop-thread only.

#include "base/clock.h"
#include "corvane/services/editor/tag_palette.h"
#include "corvane/ui/tags/my_components_section.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TagPalettePaneArgs {
    toolkit::KeyPtr key;
    /// Called with the entry the user clicked.
    std::function<void(const TagEntry&)> onInsert;
    /// The catalogue; `kTagGroups()` when none. Not owned; outlives the pane.
    const std::vector<TagGroup>* groups = nullptr;
    /// The user's own tags, above the groups (the section heads the grouped view's list); none
    /// when the user's components are not loaded.
    std::optional<MyComponentsSectionArgs> yourTags;
};

class TagPalettePane final : public toolkit::StatefulWidgetOf<TagPalettePane, TagPalettePaneArgs> {
public:
    static constexpr base::Duration kHoverDelay = std::chrono::milliseconds(1200);
    static constexpr double kTileWidth = 78;
    static constexpr double kPictureHeight = 50;
    static constexpr double kGap = 8;
    static constexpr double kCardWidth = 320;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~TagPalettePane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The search text as the filter reads it: trimmed and lower-cased.
    static std::string queryOf(std::string_view text);
    /// The entries whose tag name, or lower-cased description, holds `query`, in catalogue order.
    static std::vector<const TagEntry*> matches(const std::vector<TagGroup>& groups, std::string_view query);
    /// "No tag matches" and the query in straight double quotes.
    static std::string noMatchText(std::string_view query);
    /// `text` with every run of ⌘ ⇧ ⌥ and the character after it spelled as Linux keys (⌘/ reads
    /// Ctrl+/); a run without ⌘ stays as it is.
    static std::string spellKeys(std::string_view text);

    /// How many tiles one row holds in a list `width` wide (its padding included); at least one.
    static int tilesPerRow(double width);
    /// One row of tiles, `kGap` apart, inside `padding`.
    static toolkit::WidgetPtr tileRow(toolkit::WidgetList tiles, toolkit::EdgeInsets padding);
    /// The palette's scrolling list of `count` items, built as they come into view.
    static toolkit::WidgetPtr lazyList(int count, toolkit::IndexedWidgetBuilder item);
};

} // namespace corvane
