#include "talvoapps/src/media/picture_decode.h"

#include "toolkit/painting/png_encoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <vector>

namespace talvoapps {

namespace {

constexpr std::size_t kFeed = 16 * 1024;

struct SizeWatch {
    PictureSize size;
    bool known = false;
    int targetWidth = 0; // asks the loader to decode at this width when set
    bool refused = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* watch = static_cast<SizeWatch*>(data);
    watch->size = {width, height};
    watch->known = true;
    if (static_cast<std::int64_t>(width) * height > PictureDecode::kMaxPixels) {
        watch->refused = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
        return;
    }
    if (watch->targetWidth > 0 && width > 0) {
        const int height2 = std::max(1, static_cast<int>(static_cast<std::int64_t>(height) * watch->targetWidth / width));
        gdk_pixbuf_loader_set_size(loader, watch->targetWidth, height2);
    }
}

struct Loader {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeWatch watch;
    bool closed = false;
    Loader() { g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &watch); }
    ~Loader() {
        close();
        g_object_unref(loader);
    }
    /// Ends the data (a loader holds back a small picture until then); the error when it fails.
    std::optional<std::string> close() {
        if (closed) return std::nullopt;
        closed = true;
        GError* error = nullptr;
        if (gdk_pixbuf_loader_close(loader, &error)) return std::nullopt;
        std::string message = error ? error->message : "the picture does not decode";
        g_clear_error(&error);
        return message;
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    /// Feeds the bytes in pieces until `enough` says so or they run out; the error of a failed write.
    template <typename Enough>
    std::optional<std::string> feed(std::string_view bytes, Enough enough) {
        for (std::size_t at = 0; at < bytes.size() && !enough(); at += kFeed) {
            const std::size_t n = std::min(kFeed, bytes.size() - at);
            GError* error = nullptr;
            if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &error)) {
                std::string message = error ? error->message : "the picture does not decode";
                g_clear_error(&error);
                return message;
            }
        }
        return std::nullopt;
    }
};

} // namespace

base::Status PictureDecode::checkPixels(PictureSize size) {
    if (static_cast<std::int64_t>(size.width) * size.height <= kMaxPixels) return base::Status();
    return base::Error("the picture has " + std::to_string(size.width) + "\u00d7" + std::to_string(size.height) +
                       " pixels, more than 100 megapixels");
}

base::Result<PictureSize> PictureDecode::size(std::string_view bytes) {
    Loader reading;
    if (std::optional<std::string> failed = reading.feed(bytes, [&] { return reading.watch.known; }))
        return base::Error(*failed);
    if (!reading.watch.known) {
        std::optional<std::string> failed = reading.close();
        if (!reading.watch.known) return base::Error(failed.value_or("the picture does not decode"));
    }
    return reading.watch.size;
}

base::Result<std::string> PictureDecode::scaledPng(std::string_view bytes, int width) {
    Loader reading;
    reading.watch.targetWidth = width;
    if (std::optional<std::string> failed = reading.feed(bytes, [&] { return reading.watch.refused; }))
        return base::Error(*failed);
    if (reading.watch.refused) {
        base::Status pixels = checkPixels(reading.watch.size);
        return pixels.error();
    }
    const std::optional<std::string> failed = reading.close();
    if (reading.watch.refused) return checkPixels(reading.watch.size).error();
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(reading.loader);
    if (failed || !pixbuf) return base::Error(failed.value_or("the picture does not decode"));
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
        return base::Error("unsupported pixel layout");
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            out[x * 4] = row[x * channels];
            out[x * 4 + 1] = row[x * channels + 1];
            out[x * 4 + 2] = row[x * channels + 2];
            out[x * 4 + 3] = channels == 4 ? row[x * channels + 3] : 255;
        }
    }
    try {
        std::vector<std::uint8_t> png = toolkit::encodePng(rgba, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        return std::string(png.begin(), png.end());
    } catch (const std::exception& failure) {
        return base::Error(failure.what());
    }
}

} // namespace talvoapps
