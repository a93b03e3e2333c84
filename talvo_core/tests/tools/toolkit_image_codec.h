#pragma once

// The store builds' image codec over the UI layer's image stack: gdk-pixbuf decodes (refusing, from
// the header alone, an image that declares more pixels than asked), and the toolkit's one PNG
// encoder writes, with the row filter and level of `kArtworkPng`. Used by the tests, the benchmarks
// and `ryx-store`.

#include "talvo_core/src/store/build/artwork.h"
#include "toolkit/painting/png_encoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace talvo_core::testing {

/// Artwork is written in the store builds' hot path, six or more images a build: rows filtered
/// against the row above deflate faster and smaller than raw ones, and zlib's fast levels keep most
/// of the size.
inline constexpr toolkit::PngOptions kArtworkPng{toolkit::PngFilter::Up, 3};

class ToolkitImageCodec final : public ImageCodec {
public:
    explicit ToolkitImageCodec(toolkit::PngOptions png = kArtworkPng) : png_(png) {}

    std::optional<RgbaImage> decode(std::string_view bytes, std::size_t mostPixels) const override {
        struct Limit {
            std::size_t most;
            bool tooLarge = false;
        } limit{mostPixels};
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        g_signal_connect(loader, "size-prepared",
                         G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, Limit* limit) {
                             if (std::size_t(width) * std::size_t(height) <= limit->most) return;
                             limit->tooLarge = true;
                             gdk_pixbuf_loader_set_size(self, 1, 1);
                         }),
                         &limit);
        // Fed in pieces, so that an image whose header declares too many pixels stops before its
        // rows are read.
        constexpr std::size_t kPiece = 64 * 1024;
        bool ok = true;
        for (std::size_t at = 0; ok && !limit.tooLarge && at < bytes.size(); at += kPiece)
            ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at),
                                         std::min(kPiece, bytes.size() - at), nullptr);
        ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
        GdkPixbuf* pixbuf = ok && !limit.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        std::optional<RgbaImage> image;
        if (pixbuf) {
            GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
            GdkPixbuf* rgba = gdk_pixbuf_add_alpha(oriented ? oriented : pixbuf, false, 0, 0, 0);
            if (oriented) g_object_unref(oriented);
            if (rgba) {
                image = RgbaImage{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
                image->pixels.resize(std::size_t(image->width) * std::size_t(image->height) * 4);
                const guchar* rows = gdk_pixbuf_read_pixels(rgba);
                const int stride = gdk_pixbuf_get_rowstride(rgba);
                for (int y = 0; y < image->height; ++y)
                    std::memcpy(&image->pixels[std::size_t(y) * std::size_t(image->width) * 4],
                                rows + std::size_t(y) * stride, std::size_t(image->width) * 4);
                g_object_unref(rgba);
            }
        }
        g_object_unref(loader);
        return image;
    }

    std::string encodePng(const RgbaImage& image) const override {
        std::vector<std::uint8_t> png = toolkit::encodePng(image.pixels, static_cast<std::uint32_t>(image.width),
                                                           static_cast<std::uint32_t>(image.height), png_);
        return std::string(png.begin(), png.end());
    }

private:
    toolkit::PngOptions png_;
};

} // namespace talvo_core::testing
