/*
 * Answers questions about one GtkWindow and passes requests on to it through the FrameWindow
 * interface. Queries read GTK or GDK afresh at each call, so nothing here can go stale; those that
 * need the GDK window give a fixed answer while there is none. The frame's thickness comes from
 * the window manager's property first and from measured rectangles only when that property gives
 * nothing. Requests such as move and maximize return before the window manager has acted, so their
 * outcome has to be read back later.
 */
#include "runner/gtk_frame_window.h"

#include <gtk/gtk.h>

#include <optional>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace runner {

GtkFrameWindow::~GtkFrameWindow() = default;

// The GDK window exists only once the widget is realised, so both conditions are tested.
bool GtkFrameWindow::isMapped() const {
    return gtk_widget_get_window(GTK_WIDGET(window_)) && gtk_widget_get_mapped(GTK_WIDGET(window_));
}

unsigned GtkFrameWindow::state() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // Before there is a GDK window there are no flags to read; the window then counts as
    // maximised, not as one at its normal size.
    return gdk ? unsigned(gdk_window_get_state(gdk)) : kStateMaximized;
}

int GtkFrameWindow::x() const {
    int x = 0;
    gtk_window_get_position(window_, &x, nullptr);
    return x;
}

int GtkFrameWindow::y() const {
    int y = 0;
    gtk_window_get_position(window_, nullptr, &y);
    return y;
}

IntSize GtkFrameWindow::size() const {
    IntSize s;
    gtk_window_get_size(window_, &s.width, &s.height);
    return s;
}

// The size GDK holds for the window, which can differ from size() and allocation() while a resize
// is under way. It is 0x0 before the window is realised.
IntSize GtkFrameWindow::gdkSize() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return {};
    return {gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
}

IntSize GtkFrameWindow::allocation() const {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(window_), &a);
    return {a.width, a.height};
}

IntSize GtkFrameWindow::minimumSize() const {
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(GTK_WIDGET(window_), &minimum, nullptr);
    return {minimum.width, minimum.height};
}

bool GtkFrameWindow::isWayland() const {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)));
#else
    return false;
#endif
}

namespace {

/// The window manager's own account of the frame it draws round `gdk` (_NET_FRAME_EXTENTS: left,
/// right, top, bottom), which holds while the frame is being resized, unlike the frame's rectangle.
std::optional<FrameInsets> frameExtents(GdkWindow* gdk) {
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                          gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type, &format, &length, &data))
        return std::nullopt;
    std::optional<FrameInsets> insets;
    // Asked for in bytes of the property (four items of 32 bits), they come as the C library's longs.
    if (format == 32 && length >= gint(4 * sizeof(long))) {
        // GDK hands 32-bit items over as longs, so on a 64-bit system the four values fill 32
        // bytes, not 16, and reading them as 32-bit integers would give wrong numbers.
        const long* item = reinterpret_cast<const long*>(data);
        // The property's order is left, right, top, bottom, while FrameInsets takes left, top,
        // right, bottom, hence items 0, 2, 1, 3. A negative item discards the whole answer.
        if (item[0] >= 0 && item[1] >= 0 && item[2] >= 0 && item[3] >= 0)
            insets = FrameInsets{int(item[0]), int(item[2]), int(item[1]), int(item[3])};
    }
    g_free(data);
    return insets;
}

} // namespace

FrameInsets GtkFrameWindow::decorations() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk || !isMapped() || isWayland()) return {};
    if (std::optional<FrameInsets> extents = frameExtents(gdk)) return *extents;
    // The frame's rectangle on the root window against the window's own.
    GdkRectangle outer;
    gdk_window_get_frame_extents(gdk, &outer);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int width = gdk_window_get_width(gdk);
    const int height = gdk_window_get_height(gdk);
    // A frame at 100,50 of 802x625 round a window at 101,70 of 800x600 gives left 1, top 20, right
    // 902 - 901 = 1 and bottom 675 - 670 = 5.
    FrameInsets insets{x - outer.x, y - outer.y, outer.x + outer.width - (x + width),
                       outer.y + outer.height - (y + height)};
    // The rectangles are read one after the other and may not match during a resize; a negative
    // edge shows that, and no frame is reported then.
    if (insets.left < 0 || insets.top < 0 || insets.right < 0 || insets.bottom < 0) return {};
    return insets;
}

std::vector<FrameRect> GtkFrameWindow::workAreas() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    std::vector<FrameRect> areas;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkRectangle r;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
        areas.push_back({double(r.x), double(r.y), double(r.width), double(r.height)});
    }
    return areas;
}

// The index counts monitors in the same order as workAreas(), so it can be used to pick an entry
// of that list. It is empty when the display names no primary monitor.
std::optional<int> GtkFrameWindow::primaryMonitor() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary) return std::nullopt;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (gdk_display_get_monitor(display, i) == primary) return i;
    }
    return std::nullopt;
}

void GtkFrameWindow::move(int x, int y) { gtk_window_move(window_, x, y); }
void GtkFrameWindow::resize(int width, int height) { gtk_window_resize(window_, width, height); }
void GtkFrameWindow::queueResize() { gtk_widget_queue_resize(GTK_WIDGET(window_)); }
void GtkFrameWindow::unfullscreen() { gtk_window_unfullscreen(window_); }
void GtkFrameWindow::unmaximize() { gtk_window_unmaximize(window_); }
void GtkFrameWindow::maximize() { gtk_window_maximize(window_); }

} // namespace runner
