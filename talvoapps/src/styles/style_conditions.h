#pragma once

// What the condition prefixes of a style read besides the theme and the screen: the focus scope
// above a focusable element (RyxFocusState). Watch mode and the device words come from the device
// the host describes (WearPlatform, DeviceInfo), the same that the document's device gates read.

#include "talvoapps/src/controls/element/ryx_focus_state.h"
