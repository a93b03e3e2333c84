#pragma once

// The app's lifecycle states, as the host reports them to the parts that pause in the background.
//
// RyxAppLifecycleNotices: where the host hands them in. Each part that follows the lifecycle (a
// sync link while it is open, the live reload, the streams) listens here; a notice that repeats
// the last state reaches nobody. A fresh engine (a reset) starts resumed again. UI thread only.

#include <functional>

namespace talvoapps {

enum class RyxAppLifecycle { resumed, inactive, hidden, paused, detached };

class RyxAppLifecycleNotices {
public:
    using Listener = std::function<void(RyxAppLifecycle)>;

    RyxAppLifecycleNotices() = delete;

    /// Adds a listener; the number that stops it.
    static int listen(Listener listener);
    static void stopListening(int id);
    /// Hands `state` to every listener, in the order they came, unless it is the last state.
    static void notify(RyxAppLifecycle state);
    /// The last state notified; resumed before the first notice.
    static RyxAppLifecycle current();
};

} // namespace talvoapps
