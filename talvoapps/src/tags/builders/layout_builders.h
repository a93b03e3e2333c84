#pragma once

// LayoutBuilders: the builders of the layout tags, in the tag builder's shape, declared area by
// area in the headers below. `install` binds every one built so far in the tag table, over the
// table's stand-ins.

#include "talvoapps/src/tags/builders/box_builders.h"
#include "talvoapps/src/tags/builders/card_builders.h"
#include "talvoapps/src/tags/builders/carousel_builders.h"
#include "talvoapps/src/tags/builders/chrome_builders.h"
#include "talvoapps/src/tags/builders/countdown_builders.h"
#include "talvoapps/src/tags/builders/flex_builders.h"
#include "talvoapps/src/tags/builders/grid_builders.h"
#include "talvoapps/src/tags/builders/icon_builders.h"
#include "talvoapps/src/tags/builders/progress_builders.h"
#include "talvoapps/src/tags/builders/stack_builders.h"
#include "talvoapps/src/tags/builders/tile_builders.h"

namespace talvoapps::LayoutBuilders {

void install();

} // namespace talvoapps::LayoutBuilders
