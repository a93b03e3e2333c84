#pragma once

// A headless window for the field and picker tests: a themed navigator page, key presses and
// typing, and the centre of a widget found by text or key.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>

namespace toolkit::testing {

struct FieldsHost : ::testing::Test {
    void show(WidgetPtr page) {
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Navigator::make({.home = Align::make({.alignment = Alignment::topLeft(), .child = page})}),
        }));
        settle();
    }
    /// An empty page, for opening dialogs from: its context.
    BuildContext& emptyPage() {
        show(SizedBox::make({.key = makeKey("page"), .width = 10, .height = 10}));
        return *find::byKey(host, makeKey("page")).front().element;
    }
    /// Frames over half a second: routes finish their transitions (a caret may still blink).
    void settle() {
        host.pump();
        host.pump(std::chrono::milliseconds(500));
    }
    void press(LogicalKeyboardKey key) {
        host.sendKeyEvent(KeyEvent::down(key));
        host.sendKeyEvent(KeyEvent::up(key));
        settle();
    }
    void type(const std::string& text) {
        for (char c : text) {
            KeyEvent down = KeyEvent::down(LogicalKeyboardKey::fromCharacter(static_cast<char32_t>(c)));
            down.character = std::string(1, c);
            host.sendKeyEvent(down);
            host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::fromCharacter(static_cast<char32_t>(c))));
        }
        settle();
    }
    /// One key that types `character` (any UTF-8 text).
    void typeCharacter(const std::string& character) {
        KeyEvent down = KeyEvent::down(LogicalKeyboardKey::fromCharacter(U'x'));
        down.character = character;
        host.sendKeyEvent(down);
        host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::fromCharacter(U'x')));
        settle();
    }
    /// Backspace `count` times.
    void erase(int count) {
        for (int i = 0; i < count; ++i) press(LogicalKeyboardKey::backspace);
    }
    Rect rectOfText(const std::string& text) {
        auto found = find::text(host, text);
        EXPECT_FALSE(found.empty()) << text;
        return found.empty() ? Rect{} : found.back().rect;
    }
    Rect rectOfKey(const std::string& key) {
        auto found = find::byKey(host, makeKey(key));
        EXPECT_FALSE(found.empty()) << key;
        return found.empty() ? Rect{} : found.front().rect;
    }
    void tapText(const std::string& text) {
        host.tapAt(rectOfText(text).center());
        settle();
    }
    void tapKey(const std::string& key) {
        host.tapAt(rectOfKey(key).center());
        settle();
    }
    bool shows(const std::string& text) { return !find::text(host, text).empty(); }

    // Focus nodes and controllers the tests hand to fields: declared before the host, so they
    // outlive its tree.
    std::deque<FocusNode> nodes;
    std::deque<TextEditingController> controllers;
    HeadlessHost host{{800, 700}};
};

} // namespace toolkit::testing
