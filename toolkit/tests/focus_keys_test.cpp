#include "toolkit/focus/focus.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

using K = LogicalKeyboardKey;

struct SaveIntent final : Intent {};

class FocusKeys : public ::testing::Test {
protected:
    /// A handler that logs `name` and answers `result` (ignored unless set in `answers`).
    FocusOnKeyEventCallback logging(const std::string& name) {
        return [this, name](FocusNode&, const KeyEvent& event) {
            if (!event.isDown()) return KeyEventResult::ignored;
            log.push_back(name);
            auto it = answers.find(name);
            return it == answers.end() ? KeyEventResult::ignored : it->second;
        };
    }

    WidgetPtr box() { return SizedBox::make({.width = 40, .height = 20}); }

    FocusNode field;
    FocusNode button;
    HeadlessHost host{{200, 100}};
    FocusManager focus{&host.gestures()};
    std::vector<std::string> log;
    std::map<std::string, KeyEventResult> answers;
};

TEST_F(FocusKeys, CaptureHandlersRunRootFirstThenKeyHandlersBubbleFromTheFocus) {
    host.pumpWidget(Focus::make(
        {.onKeyEvent = logging("outer"),
         .onKeyEventCapture = logging("outer capture"),
         .child = Focus::make(
             {.onKeyEvent = logging("middle"),
              .onKeyEventCapture = logging("middle capture"),
              .child = Focus::make({.focusNode = &field, .onKeyEvent = logging("field"), .child = box()})})}));
    field.requestFocus();

    struct Case {
        const char* name;
        std::map<std::string, KeyEventResult> answers;
        bool handled;
        std::vector<std::string> log;
    };
    const std::vector<std::string> all = {"outer capture", "middle capture", "field", "middle", "outer"};
    const Case cases[] = {
        {"nobody consumes", {}, false, all},
        {"the field consumes",
         {{"field", KeyEventResult::handled}},
         true,
         {"outer capture", "middle capture", "field"}},
        {"an ancestor consumes first",
         {{"middle capture", KeyEventResult::handled}},
         true,
         {"outer capture", "middle capture"}},
        {"skip stops unconsumed",
         {{"middle", KeyEventResult::skipRemainingHandlers}},
         false,
         {"outer capture", "middle capture", "field", "middle"}},
        {"a capture skip stops all",
         {{"outer capture", KeyEventResult::skipRemainingHandlers}},
         false,
         {"outer capture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        answers = c.answers;
        EXPECT_EQ(focus.handleKeyEvent(KeyEvent::down(K::keyX)), c.handled);
        focus.handleKeyEvent(KeyEvent::up(K::keyX));
        EXPECT_EQ(log, c.log);
    }

    // Without a primary focus inside, no handler sees the key.
    field.unfocus();
    log.clear();
    EXPECT_FALSE(focus.handleKeyEvent(KeyEvent::down(K::keyX)));
    EXPECT_TRUE(log.empty());
}

TEST_F(FocusKeys, ShortcutsInvokeTheActionAboveTheFocusAndEnterActivates) {
    int saves = 0, activations = 0;
    bool saveEnabled = true;
    host.pumpWidget(Shortcuts::make(
        {.shortcuts = {bindShortcut(SingleActivator(K::keyS, KeyModifiers::control), SaveIntent{}),
                       bindShortcut(CharacterActivator("?"), SaveIntent{})},
         .child = Actions::make(
             {.actions = {actionFor<SaveIntent>([&](const SaveIntent&) { ++saves; },
                                                [&](const SaveIntent&) { return saveEnabled; })},
              .child = Row::make(
                  {.children = {
                       Focus::make(
                           {.focusNode = &field, .autofocus = true, .onKeyEvent = logging("field"), .child = box()}),
                       Actions::make(
                           {.actions = {actionFor<ActivateIntent>([&](const ActivateIntent&) { ++activations; })},
                            .child = Focus::make({.focusNode = &button, .child = box()})}),
                   }})})}));
    host.pump();
    ASSERT_TRUE(field.hasPrimaryFocus());

    struct Case {
        const char* name;
        KeyEvent event;
        bool handled;
        int saves;
    };
    KeyEvent question = KeyEvent::down(K::slash, KeyModifiers::shift);
    question.character = "?";
    const Case cases[] = {
        {"ctrl+s", KeyEvent::down(K::keyS, KeyModifiers::control), true, 1},
        {"repeat", KeyEvent::repeat(K::keyS, KeyModifiers::control), true, 2},
        {"plain s", KeyEvent::down(K::keyS), false, 2},
        {"ctrl+shift+s is another key", KeyEvent::down(K::keyS, KeyModifiers::control | KeyModifiers::shift), false, 2},
        {"a typed character, shift aside", question, true, 3},
        {"key up", KeyEvent::up(K::keyS, KeyModifiers::control), false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focus.handleKeyEvent(c.event), c.handled);
        EXPECT_EQ(saves, c.saves);
    }
    // A disabled action leaves the key to others.
    saveEnabled = false;
    EXPECT_FALSE(focus.handleKeyEvent(KeyEvent::down(K::keyS, KeyModifiers::control)));
    EXPECT_EQ(saves, 3);

    // Enter and Space activate the focused control; on the field nothing answers them.
    EXPECT_FALSE(focus.handleKeyEvent(KeyEvent::down(K::enter)));
    button.requestFocus();
    EXPECT_TRUE(focus.handleKeyEvent(KeyEvent::down(K::enter)));
    EXPECT_TRUE(focus.handleKeyEvent(KeyEvent::down(K::space)));
    EXPECT_EQ(activations, 2);
}

TEST_F(FocusKeys, CaptureShortcutsTakeKeysBeforeTheFocusedField) {
    int undos = 0;
    answers["field"] = KeyEventResult::handled; // the field would consume every key
    host.pumpWidget(Actions::make(
        {.actions = {actionFor<UndoTextIntent>([&](const UndoTextIntent&) { ++undos; })},
         .child = Shortcuts::make(
             {.shortcuts = defaultTextEditingShortcuts(),
              .capture = true,
              .child = Focus::make({.focusNode = &field, .onKeyEvent = logging("field"), .child = box()})})}));
    field.requestFocus();
    EXPECT_TRUE(focus.handleKeyEvent(KeyEvent::down(K::keyZ, KeyModifiers::control)));
    EXPECT_EQ(undos, 1);
    EXPECT_TRUE(log.empty());
    // A key without an answering action reaches the field.
    EXPECT_TRUE(focus.handleKeyEvent(KeyEvent::down(K::keyA, KeyModifiers::control)));
    EXPECT_EQ(log, (std::vector<std::string>{"field"}));
}

TEST_F(FocusKeys, GlobalShortcutsFireWhereverTheFocusIsUnlessAHandlerConsumes) {
    int quits = 0;
    answers["field"] = KeyEventResult::ignored;
    host.pumpWidget(Actions::make(
        {.actions = {actionFor<SaveIntent>([&](const SaveIntent&) { ++quits; })},
         .child = Shortcuts::make(
             {.shortcuts = {bindShortcut(SingleActivator(K::keyQ, KeyModifiers::control), SaveIntent{})},
              .global = true,
              .child =
                  Row::make({.children = {
                                 Focus::make({.focusNode = &field, .onKeyEvent = logging("field"), .child = box()}),
                             }})})}));
    const KeyEvent ctrlQ = KeyEvent::down(K::keyQ, KeyModifiers::control);
    EXPECT_TRUE(focus.handleKeyEvent(ctrlQ)); // nothing focused
    EXPECT_EQ(quits, 1);
    field.requestFocus();
    EXPECT_TRUE(focus.handleKeyEvent(ctrlQ)); // matched once on the way up, not again
    EXPECT_EQ(quits, 2);
    answers["field"] = KeyEventResult::handled;
    EXPECT_TRUE(focus.handleKeyEvent(ctrlQ));
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(log.size(), 2u);

    // Gone with its widget.
    host.pumpWidget(box());
    EXPECT_FALSE(focus.handleKeyEvent(ctrlQ));
    EXPECT_EQ(quits, 2);
}

TEST_F(FocusKeys, HighlightModeFollowsTheLastInputKind) {
    host.pumpWidget(Focus::make({.focusNode = &field, .child = box()}));
    std::vector<FocusHighlightMode> modes;
    base::ListenerId id = focus.addHighlightModeListener([&](FocusHighlightMode m) { modes.push_back(m); });
    EXPECT_EQ(focus.highlightMode(), FocusHighlightMode::touch);
    focus.handleKeyEvent(KeyEvent::down(K::tab));
    focus.handleKeyEvent(KeyEvent::up(K::tab));
    EXPECT_EQ(focus.highlightMode(), FocusHighlightMode::traditional);
    host.tapAt({10, 10});
    EXPECT_EQ(focus.highlightMode(), FocusHighlightMode::touch);
    host.tapAt({150, 80}); // on nothing: still pointer use
    // A fixed strategy overrides the input; back on automatic the last input counts again.
    focus.setHighlightStrategy(FocusHighlightStrategy::alwaysTraditional);
    host.tapAt({10, 10});
    EXPECT_EQ(focus.highlightMode(), FocusHighlightMode::traditional);
    focus.setHighlightStrategy(FocusHighlightStrategy::automatic);
    EXPECT_EQ(focus.highlightMode(), FocusHighlightMode::touch);
    focus.removeHighlightModeListener(id);
    focus.handleKeyEvent(KeyEvent::down(K::tab));
    EXPECT_EQ(modes, (std::vector<FocusHighlightMode>{FocusHighlightMode::traditional, FocusHighlightMode::touch,
                                                      FocusHighlightMode::traditional, FocusHighlightMode::touch}));
}

// Listeners removed in bulk, and from inside a round, leave the others called in the order
// they were added.
TEST(FocusHighlightListeners, KeepTheirOrderThroughRemovals) {
    FocusManager focus;
    std::vector<int> called;
    std::vector<base::ListenerId> ids;
    for (int i = 0; i < 60; ++i) {
        ids.push_back(focus.addHighlightModeListener([&, i](FocusHighlightMode) {
            called.push_back(i);
            if (i != 2) return;
            focus.removeHighlightModeListener(ids[3]);
            focus.removeHighlightModeListener(ids[59]);
            ids.push_back(focus.addHighlightModeListener([&](FocusHighlightMode) { called.push_back(60); }));
        }));
    }
    // Every listener but 2, 3, 7 and 50 to 59 goes: enough for the list to be tidied.
    for (int i = 0; i < 50; ++i)
        if (i != 2 && i != 3 && i != 7) focus.removeHighlightModeListener(ids[i]);
    focus.removeHighlightModeListener(ids[0]); // twice: ignored
    focus.setHighlightMode(FocusHighlightMode::traditional);
    EXPECT_EQ(called, (std::vector<int>{2, 7, 50, 51, 52, 53, 54, 55, 56, 57, 58}));

    called.clear();
    focus.removeHighlightModeListener(ids[2]);
    focus.removeHighlightModeListener(ids[51]);
    focus.setHighlightMode(FocusHighlightMode::touch);
    EXPECT_EQ(called, (std::vector<int>{7, 50, 52, 53, 54, 55, 56, 57, 58, 60}));
}

// A node's own highlight listeners hear a mode switch only while the node has the focus; one
// switched without it hears the mode as it takes the focus, before the node's listeners, so that
// what it draws with the focus is what a listener of every switch would draw.
TEST_F(FocusKeys, NodeHighlightListenersHearTheModeWhileTheirNodeHasTheFocus) {
    host.pumpWidget(Column::make({.children = {Focus::make({.focusNode = &field, .child = box()}),
                                               Focus::make({.focusNode = &button, .child = box()})}}));
    std::vector<std::string> heard;
    auto hear = [&](std::string name) {
        return [&heard, name](FocusHighlightMode m) {
            heard.push_back(name + (m == FocusHighlightMode::traditional ? " keys" : " touch"));
        };
    };
    const base::ListenerId fieldId = focus.addHighlightModeListener(field, hear("field"));
    const base::ListenerId buttonId = focus.addHighlightModeListener(button, hear("button"));
    button.addListener([&] { heard.push_back(button.hasFocus() ? "button focused" : "button unfocused"); });
    field.requestFocus();
    host.pumpFrame();

    focus.setHighlightMode(FocusHighlightMode::traditional);
    EXPECT_EQ(heard, (std::vector<std::string>{"field keys"}));
    heard.clear();
    button.requestFocus();
    host.pumpFrame();
    EXPECT_EQ(heard, (std::vector<std::string>{"button keys", "button focused"}));
    heard.clear();
    // Switched back and forth while the field had no focus: the field heard the mode it shows.
    focus.setHighlightMode(FocusHighlightMode::touch);
    focus.setHighlightMode(FocusHighlightMode::traditional);
    field.requestFocus();
    host.pumpFrame();
    EXPECT_EQ(heard, (std::vector<std::string>{"button touch", "button keys", "button unfocused"}));
    heard.clear();

    // A listener gone hears nothing more, and the other keeps hearing.
    focus.removeHighlightModeListener(buttonId);
    button.requestFocus();
    host.pumpFrame();
    focus.setHighlightMode(FocusHighlightMode::touch);
    field.requestFocus();
    host.pumpFrame();
    EXPECT_EQ(heard, (std::vector<std::string>{"button focused", "button unfocused", "field touch"}));
    focus.removeHighlightModeListener(fieldId);
}

TEST(FocusKeyboard, PressedKeysFollowDownsAndUps) {
    FocusManager focus;
    HardwareKeyboard& keyboard = focus.keyboard();
    focus.handleKeyEvent(KeyEvent::down(K::shiftLeft));
    focus.handleKeyEvent(KeyEvent::down(K::keyA, KeyModifiers::shift));
    focus.handleKeyEvent(KeyEvent::repeat(K::keyA, KeyModifiers::shift));
    EXPECT_TRUE(keyboard.isShiftPressed());
    EXPECT_TRUE(keyboard.isLogicalKeyPressed(K::keyA));
    EXPECT_EQ(keyboard.modifiers(), KeyModifiers::shift);
    focus.handleKeyEvent(KeyEvent::up(K::keyA));
    focus.handleKeyEvent(KeyEvent::up(K::shiftLeft));
    focus.handleKeyEvent(KeyEvent::up(K::keyB)); // never went down: tolerated
    EXPECT_TRUE(keyboard.logicalKeysPressed().empty());
    EXPECT_EQ(&HardwareKeyboard::instance(), &keyboard);
}

TEST(FocusKeyboard, EventsAndActivatorsDescribeTheirKeys) {
    EXPECT_EQ(KeyEvent::down(K::keyA, KeyModifiers::shift).character, "A");
    EXPECT_EQ(KeyEvent::down(K::keyA, KeyModifiers::control).character, "");
    EXPECT_EQ(KeyEvent::up(K::digit7).character, "");
    EXPECT_EQ(LogicalKeyboardKey::fromCharacter(U'Q'), K::keyQ);
    EXPECT_EQ(SingleActivator(K::keyS, KeyModifiers::control | KeyModifiers::shift).label(), "Ctrl+Shift+S");
    EXPECT_EQ(SingleActivator(K::f5).label(), "F5");
    EXPECT_EQ(K::mediaPlayPause.keyLabel(), "Media Play Pause");
    EXPECT_EQ(SingleActivator(K::arrowLeft, KeyModifiers::alt).label(), "Alt+Arrow Left");
    EXPECT_TRUE(K::controlRight.isModifier());
    EXPECT_FALSE(K::enter.isModifier());
}

TEST(FocusKeyboard, KeysymsAndGdkStateBecomeKeysAndModifiers) {
    struct Case {
        std::uint32_t keysym;
        LogicalKeyboardKey key;
    };
    const Case cases[] = {
        {0x61, K::keyA},
        {0x41, K::keyA},
        {0x37, K::digit7},
        {0xffb7, K::digit7},
        {0xff0d, K::enter},
        {0xff8d, K::numpadEnter},
        {0xfe20, K::tab},
        {0xff51, K::arrowLeft},
        {0xff96, K::arrowLeft},
        {0xffc2, K::f5},
        {0xffc9, K::f12},
        {0xffeb, K::metaLeft},
        {0x1008ff14, K::mediaPlay},
        {0x1008ff26, K::goBack},
        {0x20, K::space},
        {0xe9, LogicalKeyboardKey{0xe9}},
        {0x010020ac, LogicalKeyboardKey{0x20ac}},
        {0xfe50, LogicalKeyboardKey{}}, // a dead key has no logical key of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(logicalKeyFromKeysym(c.keysym), c.key);
    }
    EXPECT_EQ(modifiersFromGdkState((1u << 0) | (1u << 2)), KeyModifiers::shift | KeyModifiers::control);
    EXPECT_EQ(modifiersFromGdkState((1u << 3) | (1u << 26) | (1u << 4)), KeyModifiers::alt | KeyModifiers::meta);
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

TEST(HostKeys, TheHostDeliversKeysThroughItsOwnFocusManager) {
    HeadlessHost host{{200, 100}};
    int seen = 0;
    host.pumpWidget(Focus::make({.autofocus = true,
                                 .onKeyEvent =
                                     [&](FocusNode&, const KeyEvent& event) {
                                         if (event.isDown() && event.logicalKey == LogicalKeyboardKey::enter) ++seen;
                                         return event.logicalKey == LogicalKeyboardKey::enter ? KeyEventResult::handled
                                                                                              : KeyEventResult::ignored;
                                     },
                                 .child = SizedBox::make({.width = 40, .height = 20})}));
    host.pumpFrame();
    EXPECT_TRUE(host.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::enter)));
    EXPECT_FALSE(host.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::keyX)));
    EXPECT_EQ(seen, 1);
    EXPECT_NE(host.focusManager().primaryFocus(), nullptr);
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

// A scope node owned by a state (the usual way) dies with it, in the frame that takes the scope
// out of the tree and before the manager tells listeners of the focus change: the manager must
// forget the node, not read it afterwards.
TEST(FocusLifetime, AScopeNodeOwnedByARemovedStateIsForgotten) {
    class Owner final : public StatefulWidget {
    public:
        explicit Owner(FocusNode* field) : field(field) {}
        std::unique_ptr<State<>> createState() const override {
            class S final : public State<Owner> {
                WidgetPtr build(BuildContext&) override {
                    return FocusScope::make(
                        {.node = &scope,
                         .child = Focus::make(
                             {.focusNode = widget().field, .child = SizedBox::make({.width = 40, .height = 20})})});
                }
                FocusScopeNode scope;
            };
            return std::make_unique<S>();
        }
        FocusNode* field;
    };
    HeadlessHost host{{200, 100}};
    FocusNode field;
    int changes = 0;
    auto listener = field.addListener([&] { ++changes; });
    host.pumpWidget(std::make_shared<Owner>(&field));
    field.requestFocus();
    host.pumpFrame();
    ASSERT_TRUE(field.hasFocus());

    host.pumpWidget(SizedBox::make({.width = 10, .height = 10}));
    host.pumpFrame();
    EXPECT_FALSE(field.hasFocus());
    EXPECT_GE(changes, 2);
    field.removeListener(listener);
}

} // namespace
} // namespace toolkit
