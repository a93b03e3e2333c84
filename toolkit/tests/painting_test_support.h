#pragma once

// Recording a scene into a display list as a frame does: on a recording surface of the target's
// size, under the transform the playing starts from.

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"

#include <cairo.h>

#include <functional>

namespace toolkit::testing {

/// The scene recorded for a target of `width` × `height` device pixels; `setUp` gives the
/// transform (the same one the playing is given).
inline DisplayList recordScene(int width, int height, const std::function<void(cairo_t*)>& setUp,
                               const std::function<void(Canvas&)>& scene) {
    DisplayList list;
    cairo_rectangle_t extents{0, 0, double(width), double(height)};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(recording);
    setUp(cr);
    {
        Canvas canvas(cr, list);
        scene(canvas);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(recording);
    return list;
}

} // namespace toolkit::testing
