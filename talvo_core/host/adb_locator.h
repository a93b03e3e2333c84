#pragma once

// AdbLocator: where adb is (the Android SDK folders its installers use, then PATH), remembered for
// the rest of the run once found, and the advice for installing it.

#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

class AdbLocator {
public:
    /// The adb paths to test, from ANDROID_HOME, ANDROID_SDK_ROOT, the home folder's SDK folders,
    /// LOCALAPPDATA and the usual shared SDK folders.
    static std::vector<std::string> candidates();
    /// The first candidate that is a file, else adb on PATH; none leaves nothing remembered, so a
    /// later call searches again.
    static std::optional<std::string> find();
    static std::string installCommand();
    static std::string installHint();
    /// Forgets the remembered path (for tests; the process-wide reset does it too).
    static void forget();
};

} // namespace talvo_core
