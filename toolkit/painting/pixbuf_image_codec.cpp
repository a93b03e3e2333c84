/*
 * Turns encoded image bytes into unpadded RGBA rows through a GdkPixbufLoader, and RGBA images
 * into PNG bytes through the toolkit's encoder. Decoding gives an empty optional when the loader
 * fails, the pixel limit is exceeded or the conversion to RGBA yields nothing. The limit and its
 * outcome pass between decode and the size-prepared handler through a PixelLimit on decode's
 * stack.
 */
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace toolkit {

namespace {

struct PixelLimit {
    std::size_t most;
    bool tooLarge = false;
};

// Runs inside a loader write or close, once the dimensions are known. The product is taken in
// size_t because two large ints could overflow; a picture of exactly `most` pixels still passes.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, PixelLimit* limit) {
    if (std::size_t(width) * std::size_t(height) <= limit->most) return;
    limit->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
}

} // namespace

PixbufImageCodec::~PixbufImageCodec() = default;

std::optional<base::RgbaImage> PixbufImageCodec::decode(std::string_view bytes, std::size_t mostPixels) const {
    PixelLimit limit{mostPixels};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &limit);
    // Fed in pieces, so that an image whose header declares too many pixels stops before its rows
    // are read.
    constexpr std::size_t kPiece = 64 * 1024;
    bool ok = true;
    for (std::size_t at = 0; ok && !limit.tooLarge && at < bytes.size(); at += kPiece)
        ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at),
                                     std::min(kPiece, bytes.size() - at), nullptr);
    // Close has to run before the loader is released even after a failed write, hence its place
    // left of the &&. It can also be the call that parses a small image, so the limit is tested
    // again below.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The loader only lends this pixbuf, so it is released after the pixels have been copied.
    GdkPixbuf* pixbuf = ok && !limit.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<base::RgbaImage> image;
    if (pixbuf) {
        GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
        GdkPixbuf* source = oriented ? oriented : pixbuf;
        // Rows that already carry alpha are read as they are; others get it added (one copy).
        const bool hasAlpha = gdk_pixbuf_get_has_alpha(source) && gdk_pixbuf_get_n_channels(source) == 4 &&
                              gdk_pixbuf_get_bits_per_sample(source) == 8;
        GdkPixbuf* rgba = hasAlpha ? GDK_PIXBUF(g_object_ref(source)) : gdk_pixbuf_add_alpha(source, false, 0, 0, 0);
        // rgba is a copy or holds a reference of its own, so it survives this release.
        if (oriented) g_object_unref(oriented);
        if (rgba) {
            image = base::RgbaImage{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
            image->pixels.resize(std::size_t(image->width) * std::size_t(image->height) * 4);
            const guchar* rows = gdk_pixbuf_read_pixels(rgba);
            const int stride = gdk_pixbuf_get_rowstride(rgba);
            // Copied row by row because the pixbuf's stride may exceed width × 4, while the target
            // has no padding.
            for (int y = 0; y < image->height; ++y)
                std::memcpy(&image->pixels[std::size_t(y) * std::size_t(image->width) * 4],
                            rows + std::size_t(y) * stride, std::size_t(image->width) * 4);
            g_object_unref(rgba);
        }
    }
    g_object_unref(loader);
    return image;
}

std::string PixbufImageCodec::encodePng(const base::RgbaImage& image, base::PngChannels channels) const {
    // Filter and level come from the constructor; the channels argument replaces the value held in
    // png_.
    PngOptions options = png_;
    options.channels = channels;
    std::vector<std::uint8_t> png = toolkit::encodePng(image.pixels, static_cast<std::uint32_t>(image.width),
                                                       static_cast<std::uint32_t>(image.height), options);
    return std::string(png.begin(), png.end());
}

} // namespace toolkit
