#pragma once

// RyxRunOnce: "tell the author once" for warnings that every instance of an element would repeat
// (a device-only element in the preview, an inner scroll area without a height). Once means once
// per run of an app: the preview starts a new run when it shows another app (`RyxAppRun::start`),
// so the second app previewed hears about its own elements too. UI thread only.

#include <string_view>

namespace talvoapps {

class RyxRunOnce {
public:
    RyxRunOnce() = delete;

    /// True the first time `label` is met in `family` during this run, false after that.
    static bool first(std::string_view family, std::string_view label);
    /// Forgets every label: another app is about to run.
    static void startRun();
};

} // namespace talvoapps
