// Long markup texts (tens of kilobytes) to their laid-out first frame: the work of a document is
// bounded by what the engine's limits count, so loops, nesting and long texts together still parse,
// build and lay out within the time and memory each input is given. The frame is neither settled
// nor painted, so a run tries many inputs a second.

#include "talvoapps/fuzz/render_fuzz.h"

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::render(data, size,
                    {.width = 393,
                     .height = 852,
                     .pixelRatio = 1,
                     .keepImage = false,
                     .keepRenderTree = false,
                     .paint = false,
                     .settle = false});
    return 0;
}
