/*
 * Translates raw key symbols and modifier bits into the toolkit's own key and modifier values. A
 * keysym is tried against an exact table first, then against numeric ranges for function keys,
 * keypad digits and characters; whatever matches none of them becomes an empty key. Both functions
 * depend on their argument alone and keep no mutable state.
 */
#include "toolkit/focus/keysym.h"

namespace toolkit {

namespace {

struct KeysymKey {
    std::uint32_t keysym;
    LogicalKeyboardKey key;
};

using K = LogicalKeyboardKey;

// Each keysym appears once, but several may share a key: 0xff51 and its keypad twin 0xff96 both
// give arrowLeft. Keypad Enter keeps a key of its own, so shortcuts must bind it separately.
constexpr KeysymKey kKeysyms[] = {
    {0xff0d, K::enter},
    {0xff8d, K::numpadEnter},
    {0xff1b, K::escape},
    {0xff09, K::tab},
    {0xfe20, K::tab},
    {0xff08, K::backspace},
    {0xffff, K::delete_},
    {0xff9f, K::delete_},
    {0xff63, K::insert},
    {0xff9e, K::insert},
    {0xff51, K::arrowLeft},
    {0xff96, K::arrowLeft},
    {0xff52, K::arrowUp},
    {0xff97, K::arrowUp},
    {0xff53, K::arrowRight},
    {0xff98, K::arrowRight},
    {0xff54, K::arrowDown},
    {0xff99, K::arrowDown},
    {0xff50, K::home},
    {0xff95, K::home},
    {0xff57, K::end},
    {0xff9c, K::end},
    {0xff55, K::pageUp},
    {0xff9a, K::pageUp},
    {0xff56, K::pageDown},
    {0xff9b, K::pageDown},
    {0xff60, K::select},
    {0xff67, K::contextMenu},
    {0xff80, K::space},
    {0xffe1, K::shiftLeft},
    {0xffe2, K::shiftRight},
    {0xffe3, K::controlLeft},
    {0xffe4, K::controlRight},
    {0xffe5, K::capsLock},
    {0xffe7, K::metaLeft},
    {0xffe8, K::metaRight},
    {0xffe9, K::altLeft},
    {0xffea, K::altRight},
    {0xffeb, K::metaLeft},
    {0xffec, K::metaRight},
    {0xfe03, K::altRight}, // ISO level-3 shift (AltGr)
    // XF86 media keys.
    {0x1008ff14, K::mediaPlay},
    {0x1008ff31, K::mediaPause},
    {0x1008ff15, K::mediaStop},
    {0x1008ff16, K::mediaTrackPrevious},
    {0x1008ff17, K::mediaTrackNext},
    {0x1008ff3e, K::mediaRewind},
    {0x1008ff97, K::mediaFastForward},
    {0x1008ff26, K::goBack},
};

constexpr std::uint32_t kF1 = 0xffbe;
constexpr std::uint32_t kUnicodeKeysyms = 0x01000000;

} // namespace

LogicalKeyboardKey logicalKeyFromKeysym(std::uint32_t keysym) {
    for (const KeysymKey& entry : kKeysyms) {
        if (entry.keysym == keysym) return entry.key;
    }
    // The twelve keysyms are consecutive, so the offset is the array index: 0xffc0 - 0xffbe = 2
    // gives f3. The bound must equal the array length.
    if (keysym >= kF1 && keysym < kF1 + 12) {
        static constexpr const LogicalKeyboardKey* kFunctionKeys[] = {
            &K::f1, &K::f2, &K::f3, &K::f4, &K::f5, &K::f6, &K::f7, &K::f8, &K::f9, &K::f10, &K::f11, &K::f12};
        return *kFunctionKeys[keysym - kF1];
    }
    // Keypad digits type digits.
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return LogicalKeyboardKey::fromCharacter(U'0' + (keysym - 0xffb0));
    // Latin-1 keysyms are their code points; 0x01000000 + U is Unicode U.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return LogicalKeyboardKey::fromCharacter(static_cast<char32_t>(keysym));
    // The strict lower bound leaves out code point 0. For example, 0x010020ac minus 0x01000000 is
    // 0x20ac, the euro sign.
    if (keysym > kUnicodeKeysyms && keysym <= kUnicodeKeysyms + 0x10ffff)
        return LogicalKeyboardKey::fromCharacter(static_cast<char32_t>(keysym - kUnicodeKeysyms));
    return {};
}

// Bits not tested here, such as Lock (1 << 1), are dropped. Shortcut matching compares modifiers
// for equality, so a stray bit would stop a match. State 0x5 gives shift and control.
KeyModifiers modifiersFromGdkState(std::uint32_t state) {
    constexpr std::uint32_t kShiftMask = 1u << 0;
    constexpr std::uint32_t kControlMask = 1u << 2;
    constexpr std::uint32_t kMod1Mask = 1u << 3;
    constexpr std::uint32_t kSuperMask = 1u << 26;
    constexpr std::uint32_t kMetaMask = 1u << 28;
    KeyModifiers m = KeyModifiers::none;
    if (state & kShiftMask) m = m | KeyModifiers::shift;
    if (state & kControlMask) m = m | KeyModifiers::control;
    if (state & kMod1Mask) m = m | KeyModifiers::alt;
    if (state & (kSuperMask | kMetaMask)) m = m | KeyModifiers::meta;
    return m;
}

} // namespace toolkit
