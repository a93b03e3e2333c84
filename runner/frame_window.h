#pragma once

// What the window-frame channel needs of the runner's window. The GTK window implements it
// (GtkFrameWindow); tests use a fake. Sizes and positions are GTK window coordinates.

#include <optional>
#include <vector>

namespace runner {

struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

struct IntSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const IntSize&, const IntSize&) = default;
};

/// The window manager's frame around the window: the widths of its sides, title bar included.
struct FrameInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

/// GDK window state bits the frame logic reads.
inline constexpr unsigned kStateMaximized = 0x4;
inline constexpr unsigned kStateFullscreen = 0x10;
inline constexpr unsigned kStateMaximizedOrFullscreen = kStateMaximized | kStateFullscreen;

class FrameWindow {
public:
    virtual ~FrameWindow();

    /// Whether the window has a GDK window and is mapped.
    virtual bool isMapped() const = 0;
    /// The GDK window state bits (meaningful only while mapped).
    virtual unsigned state() const = 0;
    virtual int x() const = 0;
    virtual int y() const = 0;
    virtual IntSize size() const = 0;
    /// The GDK window's size; zero without one.
    virtual IntSize gdkSize() const = 0;
    virtual IntSize allocation() const = 0;
    /// The window's minimum preferred size.
    virtual IntSize minimumSize() const = 0;
    virtual bool isWayland() const = 0;
    /// The window manager's frame around the mapped window; none (zeros) when it is not mapped,
    /// draws its own title bar, or the display does not tell.
    virtual FrameInsets decorations() const = 0;

    /// The work areas of the display's monitors, in the display's order.
    virtual std::vector<FrameRect> workAreas() const = 0;
    /// The index of the primary monitor in `workAreas`, when the display has one.
    virtual std::optional<int> primaryMonitor() const = 0;

    virtual void move(int x, int y) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void queueResize() = 0;
    virtual void unfullscreen() = 0;
    virtual void unmaximize() = 0;
    virtual void maximize() = 0;
};

} // namespace runner
