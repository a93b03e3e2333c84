/*
 * Runs a field that shows the chosen entry and opens a menu of entries under it, either as a plain
 * button or as an editable text that filters the list. Opening computes the offered entries, turns
 * them into menu items and keeps a weak reference to the menu's route, from which the open state
 * is read. A choice updates the text and is reported to the owner, whose selected value stays the
 * source of truth; choosing or cancelling in the menu then returns the focus to the field. The
 * field's look is rebuilt from the route, focus and hover states.
 */
#include "toolkit/controls/dropdown_menu.h"

#include "toolkit/controls/field_glyphs.h"
#include "toolkit/controls/field_input.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/controls/input_decorator.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include "base/ascii.h"

namespace toolkit {

namespace {

constexpr double kMenuIconGap = 12; // between an entry's icon and its label in the menu

} // namespace

DropdownMenu::~DropdownMenu() = default;
DropdownMenuState::~DropdownMenuState() = default;

// The text controller is created only here, and the other methods test for its presence, not for
// enableFilter, to tell an editable field from a plain one. It starts with the selected entry's
// label, or empty.
void DropdownMenuState::initState() {
    if (!widget().args.focusNode) ownFocusNode_ = std::make_unique<FocusNode>();
    if (widget().args.enableFilter) {
        const DropdownMenuEntry* entry = selectedEntry();
        filter_ = std::make_unique<TextEditingController>(entry ? entry->label : std::string());
        // Typing changes which entries are offered and whether the field counts as empty, so each
        // change of the text rebuilds it.
        filterListener_ = base::ListenerHandle(*filter_, [this] {
            if (mounted()) setState();
        });
    }
}

void DropdownMenuState::didUpdateWidget(const Widget&) {
    // The caller may have withdrawn its node since initState. An own node, once made, is kept but
    // gives way to the caller's whenever there is one.
    if (!widget().args.focusNode && !ownFocusNode_) ownFocusNode_ = std::make_unique<FocusNode>();
    if (!widget().args.enabled) {
        // A field that gets disabled must not leave its menu open for a choice.
        if (auto route = route_.lock(); route && route->isActive()) route->close();
    }
}

// Returns null when nothing is selected or the value matches no entry; among duplicate values the
// first wins. The pointer leads into the widget's own entries, so it must not be kept across a
// change of widget.
const DropdownMenuEntry* DropdownMenuState::selectedEntry() const {
    const auto& a = widget().args;
    if (!a.selected) return nullptr;
    for (const auto& entry : a.entries) {
        if (entry.value == *a.selected) return &entry;
    }
    return nullptr;
}

// The route is held weakly, so one that has been destroyed counts as closed.
bool DropdownMenuState::isOpen() const {
    auto route = route_.lock();
    return route && route->isActive();
}

// Matches the trimmed text anywhere in a label, ignoring ASCII case: " AN " offers "Banana" but
// not "Apple". Blank text offers everything. The comparison with the chosen label is exact, so
// adding even a space to it turns the filter on.
std::vector<const DropdownMenuEntry*> DropdownMenuState::offeredEntries() const {
    std::vector<const DropdownMenuEntry*> out;
    const DropdownMenuEntry* chosen = selectedEntry();
    // The chosen entry's own label in the field filters nothing: the whole list is offered.
    const std::string typed = filter_ && !(chosen && filter_->text() == chosen->label)
                                  ? base::toLowerAscii(base::trimAscii(filter_->text()))
                                  : std::string();
    for (const auto& entry : widget().args.entries) {
        if (typed.empty() || base::toLowerAscii(entry.label).find(typed) != std::string::npos) out.push_back(&entry);
    }
    return out;
}

// The text is set before the owner is told, so the field already shows the new label when
// onSelected runs. A value that matches no entry leaves the text alone but is still reported.
void DropdownMenuState::choose(const std::string& value) {
    for (const auto& entry : widget().args.entries) {
        if (entry.value != value) continue;
        if (filter_) filter_->setText(entry.label);
        break;
    }
    if (widget().args.onSelected) widget().args.onSelected(value);
}

// Shared end of choosing and cancelling in the menu. The rebuild is needed because the arrow and
// the focused look depend on isOpen.
void DropdownMenuState::closed() {
    if (!mounted()) return;
    FocusNode& node = widget().args.focusNode ? *widget().args.focusNode : *ownFocusNode_;
    node.requestFocus();
    setState();
}

void DropdownMenuState::open() {
    const auto& a = widget().args;
    // Makes repeated calls harmless: a tap or an arrow key while the menu is up does not stack a
    // second one.
    if (!a.enabled || isOpen()) return;
    const std::vector<const DropdownMenuEntry*> entries = offeredEntries();
    // A filter that matches nothing opens no menu at all.
    if (entries.empty()) return;
    const DropdownMenuEntry* chosen = selectedEntry();
    std::vector<MenuItem> items;
    items.reserve(entries.size());
    for (const DropdownMenuEntry* entry : entries) {
        WidgetPtr leading;
        if (entry->leadingIcon) {
            leading = Padding::make({.padding = EdgeInsets::only(0, 0, kMenuIconGap, 0), .child = entry->leadingIcon});
        }
        items.push_back(MenuItem{.label = entry->label,
                                 .value = entry->value,
                                 .enabled = entry->enabled,
                                 .checked = entry == chosen,
                                 .leading = std::move(leading)});
    }
    const Rect anchor = globalRectOf(context());
    // The menu's callbacks can run after this state is gone, so they test this pointer before they
    // use the captured this.
    std::weak_ptr<bool> alive = alive_;
    route_ = showMenu(context(), {
                                     .anchor = anchor,
                                     .items = std::move(items),
                                     .onSelected =
                                         [this, alive](const std::string& value) {
                                             if (alive.expired()) return;
                                             choose(value);
                                             closed();
                                         },
                                     .onCanceled =
                                         [this, alive] {
                                             if (!alive.expired()) closed();
                                         },
                                     .width = std::max(anchor.width(), 112.0),
                                 });
    setState();
}

// Key releases and a disabled field are left to others. The arrow keys are consumed even when open
// finds nothing to show, so they do not act elsewhere.
KeyEventResult DropdownMenuState::onKey(const KeyEvent& event) {
    if (event.isUp() || !widget().args.enabled) return KeyEventResult::ignored;
    const LogicalKeyboardKey& key = event.logicalKey;
    if (key == LogicalKeyboardKey::arrowDown || key == LogicalKeyboardKey::arrowUp) {
        open();
        return KeyEventResult::handled;
    }
    if (filter_ && (key == LogicalKeyboardKey::enter || key == LogicalKeyboardKey::numpadEnter)) {
        // Enter in a filtering field takes the one entry left, else opens the list.
        auto entries = offeredEntries();
        // With "ban" typed and only "Banana" left, Enter chooses it without opening a menu. A
        // single entry that is disabled cannot be taken this way and is shown in the list instead.
        if (entries.size() == 1 && entries.front()->enabled) choose(entries.front()->value);
        else open();
        return KeyEventResult::handled;
    }
    return KeyEventResult::ignored;
}

WidgetPtr DropdownMenuState::build(BuildContext& context) {
    const auto& a = widget().args;
    const ThemeData& theme = Theme::of(context);
    const InputDecorationThemeData fieldTheme = InputDecorationTheme::of(context);
    // One of the two nodes exists by now, since initState and didUpdateWidget make an own one
    // whenever the caller gives none.
    FocusNode& node = a.focusNode ? *a.focusNode : *ownFocusNode_;
    const bool menuOpen = isOpen();
    const DropdownMenuEntry* entry = selectedEntry();

    TextStyle style = theme.textTheme.bodyLarge;
    style.color = a.enabled ? fieldTheme.textColor : fieldTheme.disabledColor;
    InputDecoration decoration = a.decoration;
    // Replaces any suffix icon in the caller's decoration.
    decoration.suffixIcon = fieldGlyph({.kind = menuOpen ? FieldGlyphKind::arrowDropUp : FieldGlyphKind::arrowDropDown,
                                        .color = a.enabled ? fieldTheme.labelColor : fieldTheme.disabledColor});
    // A filtering field leaves the prefix as the caller set it, as its text may no longer be the
    // chosen entry's.
    if (entry && entry->leadingIcon && !filter_) decoration.prefixIcon = entry->leadingIcon;

    WidgetPtr content;
    bool empty = !entry;
    if (filter_) {
        // Here the typed text decides, not the selection: the field can hold text with nothing
        // selected.
        empty = filter_->text().empty();
        content = EditableText::make({
            .controller = filter_.get(),
            .focusNode = &node,
            .style = style,
            .readOnly = !a.enabled,
            .autofocus = a.autofocus && a.enabled,
            .cursorColor = fieldTheme.focusColor,
            .selectionColor = fieldTheme.focusColor.withOpacity(0.4),
            .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
            .debugLabel = a.debugLabel,
        });
    } else {
        content = Text::make({.text = entry ? entry->label : std::string(), .style = style, .maxLines = 1});
        // Works together with the IntrinsicWidth further down, which gives the field the width of
        // this stack. An explicit width makes the extra labels pointless, so they are not built.
        if (a.sizeToEntries && !a.width) {
            // Every label, unseen, under the shown one: the field is as wide as the widest.
            WidgetList labels;
            for (const auto& other : a.entries) {
                labels.push_back(
                    Visibility::make({.visible = false,
                                      .maintainSize = true,
                                      .child = Text::make({.text = other.label, .style = style, .maxLines = 1})}));
            }
            labels.push_back(content);
            content = Stack::make({.children = std::move(labels)});
        }
    }
    WidgetPtr face = InputDecorator::make({
        .decoration = std::move(decoration),
        .isFocused = a.enabled && (focused_ || menuOpen),
        .isHovering = a.enabled && hovered_,
        .isEmpty = empty,
        .enabled = a.enabled,
        .baseStyle = style,
        .child = content,
    });
    if (filter_) {
        // The field edits; a tap on it or its arrow opens the list.
        face = Focus::make({
            .onFocusChange =
                [this](bool hasFocus) {
                    focused_ = hasFocus;
                    if (mounted()) setState();
                },
            .canRequestFocus = false,
            .skipTraversal = true,
            .child = fieldPointerRegion({
                .onHover =
                    [this](bool hovered) {
                        hovered_ = hovered;
                        setState();
                    },
                .onPress =
                    [this, &node] {
                        // Asks the current widget, not the one this closure was built from.
                        if (!widget().args.enabled) return;
                        node.requestFocus();
                        open();
                    },
                .cursor = a.enabled ? MouseCursor::text : MouseCursor::defer,
                .child = face,
            }),
        });
        if (!a.enabled) face = ExcludeFocus::make({.child = face});
    } else {
        // The plain field has no editor, so the ink well carries the focus node and the key
        // handler. Hover and focus are drawn by the InputDecorator, and the ink well's own overlay
        // and focus colours are set to Color(0).
        face = InkWell::make({
            .onTap = [this] { open(); },
            .onHover =
                [this](bool hovered) {
                    hovered_ = hovered;
                    setState();
                },
            .onFocusChange = [this](bool hasFocus) { focused_ = hasFocus; },
            .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
            .focusNode = &node,
            .autofocus = a.autofocus,
            .states = disabledUnless(a.enabled),
            .overlayColor = stateLayerOf(Color(0)),
            .shape = RoundedShape{RoundedShape::Kind::rectangle, fieldTheme.borderRadius},
            .focusColor = Color(0),
            .focusRingGap = -kFocusRingWidth,
            .repaintBoundary = false,
            .debugLabel = a.debugLabel,
            .child = face,
        });
    }
    // An explicit width wins over sizing to the entries, and a filtering field without one takes
    // the width its parent gives.
    if (a.width) face = SizedBox::make({.width = *a.width, .child = face});
    else if (a.sizeToEntries && !filter_) face = IntrinsicWidth::make({.child = face});
    return RepaintBoundary::make({.child = face}); // a hover repaints the field alone
}

} // namespace toolkit
