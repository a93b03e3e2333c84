/*
 * Paints a drawing surface in one document transform: the underlay, the drawing, then the
 * selection outline and overlays. A surface that is not raster replays its operations layer by
 * layer on every paint, while a raster one draws a composite image cached in the state.
 * compositeFor reuses that image until it is marked dirty or a live stroke has taken its place.
 * During a live stroke liveCompositeFor keeps one image and repaints only the area the newest
 * points can have changed. Whole and partial repaints both go through paintComposite, so they
 * layer pixels in the same way.
 */
#include "talvoapps/src/drawing/surface/draw_painter.h"

#include "talvoapps/src/charts/paths/draw_overlays.h"
#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/drawing/brushes/draw_brushes.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "toolkit/painting/box_fit.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/path.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

// The product is truncated, so 0.5 gives 127 and 1 gives 255. Callers test for opacity above 0
// first, which also keeps a NaN from reaching the cast.
int opacityByte(double opacity) { return int(std::clamp(opacity, 0.0, 1.0) * 255); }

// The paint is used for saveLayer, where its alpha fades the finished layer as a whole.
// Overlapping strokes inside the layer therefore do not show through each other because of the
// layer's opacity.
toolkit::Paint layerPaint(const DrawLayer& layer) {
    toolkit::Paint paint;
    paint.blendMode = layer.blend;
    paint.color = toolkit::Color(0xff000000).withAlpha(opacityByte(layer.opacity));
    return paint;
}

// A 100 × 50 size in a 200 × 200 box at the origin lands at left 50, top 75.
toolkit::Rect centredIn(toolkit::Size size, toolkit::Rect box) {
    return toolkit::Rect::fromLTWH(box.left + (box.width() - size.width) / 2,
                                   box.top + (box.height() - size.height) / 2, size.width, size.height);
}

} // namespace

DrawPainter::DrawPainter(const DrawSurfaceState& state, std::weak_ptr<bool> alive)
    : state_(state), alive_(std::move(alive)) {}
DrawPainter::~DrawPainter() = default;

void DrawPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    // The state is held by reference, so the flag must be checked before the state is touched; a
    // flag that is gone or false means nothing is painted.
    auto flag = alive_.lock();
    if (!flag || !*flag) return;
    // Painting fills the composite cache, which the surface owns.
    paintViewport(const_cast<DrawSurfaceState&>(state_), canvas, size);
}

void DrawPainter::paintViewport(DrawSurfaceState& state, toolkit::Canvas& canvas, toolkit::Size size) {
    const DrawView& view = state.view_;
    toolkit::Size docSize = view.docSize.value_or(size);
    double s = view.zoom * view.fitScale;
    canvas.save();
    // A document point is scaled first, then rotated, then moved. With zoom 2, fit scale 0.5, fit
    // offset 10, pan 5 and no rotation, x = 100 lands at 15 + 100 × 1 = 115.
    canvas.translate(view.fitOffset.dx + view.pan.dx, view.fitOffset.dy + view.pan.dy);
    if (view.rotation != 0) canvas.rotate(view.rotation);
    canvas.scale(s, s);
    std::optional<double> underlayOpacity = DrawSettings::numberAt(state.attributes(), "underlay-opacity");
    double opacity = std::clamp(underlayOpacity.value_or(0.25), 0.0, 1.0);
    if (state.underlay_ && opacity > 0) {
        const std::string* fitText = state.attribute("underlay-fit");
        toolkit::BoxFit fit = fitText && *fitText == "cover"  ? toolkit::BoxFit::cover
                              : fitText && *fitText == "fill" ? toolkit::BoxFit::fill
                                                              : toolkit::BoxFit::contain;
        toolkit::Size imageSize = state.underlay_->size();
        toolkit::FittedSizes fitted = toolkit::applyBoxFit(fit, imageSize, docSize);
        // Both rectangles are centred, so whatever the fit crops from the image or leaves free in
        // the document is shared equally between opposite sides.
        toolkit::Rect source =
            centredIn(fitted.source, toolkit::Rect::fromLTWH(0, 0, imageSize.width, imageSize.height));
        toolkit::Rect destination =
            centredIn(fitted.destination, toolkit::Rect::fromLTWH(0, 0, docSize.width, docSize.height));
        toolkit::Paint paint;
        paint.color = toolkit::Color(0xff000000).withAlpha(opacityByte(opacity));
        paint.filterQuality = toolkit::FilterQuality::medium;
        canvas.drawImageRect(*state.underlay_, source, destination, paint);
    }
    if (!state.raster()) {
        toolkit::Rect visible;
        if (view.rotation != 0) {
            visible = view.canvasBounds({{0, 0}, {size.width, 0}, {0, size.height}, {size.width, size.height}});
        } else {
            double left = -view.pan.dx / view.zoom;
            double top = -view.pan.dy / view.zoom;
            visible = {left, top, left + size.width / view.zoom, top + size.height / view.zoom};
        }
        paintDrawing(state, canvas, docSize, true, visible);
    } else if (RasterImage composite = state.compositeFor()) {
        bool smooth = state.attribute("magnify") && *state.attribute("magnify") == "smooth";
        // This is how many device pixels one document pixel covers. Zoom 4, fit scale 0.5 and
        // pixel ratio 2 give 4, which is above 2, so pixels are drawn with hard edges unless
        // "magnify" is "smooth"; exactly 2 is still filtered.
        double devicePerPixel = s * state.pixelRatio_;
        toolkit::Paint paint;
        paint.filterQuality = !smooth && (devicePerPixel > 2 || std::isnan(devicePerPixel))
                                  ? toolkit::FilterQuality::none
                                  : toolkit::FilterQuality::medium;
        canvas.drawImage(*composite, {0, 0}, paint);
    }
    // Drawn before the restore, because outlines and overlay paths are in document coordinates and
    // need the transform.
    paintOverlays(state, canvas);
    canvas.restore();
}

void DrawPainter::paintDrawing(const DrawSurfaceState& state, toolkit::Canvas& canvas, toolkit::Size size,
                               bool includeActive, std::optional<toolkit::Rect> visible) {
    toolkit::Rect bounds = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
    if (visible) bounds = bounds.intersect(*visible);
    // Returning before the first saveLayer keeps saves and restores balanced.
    if (bounds.isEmpty()) return;
    // The outer layer starts transparent, so the layers' blend modes mix them with each other and
    // not with the underlay already on the canvas.
    canvas.saveLayer(bounds, toolkit::Paint{});
    const DrawStroke* live = includeActive ? state.liveStroke_.get() : nullptr;
    const DrawOps& ops = state.ops();
    for (std::size_t i = 0; i < state.layers_.size(); ++i) {
        const DrawLayer& layer = state.layers_[i];
        int number = int(i) + 1;
        // Written as a negated comparison so that a NaN opacity skips the layer too.
        if (!layer.visible || !(layer.opacity > 0)) continue;
        canvas.saveLayer(bounds, layerPaint(layer));
        if (layer.base) {
            toolkit::Paint paint;
            paint.filterQuality = toolkit::FilterQuality::medium;
            canvas.drawImageRect(*layer.base, toolkit::Rect::fromLTWH(0, 0, layer.base->width(), layer.base->height()),
                                 toolkit::Rect::fromLTWH(0, 0, size.width, size.height), paint);
        }
        for (const DrawOpPtr& op : ops)
            if (op->layer == number) DrawBrushes::paintOp(canvas, *op);
        // The live stroke goes over the finished operations of its own layer but under the layers
        // above, where it will also sit once kept.
        if (live && live->layer == number) DrawBrushes::paintStroke(canvas, *live);
        canvas.restore();
    }
    canvas.restore();
}

void DrawPainter::paintOverlays(const DrawSurfaceState& state, toolkit::Canvas& canvas) {
    const DrawView& view = state.view_;
    double scale = view.zoom * view.fitScale;
    const std::string* ants = state.attribute("ants");
    // The outline is left out when "ants" is "false" or while something is in flight.
    if (state.selection_ && !(ants && *ants == "false") && !state.inFlight_) {
        toolkit::Path outline = pathOfPolygons(*state.selection_);
        RyxPathStyle under;
        under.stroke = toolkit::Color(0xB3000000);
        under.strokeWidth = 1.5;
        under.cap = toolkit::StrokeCap::round;
        under.join = toolkit::StrokeJoin::round;
        under.paint(canvas, outline, scale);
        // The solid dark line is painted first and the dashes go over it with the same width, so
        // the gaps show dark and the outline stands out on light and dark pixels alike.
        RyxPathStyle dashes = under;
        const std::string* colorText = state.attribute("ants-color");
        dashes.stroke =
            ColorManager::getColorOrNull(colorText ? *colorText : std::string()).value_or(toolkit::Color(0xffffffff));
        const std::string* dashText = state.attribute("ants-dash");
        std::vector<toolkit::Offset> dash =
            PathBuilders::parsePoints(dashText ? std::string_view(*dashText) : std::string_view());
        // Only the first parsed point counts, its x as the dash and its y as the gap; without one
        // the pattern is 6 and 4.
        dashes.dash = dash.empty() ? std::vector<double>{6, 4} : std::vector<double>{dash[0].dx, dash[0].dy};
        dashes.paint(canvas, outline, scale, state.antsPhase_);
    }
    std::string id = state.surfaceId();
    if (id.empty()) return;
    for (const DrawOverlayPtr& overlay : DrawOverlays::of(id))
        if (overlay && !overlay->path.isEmpty()) overlay->style.paint(canvas, overlay->path, scale);
}

RasterImage DrawSurfaceState::compositeFor() {
    if (liveStroke_ && raster()) return liveCompositeFor();
    // With no live stroke the in-place image is released, and the remembered stroke address is
    // cleared so that a later stroke at the same address is not taken for the old one.
    liveComposite_.reset();
    liveFor_ = nullptr;
    if (composite_ && !compositeDirty_ && !compositeLive_) return composite_;
    RasterImage built = buildComposite(true);
    // On a raster surface buildComposite has already dropped the old image, so a failed render
    // returns null here. The flags stay as they were and the next call tries again.
    if (!built) return composite_;
    composite_ = std::move(built);
    compositeDirty_ = false;
    compositeLive_ = false;
    return composite_;
}

RasterImage DrawSurfaceState::liveCompositeFor() {
    const DrawStroke& live = *liveStroke_;
    // liveFor_ is only compared by address, to tell one stroke from the next.
    if (!liveComposite_ || liveFor_ != &live || compositeDirty_) {
        // A new stroke, or the layers changed under it: one whole composite, then only what moves.
        liveComposite_.reset();
        composite_.reset();
        RasterImage built = buildComposite(true);
        // liveComposite_ is still null at this point, so the next frame starts again with a whole
        // composite.
        if (!built) return nullptr;
        // The image was made here and nobody else holds it, so the frames after this paint into it.
        liveComposite_ = std::const_pointer_cast<toolkit::Image>(built);
        liveFor_ = &live;
        livePainted_ = live.points.size();
        compositeDirty_ = false;
        compositeLive_ = true;
        return liveComposite_;
    }
    // Apart from the dirty flag, the number of points is the only sign of change: a point altered
    // in place without a new one is not repainted.
    if (live.points.size() == livePainted_) return liveComposite_;
    toolkit::Rect changed = DrawRaster::pixelRect(liveChange(live, livePainted_), *rasterWidth_, *rasterHeight_);
    livePainted_ = live.points.size();
    if (changed.isEmpty()) return liveComposite_;
    toolkit::Canvas canvas(*liveComposite_);
    canvas.save();
    canvas.clipRect(changed);
    toolkit::Paint clear;
    clear.blendMode = toolkit::BlendMode::clear;
    // The area is emptied first because the layers are painted over it again; a half-transparent
    // pixel painted twice would rise from 50% to 75% cover. The clip keeps the redrawn stroke from
    // touching pixels outside the area.
    canvas.drawRect(changed, clear);
    paintComposite(canvas, changed, true);
    canvas.restore();
    // The same image object is returned from frame to frame with new pixels in it, so the change
    // has to be marked.
    liveComposite_->markDirty();
    return liveComposite_;
}

// Gives the box, in document coordinates, that may look different since the first `painted` points
// were drawn. It needs at least one point in the stroke. The box is built from the points that
// matter and then widened by the stroke's greatest reach.
toolkit::Rect DrawSurfaceState::liveChange(const DrawStroke& live, std::size_t painted) const {
    const std::vector<toolkit::Offset>& points = live.points;
    double w = live.width;
    if (live.widths)
        for (double each : *live.widths) w = std::max(w, each);
    // A stamp taller than it is wide reaches further than its width: 20 wide and 60 high triples
    // w.
    if (live.stampImage && live.stampImage->width() > 0)
        w *= std::max(1.0, double(live.stampImage->height()) / live.stampImage->width());
    // Round joins reach back one point; a taper reshapes the stroke's last taper length.
    std::size_t from = painted >= 2 ? painted - 2 : 0;
    if (live.taper > 0 || live.opacities) {
        double back = 0;
        std::size_t i = points.size() - 1;
        // Walks back from the newest point until the path covered exceeds the taper plus the
        // width. With points 10 apart, a taper of 20 and w of 5, it stops three points back, at a
        // distance of 30.
        while (i > 0 && back <= live.taper + w) {
            back += (points[i] - points[i - 1]).distance();
            --i;
        }
        from = std::min(from, i);
    }
    toolkit::Rect box{points[from].dx, points[from].dy, points[from].dx, points[from].dy};
    for (std::size_t i = from; i < points.size(); ++i)
        box = {std::min(box.left, points[i].dx), std::min(box.top, points[i].dy), std::max(box.right, points[i].dx),
               std::max(box.bottom, points[i].dy)};
    // Softer edges spread further: w = 10 with hardness 0.5 widens the box by 10 + 10 + 2 = 22 on
    // each side, the last 2 being a fixed margin.
    return box.inflate(w + 2 * (1 - live.hardness) * w + 2);
}

// Layers go from the bottom up, and `bounds` limits their temporary layers to the area being
// repainted. The caller must supply transparent pixels there.
void DrawSurfaceState::paintComposite(toolkit::Canvas& canvas, const toolkit::Rect& bounds, bool includeLive) {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const DrawLayer& layer = layers_[i];
        if (!layer.visible || !(layer.opacity > 0)) continue;
        bool withLive = includeLive && liveStroke_ && liveStroke_->layer == int(i) + 1;
        // A layer without pixels is still painted if the live stroke is on it, so the first stroke
        // on an empty layer shows while it is drawn.
        if (!layer.raster && !withLive) continue;
        canvas.saveLayer(bounds, layerPaint(layer));
        toolkit::Paint plain;
        plain.filterQuality = toolkit::FilterQuality::none;
        if (layer.raster) canvas.drawImage(*layer.raster, {0, 0}, plain);
        if (withLive) {
            if (liveStroke_->masked()) {
                // A stroke under a selection shows only inside it while drawn, as it will be kept.
                canvas.saveLayer(bounds, toolkit::Paint{});
                DrawBrushes::paintStroke(canvas, *liveStroke_);
                toolkit::Paint keep;
                keep.blendMode = toolkit::BlendMode::dstIn;
                // dstIn keeps what is already there only where the mask is opaque. The separate
                // layer confines this to the stroke; without it the mask would also erase the
                // layer's own pixels outside the selection.
                canvas.drawImage(*liveStroke_->maskIn, {0, 0}, keep);
                canvas.restore();
            } else {
                DrawBrushes::paintStroke(canvas, *liveStroke_);
            }
        }
        canvas.restore();
    }
}

// A surface that is not raster returns before the cached image is released.
RasterImage DrawSurfaceState::buildComposite(bool includeLive) {
    if (!raster()) return nullptr;
    // The old composite goes first, so that the new one fits the budget where the old one did.
    composite_.reset();
    toolkit::Rect all = toolkit::Rect::fromLTWH(0, 0, *rasterWidth_, *rasterHeight_);
    return DrawRaster::render(*rasterWidth_, *rasterHeight_,
                              [&](toolkit::Canvas& canvas) { paintComposite(canvas, all, includeLive); });
}

} // namespace talvoapps
