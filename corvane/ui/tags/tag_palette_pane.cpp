/*
 * Draws a searchable palette of tags as picture tiles, with a hint card below the tile the pointer
 * rests on. Without a query the pane lists collapsible groups; with one it filters their entries
 * into a single grid. A tile reports enter and exit through callbacks, and the pane starts a
 * one-shot timer that asks the tile for its box only on firing, then rebuilds with the card on
 * top. Tiles, timer and card share raw pointers into the group list, which must outlive them. Both
 * states hold a flag, cleared in dispose, that the delayed callbacks check before touching
 * anything else.
 */
#include "corvane/ui/tags/tag_palette_pane.h"

// Sections: the filter and the key spelling, the tile, the hint card, the pane.

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/platform/desktop.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/tags/tag_diagrams.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace corvane {

namespace {

using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::WidgetPtr;

// Each of these glyphs takes three bytes in UTF-8. The scan in spellKeys therefore counts bytes,
// never characters.
constexpr std::string_view kGlyphs[] = {"⌘", "⇧", "⌥"};
// The grouped list and the match grid both use this padding, and tilesPerRow subtracts its left
// and right sides (12 + 12 = 24) from the width. A list padded in another way would get a tile
// count that doesn't fit its rows.
const EdgeInsets kListPadding = EdgeInsets::only(12, 4, 12, 16);

// The length of the key glyph at `at`, or 0.
std::size_t glyphAt(std::string_view text, std::size_t at) {
    // With `at` equal to the text's size, substr gives an empty view, no glyph matches and the
    // result is 0, which ends the glyph loop in spellKeys. A larger `at` would make substr throw.
    for (std::string_view glyph : kGlyphs)
        if (text.substr(at).starts_with(glyph)) return glyph.size();
    return 0;
}

// Length in bytes of the character starting at `at`, taken from its lead byte alone: 0x53 gives 1,
// 0xE2 gives 3. `at` must be below the text's size. The result is cut to the bytes that remain, so
// a character truncated at the end can't push the caller past the text, and it is at least 1, so a
// loop that adds it moves on.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

// ---- the tile ----------------------------------------------------------------------------------

/// Where a tile's box is now, in global coordinates; none once it is gone or not laid out.
using TileBox = std::function<std::optional<toolkit::Rect>()>;

struct PaletteTileArgs {
    toolkit::KeyPtr key;
    // Not owned, and read by build without a null check, so it has to be set and stay valid while
    // the tile exists.
    const TagEntry* entry = nullptr;
    std::function<void()> onTap;
    // Receives a function and not a rectangle, because the pane wants the tile's place later, when
    // its hover delay has run out.
    std::function<void(TileBox)> onHover;
    std::function<void()> onExit;
};

class PaletteTile final : public toolkit::StatefulWidgetOf<PaletteTile, PaletteTileArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PaletteTile() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

PaletteTile::~PaletteTile() = default;

class PaletteTileState final : public toolkit::State<PaletteTile> {
public:
    // Turns the functions handed out by boxNow into ones that return none. They hold a plain
    // element pointer, and this flag is what keeps them from using it after the tile is disposed.
    void dispose() override { *alive_ = false; }

    WidgetPtr build(toolkit::BuildContext&) override {
        // onTap is copied into the gesture detector on each build, while onHover and onExit are
        // looked up in the widget when the event arrives. The hover colours come from hovered_,
        // and the animated container blends to them over 120 ms.
        const PaletteTileArgs& a = widget().args;
        const Color fill = hovered_ ? Talvo::accentSoft().withOpacity(0.1) : Talvo::bg();
        const Color edge = hovered_ ? Talvo::accentSoft().withOpacity(0.6) : Talvo::border();
        toolkit::TextStyle label;
        label.fontFamily = kCodeFontFamily;
        label.fontSize = 11;
        label.color = hovered_ ? Talvo::text() : Talvo::textMuted();
        return toolkit::MouseRegion::make(
            {.onEnter =
                 [this](const toolkit::PointerEvent&) {
                     if (!*alive_ || !mounted()) return;
                     setState([&] { hovered_ = true; });
                     if (widget().args.onHover) widget().args.onHover(boxNow());
                 },
             .onExit =
                 [this](const toolkit::PointerEvent&) {
                     // A region that goes away may say so after its tile has gone.
                     if (!*alive_ || !mounted()) return;
                     setState([&] { hovered_ = false; });
                     if (widget().args.onExit) widget().args.onExit();
                 },
             .cursor = toolkit::MouseCursor::click,
             .child = toolkit::GestureDetector::make(
                 {.onTap = a.onTap,
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::AnimatedContainer::make(
                      {.decoration = toolkit::BoxDecoration{.color = fill,
                                                            .border = toolkit::Border::all(edge, 1),
                                                            .borderRadius = toolkit::BorderRadius::circular(8)},
                       .width = TagPalettePane::kTileWidth,
                       .animation = {.duration = std::chrono::milliseconds(120)},
                       .child = toolkit::Column::make(
                           {.mainAxisSize = toolkit::MainAxisSize::min,
                            .children = {
                                // The picture keeps its painter when the tile rebuilds for a hover.
                                toolkit::RepaintBoundary::make(
                                    {.child = tagDiagram(a.entry->diagram, {TagPalettePane::kTileWidth - 2,
                                                                            TagPalettePane::kPictureHeight})}),
                                toolkit::Padding::make(
                                    {.padding = EdgeInsets::only(4, 0, 4, 6),
                                     .child = toolkit::Text::make({.text = a.entry->tag,
                                                                   .style = label,
                                                                   .textAlign = toolkit::TextAlign::center,
                                                                   .softWrap = false,
                                                                   .overflow = toolkit::TextOverflow::ellipsis,
                                                                   .maxLines = 1})}),
                            }})})})});
    }

private:
    // Builds a function that measures the tile at the time of the call. The tile may scroll or be
    // laid out anew between the enter event and the pane's timer, so a rectangle taken now could
    // be out of date. Only a weak pointer to the flag is captured, so the function doesn't prolong
    // the flag's life.
    TileBox boxNow() {
        std::weak_ptr<bool> alive = alive_;
        auto* element = static_cast<toolkit::Element*>(&context());
        return [alive, element]() -> std::optional<toolkit::Rect> {
            // Expired means the state was destroyed, a false flag means it was disposed. Either
            // way `element` must not be touched, so this test has to stay ahead of
            // findRenderObject.
            if (alive.expired() || !*alive.lock()) return std::nullopt;
            auto* box = dynamic_cast<toolkit::RenderBox*>(element->findRenderObject());
            if (!box || !box->attached() || !box->hasSize()) return std::nullopt;
            const toolkit::Offset topLeft = box->localToGlobal({0, 0});
            return toolkit::Rect::fromOffsetSize(topLeft, box->size());
        };
    }

    bool hovered_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<toolkit::State<>> PaletteTile::createState() const { return std::make_unique<PaletteTileState>(); }

// ---- the hint card -----------------------------------------------------------------------------

WidgetPtr hintCard(const TagEntry& entry, double room) {
    toolkit::TextStyle first{.color = Talvo::text(), .fontSize = 12.5};
    toolkit::TextStyle name = first;
    name.fontFamily = kCodeFontFamily;
    name.fontWeight = toolkit::FontWeight::w700;
    // Label and description are spans of one text so that they wrap together: the label bold in
    // the code font, two spaces, then the description with its key glyphs spelled for the
    // platform. The help text is a paragraph of its own, 6 pixels lower, and is shown as it
    // stands, without spellKeys.
    toolkit::WidgetList paragraphs{toolkit::RichText::make(
        {.text = toolkit::TextSpan("", first,
                                   {toolkit::TextSpan(entry.label() + "  ", name),
                                    toolkit::TextSpan(TagPalettePane::spellKeys(entry.description))})})};
    if (entry.help) {
        paragraphs.push_back(toolkit::SizedBox::make({.height = 6}));
        paragraphs.push_back(
            toolkit::Text::make({.text = *entry.help, .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
    }
    // The card is as wide as its content up to the smaller of kCardWidth and `room`. In a very
    // narrow pane `room` can be negative, and the outer max turns that into 0, since a maximum
    // width below the minimum of 0 would be an invalid constraint. The height is unbounded.
    return toolkit::Container::make(
        {.key = toolkit::makeKey("tag-hint"),
         .padding = EdgeInsets::all(10),
         .decoration = toolkit::BoxDecoration{.color = Talvo::popover(),
                                              .border = toolkit::Border::all(Talvo::border(), 1),
                                              .borderRadius = toolkit::BorderRadius::circular(8),
                                              .boxShadow = {toolkit::BoxShadow{
                                                  .color = Talvo::shade(), .offset = {0, 4}, .blurRadius = 12}}},
         .constraints = toolkit::BoxConstraints(0, std::max(0.0, std::min(TagPalettePane::kCardWidth, room)), 0,
                                                toolkit::kInfinity),
         .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                         .children = std::move(paragraphs)})});
}

// ---- the pane ----------------------------------------------------------------------------------

class TagPalettePaneState final : public toolkit::State<TagPalettePane> {
public:
    void initState() override {
        search_ = std::make_unique<toolkit::TextEditingController>();
        // The controller may notify without a change of text, for instance when the caret moves.
        // Comparing with lastText_ keeps such notices from rebuilding the whole pane.
        searchListener_ = base::ListenerHandle(*search_, [this] {
            if (search_->text() != lastText_) setState([&] { lastText_ = search_->text(); });
        });
    }

    void dispose() override {
        // The timer goes first so that it can't fire into a state being taken down, and the
        // listener is detached while the controller it is attached to still exists. Resetting
        // search_ before searchListener_ would leave the handle pointing at a destroyed
        // controller.
        hoverTimer_.cancel();
        searchListener_.reset();
        search_.reset();
        *alive_ = false;
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        // The trimmed, lower-case query decides the view, so a field holding only spaces still
        // shows the groups and no clear button.
        const std::string query = TagPalettePane::queryOf(search_->text());
        WidgetPtr list = toolkit::NotificationListener<toolkit::ScrollNotification>::make(
            {.onNotification =
                 [this](const toolkit::ScrollNotification& n) {
                     // The card's offset is measured once, when it appears. After a scroll the
                     // tile has moved and the card would hang beside the wrong one, so it is
                     // hidden and a pending timer is cancelled.
                     if (dynamic_cast<const toolkit::ScrollUpdateNotification*>(&n)) unhover();
                     return false;
                 },
             .child = query.empty() ? groupedView()
                                    : toolkit::SingleChildScrollView::make(
                                          {.padding = kListPadding, .child = matchView(query)})});
        toolkit::WidgetList layers{toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
             .children = {searchField(!query.empty()), toolkit::Expanded::make({.child = std::move(list)})}})};
        if (cardShown_ && hovered_) {
            // At most 320 wide, and never wider than the pane leaves it: the tool panel clips.
            const TagEntry* entry = hovered_;
            // The card starts 10 pixels below the tile's bottom edge: a bottom at 140 puts its top
            // at 150. In a pane 300 wide, the left inset of 12 leaves 288 for the layout builder,
            // and taking off another 12 as right margin gives the card 276. It ignores the pointer
            // because it lies over the tiles below, which must still get their hover and taps.
            layers.push_back(toolkit::Positioned::make(
                {.left = 12,
                 .top = hoverOffset_ + 10,
                 .right = 0,
                 .child = toolkit::IgnorePointer::make(
                     {.child = toolkit::Align::make(
                          {.alignment = toolkit::Alignment::topLeft(),
                           .child = toolkit::LayoutBuilder::make(
                               {.builder = [entry](toolkit::BuildContext&, const toolkit::BoxConstraints& c) {
                                   return hintCard(*entry, c.maxWidth - 12);
                               }})})})}));
        }
        // Without clipping, a card below a tile near the bottom may reach past the pane's own
        // edge.
        return ScreenMark::mark(Screen::tagPalette, toolkit::Stack::make({.fit = toolkit::StackFit::expand,
                                                                          .clipBehavior = toolkit::Clip::none,
                                                                          .children = std::move(layers)}));
    }

private:
    // A group list given in the arguments replaces the built-in one entirely; the two aren't
    // merged.
    const std::vector<TagGroup>& groups() const { return widget().args.groups ? *widget().args.groups : kTagGroups(); }

    // Filled from startsOpen at the first call only. From then on the user's toggles are the sole
    // source, and a different group list in later arguments doesn't seed it again. Groups are
    // known by title, so two with the same title would open and close together.
    std::set<std::string>& openGroups() {
        if (!open_) {
            open_.emplace();
            for (const TagGroup& group : groups())
                if (group.startsOpen) open_->insert(group.title);
        }
        return *open_;
    }

    WidgetPtr searchField(bool clearable) {
        toolkit::InputDecoration decoration = Talvo::fieldDecoration();
        decoration.hintText = "Find a tag";
        decoration.isDense = true;
        // The 30 pixels on each side keep the text clear of the layers drawn over the field: the
        // search icon spans 8 to 24 from the left, the clear button 4 to 28 from the right.
        decoration.contentPadding = EdgeInsets::only(30, 8, 30, 8);
        toolkit::WidgetList layers{
            toolkit::TextField::make(
                {.key = toolkit::makeKey("tag-search"),
                 .field = {.controller = search_.get(), .style = {.color = Talvo::text(), .fontSize = 13}},
                 .decoration = std::move(decoration)}),
            toolkit::Positioned::make(
                {.left = 8,
                 .top = 0,
                 .bottom = 0,
                 .child = toolkit::IgnorePointer::make(
                     {.child = toolkit::Center::make({.child = talvoIcon("search", 16, Talvo::textMuted())})})}),
        };
        // Clearing needs no setState here: the controller notifies, the listener set up in
        // initState sees the changed text and rebuilds, and the pane goes back to the groups.
        if (clearable) {
            layers.push_back(toolkit::Positioned::make(
                {.top = 0,
                 .right = 4,
                 .bottom = 0,
                 .child = toolkit::Center::make(
                     {.child = toolkit::MouseRegion::make(
                          {.cursor = toolkit::MouseCursor::click,
                           .child = toolkit::GestureDetector::make(
                               {.key = toolkit::makeKey("tag-search-clear"),
                                .onTap = [this] { search_->clear(); },
                                .behavior = toolkit::HitTestBehavior::opaque,
                                .child = toolkit::SizedBox::make(
                                    {.width = 24,
                                     .height = 24,
                                     .child = toolkit::Center::make(
                                         {.child = talvoIcon("close", 14, Talvo::textMuted())})})})})})}));
        }
        return toolkit::Padding::make({.padding = EdgeInsets::only(12, 12, 12, 8),
                                       .child = toolkit::Stack::make({.children = std::move(layers)})});
    }

    WidgetPtr tile(const TagEntry& entry) {
        // The callbacks capture the entry's address, not a copy, so `entry` must be an element of
        // the group list and never a temporary.
        const TagEntry* at = &entry;
        return PaletteTile::make({.key = toolkit::makeKey("tag-" + entry.tag),
                                  .entry = at,
                                  .onTap =
                                      [this, at] {
                                          // Hover state is dropped before the insert callback
                                          // runs, so the card neither stays up nor appears late
                                          // after a tap. It comes back only when the pointer
                                          // enters a tile again.
                                          unhover();
                                          if (widget().args.onInsert) widget().args.onInsert(*at);
                                      },
                                  .onHover = [this, at](TileBox box) { hover(at, std::move(box)); },
                                  .onExit = [this] { unhover(); }});
    }

    WidgetPtr grid(const std::vector<const TagEntry*>& entries) {
        toolkit::WidgetList tiles;
        tiles.reserve(entries.size());
        for (const TagEntry* entry : entries) tiles.push_back(tile(*entry));
        return toolkit::Wrap::make(
            {.spacing = TagPalettePane::kGap, .runSpacing = TagPalettePane::kGap, .children = std::move(tiles)});
    }

    WidgetPtr matchView(const std::string& query) {
        // The search covers closed groups too, and leaves out the "Your tags" section, which
        // belongs to the grouped view only. All hits are built at once, unlike the rows of the
        // grouped view.
        const std::vector<const TagEntry*> found = TagPalettePane::matches(groups(), query);
        if (found.empty()) {
            toolkit::TextStyle style = Talvo::theme().data.textTheme.bodySmall;
            style.color = Talvo::theme().hint;
            return toolkit::Padding::make(
                {.padding = EdgeInsets::symmetric(24, 0),
                 .child =
                     toolkit::Center::make({.child = toolkit::Text::make({.key = toolkit::makeKey("tag-no-match"),
                                                                          .text = TagPalettePane::noMatchText(query),
                                                                          .style = style,
                                                                          .textAlign = toolkit::TextAlign::center})})});
        }
        return grid(found);
    }

    WidgetPtr header(const TagGroup& group, bool open) {
        const Color hint = Talvo::theme().hint;
        toolkit::TextStyle title = Talvo::theme().data.textTheme.labelMedium;
        title.color = Talvo::text();
        const std::string name = group.title;
        return toolkit::MouseRegion::make(
            {.cursor = toolkit::MouseCursor::click,
             .child = toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("tag-group-" + group.title),
                  .onTap =
                      [this, name] {
                          setState([&] {
                              std::set<std::string>& set = openGroups();
                              // erase returns how many titles it removed. Zero means the group was
                              // closed, so its title is inserted and it opens; otherwise the
                              // removal has already closed it.
                              if (!set.erase(name)) set.insert(name);
                          });
                      },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::Padding::make(
                      {.padding = EdgeInsets::symmetric(8, 0),
                       .child =
                           toolkit::Row::make({.children = {
                                                   talvoIcon(group.icon, 15, Talvo::textMuted()),
                                                   toolkit::SizedBox::make({.width = 8}),
                                                   toolkit::Text::make({.text = group.title, .style = title}),
                                                   toolkit::SizedBox::make({.width = 6}),
                                                   toolkit::Text::make({.text = std::to_string(group.entries.size()),
                                                                        .style = {.color = hint, .fontSize = 11.5}}),
                                                   toolkit::Spacer::make({}),
                                                   talvoIcon(open ? "expand_less" : "expand_more", 16, hint),
                                               }})})})});
    }

    /// The grouped view as list items: each open group's header and then its rows of tiles.
    struct Item {
        // Points into the list returned by groups(), like the entry pointers.
        const TagGroup* group;
        int row; ///< -1 for the header
    };

    WidgetPtr groupedView() {
        return toolkit::LayoutBuilder::make(
            {.builder = [this](toolkit::BuildContext&, const toolkit::BoxConstraints& c) {
                const int perRow = TagPalettePane::tilesPerRow(c.maxWidth);
                // Shared because the item builder is called for single rows after this function
                // has returned, and copies of the builder should all see the same list.
                auto items = std::make_shared<std::vector<Item>>();
                for (const TagGroup& group : groups()) {
                    items->push_back({&group, -1});
                    if (!openGroups().contains(group.title)) continue;
                    // Division rounded up: 7 entries at 3 per row give (7 + 2) / 3 = 3 rows, the
                    // last with one tile. An empty group gives 0 rows and shows its header alone.
                    // tilesPerRow returns at least 1, so there is no division by zero.
                    const int rows = static_cast<int>((group.entries.size() + perRow - 1) / perRow);
                    for (int row = 0; row < rows; ++row) items->push_back({&group, row});
                }
                const int before = widget().args.yourTags ? 1 : 0; // the gap below "Your tags"
                toolkit::IndexedWidgetBuilder item = [this, items, perRow, before](toolkit::BuildContext&,
                                                                                   int index) -> WidgetPtr {
                    if (index < before) return toolkit::SizedBox::make({.height = 8});
                    // With "Your tags" present and 5 items, count is 6: index 0 is the gap, 1 to 5
                    // are the items, and 6 yields null as past the end. Without that section
                    // `before` is 0 and the indexes match directly.
                    if (index - before >= static_cast<int>(items->size())) return nullptr;
                    return groupItem((*items)[static_cast<std::size_t>(index - before)], perRow);
                };
                const int count = before + static_cast<int>(items->size());
                if (!widget().args.yourTags) return TagPalettePane::lazyList(count, std::move(item));
                // A copy, so the layout values can be filled in without touching the widget's
                // arguments. The section receives the same tiles per row, and the groups as items
                // to follow its own, so both parts can scroll as one list.
                MyComponentsSectionArgs section = *widget().args.yourTags;
                section.tilesPerRow = perRow;
                section.afterCount = count;
                section.after = std::move(item);
                return MyComponentsSection::make(std::move(section));
            }});
    }

    WidgetPtr groupItem(const Item& item, int perRow) {
        const TagGroup& group = *item.group;
        if (item.row < 0) return header(group, openGroups().contains(group.title));
        // Row 2 at 3 per row starts at entry 6. In a group of 7, `end` is min(7, 9) = 7, so the
        // last row holds just the tiles that are left.
        const std::size_t first = static_cast<std::size_t>(item.row) * static_cast<std::size_t>(perRow);
        const std::size_t end = std::min(group.entries.size(), first + static_cast<std::size_t>(perRow));
        toolkit::WidgetList tiles;
        for (std::size_t at = first; at < end; ++at) tiles.push_back(tile(group.entries[at]));
        // 2 above a group's first row, the gap below every row (8 below the group's last).
        return TagPalettePane::tileRow(std::move(tiles), EdgeInsets::only(0, item.row == 0 ? 2 : 0, 0, 8));
    }

    void hover(const TagEntry* entry, TileBox box) {
        if (!*alive_ || !mounted()) return;
        // Dropping the earlier timer means that sweeping across several tiles shows no card on the
        // way; only a tile the pointer stays on for kHoverDelay gets one.
        hoverTimer_.cancel();
        std::weak_ptr<bool> alive = alive_;
        hoverTimer_ = base::Timer::once(TagPalettePane::kHoverDelay, [this, alive, entry, box = std::move(box)] {
            // The flag is tested before mounted(), because that call already reads this state.
            // Later steps give up quietly when the pane or the tile has no laid-out box, and the
            // card is then not shown.
            if (alive.expired() || !*alive.lock() || !mounted()) return;
            auto* pane =
                dynamic_cast<toolkit::RenderBox*>(static_cast<toolkit::Element&>(context()).findRenderObject());
            if (!pane || !pane->attached() || !pane->hasSize()) return;
            const std::optional<toolkit::Rect> rect = box ? box() : std::nullopt;
            if (!rect) return;
            // The tile reports global coordinates, while the card is placed in the pane's stack,
            // so the bottom-left corner is converted to the pane's own. Only its vertical part is
            // kept, as the card's left edge is fixed.
            const toolkit::Offset corner = pane->globalToLocal({rect->left, rect->bottom});
            setState([&] {
                hovered_ = entry;
                hoverOffset_ = corner.dy;
                cardShown_ = true;
            });
        });
    }

    void unhover() {
        if (!*alive_ || !mounted()) return;
        hoverTimer_.cancel();
        // Rebuilds only if a card is showing. Scroll updates come in quick succession, and each
        // one would otherwise rebuild the pane for nothing.
        if (cardShown_) setState([&] { cardShown_ = false; });
    }

    std::unique_ptr<toolkit::TextEditingController> search_;
    base::ListenerHandle searchListener_;
    std::string lastText_;
    std::optional<std::set<std::string>> open_; ///< made at first use
    const TagEntry* hovered_ = nullptr;         ///< kept after un-hover, replaced at the next hover
    double hoverOffset_ = 0;                    ///< logical pixels from the pane's top
    bool cardShown_ = false;
    base::Timer hoverTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

TagPalettePane::~TagPalettePane() = default;

std::unique_ptr<toolkit::State<>> TagPalettePane::createState() const {
    return std::make_unique<TagPalettePaneState>();
}

// "  Nav Bar " becomes "nav bar". Only ASCII letters are lowered; others stay as typed.
std::string TagPalettePane::queryOf(std::string_view text) { return base::toLowerAscii(base::trimUnicodeSpace(text)); }

// Finds `query` anywhere in the tag or the description and keeps group order. The query must
// already be in the form queryOf returns, since descriptions are lowered before the comparison. An
// empty query would match every entry, which is why build handles that case apart. The result
// points into `groups` and is valid only as long as that list is unchanged.
std::vector<const TagEntry*> TagPalettePane::matches(const std::vector<TagGroup>& groups, std::string_view query) {
    std::vector<const TagEntry*> found;
    for (const TagGroup& group : groups)
        for (const TagEntry& entry : group.entries)
            if (entry.tag.find(query) != std::string::npos ||
                base::toLowerAscii(entry.description).find(query) != std::string::npos)
                found.push_back(&entry);
    return found;
}

int TagPalettePane::tilesPerRow(double width) {
    const double room = width - kListPadding.left - kListPadding.right;
    // A row of n tiles has n - 1 gaps. Adding one gap to the room makes it n equal steps of tile
    // plus gap, so a row that fits exactly isn't counted one short. A pane too narrow for one tile
    // still gets 1, which the callers rely on as a divisor.
    return std::max(1, static_cast<int>((room + kGap) / (kTileWidth + kGap)));
}

WidgetPtr TagPalettePane::tileRow(toolkit::WidgetList tiles, EdgeInsets padding) {
    toolkit::WidgetList row;
    row.reserve(tiles.size() * 2);
    for (WidgetPtr& tile : tiles) {
        // A gap goes before each tile except the first, so 3 tiles make 5 children and the row has
        // no spacing at its ends. The tiles are moved out of the list passed in.
        if (!row.empty()) row.push_back(toolkit::SizedBox::make({.width = kGap}));
        row.push_back(std::move(tile));
    }
    return toolkit::Padding::make(
        {.padding = padding,
         .child = toolkit::Row::make(
             {.crossAxisAlignment = toolkit::CrossAxisAlignment::start, .children = std::move(row)})});
}

WidgetPtr TagPalettePane::lazyList(int count, toolkit::IndexedWidgetBuilder item) {
    return toolkit::ListView::builder({.padding = kListPadding, .itemCount = count, .itemBuilder = std::move(item)});
}

// The pane passes the normalised query, so the message shows it trimmed and in lower case, not as
// typed.
std::string TagPalettePane::noMatchText(std::string_view query) {
    return "No tag matches \"" + std::string(query) + "\"";
}

// Rewrites key combinations written with Mac glyphs and copies everything else unchanged. A
// combination is one or more glyphs plus the single character after them: in "⇧⌘K" the glyphs take
// bytes 0 to 5, K is byte 6, and the 7-byte run goes to ctrlKeys.
std::string TagPalettePane::spellKeys(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (std::size_t length = glyphAt(text, end)) end += length;
        // Either no glyph starts here, and one whole character is copied, or the text ends right
        // after the glyphs. With no key to complete them, those glyphs are copied as they are.
        if (end == at || end >= text.size()) {
            const std::size_t length = end > at ? end - at : utf8Length(text, at);
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        end += utf8Length(text, end);
        const std::string_view run = text.substr(at, end - at);
        const std::string spelled = ctrlKeys(run);
        // An empty answer from ctrlKeys means there is no other spelling, so the run keeps its
        // glyphs.
        out += spelled.empty() ? std::string(run) : spelled;
        at = end;
    }
    return out;
}

} // namespace corvane
