#pragma once

/// The one entry of the application code, exported by libcorvane_app.so and called by the runner
/// with the command-line arguments after the program name, once its window and the toolkit's
/// GtkHost exist. It shows the application's root through `toolkit::GtkHost::current()` and
/// returns 0, or logs why it cannot and returns 1.
extern "C" int corvane_app_main(int argc, const char* const* argv);
