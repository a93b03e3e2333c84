// The fragment parse of the markup shapes, each at 1, 2, 4, 8 and 16 times a size, handed the text as
// its readers hand it: long attribute lists left out.

#include "ryx_markup/html_fragment.h"
#include "ryx_markup/markup_text_runs.h"
#include "ryx_markup/tests/shape_benchmarks.h"

namespace {

const bool kRegistered =
    ryx_markup::testing::registerShapeSeries("MendedHtmlFragment", 2000, [](const std::string& input) {
        std::string text = std::move(ryx_markup::textForParser(input).text);
        ryx_markup::blankLongAttributeLists(text);
        const ryx_markup::MendedHtmlFragment parse(std::move(text));
        benchmark::DoNotOptimize(parse.root());
    });

} // namespace
