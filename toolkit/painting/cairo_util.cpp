/*
 * Tests transforms, boxes and groups against the size limits before Cairo is given them, and logs
 * what had to be refused. Group checks go through the clip's device box, which is read from the
 * context itself. Separately, a region of inked pixels is kept on a surface as Cairo user data, so
 * it lives and dies with that surface.
 */
#include "toolkit/painting/cairo_util.h"

#include "base/log.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

// The checks that keep the canvas from asking Cairo for what it cannot have.

namespace toolkit::cairo_util {

bool placeable(const cairo_matrix_t& m) {
    for (double v : {m.xx, m.yx, m.xy, m.yy})
        if (!(std::abs(v) <= kMaxDeviceCoordinate)) return false;
    return std::abs(m.x0) <= kMaxDeviceOffset && std::abs(m.y0) <= kMaxDeviceOffset;
}

bool placeable(const Rect& deviceBox) {
    for (double v : {deviceBox.left, deviceBox.top, deviceBox.right, deviceBox.bottom})
        if (!(std::abs(v) <= kMaxDeviceCoordinate)) return false;
    return true;
}

Rect deviceClipBox(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Clip extents come back in user space, so the identity matrix makes them device pixels; the
    // caller's matrix is put back afterwards.
    cairo_identity_matrix(cr);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_set_matrix(cr, &m);
    return Rect::fromLTRB(x1, y1, x2, y2);
}

bool groupFits(cairo_t* cr) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    // The group is the clip's device box within the target, as Cairo sizes it.
    const Rect box = deviceClipBox(cr);
    const double w = box.width(), h = box.height();
    // Both tests matter: 20000×20000 passes each side limit, yet its 400 million pixels exceed the
    // 2^28 allowed.
    return w <= kMaxSurfaceSide && h <= kMaxSurfaceSide && w * h <= kMaxLayerPixels;
}

void logRefusal(Refusal refusal, std::string_view detail) {
    // Once a run for each kind: the same refusal comes back with every frame.
    static std::once_flag once[4];
    std::call_once(once[int(refusal)], [&] {
        const std::string what(detail);
        std::string line;
        switch (refusal) {
        case Refusal::layer:
            line = "A layer of " + what + " device pixels is more than a surface holds; it is left unpainted.";
            break;
        case Refusal::transform:
            line = "A transform placing beyond a surface's reach (" + what + ") leaves what it holds unpainted.";
            break;
        case Refusal::text:
            line = "Text of " + what + " device pixels to the em is more than fonts render; it is left unpainted.";
            break;
        case Refusal::context: line = "Painting stopped: " + what + "."; break;
        }
        base::log("Canvas", line);
    });
}

namespace {

// Cairo identifies user data by the key's address, not its contents.
const cairo_user_data_key_t kKnownInkKey{};

} // namespace

const cairo_region_t* knownInk(cairo_surface_t* surface) {
    if (!surface) return nullptr;
    return static_cast<const cairo_region_t*>(cairo_surface_get_user_data(surface, &kKnownInkKey));
}

// Ownership of `ink` passes here on every path, so it is destroyed even when it cannot be
// attached.
void setKnownInk(cairo_surface_t* surface, cairo_region_t* ink) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        if (ink) cairo_region_destroy(ink);
        return;
    }
    if (!ink && !cairo_surface_get_user_data(surface, &kKnownInkKey)) return;
    auto destroy = [](void* region) { cairo_region_destroy(static_cast<cairo_region_t*>(region)); };
    // Setting replaces the earlier region, which Cairo destroys through its own callback. On
    // failure the callback never runs for `ink`, hence the release below.
    if (cairo_surface_set_user_data(surface, &kKnownInkKey, ink, ink ? +destroy : nullptr) != CAIRO_STATUS_SUCCESS &&
        ink)
        cairo_region_destroy(ink);
}

} // namespace toolkit::cairo_util
