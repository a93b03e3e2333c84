#include "toolkit/painting/canvas.h"

#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace toolkit {

namespace cairo_util {

cairo_operator_t operatorFor(BlendMode mode) {
    switch (mode) {
    case BlendMode::clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::src: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::dst: return CAIRO_OPERATOR_DEST;
    case BlendMode::srcOver: return CAIRO_OPERATOR_OVER;
    case BlendMode::dstOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::srcIn: return CAIRO_OPERATOR_IN;
    case BlendMode::dstIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::srcOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::dstOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::srcATop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::dstATop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::xorMode: return CAIRO_OPERATOR_XOR;
    case BlendMode::plus: return CAIRO_OPERATOR_ADD;
    case BlendMode::modulate: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::colorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::colorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::hardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::softLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    }
    return CAIRO_OPERATOR_OVER;
}

Image ImageCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const Image* found = images_.find(key);
    return found ? *found : Image();
}

void ImageCache::put(const std::string& key, Image image) {
    std::lock_guard lock(mutex_);
    insert(key, std::move(image));
}

Image ImageCache::findOrBuild(const std::string& key, const std::function<Image()>& build) {
    std::shared_ptr<Build> entry;
    {
        std::lock_guard lock(mutex_);
        if (const Image* found = images_.find(key)) return *found;
        std::shared_ptr<Build>& pending = building_[key];
        if (!pending) pending = std::make_shared<Build>();
        entry = pending;
    }
    // The first to take the key's lock builds; the others wait on that lock alone. A build that
    // throws leaves `done` unset for the next one.
    std::lock_guard building(entry->mutex);
    if (entry->done) return entry->image;
    entry->image = build();
    entry->done = true;
    std::lock_guard lock(mutex_);
    building_.erase(key);
    if (!entry->image.isNull()) insert(key, entry->image);
    return entry->image;
}

void ImageCache::insert(const std::string& key, Image image) {
    std::size_t bytes = std::size_t(image.stride()) * std::size_t(image.height());
    images_.insert(key, std::move(image), bytes);
}

cairo_surface_t* sourceSurface(const Image& image) {
    cairo_surface_t* surface = image.cairoSurface();
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return surface ? cairo_surface_reference(surface) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    // No flush: the image is finished before it is painted from, and flushing writes to the
    // shared surface.
    return cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(surface), cairo_image_surface_get_format(surface),
        cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
        cairo_image_surface_get_stride(surface));
}

double deviceScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

namespace {

// The whole device pixels a blurred mask of a device box grown by `pad` covers; empty when it
// is larger than kMaxMaskSide a side or lies past Cairo's coordinates. Checked before any
// conversion to whole pixels.
Rect maskBox(double left, double top, double right, double bottom, double pad) {
    const Rect box =
        Rect::fromLTRB(std::floor(left - pad), std::floor(top - pad), std::ceil(right + pad), std::ceil(bottom + pad));
    const bool fits =
        box.width() > 0 && box.height() > 0 && box.width() <= kMaxMaskSide && box.height() <= kMaxMaskSide;
    return placeable(box) && fits ? box : Rect();
}

} // namespace

// Blurred masks by shape key, so that repainting the same shadows does not blur again.
ImageCache& maskCache() {
    static ImageCache cache(128, 16u << 20);
    return cache;
}

void fillBlurred(cairo_t* cr, double sigma, bool stroke, const std::string& cacheKey) {
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        if (stroke) cairo_stroke(cr);
        else cairo_fill(cr);
        return;
    }
    double scale = deviceScale(cr);
    double deviceSigma = sigma * scale;
    double x1, y1, x2, y2;
    if (stroke) cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    else cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    double left = std::min(x1, x2), top = std::min(y1, y2), right = std::max(x1, x2), bottom = std::max(y1, y2);
    double pad = std::ceil(deviceSigma * 3) + 1;
    const Rect box = maskBox(left, top, right, bottom, pad);
    if (box.isEmpty()) {
        cairo_new_path(cr);
        return;
    }
    const int ox = int(box.left), oy = int(box.top), w = int(box.width()), h = int(box.height());
    std::string key;
    if (!cacheKey.empty()) {
        char frac[96];
        std::snprintf(frac, sizeof frac, "|%.3f,%.3f|%.3f|%dx%d", left - std::floor(left), top - std::floor(top), scale,
                      w, h);
        key = cacheKey + frac;
    }
    Image mask = key.empty() ? Image() : maskCache().find(key);
    if (mask.isNull()) {
        mask = Image::create(w, h);
        if (mask.isNull()) {
            cairo_new_path(cr);
            return;
        }
        cairo_t* m = cairo_create(mask.cairoSurface());
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        cairo_translate(m, -ox, -oy);
        cairo_transform(m, &matrix);
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_append_path(m, path);
        cairo_path_destroy(path);
        cairo_set_fill_rule(m, cairo_get_fill_rule(cr));
        cairo_set_source_rgba(m, 0, 0, 0, 1);
        if (stroke) {
            cairo_set_line_width(m, cairo_get_line_width(cr));
            cairo_set_line_cap(m, cairo_get_line_cap(cr));
            cairo_set_line_join(m, cairo_get_line_join(cr));
            cairo_stroke(m);
        } else {
            cairo_fill(m);
        }
        cairo_destroy(m);
        mask.markDirty();
        blurImageInPlace(mask, deviceSigma, deviceSigma, false);
        if (!key.empty()) maskCache().put(key, mask);
    }
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_surface_t* source = sourceSurface(mask);
    cairo_mask_surface(cr, source, ox, oy);
    cairo_surface_destroy(source);
    cairo_restore(cr);
}

namespace {

// The premultiplied pixel that the current source paints when it is one solid colour, read back
// from a one-pixel surface so that it matches the rasterizer's own conversion.
bool solidSourcePixel(cairo_t* cr, std::uint32_t& pixel) {
    cairo_pattern_t* source = cairo_get_source(cr);
    if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID) return false;
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* pc = cairo_create(probe);
    cairo_set_source(pc, source);
    cairo_set_operator(pc, CAIRO_OPERATOR_SOURCE);
    cairo_paint(pc);
    cairo_destroy(pc);
    cairo_surface_flush(probe);
    bool ok = cairo_surface_status(probe) == CAIRO_STATUS_SUCCESS;
    if (ok) pixel = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(probe));
    cairo_surface_destroy(probe);
    return ok;
}

// x·a/255 rounded as the rasterizer rounds it, so a tinted copy composites to the same pixels
// as the colour painted through the mask.
inline std::uint32_t multiplyUnit(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = x * a + 0x80;
    return ((t >> 8) + t) >> 8;
}

// A rectangle of whole device pixels.
struct DeviceBox {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return !(left < right && top < bottom); }
};

// The parts of `boxes` outside `hole`: up to four pieces for each box it cuts.
std::vector<DeviceBox> subtract(const std::vector<DeviceBox>& boxes, const DeviceBox& hole) {
    if (hole.isEmpty()) return boxes;
    std::vector<DeviceBox> out;
    for (const DeviceBox& b : boxes) {
        if (hole.left >= b.right || hole.right <= b.left || hole.top >= b.bottom || hole.bottom <= b.top) {
            out.push_back(b);
            continue;
        }
        double top = std::max(b.top, hole.top), bottom = std::min(b.bottom, hole.bottom);
        for (DeviceBox piece : {DeviceBox{b.left, b.top, b.right, top}, DeviceBox{b.left, bottom, b.right, b.bottom},
                                DeviceBox{b.left, top, std::max(b.left, hole.left), bottom},
                                DeviceBox{std::min(b.right, hole.right), top, b.right, bottom}})
            if (!piece.isEmpty()) out.push_back(piece);
    }
    return out;
}

// The parts of `boxes` inside `window`.
std::vector<DeviceBox> intersect(const std::vector<DeviceBox>& boxes, const DeviceBox& window) {
    std::vector<DeviceBox> out;
    for (const DeviceBox& b : boxes) {
        DeviceBox piece{std::max(b.left, window.left), std::max(b.top, window.top), std::min(b.right, window.right),
                        std::min(b.bottom, window.bottom)};
        if (!piece.isEmpty()) out.push_back(piece);
    }
    return out;
}

// Names the non-transparent box kept with a stretched shadow.
const cairo_user_data_key_t kInkKey{};

// Past this many pixels a stretched shadow is not kept: the mask is stretched while painting.
constexpr double kMaxStretchedPixels = 1 << 21;

// Stretched, tinted shadow masks by mask, colour and size.
ImageCache& stretchedCache() {
    static ImageCache cache(64, 32u << 20);
    return cache;
}

// For each destination pixel along one axis, the mask pixel it shows: the leading part as is, the
// straight pixel repeated over the middle, the trailing part as is.
template <typename Axis>
std::vector<int> sliceMap(const Axis& axis, int length) {
    std::vector<int> map(std::size_t(std::max(0, length)));
    int lead = int(axis.source[1]);
    int trail = axis.maskLength - lead - 1;
    for (int i = 0; i < length; ++i) {
        if (axis.count != 3) map[std::size_t(i)] = std::min(i, axis.maskLength - 1);
        else if (i < lead) map[std::size_t(i)] = i;
        else if (i >= length - trail) map[std::size_t(i)] = i - (length - axis.maskLength);
        else map[std::size_t(i)] = lead;
    }
    return map;
}

// The mask stretched by the two maps, each pixel the premultiplied colour scaled by the mask's
// alpha. With `skipMiddle` the part that maps to the straight middle on both axes stays empty.
Image stretchTinted(const Image& mask, std::uint32_t premultiplied, const std::vector<int>& columns,
                    const std::vector<int>& rows, bool skipMiddle) {
    Image out = Image::create(int(columns.size()), int(rows.size()));
    if (out.isNull()) return out;
    const std::uint32_t channels[4] = {premultiplied & 0xff, (premultiplied >> 8) & 0xff, (premultiplied >> 16) & 0xff,
                                       premultiplied >> 24};
    // The tinted pixel of each alpha, so each mask pixel is tinted by one look-up.
    std::array<std::uint32_t, 256> tint;
    for (std::uint32_t a = 0; a < 256; ++a)
        tint[a] = multiplyUnit(channels[0], a) | multiplyUnit(channels[1], a) << 8 |
                  multiplyUnit(channels[2], a) << 16 | multiplyUnit(channels[3], a) << 24;
    const std::size_t maskWidth = std::size_t(mask.width());
    std::vector<std::uint32_t> tinted(maskWidth * std::size_t(mask.height()));
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(mask.data() + std::size_t(y) * mask.stride());
        std::uint32_t* row = tinted.data() + std::size_t(y) * maskWidth;
        for (std::size_t x = 0; x < maskWidth; ++x) row[x] = tint[in[x] >> 24];
    }
    DeviceBox ink{double(columns.size()), double(rows.size()), 0, 0};
    int straightRow = rows.empty() ? 0 : rows[rows.size() / 2];
    int straightColumn = columns.empty() ? 0 : columns[columns.size() / 2];
    const std::size_t rowBytes = columns.size() * sizeof(std::uint32_t);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        auto* target = reinterpret_cast<std::uint32_t*>(out.data() + y * std::size_t(out.stride()));
        bool middleRow = skipMiddle && rows[y] == straightRow;
        // The stretched middle repeats one mask row: the row above is copied, ink and all.
        if (y > 0 && rows[y] == rows[y - 1]) {
            std::memcpy(target, out.data() + (y - 1) * std::size_t(out.stride()), rowBytes);
            if (ink.bottom == double(y)) ink.bottom = double(y + 1);
            continue;
        }
        const std::uint32_t* source = tinted.data() + std::size_t(rows[y]) * maskWidth;
        std::size_t first = columns.size(), last = 0;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            if (middleRow && columns[x] == straightColumn) continue;
            std::uint32_t pixel = source[columns[x]];
            target[x] = pixel;
            if (pixel == 0) continue;
            first = std::min(first, x);
            last = x + 1;
        }
        if (first < last) {
            ink.left = std::min(ink.left, double(first));
            ink.right = std::max(ink.right, double(last));
            ink.top = std::min(ink.top, double(y));
            ink.bottom = std::max(ink.bottom, double(y + 1));
        }
    }
    out.markDirty();
    auto* kept = new DeviceBox(ink);
    cairo_surface_set_user_data(out.cairoSurface(), &kInkKey, kept,
                                [](void* box) { delete static_cast<DeviceBox*>(box); });
    return out;
}

// The box of a stretched shadow's non-transparent pixels (the faintest blur rounds to nothing
// once tinted, and copying nothing costs as much as copying a colour).
DeviceBox inkOf(const Image& stretched) {
    const auto* box = static_cast<const DeviceBox*>(cairo_surface_get_user_data(stretched.cairoSurface(), &kInkKey));
    return box ? *box : DeviceBox{0, 0, double(stretched.width()), double(stretched.height())};
}

} // namespace

bool fillBlurredRRect(cairo_t* cr, const RRect& rect, double sigma, const RRect* cover,
                      std::span<const Rect> coveredLater) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0) || !(sigma > 0) || !std::isfinite(sigma)) return false;
    double sx = m.xx, sy = m.yy;
    double pad = std::ceil(3 * sigma * std::max(sx, sy)) + 1;
    auto ceilPx = [](double v) { return std::ceil(std::max(0.0, v) - 1e-6); };

    // One axis of the mask: sliced (a corner part, one straight pixel stretched over the middle,
    // the other corner part) when the rectangle is long enough, else as long as the rectangle.
    struct Axis {
        int count = 1;
        double dest[4] = {};
        double source[3] = {};
        int maskLength = 0;
    };
    auto axis = [&](double from, double to, double leadRadius, double trailRadius) {
        Axis a;
        double lead = ceilPx(leadRadius) + 2 * pad, trail = ceilPx(trailRadius) + 2 * pad;
        double length = to - from + 2 * pad;
        if (length >= lead + trail + 1) {
            a.count = 3;
            a.dest[0] = from - pad;
            a.dest[1] = from - pad + lead;
            a.dest[2] = to + pad - trail;
            a.dest[3] = to + pad;
            a.source[1] = lead;
            a.source[2] = lead + 1;
            a.maskLength = int(lead + trail + 1);
        } else {
            a.dest[0] = from - pad;
            a.dest[1] = to + pad;
            a.maskLength = int(length);
        }
        return a;
    };
    // The destination in device pixels, snapped to whole pixels (a blurred edge moved by under
    // half a pixel does not show).
    double x0 = std::round(rect.left * sx + m.x0), x1 = std::round(rect.right * sx + m.x0);
    double y0 = std::round(rect.top * sy + m.y0), y1 = std::round(rect.bottom * sy + m.y0);
    // Past Cairo's coordinates the slices cannot be placed (nor counted in whole pixels).
    const double radius = std::max({rect.tlRadius.x, rect.tlRadius.y, rect.trRadius.x, rect.trRadius.y, rect.brRadius.x,
                                    rect.brRadius.y, rect.blRadius.x, rect.blRadius.y});
    if (!placeable(Rect::fromLTRB(x0 - pad, y0 - pad, x1 + pad, y1 + pad)) ||
        !placeable(Rect::fromLTRB(0, 0, radius * sx, radius * sy)))
        return false;
    Axis h =
        axis(x0, x1, std::max(rect.tlRadius.x, rect.blRadius.x) * sx, std::max(rect.trRadius.x, rect.brRadius.x) * sx);
    Axis v =
        axis(y0, y1, std::max(rect.tlRadius.y, rect.trRadius.y) * sy, std::max(rect.blRadius.y, rect.brRadius.y) * sy);
    if ((h.count == 1 && v.count == 1) || h.maskLength <= 0 || v.maskLength <= 0 || h.maskLength > 8192 ||
        v.maskLength > 8192)
        return false;

    int mw = h.maskLength, mh = v.maskLength;
    char key[200];
    std::snprintf(key, sizeof key, "nine|%dx%d|%.4g,%.4g|%.4g,%.4g,%.4g,%.4g,%.4g,%.4g,%.4g,%.4g", mw, mh, sigma * sx,
                  sigma * sy, rect.tlRadius.x * sx, rect.tlRadius.y * sy, rect.trRadius.x * sx, rect.trRadius.y * sy,
                  rect.brRadius.x * sx, rect.brRadius.y * sy, rect.blRadius.x * sx, rect.blRadius.y * sy);
    // Bands painting the same shadow at once blur its mask once.
    Image mask = maskCache().findOrBuild(key, [&] {
        Image made = Image::create(mw, mh);
        if (made.isNull()) return made;
        cairo_t* mc = cairo_create(made.cairoSurface());
        RRect small{pad,
                    pad,
                    mw - pad,
                    mh - pad,
                    Radius{rect.tlRadius.x * sx, rect.tlRadius.y * sy},
                    Radius{rect.trRadius.x * sx, rect.trRadius.y * sy},
                    Radius{rect.brRadius.x * sx, rect.brRadius.y * sy},
                    Radius{rect.blRadius.x * sx, rect.blRadius.y * sy}};
        Path path;
        path.addRRect(small);
        path.applyTo(mc);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_fill(mc);
        cairo_destroy(mc);
        made.markDirty();
        // Only the mask's alpha is read (tinting and the solid-middle test), and the fill left the
        // colour channels at zero.
        blurImageInPlace(made, sigma * sx, sigma * sy, false, BlurChannels::alpha);
        return made;
    });
    if (mask.isNull()) return false;

    bool solidMiddle = false;
    if (h.count == 3 && v.count == 3) {
        const std::uint8_t* centre =
            mask.data() + std::size_t(v.source[1]) * mask.stride() + std::size_t(h.source[1]) * 4;
        solidMiddle = centre[3] == 255;
    }
    // A solid colour is painted from the mask already tinted with it and stretched to the
    // destination's size: an image copied unscaled over the target is a fast path of the
    // rasterizer, where a stretched mask is sampled pixel by pixel. The stretched copy is kept
    // for the next box of the same size, and made once when two bands paint it at the same time.
    int width = int(h.dest[h.count] - h.dest[0]), height = int(v.dest[v.count] - v.dest[0]);
    std::uint32_t premultiplied = 0;
    Image tinted;
    if (double(width) * height <= kMaxStretchedPixels && solidSourcePixel(cr, premultiplied)) {
        char tintKey[260];
        std::snprintf(tintKey, sizeof tintKey, "%s|tint %08x|%dx%d", key, premultiplied, width, height);
        tinted = stretchedCache().findOrBuild(tintKey, [&] {
            return stretchTinted(mask, premultiplied, sliceMap(h, width), sliceMap(v, height), solidMiddle);
        });
    }
    // Device pixels that a box painted over the shadow covers fully (its straight middle across
    // and down, pixels cut by its edge left out) need no shadow.
    std::vector<DeviceBox> covered;
    if (cover) {
        double l = cover->left * sx + m.x0, t = cover->top * sy + m.y0;
        double r = cover->right * sx + m.x0, b = cover->bottom * sy + m.y0;
        double rx = std::max({cover->tlRadius.x, cover->trRadius.x, cover->brRadius.x, cover->blRadius.x}) * sx;
        double ry = std::max({cover->tlRadius.y, cover->trRadius.y, cover->brRadius.y, cover->blRadius.y}) * sy;
        covered.push_back(DeviceBox{std::ceil(l + rx), std::ceil(t), std::floor(r - rx), std::floor(b)});
        covered.push_back(DeviceBox{std::ceil(l), std::ceil(t + ry), std::floor(r), std::floor(b - ry)});
    }
    for (const Rect& box : coveredLater) covered.push_back(DeviceBox{box.left, box.top, box.right, box.bottom});
    DeviceBox ink;
    if (!tinted.isNull()) {
        ink = inkOf(tinted);
        ink = {ink.left + h.dest[0], ink.top + v.dest[0], ink.right + h.dest[0], ink.bottom + v.dest[0]};
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_pattern_t* colour = cairo_get_source(cr);
    cairo_pattern_reference(colour);
    cairo_surface_t* source = sourceSurface(tinted.isNull() ? mask : tinted);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_surface_destroy(source);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // Pieces that share a source are filled together: one fill for the tinted copy (one
    // placement serves every piece) and one for the plain middle, as a call costs more than
    // the pixels of a small piece.
    std::vector<DeviceBox> tintedPieces, plainPieces;
    for (int row = 0; row < v.count; ++row) {
        for (int col = 0; col < h.count; ++col) {
            std::vector<DeviceBox> pieces{DeviceBox{h.dest[col], v.dest[row], h.dest[col + 1], v.dest[row + 1]}};
            for (const DeviceBox& c : covered) pieces = subtract(pieces, c);
            bool plain = solidMiddle && row == 1 && col == 1;
            if (!tinted.isNull() && !plain) pieces = intersect(pieces, ink);
            if (pieces.empty()) continue;
            if (plain) {
                // Inside the straight edges the mask is fully on: a plain fill.
                plainPieces.insert(plainPieces.end(), pieces.begin(), pieces.end());
                continue;
            }
            if (!tinted.isNull()) {
                tintedPieces.insert(tintedPieces.end(), pieces.begin(), pieces.end());
                continue;
            }
            // Device pixel to mask pixel: a middle slice squeezes its span onto the straight pixel.
            cairo_matrix_t map;
            double w = h.dest[col + 1] - h.dest[col], ht = v.dest[row + 1] - v.dest[row];
            double scaleX = h.count == 3 && col == 1 ? 1 / w : 1;
            double scaleY = v.count == 3 && row == 1 ? 1 / ht : 1;
            cairo_matrix_init(&map, scaleX, 0, 0, scaleY, h.source[col] - h.dest[col] * scaleX,
                              v.source[row] - v.dest[row] * scaleY);
            cairo_pattern_set_matrix(pattern, &map);
            for (const DeviceBox& piece : pieces) {
                cairo_rectangle(cr, piece.left, piece.top, piece.right - piece.left, piece.bottom - piece.top);
                cairo_save(cr);
                cairo_clip(cr);
                cairo_mask(cr, pattern);
                cairo_restore(cr);
            }
        }
    }
    auto fillPieces = [cr](const std::vector<DeviceBox>& pieces, cairo_pattern_t* source) {
        if (pieces.empty()) return;
        for (const DeviceBox& piece : pieces)
            cairo_rectangle(cr, piece.left, piece.top, piece.right - piece.left, piece.bottom - piece.top);
        cairo_set_source(cr, source);
        cairo_fill(cr);
    };
    if (!tinted.isNull()) {
        cairo_matrix_t map;
        cairo_matrix_init_translate(&map, -h.dest[0], -v.dest[0]);
        cairo_pattern_set_matrix(pattern, &map);
        fillPieces(tintedPieces, pattern);
    }
    fillPieces(plainPieces, colour);
    cairo_set_source(cr, colour);
    cairo_pattern_destroy(colour);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_new_path(cr);
    return true;
}

void filterGroup(cairo_t* cr, const Paint& paint) {
    // A context in error hands out inert surfaces, and Cairo writes to the one it is given back.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    if (paint.modeFilter) {
        // Swap the group for a copy with the colour blended in; separable modes are masked by
        // the original coverage so that transparent pixels stay transparent.
        const ModeColorFilter& f = *paint.modeFilter;
        bool keepsCoverage = f.mode == BlendMode::srcIn || f.mode == BlendMode::srcATop || f.mode == BlendMode::dstIn ||
                             f.mode == BlendMode::dst || f.mode == BlendMode::dstATop || f.mode == BlendMode::clear;
        cairo_pattern_t* original = cairo_pop_group(cr);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(original);
            return;
        }
        cairo_set_source(cr, original);
        cairo_paint(cr);
        cairo_set_operator(cr, operatorFor(f.mode));
        setColor(cr, f.color);
        cairo_paint(cr);
        if (!keepsCoverage) {
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source(cr, original);
            cairo_paint(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pattern_destroy(original);
    }
    if (!paint.colorFilter && !(paint.imageBlurSigma > 0)) return;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_t* mapped = cairo_surface_map_to_image(target, nullptr);
    if (cairo_surface_status(mapped) != CAIRO_STATUS_SUCCESS) {
        // Not mapped: given back, it would put the target in error too.
        cairo_surface_finish(mapped);
        cairo_surface_destroy(mapped);
        return;
    }
    Image pixels = Image::fromCairoSurface(mapped);
    if (!pixels.isNull()) {
        if (paint.colorFilter) applyColorMatrix(pixels, *paint.colorFilter);
        if (paint.imageBlurSigma > 0) {
            blurLayerInPlace(pixels, paint.imageBlurSigma * deviceScale(cr));
        }
    }
    pixels = Image();
    cairo_surface_unmap_image(target, mapped);
}

} // namespace cairo_util

using namespace cairo_util;

namespace {

// Cairo keeps coordinates in 24.8 fixed point; clip edges are placed as Cairo sees them.
double toFixed(double v) { return std::round(v * 256) / 256; }

Rect normalized(const Rect& r) {
    return Rect::fromLTRB(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                          std::max(r.top, r.bottom));
}

// The device-space box of a user-space rectangle under the current transform.
Rect deviceBox(cairo_t* cr, const Rect& r) {
    double xs[4] = {r.left, r.right, r.left, r.right}, ys[4] = {r.top, r.top, r.bottom, r.bottom};
    Rect box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        box = {std::min(box.left, xs[i]), std::min(box.top, ys[i]), std::max(box.right, xs[i]),
               std::max(box.bottom, ys[i])};
    }
    return box;
}

// Whether the surface's own pixels are device pixels (no HiDPI scale, a whole-pixel offset).
bool plainDevice(cairo_surface_t* surface) {
    double sx = 1, sy = 1, ox = 0, oy = 0;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    cairo_surface_get_device_offset(surface, &ox, &oy);
    return sx == 1 && sy == 1 && ox == std::floor(ox) && oy == std::floor(oy);
}

// Operators that change pixels outside the drawn shape (within the clip).
bool unbounded(BlendMode mode) {
    return mode == BlendMode::srcIn || mode == BlendMode::srcOut || mode == BlendMode::dstIn ||
           mode == BlendMode::dstATop;
}

// Whether a paint's fill is one opaque colour put over or in place of the target.
bool opaqueSolid(const Paint& paint) {
    return !paint.shader && !paint.colorFilter && !paint.modeFilter && !(paint.maskBlurSigma > 0) &&
           !(paint.imageBlurSigma > 0) && paint.color.alpha() >= 255 &&
           (paint.blendMode == BlendMode::srcOver || paint.blendMode == BlendMode::src);
}

// Whether the paint's drawing is confined to its shape (its bounds say where it can land). A
// colour matrix can colour transparent pixels, and a shape drawn through a group (a mode filter,
// a shader with alpha) is composited over the whole clip, which replacing modes then rewrite.
bool confined(const Paint& paint) {
    if (unbounded(paint.blendMode) || paint.colorFilter) return false;
    bool grouped = paint.modeFilter || (paint.shader && paint.color.alpha() < 255);
    return !(grouped && (paint.blendMode == BlendMode::src || paint.blendMode == BlendMode::clear));
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// How far in from its side a rounded corner of `radius` keeps, `along` the side from the corner's
// end of it (device pixels); nothing past the curve.
double cornerInset(Radius radius, double along) {
    if (!(radius.x > 0 && radius.y > 0) || along >= radius.y) return 0;
    const double t = (radius.y - std::max(along, 0.0)) / radius.y;
    return radius.x * (1 - std::sqrt(std::max(0.0, 1 - t * t)));
}

// Whether every pixel of `box` that lies in a rounded clip's `corner` is wholly inside its curve
// (`curve`: centre and radii, device pixels). The box's point nearest the corner's outer vertex
// is the one farthest out: when it is inside the curve, all the box is.
// Corners are numbered clockwise from the top-left.
bool clearOfCurve(const Rect& box, int k, const Rect& corner, const double curve[4]) {
    const double cx = curve[0], cy = curve[1], rx = curve[2], ry = curve[3];
    if (!(rx > 0 && ry > 0)) return false;
    bool left = k == 0 || k == 3, top = k < 2;
    double x = left ? std::max(box.left, corner.left) : std::min(box.right, corner.right);
    double y = top ? std::max(box.top, corner.top) : std::min(box.bottom, corner.bottom);
    double dx = left ? cx - x : x - cx, dy = top ? cy - y : y - cy;
    if (dx <= 0 || dy <= 0) return true; // level with the straight edges
    return (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) <= 1;
}

// Whether the clip is made of whole device pixels: a clip mask that a rounded clip given next
// joins would cut no pixel already.
bool clipIsRectangles(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_set_matrix(cr, &m);
    const bool rectangles = list->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(list);
    return rectangles;
}

// Whether the clip is one rectangle holding all of `pixels` (device space): a scroll view's clip
// at the size of the window, say.
bool clipIsWholeTarget(cairo_t* cr, const Rect& pixels) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_set_matrix(cr, &m);
    bool whole = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (whole) {
        const cairo_rectangle_t& r = list->rectangles[0];
        whole =
            r.x <= pixels.left && r.y <= pixels.top && r.x + r.width >= pixels.right && r.y + r.height >= pixels.bottom;
    }
    cairo_rectangle_list_destroy(list);
    return whole;
}

// Clips away everything: what is drawn until the next restore draws nothing.
void clipEverything(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
}

void clipTo(cairo_t* cr, const Rect& r) {
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
}

std::string describeBox(const Rect& box) {
    char text[96];
    std::snprintf(text, sizeof text, "%g×%g at (%g, %g)", box.width(), box.height(), box.left, box.top);
    return text;
}

// Why a group could not be had.
void logUnfit(cairo_t* cr) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        logRefusal(Refusal::context, cairo_status_to_string(cairo_status(cr)));
    else logRefusal(Refusal::layer, describeBox(deviceClipBox(cr)));
}

// Clips to a layer's bounds and answers whether its group can be had; says why not when not.
bool clipForLayer(cairo_t* cr, const std::optional<Rect>& bounds) {
    if (bounds) {
        const Rect box = deviceBox(cr, normalized(*bounds));
        if (!placeable(box)) {
            logRefusal(Refusal::layer, describeBox(box));
            return false;
        }
        clipTo(cr, *bounds);
    }
    if (groupFits(cr)) return true;
    logUnfit(cr);
    return false;
}

// Whether glyphs of `fontSize` logical pixels can be drawn under the current transform: fonts
// render at most 65,535 pixels to the em, and past it the scaled font fails.
bool placeableText(cairo_t* cr, double fontSize) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double stretch = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
    const double deviceSize = fontSize * stretch;
    if (deviceSize <= kMaxDeviceFontSize) return true;
    char detail[64];
    std::snprintf(detail, sizeof detail, "%g", deviceSize);
    logRefusal(Refusal::text, detail);
    return false;
}

bool invertible(const cairo_matrix_t& m) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    return det != 0 && std::isfinite(det);
}

// Whether `m`, applied after the current transform, leaves one that draws. A singular or
// non-finite transform would put the context in an error state that silently stops all later
// drawing, and one past the coordinates Cairo places cannot be drawn: under either, everything
// is clipped away and nothing is drawn.
bool acceptTransform(cairo_t* cr, const cairo_matrix_t& m) {
    cairo_matrix_t current, result;
    cairo_get_matrix(cr, &current);
    cairo_matrix_multiply(&result, &m, &current);
    if (invertible(m) && invertible(result) && placeable(result)) return true;
    const bool finite = std::isfinite(result.xx) && std::isfinite(result.yx) && std::isfinite(result.xy) &&
                        std::isfinite(result.yy) && std::isfinite(result.x0) && std::isfinite(result.y0);
    if (finite && invertible(result)) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "scale %g, %g, offset %g, %g", result.xx, result.yy, result.x0, result.y0);
        logRefusal(Refusal::transform, detail);
    }
    clipEverything(cr);
    return false;
}

} // namespace

Canvas::Canvas(cairo_t* cr, TargetPixels pixels) : cr_(cairo_reference(cr)) {
    needsClear_ = pixels == TargetPixels::clearFirst;
    forgetInk(cairo_get_target(cr_));
}

Canvas::Canvas(Image& target, TargetPixels pixels) {
    if (target.isNull()) {
        // Nothing to draw on: a context on an empty surface swallows the drawing.
        cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
        cr_ = cairo_create(empty);
        cairo_surface_destroy(empty);
        return;
    }
    cr_ = cairo_create(target.cairoSurface());
    needsClear_ = pixels == TargetPixels::clearFirst;
    forgetInk(target.cairoSurface());
}

Canvas::Canvas(cairo_t* cr, DisplayList& list) : cr_(cairo_reference(cr)), list_(&list) {}

Canvas::~Canvas() {
    while (!stack_.empty()) restore();
    if (needsClear_) clearTarget();
    cairo_destroy(cr_);
}

cairo_t* Canvas::raw() const {
    if (list_) list_->markIncomplete();
    prepareAll();
    return cr_;
}

void Canvas::clearTarget() const {
    needsClear_ = false;
    cairo_surface_t* target = cairo_get_target(cr_);
    if (playing_ && clearUncovered(target)) return;
    if (pendingFill_) {
        // The last opaque fill of the whole target, held back until something else is drawn.
        cairo_t* c = cairo_create(target);
        setColor(c, *pendingFill_);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        cairo_destroy(c);
        pendingFill_.reset();
        return;
    }
    unsigned char* data = nullptr;
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(target);
        data = cairo_image_surface_get_data(target);
    }
    if (data) {
        std::memset(data, 0,
                    std::size_t(cairo_image_surface_get_stride(target)) *
                        std::size_t(cairo_image_surface_get_height(target)));
        cairo_surface_mark_dirty(target);
        return;
    }
    cairo_t* c = cairo_create(target);
    cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
    cairo_paint(c);
    cairo_destroy(c);
}

bool Canvas::clearUncovered(cairo_surface_t* target) const {
    const auto covers = playing_->coversFrom(playingEntry_);
    // A fill paints every pixel, inked before or not.
    const bool inkKnown = knownInk_ && !pendingFill_;
    if ((covers.empty() && !inkKnown) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (!plainDevice(target)) return false;
    const cairo_rectangle_int_t pixels{int(-ox), int(-oy), cairo_image_surface_get_width(target),
                                       cairo_image_surface_get_height(target)};
    cairo_region_t* stale = cairo_region_create_rectangle(&pixels);
    if (inkKnown) cairo_region_intersect(stale, knownInk_);
    for (const DisplayList::Cover& c : covers) {
        if (c.bottom <= pixels.y || c.top >= pixels.y + pixels.height) continue;
        const cairo_rectangle_int_t box{c.left, c.top, c.right - c.left, c.bottom - c.top};
        cairo_region_subtract_rectangle(stale, &box);
    }
    // The target's device space is the whole picture's: a band's context draws at its rows.
    cairo_t* c = cairo_create(target);
    if (pendingFill_) {
        setColor(c, *pendingFill_);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    } else {
        cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
    }
    for (int i = 0, n = cairo_region_num_rectangles(stale); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(stale, i, &r);
        cairo_rectangle(c, r.x, r.y, r.width, r.height);
    }
    cairo_fill(c);
    cairo_destroy(c);
    cairo_region_destroy(stale);
    pendingFill_.reset();
    return true;
}

std::vector<Rect> Canvas::coveredLater(const Rect& bounds) const {
    std::vector<Rect> boxes;
    if (!playing_) return boxes;
    const Rect reach = deviceBox(cr_, normalized(bounds));
    for (const DisplayList::Cover& c : playing_->coversFrom(playingEntry_ + 1)) {
        const Rect box = Rect::fromLTRB(c.left, c.top, c.right, c.bottom);
        if (overlaps(box, reach)) boxes.push_back(box);
    }
    return boxes;
}

bool Canvas::coversTarget(const Rect* rect) const {
    if (!needsClear_ || pendingCorners_ > 0 || !cornerClips_.empty()) return false;
    cairo_surface_t* target = cairo_get_target(cr_);
    if (cairo_get_group_target(cr_) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    if (!plainDevice(target)) return false;
    // The target's pixels in device space (a band of a larger target starts past its origin).
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const Rect pixels =
        Rect::fromLTWH(-ox, -oy, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
    // Any clip, set here or given with the context, must leave the whole target.
    if (!clipIsWholeTarget(cr_, pixels)) return false;
    if (!rect) return true;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    Rect box = deviceBox(cr_, normalized(*rect));
    return box.left <= pixels.left && box.top <= pixels.top && box.right >= pixels.right && box.bottom >= pixels.bottom;
}

void Canvas::prepareAll() const {
    clipsOwed_ = false;
    if (needsClear_) clearTarget();
    for (CornerClip& clip : cornerClips_)
        if (clip.appliedDepth < 0) applyCornerClip(clip);
}

int Canvas::lastClipReached(const Rect& bounds, double outset, Rect* reach) const {
    Rect box = deviceBox(cr_, normalized(bounds).inflate(std::max(0.0, outset)));
    if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) || !std::isfinite(box.bottom))
        return int(cornerClips_.size());
    // Whole pixels, with room for anti-aliasing and hairlines.
    box = Rect::fromLTRB(std::floor(box.left) - 2, std::floor(box.top) - 2, std::ceil(box.right) + 2,
                         std::ceil(box.bottom) + 2);
    if (reach) *reach = box;
    return lastClipReachedByPixels(box);
}

int Canvas::lastClipReachedByPixels(const Rect& box) const {
    // Clips apply in the order they were made, so the last one reached brings all before it.
    int last = -1;
    for (int i = 0; i < int(cornerClips_.size()); ++i) {
        const CornerClip& clip = cornerClips_[std::size_t(i)];
        if (clip.appliedDepth >= 0) continue;
        bool inside = box.left >= clip.safe.left && box.top >= clip.safe.top && box.right <= clip.safe.right &&
                      box.bottom <= clip.safe.bottom;
        for (int k = 0; k < 4 && inside; ++k)
            inside = !overlaps(box, clip.corners[k]) || clearOfCurve(box, k, clip.corners[k], clip.curve[k]);
        if (!inside) last = i;
    }
    return last;
}

Canvas::DrawScope Canvas::prepare(const Rect& bounds, double outset) const {
    if (clipsOwed_) prepareAll();
    if (needsClear_) clearTarget();
    if (pendingCorners_ == 0) return {};
    Rect box;
    const int last = lastClipReached(bounds, outset, &box);
    return clipFor(last, box);
}

Canvas::DrawScope Canvas::prepareFor(const Rect& bounds, const Paint& paint) const {
    if (confined(paint)) return prepare(bounds, paintOutset(paint));
    prepareAll();
    return {};
}

Canvas::DrawScope Canvas::clipFor(int last, const Rect& box) const {
    if (last >= int(cornerClips_.size())) return prepareAll(), DrawScope();
    if (last < 0) return {};
    // Later drawings may keep clear of the corners: the clips stay pending for them. The
    // drawing's own box goes first: Cairo makes a rounded clip's mask as large as the clip,
    // and the box keeps it to the pixels the drawing can reach.
    cairo_save(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, box.left, box.top, box.width(), box.height());
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
    for (int i = 0; i <= last; ++i)
        if (cornerClips_[std::size_t(i)].appliedDepth < 0) clipToCorners(cornerClips_[std::size_t(i)]);
    return DrawScope(cr_);
}

Canvas::DrawScope& Canvas::DrawScope::operator=(DrawScope&& other) noexcept {
    if (this != &other) {
        if (cr_) cairo_restore(cr_);
        cr_ = other.cr_;
        other.cr_ = nullptr;
    }
    return *this;
}

Canvas::DrawScope::~DrawScope() {
    if (cr_) cairo_restore(cr_);
}

void Canvas::applyCornerClip(CornerClip& clip) const {
    clipToCorners(clip);
    clip.appliedDepth = int(stack_.size());
    --pendingCorners_;
}

void Canvas::clipToCorners(const CornerClip& clip) const {
    // A drawing may have its path built already: keep it, with the state the clip changes.
    cairo_path_t* kept = cairo_copy_path(cr_);
    cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
    cairo_antialias_t antialias = cairo_get_antialias(cr_);
    cairo_matrix_t now, then;
    cairo_get_matrix(cr_, &now);
    cairo_matrix_init(&then, clip.matrix[0], clip.matrix[1], clip.matrix[2], clip.matrix[3], clip.matrix[4],
                      clip.matrix[5]);
    cairo_set_matrix(cr_, &then);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    Path p;
    p.addRRect(clip.rrect);
    p.applyTo(cr_);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &now);
    cairo_set_antialias(cr_, antialias);
    cairo_set_fill_rule(cr_, rule);
    cairo_append_path(cr_, kept);
    cairo_path_destroy(kept);
}

bool Canvas::glyphsClearOfCorners(const std::vector<Offset>& outline, Offset offset, SmallCorners small) const {
    if (outline.empty()) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    // Device pixels a glyph's pixels may lie from its outline: anti-aliasing, hinting at the
    // device's scale, and the flattening of its curves.
    constexpr double kReach = 3;
    auto device = [&](Offset p) { return Offset{m.xx * (offset.dx + p.dx) + m.x0, m.yy * (offset.dy + p.dy) + m.y0}; };
    Rect box = Rect::fromPoints(device(outline.front()), device(outline.front()));
    for (Offset p : outline) box = box.expandToInclude(Rect::fromPoints(device(p), device(p)));
    for (const CornerClip& clip : cornerClips_) {
        if (clip.appliedDepth >= 0) continue;
        if (!(box.left >= clip.outer.left + kReach && box.right <= clip.outer.right - kReach &&
              box.top >= clip.outer.top + kReach && box.bottom <= clip.outer.bottom - kReach))
            return false;
        for (int k = 0; k < 4; ++k) {
            const Rect& corner = clip.corners[k];
            if (corner.isEmpty()) continue;
            double c[4];
            std::copy(std::begin(clip.curve[k]), std::end(clip.curve[k]), std::begin(c));
            const bool left = k == 0 || k == 3, top = k < 2;
            if (!(c[2] > kReach && c[3] > kReach)) {
                // A corner too small to test against stands in for the larger curve that holds
                // its pixel box: inside a curve of larger radii is inside one of smaller radii.
                // Flipped, a corner of the clip lies at another device corner.
                if (small == SmallCorners::fail || !(clip.matrix[0] > 0 && clip.matrix[3] > 0)) return false;
                const double rx = std::max(corner.width(), kReach + 1), ry = std::max(corner.height(), kReach + 1);
                c[0] = left ? clip.outer.left + rx : clip.outer.right - rx;
                c[1] = top ? clip.outer.top + ry : clip.outer.bottom - ry;
                c[2] = rx - 0.5;
                c[3] = ry - 0.5;
            }
            const double rx = c[2] - kReach, ry = c[3] - kReach;
            auto inside = [&](double x, double y) {
                const double dx = left ? c[0] - x : x - c[0], dy = top ? c[1] - y : y - c[1];
                return dx <= 0 || dy <= 0 || (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) <= 1;
            };
            // The box's point nearest the corner is the farthest out: inside, so is every point.
            if (inside(left ? box.left : box.right, top ? box.top : box.bottom)) continue;
            for (Offset p : outline) {
                const Offset d = device(p);
                if (!inside(d.dx, d.dy)) return false;
            }
        }
    }
    return true;
}

bool Canvas::drawsAlikeUnclipped(const Paragraph& paragraph, Offset offset) const {
    if (!clipIsRectangles(cr_)) return false;
    if (lastClipReached(paragraph.inkBounds().shift(offset), 0, nullptr) >= 0 &&
        !glyphsClearOfCorners(paragraph.glyphOutline(), offset, SmallCorners::standIn))
        return false;
    // Through a clip mask, Cairo rounds a glyph's place half-way between two device pixels one
    // way, and without one the other.
    const std::vector<Offset>& origins = paragraph.glyphOrigins();
    if (origins.empty()) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    constexpr double kNearHalf = 1.0 / 64;
    auto nearHalf = [](double v) { return std::abs(v - std::floor(v) - 0.5) < kNearHalf; };
    for (Offset o : origins)
        if (nearHalf(m.xx * (offset.dx + o.dx) + m.x0) || nearHalf(m.yy * (offset.dy + o.dy) + m.y0)) return false;
    return true;
}

void Canvas::save() {
    if (list_) list_->addSave([](Canvas& c) { c.save(); });
    // Clips owed are taken at the level where they would have been.
    if (clipsOwed_) prepareAll();
    cairo_save(cr_);
    stack_.push_back({.roundClipBefore = roundClip_});
}

void Canvas::saveLayer(std::optional<Rect> bounds, const Paint& paint) {
    if (paint.imageBlurSigma > 0) readsAround_ = true;
    if (list_) {
        // Blurring a layer reads what it holds around each pixel: a band would miss some.
        if (paint.imageBlurSigma > 0) list_->requireWholeTarget();
        list_->addSave([bounds, paint](Canvas& c) { c.saveLayer(bounds, paint); }, DisplayList::Group::layer);
        cairo_save(cr_);
        if (bounds && !placeable(deviceBox(cr_, normalized(*bounds)))) clipEverything(cr_);
        else if (bounds) clipTo(cr_, *bounds);
        stack_.push_back({false, paint, bounds, true, roundClip_}); // nothing to composite here
        ++recordedLayers_;
        return;
    }
    // The layer composites through the clip as it stands, so it is made exact first.
    prepareAll();
    cairo_save(cr_);
    // A layer that cannot be had is a save under which nothing is drawn.
    if (!clipForLayer(cr_, bounds)) {
        clipEverything(cr_);
        stack_.push_back({.roundClipBefore = roundClip_});
        return;
    }
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
    stack_.push_back({true, paint, bounds, false, roundClip_});
}

void Canvas::restore() {
    if (stack_.empty()) return;
    if (list_) list_->addRestore([](Canvas& c) { c.restore(); });
    // Clips owed at this level would have been let go here.
    clipsOwed_ = false;
    Entry entry = stack_.back();
    stack_.pop_back();
    if (entry.layer) popLayer(entry);
    if (entry.recordedLayer) --recordedLayers_;
    roundClip_ = entry.roundClipBefore;
    cairo_restore(cr_);
    if (cornerClips_.empty()) return;
    // Clips made under the popped save are gone; those applied under it are pending again.
    int depth = int(stack_.size());
    std::erase_if(cornerClips_, [depth](const CornerClip& c) { return c.depth > depth; });
    pendingCorners_ = 0;
    for (CornerClip& clip : cornerClips_) {
        if (clip.appliedDepth > depth) clip.appliedDepth = -1;
        if (clip.appliedDepth < 0) ++pendingCorners_;
    }
}

void Canvas::restoreToCount(int count) {
    while (saveCount() > std::max(0, count)) restore();
}

void Canvas::popLayer(const Entry& entry) {
    const Paint& p = entry.paint;
    if (p.colorFilter || p.modeFilter || p.imageBlurSigma > 0) filterGroup(cr_, p);
    cairo_pop_group_to_source(cr_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        logRefusal(Refusal::context, cairo_status_to_string(cairo_status(cr_)));
        return;
    }
    cairo_set_operator(cr_, operatorFor(p.blendMode));
    if (p.color.alpha() >= 255) cairo_paint(cr_);
    else cairo_paint_with_alpha(cr_, p.color.opacity());
}

void Canvas::translate(double dx, double dy) {
    if (list_) list_->addState([dx, dy](Canvas& c) { c.translate(dx, dy); });
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, dx, dy);
    if (acceptTransform(cr_, m)) cairo_translate(cr_, dx, dy);
}

void Canvas::scale(double sx, double sy) {
    if (list_) list_->addState([sx, sy](Canvas& c) { c.scale(sx, sy); });
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sx, sy);
    if (acceptTransform(cr_, m)) cairo_scale(cr_, sx, sy);
}

void Canvas::rotate(double radians) {
    if (list_) list_->addState([radians](Canvas& c) { c.rotate(radians); });
    cairo_matrix_t m;
    cairo_matrix_init_rotate(&m, radians);
    if (acceptTransform(cr_, m)) cairo_rotate(cr_, radians);
}

void Canvas::skew(double sx, double sy) {
    if (list_) list_->addState([sx, sy](Canvas& c) { c.skew(sx, sy); });
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1, std::tan(sy), std::tan(sx), 1, 0, 0);
    if (acceptTransform(cr_, m)) cairo_transform(cr_, &m);
}

void Canvas::transform(const Matrix4& matrix) {
    if (list_) list_->addState([matrix](Canvas& c) { c.transform(matrix); });
    // Cairo is 2-D affine: perspective and z terms are dropped.
    const auto& s = matrix.storage();
    cairo_matrix_t m;
    cairo_matrix_init(&m, s[0], s[1], s[4], s[5], s[12], s[13]);
    if (acceptTransform(cr_, m)) cairo_transform(cr_, &m);
}

bool Canvas::canPlace(const Rect& bounds, const Matrix4& transform) const {
    const auto& s = transform.storage();
    cairo_matrix_t m, current, result;
    cairo_matrix_init(&m, s[0], s[1], s[4], s[5], s[12], s[13]);
    cairo_get_matrix(cr_, &current);
    cairo_matrix_multiply(&result, &m, &current);
    Rect box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (Offset corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
        double x = corner.dx, y = corner.dy;
        cairo_matrix_transform_point(&result, &x, &y);
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
    if (placeable(box)) return true;
    logRefusal(Refusal::transform, "a box placed at " + describeBox(box));
    return false;
}

Matrix4 Canvas::getTransform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return Matrix4::fromAffine(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
}

bool Canvas::snapToDevicePixels() {
    if (list_) list_->addState([](Canvas& c) { c.snapToDevicePixels(); });
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (!(std::abs(m.xx - 1) < 1e-9 && std::abs(m.yy - 1) < 1e-9 && m.xy == 0 && m.yx == 0)) return false;
    m.xx = m.yy = 1;
    m.x0 = std::round(m.x0);
    m.y0 = std::round(m.y0);
    cairo_set_matrix(cr_, &m);
    return true;
}

bool Canvas::targetIsUnscaled() const {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_group_target(cr_), &sx, &sy);
    return sx == 1 && sy == 1;
}

void Canvas::drawCustom(const Rect& bounds, std::function<void(Canvas&)> draw) {
    if (list_) return record(std::move(draw), &bounds);
    draw(*this);
}

void Canvas::drawDevicePixels(const Image& image, Offset origin, const Rect& bounds,
                              const std::optional<RRect>& shape) {
    if (list_)
        return record([image, origin, bounds, shape](Canvas& c) { c.drawDevicePixels(image, origin, bounds, shape); },
                      &bounds);
    if (image.isNull()) return;
    // A copy that reaches a pending clip's corners takes every clip, as any drawing through the
    // raw context does; one that keeps clear of them leaves them pending for later drawings. One
    // whose shape keeps clear of them, though its bounds do not, draws the same pixels without
    // them: it takes them all the same, but only once a later drawing may be changed by them.
    if (needsClear_) clearTarget();
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    const double x = std::floor(m.xx * origin.dx + m.x0), y = std::floor(m.yy * origin.dy + m.y0);
    if (pendingCorners_ > 0 && lastClipReached(bounds, 0, nullptr) >= 0) {
        if (shape && clipIsRectangles(cr_) &&
            !copyReachesClip(Rect::fromLTWH(x, y, image.width(), image.height()), *shape))
            clipsOwed_ = true;
        else prepareAll();
    }
    cairo_surface_t* source = cairo_util::sourceSurface(image);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, source, x, y);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(source);
}

bool Canvas::copyReachesClip(const Rect& pixels, const RRect& reach) const {
    const RRect shape = reach.scaleRadii();
    const Rect box = deviceBox(cr_, normalized(shape.outerRect()));
    if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) || !std::isfinite(box.bottom))
        return true;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // A copy changes no pixel outside its image and none its shape does not meet, so it needs
    // no room for anti-aliasing. Unturned and unflipped, the shape's corners are followed row by
    // row: rows of the same span are tested as one box.
    const bool follow = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
    auto scaled = [&](Radius r) { return follow ? Radius{r.x * m.xx, r.y * m.yy} : Radius{}; };
    const Radius tl = scaled(shape.tlRadius), tr = scaled(shape.trRadius), br = scaled(shape.brRadius),
                 bl = scaled(shape.blRadius);
    const double top = std::max(std::floor(box.top), pixels.top),
                 bottom = std::min(std::ceil(box.bottom), pixels.bottom);
    Rect run;
    bool open = false;
    for (double y = top; y < bottom; ++y) {
        // The row's part nearest the middle of each side holds its widest span.
        const double above = std::min(y + 1, box.bottom) - box.top, below = box.bottom - std::max(y, box.top);
        const double left = box.left + std::max(cornerInset(tl, above), cornerInset(bl, below));
        const double right = box.right - std::max(cornerInset(tr, above), cornerInset(br, below));
        const Rect row =
            Rect::fromLTRB(std::max(std::floor(left), pixels.left), y, std::min(std::ceil(right), pixels.right), y + 1);
        if (open && row.left == run.left && row.right == run.right) {
            run.bottom = row.bottom;
            continue;
        }
        if (open && lastClipReachedByPixels(run) >= 0) return true;
        open = row.left < row.right;
        run = row;
    }
    return open && lastClipReachedByPixels(run) >= 0;
}

void Canvas::record(std::function<void(Canvas&)> op, const Rect* bounds, double outset) {
    Rect box;
    if (bounds) {
        box = deviceBox(cr_, normalized(*bounds).inflate(std::max(0.0, outset)));
    } else {
        double x1, y1, x2, y2;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        box = deviceBox(cr_, Rect::fromLTRB(x1, y1, x2, y2));
    }
    // Anti-aliasing and hairlines reach a pixel or two past the geometry.
    list_->addDraw(std::move(op), std::floor(box.top) - 2, std::ceil(box.bottom) + 2, std::floor(box.left) - 2,
                   std::ceil(box.right) + 2);
}

void Canvas::record(std::function<void(Canvas&)> op, const Rect& bounds, const Paint& paint) {
    if (confined(paint)) record(std::move(op), &bounds, paintOutset(paint));
    else record(std::move(op), nullptr);
}

void Canvas::recordCover(const Rect& rect, const Paint& paint, const RRect* radii) {
    // Only a drawing straight onto the target, under a clip of one rectangle, replaces pixels.
    if (paint.style != PaintingStyle::fill || !opaqueSolid(paint) || recordedLayers_ > 0 || roundClip_) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return;
    cairo_identity_matrix(cr_);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr_);
    cairo_set_matrix(cr_, &m);
    Rect window = Rect::fromLTRB(-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL);
    bool single = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1;
    if (single) {
        const cairo_rectangle_t& r = clip->rectangles[0];
        window = Rect::fromLTWH(r.x, r.y, r.width, r.height);
    }
    cairo_rectangle_list_destroy(clip);
    if (!single) return;
    const Rect box = deviceBox(cr_, normalized(rect));
    // The pixels wholly inside: with rounded corners, the box cut down across and along by
    // the largest radii.
    double rx = 0, ry = 0;
    if (radii) {
        const RRect shape = radii->scaleRadii();
        rx = std::max({shape.tlRadius.x, shape.trRadius.x, shape.brRadius.x, shape.blRadius.x}) * std::abs(m.xx);
        ry = std::max({shape.tlRadius.y, shape.trRadius.y, shape.brRadius.y, shape.blRadius.y}) * std::abs(m.yy);
    }
    auto cover = [&](double l, double t, double r, double b) {
        l = std::ceil(std::max(l, window.left)), t = std::ceil(std::max(t, window.top));
        r = std::floor(std::min(r, window.right)), b = std::floor(std::min(b, window.bottom));
        if (l < r && t < b && l > -1e9 && t > -1e9 && r < 1e9 && b < 1e9)
            list_->coverLast(int(l), int(t), int(r), int(b));
    };
    cover(box.left, box.top + ry, box.right, box.bottom - ry);
    if (rx > 0 || ry > 0) cover(box.left + rx, box.top, box.right - rx, box.bottom);
}

void Canvas::clipRect(const Rect& rect, ClipOp op, bool antiAlias) {
    if (list_) list_->addState([rect, op, antiAlias](Canvas& c) { c.clipRect(rect, op, antiAlias); });
    if (clipsOwed_) prepareAll();
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Under a rotation, or as a difference, the rectangle is a path clip: pending corners go
    // first so that clip masks combine in the order the clips were made.
    if (pendingCorners_ > 0 && (op == ClipOp::difference || m.xy != 0 || m.yx != 0)) prepareAll();
    cairo_antialias_t old = cairo_get_antialias(cr_);
    cairo_set_antialias(cr_, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr_);
    if (op == ClipOp::difference) {
        double x1, y1, x2, y2;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr_, old);
}

void Canvas::clipRRect(const RRect& rrect, bool antiAlias) {
    if (list_) {
        list_->addState([rrect, antiAlias](Canvas& c) { c.clipRRect(rrect, antiAlias); });
        if (!rrect.scaleRadii().isRect()) roundClip_ = true;
        // The bounds are all the recording needs: the outer rectangle clips to the same.
        cairo_new_path(cr_);
        cairo_rectangle(cr_, rrect.left, rrect.top, rrect.right - rrect.left, rrect.bottom - rrect.top);
        cairo_clip(cr_);
        return;
    }
    if (clipsOwed_) prepareAll();
    RRect shape = rrect.scaleRadii();
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    bool lazy = antiAlias && !shape.isRect() && !shape.isEmpty() && m.xy == 0 && m.yx == 0 &&
                plainDevice(cairo_get_group_target(cr_));
    double l = shape.left, t = shape.top, r = shape.right, b = shape.bottom;
    if (lazy) {
        cairo_user_to_device(cr_, &l, &t);
        cairo_user_to_device(cr_, &r, &b);
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        l = toFixed(l), t = toFixed(t), r = toFixed(r), b = toFixed(b);
        lazy = std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b) && l < r && t < b;
    }
    if (!lazy) {
        Path p;
        p.addRRect(rrect);
        clipPath(p, antiAlias);
        return;
    }
    CornerClip clip;
    clip.rrect = rrect;
    double matrix[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    std::copy(std::begin(matrix), std::end(matrix), std::begin(clip.matrix));
    clip.depth = int(stack_.size());
    clip.outer = Rect::fromLTRB(l, t, r, b);
    // A drawing that keeps to pixels wholly inside every straight edge (an edge on a pixel
    // boundary cuts nothing) and to no pixel of a corner sees the outer rectangle's clip
    // exactly as it would see the rounded one.
    clip.safe =
        Rect::fromLTRB(l == std::floor(l) ? -HUGE_VAL : std::ceil(l), t == std::floor(t) ? -HUGE_VAL : std::ceil(t),
                       r == std::floor(r) ? HUGE_VAL : std::floor(r), b == std::floor(b) ? HUGE_VAL : std::floor(b));
    const Radius radii[4] = {shape.tlRadius, shape.trRadius, shape.brRadius, shape.blRadius};
    const Rect userCorners[4] = {
        Rect::fromLTRB(shape.left, shape.top, shape.left + radii[0].x, shape.top + radii[0].y),
        Rect::fromLTRB(shape.right - radii[1].x, shape.top, shape.right, shape.top + radii[1].y),
        Rect::fromLTRB(shape.right - radii[2].x, shape.bottom - radii[2].y, shape.right, shape.bottom),
        Rect::fromLTRB(shape.left, shape.bottom - radii[3].y, shape.left + radii[3].x, shape.bottom)};
    for (int i = 0; i < 4; ++i) {
        if (radii[i].isZero()) continue;
        Rect box = deviceBox(cr_, userCorners[i]);
        clip.corners[i] = Rect::fromLTRB(std::floor(toFixed(box.left)), std::floor(toFixed(box.top)),
                                         std::ceil(toFixed(box.right)), std::ceil(toFixed(box.bottom)));
        // Unflipped, each user corner is the same device corner; its curve is tested with radii
        // half a pixel short, the room Cairo's flattening of the arc may take.
        if (m.xx > 0 && m.yy > 0) {
            double rx = radii[i].x * m.xx, ry = radii[i].y * m.yy;
            double cx = i == 0 || i == 3 ? l + rx : r - rx;
            double cy = i < 2 ? t + ry : b - ry;
            if (rx > 1 && ry > 1) {
                double* c = clip.curve[i];
                c[0] = cx, c[1] = cy, c[2] = rx - 0.5, c[3] = ry - 0.5;
            }
        }
    }
    // The cheap part now: the outer rectangle rounded out to whole pixels, the same box Cairo
    // bounds the rounded clip by, so applying the corners later leaves the same clip.
    cairo_new_path(cr_);
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, std::floor(l), std::floor(t), std::ceil(r) - std::floor(l), std::ceil(b) - std::floor(t));
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
    cornerClips_.push_back(clip);
    ++pendingCorners_;
}

void Canvas::clipPath(const Path& path, bool antiAlias) {
    if (list_) list_->addState([path, antiAlias](Canvas& c) { c.clipPath(path, antiAlias); });
    // Clip masks combine in the order the clips were made.
    if (pendingCorners_ > 0) prepareAll();
    cairo_antialias_t old = cairo_get_antialias(cr_);
    cairo_set_antialias(cr_, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    path.applyTo(cr_);
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr_, old);
}

Rect Canvas::getLocalClipBounds() const {
    // A pending corner clip is bounded by the box already applied: the bounds are the same.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return Rect::fromLTRB(x1, y1, x2, y2);
}

void Canvas::drawColor(Color color, BlendMode mode) {
    if (list_) return record([color, mode](Canvas& c) { c.drawColor(color, mode); }, nullptr);
    if (color.alpha() >= 255 && (mode == BlendMode::srcOver || mode == BlendMode::src) && coversTarget(nullptr)) {
        pendingFill_ = color; // every pixel is replaced, by this or by a later full fill
        return;
    }
    prepareAll();
    cairo_save(cr_);
    setColor(cr_, color);
    cairo_set_operator(cr_, operatorFor(mode));
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void Canvas::drawPaint(const Paint& paint) {
    if (list_) return record([paint](Canvas& c) { c.drawPaint(paint); }, nullptr);
    Paint fill = paint;
    fill.style = PaintingStyle::fill;
    if (opaqueSolid(fill) && coversTarget(nullptr)) {
        pendingFill_ = fill.color; // every pixel is replaced, by this or by a later full fill
        return;
    }
    prepareAll();
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
    fillOrStroke(fill);
}

double Canvas::paintOutset(const Paint& paint) {
    double outset = 0;
    if (paint.style == PaintingStyle::stroke) {
        // Miter joins reach out up to the miter limit; square caps by half the diagonal.
        double reach = std::max(paint.join == StrokeJoin::miter ? paint.strokeMiterLimit : 1.0, std::numbers::sqrt2);
        outset = std::max(0.0, paint.strokeWidth) / 2 * reach;
    }
    if (paint.maskBlurSigma > 0) outset += 3 * paint.maskBlurSigma;
    return outset;
}

void Canvas::applyPaintSource(const Paint& paint) {
    if (paint.shader) {
        cairo_pattern_t* pattern = paint.shader->createPattern();
        cairo_set_source(cr_, pattern);
        cairo_pattern_destroy(pattern);
        return;
    }
    setColor(cr_, paint.color);
}

void Canvas::fillOrStroke(const Paint& paint) {
    cairo_save(cr_);
    cairo_set_antialias(cr_, paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr_, operatorFor(paint.blendMode));
    bool stroke = paint.style == PaintingStyle::stroke;
    if (stroke) {
        double width = paint.strokeWidth;
        if (width <= 0) {
            double dx = 1, dy = 0;
            cairo_device_to_user_distance(cr_, &dx, &dy);
            width = std::hypot(dx, dy);
        }
        cairo_set_line_width(cr_, width);
        cairo_set_line_cap(cr_, paint.cap == StrokeCap::round    ? CAIRO_LINE_CAP_ROUND
                                : paint.cap == StrokeCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, paint.join == StrokeJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                 : paint.join == StrokeJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                   : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr_, paint.strokeMiterLimit);
    }
    bool filtered = paint.colorFilter || paint.modeFilter;
    bool shaderAlpha = paint.shader && paint.color.alpha() < 255;
    if (filtered || shaderAlpha) {
        // Draw the shape into a group, then composite it with the paint's alpha and filters.
        if (!groupFits(cr_)) {
            logUnfit(cr_);
            cairo_new_path(cr_);
            cairo_restore(cr_);
            return;
        }
        cairo_path_t* path = cairo_copy_path(cr_);
        cairo_push_group(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_append_path(cr_, path);
        cairo_path_destroy(path);
        applyPaintSource(paint);
        if (paint.maskBlurSigma > 0) fillBlurred(cr_, paint.maskBlurSigma, stroke);
        else if (stroke) cairo_stroke(cr_);
        else cairo_fill(cr_);
        filterGroup(cr_, paint);
        cairo_pop_group_to_source(cr_);
        cairo_set_operator(cr_, operatorFor(paint.blendMode));
        cairo_paint_with_alpha(cr_, paint.shader ? paint.color.opacity() : 1);
        cairo_restore(cr_);
        return;
    }
    applyPaintSource(paint);
    if (paint.maskBlurSigma > 0) fillBlurred(cr_, paint.maskBlurSigma, stroke);
    else if (stroke) cairo_stroke(cr_);
    else cairo_fill(cr_);
    cairo_restore(cr_);
}

void Canvas::drawRect(const Rect& rect, const Paint& paint) {
    if (list_) {
        record([rect, paint](Canvas& c) { c.drawRect(rect, paint); }, rect, paint);
        return recordCover(rect, paint);
    }
    if (paint.style == PaintingStyle::fill && opaqueSolid(paint) && coversTarget(&rect)) {
        // The fill replaces every pixel: no clear first, and it is held back until something
        // else is drawn, so a second background over the whole target costs one fill, not two.
        pendingFill_ = paint.color;
        return;
    }
    DrawScope scope = prepareFor(rect, paint);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    fillOrStroke(paint);
}

void Canvas::drawRRect(const RRect& rrect, const Paint& paint) {
    if (list_) {
        record([rrect, paint](Canvas& c) { c.drawRRect(rrect, paint); }, rrect.outerRect(), paint);
        return recordCover(rrect.outerRect(), paint, &rrect);
    }
    if (paint.maskBlurSigma > 0 && paint.style == PaintingStyle::fill && !paint.shader && !paint.colorFilter &&
        !paint.modeFilter) {
        // A blurred rounded rectangle (a shadow) is drawn from the sliced mask, kept between frames,
        // rather than by blurring the whole shape at every paint.
        DrawScope scope = prepareFor(rrect.outerRect(), paint);
        cairo_save(cr_);
        cairo_set_antialias(cr_, paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr_, operatorFor(paint.blendMode));
        setColor(cr_, paint.color);
        const bool drawn = cairo_util::fillBlurredRRect(cr_, rrect, paint.maskBlurSigma);
        cairo_restore(cr_);
        if (drawn) return;
    }
    Path p;
    p.addRRect(rrect);
    drawPath(p, paint);
}

void Canvas::drawDRRect(const RRect& outer, const RRect& inner, const Paint& paint) {
    Path p;
    p.addRRect(outer);
    p.addRRect(inner);
    p.setFillType(PathFillType::evenOdd);
    drawPath(p, paint);
}

void Canvas::drawCircle(Offset c, double r, const Paint& paint) {
    double radius = std::max(0.0, r);
    const Rect bounds = Rect::fromLTRB(c.dx - radius, c.dy - radius, c.dx + radius, c.dy + radius);
    if (list_) return record([c, r, paint](Canvas& canvas) { canvas.drawCircle(c, r, paint); }, bounds, paint);
    DrawScope scope = prepareFor(bounds, paint);
    cairo_new_path(cr_);
    cairo_arc(cr_, c.dx, c.dy, radius, 0, 2 * std::numbers::pi);
    cairo_close_path(cr_);
    fillOrStroke(paint);
}

void Canvas::drawOval(const Rect& rect, const Paint& paint) {
    Path p;
    p.addOval(rect);
    drawPath(p, paint);
}

void Canvas::drawArc(const Rect& oval, double start, double sweep, bool useCenter, const Paint& paint) {
    Path p;
    if (useCenter) {
        p.moveTo(oval.center().dx, oval.center().dy);
        p.arcTo(oval, start, sweep, false);
        p.close();
    } else {
        p.addArc(oval, start, sweep);
    }
    drawPath(p, paint);
}

void Canvas::drawLine(Offset p1, Offset p2, const Paint& paint) {
    Paint stroke = paint;
    stroke.style = PaintingStyle::stroke;
    const Rect bounds =
        Rect::fromLTRB(std::min(p1.dx, p2.dx), std::min(p1.dy, p2.dy), std::max(p1.dx, p2.dx), std::max(p1.dy, p2.dy));
    if (list_) return record([p1, p2, paint](Canvas& c) { c.drawLine(p1, p2, paint); }, bounds, stroke);
    DrawScope scope = prepareFor(bounds, stroke);
    cairo_new_path(cr_);
    cairo_move_to(cr_, p1.dx, p1.dy);
    cairo_line_to(cr_, p2.dx, p2.dy);
    fillOrStroke(stroke);
}

void Canvas::drawPoints(const std::vector<Offset>& points, const Paint& paint) {
    if (points.empty()) return;
    double r = std::max(paint.strokeWidth, 1.0) / 2;
    Paint fill = paint;
    fill.style = PaintingStyle::fill;
    Rect box{points[0].dx, points[0].dy, points[0].dx, points[0].dy};
    for (Offset p : points)
        box = {std::min(box.left, p.dx), std::min(box.top, p.dy), std::max(box.right, p.dx),
               std::max(box.bottom, p.dy)};
    box = box.inflate(r);
    if (list_) return record([points, paint](Canvas& c) { c.drawPoints(points, paint); }, box, fill);
    DrawScope scope = prepareFor(box, fill);
    for (Offset p : points) {
        cairo_new_path(cr_);
        if (paint.cap == StrokeCap::round) cairo_arc(cr_, p.dx, p.dy, r, 0, 2 * std::numbers::pi);
        else cairo_rectangle(cr_, p.dx - r, p.dy - r, 2 * r, 2 * r);
        fillOrStroke(fill);
    }
}

void Canvas::drawPath(const Path& path, const Paint& paint) {
    if (list_) return record([path, paint](Canvas& c) { c.drawPath(path, paint); }, path.getBounds(), paint);
    DrawScope scope;
    if (!confined(paint)) prepareAll();
    else if (pendingCorners_ > 0) scope = prepare(path.getBounds(), paintOutset(paint));
    else if (needsClear_) clearTarget();
    path.applyTo(cr_);
    fillOrStroke(paint);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Canvas::drawImage(const Image& image, Offset topLeft, const Paint& paint) {
    drawImageRect(image, Rect::fromLTWH(0, 0, image.width(), image.height()),
                  Rect::fromLTWH(topLeft.dx, topLeft.dy, image.width(), image.height()), paint);
}

void Canvas::drawImageRect(const Image& image, const Rect& src, const Rect& dst, const Paint& paint) {
    if (image.isNull() || src.isEmpty() || dst.isEmpty()) return;
    if (list_) {
        auto op = [image, src, dst, paint](Canvas& c) { c.drawImageRect(image, src, dst, paint); };
        if (paint.colorFilter || unbounded(paint.blendMode)) return record(op, nullptr);
        return record(op, &dst);
    }
    bool filtered = paint.colorFilter || paint.modeFilter;
    DrawScope scope;
    if (filtered) {
        Paint layer;
        layer.colorFilter = paint.colorFilter;
        layer.modeFilter = paint.modeFilter;
        saveLayer(dst, layer);
    } else if (unbounded(paint.blendMode)) {
        prepareAll();
    } else {
        scope = prepare(dst);
    }
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dst.left, dst.top, dst.width(), dst.height());
    cairo_clip(cr_);
    cairo_translate(cr_, dst.left, dst.top);
    cairo_scale(cr_, dst.width() / src.width(), dst.height() / src.height());
    cairo_translate(cr_, -src.left, -src.top);
    cairo_surface_t* source = sourceSurface(image);
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        // As a source it would put the context in error.
        cairo_surface_destroy(source);
        cairo_restore(cr_);
        if (filtered) restore();
        return;
    }
    cairo_set_source_surface(cr_, source, 0, 0);
    cairo_surface_destroy(source);
    cairo_pattern_t* pattern = cairo_get_source(cr_);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    switch (paint.filterQuality) {
    case FilterQuality::none: filter = CAIRO_FILTER_NEAREST; break;
    case FilterQuality::low: filter = CAIRO_FILTER_BILINEAR; break;
    case FilterQuality::medium: filter = CAIRO_FILTER_GOOD; break;
    case FilterQuality::high: filter = CAIRO_FILTER_BEST; break;
    }
    cairo_pattern_set_filter(pattern, filter);
    cairo_set_operator(cr_, operatorFor(filtered ? BlendMode::srcOver : paint.blendMode));
    if (paint.color.alpha() >= 255) cairo_paint(cr_);
    else cairo_paint_with_alpha(cr_, paint.color.opacity());
    cairo_restore(cr_);
    if (filtered) restore();
}

void Canvas::drawParagraph(std::shared_ptr<const Paragraph> paragraph, Offset offset) {
    if (!paragraph) return;
    if (list_) {
        paragraph->prepareGlyphs();
        // Measured by prepareGlyphs: the box of every pixel the paragraph paints.
        Rect bounds = paragraph->inkBounds().shift(offset);
        return record([paragraph = std::move(paragraph), offset](Canvas& c) { c.drawParagraph(*paragraph, offset); },
                      &bounds);
    }
    drawParagraph(*paragraph, offset);
}

void Canvas::drawParagraph(const Paragraph& paragraph, Offset offset) {
    if (list_) {
        // Measured and turned into glyphs here, on the recording's thread: the bands then paint
        // most text through Cairo alone, side by side.
        paragraph.prepareGlyphs();
        // The caller keeps the paragraph for as long as the recording may be played; a paragraph
        // made for one paint goes through the owning overload above.
        Rect bounds = paragraph.inkBounds().shift(offset);
        return record([&paragraph, offset](Canvas& c) { c.drawParagraph(paragraph, offset); }, &bounds);
    }
    // Text wholly outside the clip (a frame repainting a small area, say) draws nothing.
    {
        const Rect reach = paragraph.looseBounds().shift(offset);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        if (reach.right <= x1 || reach.left >= x2 || reach.bottom <= y1 || reach.top >= y2) return;
    }
    // Glyphs past what a font renders would put the context in error, stopping all drawing.
    if (!placeableText(cr_, paragraph.largestFontSize())) return;
    // Pango's objects (measured or painted) are not to be used by two threads at once, and nor
    // is Cairo 1.16's FreeType backend: a band that opens a font face may close another that a
    // second band is just taking, whose glyphs it then reads from freed memory. Bands painted
    // side by side take turns at text.
    static std::mutex text;
    std::unique_lock lock(text);
    // The ink box is measured only when a pending clip needs it, and the glyphs' outlines only
    // when the box reaches a corner: an icon's box pokes past the curve its strokes keep inside.
    if (needsClear_) clearTarget();
    DrawScope scope;
    if (clipsOwed_) {
        // Drawn as with every clip applied: without them when that is the same.
        if (!drawsAlikeUnclipped(paragraph, offset)) prepareAll();
    } else if (pendingCorners_ > 0) {
        Rect box;
        const int last = lastClipReached(paragraph.inkBounds().shift(offset), 0, &box);
        if (last >= 0) {
            if (!glyphsClearOfCorners(paragraph.glyphOutline(), offset, SmallCorners::fail)) scope = clipFor(last, box);
        }
    }
    if (paragraph.paintGlyphs(cr_, offset)) return;
    paragraph.paint(cr_, offset);
}

void Canvas::drawShadow(const Path& path, Color color, double sigma) {
    Paint p(color);
    p.maskBlurSigma = sigma;
    drawPath(path, p);
}

} // namespace toolkit
