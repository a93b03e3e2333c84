/*
 * Turns key events into actions in two steps: a shortcut map yields an intent, then the widget
 * tree above a context yields the action registered for that intent's type. Shortcuts widgets feed
 * events in from the focus path and, if global, from a handler on the focus manager. Keys that
 * reach dispatchDefaultShortcuts use the app map, with built-in focus moves as a fallback.
 * handleShortcut is the common path for all three, and its result tells the caller whether the key
 * goes on.
 */
#include "toolkit/focus/shortcuts.h"

#include "toolkit/focus/focus_widgets.h"
#include "toolkit/widgets/element.h"

#include <typeinfo>

namespace toolkit {

Intent::~Intent() = default;
CaretMovementIntent::~CaretMovementIntent() = default;
Action::~Action() = default;
Actions::~Actions() = default;
ShortcutActivator::~ShortcutActivator() = default;
SingleActivator::~SingleActivator() = default;
CharacterActivator::~CharacterActivator() = default;
Shortcuts::~Shortcuts() = default;

namespace {

constexpr KeyModifiers kShift = KeyModifiers::shift;
constexpr KeyModifiers kControl = KeyModifiers::control;

// The order is fixed whatever way the flags were combined, so control with shift gives
// "Ctrl+Shift+". The trailing plus lets callers append the key directly; no modifiers gives an
// empty string.
std::string modifierLabel(KeyModifiers modifiers) {
    std::string out;
    if (hasModifier(modifiers, KeyModifiers::control)) out += "Ctrl+";
    if (hasModifier(modifiers, KeyModifiers::shift)) out += "Shift+";
    if (hasModifier(modifiers, KeyModifiers::alt)) out += "Alt+";
    if (hasModifier(modifiers, KeyModifiers::meta)) out += "Meta+";
    return out;
}

// Key releases match no activator, so one press and release cannot trigger a shortcut twice.
bool acceptsType(const KeyEvent& event, bool includeRepeats) {
    return event.isDown() || (event.isRepeat() && includeRepeats);
}

/// Movement keys with and without shift (extend or move).
template <typename I>
void addMovement(ShortcutMap& map, LogicalKeyboardKey key, KeyModifiers base, bool forward) {
    // The second argument is collapseSelection: the plain key moves the caret, the shifted one
    // extends the selection. `base` must not contain shift, or both bindings would accept the same
    // keys and the first would hide the second.
    map.push_back(bindShortcut(SingleActivator(key, base), I(forward, true)));
    map.push_back(bindShortcut(SingleActivator(key, base | kShift), I(forward, false)));
}

/// Registers a Shortcuts widget's map with the focus manager while it is mounted, for keys
/// the focus path left alone; actions are looked up from here.
class GlobalShortcuts final : public StatefulWidget {
public:
    GlobalShortcuts(std::shared_ptr<const ShortcutMap> shortcuts, WidgetPtr child)
        : shortcuts(std::move(shortcuts)), child(std::move(child)) {}
    ~GlobalShortcuts() override;
    std::unique_ptr<State<>> createState() const override;
    std::shared_ptr<const ShortcutMap> shortcuts;
    WidgetPtr child;
};

// Registers one handler for the whole life of the state. The handler reads the map through
// widget() at each event instead of capturing it at registration.
class GlobalShortcutsState final : public State<GlobalShortcuts> {
public:
    void initState() override {
        manager_ = &FocusManager::instance();
        // The manager may be destroyed before this state is disposed, so its lifetime token is
        // kept to tell whether manager_ can still be used.
        managerLifetime_ = manager_->lifetime();
        // The handler holds only a weak reference to this token. Once dispose has reset it, a late
        // call returns before it touches the state through `this`.
        alive_ = std::make_shared<int>(0);
        std::weak_ptr<int> alive = alive_;
        id_ = manager_->addGlobalKeyHandler([this, alive](const KeyEvent& event) {
            if (alive.expired()) return KeyEventResult::ignored;
            // Passing this widget's own context makes the action lookup start here, wherever the
            // primary focus is.
            return handleShortcut(*manager_, *widget().shortcuts, event, &context());
        });
    }
    void dispose() override {
        alive_.reset();
        if (!managerLifetime_.expired()) manager_->removeGlobalKeyHandler(id_);
    }
    WidgetPtr build(BuildContext&) override { return widget().child; }

private:
    FocusManager* manager_ = nullptr;
    std::weak_ptr<void> managerLifetime_;
    base::ListenerId id_ = 0;
    std::shared_ptr<int> alive_;
};

GlobalShortcuts::~GlobalShortcuts() = default;
std::unique_ptr<State<>> GlobalShortcuts::createState() const { return std::make_unique<GlobalShortcutsState>(); }

} // namespace

// Matches the intent's exact dynamic type, so an entry for CaretMovementIntent does not answer the
// intents derived from it. Null actions are skipped, but a disabled one still ends the search,
// since enabling is checked by the callers. The returned pointer is borrowed from the Actions
// widget that holds it.
Action* Actions::maybeFind(const BuildContext& context, const Intent& intent) {
    const std::type_index type = typeid(intent);
    Action* found = nullptr;
    auto look = [&](const Widget& widget) {
        const auto* actions = dynamic_cast<const Actions*>(&widget);
        if (!actions) return false;
        for (const auto& [t, action] : actions->args.actions) {
            if (t == type && action) {
                found = action.get();
                return true;
            }
        }
        return false;
    };
    // The context's own widget is tried before its ancestors. The visitor then returns false at
    // the first hit, so the nearest Actions wins over outer ones.
    if (look(context.widget())) return found;
    context.visitAncestorElements([&](Element& e) { return !look(e.widget()); });
    return found;
}

bool Actions::invoke(const BuildContext& context, const Intent& intent) {
    Action* action = maybeFind(context, intent);
    if (!action || !action->isEnabled(intent)) return false;
    action->invoke(intent);
    return true;
}

// Modifiers must be equal, not just included: a Ctrl+Z binding rejects Ctrl+Shift+Z. Bindings that
// differ only in modifiers can therefore stand in a map in any order.
bool SingleActivator::accepts(const KeyEvent& event) const {
    return acceptsType(event, includeRepeats_) && event.logicalKey == trigger_ && event.modifiers == modifiers_;
}

std::string SingleActivator::label() const { return modifierLabel(modifiers_) + trigger_.keyLabel(); }

bool CharacterActivator::accepts(const KeyEvent& event) const {
    if (!acceptsType(event, includeRepeats_) || event.character != character_) return false;
    // Shift is masked out, so "?" typed with Shift held compares as no modifiers. For the same
    // reason an activator whose modifiers_ include shift never matches.
    const KeyModifiers held = event.modifiers & (KeyModifiers::control | KeyModifiers::alt | KeyModifiers::meta);
    return held == modifiers_;
}

std::string CharacterActivator::label() const { return modifierLabel(modifiers_) + character_; }

// Map order decides when two bindings accept the same event. The intent stays owned by the map, so
// the pointer is good only while its binding exists.
const Intent* matchShortcut(const ShortcutMap& shortcuts, const KeyEvent& event) {
    for (const ShortcutBinding& binding : shortcuts) {
        if (binding.activator && binding.intent && binding.activator->accepts(event)) return binding.intent.get();
    }
    return nullptr;
}

KeyEventResult handleShortcut(FocusManager& manager, const ShortcutMap& shortcuts, const KeyEvent& event,
                              const BuildContext* context) {
    const Intent* intent = matchShortcut(shortcuts, event);
    // Without a context the lookup starts at the primary focus. If nothing is focused either, the
    // key is ignored even though a binding matched.
    if (!context && manager.primaryFocus()) context = manager.primaryFocus()->context();
    if (!intent || !context) return KeyEventResult::ignored;
    Action* action = Actions::maybeFind(*context, *intent);
    if (!action || !action->isEnabled(*intent)) return KeyEventResult::ignored;
    action->invoke(*intent);
    // Both results mean the action ran; ignored is returned only when nothing was invoked.
    // dispatchDefaultShortcuts relies on that difference.
    return action->consumesKey(*intent) ? KeyEventResult::handled : KeyEventResult::skipRemainingHandlers;
}

WidgetPtr Shortcuts::build(BuildContext&) const {
    // One copy of the map is shared by the key handler and the global widget, so neither depends
    // on this widget staying alive.
    auto shortcuts = std::make_shared<const ShortcutMap>(args.shortcuts);
    FocusOnKeyEventCallback handler = [shortcuts](FocusNode& node, const KeyEvent& event) {
        FocusManager* manager = node.manager();
        // A node that has no manager lets the key pass.
        return manager ? handleShortcut(*manager, *shortcuts, event) : KeyEventResult::ignored;
    };
    // This focus node exists only to hear keys passing along the focus path; it neither takes
    // focus nor becomes a stop in traversal.
    FocusArgs focus{
        .canRequestFocus = false,
        .skipTraversal = true,
        .debugLabel = args.debugLabel.empty() ? std::string("Shortcuts") : args.debugLabel,
        .child = args.child,
    };
    (args.capture ? focus.onKeyEventCapture : focus.onKeyEvent) = std::move(handler);
    WidgetPtr child = Focus::make(std::move(focus));
    if (!args.global) return child;
    // The global widget wraps the Focus, and its lookup goes upwards from there. An Actions inside
    // args.child is below it and is not found for global keys, though the focus path can still
    // reach it.
    return std::make_shared<GlobalShortcuts>(shortcuts, std::move(child));
}

// Built on first use and kept for the rest of the program, so intent pointers taken from this map
// stay valid.
const ShortcutMap& defaultAppShortcuts() {
    static const ShortcutMap map = [] {
        ShortcutMap m;
        for (LogicalKeyboardKey key : {LogicalKeyboardKey::enter, LogicalKeyboardKey::numpadEnter,
                                       LogicalKeyboardKey::space, LogicalKeyboardKey::select})
            m.push_back(bindShortcut(SingleActivator(key), ActivateIntent{}));
        m.push_back(bindShortcut(SingleActivator(LogicalKeyboardKey::escape), DismissIntent{}));
        m.push_back(bindShortcut(SingleActivator(LogicalKeyboardKey::tab), NextFocusIntent{}));
        // Needs its own binding because the plain Tab activator rejects shift. The keysym 0xfe20
        // also becomes Tab, so with shift held it arrives here.
        m.push_back(bindShortcut(SingleActivator(LogicalKeyboardKey::tab, kShift), PreviousFocusIntent{}));
        m.push_back(bindShortcut(SingleActivator(LogicalKeyboardKey::arrowLeft),
                                 DirectionalFocusIntent(TraversalDirection::left)));
        m.push_back(bindShortcut(SingleActivator(LogicalKeyboardKey::arrowRight),
                                 DirectionalFocusIntent(TraversalDirection::right)));
        m.push_back(
            bindShortcut(SingleActivator(LogicalKeyboardKey::arrowUp), DirectionalFocusIntent(TraversalDirection::up)));
        m.push_back(bindShortcut(SingleActivator(LogicalKeyboardKey::arrowDown),
                                 DirectionalFocusIntent(TraversalDirection::down)));
        return m;
    }();
    return map;
}

const ShortcutMap& defaultTextEditingShortcuts() {
    static const ShortcutMap map = [] {
        using K = LogicalKeyboardKey;
        const KeyModifiers none = KeyModifiers::none;
        ShortcutMap m;
        m.push_back(bindShortcut(SingleActivator(K::backspace), DeleteCharacterIntent(false)));
        // Shift+Backspace deletes like plain Backspace; exact modifier matching would otherwise
        // leave it unbound.
        m.push_back(bindShortcut(SingleActivator(K::backspace, kShift), DeleteCharacterIntent(false)));
        m.push_back(bindShortcut(SingleActivator(K::delete_), DeleteCharacterIntent(true)));
        m.push_back(bindShortcut(SingleActivator(K::backspace, kControl), DeleteToNextWordBoundaryIntent(false)));
        m.push_back(bindShortcut(SingleActivator(K::delete_, kControl), DeleteToNextWordBoundaryIntent(true)));
        // Each of these calls adds a moving and an extending binding, so the twelve calls make 24.
        // Ctrl+Left, for example, yields a word intent with forward false and collapseSelection
        // true; adding Shift turns the latter false.
        addMovement<ExtendSelectionByCharacterIntent>(m, K::arrowLeft, none, false);
        addMovement<ExtendSelectionByCharacterIntent>(m, K::arrowRight, none, true);
        addMovement<ExtendSelectionToNextWordBoundaryIntent>(m, K::arrowLeft, kControl, false);
        addMovement<ExtendSelectionToNextWordBoundaryIntent>(m, K::arrowRight, kControl, true);
        addMovement<ExtendSelectionVerticallyToAdjacentLineIntent>(m, K::arrowUp, none, false);
        addMovement<ExtendSelectionVerticallyToAdjacentLineIntent>(m, K::arrowDown, none, true);
        addMovement<ExtendSelectionVerticallyToAdjacentPageIntent>(m, K::pageUp, none, false);
        addMovement<ExtendSelectionVerticallyToAdjacentPageIntent>(m, K::pageDown, none, true);
        addMovement<ExtendSelectionToLineBreakIntent>(m, K::home, none, false);
        addMovement<ExtendSelectionToLineBreakIntent>(m, K::end, none, true);
        addMovement<ExtendSelectionToDocumentBoundaryIntent>(m, K::home, kControl, false);
        addMovement<ExtendSelectionToDocumentBoundaryIntent>(m, K::end, kControl, true);
        m.push_back(bindShortcut(SingleActivator(K::keyA, kControl), SelectAllTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::keyC, kControl), CopySelectionTextIntent{}));
        // Ctrl+Insert, Shift+Delete and Shift+Insert are second bindings for copy, cut and paste,
        // next to the letter keys.
        m.push_back(bindShortcut(SingleActivator(K::insert, kControl), CopySelectionTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::keyX, kControl), CutSelectionTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::delete_, kShift), CutSelectionTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::keyV, kControl), PasteTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::insert, kShift), PasteTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::keyZ, kControl), UndoTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::keyZ, kControl | kShift), RedoTextIntent{}));
        m.push_back(bindShortcut(SingleActivator(K::keyY, kControl), RedoTextIntent{}));
        return m;
    }();
    return map;
}

// Actions in the tree get the first chance, so an app can replace the built-in focus moves. A
// missing or disabled action counts as ignored and falls through to them.
bool dispatchDefaultShortcuts(FocusManager& manager, const KeyEvent& event) {
    const Intent* intent = matchShortcut(defaultAppShortcuts(), event);
    if (!intent) return false;
    if (handleShortcut(manager, defaultAppShortcuts(), event) != KeyEventResult::ignored) return true;
    FocusNode* focus = manager.primaryFocus();
    // With nothing focused, traversal starts from the root scope, so Tab or an arrow can still
    // look for a first target.
    if (!focus) focus = &manager.rootScope();
    if (typeid(*intent) == typeid(NextFocusIntent)) return focus->nextFocus();
    if (typeid(*intent) == typeid(PreviousFocusIntent)) return focus->previousFocus();
    // The cast is needed to read the direction; the two tests above only need the type.
    if (const auto* directional = dynamic_cast<const DirectionalFocusIntent*>(intent))
        return focus->focusInDirection(directional->direction);
    // Activate and dismiss intents end here: they have no built-in behaviour and count as
    // unhandled unless an action ran.
    return false;
}

} // namespace toolkit
