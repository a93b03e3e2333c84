// The fragment parse of the markup shapes, each at 1, 2, 4, 8 and 16 times a size.

#include "ryx_markup/html_fragment.h"
#include "ryx_markup/markup_text_runs.h"
#include "ryx_markup/tests/shape_benchmarks.h"

namespace {

const bool kRegistered =
    ryx_markup::testing::registerShapeSeries("MendedHtmlFragment", 2000, [](const std::string& input) {
        const ryx_markup::MendedHtmlFragment parse(ryx_markup::textForParser(input).text);
        benchmark::DoNotOptimize(parse.root());
    });

} // namespace
