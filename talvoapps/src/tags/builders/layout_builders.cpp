#include "talvoapps/src/tags/builders/layout_builders.h"

namespace talvoapps::LayoutBuilders {

void install()
{
    installProgressBuilders();
}

} // namespace talvoapps::LayoutBuilders
