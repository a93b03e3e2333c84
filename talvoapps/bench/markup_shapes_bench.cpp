// The document parse of the markup shapes, each at 1, 2, 4, 8 and 16 times a size.

#include "talvoapps/src/document/tag_manager.h"

#include "ryx_markup/tests/shape_benchmarks.h"

namespace {

const bool kRegistered = ryx_markup::testing::registerShapeSeries("DocumentParse", 2000, [](const std::string& input) {
    benchmark::DoNotOptimize(talvoapps::TagManager::parseHtmlToTagData(input));
});

} // namespace
