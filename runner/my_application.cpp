#include "runner/my_application.h"

#include "base/guarded.h"
#include "base/log.h"
#include "corvane/app/corvane_app_entry.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/platform/startup_trace.h"
#include "corvane/platform/window_to_front.h"
#include "runner/frame_channel.h"
#include "runner/gtk_frame_window.h"
#include "runner/gtk_integration.h"
#include "toolkit/host/gtk_host.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <clocale>
#include <cstdlib>
#include <memory>

struct _MyApplication {
    GtkApplication parent_instance;
    gchar** entryArguments; // the arguments after the program name; owned, NULL-terminated
};

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)
G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace runner {
namespace {

constexpr const char* kFrameDataKey = "corvane-frame-channel";

/// The frame channel of one window and the window view it works on.
struct WindowFrame {
    explicit WindowFrame(GtkWindow* window) : view(window), channel(view, FrameChannel::loggingFromEnvironment()) {}
    GtkFrameWindow view;
    FrameChannel channel;
};

gboolean frameConfigured(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    base::guarded("Runner", "A configure event failed",
                  [&] { static_cast<WindowFrame*>(data)->channel.configured(event->width, event->height); });
    return FALSE;
}

gboolean frameState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    base::guarded("Runner", "A window-state event failed", [&] {
        static_cast<WindowFrame*>(data)->channel.stateChanged(event->new_window_state, event->changed_mask);
    });
    return FALSE;
}

bool wantsPlainTitle(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_window_get_screen(window);
    return screen && GDK_IS_X11_SCREEN(screen) &&
           g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "GNOME Shell") != 0;
#else
    return false;
#endif
}

void installFrameChannel(GtkWindow* window) {
    auto* frame = new WindowFrame(window);
    g_object_set_data_full(G_OBJECT(window), kFrameDataKey, frame,
                           [](gpointer data) { delete static_cast<WindowFrame*>(data); });
    g_signal_connect(window, "configure-event", G_CALLBACK(frameConfigured), frame);
    g_signal_connect(window, "window-state-event", G_CALLBACK(frameState), frame);
    // The channel and its re-check timer end with the window, not at its finalisation.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         g_signal_handlers_disconnect_by_data(widget, data);
                         g_object_set_data(G_OBJECT(widget), kFrameDataKey, nullptr);
                     }),
                     frame);
}

void buildWindow(MyApplication* self) {
    corvane::traceStartup("runner.activate");
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(self)));
    if (wantsPlainTitle(window)) {
        gtk_window_set_title(window, kWindowTitle);
    } else {
        GtkHeaderBar* bar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(bar));
        gtk_header_bar_set_title(bar, kWindowTitle);
        gtk_header_bar_set_show_close_button(bar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(bar));
    }
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    gtk_window_maximize(window);
    gtk_widget_show(GTK_WIDGET(window));
    corvane::WindowToFront::setPresenter([window] { gtk_window_present(window); });
    g_signal_connect(window, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { corvane::WindowToFront::setPresenter(nullptr); }), nullptr);

    toolkit::GtkHost* host = toolkit::GtkHost::create();
    gtk_widget_show(host->widget());
    gtk_container_add(GTK_CONTAINER(window), host->widget());

    connectGtkIntegration(G_APPLICATION(self));
    installFrameChannel(window);
    gtk_widget_grab_focus(host->widget());
    corvane::traceStartup("runner.window");

    int argc = self->entryArguments ? int(g_strv_length(self->entryArguments)) : 0;
    static const char* const kNoArguments[] = {nullptr};
    const char* const* argv = self->entryArguments ? self->entryArguments : kNoArguments;
    int status = corvane_app_main(argc, argv);
    if (status != 0)
        base::log("Runner", "The application code ended its start with status " + std::to_string(status) + ".");
}

} // namespace

const char* applicationId() {
    const char* id = std::getenv("CORVANE_APP_ID");
    if (id && g_application_id_is_valid(id)) return id;
    if (id) base::log("Runner", "CORVANE_APP_ID is not a valid application id; using the default.");
    return corvane::LinuxAppPaths::kApplicationId;
}

GApplication* myApplicationNew() {
    return G_APPLICATION(g_object_new(my_application_get_type(), "application-id", applicationId(), "flags",
                                      G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
}

} // namespace runner

static void my_application_activate(GApplication* application) {
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
    if (windows) {
        gtk_window_present(GTK_WINDOW(windows->data));
        return;
    }
    base::guarded("Runner", "The window could not be built", [&] { runner::buildWindow(MY_APPLICATION(application)); });
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    g_strfreev(self->entryArguments);
    gchar** argv = *arguments;
    self->entryArguments = g_strdupv(argv && argv[0] ? argv + 1 : argv);

    // GApplication quietly runs as a second, unconnected instance when the session bus cannot be
    // reached; without the bus there is no single instance, so that counts as a failed
    // registration too.
    corvane::traceStartup("runner.command_line");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus || !g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        *exit_status = 1;
        return TRUE;
    }
    g_application_activate(application);
    *exit_status = 0;
    return FALSE;
}

static void my_application_startup(GApplication* application) {
    // The window paints with Cairo alone, yet GDK probes OpenGL when it opens the display, which
    // loads the whole GL driver stack (a software renderer and its compiler under Xvfb) before the
    // first frame. The probe is turned off for the display's opening only, unless the environment
    // asks for something of its own, so the programs the IDE starts see the environment unchanged.
    const bool glChosen = g_getenv("GDK_GL") != nullptr;
    if (!glChosen) g_setenv("GDK_GL", "disable", TRUE);
    corvane::traceStartup("runner.startup");
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
    if (!glChosen) g_unsetenv("GDK_GL");
    corvane::traceStartup("runner.gtk");
    // GTK takes the whole locale from the environment. Numbers in markup, settings and stored data are
    // written with a "." whatever the user's language, so numbers are read and printed the C way; the
    // rest of the locale (messages, collation, character classes) stays the user's.
    setlocale(LC_NUMERIC, "C");
}

static void my_application_shutdown(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    g_clear_pointer(&self->entryArguments, g_strfreev);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}
