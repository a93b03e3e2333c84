#pragma once

// The GTK integration of the desktop platform: every "command-line" signal of the application
// reaches the application code as the event "commandLine" on the host's command-line channel,
// with the start's arguments after the program name as a list of texts.

typedef struct _GApplication GApplication;

namespace runner {

void connectGtkIntegration(GApplication* application);

} // namespace runner
