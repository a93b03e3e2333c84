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
