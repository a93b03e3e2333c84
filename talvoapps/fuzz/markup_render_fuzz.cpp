// Markup text to its first frame, through the render core in a small viewport: whatever the text,
// the engine parses, builds, lays out, settles and paints it without crashing, hanging or running
// out of memory.

#include "talvoapps/fuzz/render_fuzz.h"

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::render(data, size,
                    {.width = 160, .height = 240, .pixelRatio = 1, .keepImage = false, .keepRenderTree = false});
    return 0;
}
