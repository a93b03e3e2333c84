/*
 * Embeds a widget tree in a GTK drawing area. GTK signals enter through guarded callbacks: pointer
 * events are translated and dispatched to the gesture binding, keys pass the input method before
 * they reach the focus manager, and size, scale and visibility changes go to the binding. Frames
 * run from a tick callback on demand, or at once after a resize, and queue redraws only for
 * changed areas, which the draw handler copies from the finished frame image. The drawing area
 * owns the host, so the host lives exactly as long as the widget's data.
 */
#include "toolkit/host/gtk_host.h"

#include "base/files.h"
#include "base/guarded.h"
#include "base/log.h"
#include "toolkit/focus/keysym.h"
#include "toolkit/host/gtk_clipboard.h"
#include "toolkit/host/widget_keys.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/element.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace toolkit {
namespace {

/// Logical pixels scrolled by one wheel step (one unit of a smooth scroll delta).
constexpr double kScrollStep = 50;

// Hosts in creation order; constructor and destructor keep it current, so the last entry is the
// newest host still alive.
std::vector<GtkHost*>& aliveHosts() {
    static std::vector<GtkHost*> hosts;
    return hosts;
}

// Uses the X11 numbering, where 2 is the middle and 3 the right button. Unknown buttons give 0,
// which the press and release handling takes as a reason to ignore the event.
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
    // The source device is the physical one. The event's ordinary device can be a master pointer,
    // which would hide whether a touchpad or a pen caused it.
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

/// The EditableText owning the primary focus, or null.
EditableTextState* focusedField(FocusManager& focus) {
    // The focused element's own state is tried first, then its ancestors, so a focus node placed
    // inside the field finds it as well.
    FocusNode* node = focus.primaryFocus();
    Element* element = node ? node->context() : nullptr;
    if (!element) return nullptr;
    if (auto* stateful = dynamic_cast<StatefulElement*>(element)) {
        if (auto* state = dynamic_cast<EditableTextState*>(stateful->state())) return state;
    }
    return element->findAncestorStateOfType<EditableTextState>();
}

/// UTF-16 units in the first `chars` characters of UTF-8 `text`.
int utf16Length(const char* text, int chars) {
    int units = 0;
    for (const char* p = text; *p && chars > 0; p = g_utf8_next_char(p), --chars) {
        // Characters beyond U+FFFF take a surrogate pair. For an "a", an emoji and a "b", two
        // characters make 1 + 2 = 3 units. The loop also stops at the end of the string if chars
        // is too large.
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    }
    return units;
}

} // namespace

GtkHost* GtkHost::create() {
    static GtkClipboard clipboard;
    Clipboard::setInstance(&clipboard);
    GtkWidget* area = gtk_drawing_area_new();
    auto* host = new GtkHost(area);
    // Hands ownership to the widget: onDestroy deletes the host when this data is released, so
    // callers must not delete it. The same key lets the toplevel's handlers find the host from the
    // widget.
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
    // Setting this variable to a path turns on the listing of keyed widgets after each frame and
    // the watch for input marks. An empty path leaves both off.
    if (const char* path = std::getenv("CORVANE_WIDGET_KEYS")) keysPath_ = path;
    connectSignals();
}

GtkHost::~GtkHost() {
    // The widget is being finalised: its tick callbacks and signals go with it.
    auto& hosts = aliveHosts();
    // Done first, so current() no longer returns a host that is being torn down.
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    binding_.gestures().mouseTracker().setOnCursorChange(nullptr);
    focusListener_.reset();
    for (auto& [name, cursor] : cursors_) g_object_unref(cursor);
    if (im_) {
        // The input method context is a separate object that something else may still hold a
        // reference to, so its handlers, which carry this host as data, are removed explicitly
        // before the reference is dropped.
        g_signal_handlers_disconnect_by_data(im_, this);
        gtk_im_context_set_client_window(im_, nullptr);
        g_object_unref(im_);
    }
}

void GtkHost::onDestroy(void* self) { delete static_cast<GtkHost*>(self); }

void GtkHost::connectSignals() {
    // A drawing area takes no keyboard focus by default, and without it no key events would
    // arrive.
    gtk_widget_set_can_focus(widget_, TRUE);
    // A drawing area receives few events unless they are asked for; a signal connected below stays
    // silent if its event is missing from this mask.
    gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                       GDK_FOCUS_CHANGE_MASK);
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event",
                               "enter-notify-event", "leave-notify-event"}) {
        g_signal_connect(widget_, signal, G_CALLBACK(&GtkHost::onEvent), this);
    }
    for (const char* signal : {"key-press-event", "key-release-event"}) {
        g_signal_connect(widget_, signal, G_CALLBACK(&GtkHost::onKey), this);
    }
    for (const char* signal : {"focus-in-event", "focus-out-event"}) {
        g_signal_connect(widget_, signal, G_CALLBACK(+[](GtkWidget*, GdkEventFocus* event, gpointer self) -> gboolean {
                             base::guarded("Host", "Following the keyboard focus failed",
                                           [&] { static_cast<GtkHost*>(self)->handleFocusChange(event->in); });
                             // FALSE lets GTK's own focus handling continue after ours.
                             return FALSE;
                         }),
                         this);
    }
    // Created before the widget has a window; the realize and unrealize handlers attach and detach
    // the window, which the input method needs for placing its popups.
    im_ = gtk_im_multicontext_new();
    g_signal_connect(widget_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                         GdkWindow* window = gtk_widget_get_window(widget);
                         gtk_im_context_set_client_window(static_cast<GtkHost*>(self)->im_, window);
                         // Every motion reaches the gestures: a stroke keeps each sample, and a
                         // drag whose motions a busy loop would have merged into one does not
                         // lose most of its way to the drag's slop (the move that crosses it
                         // starts the drag and moves nothing).
                         gdk_window_set_event_compression(window, FALSE);
                     }),
                     this);
    g_signal_connect(widget_, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         gtk_im_context_set_client_window(static_cast<GtkHost*>(self)->im_, nullptr);
                     }),
                     this);
    g_signal_connect(im_, "commit", G_CALLBACK(+[](GtkIMContext*, const gchar* text, gpointer self) {
                         base::guarded("Host", "Typing the input method's text failed",
                                       [&] { static_cast<GtkHost*>(self)->commitText(text ? text : ""); });
                     }),
                     this);
    // Each notification of the focus manager refreshes the purpose and hints, so the input method
    // follows when focus moves from, say, a number field to a password field.
    focusListener_ = base::ListenerHandle(binding_.focusManager(), [this] {
        base::guarded("Host", "Telling the input method about the focused field failed", [&] { updateInputPurpose(); });
    });
    g_signal_connect(im_, "preedit-changed", G_CALLBACK(+[](GtkIMContext*, gpointer self) {
                         base::guarded("Host", "Showing the input method's pre-edit failed",
                                       [&] { static_cast<GtkHost*>(self)->updatePreedit(); });
                     }),
                     this);

    g_signal_connect(widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                         base::guarded("Host", "Painting failed", [&] { static_cast<GtkHost*>(self)->paint(cr); });
                         return TRUE;
                     }),
                     this);
    // Connected to run after the default handler, so the widget's allocation is already in place
    // when the new size is laid out and painted.
    g_signal_connect_after(
        widget_, "size-allocate", G_CALLBACK(+[](GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
            base::guarded("Host", "Resizing failed", [&] {
                static_cast<GtkHost*>(self)->configure(Size{double(allocation->width), double(allocation->height)},
                                                       gtk_widget_get_scale_factor(widget));
            });
        }),
        this);
    for (const char* signal : {"map", "unmap"}) {
        g_signal_connect(widget_, signal, G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* host = static_cast<GtkHost*>(self);
                             base::guarded("Host", "Following the visibility failed", [&] {
                                 // The toplevel is looked up again on each map and unmap, because
                                 // the widget may have been placed in a window only after the host
                                 // was built.
                                 host->watchToplevel();
                                 host->updateVisibility();
                             });
                         }),
                         this);
    }
    g_signal_connect(widget_, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer self) {
                         auto* host = static_cast<GtkHost*>(self);
                         // Passes the unchanged size with the new ratio; configure returns early
                         // only when both are the same, so this still produces a frame.
                         base::guarded("Host", "Rescaling failed",
                                       [&] { host->configure(host->size(), gtk_widget_get_scale_factor(widget)); });
                     }),
                     this);
}

void GtkHost::watchToplevel() {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget_);
    // For a widget not yet in a window, GTK returns the topmost ancestor, which need not be a
    // toplevel. The comparison keeps a repeated map from connecting the handlers a second time.
    if (!gtk_widget_is_toplevel(toplevel) || toplevel == watchedToplevel_) return;
    watchedToplevel_ = toplevel;
    // Tied to our widget: the handler goes when the widget (and with it the host) does.
    g_signal_connect_object(toplevel, "window-state-event",
                            G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer widget) -> gboolean {
                                auto* host =
                                    static_cast<GtkHost*>(g_object_get_data(G_OBJECT(widget), "toolkit-gtk-host"));
                                // The data can already be gone while the widget is being taken
                                // down, so the host is looked up for each event rather than
                                // captured.
                                if (!host) return FALSE;
                                base::guarded("Host", "Following the window state failed", [&] {
                                    host->updateVisibility(static_cast<unsigned>(event->new_window_state));
                                });
                                return FALSE;
                            }),
                            widget_, G_CONNECT_DEFAULT);
    if (keysPath_.empty()) return;
    // A scenario sets the input mark on the window after the input it sent; the X server delivers
    // the property change after that input, so the frame that echoes the mark comes after the
    // input was handled.
    gtk_widget_add_events(toplevel, GDK_PROPERTY_CHANGE_MASK);
    // A window that already exists gets the extra event as well; or-ing it into the current mask
    // keeps the events GTK relies on.
    if (GdkWindow* window = gtk_widget_get_window(toplevel))
        gdk_window_set_events(window, GdkEventMask(gdk_window_get_events(window) | GDK_PROPERTY_CHANGE_MASK));
    g_signal_connect_object(
        toplevel, "property-notify-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer widget) -> gboolean {
            auto* host = static_cast<GtkHost*>(g_object_get_data(G_OBJECT(widget), "toolkit-gtk-host"));
            // Deleting the property also sends this event but carries no new mark.
            if (!host || event->state != GDK_PROPERTY_NEW_VALUE ||
                event->atom != gdk_atom_intern_static_string(kInputMarkProperty))
                return FALSE;
            base::guarded("Host", "Reading the input mark failed", [&] { host->readInputMark(event->window); });
            return FALSE;
        }),
        widget_, G_CONNECT_DEFAULT);
}

// Reads up to 16 bytes of the property and leaves it on the window. Only 8-bit data is taken as a
// mark, and the buffer GDK allocated is freed whatever the format.
void GtkHost::readInputMark(GdkWindow* window) {
    GdkAtom type = GDK_NONE;
    int format = 0;
    int length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(window, gdk_atom_intern_static_string(kInputMarkProperty), GDK_NONE, 0, 16, FALSE, &type,
                          &format, &length, &data))
        return;
    if (format == 8 && data) inputMark_.assign(reinterpret_cast<const char*>(data), std::size_t(length));
    g_free(data);
    // The next frame echoes the mark, after what the input changed is built.
    binding_.scheduler().scheduleFrame();
}

// A window-state event passes the new state in; callers without one leave it empty, and the window
// is asked instead. A toplevel that has no window yet counts as state 0, so being mapped decides
// alone.
void GtkHost::updateVisibility(std::optional<unsigned> toplevelState) {
    unsigned state = 0;
    if (toplevelState) {
        state = *toplevelState;
    } else if (GtkWidget* toplevel = gtk_widget_get_toplevel(widget_); gtk_widget_is_toplevel(toplevel)) {
        if (GdkWindow* window = gtk_widget_get_window(toplevel)) state = gdk_window_get_state(window);
    }
    // Both conditions are needed: a minimised window can leave its widgets mapped, and would
    // otherwise count as shown.
    binding_.setVisible(gtk_widget_get_mapped(widget_) && !(state & GDK_WINDOW_STATE_ICONIFIED));
}

void GtkHost::setRoot(WidgetPtr root) { binding_.setRoot(std::move(root)); }

// Runs the frame at once instead of waiting for a tick, so the next draw finds an image of the new
// size. GTK repeats allocations freely, and the early return keeps unchanged ones from costing a
// frame.
void GtkHost::configure(Size size, double devicePixelRatio) {
    if (size == this->size() && devicePixelRatio == this->devicePixelRatio()) return;
    binding_.setConfiguration(size, devicePixelRatio);
    runFrame();
}

void GtkHost::requestFrame() {
    // One tick callback serves any number of requests; a nonzero id means it is still installed.
    if (tickId_ != 0) return;
    tickId_ = gtk_widget_add_tick_callback(widget_, &GtkHost::onTick, this, nullptr);
}

int GtkHost::onTick(GtkWidget*, GdkFrameClock*, void* self) {
    auto* host = static_cast<GtkHost*>(self);
    base::guarded("Host", "A frame failed", [&] {
        if (host->binding_.hasScheduledFrame()) host->runFrame();
    });
    // Checked after the frame because a frame may schedule the next one, as an animation does.
    // Such a request adds no callback while tickId_ is set, so the existing one must continue.
    // Clearing the id on removal lets the next request install a new one.
    if (host->binding_.hasScheduledFrame()) return G_SOURCE_CONTINUE;
    host->tickId_ = 0;
    return G_SOURCE_REMOVE;
}

// Builds and paints through the binding, then lists the widgets, then tells GTK what to show.
// Nothing reaches the screen here; the queued areas come back later as draw signals.
void GtkHost::runFrame() {
    binding_.runFrame();
    if (!keysPath_.empty()) listKeyedWidgets();
    // Only the areas of the frame this paint changed are shown again (logical pixels, rounded out).
    const double ratio = devicePixelRatio() > 0 ? devicePixelRatio() : 1;
    // The rectangles are in device pixels. At ratio 2, edges 3 and 5 become 1.5 and 2.5, rounded
    // to 1 and 3, so the queued width is 2 and no partly covered pixel is missed.
    for (const Rect& r : binding_.pipelineOwner().lastRootRepaint().rects()) {
        const int left = int(std::floor(r.left / ratio)), top = int(std::floor(r.top / ratio));
        const int right = int(std::ceil(r.right / ratio)), bottom = int(std::ceil(r.bottom / ratio));
        gtk_widget_queue_draw_area(widget_, left, top, right - left, bottom - top);
    }
}

// Writes the mark before the listing. A mark is echoed once and then cleared, while the listing is
// written only when its text differs from the last one stored.
void GtkHost::listKeyedWidgets() {
    if (!inputMark_.empty()) {
        if (base::Status written = base::writeFileAtomic(keysPath_ + kInputMarkSuffix, inputMark_); !written.ok())
            base::log("Host", "Could not echo the input mark: " + written.error().message);
        inputMark_.clear();
    }
    const ShownTree shown = shownTree(binding_.rootElement(), Runs::notable);
    std::string listing = describeKeyedWidgets(size(), shown.widgets, binding_.hasScheduledFrame(), shown.runs);
    if (listing == keysListed_) return;
    if (base::Status written = base::writeFileAtomic(keysPath_, listing); !written.ok()) {
        base::log("Host", "Could not list the keyed widgets: " + written.error().message);
        return;
    }
    // Remembered only after a successful write, so a listing that failed is tried again on the
    // next frame even if nothing has changed.
    keysListed_ = std::move(listing);
}

void GtkHost::paint(cairo_t* cr) {
    const Image* frame = binding_.renderView().frameImage();
    // A draw can come before any frame has been produced; there is nothing to copy then.
    if (!frame || frame->isNull()) return;
    cairo_save(cr);
    double ratio = devicePixelRatio() > 0 ? devicePixelRatio() : 1;
    // The image is in device pixels while cairo draws in logical ones. At ratio 2, a
    // 600-pixel-wide image is scaled by 0.5 to cover 300 logical pixels.
    cairo_scale(cr, 1 / ratio, 1 / ratio);
    cairo_set_source_surface(cr, frame->cairoSurface(), 0, 0);
    // Replaces the destination, alpha included, instead of blending, so transparent parts of the
    // frame do not let earlier content show through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    if (tracedFirstFrame_) return;
    tracedFirstFrame_ = true;
    if (std::getenv("CORVANE_TRACE_STARTUP")) base::log("Host", kTraceLine + std::to_string(g_get_monotonic_time()));
}

void GtkHost::dispatch(PointerEvent event, std::uint32_t eventTimeMs) {
    // Velocities come from the events' own times, not from when the loop got round to them: on a
    // busy machine a whole drag can arrive in one burst, and arrival times would make its release
    // a fling of any speed. The window system's times are mapped onto the clock by the smallest
    // lag seen, so a stamp never lies in the future.
    const std::chrono::microseconds now = base::Clock::current().now();
    event.timeStamp = now;
    if (eventTimeMs != 0) {
        const std::chrono::microseconds own = std::chrono::milliseconds(eventTimeMs);
        // With an event time of 1000 ms seen at 5000 ms, the lag is 4000. An event of 1010 ms
        // handled late at 5200 ms would give 4190, so 4000 is kept and the stamp becomes 5010. A
        // lag more than ten seconds above the smallest is taken as a new baseline, which also
        // covers the 32-bit millisecond counter wrapping round after about 49 days.
        if (!eventTimeLag_ || now - own < *eventTimeLag_ || now - own - *eventTimeLag_ > std::chrono::seconds(10))
            eventTimeLag_ = now - own;
        event.timeStamp = std::min(now, own + *eventTimeLag_);
    }
    // The host's widget is the root of the coordinates, so local and global values start out
    // equal.
    event.localPosition = event.position;
    event.localDelta = event.delta;
    binding_.gestures().handlePointerEvent(event);
}

// Translates one GDK event. buttons_ holds the pressed buttons and pointer_ numbers the contacts:
// the first press starts a new pointer, further buttons become moves of it, and only the release
// of the last one is an up. Events that mean nothing here return before lastPosition_ changes, so
// the next delta still spans the whole distance.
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
        // A press of a button already held is dropped, as is a release of one that never went down
        // here. That keeps downs and ups paired for the recognizers.
        if (bit == 0 || (buttons_ & bit)) return;
        if (buttons_ == 0) ++pointer_;
        // Decided before the bit is added: pressing the right button while the left is held gives
        // a move whose buttons have changed, not a second down.
        e.kind = buttons_ == 0 ? PointerEventKind::down : PointerEventKind::move;
        buttons_ |= bit;
        // A pen tablet tells its pressure, from 0 to 1; a mouse tells none.
        if (double pressure = 0; gdk_event_get_axis(event, GDK_AXIS_PRESSURE, &pressure)) {
            e.pressure = pressure;
            e.pressureMax = 1;
        }
        // Clicking takes the keyboard focus, so typing afterwards goes to this widget.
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
    case GDK_MOTION_NOTIFY: e.kind = buttons_ ? PointerEventKind::move : PointerEventKind::hover; break;
    case GDK_SCROLL: {
        e.kind = PointerEventKind::scroll;
        GdkScrollDirection direction;
        double dx = 0;
        double dy = 0;
        // Smooth deltas are tried first; a device without them reports a direction, which counts
        // as one full step. A smooth delta of 0.5 scrolls 25 pixels, a wheel click down 50.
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
        // The pointer itself has not travelled for a scroll, even if its position differs from the
        // last one seen.
        e.delta = Offset{0, 0};
        break;
    }
    // Entering acts as a motion to the entry point, so hover effects appear without waiting for
    // the mouse to move inside.
    case GDK_ENTER_NOTIFY: e.kind = buttons_ ? PointerEventKind::move : PointerEventKind::hover; break;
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
        // Goes straight to the mouse tracker and skips dispatch, which is why the time and local
        // position are filled in by hand above.
        binding_.gestures().mouseTracker().removeDevice(e);
        return;
    }
    default: return;
    }
    e.pointer = pointer_;
    e.buttons = buttons_;
    lastPosition_ = e.position;
    dispatch(e, gdk_event_get_time(event));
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
        // A theme may lack the named cursor. The default is then stored under the requested name,
        // so the lookup is not repeated on each change. The map keeps one reference per entry,
        // released in the destructor.
        if (!made) made = gdk_cursor_new_from_name(gtk_widget_get_display(widget_), "default");
        if (!made) return;
        it = cursors_.emplace(name, made).first;
    }
    gdk_window_set_cursor(window, it->second);
}

// The input method sees every key first, and a key it takes goes no further; its text arrives
// later through commitText or updatePreedit. Returns whether the key was used, which tells GTK
// whether to go on with its own handling.
bool GtkHost::handleKey(GdkEventKey* event) {
    if (gtk_im_context_filter_keypress(im_, event)) {
        updateCursorLocation();
        return true;
    }
    KeyEvent e;
    e.logicalKey = logicalKeyFromKeysym(event->keyval);
    e.physicalKey = PhysicalKeyboardKey{event->hardware_keycode};
    e.modifiers = modifiersFromGdkState(event->state);
    e.timeStamp = base::Clock::current().now();
    HardwareKeyboard& keyboard = binding_.focusManager().keyboard();
    // GDK sends auto-repeat as further presses, so a press of a key already held is what marks a
    // repeat. This must be read before the event goes to the focus manager.
    bool held = keyboard.isPhysicalKeyPressed(e.physicalKey);
    if (event->type == GDK_KEY_RELEASE) {
        // A release whose press the input method took (or that came before our focus) is no one's.
        if (!held) return false;
        e.type = KeyEventType::up;
    } else {
        e.type = held ? KeyEventType::repeat : KeyEventType::down;
        gunichar c = gdk_keyval_to_unicode(event->keyval);
        bool command = e.control() || e.alt() || e.meta();
        // Control characters and keys pressed with control, alt or meta carry no text, so a
        // shortcut such as Ctrl+C is not also typed as a "c".
        if (c != 0 && !g_unichar_iscntrl(c) && !command) {
            // g_unichar_to_utf8 writes at most six bytes and no terminator; the length it returns
            // bounds the string.
            char utf8[6];
            e.character.assign(utf8, g_unichar_to_utf8(c, utf8));
        }
    }
    // With neither a known key nor a character, handlers would have nothing to act on.
    if (e.logicalKey.keyId == 0 && e.character.empty()) return false;
    bool handled = binding_.focusManager().handleKeyEvent(e);
    updateCursorLocation();
    return handled;
}

void GtkHost::handleFocusChange(bool in) {
    if (in) {
        gtk_im_context_focus_in(im_);
        updateCursorLocation();
    } else {
        gtk_im_context_focus_out(im_);
        // Keys released while another window has the focus are not reported here. Without
        // clearing, they would stay held and their next press would look like a repeat.
        binding_.focusManager().keyboard().clearState();
    }
}

void GtkHost::commitText(const std::string& text) {
    if (text.empty()) return;
    EditableTextState* field = focusedField(binding_.focusManager());
    // A start of 0 or more means that a pre-edit is showing in the field.
    if (field && field->controller().composing().start >= 0) {
        // A composition ends: its text replaces the pre-edit it grew from.
        field->setComposing(text);
        field->commitComposing();
        updateCursorLocation();
        return;
    }
    if (field) {
        // Committed text is typing, and goes the way a typed key goes: through the key handlers
        // from the focus up, so a handler that acts on typed characters (extra carets, a tag
        // closer) acts on it too. Text that no handler takes goes into the field as before.
        if (!typeCommitted(text)) {
            // The focused field is looked up again because a key handler may have moved the focus
            // or removed the field while declining the text.
            if (EditableTextState* still = focusedField(binding_.focusManager())) still->insertText(text);
        }
        updateCursorLocation();
        return;
    }
    // No text field has the focus: each character goes out as the key that types it.
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p))
        typeCommitted(std::string(p, g_utf8_next_char(p) - p));
}

// Sends text through the key handlers as one press and release, and returns whether the press was
// handled. text must not be empty, as its first character picks the key.
bool GtkHost::typeCommitted(const std::string& text) {
    // The key is the one that types the first character. The input method took the real press,
    // so the press delivered here is released at once and no key stays held.
    KeyEvent down;
    down.type = KeyEventType::down;
    down.logicalKey = logicalKeyFromKeysym(gdk_unicode_to_keyval(g_utf8_get_char(text.c_str())));
    down.character = text;
    down.timeStamp = base::Clock::current().now();
    KeyEvent up = down;
    up.type = KeyEventType::up;
    up.character.clear();
    FocusManager& focus = binding_.focusManager();
    const bool handled = focus.handleKeyEvent(down);
    focus.handleKeyEvent(up);
    return handled;
}

void GtkHost::updatePreedit() {
    EditableTextState* field = focusedField(binding_.focusManager());
    if (!field) return; // pre-edit shows only in text fields
    gchar* text = nullptr;
    gint cursor = 0;
    // The cursor is counted in characters, while the field expects UTF-16 units, hence the
    // conversion. The returned string belongs to us and is freed once copied.
    gtk_im_context_get_preedit_string(im_, &text, nullptr, &cursor);
    std::string preedit = text ? text : "";
    int caret = utf16Length(preedit.c_str(), cursor);
    g_free(text);
    // An emptied pre-edit (cancelled) removes the composing text; without one there is nothing.
    if (preedit.empty() && field->controller().composing().start < 0) return;
    field->setComposing(preedit, caret);
    updateCursorLocation();
}

// Tells the input method where the caret is, so its candidate window opens beside it. Called after
// keys, commits, pre-edit changes and focus gain, as each may move the caret or change the field.
void GtkHost::updateCursorLocation() {
    EditableTextState* field = focusedField(binding_.focusManager());
    RenderEditable* box = field ? field->renderEditable() : nullptr;
    if (!box) return;
    int offset = field->controller().selection().extentOffset;
    if (offset < 0) return;
    Rect caret = field->caretRectFor(offset);
    Offset origin = box->localToGlobal(Offset{caret.left, caret.top});
    // The width and height are raised to at least 1, since a thin caret would truncate to an empty
    // rectangle.
    GdkRectangle area{int(origin.dx), int(origin.dy), std::max(1, int(caret.width())),
                      std::max(1, int(caret.height()))};
    gtk_im_context_set_cursor_location(im_, &area);
}

void GtkHost::updateInputPurpose() {
    // With no field focused, the default configuration is used, so the previous field's settings
    // do not linger in the input method.
    TextInputConfiguration config;
    if (EditableTextState* field = focusedField(binding_.focusManager())) config = field->inputConfiguration();
    GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
    switch (config.inputType) {
    case TextInputType::number: purpose = GTK_INPUT_PURPOSE_NUMBER; break;
    case TextInputType::emailAddress: purpose = GTK_INPUT_PURPOSE_EMAIL; break;
    case TextInputType::text:
    case TextInputType::multiline: break;
    }
    // Set after the switch so that it overrides the type: an obscured number field is announced as
    // a password.
    if (config.obscureText) purpose = GTK_INPUT_PURPOSE_PASSWORD;
    int hints = GTK_INPUT_HINT_NONE;
    switch (config.textCapitalization) {
    case TextCapitalization::sentences: hints = GTK_INPUT_HINT_UPPERCASE_SENTENCES; break;
    case TextCapitalization::words: hints = GTK_INPUT_HINT_UPPERCASE_WORDS; break;
    case TextCapitalization::characters: hints = GTK_INPUT_HINT_UPPERCASE_CHARS; break;
    case TextCapitalization::none: break;
    }
    // GTK has nothing for the return key's action; the keyboard keeps its own.
    g_object_set(im_, "input-purpose", purpose, "input-hints", static_cast<GtkInputHints>(hints), nullptr);
}

// If handling throws, handled stays false and GTK treats the key as unused.
int GtkHost::onKey(GtkWidget*, GdkEventKey* event, void* self) {
    bool handled = false;
    base::guarded("Host", "A key event failed", [&] { handled = static_cast<GtkHost*>(self)->handleKey(event); });
    return handled ? TRUE : FALSE;
}

int GtkHost::onEvent(GtkWidget*, GdkEvent* event, void* self) {
    base::guarded("Host", "A pointer event failed", [&] { static_cast<GtkHost*>(self)->handleEvent(event); });
    // Pointer events stop here even when the host ignored them, so parent widgets do not see them.
    return TRUE;
}

} // namespace toolkit
