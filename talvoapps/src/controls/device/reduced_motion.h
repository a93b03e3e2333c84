#pragma once

// ReducedMotion: whether the platform asks for less animation, as a live reading. The host says
// how to read the platform's setting and how to hear of its changes (`ReducedMotion::source`; the
// GTK host reads "gtk-enable-animations"); without a source the reading stays false.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/notifier.h"

#include "base/hook.h"

#include <functional>

namespace talvoapps {

class ReducedMotion {
public:
    struct Source {
        /// Whether the platform asks to disable animations now.
        std::function<bool()> read;
        /// Registers a callback run whenever the platform's setting may have changed.
        std::function<void(std::function<void()> changed)> observe;
    };
    static base::Hook<Source>& source();

    /// The live notifier: the first call registers the observer (once per process); every call
    /// reads the setting again.
    static const RyxVariablePtr& reading();
    static bool now();
};

} // namespace talvoapps
