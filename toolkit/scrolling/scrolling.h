#pragma once

// Scrolling: scroll positions and controllers, physics (clamping, bouncing, never and always
// scrollable, page and item snapping), the Scrollable that turns drags, flings and mouse wheels
// into position changes, viewports (single child, lazy list and grid, pages, slivers), scroll
// notifications bubbling up the element tree, keep-alive for list items, and a scrollbar.

#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/page_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/scrollbar.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
