#pragma once

// WindowMemory: the program's window comes back where the developer left it.
//
// The runner reports on the channel "corvane/frame" every change of the frame of the window at its
// own size ("moved" with [x, y, w, h]) and whether the window manager has it maximised
// ("maximized" with true or false). The last frame and state reported are stored, 400 ms after the
// movement stopped, as the JSON text of `WindowFrame::toJson` with "maximized" beside under the
// preference "window_frame.v1"; a save still pending when the program ends is written by `flush`
// on the way out. At start the stored frame is fitted onto the screens the runner reports
// ("screens") and applied ("setFrame"), or kept for the window opened maximised to take when the
// user gives it back its size ("setMaximized"). Process-wide; main-thread only.

#include "base/clock.h"
#include "base/task.h"

#include <chrono>
#include <optional>

namespace base {
class Preferences;
class Value;
} // namespace base

namespace talvo_core {
struct WindowFrame;
}

namespace toolkit {
class ChannelRegistry;
}

namespace corvane {

class WindowMemory {
public:
    static constexpr const char* kChannel = "corvane/frame";
    static constexpr const char* kPreferenceKey = "window_frame.v1";
    /// The stored frame's key beside x, y, w and h: true for a window left maximised.
    static constexpr const char* kMaximizedKey = "maximized";
    static constexpr base::Duration kSaveDelay = std::chrono::milliseconds(400);
    /// At most this many runner log lines are printed per second; the rest are counted.
    static constexpr int kLogLinesPerSecond = 20;

    /// Installs the application side of the frame channel on `registry` (for the program's life:
    /// a later start replaces it), then restores the frame stored in `preferences`, which must
    /// outlive every save. A missing channel handler, a platform error or a stored text that is not
    /// a usable frame leaves the window as the runner placed it.
    static base::Task<void> start(base::Preferences& preferences, toolkit::ChannelRegistry& registry);
    /// The same on the process's channel registry.
    static base::Task<void> start(base::Preferences& preferences);
    /// Writes the pending save at once, for a program about to end: the last size the user gave
    /// the window may have been reported less than `kSaveDelay` before. Nothing when none is pending.
    static void flush();

private:
    /// Restarts the pending save with `frame`; none changes nothing.
    static void moved(const std::optional<talvo_core::WindowFrame>& frame);
    /// Restarts the pending save with the window's state; anything but a bool changes nothing.
    static void maximized(const base::Value& state);
    /// Makes the pending save of the frame and state known, unless no frame is known yet.
    static void scheduleSave();
};

} // namespace corvane
