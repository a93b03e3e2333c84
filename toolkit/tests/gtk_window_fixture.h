#pragma once

// A GtkHost in a real 300×200 window on the test's X server (make test runs under xvfb-run);
// tests using it are skipped without a display. GTK runs at scale 2 in every test process, so
// logical and device pixels differ, whichever test initialises GTK first.

#include "base/loop.h"
#include "toolkit/host/gtk_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace toolkit::testing {

inline bool gtkReady() {
    static bool ready = [] {
        if (!std::getenv("DISPLAY")) return false;
        setenv("GDK_SCALE", "2", 1);
        return bool(gtk_init_check(nullptr, nullptr));
    }();
    return ready;
}

/// Delivers a synthesized key press or release to `widget` as GTK would from the keyboard (the
/// key's hardware code and group looked up for `keyval`); true when the widget handled it.
inline bool sendGdkKey(GtkWidget* widget, GdkEventType type, unsigned keyval, unsigned state = 0) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                          &count) &&
        count > 0) {
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
    }
    g_free(keys);
    const bool handled = gtk_widget_event(widget, event);
    gdk_event_free(event);
    return handled;
}

class GtkWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtkReady()) GTEST_SKIP() << "needs an X server (xvfb-run -a …)";
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
        host = GtkHost::create();
        gtk_container_add(GTK_CONTAINER(window), host->widget());
    }
    void TearDown() override {
        if (window) gtk_widget_destroy(window);
        base::Loop::runPending();
    }

    GtkWidget* window = nullptr;
    GtkHost* host = nullptr;
};

} // namespace toolkit::testing
