/*
 * Names keys, builds key events with the text they type, and keeps track of the keys held down.
 * Labels and text both rest on the split of key ids: ids below kSpecialBase are characters and can
 * be encoded directly, the others need a row in the label table. The three KeyEvent helpers share
 * one builder, and HardwareKeyboard turns a stream of down and up events into two collections,
 * from which the modifier queries are answered.
 */
#include "toolkit/focus/keyboard_key.h"

#include "base/log.h"
#include "toolkit/focus/focus_manager.h"

#include <algorithm>
#include <utility>

namespace toolkit {

namespace {

struct NamedKey {
    LogicalKeyboardKey key;
    const char* label;
};

// Searched from the top by keyLabel. Letters and digits have no row, since their label follows
// from the id; a new key at or above kSpecialBase needs one, or its label is empty.
constexpr NamedKey kNamedKeys[] = {
    {LogicalKeyboardKey::space, "Space"},
    {LogicalKeyboardKey::minus, "-"},
    {LogicalKeyboardKey::equal, "="},
    {LogicalKeyboardKey::comma, ","},
    {LogicalKeyboardKey::period, "."},
    {LogicalKeyboardKey::slash, "/"},
    {LogicalKeyboardKey::backslash, "\\"},
    {LogicalKeyboardKey::semicolon, ";"},
    {LogicalKeyboardKey::quote, "'"},
    {LogicalKeyboardKey::backquote, "`"},
    {LogicalKeyboardKey::bracketLeft, "["},
    {LogicalKeyboardKey::bracketRight, "]"},
    {LogicalKeyboardKey::enter, "Enter"},
    {LogicalKeyboardKey::numpadEnter, "Numpad Enter"},
    {LogicalKeyboardKey::escape, "Escape"},
    {LogicalKeyboardKey::tab, "Tab"},
    {LogicalKeyboardKey::backspace, "Backspace"},
    {LogicalKeyboardKey::delete_, "Delete"},
    {LogicalKeyboardKey::insert, "Insert"},
    {LogicalKeyboardKey::arrowLeft, "Arrow Left"},
    {LogicalKeyboardKey::arrowRight, "Arrow Right"},
    {LogicalKeyboardKey::arrowUp, "Arrow Up"},
    {LogicalKeyboardKey::arrowDown, "Arrow Down"},
    {LogicalKeyboardKey::home, "Home"},
    {LogicalKeyboardKey::end, "End"},
    {LogicalKeyboardKey::pageUp, "Page Up"},
    {LogicalKeyboardKey::pageDown, "Page Down"},
    {LogicalKeyboardKey::select, "Select"},
    {LogicalKeyboardKey::contextMenu, "Context Menu"},
    {LogicalKeyboardKey::f1, "F1"},
    {LogicalKeyboardKey::f2, "F2"},
    {LogicalKeyboardKey::f3, "F3"},
    {LogicalKeyboardKey::f4, "F4"},
    {LogicalKeyboardKey::f5, "F5"},
    {LogicalKeyboardKey::f6, "F6"},
    {LogicalKeyboardKey::f7, "F7"},
    {LogicalKeyboardKey::f8, "F8"},
    {LogicalKeyboardKey::f9, "F9"},
    {LogicalKeyboardKey::f10, "F10"},
    {LogicalKeyboardKey::f11, "F11"},
    {LogicalKeyboardKey::f12, "F12"},
    {LogicalKeyboardKey::shiftLeft, "Shift Left"},
    {LogicalKeyboardKey::shiftRight, "Shift Right"},
    {LogicalKeyboardKey::controlLeft, "Control Left"},
    {LogicalKeyboardKey::controlRight, "Control Right"},
    {LogicalKeyboardKey::altLeft, "Alt Left"},
    {LogicalKeyboardKey::altRight, "Alt Right"},
    {LogicalKeyboardKey::metaLeft, "Meta Left"},
    {LogicalKeyboardKey::metaRight, "Meta Right"},
    {LogicalKeyboardKey::capsLock, "Caps Lock"},
    {LogicalKeyboardKey::mediaPlay, "Media Play"},
    {LogicalKeyboardKey::mediaPause, "Media Pause"},
    {LogicalKeyboardKey::mediaPlayPause, "Media Play Pause"},
    {LogicalKeyboardKey::mediaStop, "Media Stop"},
    {LogicalKeyboardKey::mediaRewind, "Media Rewind"},
    {LogicalKeyboardKey::mediaFastForward, "Media Fast Forward"},
    {LogicalKeyboardKey::mediaTrackNext, "Media Track Next"},
    {LogicalKeyboardKey::mediaTrackPrevious, "Media Track Previous"},
    {LogicalKeyboardKey::info, "Info"},
    {LogicalKeyboardKey::channelUp, "Channel Up"},
    {LogicalKeyboardKey::channelDown, "Channel Down"},
    {LogicalKeyboardKey::goBack, "Go Back"},
    {LogicalKeyboardKey::gameButtonA, "Game Button A"},
};

bool isShiftKey(LogicalKeyboardKey k) {
    return k == LogicalKeyboardKey::shiftLeft || k == LogicalKeyboardKey::shiftRight;
}
bool isControlKey(LogicalKeyboardKey k) {
    return k == LogicalKeyboardKey::controlLeft || k == LogicalKeyboardKey::controlRight;
}
bool isAltKey(LogicalKeyboardKey k) { return k == LogicalKeyboardKey::altLeft || k == LogicalKeyboardKey::altRight; }
bool isMetaKey(LogicalKeyboardKey k) { return k == LogicalKeyboardKey::metaLeft || k == LogicalKeyboardKey::metaRight; }

// Encodes one code point in one to four bytes: the lead byte carries the length and the top bits,
// and each further byte carries six bits. For U+20AC the three-byte branch gives 0xE0|2, 0x80|2
// and 0x80|0x2C, which is E2 82 AC.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

KeyEvent makeEvent(KeyEventType type, LogicalKeyboardKey key, KeyModifiers modifiers) {
    // physicalKey and timeStamp keep their zero defaults, so such an event changes only the
    // logical keys of a HardwareKeyboard.
    KeyEvent event;
    event.type = type;
    event.logicalKey = key;
    event.modifiers = modifiers;
    // The three flags are tested at once: a single one of them is enough to make the key a
    // shortcut that types no text.
    const bool plain = !hasModifier(modifiers, KeyModifiers::control | KeyModifiers::alt | KeyModifiers::meta);
    // The empty key has id 0 and passes isPrintable, so it is ruled out separately.
    if (type != KeyEventType::up && plain && key.isPrintable() && key.keyId != 0) {
        auto c = static_cast<char32_t>(key.keyId);
        // Shift changes only the letters a to z: keyA gives "A", but digit1 still gives "1",
        // because the shifted character of other keys depends on the layout.
        if (hasModifier(modifiers, KeyModifiers::shift) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        event.character = utf8(c);
    }
    return event;
}

} // namespace

std::string LogicalKeyboardKey::keyLabel() const {
    // The table goes before the character rules, so that space is labelled "Space" and not with a
    // blank.
    for (const auto& named : kNamedKeys) {
        if (named.key == *this) return named.label;
    }
    // Ids hold the lower-case letter while labels show the upper-case one: 0x6B ('k') becomes 0x4B
    // ("K").
    if (keyId >= 'a' && keyId <= 'z') return std::string(1, static_cast<char>(keyId - 'a' + 'A'));
    if (isPrintable() && keyId != 0) return utf8(static_cast<char32_t>(keyId));
    return "";
}

bool LogicalKeyboardKey::isModifier() const {
    // Caps Lock counts as a modifier key here, although KeyModifiers has no flag for it and
    // modifiers() does not report it.
    return isShiftKey(*this) || isControlKey(*this) || isAltKey(*this) || isMetaKey(*this) || *this == capsLock;
}

LogicalKeyboardKey LogicalKeyboardKey::fromCharacter(char32_t character) {
    // 0x10FFFF is the last Unicode code point; a value above it, like 0, gives the empty key.
    if (character == 0 || character > 0x10FFFF) return {};
    // Both cases must give one id, or a lookup by keyQ would miss 'Q': 0x51 becomes 0x71.
    if (character >= 'A' && character <= 'Z') character = character - 'A' + 'a';
    return {character};
}

KeyEvent KeyEvent::down(LogicalKeyboardKey key, KeyModifiers modifiers) {
    return makeEvent(KeyEventType::down, key, modifiers);
}
KeyEvent KeyEvent::repeat(LogicalKeyboardKey key, KeyModifiers modifiers) {
    return makeEvent(KeyEventType::repeat, key, modifiers);
}
KeyEvent KeyEvent::up(LogicalKeyboardKey key, KeyModifiers modifiers) {
    return makeEvent(KeyEventType::up, key, modifiers);
}

void HardwareKeyboard::handleKeyEvent(const KeyEvent& event) {
    if (event.isRepeat()) return;
    // Code 0 means that no physical key was reported, so it is not stored.
    const bool hasPhysical = event.physicalKey.code != 0;
    // Found once for both branches; the iterator stays valid because physical_ is not changed
    // before it is used.
    auto physical = std::find(physical_.begin(), physical_.end(), event.physicalKey);
    if (event.isDown()) {
        // insert reports false for a key already in the set, which stays as it was.
        if (!logical_.insert(event.logicalKey).second)
            base::log("HardwareKeyboard", "A key went down while already held: " + event.logicalKey.keyLabel() + ".");
        // Each code is stored at most once, so the single erase on the up event is enough to clear
        // it.
        if (hasPhysical && physical == physical_.end()) physical_.push_back(event.physicalKey);
        return;
    }
    if (logical_.erase(event.logicalKey) == 0)
        base::log("HardwareKeyboard", "A key went up that was not held: " + event.logicalKey.keyLabel() + ".");
    // Runs even when the logical key was not held, so the physical code is still cleared if the up
    // event names another logical key than the down event did.
    if (hasPhysical && physical != physical_.end()) physical_.erase(physical);
}

void HardwareKeyboard::clearState() {
    logical_.clear();
    physical_.clear();
}

bool HardwareKeyboard::isPhysicalKeyPressed(PhysicalKeyboardKey key) const {
    return std::find(physical_.begin(), physical_.end(), key) != physical_.end();
}

// The two sides are tracked apart, so letting go of one shift key while the other is down still
// counts as pressed.
bool HardwareKeyboard::isShiftPressed() const {
    return isLogicalKeyPressed(LogicalKeyboardKey::shiftLeft) || isLogicalKeyPressed(LogicalKeyboardKey::shiftRight);
}
bool HardwareKeyboard::isControlPressed() const {
    return isLogicalKeyPressed(LogicalKeyboardKey::controlLeft) ||
           isLogicalKeyPressed(LogicalKeyboardKey::controlRight);
}
bool HardwareKeyboard::isAltPressed() const {
    return isLogicalKeyPressed(LogicalKeyboardKey::altLeft) || isLogicalKeyPressed(LogicalKeyboardKey::altRight);
}
bool HardwareKeyboard::isMetaPressed() const {
    return isLogicalKeyPressed(LogicalKeyboardKey::metaLeft) || isLogicalKeyPressed(LogicalKeyboardKey::metaRight);
}

// Built from the held keys, not from the flags of the last event. With shiftLeft and controlRight
// held, 1 | 2 gives 3.
KeyModifiers HardwareKeyboard::modifiers() const {
    KeyModifiers m = KeyModifiers::none;
    if (isShiftPressed()) m = m | KeyModifiers::shift;
    if (isControlPressed()) m = m | KeyModifiers::control;
    if (isAltPressed()) m = m | KeyModifiers::alt;
    if (isMetaPressed()) m = m | KeyModifiers::meta;
    return m;
}

HardwareKeyboard& HardwareKeyboard::instance() { return FocusManager::instance().keyboard(); }

} // namespace toolkit
