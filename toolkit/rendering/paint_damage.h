#pragma once

// Damage tracking for repaint boundaries. A boundary whose image is still good apart from a few
// areas (a control inside it changed its colour) repaints only those areas of its image, in
// device pixels, instead of clearing and painting the whole of it; the boundary its pixels were
// composited into is damaged where they landed, and so on up to the frame.

#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <vector>

namespace toolkit {

class RenderObject;

/// Device-pixel rectangles, whole pixels, merged as they come: overlapping or touching
/// ones become one, and past `kMaxRects` the two whose union adds least area are joined.
class DamageRects {
public:
    static constexpr std::size_t kMaxRects = 32;

    /// Adds `rect` rounded out to whole pixels; an empty one adds nothing.
    void add(const Rect& rect);
    void clear() { rects_.clear(); }
    bool empty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }
    /// The pixels covered (overlaps between the rectangles counted once each way they meet).
    double area() const;
    /// The rectangles' bounding box (empty without any).
    Rect bounds() const;

private:
    std::vector<Rect> rects_;
};

/// An affine map between device spaces (Cairo's order: xx, yx, xy, yy, x0, y0).
struct DeviceMap {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

    /// The box of whole device pixels that `rect`'s image covers, grown by a pixel for the
    /// snapping and filtering of a composite.
    Rect mapOut(const Rect& rect) const;
};

/// Where a repaint boundary's pixels went the last time it was composited: into the image of
/// `target` (a boundary above it, in the surface generation `serial`), at `rect` (device pixels of
/// that image, empty when it lay outside the clip), its own device pixels mapped there by `map`.
struct CompositeRecord {
    RenderObject* target = nullptr;
    std::uint64_t serial = 0;
    DeviceMap map;
    Rect rect;
};

/// What a repaint boundary keeps about its image beside the pixels.
struct BoundaryPaintState {
    /// Changes with every whole repaint of the image (0: no image painted).
    std::uint64_t serial = 0;
    /// Areas of the image to paint again at the next flush.
    DamageRects damage;
    /// The last paint read pixels around what it drew (a blur): its areas cannot be repainted alone.
    bool damageUnsafe = false;
    /// Where the boundary's own pixels last went; target null when unknown.
    CompositeRecord composite;
    /// Its image was last composited after repainting damaged areas of it: damaged again at the
    /// next composite, it is changing from frame to frame and is painted straight instead.
    bool repairedAtComposite = false;
    /// Painted straight, without an image of its own: something inside it changed since it was
    /// last composited (the change went on to the image above).
    bool changedWithoutImage = false;
    /// The paint flush that last painted it straight (0: none); composited again in the same
    /// flush, it is painted straight again rather than given an image.
    std::uint64_t straightInFlush = 0;
};

} // namespace toolkit
