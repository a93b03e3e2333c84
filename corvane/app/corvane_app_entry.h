#pragma once

#include <string_view>

namespace corvane {

/// Whether the program's log keeps a line: everything but the engine's debug lines ("[DEBUG…") and
/// its "Main widget:" notes. A plain prefix test on the whole line.
bool keepLogLine(std::string_view line);

} // namespace corvane

/// The one entry of the application code, exported by libcorvane_app.so and called by the runner
/// with the command-line arguments after the program name, once its window and the toolkit's
/// GtkHost exist. It shows the application's root through `toolkit::GtkHost::current()` and
/// returns 0, or logs why it cannot and returns 1.
extern "C" int corvane_app_main(int argc, const char* const* argv);
