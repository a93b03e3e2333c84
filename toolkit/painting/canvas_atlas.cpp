// Atlas drawing: many tinted sprites of one image in one call (particles, for one).

#include "toolkit/painting/canvas.h"

#include "base/processors.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/image.h"

#include <cairo.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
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
    if (s.b == 0 && s.a > 0) return Rect::fromLTWH(s.tx, s.ty, s.a * s.width, s.a * s.height);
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

// ── Stamps ──────────────────────────────────────────────────────────────────
//
// Small sprites go through stamps: the cell drawn once at a device size (in quarter pixels) into
// premultiplied pixels, then blended at the nearest whole device pixel. Cairo's general path
// costs a pattern set-up and a compositing call per sprite; a stamp costs only its pixels. A
// stamp stands for the sprite where the device transform is an upright scale, the sprite is not
// turned (or turns freely: a round sprite), and its side is at most kMaxStampSide.

constexpr double kMaxStampSide = 64;
constexpr std::size_t kMaxStamps = 2048;
// A stamp's rows are padded with clear pixels to a multiple of this, so a sprite that lies
// inside the clip blends whole runs of pixels with no odd end (a clear pixel leaves its target
// pixel as it is).
constexpr int kStampRun = 8;

struct Stamp {
    int side = 0;   // square, side × side pixels
    int stride = 0; // pixels a row, side rounded up to kStampRun; the padding is clear
    std::vector<std::uint32_t> pixels;
};

struct StampKey {
    std::uint64_t cell; // hash of the cell's pixels and size
    int quarters;       // device side in quarter pixels
    int filter;         // cairo_filter_t
    bool operator==(const StampKey&) const = default;
};

struct StampKeyHash {
    std::size_t operator()(const StampKey& k) const {
        return std::size_t((k.cell * 31 + std::uint64_t(k.quarters)) * 7 + std::uint64_t(k.filter));
    }
};

struct StampCache {
    std::mutex mutex;
    std::unordered_map<StampKey, std::shared_ptr<const Stamp>, StampKeyHash> stamps;
};

StampCache& stampCache() {
    static StampCache cache;
    return cache;
}

/// FNV-1a over the cell's rows: stamps follow the pixels, not the image object.
std::uint64_t cellHash(cairo_surface_t* surface, int left, int top, int width, int height) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint64_t hash = 1469598103934665603ull ^ (std::uint64_t(width) << 32 | std::uint64_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(top + y) * stride) + left;
        for (int x = 0; x < width; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
    }
    return hash;
}

std::shared_ptr<const Stamp> makeStamp(cairo_surface_t* atlas, const AtlasSprite& cell, int quarters,
                                       cairo_filter_t filter) {
    auto stamp = std::make_shared<Stamp>();
    const double side = quarters / 4.0;
    stamp->side = int(std::ceil(side));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, stamp->side, stamp->side);
    cairo_t* cr = cairo_create(image);
    // Centred in its pixels, as the sprite's centre lands on a pixel's corner or middle.
    const double inset = (stamp->side - side) / 2;
    cairo_translate(cr, inset, inset);
    cairo_scale(cr, side / cell.width, side / cell.height);
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(atlas, cell.left, cell.top, cell.width, cell.height);
    cairo_set_source_surface(cr, sub, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(sub);
    cairo_surface_flush(image);
    stamp->stride = (stamp->side + kStampRun - 1) / kStampRun * kStampRun;
    stamp->pixels.assign(std::size_t(stamp->stride) * std::size_t(stamp->side), 0);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < stamp->side; ++y)
        std::memcpy(stamp->pixels.data() + std::size_t(y) * std::size_t(stamp->stride),
                    data + std::ptrdiff_t(y) * stride, std::size_t(stamp->side) * 4);
    cairo_surface_destroy(image);
    return stamp;
}

std::shared_ptr<const Stamp> stampFor(cairo_surface_t* atlas, const AtlasSprite& cell, std::uint64_t hash, int quarters,
                                      cairo_filter_t filter) {
    StampCache& cache = stampCache();
    const StampKey key{hash, quarters, int(filter)};
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.stamps.find(key); found != cache.stamps.end()) return found->second;
    }
    std::shared_ptr<const Stamp> made = makeStamp(atlas, cell, quarters, filter);
    std::lock_guard lock(cache.mutex);
    if (cache.stamps.size() >= kMaxStamps) cache.stamps.clear();
    return cache.stamps.emplace(key, std::move(made)).first->second;
}

/// The nearest whole number, halves away from zero (as std::lround, without the call); values
/// beyond a billion are held there, far outside any target.
inline int roundToInt(double v) {
    v = std::clamp(v, -1e9, 1e9);
    return v >= 0 ? int(v + 0.5) : -int(0.5 - v);
}

inline std::uint32_t div255(std::uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

/// Each channel of a premultiplied pixel times a / 255, two channels at a time.
inline std::uint32_t scalePixel(std::uint32_t p, std::uint32_t a) {
    std::uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

/// Each channel added, saturating at 255.
inline std::uint32_t addPixels(std::uint32_t d, std::uint32_t s) {
    std::uint32_t rb = (d & 0x00FF00FFu) + (s & 0x00FF00FFu);
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00010001u))) & 0x00FF00FFu;
    std::uint32_t ag = ((d >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00010001u))) & 0x00FF00FFu;
    return rb | ag << 8;
}

/// One stamped sprite: where its stamp goes and how it is coloured.
struct StampedSprite {
    const Stamp* stamp = nullptr;
    int x0 = 0, y0 = 0;
    std::uint32_t color = 0;
};

/// One stamp pixel blended onto its target pixel: a tinted sprite's coverage carries the colour
/// (`premultiplied`); a white one keeps its own colours, times the colour's `alpha`.
template <bool Add, bool Tinted>
inline void blendPixel(std::uint32_t& target, std::uint32_t src, std::uint32_t alpha, std::uint32_t premultiplied) {
    if (src == 0) return;
    if constexpr (Tinted) src = scalePixel(premultiplied, src >> 24);
    else if (alpha != 255) src = scalePixel(src, alpha);
    if constexpr (Add) target = addPixels(target, src);
    else target = src + scalePixel(target, 255 - (src >> 24));
}

/// The target pixels one stamp covers within the clip. When its padded rows lie inside the clip
/// too, the columns run over the padding, in whole runs.
struct StampSpan {
    int left = 0, top = 0, right = 0, bottom = 0;

    StampSpan(const StampedSprite& sprite, const int clip[4]) {
        const Stamp& stamp = *sprite.stamp;
        const bool padded = sprite.x0 >= clip[0] && sprite.x0 + stamp.stride <= clip[2];
        left = padded ? sprite.x0 : std::max(sprite.x0, clip[0]);
        right = padded ? sprite.x0 + stamp.stride : std::min(sprite.x0 + stamp.side, clip[2]);
        top = std::max(sprite.y0, clip[1]);
        bottom = std::min(sprite.y0 + stamp.side, clip[3]);
    }
};

/// Blends one stamp within the clip's pixels, four at a time where SSE2 is there.
template <bool Add, bool Tinted>
void blendStampSse2(const StampedSprite& sprite, const int clip[4], unsigned char* data, int stride,
                    std::uint32_t premultiplied) {
    const Stamp& stamp = *sprite.stamp;
    const StampSpan span(sprite, clip);
    const std::uint32_t alpha = sprite.color >> 24;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i alphas = _mm_set1_epi16(short(alpha));
    const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(int(premultiplied)), zero);
    // x / 255 for x up to 255 × 255, rounded, in each 16-bit lane.
    auto div255x8 = [&](__m128i x) {
        x = _mm_add_epi16(x, half);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    auto alphaLanes = [](__m128i pixels) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xFF), 0xFF); };
    // Two pixels in 16-bit lanes: the sprite's colour as it lands.
    auto source = [&](__m128i stamp) {
        if constexpr (Tinted) return div255x8(_mm_mullo_epi16(tint, alphaLanes(stamp)));
        else return alpha == 255 ? stamp : div255x8(_mm_mullo_epi16(stamp, alphas));
    };
#endif
    for (int y = span.top; y < span.bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        const std::uint32_t* from =
            stamp.pixels.data() + std::size_t(y - sprite.y0) * std::size_t(stamp.stride) - sprite.x0;
        int x = span.left;
#if defined(__SSE2__)
        for (; x + 4 <= span.right; x += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) continue;
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i srcLo = source(_mm_unpacklo_epi8(s, zero));
            const __m128i srcHi = source(_mm_unpackhi_epi8(s, zero));
            __m128i out;
            if constexpr (Add) {
                out = _mm_adds_epu8(d, _mm_packus_epi16(srcLo, srcHi));
            } else {
                const __m128i dLo =
                    div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alphaLanes(srcLo))));
                const __m128i dHi =
                    div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, alphaLanes(srcHi))));
                out = _mm_packus_epi16(_mm_add_epi16(srcLo, dLo), _mm_add_epi16(srcHi, dHi));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
        }
#endif
        for (; x < span.right; ++x) blendPixel<Add, Tinted>(row[x], from[x], alpha, premultiplied);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOOLKIT_ATLAS_AVX2 1

// x / 255 for x up to 255 × 255, rounded, in each 16-bit lane.
__attribute__((target("avx2"))) inline __m256i div255x16(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// Each pixel's alpha in all four of its 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i alphaLanes16(__m256i pixels) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels, 0xFF), 0xFF);
}

/// Blends one stamp within the clip's pixels, eight at a time; a run the sprite covers opaquely
/// is stored without reading the target.
template <bool Add, bool Tinted>
__attribute__((target("avx2"))) void blendStampAvx2(const StampedSprite& sprite, const int clip[4], unsigned char* data,
                                                    int stride, std::uint32_t premultiplied) {
    const Stamp& stamp = *sprite.stamp;
    const StampSpan span(sprite, clip);
    const std::uint32_t alpha = sprite.color >> 24;
    const bool faded = alpha != 255;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i alphas = _mm256_set1_epi16(short(alpha));
    const __m256i tint = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(premultiplied)), zero);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    for (int y = span.top; y < span.bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        const std::uint32_t* from =
            stamp.pixels.data() + std::size_t(y - sprite.y0) * std::size_t(stamp.stride) - sprite.x0;
        int x = span.left;
        for (; x + 8 <= span.right; x += 8) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
            if (_mm256_testz_si256(s, s)) continue;
            __m256i lo = _mm256_unpacklo_epi8(s, zero);
            __m256i hi = _mm256_unpackhi_epi8(s, zero);
            if constexpr (Tinted) {
                lo = div255x16(_mm256_mullo_epi16(tint, alphaLanes16(lo)));
                hi = div255x16(_mm256_mullo_epi16(tint, alphaLanes16(hi)));
            } else if (faded) {
                lo = div255x16(_mm256_mullo_epi16(lo, alphas));
                hi = div255x16(_mm256_mullo_epi16(hi, alphas));
            }
            auto* at = reinterpret_cast<__m256i*>(row + x);
            const __m256i src = _mm256_packus_epi16(lo, hi);
            if constexpr (Add) {
                _mm256_storeu_si256(at, _mm256_adds_epu8(_mm256_loadu_si256(at), src));
            } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(src, opaque), opaque)) == -1) {
                _mm256_storeu_si256(at, src);
            } else {
                const __m256i d = _mm256_loadu_si256(at);
                const __m256i dLo = div255x16(
                    _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, alphaLanes16(lo))));
                const __m256i dHi = div255x16(
                    _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, alphaLanes16(hi))));
                _mm256_storeu_si256(at, _mm256_packus_epi16(_mm256_add_epi16(lo, dLo), _mm256_add_epi16(hi, dHi)));
            }
        }
        for (; x < span.right; ++x) blendPixel<Add, Tinted>(row[x], from[x], alpha, premultiplied);
    }
}
#endif

template <bool Add, bool Tinted>
void blendStamp(const StampedSprite& sprite, const int clip[4], unsigned char* data, int stride,
                std::uint32_t premultiplied) {
#if defined(TOOLKIT_ATLAS_AVX2)
    if (base::hasAvx2()) return blendStampAvx2<Add, Tinted>(sprite, clip, data, stride, premultiplied);
#endif
    blendStampSse2<Add, Tinted>(sprite, clip, data, stride, premultiplied);
}

void blendStampedSprite(const StampedSprite& sprite, const int clip[4], unsigned char* data, int stride, bool add) {
    const std::uint32_t color = sprite.color;
    if ((color & 0xFFFFFFu) != 0xFFFFFFu) {
        const std::uint32_t alpha = color >> 24;
        const std::uint32_t premultiplied = alpha << 24 | div255(((color >> 16) & 0xFF) * alpha) << 16 |
                                            div255(((color >> 8) & 0xFF) * alpha) << 8 | div255((color & 0xFF) * alpha);
        if (add) blendStamp<true, true>(sprite, clip, data, stride, premultiplied);
        else blendStamp<false, true>(sprite, clip, data, stride, premultiplied);
    } else if (add) {
        blendStamp<true, false>(sprite, clip, data, stride, 0);
    } else {
        blendStamp<false, false>(sprite, clip, data, stride, 0);
    }
}

/// Asks for the rows a coming sprite will blend, so that they arrive while others are drawn.
void prefetchRows(const StampedSprite& sprite, const int clip[4], const unsigned char* data, int stride) {
    const int top = std::max(sprite.y0, clip[1]);
    const int bottom = std::min(sprite.y0 + sprite.stamp->side, clip[3]);
    const int x = std::clamp(sprite.x0, clip[0], std::max(clip[0], clip[2] - 1));
    for (int y = top; y < bottom; ++y) __builtin_prefetch(data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4, 1);
}

/// Asks for the pixels of rows `top` to `bottom` between columns `left` and `right`.
void prefetchStrip(const unsigned char* data, int stride, int left, int right, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        const unsigned char* row = data + std::ptrdiff_t(y) * stride;
        for (std::ptrdiff_t x = std::ptrdiff_t(left) * 4; x < std::ptrdiff_t(right) * 4; x += 64)
            __builtin_prefetch(row + x, 1);
    }
}

/// The target's pixels the current clip leaves, when it is one upright rectangle; false for a
/// rounded or otherwise shaped clip.
bool clipPixels(cairo_t* cr, cairo_surface_t* target, double offsetX, double offsetY, int out[4]) {
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    // Clipped again to the target itself, an absent clip reads as the target's rectangle.
    double x1 = -offsetX, y1 = -offsetY, x2 = width - offsetX, y2 = height - offsetY;
    cairo_device_to_user(cr, &x1, &y1);
    cairo_device_to_user(cr, &x2, &y2);
    cairo_save(cr);
    cairo_rectangle(cr, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
    cairo_clip(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    const bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 1;
    double l = 0, t = 0, r = 0, b = 0;
    if (ok && list->num_rectangles == 1) {
        const cairo_rectangle_t& box = list->rectangles[0];
        double ax = box.x, ay = box.y, bx = box.x + box.width, by = box.y + box.height;
        cairo_user_to_device(cr, &ax, &ay);
        cairo_user_to_device(cr, &bx, &by);
        l = std::min(ax, bx) + offsetX, t = std::min(ay, by) + offsetY;
        r = std::max(ax, bx) + offsetX, b = std::max(ay, by) + offsetY;
    }
    cairo_rectangle_list_destroy(list);
    if (!ok) return false;
    // A clip edge inside a pixel is taken to the nearest pixel edge.
    out[0] = int(std::clamp(std::round(l), 0.0, double(width)));
    out[1] = int(std::clamp(std::round(t), 0.0, double(height)));
    out[2] = int(std::clamp(std::round(r), 0.0, double(width)));
    out[3] = int(std::clamp(std::round(b), 0.0, double(height)));
    return true;
}

/// The sprites of a recorded atlas drawing that can reach a band's clip, copied in their order.
struct AtlasPart {
    std::vector<float> transforms, rects;
    std::vector<std::uint32_t> colors;
    std::vector<std::uint32_t> taken; // the sprites' places in the whole drawing

    /// Takes the sprites whose `boxes` (user space) come within two device pixels of `clip`;
    /// false when every sprite may show (the clip holds all of `bounds`, or the transform turns
    /// or skews, where boxes and clip compare poorly), and the whole drawing is to be played.
    bool take(cairo_t* cr, const Rect& clip, const Rect& bounds, std::span<const float> boxes, std::span<const float> t,
              std::span<const float> r, std::span<const std::uint32_t> c) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0) return false;
        const double mx = 2 / std::abs(m.xx), my = 2 / std::abs(m.yy);
        const Rect near = Rect::fromLTRB(clip.left - mx, clip.top - my, clip.right + mx, clip.bottom + my);
        if (near.left <= bounds.left && near.top <= bounds.top && near.right >= bounds.right &&
            near.bottom >= bounds.bottom)
            return false;
        const float left = float(near.left), top = float(near.top), right = float(near.right),
                    bottom = float(near.bottom);
        const std::size_t count = c.size();
        // Without branches: which side of a band a sprite lies on follows no pattern.
        taken.resize(count);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const float* box = boxes.data() + 4 * i;
            // A box that is not finite fails every comparison.
            const bool near = (box[1] < bottom) & (box[3] > top) & (box[0] < right) & (box[2] > left);
            taken[kept] = std::uint32_t(i);
            kept += near;
        }
        taken.resize(kept);
        transforms.resize(4 * kept), rects.resize(4 * kept), colors.resize(kept);
        for (std::size_t n = 0; n < kept; ++n) {
            const std::size_t i = taken[n];
            std::memcpy(transforms.data() + 4 * n, t.data() + 4 * i, 4 * sizeof(float));
            std::memcpy(rects.data() + 4 * n, r.data() + 4 * i, 4 * sizeof(float));
            colors[n] = c[i];
        }
        return true;
    }
};

/// Each painting thread's own part, reused from one drawing to the next.
AtlasPart& atlasPart() {
    thread_local AtlasPart part;
    return part;
}

} // namespace

void Canvas::drawAtlas(const Image& atlas, std::span<const float> transforms, std::span<const float> rects,
                       std::span<const std::uint32_t> colors, BlendMode mode, FilterQuality quality, bool turnsFreely) {
    std::size_t count = std::min({transforms.size() / 4, rects.size() / 4, colors.size()});
    if (atlas.isNull() || count == 0) return;
    if (list_) {
        // Each sprite's box goes with the copies, widened by a cell pixel for the filter's reach
        // (not finite for a sprite that draws nothing): a band takes only the sprites near its
        // rows instead of placing every one.
        auto boxes = std::make_shared<std::vector<float>>(4 * count, NAN);
        Rect bounds;
        bool any = false;
        AtlasSprite sprite{};
        for (std::size_t i = 0; i < count; ++i) {
            if (!atlasSpriteAt(transforms, rects, i, sprite) || (colors[i] >> 24) == 0) continue;
            Rect box = atlasSpriteBox(sprite);
            bounds = any ? bounds.expandToInclude(box) : box;
            any = true;
            const double reach = std::abs(sprite.a) + std::abs(sprite.b);
            float* out = boxes->data() + 4 * i;
            out[0] = float(box.left - reach), out[1] = float(box.top - reach);
            out[2] = float(box.right + reach), out[3] = float(box.bottom + reach);
        }
        if (!any) return;
        auto t = std::make_shared<std::vector<float>>(transforms.begin(), transforms.begin() + 4 * count);
        auto r = std::make_shared<std::vector<float>>(rects.begin(), rects.begin() + 4 * count);
        auto c = std::make_shared<std::vector<std::uint32_t>>(colors.begin(), colors.begin() + count);
        auto op = [atlas, t, r, c, boxes, bounds, mode, quality, turnsFreely](Canvas& canvas) {
            const std::span<const float> all(*boxes);
            AtlasPart& part = atlasPart();
            if (!part.take(canvas.cr_, canvas.getLocalClipBounds(), bounds, all, *t, *r, *c))
                return canvas.drawAtlas(atlas, *t, *r, *c, mode, quality, turnsFreely);
            if (!part.colors.empty())
                canvas.drawAtlas(atlas, part.transforms, part.rects, part.colors, mode, quality, turnsFreely);
        };
        return record(std::move(op), &bounds);
    }
    prepareAll();
    Rect clip = getLocalClipBounds();
    if (clip.isEmpty()) return;
    cairo_surface_t* surface = atlas.cairoSurface();
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
    cairo_matrix_t base;
    cairo_get_matrix(cr_, &base);
    const bool add = mode == BlendMode::plus;

    // Stamps need pixels to write into, an upright uniform scale and a clip of one rectangle.
    cairo_surface_t* target = cairo_get_group_target(cr_);
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    int clipBox[4] = {0, 0, 0, 0};
    const bool stamps = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 &&
                        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE && base.xy == 0 && base.yx == 0 &&
                        base.xx > 0 && base.xx == base.yy && (mode == BlendMode::srcOver || mode == BlendMode::plus) &&
                        clipPixels(cr_, target, offsetX, offsetY, clipBox);
    unsigned char* data = stamps ? cairo_image_surface_get_data(target) : nullptr;
    const int stride = stamps ? cairo_image_surface_get_stride(target) : 0;
    const int atlasWidth = cairo_image_surface_get_width(surface);
    const int atlasHeight = cairo_image_surface_get_height(surface);

    // The plan, in drawing order: a stamp, or (stamp null) a sprite cairo draws.
    struct Step {
        StampedSprite stamped;
        std::size_t index = 0;
    };
    std::vector<Step> plan;
    plan.reserve(count);
    // Within one call the stamps are looked up by size without the lock, and kept alive.
    std::vector<std::shared_ptr<const Stamp>> bySize(std::size_t(kMaxStampSide * 4) + 1);
    std::vector<std::shared_ptr<const Stamp>> held;
    std::uint64_t hash = 0;
    double hashed[4] = {-1, -1, -1, -1};
    bool hashable = false;
    AtlasSprite sprite{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t color = colors[i];
        if ((color >> 24) == 0 || !atlasSpriteAt(transforms, rects, i, sprite)) continue;
        const bool upright = sprite.b == 0 && sprite.a > 0;
        const double scale = (upright ? sprite.a : std::hypot(sprite.a, sprite.b)) * base.xx;
        const int quarters = roundToInt(sprite.width * scale * 4);
        bool stampable = stamps && sprite.width == sprite.height && (upright || turnsFreely) && quarters >= 1 &&
                         quarters <= int(kMaxStampSide * 4);
        if (stampable && (hashed[0] != sprite.left || hashed[1] != sprite.top || hashed[2] != sprite.width ||
                          hashed[3] != sprite.height)) {
            hashed[0] = sprite.left, hashed[1] = sprite.top, hashed[2] = sprite.width, hashed[3] = sprite.height;
            hashable = sprite.left >= 0 && sprite.top >= 0 && sprite.left + sprite.width <= atlasWidth &&
                       sprite.top + sprite.height <= atlasHeight && sprite.left == std::floor(sprite.left) &&
                       sprite.top == std::floor(sprite.top) && sprite.width == std::floor(sprite.width);
            if (hashable)
                hash = cellHash(surface, int(sprite.left), int(sprite.top), int(sprite.width), int(sprite.height));
            std::fill(bySize.begin(), bySize.end(), nullptr);
        }
        stampable = stampable && hashable;
        if (!stampable) {
            if (atlasSpriteBox(sprite).overlaps(clip)) plan.push_back({.stamped = {}, .index = i});
            continue;
        }
        std::shared_ptr<const Stamp>& stamp = bySize[std::size_t(quarters)];
        if (!stamp) {
            stamp = stampFor(surface, sprite, hash, quarters, atlasFilter(quality));
            held.push_back(stamp);
        }
        // The cell's centre in device pixels (the transform is an upright scale); the stamp is
        // centred on it.
        const double ux = sprite.tx + (sprite.a * sprite.width - sprite.b * sprite.height) / 2;
        const double uy = sprite.ty + (sprite.b * sprite.width + sprite.a * sprite.height) / 2;
        const double cx = base.xx * ux + base.x0, cy = base.yy * uy + base.y0;
        const int x0 = roundToInt(cx + offsetX - stamp->side / 2.0);
        const int y0 = roundToInt(cy + offsetY - stamp->side / 2.0);
        if (x0 >= clipBox[2] || y0 >= clipBox[3] || x0 + stamp->side <= clipBox[0] || y0 + stamp->side <= clipBox[1])
            continue;
        plan.push_back({.stamped = {.stamp = stamp.get(), .x0 = x0, .y0 = y0, .color = color}, .index = i});
    }
    if (plan.empty()) return;

    // Cairo's part: one pattern per cell, over a sub-surface so that nothing outside the cell
    // shows; emitters draw one cell each, so it is made once per call.
    cairo_pattern_t* pattern = nullptr;
    double cell[4] = {-1, -1, -1, -1};
    bool cairoOpen = false;
    auto drawByCairo = [&](std::size_t i) {
        if (!cairoOpen) {
            cairo_save(cr_);
            cairo_set_operator(cr_, add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
            cairoOpen = true;
        }
        const std::uint32_t color = colors[i];
        atlasSpriteAt(transforms, rects, i, sprite);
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
    };

    const bool allStamped =
        std::all_of(plan.begin(), plan.end(), [](const Step& step) { return step.stamped.stamp != nullptr; });
    if (allStamped) {
        // Strip by strip of rows, each sprite's part in the strip in drawing order: every pixel
        // still sees the sprites in order, and a strip's rows stay in the cache while it is drawn
        // instead of each sprite fetching its rows from memory.
        constexpr int kStripRows = 32;
        const int strips = (clipBox[3] - clipBox[1] + kStripRows - 1) / kStripRows;
        if (strips <= 0) return;
        std::vector<std::uint32_t> starts(std::size_t(strips) + 1, 0);
        auto stripsOf = [&](const StampedSprite& one, int& first, int& last) {
            first = (std::max(one.y0, clipBox[1]) - clipBox[1]) / kStripRows;
            last = (std::min(one.y0 + one.stamp->side, clipBox[3]) - 1 - clipBox[1]) / kStripRows;
        };
        for (const Step& step : plan) {
            int first = 0, last = 0;
            stripsOf(step.stamped, first, last);
            for (int k = first; k <= last; ++k) ++starts[std::size_t(k) + 1];
        }
        for (int k = 0; k < strips; ++k) starts[std::size_t(k) + 1] += starts[std::size_t(k)];
        std::vector<std::uint32_t> order(starts.back());
        std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
        for (std::size_t n = 0; n < plan.size(); ++n) {
            int first = 0, last = 0;
            stripsOf(plan[n].stamped, first, last);
            for (int k = first; k <= last; ++k) order[fill[std::size_t(k)]++] = std::uint32_t(n);
        }
        cairo_surface_flush(target);
        for (int k = 0; k < strips; ++k) {
            const int strip[4] = {clipBox[0], clipBox[1] + k * kStripRows, clipBox[2],
                                  std::min(clipBox[3], clipBox[1] + (k + 1) * kStripRows)};
            // The next strip's rows are asked for while this one is drawn: sprites reach their
            // rows in no order the processor could foresee.
            if (k + 1 < strips && starts[std::size_t(k) + 2] > starts[std::size_t(k) + 1])
                prefetchStrip(data, stride, clipBox[0], clipBox[2], strip[3],
                              std::min(clipBox[3], strip[3] + kStripRows));
            for (std::uint32_t at = starts[std::size_t(k)]; at < starts[std::size_t(k) + 1]; ++at)
                blendStampedSprite(plan[order[at]].stamped, strip, data, stride, add);
        }
        cairo_surface_mark_dirty(target);
        return;
    }
    // In order: stamps write the pixels directly (the rows of a sprite a few ahead are fetched
    // meanwhile); cairo's drawing and the direct writes hand the pixels over at each change.
    constexpr std::size_t kAhead = 6;
    bool direct = false;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const Step& step = plan[k];
        if (!step.stamped.stamp) {
            if (direct) cairo_surface_mark_dirty(target);
            direct = false;
            drawByCairo(step.index);
            continue;
        }
        if (!direct) cairo_surface_flush(target);
        direct = true;
        if (k + kAhead < plan.size() && plan[k + kAhead].stamped.stamp)
            prefetchRows(plan[k + kAhead].stamped, clipBox, data, stride);
        blendStampedSprite(step.stamped, clipBox, data, stride, add);
    }
    if (direct) cairo_surface_mark_dirty(target);
    if (pattern) cairo_pattern_destroy(pattern);
    if (cairoOpen) cairo_restore(cr_);
}

} // namespace toolkit
