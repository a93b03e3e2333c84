#pragma once

// The "carousel" tag (also "swiper" and "page-view"): the children as full-width pages swiped
// horizontally, with a row of dots for the current page. It publishes the current page as the
// `index` reading of its id and fires "page" on each change; when no page holds a focusable
// control, the carousel itself takes the focus and pages with the arrow keys.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::LayoutBuilders {

/// No children: an empty box of the `height`. An `initial-page` outside the pages opens on the
/// nearest page that exists; the `index` reading starts with the number as written.
BuiltBuilder buildCarousel(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

void installCarouselBuilders();

} // namespace talvoapps::LayoutBuilders
