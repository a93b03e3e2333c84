#include "toolkit/host/gtk_host.h"

#include "base/log.h"
#include "toolkit/painting/image.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace toolkit {
namespace {

/// Logical pixels scrolled by one wheel step (one unit of a smooth scroll delta).
constexpr double kScrollStep = 50;

std::vector<GtkHost*>& aliveHosts() {
    static std::vector<GtkHost*> hosts;
    return hosts;
}

int buttonBit(unsigned button) {
    switch (button) {
    case 1: return kPrimaryButton;
    case 2: return kTertiaryButton;
    case 3: return kSecondaryButton;
    case 8: return kBackMouseButton;
    case 9: return kForwardMouseButton;
    default: return 0;
    }
}

PointerDeviceKind deviceKindOf(GdkEvent* event) {
    GdkDevice* device = gdk_event_get_source_device(event);
    if (!device) return PointerDeviceKind::mouse;
    switch (gdk_device_get_source(device)) {
    case GDK_SOURCE_MOUSE: return PointerDeviceKind::mouse;
    case GDK_SOURCE_TOUCHPAD: return PointerDeviceKind::trackpad;
    case GDK_SOURCE_TOUCHSCREEN: return PointerDeviceKind::touch;
    case GDK_SOURCE_PEN:
    case GDK_SOURCE_ERASER: return PointerDeviceKind::stylus;
    default: return PointerDeviceKind::unknown;
    }
}

} // namespace

GtkHost* GtkHost::create() {
    GtkWidget* area = gtk_drawing_area_new();
    auto* host = new GtkHost(area);
    g_object_set_data_full(G_OBJECT(area), "toolkit-gtk-host", host, &GtkHost::onDestroy);
    return host;
}

GtkHost* GtkHost::current() {
    auto& hosts = aliveHosts();
    return hosts.empty() ? nullptr : hosts.back();
}

GtkHost::GtkHost(GtkWidget* widget) : widget_(widget), binding_(Size{0, 0}, 1, [this] { requestFrame(); }) {
    aliveHosts().push_back(this);
    // Not shown until mapped: a frame before that builds with its tickers muted.
    binding_.setVisible(false);
    binding_.gestures().mouseTracker().setOnCursorChange([this](int, MouseCursor cursor) { setCursor(cursor); });
    connectSignals();
}

GtkHost::~GtkHost() {
    // The widget is being finalised: its tick callbacks and signals go with it.
    auto& hosts = aliveHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    binding_.gestures().mouseTracker().setOnCursorChange(nullptr);
    for (auto& [name, cursor] : cursors_) g_object_unref(cursor);
}

void GtkHost::onDestroy(void* self) { delete static_cast<GtkHost*>(self); }

void GtkHost::connectSignals() {
    gtk_widget_set_can_focus(widget_, TRUE);
    gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                       GDK_LEAVE_NOTIFY_MASK);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event",
                               "enter-notify-event", "leave-notify-event"}) {
        g_signal_connect(widget_, signal, G_CALLBACK(&GtkHost::onEvent), this);
    }
    // NOTE: key events and the input method context connect here when the focus module takes them.

    g_signal_connect(widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                         try {
                             static_cast<GtkHost*>(self)->paint(cr);
                         } catch (...) {
                             base::log("Host", "Painting failed: " + base::exceptionMessage(std::current_exception()));
                         }
                         return TRUE;
                     }),
                     this);
    g_signal_connect_after(widget_, "size-allocate",
                           G_CALLBACK(+[](GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
                               try {
                                   static_cast<GtkHost*>(self)->configure(
                                       Size{double(allocation->width), double(allocation->height)},
                                       gtk_widget_get_scale_factor(widget));
                               } catch (...) {
                                   base::log("Host", "Resizing failed: " +
                                                         base::exceptionMessage(std::current_exception()));
                               }
                           }),
                           this);
    for (const char* signal : {"map", "unmap"}) {
        g_signal_connect(widget_, signal, G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* host = static_cast<GtkHost*>(self);
                             try {
                                 host->watchToplevel();
                                 host->updateVisibility();
                             } catch (...) {
                                 base::log("Host", "Following the visibility failed: " +
                                                       base::exceptionMessage(std::current_exception()));
                             }
                         }),
                         this);
    }
    g_signal_connect(widget_, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer self) {
                         auto* host = static_cast<GtkHost*>(self);
                         try {
                             host->configure(host->size(), gtk_widget_get_scale_factor(widget));
                         } catch (...) {
                             base::log("Host", "Rescaling failed: " + base::exceptionMessage(std::current_exception()));
                         }
                     }),
                     this);
}

void GtkHost::watchToplevel() {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget_);
    if (!gtk_widget_is_toplevel(toplevel) || toplevel == watchedToplevel_) return;
    watchedToplevel_ = toplevel;
    // Tied to our widget: the handler goes when the widget (and with it the host) does.
    g_signal_connect_object(toplevel, "window-state-event",
                            G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer widget) -> gboolean {
                                auto* host =
                                    static_cast<GtkHost*>(g_object_get_data(G_OBJECT(widget), "toolkit-gtk-host"));
                                if (!host) return FALSE;
                                try {
                                    host->updateVisibility(static_cast<unsigned>(event->new_window_state));
                                } catch (...) {
                                    base::log("Host", "Following the window state failed: " +
                                                          base::exceptionMessage(std::current_exception()));
                                }
                                return FALSE;
                            }),
                            widget_, G_CONNECT_DEFAULT);
}

void GtkHost::updateVisibility(std::optional<unsigned> toplevelState) {
    unsigned state = 0;
    if (toplevelState) {
        state = *toplevelState;
    } else if (GtkWidget* toplevel = gtk_widget_get_toplevel(widget_); gtk_widget_is_toplevel(toplevel)) {
        if (GdkWindow* window = gtk_widget_get_window(toplevel)) state = gdk_window_get_state(window);
    }
    binding_.setVisible(gtk_widget_get_mapped(widget_) && !(state & GDK_WINDOW_STATE_ICONIFIED));
}

void GtkHost::setRoot(WidgetPtr root) { binding_.setRoot(std::move(root)); }

void GtkHost::configure(Size size, double devicePixelRatio) {
    if (size == this->size() && devicePixelRatio == this->devicePixelRatio()) return;
    binding_.setConfiguration(size, devicePixelRatio);
    runFrame();
}

void GtkHost::requestFrame() {
    if (tickId_ != 0) return;
    tickId_ = gtk_widget_add_tick_callback(widget_, &GtkHost::onTick, this, nullptr);
}

int GtkHost::onTick(GtkWidget*, GdkFrameClock*, void* self) {
    auto* host = static_cast<GtkHost*>(self);
    try {
        if (host->binding_.hasScheduledFrame()) host->runFrame();
    } catch (...) {
        base::log("Host", "A frame failed: " + base::exceptionMessage(std::current_exception()));
    }
    if (host->binding_.hasScheduledFrame()) return G_SOURCE_CONTINUE;
    host->tickId_ = 0;
    return G_SOURCE_REMOVE;
}

void GtkHost::runFrame() {
    binding_.runFrame();
    gtk_widget_queue_draw(widget_);
}

void GtkHost::paint(cairo_t* cr) {
    const Image* frame = binding_.renderView().frameImage();
    if (!frame || frame->isNull()) return;
    cairo_save(cr);
    double ratio = devicePixelRatio() > 0 ? devicePixelRatio() : 1;
    cairo_scale(cr, 1 / ratio, 1 / ratio);
    cairo_set_source_surface(cr, frame->cairoSurface(), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    if (tracedFirstFrame_) return;
    tracedFirstFrame_ = true;
    if (std::getenv("CORVANE_TRACE_STARTUP")) base::log("Host", kTraceLine + std::to_string(g_get_monotonic_time()));
}

void GtkHost::dispatch(PointerEvent event) {
    event.timeStamp = base::Clock::current().now();
    event.localPosition = event.position;
    event.localDelta = event.delta;
    binding_.gestures().handlePointerEvent(event);
}

void GtkHost::handleEvent(GdkEvent* event) {
    double x = 0;
    double y = 0;
    gdk_event_get_coords(event, &x, &y);
    PointerEvent e;
    e.device = 0;
    e.deviceKind = deviceKindOf(event);
    e.position = Offset{x, y};
    e.delta = e.position - lastPosition_;

    switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS: {
        // Double and triple clicks arrive as extra press events; the recognizers count clicks.
        guint button = 0;
        gdk_event_get_button(event, &button);
        int bit = buttonBit(button);
        if (bit == 0 || (buttons_ & bit)) return;
        if (buttons_ == 0) ++pointer_;
        e.kind = buttons_ == 0 ? PointerEventKind::down : PointerEventKind::move;
        buttons_ |= bit;
        if (!gtk_widget_is_focus(widget_)) gtk_widget_grab_focus(widget_);
        break;
    }
    case GDK_BUTTON_RELEASE: {
        guint button = 0;
        gdk_event_get_button(event, &button);
        int bit = buttonBit(button);
        if (bit == 0 || !(buttons_ & bit)) return;
        buttons_ &= ~bit;
        e.kind = buttons_ == 0 ? PointerEventKind::up : PointerEventKind::move;
        break;
    }
    case GDK_MOTION_NOTIFY:
        e.kind = buttons_ ? PointerEventKind::move : PointerEventKind::hover;
        break;
    case GDK_SCROLL: {
        e.kind = PointerEventKind::scroll;
        GdkScrollDirection direction;
        double dx = 0;
        double dy = 0;
        if (gdk_event_get_scroll_deltas(event, &dx, &dy)) {
            e.scrollDelta = Offset{dx * kScrollStep, dy * kScrollStep};
        } else if (gdk_event_get_scroll_direction(event, &direction)) {
            switch (direction) {
            case GDK_SCROLL_UP: e.scrollDelta = Offset{0, -kScrollStep}; break;
            case GDK_SCROLL_DOWN: e.scrollDelta = Offset{0, kScrollStep}; break;
            case GDK_SCROLL_LEFT: e.scrollDelta = Offset{-kScrollStep, 0}; break;
            case GDK_SCROLL_RIGHT: e.scrollDelta = Offset{kScrollStep, 0}; break;
            default: return;
            }
        }
        e.delta = Offset{0, 0};
        break;
    }
    case GDK_ENTER_NOTIFY:
        e.kind = buttons_ ? PointerEventKind::move : PointerEventKind::hover;
        break;
    case GDK_LEAVE_NOTIFY: {
        // Grabs and a held button keep the pointer ours; only a plain leave removes the mouse.
        GdkCrossingMode mode = event->crossing.mode;
        if (buttons_ != 0 || mode == GDK_CROSSING_GRAB || mode == GDK_CROSSING_UNGRAB) return;
        e.kind = PointerEventKind::hover;
        e.pointer = pointer_;
        e.buttons = 0;
        e.timeStamp = base::Clock::current().now();
        e.localPosition = e.position;
        lastPosition_ = e.position;
        binding_.gestures().mouseTracker().removeDevice(e);
        return;
    }
    default:
        return;
    }
    e.pointer = pointer_;
    e.buttons = buttons_;
    lastPosition_ = e.position;
    dispatch(e);
}

void GtkHost::setCursor(MouseCursor cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    GdkWindow* window = gtk_widget_get_window(widget_);
    if (!window) return;
    std::string name(cursorName(cursor));
    auto it = cursors_.find(name);
    if (it == cursors_.end()) {
        GdkCursor* made = gdk_cursor_new_from_name(gtk_widget_get_display(widget_), name.c_str());
        if (!made) made = gdk_cursor_new_from_name(gtk_widget_get_display(widget_), "default");
        if (!made) return;
        it = cursors_.emplace(name, made).first;
    }
    gdk_window_set_cursor(window, it->second);
}

int GtkHost::onEvent(GtkWidget*, GdkEvent* event, void* self) {
    try {
        static_cast<GtkHost*>(self)->handleEvent(event);
    } catch (...) {
        base::log("Host", "A pointer event failed: " + base::exceptionMessage(std::current_exception()));
    }
    return TRUE;
}

} // namespace toolkit
