/*
 * Defines keys as small comparable ids, events as plain values that carry them, and a class that
 * stores the ids of the keys held. A logical id is either a character or a number counted up from
 * kSpecialBase, and this split decides how a key gets its label and whether it types text.
 * Modifiers come in two forms: flags inside each event, and the state derived from the held keys
 * in HardwareKeyboard. The two need not agree, as the flags stay with the event while the held
 * keys move on.
 */
#pragma once

// Keys and key events: logical keys (what the key means, layout applied), physical key codes
// (where it sits, as the platform reports it), modifier flags, the KeyEvent a host fills from
// its platform events, and HardwareKeyboard, the set of keys held down right now.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace toolkit {

/// A key by meaning. Printable keys use the lower-case Unicode code point of the key's
/// character ('a', '1', ' '); other keys use ids above kSpecialBase.
struct LogicalKeyboardKey {
    // Two to the power of 32, one more than the largest 32-bit value, so no char32_t can collide
    // with a special key. This is also why keyId needs 64 bits.
    static constexpr std::uint64_t kSpecialBase = 0x100000000ULL;

    // Zero is the empty key, which fromCharacter returns when there is no key for its input.
    std::uint64_t keyId = 0;

    constexpr bool operator==(const LogicalKeyboardKey&) const = default;
    /// A readable name: "A", "1", "Enter", "Arrow Left", "F5", "Control Left".
    std::string keyLabel() const;
    // True for both sides of shift, control, alt and meta, and for Caps Lock.
    bool isModifier() const;
    // A test of the range only: keyA (0x61) passes and enter (kSpecialBase + 1) does not, but the
    // empty key passes too, so callers that want text must also check that keyId is not 0.
    bool isPrintable() const { return keyId < kSpecialBase; }
    /// The key for a character (letters fold to lower case); an empty key for none.
    static LogicalKeyboardKey fromCharacter(char32_t character);

    // Only declared here, because the struct is still incomplete at this point and cannot hold
    // constexpr values of its own type; the definitions follow at the end. A new key needs a line
    // in both places.
    static const LogicalKeyboardKey keyA, keyB, keyC, keyD, keyE, keyF, keyG, keyH, keyI, keyJ, keyK, keyL, keyM, keyN,
        keyO, keyP, keyQ, keyR, keyS, keyT, keyU, keyV, keyW, keyX, keyY, keyZ;
    static const LogicalKeyboardKey digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9;
    // These are printable, so events made for them by the helpers carry their character as text.
    static const LogicalKeyboardKey space, minus, equal, comma, period, slash, backslash, semicolon, quote, backquote,
        bracketLeft, bracketRight;
    // Tab, enter and the like do have ASCII codes but get special ids, so they type no text. A
    // host has to map them by itself: fromCharacter('\t') gives id 9, which is not equal to tab.
    // The two enter keys also differ, so a handler for both must test both.
    static const LogicalKeyboardKey enter, numpadEnter, escape, tab, backspace, delete_, insert, arrowLeft, arrowRight,
        arrowUp, arrowDown, home, end, pageUp, pageDown, select, contextMenu;
    static const LogicalKeyboardKey f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12;
    // Left and right are separate keys; code that does not care about the side should use the
    // KeyModifiers flags or the queries of HardwareKeyboard.
    static const LogicalKeyboardKey shiftLeft, shiftRight, controlLeft, controlRight, altLeft, altRight, metaLeft,
        metaRight, capsLock;
    // Remote-control, media and game-controller keys.
    static const LogicalKeyboardKey mediaPlay, mediaPause, mediaPlayPause, mediaStop, mediaRewind, mediaFastForward,
        mediaTrackNext, mediaTrackPrevious, info, channelUp, channelDown, goBack, gameButtonA;
};

// Hashes the one field that operator== compares, so equal keys have equal hashes, as unordered_set
// requires.
struct LogicalKeyboardKeyHash {
    std::size_t operator()(const LogicalKeyboardKey& key) const { return std::hash<std::uint64_t>()(key.keyId); }
};

/// A key by position: the platform's hardware key code (GDK's hardware keycode on Linux).
struct PhysicalKeyboardKey {
    // Zero stands for no code; HardwareKeyboard does not record it.
    std::uint32_t code = 0;
    constexpr bool operator==(const PhysicalKeyboardKey&) const = default;
};

/// Modifier flags as a bit set.
enum class KeyModifiers : unsigned char {
    // Each flag has a bit of its own, so sets combine without loss: shift with meta is 1 | 8 = 9.
    // A new flag must take the next free power of two.
    none = 0,
    shift = 1,
    control = 2,
    alt = 4,
    meta = 8,
};
// A scoped enum has no built-in bit operators, so the values are combined as integers and cast
// back.
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
// Given several flags, it is true when at least one of them is set, not only when all are: for
// shift|alt (5) and control|alt (6), 5 & 6 leaves 4, so the answer is true. Asking for none is
// always false.
constexpr bool hasModifier(KeyModifiers set, KeyModifiers flag) { return (set & flag) != KeyModifiers::none; }

enum class KeyEventType { down, repeat, up };

/// One key event, as a host delivers it.
struct KeyEvent {
    // A default event is a down of the empty key, so a host has to set the type for repeats and
    // ups.
    KeyEventType type = KeyEventType::down;
    LogicalKeyboardKey logicalKey;
    // Stays 0 in events made by the helpers below.
    PhysicalKeyboardKey physicalKey;
    std::string character;                       ///< UTF-8 text the key types (down and repeat only); empty for none
    KeyModifiers modifiers = KeyModifiers::none; ///< modifiers held when the event happened
    std::chrono::microseconds timeStamp{0};

    // False for repeats: a handler that should go on acting while a key is held must check
    // isRepeat as well.
    bool isDown() const { return type == KeyEventType::down; }
    bool isRepeat() const { return type == KeyEventType::repeat; }
    bool isUp() const { return type == KeyEventType::up; }
    // Reads the flags stored in this event, not the keyboard's present state, so the answer stays
    // the same however late the event is handled.
    bool shift() const { return hasModifier(modifiers, KeyModifiers::shift); }
    bool control() const { return hasModifier(modifiers, KeyModifiers::control); }
    bool alt() const { return hasModifier(modifiers, KeyModifiers::alt); }
    bool meta() const { return hasModifier(modifiers, KeyModifiers::meta); }

    /// Test and host helpers; `character` defaults to the key's own text for printable keys
    /// (upper case with shift) when no control, alt or meta is held.
    static KeyEvent down(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none);
    // Carries the same text as down, so a held letter goes on typing.
    static KeyEvent repeat(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none);
    // Leaves the character empty even for printable keys, so text is not typed twice by one key
    // press.
    static KeyEvent up(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none);
};

/// The keys held down now, kept from the events the focus manager dispatches. A down of a key
/// already held and an up of a key not held are tolerated (focus changes and lost grabs cause
/// them) and only logged.
class HardwareKeyboard {
public:
    /// Updates the pressed set; repeats change nothing.
    void handleKeyEvent(const KeyEvent& event);
    /// Forgets every pressed key (the window lost the keyboard).
    void clearState();

    // Asks for this exact key: shiftLeft is not reported when only shiftRight is held.
    bool isLogicalKeyPressed(LogicalKeyboardKey key) const { return logical_.count(key) != 0; }
    // Searches the codes one by one; code 0 is never found, as it is never stored.
    bool isPhysicalKeyPressed(PhysicalKeyboardKey key) const;
    // The reference is to the live set. A later down, up or clearState changes it and can
    // invalidate iterators, so take a copy if events may arrive while looping.
    const std::unordered_set<LogicalKeyboardKey, LogicalKeyboardKeyHash>& logicalKeysPressed() const {
        return logical_;
    }
    // True when either side is held; modifiers() is put together from this and the next three.
    bool isShiftPressed() const;
    bool isControlPressed() const;
    bool isAltPressed() const;
    bool isMetaPressed() const;
    /// The modifiers held, from the pressed set.
    KeyModifiers modifiers() const;

    /// The keyboard of the current focus manager.
    static HardwareKeyboard& instance();

private:
    // Holds each key once and in no particular order, so a repeated down leaves no second entry
    // for the up event to miss.
    std::unordered_set<LogicalKeyboardKey, LogicalKeyboardKeyHash> logical_;
    // Codes in the order they were pressed, without duplicates. A linear search suits the few keys
    // held at one time and needs no hash for PhysicalKeyboardKey.
    std::vector<PhysicalKeyboardKey> physical_;
};

// Key constants (constant-initialised, usable from other static initialisers).
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyA{0x61};
// The letters run without gaps from 0x61 to 0x7a, which the range tests in keyLabel and in the
// event helpers rely on. For keyB, 0x62 - 0x61 + 0x41 gives 0x42, the label "B".
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyB{0x62};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyC{0x63};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyD{0x64};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyE{0x65};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyF{0x66};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyG{0x67};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyH{0x68};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyI{0x69};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyJ{0x6a};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyK{0x6b};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyL{0x6c};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyM{0x6d};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyN{0x6e};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyO{0x6f};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyP{0x70};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyQ{0x71};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyR{0x72};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyS{0x73};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyT{0x74};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyU{0x75};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyV{0x76};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyW{0x77};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyX{0x78};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyY{0x79};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::keyZ{0x7a};
// The digits are the ASCII codes of '0' to '9'. They have no row in the label table; digit7 (0x37)
// is encoded as it stands and gives "7".
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit0{0x30};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit1{0x31};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit2{0x32};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit3{0x33};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit4{0x34};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit5{0x35};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit6{0x36};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit7{0x37};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit8{0x38};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::digit9{0x39};
// Printable, so a down event made for it types " ", while its label comes from the table as
// "Space".
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::space{0x20};
// Punctuation keys carry the ASCII code of the character they are named after. A character without
// a constant here still makes a valid key: fromCharacter('+') gives id 0x2b, which is not the key
// equal (0x3d).
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::minus{0x2d};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::equal{0x3d};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::comma{0x2c};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::period{0x2e};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::slash{0x2f};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::backslash{0x5c};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::semicolon{0x3b};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::quote{0x27};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::backquote{0x60};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::bracketLeft{0x5b};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::bracketRight{0x5d};
// Special ids have no meaning beyond being different. Two keys with the same number would compare
// equal, share one entry in the pressed set, and both get the label of the first matching row.
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::enter{LogicalKeyboardKey::kSpecialBase + 1};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::numpadEnter{LogicalKeyboardKey::kSpecialBase + 2};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::escape{LogicalKeyboardKey::kSpecialBase + 3};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::tab{LogicalKeyboardKey::kSpecialBase + 4};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::backspace{LogicalKeyboardKey::kSpecialBase + 5};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::delete_{LogicalKeyboardKey::kSpecialBase + 6};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::insert{LogicalKeyboardKey::kSpecialBase + 7};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::arrowLeft{LogicalKeyboardKey::kSpecialBase + 8};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::arrowRight{LogicalKeyboardKey::kSpecialBase + 9};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::arrowUp{LogicalKeyboardKey::kSpecialBase + 10};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::arrowDown{LogicalKeyboardKey::kSpecialBase + 11};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::home{LogicalKeyboardKey::kSpecialBase + 12};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::end{LogicalKeyboardKey::kSpecialBase + 13};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::pageUp{LogicalKeyboardKey::kSpecialBase + 14};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::pageDown{LogicalKeyboardKey::kSpecialBase + 15};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::select{LogicalKeyboardKey::kSpecialBase + 16};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::contextMenu{LogicalKeyboardKey::kSpecialBase + 17};
// The function keys are numbered in a row, so f5 is f1 + 4, that is 18 + 4 = 22.
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f1{LogicalKeyboardKey::kSpecialBase + 18};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f2{LogicalKeyboardKey::kSpecialBase + 19};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f3{LogicalKeyboardKey::kSpecialBase + 20};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f4{LogicalKeyboardKey::kSpecialBase + 21};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f5{LogicalKeyboardKey::kSpecialBase + 22};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f6{LogicalKeyboardKey::kSpecialBase + 23};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f7{LogicalKeyboardKey::kSpecialBase + 24};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f8{LogicalKeyboardKey::kSpecialBase + 25};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f9{LogicalKeyboardKey::kSpecialBase + 26};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f10{LogicalKeyboardKey::kSpecialBase + 27};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f11{LogicalKeyboardKey::kSpecialBase + 28};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::f12{LogicalKeyboardKey::kSpecialBase + 29};
// Modifier keys start a block of their own at 0x100, which leaves 30 to 0xff free for more keys
// after f12.
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::shiftLeft{LogicalKeyboardKey::kSpecialBase + 0x100};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::shiftRight{LogicalKeyboardKey::kSpecialBase + 0x101};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::controlLeft{LogicalKeyboardKey::kSpecialBase + 0x102};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::controlRight{LogicalKeyboardKey::kSpecialBase + 0x103};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::altLeft{LogicalKeyboardKey::kSpecialBase + 0x104};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::altRight{LogicalKeyboardKey::kSpecialBase + 0x105};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::metaLeft{LogicalKeyboardKey::kSpecialBase + 0x106};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::metaRight{LogicalKeyboardKey::kSpecialBase + 0x107};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::capsLock{LogicalKeyboardKey::kSpecialBase + 0x108};
// Remote-control, media and controller keys start at 0x200, leaving 0x109 to 0x1ff free after
// capsLock.
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaPlay{LogicalKeyboardKey::kSpecialBase + 0x200};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaPause{LogicalKeyboardKey::kSpecialBase + 0x201};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaPlayPause{LogicalKeyboardKey::kSpecialBase + 0x202};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaStop{LogicalKeyboardKey::kSpecialBase + 0x203};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaRewind{LogicalKeyboardKey::kSpecialBase + 0x204};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaFastForward{LogicalKeyboardKey::kSpecialBase + 0x205};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaTrackNext{LogicalKeyboardKey::kSpecialBase + 0x206};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::mediaTrackPrevious{LogicalKeyboardKey::kSpecialBase + 0x207};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::info{LogicalKeyboardKey::kSpecialBase + 0x208};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::channelUp{LogicalKeyboardKey::kSpecialBase + 0x209};
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::channelDown{LogicalKeyboardKey::kSpecialBase + 0x20a};
// Differs from escape and backspace, so code that treats them alike has to test for each one.
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::goBack{LogicalKeyboardKey::kSpecialBase + 0x20b};
// The highest id in use; the next key of this block can take 0x20d.
inline constexpr LogicalKeyboardKey LogicalKeyboardKey::gameButtonA{LogicalKeyboardKey::kSpecialBase + 0x20c};

} // namespace toolkit
