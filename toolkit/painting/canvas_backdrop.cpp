// Canvas: the backdrop blur, which reads what is already painted under an area (and around it)
// and writes it back blurred. The blur itself is DownsampledBlur's: the cells lie on one grid
// of device space, so bands of a frame that blur their own rows apart meet without seams.

#include "toolkit/painting/canvas.h"

#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/downsampled_blur.h"
#include "toolkit/painting/image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace toolkit {

using namespace cairo_util;

struct Canvas::BackdropPatch {
    PixelRows rows;               // what is read
    Image copy;                   // the rows, when they were copied from the target
    int dx = 0, dy = 0;           // device pixel (x, y) is pixel (x + dx, y + dy) of the rows
    double sigma = 0;             // device pixels
    std::vector<PixelBox> pieces; // device pixels, side by side
    std::vector<Image> blurred;   // one per piece

    void blur(std::size_t piece) {
        const PixelBox& p = pieces[piece];
        // The cells' corners lie on device coordinates that are multiples of the cell size, in
        // every band and piece alike.
        // A backdrop that did not change since a frame before keeps its blur.
        blurred[piece] =
            DownsampledBlur::blurReusing(rows, {p.left + dx, p.top + dy, p.right + dx, p.bottom + dy}, sigma, dx, dy);
    }
};

namespace {

// The device box of a user-space rectangle under the current transform.
void deviceCorners(cairo_t* cr, double x1, double y1, double x2, double y2, Rect& box) {
    double corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
    box = Rect::fromLTRB(HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL);
    for (auto& c : corners) {
        cairo_user_to_device(cr, &c[0], &c[1]);
        box = Rect::fromLTRB(std::min(box.left, c[0]), std::min(box.top, c[1]), std::max(box.right, c[0]),
                             std::max(box.bottom, c[1]));
    }
}

// Whether the surface's pixels can be read where they lie: ARGB32 memory whose pixels are
// device pixels, moved by a whole-pixel offset.
bool readableInPlace(cairo_surface_t* surface) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || !cairo_image_surface_get_data(surface))
        return false;
    double sx = 1, sy = 1, ox = 0, oy = 0;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    cairo_surface_get_device_offset(surface, &ox, &oy);
    return sx == 1 && sy == 1 && ox == std::floor(ox) && oy == std::floor(oy) && std::abs(ox) < kMaxDeviceOffset &&
           std::abs(oy) < kMaxDeviceOffset;
}

} // namespace

void Canvas::backdropBlur(const Rect& bounds, double sigma) {
    if (!(sigma > 0) || bounds.isEmpty()) return;
    readsAround_ = true;
    if (list_) {
        // Within a layer it reads the layer, which a band holds for its own rows alone: the list
        // is then played at once. Elsewhere the bands wait for each other around it.
        if (recordedLayers_ > 0) list_->requireWholeTarget();
        Rect box;
        deviceCorners(cr_, bounds.left, bounds.top, bounds.right, bounds.bottom, box);
        list_->addBackdrop([bounds, sigma](Canvas& c) { c.backdropBlur(bounds, sigma); }, std::floor(box.top) - 2,
                           std::ceil(box.bottom) + 2);
        return;
    }
    if (backdropStep_ != BackdropStep::write) readBackdrop(bounds, sigma, backdropPieces_);
    if (backdropStep_ != BackdropStep::read) writeBackdrop(bounds);
}

void Canvas::readBackdrop(const Rect& bounds, double sigma, int pieces) {
    backdropPatch_.reset();
    // It reads and rewrites what is painted: the target and clip must be exact.
    prepareAll();
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
    const double x1 = std::max(bounds.left, cx1), y1 = std::max(bounds.top, cy1);
    const double x2 = std::min(bounds.right, cx2), y2 = std::min(bounds.bottom, cy2);
    if (!(x1 < x2 && y1 < y2)) return;
    Rect box;
    deviceCorners(cr_, x1, y1, x2, y2, box);
    box = Rect::fromLTRB(std::floor(box.left), std::floor(box.top), std::ceil(box.right), std::ceil(box.bottom));
    if (!placeable(box) || box.width() > kMaxMaskSide || box.height() > kMaxMaskSide) return;
    const PixelBox area{int(box.left), int(box.top), int(box.right), int(box.bottom)};
    if (area.isEmpty()) return;
    cairo_surface_t* target = backdropSource_ ? backdropSource_ : cairo_get_group_target(cr_);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return;
    auto patch = std::make_shared<BackdropPatch>();
    patch->sigma = sigma * deviceScale(cr_);
    if (readableInPlace(target)) {
        // Played in bands, the whole target was flushed before the bands began, and the other
        // bands wait: it is read without a flush.
        if (!backdropSource_) cairo_surface_flush(target);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(target, &ox, &oy);
        patch->dx = int(ox), patch->dy = int(oy);
        patch->rows = {cairo_image_surface_get_data(target), cairo_image_surface_get_width(target),
                       cairo_image_surface_get_height(target), cairo_image_surface_get_stride(target)};
    } else {
        // Any other surface is copied first, with the pixels the blur reads around the area
        // (its edge pixels repeated past it).
        const int reach = DownsampledBlur::reach(patch->sigma);
        const double side = std::max(area.width(), area.height()) + 2.0 * reach;
        if (side > kMaxSurfaceSide) return;
        patch->copy = Image::create(area.width() + 2 * reach, area.height() + 2 * reach);
        if (patch->copy.isNull()) return;
        cairo_t* c = cairo_create(patch->copy.cairoSurface());
        cairo_set_source_surface(c, target, -(area.left - reach), -(area.top - reach));
        cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        cairo_destroy(c);
        patch->copy.markDirty();
        patch->dx = reach - area.left, patch->dy = reach - area.top;
        patch->rows = {patch->copy.data(), patch->copy.width(), patch->copy.height(), patch->copy.stride()};
    }
    // Pieces side by side: each reads the blur's reach around it again, so they are kept wide.
    constexpr int kMinPieceWidth = 256;
    const int count = std::clamp(std::min(pieces, area.width() / kMinPieceWidth), 1, 8);
    for (int i = 0; i < count; ++i) {
        const int left = area.left + int(std::int64_t(area.width()) * i / count);
        const int right = area.left + int(std::int64_t(area.width()) * (i + 1) / count);
        patch->pieces.push_back({left, area.top, right, area.bottom});
    }
    patch->blurred.resize(patch->pieces.size());
    if (backdropStep_ != BackdropStep::read)
        for (std::size_t i = 0; i < patch->pieces.size(); ++i) patch->blur(i);
    backdropPatch_ = std::move(patch);
}

std::size_t Canvas::backdropPieces() const { return backdropPatch_ ? backdropPatch_->pieces.size() : 0; }

void Canvas::blurBackdropPiece(std::size_t piece) const { backdropPatch_->blur(piece); }

void Canvas::writeBackdrop(const Rect& bounds) {
    const std::shared_ptr<BackdropPatch> patch = std::move(backdropPatch_);
    backdropPatch_.reset();
    if (!patch) return;
    prepareAll();
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, bounds.left, bounds.top, bounds.width(), bounds.height());
    cairo_clip(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    for (std::size_t i = 0; i < patch->pieces.size(); ++i) {
        if (patch->blurred[i].isNull()) continue;
        const PixelBox& p = patch->pieces[i];
        cairo_save(cr_);
        cairo_rectangle(cr_, p.left, p.top, p.width(), p.height());
        cairo_clip(cr_);
        // The blur may be kept for a later frame: painted from through a surface of its own.
        cairo_surface_t* source = sourceSurface(patch->blurred[i]);
        cairo_set_source_surface(cr_, source, p.left, p.top);
        cairo_surface_destroy(source);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }
    cairo_restore(cr_);
}

void Canvas::settleTarget() const {
    if (needsClear_) clearTarget();
}

} // namespace toolkit
