// Atlas drawing: many tinted sprites of one image in one call (particles, for one).

#include "toolkit/painting/canvas.h"

#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace toolkit {
namespace {

struct AtlasSprite {
    double a, b, tx, ty;             // rotation-scale transform
    double left, top, width, height; // cell, image pixels
};

// The sprite's transform and cell when it can draw anything.
bool atlasSpriteAt(std::span<const float> transforms, std::span<const float> rects, std::size_t i, AtlasSprite& out) {
    out.a = transforms[4 * i];
    out.b = transforms[4 * i + 1];
    out.tx = transforms[4 * i + 2];
    out.ty = transforms[4 * i + 3];
    out.left = rects[4 * i];
    out.top = rects[4 * i + 1];
    out.width = double(rects[4 * i + 2]) - out.left;
    out.height = double(rects[4 * i + 3]) - out.top;
    if (!std::isfinite(out.a) || !std::isfinite(out.b) || !std::isfinite(out.tx) || !std::isfinite(out.ty))
        return false;
    if (out.a == 0 && out.b == 0) return false;
    return std::isfinite(out.width) && std::isfinite(out.height) && out.width > 0 && out.height > 0;
}

// The user-space box of the sprite's turned cell.
Rect atlasSpriteBox(const AtlasSprite& s) {
    double xs[4], ys[4];
    const double us[4] = {0, s.width, 0, s.width};
    const double vs[4] = {0, 0, s.height, s.height};
    for (int k = 0; k < 4; ++k) {
        xs[k] = s.a * us[k] - s.b * vs[k] + s.tx;
        ys[k] = s.b * us[k] + s.a * vs[k] + s.ty;
    }
    return Rect::fromLTRB(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                          *std::max_element(ys, ys + 4));
}

cairo_filter_t atlasFilter(FilterQuality quality) {
    switch (quality) {
    case FilterQuality::none: return CAIRO_FILTER_NEAREST;
    case FilterQuality::low: return CAIRO_FILTER_BILINEAR;
    case FilterQuality::medium: return CAIRO_FILTER_GOOD;
    case FilterQuality::high: return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_BILINEAR;
}

} // namespace

void Canvas::drawAtlas(const Image& atlas, std::span<const float> transforms, std::span<const float> rects,
                       std::span<const std::uint32_t> colors, BlendMode mode, FilterQuality quality) {
    std::size_t count = std::min({transforms.size() / 4, rects.size() / 4, colors.size()});
    if (atlas.isNull() || count == 0) return;
    if (list_) {
        Rect bounds;
        bool any = false;
        AtlasSprite sprite{};
        for (std::size_t i = 0; i < count; ++i) {
            if (!atlasSpriteAt(transforms, rects, i, sprite) || (colors[i] >> 24) == 0) continue;
            Rect box = atlasSpriteBox(sprite);
            bounds = any ? bounds.expandToInclude(box) : box;
            any = true;
        }
        if (!any) return;
        auto t = std::make_shared<std::vector<float>>(transforms.begin(), transforms.begin() + 4 * count);
        auto r = std::make_shared<std::vector<float>>(rects.begin(), rects.begin() + 4 * count);
        auto c = std::make_shared<std::vector<std::uint32_t>>(colors.begin(), colors.begin() + count);
        auto op = [atlas, t, r, c, mode, quality](Canvas& canvas) {
            canvas.drawAtlas(atlas, *t, *r, *c, mode, quality);
        };
        return record(std::move(op), &bounds);
    }
    prepareAll();
    Rect clip = getLocalClipBounds();
    if (clip.isEmpty()) return;
    cairo_surface_t* surface = atlas.cairoSurface();
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
    cairo_save(cr_);
    cairo_matrix_t base;
    cairo_get_matrix(cr_, &base);
    cairo_set_operator(cr_, mode == BlendMode::plus ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
    // One pattern per cell, over a sub-surface so that nothing outside the cell shows; emitters
    // draw one cell each, so it is made once per call.
    cairo_pattern_t* pattern = nullptr;
    double cell[4] = {-1, -1, -1, -1};
    AtlasSprite sprite{};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t color = colors[i];
        if ((color >> 24) == 0 || !atlasSpriteAt(transforms, rects, i, sprite)) continue;
        if (!atlasSpriteBox(sprite).overlaps(clip)) continue;
        if (!pattern || cell[0] != sprite.left || cell[1] != sprite.top || cell[2] != sprite.width ||
            cell[3] != sprite.height) {
            if (pattern) cairo_pattern_destroy(pattern);
            cairo_surface_t* sub =
                cairo_surface_create_for_rectangle(surface, sprite.left, sprite.top, sprite.width, sprite.height);
            pattern = cairo_pattern_create_for_surface(sub);
            cairo_surface_destroy(sub);
            cairo_pattern_set_filter(pattern, atlasFilter(quality));
            cell[0] = sprite.left, cell[1] = sprite.top, cell[2] = sprite.width, cell[3] = sprite.height;
        }
        cairo_matrix_t m;
        cairo_matrix_init(&m, sprite.a, sprite.b, -sprite.b, sprite.a, sprite.tx, sprite.ty);
        cairo_set_matrix(cr_, &base);
        cairo_transform(cr_, &m);
        double alpha = double(color >> 24) / 255.0;
        if ((color & 0xFFFFFFu) != 0xFFFFFFu) {
            cairo_set_source_rgba(cr_, double((color >> 16) & 0xFF) / 255.0, double((color >> 8) & 0xFF) / 255.0,
                                  double(color & 0xFF) / 255.0, alpha);
            cairo_mask(cr_, pattern);
        } else if (alpha >= 1) {
            cairo_set_source(cr_, pattern);
            cairo_paint(cr_);
        } else {
            cairo_set_source(cr_, pattern);
            cairo_paint_with_alpha(cr_, alpha);
        }
    }
    if (pattern) cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
}

} // namespace toolkit
