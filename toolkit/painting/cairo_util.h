#pragma once

// Shared Cairo helpers of the painting module (not part of the public API: includes Cairo).

#include "base/lru_cache.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace toolkit::cairo_util {

/// Images by key, least recently used first out, bounded by count and by bytes. Safe to use
/// from several threads.
class ImageCache {
public:
    ImageCache(std::size_t capacity, std::size_t maxBytes) : images_(capacity, maxBytes) {}
    /// The cached image (sharing its pixels), now the most recently used; a null image when absent.
    Image find(const std::string& key);
    void put(const std::string& key, Image image);
    /// The cached image, or the one `build` makes, built once however many threads ask for the key
    /// together: the others wait for that build (under a lock of the key's own, not the cache's)
    /// and share its image. A null image from `build` is not kept; the next asker builds again.
    Image findOrBuild(const std::string& key, const std::function<Image()>& build);

private:
    struct Build {
        std::mutex mutex;
        bool done = false;
        Image image;
    };
    void insert(const std::string& key, Image image);

    std::mutex mutex_;
    base::LruCache<std::string, Image> images_; // cost: the pixel bytes
    std::unordered_map<std::string, std::shared_ptr<Build>> building_;
};

/// A surface of its own over the image's pixels, to paint from (the caller destroys it). Bands
/// of a frame are painted by several threads at once from the same cached images, and Cairo
/// keeps an unguarded count of the users of each surface it paints from.
cairo_surface_t* sourceSurface(const Image& image);

/// The device pixels of an image surface outside which every pixel is transparent, as the last
/// play of a display list into it left them (a reference, or null when unknown). A canvas made on
/// the surface, or a write through its image, forgets them: only the next play trusts them.
const cairo_region_t* knownInk(cairo_surface_t* surface);
/// Takes over `ink` (null forgets what was known).
void setKnownInk(cairo_surface_t* surface, cairo_region_t* ink);
inline void forgetInk(cairo_surface_t* surface) { setKnownInk(surface, nullptr); }

cairo_operator_t operatorFor(BlendMode mode);
inline void setColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}
/// How many device pixels one logical pixel spans under the current transform.
double deviceScale(cairo_t* cr);
/// Blurs the current path's fill (or `stroke`) by `sigma` logical pixels and paints it with
/// the current source through that mask. `cacheKey`, when not empty, names the mask so an
/// identical shape at the same device position fraction reuses the blurred pixels.
void fillBlurred(cairo_t* cr, double sigma, bool stroke, const std::string& cacheKey = {});
/// Paints a rounded rectangle blurred by `sigma` logical pixels with the current source. Under an
/// axis-aligned transform the blurred mask is built for a small rectangle with the same corners
/// and stretched in nine slices (its straight middle is the same all along an edge), so its cost
/// does not grow with the rectangle's size and every box with these corners shares one mask.
/// Answers false, painting nothing, when it cannot (a rotated or skewed transform, a rectangle
/// too small for the slices); the caller then fills the path with `fillBlurred`. `cover`, when
/// given, is an opaque shape (same coordinates) painted over the shadow next: the device pixels
/// it covers fully are left alone, as are the device pixels of `coveredLater` (boxes of whole
/// device pixels that later drawings cover).
bool fillBlurredRRect(cairo_t* cr, const RRect& rect, double sigma, const RRect* cover = nullptr,
                      std::span<const Rect> coveredLater = {});
/// Recolours the pixels of the current group in place: a colour matrix, a mode filter, a blur.
/// Does nothing on a context in error.
void filterGroup(cairo_t* cr, const Paint& paint);

/// The largest device coordinate Cairo places (it keeps them in 24.8 fixed point): a box past it,
/// or a transform whose logical pixel is larger, cannot be drawn as it is.
inline constexpr double kMaxDeviceCoordinate = 1 << 23;
/// The farthest a transform may move the origin: drawings far from it may still come back within
/// Cairo's coordinates, but past this no number of pixels is counted in whole ints.
inline constexpr double kMaxDeviceOffset = double(1 << 30);
/// The largest image surface Cairo makes, a side, and the largest layer made here, in pixels.
inline constexpr double kMaxSurfaceSide = 32767;
inline constexpr double kMaxLayerPixels = double(1 << 28);
/// The largest blurred mask made, a side, in pixels.
inline constexpr double kMaxMaskSide = 8192;
/// Whether a user-to-device transform's scale and shear are within kMaxDeviceCoordinate and its
/// offset within kMaxDeviceOffset, all finite.
bool placeable(const cairo_matrix_t& m);
/// Whether every edge of a device box is finite and within kMaxDeviceCoordinate.
bool placeable(const Rect& deviceBox);
/// The clip's box in device pixels (within the target when it is bounded).
Rect deviceClipBox(cairo_t* cr);
/// Whether a group pushed now could be had: the context is not in error and the group Cairo
/// would make (the clip's device box within the target) is a surface it can allocate.
bool groupFits(cairo_t* cr);

/// The largest text drawn, in device pixels to the em: fonts render up to 65,535.
inline constexpr double kMaxDeviceFontSize = 32768;

enum class Refusal { layer, transform, text, context };
/// Logs, once a run for each kind, that something was left unpainted and why.
void logRefusal(Refusal refusal, std::string_view detail);

} // namespace toolkit::cairo_util
