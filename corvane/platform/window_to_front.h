#pragma once

// WindowToFront: brings the program's window to the front. The runner owns the window, so it
// registers how at start (`setPresenter`); until then the request fails with a sentence.
// Main-thread only.

#include "base/error.h"

#include <functional>

namespace corvane {

class WindowToFront {
public:
    static constexpr const char* kNoWindowMessage = "There is no program window to bring to the front.";

    /// Presents the window through the registered presenter.
    static base::Status bringToFront();
    /// Registers how the window is presented (the runner: `gtk_window_present` on its window);
    /// an empty function removes it.
    static void setPresenter(std::function<void()> present);
};

} // namespace corvane
