#include "talvoapps/src/drawing/raster/draw_image_load.h"

#include "toolkit/painting/image.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <memory>

namespace talvoapps {

base::Result<RasterImage> DrawImageLoad::file(const std::string& path, int maxWidth, int maxHeight) {
    int width = 0;
    int height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width <= 0 || height <= 0)
        return base::Error("The picture " + path + " could not be read.");
    maxWidth = std::max(1, maxWidth);
    maxHeight = std::max(1, maxHeight);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = width > maxWidth || height > maxHeight
                            ? gdk_pixbuf_new_from_file_at_size(path.c_str(), std::min(width, maxWidth),
                                                               std::min(height, maxHeight), &error)
                            : gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        std::string reason = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return base::Error("The picture " + path + " could not be decoded: " + reason + ".");
    }
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> held(pixbuf, g_object_unref);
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
