// A GtkHost window holding one focused TextField, for the end-to-end typing test. It prints
// "window <X window id>" once the field is shown and focused, then "text <field text>" after
// each change of the text (line breaks as "\n", backslashes doubled), flushing every line. It
// quits when its standard input closes, and after 60 seconds whatever happens.

#include "toolkit/host/gtk_host.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    toolkit::TextEditingController controller;
    controller.addListener([&controller] { printLine("text " + escaped(controller.text())); });

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 120);
    toolkit::GtkHost* host = toolkit::GtkHost::create();
    gtk_container_add(GTK_CONTAINER(window), host->widget());
    host->setRoot(toolkit::Align::make({
        .alignment = toolkit::Alignment::topLeft(),
        .child = toolkit::SizedBox::make({
            .width = 300,
            .child = toolkit::TextField::make({.field = {.controller = &controller, .autofocus = true}}),
        }),
    }));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(host->widget());

    // Announced once a frame has been painted and the field holds the focus within the window.
    struct Shown {
        GtkWidget* window;
        toolkit::GtkHost* host;
    } shown{window, host};
    g_timeout_add(
        10,
        +[](gpointer data) -> gboolean {
            auto* s = static_cast<Shown*>(data);
            if (s->host->frameCount() == 0 || s->host->binding().hasScheduledFrame()) return G_SOURCE_CONTINUE;
            GdkWindow* gdkWindow = gtk_widget_get_window(s->window);
            if (!gdkWindow || !gtk_widget_is_focus(s->host->widget())) return G_SOURCE_CONTINUE;
            printLine("window " + std::to_string(gdk_x11_window_get_xid(gdkWindow)));
            return G_SOURCE_REMOVE;
        },
        &shown);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(input, nullptr, nullptr);
    g_io_add_watch(
        input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
            gchar buffer[256];
            gsize read = 0;
            GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
            if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    g_timeout_add_seconds(60, quit, nullptr);

    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
