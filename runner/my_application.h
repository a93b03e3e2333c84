#pragma once

// The runner's application: a single-instance GtkApplication (type name "MyApplication").
//
// The local command line keeps the arguments after the program name as the application code's
// entry arguments, registers on the session bus and activates. The first start (the primary
// instance) builds the window: a plain title "Corvane" under an X11 window manager other than
// GNOME Shell, else a header bar; 1280x720 by default, maximised; the toolkit's GtkHost as its
// only child with the keyboard focus; the "corvane/frame" channel; then the application code's
// entry. A later start activates the primary instance, which presents its window, and hands its
// command line over; every start's command line reaches the application code as a command-line
// event. A failed registration (an unreachable session bus included) prints
// "Failed to register: …" and ends the start with status 1. The window paints with Cairo only:
// GDK's OpenGL support is left off unless the environment sets GDK_GL.
//
// The application id is the same on every start; the environment variable CORVANE_APP_ID
// overrides it (tests use their own, so they never meet a running IDE).

typedef struct _GApplication GApplication;

namespace runner {

inline constexpr const char* kWindowTitle = "Corvane";
inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 720;

/// CORVANE_APP_ID when it is a valid application id, else the default.
const char* applicationId();

/// A new application object (owned by the caller).
GApplication* myApplicationNew();

} // namespace runner
