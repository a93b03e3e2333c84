#pragma once

// The two wrappers of a button's label: OpticalGlyph moves a one-symbol label so that its ink,
// not its line box, sits in the middle (the ink is measured once per glyph, style and scale for
// the whole process); CentredLabel centres its child and lets a child wider or taller than the
// box overflow evenly on both sides instead of wrapping. UI thread only.

#include "toolkit/widgets/widget.h"

#include <string>

namespace talvoapps::FormGlyph {

toolkit::WidgetPtr opticalGlyph(std::string glyph, toolkit::WidgetPtr child);
toolkit::WidgetPtr centredLabel(toolkit::WidgetPtr child);

} // namespace talvoapps::FormGlyph
