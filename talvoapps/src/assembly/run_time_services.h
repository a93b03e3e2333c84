#pragma once

// What the element run time (in `controls/`, the lowest folder) reads of the folders above it:
// the stream service, the swaps and the target search of the trigger run, the tag table's
// readings, the app configuration, the link opener, and the focusable control the link tag uses.
// `RunTimeServices::install` fills the hooks in; the engine's set-up calls it.

namespace talvoapps {

class RunTimeServices {
public:
    static void install();
};

} // namespace talvoapps
