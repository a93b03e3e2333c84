#pragma once

// The one Pango font map and contexts the toolkit lays text out with (internal to painting;
// includes Pango). Resolution is fixed at 96 dpi so a font size in logical pixels is a size
// in Pango device units; hinting is off and glyph positions are not rounded, so layout is
// the same on every machine and at every pixel ratio.

#include "toolkit/foundation/text_direction.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cstdint>

namespace toolkit::text_engine {

PangoFontMap* fontMap();
FcConfig* config();
/// A context whose base direction is `direction` (layouts do not guess it from the text).
PangoContext* context(TextDirection direction = TextDirection::ltr);
/// Called after fonts were added; bumps the generation that cached layouts compare against.
void fontsChanged();
std::uint64_t fontGeneration();

} // namespace toolkit::text_engine
