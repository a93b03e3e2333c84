#pragma once

// The focus module: key events and pressed-key state (keyboard_key.h), keys from X keysyms
// and GDK modifier bits (keysym.h), the focus tree, its
// manager and traversal (focus_manager.h), the Focus and FocusScope widgets (focus_widgets.h),
// and shortcuts bound to intents and actions (shortcuts.h).

#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/focus/keysym.h"
#include "toolkit/focus/shortcuts.h"
