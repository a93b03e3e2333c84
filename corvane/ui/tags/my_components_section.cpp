/*
 * Builds the "Your tags" part of the palette as one lazy list: a header, tiles for the app's own
 * tags, tiles for the stored components, then the rows its owner supplies through `after`. The
 * state listens to the store's component list and rebuilds when it changes, so an action changes
 * the store and not the tiles. Taps go out through the owner's callbacks. Menu choices on stored
 * components go to the coroutine `act`, which opens dialogs, waits for them and calls the store; a
 * shared flag tells it after each wait whether the section still exists.
 */
#include "corvane/ui/tags/my_components_section.h"

#include "base/task.h"
#include "base/utf16.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/tags/add_component_sheet.h"
#include "corvane/ui/tags/component_picture.h"
#include "corvane/ui/tags/share_component_sheet.h"
#include "corvane/ui/tags/tag_draft.h"
#include "corvane/ui/tags/tag_palette_pane.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <utility>

namespace corvane {

using talvo_core::UserComponent;
using toolkit::WidgetList;
using toolkit::WidgetPtr;

// Dresses a tag found in the app as a component, so that the same tile can draw both kinds. The
// result is for display: `tile` routes its tap and its menu to the tag's definition and file, not
// to the store.
UserComponent MyComponentsSection::appTagComponent(const talvo_core::FoundTag& tag) {
    UserComponent component;
    component.id = "app:" + tag.def.name;
    component.name = talvo_core::title(tag.def);
    component.icon = "widgets";
    // The tile's tooltip joins name and category, so a tag titled Card found in card.txt shows
    // "Card · card.txt".
    component.category = tag.file;
    component.color = "teal";
    component.version = 0;
    component.own = true;
    component.kind = "component";
    return component;
}

// Leaves out an app tag when the palette already stores the very same one, so it doesn't get two
// tiles. Same means equal name and equal source after trimming; once either copy is edited they
// differ and both are shown. The order of `appTags` is kept.
std::vector<talvo_core::FoundTag> MyComponentsSection::ownTagsShown(const std::vector<talvo_core::FoundTag>& appTags,
                                                                    const std::vector<UserComponent>& stored) {
    std::vector<std::pair<std::string, std::string>> storedTags; // name and source
    for (const UserComponent& component : stored) {
        // Only stored tags are searched for definitions. A component of another kind hides
        // nothing, even if its text contains the same tag.
        if (component.kind != "tag") continue;
        // One stored text can hold several definitions, and each of them can hide an app tag of
        // its own.
        for (const talvo_core::TagDefinition& definition : talvo_core::TagDefinition::allIn(component.ryx))
            storedTags.emplace_back(definition.name, std::string(base::trimUnicodeSpace(definition.source)));
    }
    std::vector<talvo_core::FoundTag> shown;
    for (const talvo_core::FoundTag& tag : appTags) {
        const std::pair<std::string, std::string> own(tag.def.name,
                                                      std::string(base::trimUnicodeSpace(tag.def.source)));
        // Both sources were trimmed, so a stray blank line at either end doesn't make two copies
        // look different.
        if (std::find(storedTags.begin(), storedTags.end(), own) == storedTags.end()) shown.push_back(tag);
    }
    return shown;
}

// A component with a code may be in other people's palettes, so the text says what happens to
// those; without one it speaks of the code it was added to.
std::string MyComponentsSection::removeText(const UserComponent& component) {
    return component.code ? "It leaves your palette. People who added it by its code keep theirs."
                          : "It leaves your palette. Code you already added it to stays as it is.";
}

namespace {

// ---- one tile ----------------------------------------------------------------------------------

struct ComponentTileArgs {
    toolkit::KeyPtr key;
    UserComponent component;
    // When set, the menu offers only to open this file, and `editable` has no effect.
    std::optional<std::string> tagFile; ///< the file that defines one of the app's own tags
    // Adds the Edit entry to the menu of a stored component.
    bool editable = false;
    std::function<void()> onTap;
    // Gets the chosen menu entry; when empty, the choices do nothing.
    std::function<void(ComponentAction)> onAction;
};

class ComponentTile final : public toolkit::StatefulWidgetOf<ComponentTile, ComponentTileArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ComponentTile() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

ComponentTile::~ComponentTile() = default;

// Keeps only what belongs to the pointer, the hover state and the open menu. Everything else is
// read from the widget at each build, so a changed component shows without copying it here.
class ComponentTileState final : public toolkit::State<ComponentTile> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const ComponentTileArgs& a = widget().args;
        const UserComponent& c = a.component;
        // Both colours switch at once on hover; the animated container below eases between the old
        // and new values over 120 ms.
        const toolkit::Color fill = hovered_ ? Talvo::accentSoft().withOpacity(0.1) : Talvo::bg();
        const toolkit::Color edge = hovered_ ? Talvo::accentSoft().withOpacity(0.6) : Talvo::border();
        WidgetList picture = {toolkit::Positioned::fill(toolkit::Center::make(
            {.child = toolkit::SizedBox::make(
                 {.width = 40, .height = 40, .child = componentPicture(c.icon, c.color, 24, 7)})}))};
        // A small link in the corner marks a component that has a code.
        if (c.code)
            picture.push_back(
                toolkit::Positioned::make({.left = 6, .top = 5, .child = talvoIcon("link", 12, Talvo::textFaint())}));
        // The menu button exists only while the pointer is over the tile. A secondary click opens
        // the same menu without it.
        if (hovered_) {
            // The Builder gives the button a context of its own, so the menu is placed against the
            // button's rectangle and not the whole tile's.
            picture.push_back(toolkit::Positioned::make(
                {.top = 2,
                 .right = 2,
                 .child = toolkit::Builder::make({.builder = [this](toolkit::BuildContext& anchor) {
                     return toolkit::GestureDetector::make(
                         {.key = toolkit::makeKey("component-menu-" + widget().args.component.name),
                          .onTap = [this, &anchor] { openMenu(toolkit::globalRectOf(anchor)); },
                          .behavior = toolkit::HitTestBehavior::opaque,
                          .child = toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(3),
                                                           .child = talvoIcon("more_horiz", 14, Talvo::textMuted())})});
                 }})}));
        }
        const std::string tip = c.category.empty() ? c.name : c.name + " · " + c.category;
        WidgetPtr body = toolkit::AnimatedContainer::make(
            {.decoration = toolkit::BoxDecoration{.color = fill,
                                                  .border = toolkit::Border::all(edge, 1),
                                                  .borderRadius = toolkit::BorderRadius::circular(8)},
             .width = TagPalettePane::kTileWidth,
             .animation = {.duration = std::chrono::milliseconds(120)},
             .child = toolkit::Column::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .children = {
                      toolkit::SizedBox::make({.height = TagPalettePane::kPictureHeight,
                                               .child = toolkit::Stack::make({.children = std::move(picture)})}),
                      toolkit::Padding::make(
                          {.padding = toolkit::EdgeInsets::fromLTRB(4, 0, 4, 6),
                           .child = toolkit::Text::make(
                               {.text = c.name,
                                .style = {.color = hovered_ ? Talvo::text() : Talvo::textMuted(), .fontSize = 11},
                                .textAlign = toolkit::TextAlign::center,
                                .softWrap = false,
                                .overflow = toolkit::TextOverflow::ellipsis,
                                .maxLines = 1})})}})});
        // Hover is tracked outside the tap detector, around the whole tile, so moving from the
        // picture to the menu button doesn't count as leaving.
        return toolkit::MouseRegion::make(
            {.key = toolkit::makeKey("component-" + c.name),
             .onEnter = [this](const toolkit::PointerEvent&) { setHovered(true); },
             .onExit = [this](const toolkit::PointerEvent&) { setHovered(false); },
             .cursor = toolkit::MouseCursor::click,
             .child = toolkit::Tooltip::make(
                 {.message = tip,
                  .waitDuration = TagPalettePane::kHoverDelay,
                  .child = toolkit::GestureDetector::make({.onTap = a.onTap,
                                                           .onSecondaryTapDown =
                                                               [this](const toolkit::TapDownDetails& details) {
                                                                   // A rectangle of no size at the pointer makes the
                                                                   // menu open where the click was.
                                                                   openMenu(toolkit::Rect::fromLTWH(
                                                                       details.globalPosition.dx,
                                                                       details.globalPosition.dy, 0, 0));
                                                               },
                                                           .behavior = toolkit::HitTestBehavior::opaque,
                                                           .child = body})})});
    }

private:
    // Rebuilds only on a real change, and only while mounted, since a state that has left the tree
    // must not ask for a rebuild.
    void setHovered(bool on) {
        if (mounted() && hovered_ != on) setState([&] { hovered_ = on; });
    }
    // Opens the menu at `anchor`, or closes it when this tile's menu is still open, so a second
    // press on the button works as a toggle. The entries depend on the kind of tile: one for an
    // app tag, up to five for a stored component.
    void openMenu(toolkit::Rect anchor) {
        if (menu_ && menu_->isActive()) {
            menu_->navigator()->removeRoute(*menu_);
            menu_.reset();
            return;
        }
        const ComponentTileArgs& a = widget().args;
        // Makes the handler for one entry. It owns a copy of the callback, so a choice still
        // arrives if the tile is rebuilt or removed while its menu is open.
        auto on = [action = a.onAction](ComponentAction which) {
            return [action, which] {
                if (action) action(which);
            };
        };
        std::vector<toolkit::MenuItem> items;
        // An app tag lives in its file, so the store's actions don't apply. The entry sends
        // `edit`, but the section ignores which action comes and opens the file.
        if (a.tagFile) {
            items.push_back({.label = "Open " + *a.tagFile,
                             .value = "open",
                             .onSelected = on(ComponentAction::edit),
                             .leading = menuIcon("description_outlined"),
                             .key = toolkit::makeKey("component-open-file")});
        } else {
            // Left out, not greyed, when the component isn't the user's own tag.
            if (a.editable)
                items.push_back({.label = "Edit…",
                                 .value = "edit",
                                 .onSelected = on(ComponentAction::edit),
                                 .leading = menuIcon("edit_outlined"),
                                 .key = toolkit::makeKey("component-edit")});
            items.push_back({.label = "Share…",
                             .value = "share",
                             .onSelected = on(ComponentAction::share),
                             .leading = menuIcon("ios_share"),
                             .key = toolkit::makeKey("component-share")});
            // Greyed unless the component is the user's own and has changed since it was shared;
            // one added from somebody else stays greyed whatever its state.
            items.push_back({.label = "Update Shared Version",
                             .value = "update",
                             .enabled = a.component.own && a.component.changedSinceShare(),
                             .onSelected = on(ComponentAction::update),
                             .leading = menuIcon("cloud_upload_outlined"),
                             .key = toolkit::makeKey("component-update")});
            items.push_back({.label = "Rename…",
                             .value = "rename",
                             .onSelected = on(ComponentAction::rename),
                             .leading = menuIcon("drive_file_rename_outline"),
                             .key = toolkit::makeKey("component-rename")});
            items.push_back({.label = "Remove…",
                             .value = "remove",
                             .onSelected = on(ComponentAction::remove),
                             .leading = menuIcon("delete_outlined"),
                             .key = toolkit::makeKey("component-remove")});
        }
        menu_ =
            toolkit::showMenu(context(), {.anchor = anchor, .items = std::move(items), .theme = componentMenuStyle()});
    }
    static WidgetPtr menuIcon(const char* name) {
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 0, 8, 0), .child = talvoIcon(name, 15, Talvo::textMuted())});
    }

    bool hovered_ = false;
    // The last menu opened. It may stay set after the menu closes by a choice or a click
    // elsewhere, which is why `openMenu` asks isActive and not just whether it is set.
    toolkit::RoutePtr menu_;
};

std::unique_ptr<toolkit::State<>> ComponentTile::createState() const { return std::make_unique<ComponentTileState>(); }

// ---- the rename dialog ---------------------------------------------------------------------------

struct RenameArgs {
    toolkit::KeyPtr key;
    std::string name;
};

class RenameDialog final : public toolkit::StatefulWidgetOf<RenameDialog, RenameArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RenameDialog() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

RenameDialog::~RenameDialog() = default;

// Edits the name in a controller of its own and pops the trimmed text as the dialog's result;
// Cancel pops without one. It doesn't touch the store, which is left to the coroutine that opened
// it.
class RenameState final : public toolkit::State<RenameDialog> {
public:
    void initState() override {
        const std::string& name = widget().args.name;
        // Selects the whole name, so typing replaces it. Selection offsets count UTF-16 units
        // while the string is UTF-8: "Añadir" has 7 bytes but 6 units, so size() would reach past
        // the end.
        field_->setValue({name, toolkit::TextSelection{0, static_cast<int>(base::utf16Length(name))}});
    }
    void dispose() override { field_.reset(); }
    WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::AlertDialog::make(
            {.title = toolkit::Text::make({.text = "Rename component", .style = Talvo::theme().dialogTitle}),
             .content = toolkit::SizedBox::make(
                 {.width = 360,
                  .child = toolkit::TextField::make({.key = toolkit::makeKey("component-rename-field"),
                                                     .field = {.controller = field_.get(),
                                                               .style = {.color = Talvo::text(), .fontSize = 13},
                                                               .autofocus = true,
                                                               .onSubmitted = [this](const std::string&) { done(); }},
                                                     .decoration = Talvo::fieldDecoration()})}),
             .actions = {toolkit::TextButton::make({.onPressed =
                                                        [this] {
                                                            if (auto* navigator = toolkit::Navigator::of(context()))
                                                                navigator->pop();
                                                        },
                                                    .label = "Cancel"}),
                         toolkit::FilledButton::make({.key = toolkit::makeKey("component-rename-yes"),
                                                      .onPressed = [this] { done(); },
                                                      .label = "Rename"})}});
    }

private:
    // Both Enter and the Rename button end here. An unchanged name is returned like any other.
    void done() {
        // Copied into a string of its own, since the trimmed text goes out with the pop.
        std::string name(base::trimUnicodeSpace(field_->text()));
        if (name.empty()) return; // blanks rename nothing; the dialog stays
        if (auto* navigator = toolkit::Navigator::of(context())) navigator->pop(std::move(name));
    }
    // The text field is given only a raw pointer to this controller, so the state has to keep it
    // while the dialog is built.
    std::unique_ptr<toolkit::TextEditingController> field_ = std::make_unique<toolkit::TextEditingController>();
};

std::unique_ptr<toolkit::State<>> RenameDialog::createState() const { return std::make_unique<RenameState>(); }

// ---- the section ---------------------------------------------------------------------------------

class MyComponentsSectionState final : public toolkit::State<MyComponentsSection> {
public:
    void initState() override { listen(); }
    // A rebuild with the same store keeps the listener. With another store it must be replaced, or
    // changes of the old one would go on driving this section and those of the new one would be
    // missed.
    void didUpdateWidget(const toolkit::Widget& old) override {
        if (static_cast<const MyComponentsSection&>(old).args.components != widget().args.components) listen();
    }
    // The flag is cleared through the shared pointer, so an `act` suspended at this moment sees
    // false when it resumes, although its own copy keeps the flag in memory.
    void dispose() override {
        listener_.reset();
        *alive_ = false;
    }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    // Ends the old subscription before making a new one. Without a store none is made, and the
    // section shows just the app's own tags. The empty setState is enough, because build reads the
    // list afresh.
    void listen() {
        listener_.reset();
        if (widget().args.components)
            listener_ = base::ListenerHandle(widget().args.components->components(), [this] { setState([] {}); });
    }
    WidgetPtr header(std::size_t count);
    const std::vector<UserComponent>& stored() const;
    /// The tile of the app's own tags followed by the store's components at `at`.
    WidgetPtr tile(std::size_t at);
    void openAddMenu(toolkit::BuildContext& anchor);
    // `alive` is passed by value so that it lives in the coroutine's frame and can be read after
    // this state is gone.
    base::Task<void> act(UserComponent component, ComponentAction action, std::shared_ptr<bool> alive);
    // Shows a message only while mounted, as the snack needs a context in the tree.
    void say(const std::string& text) {
        if (mounted()) kitSnack(context(), "Components", text);
    }

    // Not stored anywhere, so a newly made section starts open.
    bool expanded_ = true;
    std::vector<talvo_core::FoundTag> ownTags_; ///< the app's own tags with a tile, made at each build
    // The last add menu opened, used by `openAddMenu` to tell a second press from a first.
    toolkit::RoutePtr addMenu_;
    base::ListenerHandle listener_;
    // True until dispose. A running action holds a copy and may outlast this state.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The fold control and the add button in one row. `count` covers both kinds of tile and stays
// visible when the section is folded.
WidgetPtr MyComponentsSectionState::header(std::size_t count) {
    const toolkit::TextStyle label = {
        .color = Talvo::text(), .fontSize = 12.5, .fontWeight = toolkit::FontWeight::w600};
    // The spacer at the end stretches the row over the free width, and the opaque detector takes
    // taps there too, so the header folds from anywhere left of the add button.
    WidgetPtr title = toolkit::GestureDetector::make(
        {.key = toolkit::makeKey("my-components"),
         .onTap = [this] { setState([&] { expanded_ = !expanded_; }); },
         .behavior = toolkit::HitTestBehavior::opaque,
         .child = toolkit::Row::make(
             {.children = {talvoIcon("bookmarks_outlined", 15, Talvo::textMuted()), kitGap(6),
                           toolkit::Text::make({.text = "Your tags", .style = label}), kitGap(6),
                           toolkit::Text::make({.key = toolkit::makeKey("my-components-count"),
                                                .text = std::to_string(count),
                                                .style = {.color = Talvo::textFaint(), .fontSize = 11}}),
                           kitGap(2), talvoIcon(expanded_ ? "expand_less" : "expand_more", 16, Talvo::textMuted()),
                           toolkit::Spacer::make({})}})});
    // Built with its own context, so the menu opens against the button and not the section.
    WidgetPtr add = toolkit::Builder::make({.builder = [this](toolkit::BuildContext& anchor) {
        return toolkit::IconButton::make({.key = toolkit::makeKey("component-add"),
                                          .icon = talvoIcon("add", 16, Talvo::textMuted()),
                                          .onPressed = [this, &anchor] { openAddMenu(anchor); },
                                          .tooltip = "Make or add a tag"});
    }});
    return toolkit::Row::make({.children = {toolkit::Expanded::make({.child = title}), add}});
}

// Shows the entries for making or adding a tag, or closes the menu if it is still open. The first
// and last entries only pass the request to the owner; the middle one opens its sheet from here.
void MyComponentsSectionState::openAddMenu(toolkit::BuildContext& anchor) {
    if (addMenu_ && addMenu_->isActive()) {
        addMenu_->navigator()->removeRoute(*addMenu_);
        addMenu_.reset();
        return;
    }
    auto icon = [](const char* name) {
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 0, 8, 0), .child = talvoIcon(name, 15, Talvo::textMuted())});
    };
    std::weak_ptr<bool> alive = alive_;
    std::vector<toolkit::MenuItem> items = {{.label = "New Tag…",
                                             .value = "new",
                                             .onSelected =
                                                 [this, alive] {
                                                     if (!alive.expired() && widget().args.onNewTag)
                                                         widget().args.onNewTag();
                                                 },
                                             .leading = icon("edit_note"),
                                             .key = toolkit::makeKey("component-new")},
                                            {.label = "Add by Code…",
                                             .value = "add",
                                             .onSelected =
                                                 [this, alive] {
                                                     if (alive.expired() || !mounted()) return;
                                                     // The store's list change brings the new tile.
                                                     showAddComponentSheet(context(), widget().args.components);
                                                 },
                                             .leading = icon("qr_code_2"),
                                             .key = toolkit::makeKey("component-add-by-code")},
                                            {.label = "Tags This App Uses…",
                                             .value = "config",
                                             .onSelected =
                                                 [this, alive] {
                                                     if (!alive.expired() && widget().args.onConfigTags)
                                                         widget().args.onConfigTags();
                                                 },
                                             .leading = icon("checklist"),
                                             .key = toolkit::makeKey("tags-config")}};
    addMenu_ = toolkit::showMenu(
        anchor, {.anchor = toolkit::globalRectOf(anchor), .items = std::move(items), .theme = componentMenuStyle()});
}

WidgetPtr MyComponentsSectionState::build(toolkit::BuildContext&) {
    const MyComponentsSectionArgs& a = widget().args;
    // Worked out at each build, so saving an app tag to the palette makes its own tile give way to
    // the stored one. It must come before the count and the row builder, which both rely on it.
    ownTags_ = MyComponentsSection::ownTagsShown(a.appTagList, stored());
    const std::size_t count = stored().size() + ownTags_.size();
    // A width too narrow for a tile may give 0 or less; at least one per row avoids dividing by
    // zero below.
    const int perRow = std::max(1, a.tilesPerRow);
    // The header, then (open) a gap and the empty text or the rows of tiles, then the gap below.
    const int rows = !expanded_ ? 0 : count == 0 ? 1 : static_cast<int>((count + perRow - 1) / perRow);
    // The number of list entries that belong to this section. For 7 tiles at 3 per row, rows is (7
    // + 2) / 3 = 3 and own is 1 + (1 + 3) + 1 = 6: header at 0, gap at 1, tiles at 2 to 4, closing
    // gap at 5. Folded, own is 2, the header and the closing gap.
    const int own = 1 + (expanded_ ? 1 + rows : 0) + 1;
    // The builder runs for single entries as the list needs them. It captures the layout numbers
    // by value, so they match the entry count given here, and reads the arguments from the current
    // widget.
    return TagPalettePane::lazyList(
        own + a.afterCount, [this, own, rows, perRow](toolkit::BuildContext& context, int index) -> WidgetPtr {
            const MyComponentsSectionArgs& args = widget().args;
            // The owner's rows count from 0 again: with own at 6, entry 6 asks for its row 0.
            if (index >= own) return args.after ? args.after(context, index - own) : nullptr;
            if (index == 0) return header(stored().size() + ownTags_.size());
            // Tested before the gap at 1, because in a folded section entry 1 is the closing gap
            // and needs 14, not 8.
            if (index == own - 1) return kitGap(0, 14);
            if (index == 1) return kitGap(0, 8);
            // Skips the header and the gap above the tiles.
            const int row = index - 2;
            // Reached only when open, as the single row that an empty section reserves.
            if (stored().empty() && ownTags_.empty()) {
                return toolkit::Text::make(
                    {.key = toolkit::makeKey("my-components-empty"),
                     .text =
                         "Make your own with + ▸ New Tag, or select code and choose Make a Tag. Add someone's by its "
                         "code.",
                     .style = {.color = Talvo::textFaint(), .fontSize = 12, .height = 1.35}});
            }
            WidgetList tiles;
            const std::size_t total = stored().size() + ownTags_.size();
            // Starts at the row's first tile and stops at the row's width or the end of the list.
            // With 7 tiles at 3 per row, row 2 starts at 6 and holds one tile.
            for (std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(perRow);
                 at < total && tiles.size() < static_cast<std::size_t>(perRow); ++at)
                tiles.push_back(tile(at));
            // The last row gets no gap below it, since the closing gap follows at once.
            return TagPalettePane::tileRow(
                std::move(tiles), toolkit::EdgeInsets::only(0, 0, 0, row + 1 < rows ? TagPalettePane::kGap : 0));
        });
}

// The static empty list gives something to refer to when there is no store, so callers needn't
// test for one. Callers use the reference at once; what a callback needs later is copied.
const std::vector<UserComponent>& MyComponentsSectionState::stored() const {
    static const std::vector<UserComponent> none;
    return widget().args.components ? widget().args.components->components().value() : none;
}

// Positions count the app's own tags first: with 2 of them, position 3 is the stored component at
// 1. `at` must be below the sum of both lists, which the row loop ensures.
WidgetPtr MyComponentsSectionState::tile(std::size_t at) {
    std::weak_ptr<bool> alive = alive_;
    if (at < ownTags_.size()) {
        // Copied, because the next build replaces the list while the callbacks of this tile may
        // still be in use.
        const talvo_core::FoundTag tag = ownTags_[at];
        return ComponentTile::make({.component = MyComponentsSection::appTagComponent(tag),
                                    .tagFile = tag.file,
                                    .onTap =
                                        [this, alive, def = tag.def] {
                                            if (!alive.expired() && widget().args.onInsertAppTag)
                                                widget().args.onInsertAppTag(def);
                                        },
                                    .onAction =
                                        [this, alive, file = tag.file](ComponentAction) {
                                            if (!alive.expired() && widget().args.onOpenFile)
                                                widget().args.onOpenFile(file);
                                        }});
    }
    const UserComponent& component = stored()[at - ownTags_.size()];
    // Only a tag the user made can be edited; one added by code can still be shared, renamed or
    // removed from the menu. The callbacks hold the component as it was at this build.
    return ComponentTile::make({.component = component,
                                .editable = component.own && component.kind == "tag",
                                .onTap =
                                    [this, alive, component] {
                                        if (!alive.expired() && widget().args.onInsertComponent)
                                            widget().args.onInsertComponent(component);
                                    },
                                .onAction =
                                    [this, alive, component](ComponentAction action) {
                                        // The coroutine runs on its own, so the menu's handler
                                        // doesn't wait for dialogs or the registry. It gets a
                                        // strong copy of the flag.
                                        if (!alive.expired())
                                            base::spawn(act(component, action, alive_), "component action");
                                    }});
}

// Carries out one menu choice on a stored component. Component and flag come by value because the
// coroutine outlives the call that started it. After each wait the flag has to be read before
// anything of this state is touched; a new case that waits must do the same.
base::Task<void> MyComponentsSectionState::act(UserComponent component, ComponentAction action,
                                               std::shared_ptr<bool> alive) {
    // Holding the store here keeps it alive across the waits, and keeps the action on the store it
    // began with even if the widget is given another.
    const std::shared_ptr<UserComponents> store = widget().args.components;
    // Stands before the switch, so without a store even `edit` does nothing.
    if (!store) co_return;
    switch (action) {
    case ComponentAction::edit:
        // Editing is the owner's work; the section only passes the component on.
        if (widget().args.onEditTag) widget().args.onEditTag(component);
        co_return;
    // The sheet takes over from here, and the action ends without waiting for it to close.
    case ComponentAction::share: showShareComponentSheet(context(), store, component); co_return;
    case ComponentAction::update: {
        // The failure is kept as text and shown later, because the flag must be checked before
        // `say` uses the state.
        std::optional<std::string> problem;
        try {
            co_await store->updateShared(component);
        } catch (const std::exception& error) {
            problem = componentProblem(error);
        }
        // If the section went away during the upload, neither success nor failure is reported.
        if (!*alive) co_return;
        if (problem) {
            say(*problem);
            co_return;
        }
        // Read again after the wait, since `component` is the copy from before the update and its
        // name or code may be out of date. If it was removed meanwhile, the old copy still
        // supplies the message.
        const std::optional<UserComponent> now = store->find(component.id);
        const UserComponent& shown = now ? *now : component;
        say("Anyone who adds " + shown.code.value_or("") + " now gets this version of " + shown.name + ".");
        co_return;
    }
    case ComponentAction::rename: {
        // The dialog reports through a callback, but the coroutine needs to wait. The callback
        // stores the answer and completes `closed`, which the coroutine awaits; both are shared,
        // so neither side depends on the other's lifetime.
        auto answer = std::make_shared<std::optional<std::string>>();
        auto closed = std::make_shared<base::Completer<void>>();
        toolkit::showDialog<std::string>(
            context(),
            {.builder = [name = component.name](toolkit::BuildContext&) { return RenameDialog::make({.name = name}); },
             .settings = {.name = "component-rename"}},
            [answer, closed](std::optional<std::string> name) {
                *answer = std::move(name);
                // Comes after the answer is stored, because the coroutine reads it as soon as it
                // resumes.
                closed->complete();
            });
        co_await closed->task();
        // No answer means the dialog was cancelled. The flag is tested first, as the rest needs
        // this state.
        if (!*alive || !*answer) co_return;
        try {
            // The new name is already trimmed and not empty, which the dialog ensures. Only a
            // failure is reported to the user.
            store->rename(component, **answer);
        } catch (const std::exception& error) {
            say(componentProblem(error));
        }
        co_return;
    }
    case ComponentAction::remove: {
        // Starts as false and becomes true only through the Remove button, so closing the dialog
        // any other way removes nothing.
        auto yes = std::make_shared<bool>(false);
        auto closed = std::make_shared<base::Completer<void>>();
        toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [component](toolkit::BuildContext& dialog) {
                     return toolkit::AlertDialog::make(
                         {.title = toolkit::Text::make(
                              {.text = "Remove " + component.name + "?", .style = Talvo::theme().dialogTitle}),
                          .content = toolkit::SizedBox::make(
                              {.width = 360,
                               .child = toolkit::Text::make({.text = MyComponentsSection::removeText(component),
                                                             .style = {.color = Talvo::textMuted(), .fontSize = 13}})}),
                          .actions = {toolkit::TextButton::make({.onPressed =
                                                                     [&dialog] {
                                                                         // The navigator is looked up from the dialog's own
                                                                         // context, so the buttons don't need the section to
                                                                         // be still mounted.
                                                                         if (auto* n = toolkit::Navigator::of(dialog))
                                                                             n->pop();
                                                                     },
                                                                 .label = "Cancel"}),
                                      toolkit::FilledButton::make({.key = toolkit::makeKey("component-remove-yes"),
                                                                   .onPressed =
                                                                       [&dialog] {
                                                                           if (auto* n = toolkit::Navigator::of(dialog))
                                                                               n->pop(true);
                                                                       },
                                                                   .label = "Remove"})}});
                 },
             .settings = {.name = "component-remove"}},
            [yes, closed](std::optional<bool> answer) {
                *yes = answer.value_or(false);
                // Same order as for renaming: the answer first, then the signal that lets the
                // coroutine go on.
                closed->complete();
            });
        co_await closed->task();
        // A confirmed removal is also dropped when the section has gone in the meantime.
        if (!*alive || !*yes) co_return;
        try {
            // Takes the component as it was when its tile was built. A failure leaves the section
            // as it is and is shown as a message.
            store->remove(component);
        } catch (const std::exception& error) {
            say(componentProblem(error));
        }
        co_return;
    }
    }
}

} // namespace

MyComponentsSection::~MyComponentsSection() = default;

std::unique_ptr<toolkit::State<>> MyComponentsSection::createState() const {
    return std::make_unique<MyComponentsSectionState>();
}

} // namespace corvane
