#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/text.h"

namespace toolkit::gallery {

WidgetPtr selectionSection() { return Text::make({.text = "(to come)"}); }

} // namespace toolkit::gallery
