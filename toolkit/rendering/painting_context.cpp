#include "toolkit/rendering/painting_context.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/paint_damage.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/rendering/render_object.h"

#include <cairo.h>

#include <cmath>

namespace toolkit {

PaintingContext::PaintingContext(Canvas& canvas, double devicePixelRatio, PipelineOwner* owner)
    : canvas_(canvas), devicePixelRatio_(devicePixelRatio), owner_(owner) {}

namespace {

// How many nodes the test of one child may visit before it gives up and paints the child.
constexpr int kMostNodesTested = 2048;

bool disjoint(const Rect& a, const Rect& b) {
    return a.right <= b.left || a.left >= b.right || a.bottom <= b.top || a.top >= b.bottom;
}

} // namespace

bool PaintingContext::paintsOutside(RenderObject& node, const Matrix4& toCanvas, const Rect& clip, int& budget) const {
    if (--budget < 0) return false;
    if (node.isRepaintBoundary()) {
        // Its pixels stay inside its box; one that changed is left to compositeChild during a
        // repaint of areas, which paints it where it moved to.
        return disjoint(toCanvas.transformRect(node.paintBounds()), clip) && !(damagePass_ && node.needsPaint_);
    }
    const std::optional<double> reach = node.paintReach();
    if (!reach || !std::isfinite(*reach)) return false;
    const Rect box = node.paintBounds();
    if (!disjoint(toCanvas.transformRect(box.inflate(*reach)), clip)) return false;
    if (node.clipsChildren()) return true;
    bool outside = true;
    node.visitChildren([&](RenderObject& child) {
        if (!outside) return;
        Matrix4 toChild = toCanvas;
        node.applyUpcomingPaintTransform(child, toChild);
        outside = paintsOutside(child, toChild, clip, budget);
    });
    return outside;
}

void PaintingContext::leaveOut(RenderObject& node, const Matrix4& toCanvas) {
    if (node.isRepaintBoundary()) {
        // As compositeChild does for a boundary outside the clip: noted as not shown, and left
        // dirty until it comes into view.
        const bool translated = toCanvas.entry(0, 0) == 1 && toCanvas.entry(1, 1) == 1 && toCanvas.entry(0, 1) == 0 &&
                                toCanvas.entry(1, 0) == 0;
        if (!damagePass_ && translated) recordComposite(node, node.paintBounds(), toCanvas.getTranslation(), false);
        if (node.needsPaint_) node.paintDeferred_ = true;
        return;
    }
    // Clean, so that a later change inside marks the paint above it again.
    node.needsPaint_ = false;
    if (node.clipsChildren()) {
        node.visitChildren([&](RenderObject& child) { markLeftOut(child); });
        return;
    }
    node.visitChildren([&](RenderObject& child) {
        Matrix4 toChild = toCanvas;
        node.applyUpcomingPaintTransform(child, toChild);
        leaveOut(child, toChild);
    });
}

void PaintingContext::markLeftOut(RenderObject& node) {
    if (node.isRepaintBoundary()) {
        if (node.needsPaint_) node.paintDeferred_ = true;
        return;
    }
    node.needsPaint_ = false;
    node.visitChildren([&](RenderObject& child) { markLeftOut(child); });
}

void PaintingContext::paintChild(RenderObject& child, Offset offset) {
    if (child.isRepaintBoundary()) {
        compositeChild(child, offset);
        return;
    }
    // A child lying wholly outside the clip, with everything it holds, is left out. One that
    // cannot say how far it paints is painted without asking for the clip.
    if (!child.paintReach()) {
        child.needsPaint_ = false;
        child.paint(*this, offset);
        return;
    }
    const Rect clip = canvas_.getLocalClipBounds();
    const Matrix4 toCanvas = Matrix4::translationValues(offset.dx, offset.dy, 0);
    int budget = kMostNodesTested;
    if (paintsOutside(child, toCanvas, clip, budget)) {
        leaveOut(child, toCanvas);
        return;
    }
    child.needsPaint_ = false;
    child.paint(*this, offset);
}

void PaintingContext::paintBoundaryWithAlpha(RenderObject& boundary, Offset offset, int alpha) {
    if (alpha <= 0) return;
    compositeChild(boundary, offset, alpha);
}

namespace {

// From this many device pixels on, a boundary is recorded and then painted in bands of rows on
// several threads.
constexpr double kBandedPixels = 1 << 20;

// Past this many device pixels a side, a boundary paints straight into its parent.
constexpr double kMaxCachedExtent = 8192;

// Device pixels that `logical` pixels cover at `ratio` (a hair over a whole pixel adds none).
int devicePixels(double logical, double ratio) { return static_cast<int>(std::ceil(logical * ratio - 1e-6)); }

bool cacheable(const Rect& bounds, double ratio) {
    double w = bounds.width() * ratio;
    double h = bounds.height() * ratio;
    return std::isfinite(w) && std::isfinite(h) && w <= kMaxCachedExtent && h <= kMaxCachedExtent;
}

// Whether `canvas` shows one pixel of an image painted at `ratio` as one device pixel: no scale
// or rotation above the ratio. Under one, a kept image would be resampled, and text and icons,
// which a straight paint draws at the size they are shown, would come out blurred or shifted.
bool showsImagesPixelForPixel(const Canvas& canvas, double ratio) {
    const Matrix4 m = canvas.getTransform();
    const double tolerance = 1e-9 * ratio;
    return std::abs(m.entry(0, 0) - ratio) < tolerance && std::abs(m.entry(1, 1) - ratio) < tolerance &&
           m.entry(0, 1) == 0 && m.entry(1, 0) == 0;
}

// Whether a boundary's kept picture can be painted over where it is: it exists, has the size
// wanted, and no one else holds its pixels (a picture handed out, a frame kept by a test host,
// keeps them as they are, and the boundary paints on pixels of its own).
bool paintableInPlace(const Image* image, int width, int height) {
    return image && cairo_surface_get_reference_count(image->cairoSurface()) <= 1 && image->width() == width &&
           image->height() == height;
}

// A new generation for a boundary's image each time it is painted whole (0 is none).
std::uint64_t nextImageSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// How the device pixels of a boundary with paint bounds `local`, painted at `offset`, map to the
// device pixels of what `canvas` paints.
DeviceMap boundaryMap(const Canvas& canvas, const Rect& local, Offset offset, double ratio) {
    const Matrix4 m = canvas.getTransform();
    const double xx = m.entry(0, 0), yx = m.entry(1, 0), xy = m.entry(0, 1), yy = m.entry(1, 1);
    const double left = local.left + offset.dx, top = local.top + offset.dy;
    return {xx / ratio,
            yx / ratio,
            xy / ratio,
            yy / ratio,
            xx * left + xy * top + m.entry(0, 3),
            yx * left + yy * top + m.entry(1, 3)};
}

bool holds(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

void PaintingContext::recordComposite(RenderObject& child, Rect local, Offset offset, bool shown) {
    if (!target_) return;
    const DeviceMap map = boundaryMap(canvas_, local, offset, devicePixelRatio_);
    const Rect pixels = Rect::fromLTWH(0, 0, devicePixels(local.width(), devicePixelRatio_),
                                       devicePixels(local.height(), devicePixelRatio_));
    const Rect rect = shown ? map.mapOut(pixels) : Rect::zero();
    CompositeRecord& record = child.paintState().composite;
    if (damagePass_ && misses_ && shown) {
        // Pixels it now has outside where it was known to be were not cleared: they are next.
        const bool known = record.target == target_ && record.serial == targetSerial_;
        if (!known || !holds(record.rect, rect)) misses_->add(rect);
    }
    record = {target_, targetSerial_, map, rect};
}

void PaintingContext::compositeChild(RenderObject& child, Offset offset, int alpha) {
    // A boundary wholly outside the clip stays dirty and is painted when it comes into view.
    const Rect local = child.paintBounds();
    const Rect bounds = local.shift(offset);
    const Rect clip = canvas_.getLocalClipBounds();
    if (bounds.right <= clip.left || bounds.left >= clip.right || bounds.bottom <= clip.top ||
        bounds.top >= clip.bottom) {
        if (damagePass_) {
            // Repainting areas: one that changed and moved clear of them is painted where it is now
            // in another pass; clean ones keep what is known of them.
            if (child.needsPaint_ && misses_) {
                misses_->add(boundaryMap(canvas_, local, offset, devicePixelRatio_)
                                 .mapOut(Rect::fromLTWH(0, 0, devicePixels(local.width(), devicePixelRatio_),
                                                        devicePixels(local.height(), devicePixelRatio_))));
                return;
            }
        } else {
            recordComposite(child, local, offset, false);
        }
        if (child.needsPaint_) child.paintDeferred_ = true;
        return;
    }
    child.paintDeferred_ = false;
    recordComposite(child, local, offset, true);
    auto paintDirect = [&] {
        if (alpha >= 255) {
            child.paint(*this, offset);
        } else {
            pushOpacity(offset, alpha, [&child](PaintingContext& c, Offset o) { child.paint(c, o); });
        }
    };
    if (!cacheable(local, devicePixelRatio_)) {
        child.needsPaint_ = false;
        child.dropCachedImage();
        paintDirect();
        return;
    }
    const int width = devicePixels(local.width(), devicePixelRatio_);
    const int height = devicePixels(local.height(), devicePixelRatio_);
    if (width <= 0 || height <= 0) {
        child.needsPaint_ = false;
        child.dropCachedImage();
        return;
    }
    // A boundary painted for the first time, or changed since its last paint, is painted straight
    // into this canvas; it gets an image of its own once a later paint finds it unchanged, so
    // content shown once, or changing every frame, costs no surface. Both ways put its pixels in
    // the same place: the boundary's device box, snapped to whole pixels when unscaled. Under a
    // scale or rotation it is always painted straight: its image would be resampled. Damage
    // counts as a change once it comes at two composites running: rather than repaint those areas
    // of its image and then composite them again, it paints them once, here. Without an image, a
    // change inside it is noted as it passes on to the image above (validComposite), and it stays
    // straight while changes come; it is given an image in a later flush, never in the one that
    // painted it straight.
    BoundaryPaintState& state = child.paintState();
    const std::uint64_t flush = owner_ ? owner_->paintFlushes_ : 0;
    const bool damaged = child.hasPendingDamage();
    const bool changing =
        damaged ? state.repairedAtComposite
                : !child.cachedImage_ && (state.changedWithoutImage || (flush != 0 && state.straightInFlush == flush));
    state.changedWithoutImage = false;
    const bool direct = child.needsPaint_ || changing || !showsImagesPixelForPixel(canvas_, devicePixelRatio_);
    state.repairedAtComposite = !direct && damaged;
    if (direct) state.straightInFlush = flush;
    if (!direct && damaged) repaintDamage(child, devicePixelRatio_, owner_);
    if (!direct && !child.cachedImage_) repaintCompositedChild(child, devicePixelRatio_, owner_);
    const Image* image = child.cachedImage_.get();
    if (!direct && !image) return;
    if (direct) {
        child.needsPaint_ = false;
        child.dropCachedImage();
        canvas_.save();
        canvas_.translate(bounds.left, bounds.top);
        canvas_.scale(1 / devicePixelRatio_, 1 / devicePixelRatio_);
        canvas_.snapToDevicePixels();
        canvas_.clipRect(Rect::fromLTWH(0, 0, width, height));
        canvas_.scale(devicePixelRatio_, devicePixelRatio_);
        canvas_.translate(-bounds.left, -bounds.top);
        paintDirect();
        canvas_.restore();
        return;
    }
    const double ratio = devicePixelRatio_;
    canvas_.drawCustom(bounds, [image = *image, bounds, ratio, alpha](Canvas& canvas) {
        canvas.save();
        canvas.translate(bounds.left, bounds.top);
        canvas.scale(1 / ratio, 1 / ratio);
        // An unscaled copy snaps to whole device pixels and stays sharp; anything scaled or
        // rotated is filtered.
        const bool unscaled = canvas.snapToDevicePixels();
        cairo_t* cr = canvas.raw();
        cairo_surface_t* source = cairo_util::sourceSurface(image);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_surface_destroy(source);
        cairo_pattern_set_filter(cairo_get_source(cr), unscaled ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        if (alpha >= 255) {
            cairo_paint(cr);
        } else {
            cairo_paint_with_alpha(cr, alpha / 255.0);
        }
        canvas.restore();
    });
}

bool PaintingContext::paintInBands(RenderObject& boundary, Image& image, double devicePixelRatio, PipelineOwner* owner,
                                   bool& readsAround) {
    const Rect bounds = boundary.paintBounds();
    auto setUp = [&](cairo_t* cr) {
        cairo_scale(cr, devicePixelRatio, devicePixelRatio);
        cairo_translate(cr, -bounds.left, -bounds.top);
    };
    DisplayList list;
    cairo_rectangle_t extents{0, 0, double(image.width()), double(image.height())};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(recording);
    setUp(cr);
    {
        Canvas canvas(cr, list);
        PaintingContext context(canvas, devicePixelRatio, owner);
        context.target_ = &boundary;
        context.targetSerial_ = boundary.paintState().serial;
        boundary.paint(context, Offset{0, 0});
        readsAround = canvas.readsAround();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(recording);
    // Something drew past the canvas: the caller paints again the plain way.
    if (!list.isComplete()) return false;
    // The surface holds the last paint (or a reused buffer's pixels) until the first drawing.
    list.playInBands(image, setUp, TargetPixels::clearFirst);
    return true;
}

void PaintingContext::repaintCompositedChild(RenderObject& boundary, double devicePixelRatio, PipelineOwner* owner) {
    Rect bounds = boundary.paintBounds();
    if (!cacheable(bounds, devicePixelRatio)) {
        boundary.needsPaint_ = false;
        boundary.dropCachedImage();
        return;
    }
    int width = devicePixels(bounds.width(), devicePixelRatio);
    int height = devicePixels(bounds.height(), devicePixelRatio);
    boundary.needsPaint_ = false;
    if (width <= 0 || height <= 0) {
        boundary.dropCachedImage();
        return;
    }
    Image* image = boundary.cachedImage_.get();
    if (!paintableInPlace(image, width, height)) {
        // Its old pixels are cleared by the canvas, or replaced by an opaque background.
        boundary.cachedImage_ = std::make_unique<Image>(Image::createUncleared(width, height));
        image = boundary.cachedImage_.get();
        if (image->isNull()) { // out of memory: nothing cached, nothing shown
            boundary.dropCachedImage();
            return;
        }
        if (owner) ++owner->surfaceAllocations_;
    }
    BoundaryPaintState& state = boundary.paintState();
    state.serial = nextImageSerial();
    state.damage.clear();
    if (owner) {
        ++owner->boundaryRepaints_;
        if (!boundary.parent_) owner->rootRepaint_.add(Rect::fromLTWH(0, 0, width, height));
    }
    bool readsAround = false;
    if (double(width) * height >= kBandedPixels && DisplayList::threads() > 1 &&
        paintInBands(boundary, *image, devicePixelRatio, owner, readsAround)) {
        state.damageUnsafe = readsAround;
        return;
    }
    cairo_t* cr = cairo_create(image->cairoSurface());
    cairo_scale(cr, devicePixelRatio, devicePixelRatio);
    cairo_translate(cr, -bounds.left, -bounds.top);
    {
        // The surface holds the last paint (or a reused buffer's pixels) until the first drawing.
        Canvas canvas(cr, TargetPixels::clearFirst);
        PaintingContext context(canvas, devicePixelRatio, owner);
        context.target_ = &boundary;
        context.targetSerial_ = state.serial;
        boundary.paint(context, Offset{0, 0});
        readsAround = canvas.readsAround();
    }
    cairo_destroy(cr);
    cairo_surface_flush(image->cairoSurface());
    state.damageUnsafe = readsAround;
}

void PaintingContext::repaintDamage(RenderObject& boundary, double devicePixelRatio, PipelineOwner* owner) {
    BoundaryPaintState& state = boundary.paintState();
    const Rect bounds = boundary.paintBounds();
    // The first pass paints the damaged areas; a second one, what boundaries that changed now
    // cover beyond them; anything still left repaints the whole image.
    for (int pass = 0; !state.damage.empty() && !boundary.needsPaint_; ++pass) {
        Image* image = boundary.cachedImage_.get();
        if (pass == 2 || !cacheable(bounds, devicePixelRatio) ||
            !paintableInPlace(image, devicePixels(bounds.width(), devicePixelRatio),
                              devicePixels(bounds.height(), devicePixelRatio))) {
            boundary.markNeedsPaint();
            break;
        }
        const DamageRects areas = std::move(state.damage);
        state.damage.clear();
        DamageRects misses;
        cairo_t* cr = cairo_create(image->cairoSurface());
        for (const Rect& r : areas.rects()) cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, devicePixelRatio, devicePixelRatio);
        cairo_translate(cr, -bounds.left, -bounds.top);
        bool readsAround = false;
        {
            Canvas canvas(cr);
            PaintingContext context(canvas, devicePixelRatio, owner);
            context.target_ = &boundary;
            context.targetSerial_ = state.serial;
            context.damagePass_ = true;
            context.misses_ = pass == 0 ? &misses : nullptr;
            boundary.paint(context, Offset{0, 0});
            readsAround = canvas.readsAround();
        }
        cairo_destroy(cr);
        cairo_surface_flush(image->cairoSurface());
        if (owner) {
            ++owner->damageRepaints_;
            if (!boundary.parent_)
                for (const Rect& r : areas.rects()) owner->rootRepaint_.add(r);
        }
        if (readsAround) {
            // A blur read pixels around the areas, some of them stale: the whole image it is.
            state.damageUnsafe = true;
            boundary.markNeedsPaint();
            break;
        }
        for (const Rect& r : misses.rects()) boundary.addDamage(r);
    }
    if (boundary.needsPaint_) repaintCompositedChild(boundary, devicePixelRatio, owner);
}

Image PaintingContext::paintToImage(RenderObject& node, double pixelRatio) {
    Rect bounds = node.paintBounds();
    if (!cacheable(bounds, pixelRatio) || pixelRatio <= 0) return Image();
    int width = devicePixels(bounds.width(), pixelRatio);
    int height = devicePixels(bounds.height(), pixelRatio);
    if (width <= 0 || height <= 0) return Image();
    Image image = Image::create(width, height);
    if (image.isNull()) return image;
    cairo_t* cr = cairo_create(image.cairoSurface());
    cairo_scale(cr, pixelRatio, pixelRatio);
    cairo_translate(cr, -bounds.left, -bounds.top);
    {
        Canvas canvas(cr);
        PaintingContext context(canvas, pixelRatio, nullptr);
        node.paint(context, Offset{0, 0});
    }
    cairo_destroy(cr);
    cairo_surface_flush(image.cairoSurface());
    return image;
}

void PaintingContext::pushOpacity(Offset offset, int alpha, Painter painter) {
    if (alpha <= 0) return;
    if (alpha >= 255) {
        painter(*this, offset);
        return;
    }
    Paint layerPaint;
    layerPaint.color = Color(static_cast<uint32_t>(alpha) << 24);
    canvas_.saveLayer(std::nullopt, layerPaint);
    painter(*this, offset);
    canvas_.restore();
}

namespace {

bool needsLayer(Clip clip) { return clip == Clip::antiAliasWithSaveLayer; }

} // namespace

void PaintingContext::pushClipRect(Offset offset, Rect clipRect, Painter painter, Clip clip) {
    if (clip == Clip::none) {
        painter(*this, offset);
        return;
    }
    canvas_.save();
    canvas_.clipRect(clipRect.shift(offset));
    if (needsLayer(clip)) canvas_.saveLayer(clipRect.shift(offset), Paint{});
    painter(*this, offset);
    if (needsLayer(clip)) canvas_.restore();
    canvas_.restore();
}

void PaintingContext::pushClipRRect(Offset offset, Rect bounds, const RRect& clipRRect, Painter painter, Clip clip) {
    if (clip == Clip::none) {
        painter(*this, offset);
        return;
    }
    canvas_.save();
    canvas_.clipRRect(clipRRect.shift(offset));
    if (needsLayer(clip)) canvas_.saveLayer(bounds.shift(offset), Paint{});
    painter(*this, offset);
    if (needsLayer(clip)) canvas_.restore();
    canvas_.restore();
}

void PaintingContext::pushClipPath(Offset offset, Rect bounds, const Path& clipPath, Painter painter, Clip clip) {
    if (clip == Clip::none) {
        painter(*this, offset);
        return;
    }
    canvas_.save();
    canvas_.translate(offset.dx, offset.dy);
    canvas_.clipPath(clipPath);
    canvas_.translate(-offset.dx, -offset.dy);
    if (needsLayer(clip)) canvas_.saveLayer(bounds.shift(offset), Paint{});
    painter(*this, offset);
    if (needsLayer(clip)) canvas_.restore();
    canvas_.restore();
}

void PaintingContext::pushTransform(Offset offset, const Matrix4& transform, Painter painter) {
    canvas_.save();
    canvas_.translate(offset.dx, offset.dy);
    canvas_.transform(transform);
    canvas_.translate(-offset.dx, -offset.dy);
    painter(*this, offset);
    canvas_.restore();
}

void PaintingContext::pushColorFilter(Offset offset, const ColorMatrix& filter, Painter painter) {
    Paint layerPaint;
    layerPaint.colorFilter = filter;
    canvas_.saveLayer(std::nullopt, layerPaint);
    painter(*this, offset);
    canvas_.restore();
}

void PaintingContext::pushImageBlur(Offset offset, double sigma, Painter painter) {
    if (sigma <= 0) {
        painter(*this, offset);
        return;
    }
    Paint layerPaint;
    layerPaint.imageBlurSigma = sigma;
    canvas_.saveLayer(std::nullopt, layerPaint);
    painter(*this, offset);
    canvas_.restore();
}

} // namespace toolkit
