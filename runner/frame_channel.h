#pragma once

// The runner side of the window-frame channel "corvane/frame".
//
// Methods the application code calls: "frame" (the window's [x, y, width, height]), "screens"
// (the monitors' work areas, the primary first), "setFrame" ([x, y, width, height]) and
// "setMaximized" ([x, y, width, height]: the window is maximised, and takes that frame when it is
// unmaximised). A frame asked for while the window is maximised, full screen or not mapped is kept
// pending (a newer one replaces it) and the window is unmaximised, unless the frame is for a
// maximised window; the first configure or window-state event that finds the window mapped and
// neither maximised nor full screen applies it. An applied frame is moved, and made smaller where
// needed, so that the window manager's frame around the window (title bar and edges) stays inside
// the work area it overlaps most. After each applied frame a 400 ms re-check asks for the size up
// to twice more when the window manager did not give it, or fits the window in again when the
// frame it has by then leaves the work area, or puts it back when the window manager placed it
// elsewhere; a window that has stood at the applied frame and was moved since was moved by the
// user, and stays where it is.
// Events sent to the application code: "moved" (the frame, on every configure event while the
// window is mapped and neither maximised nor full screen: the frame to give it back unmaximised),
// "maximized" (true or false, whenever the window manager maximises the mapped window or gives it
// back its size) and "log" (diagnostics, only with logging on).
//
// "setFrame" and "setMaximized" refuse, with the error "args", anything but four finite numbers
// with a positive size that lie inside the window coordinate range, before any conversion to
// integers.

#include "base/clock.h"
#include "runner/frame_window.h"
#include "toolkit/host/method_channel.h"

#include <optional>
#include <string>

namespace runner {

class FrameChannel {
public:
    static constexpr const char* kChannelName = "corvane/frame";
    /// Window coordinates are 16-bit signed on X11, so no monitor layout reaches beyond this.
    static constexpr double kCoordinateLimit = 32767;
    static constexpr base::Duration kCheckInterval = std::chrono::milliseconds(400);
    static constexpr int kCheckTries = 2;

    enum class Logging { off, on };

    /// Registers the platform handler of the channel on `registry` until destroyed.
    FrameChannel(FrameWindow& window, Logging logging,
                 toolkit::ChannelRegistry& registry = toolkit::ChannelRegistry::instance());
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    /// Logging is on when the environment variable CORVANE_FRAME_DEBUG is set (even empty).
    static Logging loggingFromEnvironment();

    void handleCall(const toolkit::MethodCall& call, const toolkit::MethodReply& reply);
    /// The window's frame as a list of four doubles.
    base::Value windowFrame() const;
    /// The window's "configure-event", with the event's size.
    void configured(int eventWidth, int eventHeight);
    /// The window's "window-state-event".
    void stateChanged(unsigned newState, unsigned changedMask);

    const std::optional<FrameRect>& pendingFrame() const { return pending_; }
    bool isChecking() const { return check_.has_value(); }

private:
    struct FrameCheck {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int triesLeft = kCheckTries;
        bool stood = false; // a configure event has shown the window at this frame
    };

    /// The state, taken as maximised while the window is not mapped.
    unsigned effectiveState() const;
    bool canApplyNow() const;
    base::Value screens() const;
    void setFrame(const FrameRect& frame);
    void setMaximized(const FrameRect& frame);
    void applyFrame(const FrameRect& frame);
    void applyPending();
    void check();
    /// Moves the window in again, and makes the asked size smaller where needed, when the window
    /// manager's frame around it leaves the work area (a window unmaximised a moment before the
    /// apply still had the maximised window's narrower frame then), or back to the asked place
    /// when the window manager put it elsewhere (one that places a window as it is unmaximised).
    /// A window the user moved after it stood at the applied frame is left where it is. Whether it
    /// did; each counts as a try.
    bool refit();
    void log(const std::string& message);

    FrameWindow& window_;
    toolkit::MethodChannel channel_;
    bool logging_;
    std::optional<FrameRect> pending_;
    std::optional<FrameCheck> check_;
    base::Timer checkTimer_;
};

} // namespace runner
