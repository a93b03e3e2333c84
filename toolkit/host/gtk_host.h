#pragma once

// The GTK host: shows a widget tree in a GtkDrawingArea.
//
// Frames run on the GTK frame clock: the scheduler's frame request adds a tick callback, which
// stays only while frames are scheduled. Each frame is the WidgetsBinding's pass (build, layout,
// paint into the root view's frame image); the draw handler copies that image to the window at
// the device pixel ratio (the widget's scale factor). The image is kept across frames and made
// anew only when the size or scale changes. A size allocation configures the root view and runs
// a frame at once, so the window never shows a frame of the old size. GDK button, motion, scroll
// and crossing events become pointer events in logical coordinates; the mouse tracker's cursor
// becomes the GDK cursor. Tickers run only while the widget is mapped and its window is not
// iconified.
//
// Key presses and releases go first to the host's input method context, then, when it does not
// take them, become KeyEvents for the focus manager. The input method's commits are typed into
// the focused EditableText (as character key events when the focus is no text field), its
// pre-edit becomes the field's composing text, and it is told where the caret is and what the
// focused field's input configuration asks for (its input purpose and hints). Losing the
// keyboard focus forgets the held keys. `create` installs the GTK clipboard.
//
// The widget owns its host: it is destroyed with the widget. `current()` is the most recently
// created host still alive; the application code shows its root through it. Main-thread only.
//
// With CORVANE_TRACE_STARTUP set, the first painted frame logs one line with the monotonic time
// in microseconds (the clock of g_get_monotonic_time), which the start-up benchmark reads. With
// CORVANE_WIDGET_KEYS set to a file path, every frame that changes the painted text-keyed widgets
// or their rectangles writes their listing there (toolkit/host/widget_keys.h), for scenario tests
// that drive the window from outside.

#include "base/notifier.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/host/widgets_binding.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkCursor GdkCursor;
typedef struct _GdkFrameClock GdkFrameClock;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkWindow GdkWindow;
typedef struct _cairo cairo_t;
typedef struct _GtkIMContext GtkIMContext;
typedef struct _GdkEventKey GdkEventKey;

namespace toolkit {

class GtkHost {
public:
    /// The channel on which the host's platform sends each start's command line to the
    /// application code: method "commandLine", arguments the list of the start's arguments after
    /// the program name.
    static constexpr const char* kCommandLineChannel = "corvane/command_line";
    static constexpr const char* kTraceLine = "first frame painted at monotonic us ";

    /// A new host and its widget (floating reference, as GTK constructors return).
    static GtkHost* create();
    /// The most recently created host still alive, or null.
    static GtkHost* current();

    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    GtkWidget* widget() const { return widget_; }

    /// Shows `root` (under a MediaQuery with the host's view data) from the next frame.
    void setRoot(WidgetPtr root);
    Size size() const { return binding_.mediaQueryData().size; }
    double devicePixelRatio() const { return binding_.mediaQueryData().devicePixelRatio; }

    /// The channels between the application code and the platform.
    ChannelRegistry& channels() { return ChannelRegistry::instance(); }
    WidgetsBinding& binding() { return binding_; }
    int frameCount() { return binding_.scheduler().frameCount(); }

private:
    explicit GtkHost(GtkWidget* widget);
    ~GtkHost();

    void connectSignals();
    void requestFrame();
    void runFrame();
    void configure(Size size, double devicePixelRatio);
    void paint(cairo_t* cr);
    void handleEvent(GdkEvent* event);
    void dispatch(PointerEvent event, std::uint32_t eventTimeMs = 0);
    void setCursor(MouseCursor cursor);
    /// True when the input method or the focus manager handled the key.
    bool handleKey(GdkEventKey* event);
    void handleFocusChange(bool in);
    void commitText(const std::string& text);
    /// Delivers `text`, committed by the input method, as the press and release of the key that
    /// types its first character, the press carrying the whole text; true when a handler took it.
    bool typeCommitted(const std::string& text);
    void updatePreedit();
    void updateCursorLocation();
    /// Tells the input method what the focused field asks for (purpose and hints).
    void updateInputPurpose();
    /// Shown = mapped and the toplevel not iconified; `toplevelState` is the window's new
    /// GdkWindowState when a state change brings it.
    void updateVisibility(std::optional<unsigned> toplevelState = std::nullopt);
    void watchToplevel();
    /// Takes the window's input mark (a scenario's text), for the next frame to echo.
    void readInputMark(GdkWindow* window);
    /// Writes the keyed widgets' listing when it changed (only with CORVANE_WIDGET_KEYS set).
    void listKeyedWidgets();

    static int onEvent(GtkWidget* widget, GdkEvent* event, void* self);
    static int onKey(GtkWidget* widget, GdkEventKey* event, void* self);
    static int onTick(GtkWidget* widget, GdkFrameClock* clock, void* self);
    static void onDestroy(void* self);

    GtkWidget* widget_ = nullptr;
    WidgetsBinding binding_;
    unsigned tickId_ = 0;
    bool tracedFirstFrame_ = false;
    std::string keysPath_;                 ///< where the keyed widgets' listing goes; empty: nowhere
    std::string keysListed_;               ///< the listing last written
    std::string inputMark_;                ///< the toplevel's input mark, until a frame echoes it
    GtkWidget* watchedToplevel_ = nullptr; ///< whose window-state events reach updateVisibility

    // Pointer state of the one mouse.
    int pointer_ = 0;
    int buttons_ = 0;
    Offset lastPosition_;
    // The window system's event times (ms) mapped onto the program clock: the smallest lag seen
    // between an event's own time and its arrival, so a burst handled late keeps its spacing.
    std::optional<std::chrono::microseconds> eventTimeLag_;
    std::map<std::string, GdkCursor*> cursors_;
    MouseCursor cursor_ = MouseCursor::basic;

    GtkIMContext* im_ = nullptr;         ///< owned
    base::ListenerHandle focusListener_; ///< the focus manager's: the focused field's input purpose
};

} // namespace toolkit
