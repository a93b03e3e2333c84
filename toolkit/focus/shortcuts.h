#pragma once

// Shortcuts and actions: a Shortcuts widget maps key combinations (SingleActivator for a key
// with exact modifiers, CharacterActivator for a typed character) to Intents; an Actions widget
// maps intent types to Actions. A key the Shortcuts widget matches invokes the action that the
// nearest Actions above the primary focus has for the intent; when none is enabled the key
// passes on. Keys nobody consumes go through the default app shortcuts (Enter/Space activate,
// Tab and Shift+Tab traverse, arrows move the focus by direction, Escape dismisses). The
// text-editing shortcuts are a map a text field installs with its own Shortcuts widget.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace toolkit {

/// What the user wants done, independent of the key that asked for it.
class Intent {
public:
    virtual ~Intent();
};

struct ActivateIntent final : Intent {};
struct DismissIntent final : Intent {};
struct NextFocusIntent final : Intent {};
struct PreviousFocusIntent final : Intent {};
struct DirectionalFocusIntent final : Intent {
    explicit DirectionalFocusIntent(TraversalDirection direction) : direction(direction) {}
    TraversalDirection direction;
};

// Text editing. `collapseSelection`: move the caret (true) or extend the selection (false).
struct DeleteCharacterIntent final : Intent {
    explicit DeleteCharacterIntent(bool forward) : forward(forward) {}
    bool forward;
};
struct DeleteToNextWordBoundaryIntent final : Intent {
    explicit DeleteToNextWordBoundaryIntent(bool forward) : forward(forward) {}
    bool forward;
};
struct CaretMovementIntent : Intent {
    CaretMovementIntent(bool forward, bool collapseSelection)
        : forward(forward), collapseSelection(collapseSelection) {}
    ~CaretMovementIntent() override;
    bool forward;
    bool collapseSelection;
};
struct ExtendSelectionByCharacterIntent final : CaretMovementIntent {
    using CaretMovementIntent::CaretMovementIntent;
};
struct ExtendSelectionToNextWordBoundaryIntent final : CaretMovementIntent {
    using CaretMovementIntent::CaretMovementIntent;
};
struct ExtendSelectionVerticallyToAdjacentLineIntent final : CaretMovementIntent {
    using CaretMovementIntent::CaretMovementIntent;
};
struct ExtendSelectionVerticallyToAdjacentPageIntent final : CaretMovementIntent {
    using CaretMovementIntent::CaretMovementIntent;
};
struct ExtendSelectionToLineBreakIntent final : CaretMovementIntent {
    using CaretMovementIntent::CaretMovementIntent;
};
struct ExtendSelectionToDocumentBoundaryIntent final : CaretMovementIntent {
    using CaretMovementIntent::CaretMovementIntent;
};
struct SelectAllTextIntent final : Intent {};
struct CopySelectionTextIntent final : Intent {};
struct CutSelectionTextIntent final : Intent {};
struct PasteTextIntent final : Intent {};
struct UndoTextIntent final : Intent {};
struct RedoTextIntent final : Intent {};

/// Does what an intent asks.
class Action {
public:
    virtual ~Action();
    virtual bool isEnabled(const Intent&) const { return true; }
    /// Whether the key that invoked this action stops there (false lets it pass on afterwards).
    virtual bool consumesKey(const Intent&) const { return true; }
    virtual void invoke(const Intent& intent) = 0;
};

/// An action from functions, for intents of type T.
template <typename T>
class CallbackAction final : public Action {
public:
    explicit CallbackAction(std::function<void(const T&)> onInvoke, std::function<bool(const T&)> enabled = {})
        : onInvoke_(std::move(onInvoke)), enabled_(std::move(enabled)) {}
    bool isEnabled(const Intent& intent) const override { return !enabled_ || enabled_(static_cast<const T&>(intent)); }
    void invoke(const Intent& intent) override {
        if (onInvoke_) onInvoke_(static_cast<const T&>(intent));
    }

private:
    std::function<void(const T&)> onInvoke_;
    std::function<bool(const T&)> enabled_;
};

using ActionMap = std::vector<std::pair<std::type_index, std::shared_ptr<Action>>>;

/// One ActionMap entry: `onInvoke` answers intents of type T.
template <typename T>
std::pair<std::type_index, std::shared_ptr<Action>> actionFor(std::function<void(const T&)> onInvoke,
                                                              std::function<bool(const T&)> enabled = {}) {
    return {typeid(T), std::make_shared<CallbackAction<T>>(std::move(onInvoke), std::move(enabled))};
}

struct ActionsArgs {
    KeyPtr key;
    ActionMap actions;
    WidgetPtr child;
};

class Actions final : public InheritedWidget {
public:
    using Args = ActionsArgs;
    explicit Actions(Args a) : InheritedWidget(a.key, a.child), args(std::move(a)) {}
    ~Actions() override;
    static WidgetPtr make(Args a) { return std::make_shared<const Actions>(std::move(a)); }
    bool updateShouldNotify(const InheritedWidget&) const override { return false; }

    /// The action of the nearest Actions above `context` that maps the intent's type, or null.
    static Action* maybeFind(const BuildContext& context, const Intent& intent);
    /// Invokes that action when it is enabled. Returns whether it ran.
    static bool invoke(const BuildContext& context, const Intent& intent);

    const Args args;
};

/// Says when a key event triggers a shortcut.
class ShortcutActivator {
public:
    virtual ~ShortcutActivator();
    virtual bool accepts(const KeyEvent& event) const = 0;
    /// How menus show it: "Ctrl+Shift+S".
    virtual std::string label() const = 0;
};

/// A key down (and repeats, unless excluded) of `trigger` with exactly `modifiers` held.
class SingleActivator final : public ShortcutActivator {
public:
    explicit SingleActivator(LogicalKeyboardKey trigger, KeyModifiers modifiers = KeyModifiers::none,
                             bool includeRepeats = true)
        : trigger_(trigger), modifiers_(modifiers), includeRepeats_(includeRepeats) {}
    ~SingleActivator() override;
    bool accepts(const KeyEvent& event) const override;
    std::string label() const override;
    LogicalKeyboardKey trigger() const { return trigger_; }
    KeyModifiers modifiers() const { return modifiers_; }

private:
    LogicalKeyboardKey trigger_;
    KeyModifiers modifiers_;
    bool includeRepeats_;
};

/// A key that types `character` (UTF-8) with exactly the non-shift `modifiers` held; shift is
/// part of the character already ("?" needs it on most layouts).
class CharacterActivator final : public ShortcutActivator {
public:
    explicit CharacterActivator(std::string character, KeyModifiers modifiers = KeyModifiers::none,
                                bool includeRepeats = true)
        : character_(std::move(character)), modifiers_(modifiers), includeRepeats_(includeRepeats) {}
    ~CharacterActivator() override;
    bool accepts(const KeyEvent& event) const override;
    std::string label() const override;

private:
    std::string character_;
    KeyModifiers modifiers_;
    bool includeRepeats_;
};

struct ShortcutBinding {
    std::shared_ptr<const ShortcutActivator> activator;
    std::shared_ptr<const Intent> intent;
};
using ShortcutMap = std::vector<ShortcutBinding>;

/// One ShortcutMap entry.
template <typename A, typename I>
ShortcutBinding bindShortcut(A activator, I intent) {
    return {std::make_shared<const A>(std::move(activator)), std::make_shared<const I>(std::move(intent))};
}

/// The intent of the first binding in `shortcuts` that accepts `event`, or null.
const Intent* matchShortcut(const ShortcutMap& shortcuts, const KeyEvent& event);

/// Finds the intent for `event` in `shortcuts` and invokes its action from `context` (the
/// primary focus's when null).
KeyEventResult handleShortcut(FocusManager& manager, const ShortcutMap& shortcuts, const KeyEvent& event,
                              const BuildContext* context = nullptr);

struct ShortcutsArgs {
    KeyPtr key;
    ShortcutMap shortcuts;
    /// Match keys on the way down (before the focused widget sees them) instead of bubbling.
    bool capture = false;
    /// Also match keys while the focus is elsewhere or nowhere (a window's menu shortcuts);
    /// the actions are then looked up from this widget.
    bool global = false;
    std::string debugLabel;
    WidgetPtr child;
};

class Shortcuts final : public StatelessWidgetOf<Shortcuts, ShortcutsArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~Shortcuts() override;
    WidgetPtr build(BuildContext& context) const override;
};

/// Activation, dismissal and focus traversal keys; used for keys no handler consumed.
const ShortcutMap& defaultAppShortcuts();
/// Caret movement, selection, deletion, clipboard and undo keys of a text field.
const ShortcutMap& defaultTextEditingShortcuts();

/// The focus manager's last step for a key nobody consumed: the default app shortcuts, with
/// built-in actions for the focus intents when no Actions widget answers them.
bool dispatchDefaultShortcuts(FocusManager& manager, const KeyEvent& event);

} // namespace toolkit
