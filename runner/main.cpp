#include "runner/my_application.h"

#include <gio/gio.h>

// Runs the application object until it quits and returns its exit status.
int main(int argc, char** argv) {
    GApplication* application = runner::myApplicationNew();
    int status = g_application_run(application, argc, argv);
    g_object_unref(application);
    return status;
}
