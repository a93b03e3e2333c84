// Documents written from the tag table out of the input's bytes, to their laid-out first frame:
// every tag with its attributes at odd values, repeated siblings and ids, control tags and deep
// nesting. Each input is a document that parses, so the fuzzer spends its time in the builders
// and the layout rather than in the parser's error paths. Whatever the document, nothing stops
// the program. With RYX_FUZZ_PRINT set, each document is written to standard error as well, so
// a finding run again shows the markup it stands for.

#include "talvoapps/fuzz/render_fuzz.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/tests/tools/markup_generator.h"

#include <cstdio>
#include <cstdlib>

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A loop of the engine's 10,000 iterations around a few elements fills the whole budget of
    // 50,000 elements, which took seconds an input; at 5,000 the budget's cut is reached as often
    // and sooner. The long-input target keeps the engine's own budget.
    static const bool budget = (RyxElementBudget::setLimit(5000), true);
    (void)budget;
    MarkupChoices choices(data, size);
    // Up to 400 elements in 32 KB: a few long texts and values a document, not dozens. The text
    // layout of long texts took most of the time of the slowest inputs at 128 KB, and the
    // hostile-input tests and the long-input target try longer texts.
    const std::string markup = generateMarkup(choices, {.bytes = 32 * 1024});
    if (std::getenv("RYX_FUZZ_PRINT")) std::fwrite(markup.data(), 1, markup.size(), stderr);
    fuzzing::render(reinterpret_cast<const std::uint8_t*>(markup.data()), markup.size(),
                    {.width = 393,
                     .height = 852,
                     .pixelRatio = 1,
                     .keepImage = false,
                     .keepRenderTree = false,
                     .paint = false,
                     .settle = false});
    return 0;
}
