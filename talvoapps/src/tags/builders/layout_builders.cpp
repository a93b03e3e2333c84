#include "talvoapps/src/tags/builders/layout_builders.h"

#include "talvoapps/src/tags/builders/dismissible_builders.h"

namespace talvoapps::LayoutBuilders {

void install() {
    installBoxBuilders(); // with root, main, sections and lists
    installCardBuilders();
    installCarouselBuilders();
    installChromeBuilders();
    installCountdownBuilders();
    installFlexBuilders();
    installStackBuilders();
    installGridBuilders();
    installIconBuilders();
    installProgressBuilders();
    installTileBuilders();
    DismissibleBuilders::install();
}

} // namespace talvoapps::LayoutBuilders
