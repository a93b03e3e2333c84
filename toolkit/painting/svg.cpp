/*
 * Turns SVG text into raster images with librsvg and Cairo, and keeps finished pictures in one
 * cache for the whole process. The cached route builds a key, looks it up, and calls the plain
 * renderer only on a miss; a failure is returned but not stored, so the next call tries again.
 * Rendering and measuring parse through the same helper, which enforces the size limit, and both
 * release the handle it gives them before they return.
 */
#include "toolkit/painting/svg.h"

#include "toolkit/painting/cairo_util.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>

namespace toolkit {

namespace {

// On success the caller owns the handle and must unref it. On failure the result is null and
// `message` holds a fragment that renderSvg builds into its error sentence.
RsvgHandle* open(std::string_view document, std::string& message) {
    if (document.size() > kMaxSvgBytes) {
        message = "it is larger than 8 MiB";
        return nullptr;
    }
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), gsize(document.size()), &error);
    if (!handle) {
        message = error ? error->message : "not an SVG document";
        if (error) g_error_free(error);
    }
    return handle;
}

cairo_util::ImageCache& svgCache() {
    static cairo_util::ImageCache cache(256, 64u << 20);
    return cache;
}

std::string svgKey(const std::string& source, Size size, double pixelRatio) {
    char text[96];
    std::snprintf(text, sizeof text, "|%.3fx%.3f@%.3f", size.width, size.height, pixelRatio);
    return source + text;
}

} // namespace

Image cachedSvg(const std::string& source, Size size, double pixelRatio) {
    return svgCache().find(svgKey(source, size, pixelRatio));
}

base::Result<Image> renderSvgCached(const std::string& source, std::string_view document, Size size,
                                    double pixelRatio) {
    std::string key = svgKey(source, size, pixelRatio);
    if (Image kept = svgCache().find(key); !kept.isNull()) return kept;
    base::Result<Image> image = renderSvg(document, size, pixelRatio);
    if (image.ok()) svgCache().put(key, *image);
    return image;
}

base::Result<Image> renderSvg(std::string_view document, Size size, double pixelRatio) {
    // Written as a negated "all hold" test so that NaN, which fails every comparison with zero, is
    // refused too.
    if (!(size.width > 0 && size.height > 0 && pixelRatio > 0 && size.isFinite()))
        return base::Error("The SVG image needs a size above zero.");
    std::string message;
    RsvgHandle* handle = open(document, message);
    if (!handle) return base::Error("The SVG image could not be read: " + message + ".");
    // Rounded up so a fractional edge still has pixels: 10.5 at ratio 1.5 is 15.75, giving 16.
    int w = int(std::ceil(size.width * pixelRatio)), h = int(std::ceil(size.height * pixelRatio));
    Image image = Image::create(w, h);
    if (image.isNull()) {
        g_object_unref(handle);
        return base::Error("The SVG image is too large to render.");
    }
    cairo_t* cr = cairo_create(image.cairoSurface());
    // With the ratio in the context's scale, the viewport below can stay in logical pixels.
    cairo_scale(cr, pixelRatio, pixelRatio);
    RsvgRectangle viewport{0, 0, size.width, size.height};
    GError* error = nullptr;
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    image.markDirty();
    if (!ok) {
        std::string text = error ? error->message : "rendering failed";
        if (error) g_error_free(error);
        return base::Error("The SVG image could not be drawn: " + text + ".");
    }
    return image;
}

std::optional<Size> svgIntrinsicSize(std::string_view document) {
    std::string message;
    RsvgHandle* handle = open(document, message);
    if (!handle) return std::nullopt;
    gdouble w = 0, h = 0;
    bool has = rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
    // Without a usable width and height the view box decides: one of "0 0 24 16" gives 24 by 16.
    if (!has) {
        gboolean hasViewBox = FALSE;
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
        if (hasViewBox) {
            w = viewBox.width;
            h = viewBox.height;
            has = true;
        }
    }
    g_object_unref(handle);
    if (!has || w <= 0 || h <= 0) return std::nullopt;
    return Size{w, h};
}

} // namespace toolkit
