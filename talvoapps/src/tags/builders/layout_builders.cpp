#include "talvoapps/src/tags/builders/layout_builders.h"

namespace talvoapps::LayoutBuilders {

void install()
{
    installBoxBuilders();  // with root, main, sections and lists
    installChromeBuilders();
    installFlexBuilders();
    installStackBuilders();
    installGridBuilders();
    installProgressBuilders();
}

} // namespace talvoapps::LayoutBuilders
