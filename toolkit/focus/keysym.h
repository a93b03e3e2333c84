#pragma once

// Conversion from X keysyms (the key values GDK reports) and GDK modifier state bits to our
// logical keys and modifiers, without any GDK header, for the GTK host to fill a KeyEvent.

#include "toolkit/focus/keyboard_key.h"

#include <cstdint>

namespace toolkit {

/// The logical key of an X keysym (letters fold to lower case, keypad keys with a plain twin
/// become the twin, Super counts as Meta, the left tab GTK sends with Shift is Tab). An empty
/// key (id 0) for keysyms without one.
LogicalKeyboardKey logicalKeyFromKeysym(std::uint32_t keysym);

/// Shift, Control, Alt (Mod1) and Super/Meta from a GDK modifier state.
KeyModifiers modifiersFromGdkState(std::uint32_t state);

} // namespace toolkit
