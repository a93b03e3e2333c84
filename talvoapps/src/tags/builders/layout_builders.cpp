#include "talvoapps/src/tags/builders/layout_builders.h"

namespace talvoapps::LayoutBuilders {

void install()
{
    installBoxBuilders();  // with root, main, sections and lists
    installCardBuilders();
    installChromeBuilders();
    installFlexBuilders();
    installStackBuilders();
    installGridBuilders();
    installIconBuilders();
    installProgressBuilders();
}

} // namespace talvoapps::LayoutBuilders
