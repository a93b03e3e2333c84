#include "talvoapps/src/tags/builders/layout_builders.h"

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
}

} // namespace talvoapps::LayoutBuilders
