#pragma once

// The app's lifecycle states, as the host reports them to the parts that pause in the background.

namespace talvoapps {

enum class RyxAppLifecycle { resumed, inactive, hidden, paused, detached };

} // namespace talvoapps
