/*
 * Decodes pictures into toolkit images no larger than given bounds, from bytes in memory or from a
 * file. Both ways shrink during loading and keep the aspect, then copy the pixels with cairo.
 * decode() only checks that the result would fit the pixel budget, while file() allocates its
 * image from that budget.
 */
#include "talvoapps/src/drawing/raster/draw_image_load.h"

#include "toolkit/painting/image.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <memory>

namespace talvoapps {

namespace {

/// The picture's pixels in an image of their own (not yet counted against the budget).
toolkit::Image imageOf(GdkPixbuf* pixbuf) {
    toolkit::Image image = toolkit::Image::create(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    cairo_t* cr = cairo_create(image.cairoSurface());
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo drew on the surface directly, so the image has to be told that its pixels changed.
    image.markDirty();
    return image;
}

struct Bounds {
    int maxWidth;
    int maxHeight;
};

/// Scales a picture larger than the bounds down to fit them, keeping its aspect, before it decodes.
void fitWithin(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    const auto* bounds = static_cast<const Bounds*>(data);
    if (width <= bounds->maxWidth && height <= bounds->maxHeight) return;
    // The tighter axis decides: 4000 x 1000 within 1000 x 1000 scales by 0.25 to 1000 x 250. A
    // side that would truncate to 0 is raised to 1.
    double scale = std::min(double(bounds->maxWidth) / width, double(bounds->maxHeight) / height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(width * scale)), std::max(1, int(height * scale)));
}

} // namespace

base::Result<toolkit::Image> DrawImageLoad::decode(std::string_view bytes, int maxWidth, int maxHeight) {
    // Declared before the loader, so it outlives the signal handler that holds its address.
    Bounds bounds{std::max(1, maxWidth), std::max(1, maxHeight)};
    std::unique_ptr<GdkPixbufLoader, void (*)(gpointer)> loader(gdk_pixbuf_loader_new(), g_object_unref);
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(fitWithin), &bounds);
    GError* error = nullptr;
    bool read =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
        gdk_pixbuf_loader_close(loader.get(), &error);
    if (!read) {
        std::string reason = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        // A loader that was not closed still holds the decode; closing it again reports nothing.
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return base::Error("the picture could not be decoded: " + reason);
    }
    // The loader owns this pixbuf and no reference is taken, so the pixels are copied out before
    // the loader goes.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return base::Error("the picture could not be decoded");
    if (!RasterBudget::fits(RasterBudget::bytesFor(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf))))
        return base::Error("the picture does not fit the drawing's pixel budget");
    return imageOf(pixbuf);
}

base::Result<RasterImage> DrawImageLoad::file(const std::string& path, int maxWidth, int maxHeight) {
    int width = 0;
    int height = 0;
    // Reads the size without decoding the pixels, so an unreadable file or unknown format ends
    // here.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width <= 0 || height <= 0)
        return base::Error("The picture " + path + " could not be read.");
    maxWidth = std::max(1, maxWidth);
    maxHeight = std::max(1, maxHeight);
    GError* error = nullptr;
    // The box is cut to the picture's own size and the aspect is kept within it: 4000 x 400 with
    // bounds of 1000 asks for 1000 x 400 and gets 1000 x 100. A picture within the bounds is never
    // enlarged.
    GdkPixbuf* pixbuf = width > maxWidth || height > maxHeight
                            ? gdk_pixbuf_new_from_file_at_size(path.c_str(), std::min(width, maxWidth),
                                                               std::min(height, maxHeight), &error)
                            : gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        std::string reason = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return base::Error("The picture " + path + " could not be decoded: " + reason + ".");
    }
    // Releases the pixbuf on every return below, including the one for a full budget.
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> held(pixbuf, g_object_unref);
    // Sized from the decoded pixbuf, since scaling may have made it smaller than the bounds.
    std::shared_ptr<toolkit::Image> image =
        RasterBudget::allocate(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    if (!image) return base::Error("The picture " + path + " does not fit the drawing's pixel budget.");
    cairo_t* cr = cairo_create(image->cairoSurface());
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    image->markDirty();
    return RasterImage(image);
}

} // namespace talvoapps
