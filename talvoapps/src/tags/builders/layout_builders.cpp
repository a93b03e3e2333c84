#include "talvoapps/src/tags/builders/layout_builders.h"

#include "talvoapps/src/tags/tag_registry.h"

namespace talvoapps {

void LayoutBuilders::install()
{
    TagRegistry::rebindBuilder("LayoutBuilders::buildProgressBar", &LayoutBuilders::buildProgressBar);
    TagRegistry::rebindBuilder("LayoutBuilders::buildProgressRing", &LayoutBuilders::buildProgressRing);
    TagRegistry::rebindBuilder("LayoutBuilders::buildIndicator", &LayoutBuilders::buildIndicator);
}

} // namespace talvoapps
