// Markup text to its first frame, through the render core in a small viewport: whatever the text,
// the engine parses, builds, lays out, settles and paints it without crashing, hanging or running
// out of memory.

#include "talvoapps/fuzz/render_fuzz.h"

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Ten seconds of virtual time run timers, delayed actions and animations to their end as the
    // preview would, in frames of 100 ms: an animation that never ends (a spinner) costs 100
    // frames rather than 600.
    fuzzing::render(data, size,
                    {.width = 160,
                     .height = 240,
                     .pixelRatio = 1,
                     .keepImage = false,
                     .keepRenderTree = false,
                     .settleFrameSeconds = 0.1});
    return 0;
}
