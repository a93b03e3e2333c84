/*
 * Forwards each command line the GApplication receives to the application code as a method call on
 * a toolkit channel. The signal handler builds the argument list and sends it from within the
 * signal, through a channel object that lives for that one call.
 */
#include "runner/gtk_integration.h"

#include "base/guarded.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/host/method_channel.h"

#include <gio/gio.h>

namespace runner {
namespace {

int onCommandLine(GApplication*, GApplicationCommandLine* commandLine, gpointer) {
    base::guarded("Runner", "The command line was not delivered", [&] {
        int argc = 0;
        gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
        base::Value arguments = base::Value::list();
        // Starts at 1 to leave out the program name; a start without arguments sends an empty
        // list.
        for (int i = 1; i < argc; ++i) arguments.push(base::Value(argv[i] ? argv[i] : ""));
        g_strfreev(argv);
        toolkit::MethodChannel channel(toolkit::GtkHost::kCommandLineChannel, toolkit::ChannelSide::platform);
        channel.invokeMethod("commandLine", arguments);
    });
    return 0;
}

} // namespace

void connectGtkIntegration(GApplication* application) {
    g_signal_connect(application, "command-line", G_CALLBACK(onCommandLine), nullptr);
}

} // namespace runner
