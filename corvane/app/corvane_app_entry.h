#pragma once

/// The one entry of the application code, exported by libcorvane_app.so and called by the runner
/// with the command-line arguments after the program name.
extern "C" int corvane_app_main(int argc, const char* const* argv);
