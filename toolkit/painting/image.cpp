/*
 * Holds ARGB32 pictures with premultiplied alpha in reference-counted cairo surfaces and moves
 * pixels in and out of them. Encoded bytes go through a GdkPixbuf loader, are premultiplied into a
 * new surface and come back as an image or an error; the way out undoes the premultiplication
 * before PNG encoding. Large surfaces borrow their memory from a process-wide, mutex-guarded pool,
 * and a callback attached to the surface hands it back when the last reference goes. Code that
 * writes pixels directly fetches the pointer first and calls `markDirty` afterwards, so that cairo
 * and the ink record kept elsewhere don't rely on old contents.
 */
#include "toolkit/painting/image.h"

#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/image_decode.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/png_encoder.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace toolkit {

// A copy shares the surface and only raises its reference count, so pixels written through one
// copy show in the other. `clone` gives separate pixels.
Image::Image(const Image& other) : surface_(other.surface_ ? cairo_surface_reference(other.surface_) : nullptr) {}

Image::Image(Image&& other) noexcept : surface_(other.surface_) { other.surface_ = nullptr; }

Image& Image::operator=(const Image& other) {
    if (this == &other) return *this;
    // The new reference is taken before the old one is dropped, so the incoming surface can't
    // reach a count of zero in between, even when both images already share it.
    if (other.surface_) cairo_surface_reference(other.surface_);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = other.surface_;
    return *this;
}

Image& Image::operator=(Image&& other) noexcept {
    if (this == &other) return *this;
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = other.surface_;
    other.surface_ = nullptr;
    return *this;
}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

namespace {

// Large pixel buffers are kept a while after their image goes: a new surface of a size seen
// before reuses one instead of asking the system for fresh pages, whose first touch costs more
// than painting them. Buffers are made a little larger than asked, in steps of an eighth of a
// power of two, so a surface that grows or shrinks a little from frame to frame (a window being
// opened) finds one too. Small surfaces come from the allocator as usual.
class PixelBufferPool {
public:
    // A 256 by 256 surface takes 256 * 256 * 4 = 262144 bytes, exactly this limit, and is the
    // smallest square one that uses the pool.
    static constexpr std::size_t kMinBytes = 256 * 1024;
    // Counts only buffers waiting for reuse; those behind living surfaces are not part of it.
    static constexpr std::size_t kMaxIdleBytes = 64u << 20;

    static PixelBufferPool& instance() {
        static auto* pool = new PixelBufferPool(); // outlives images freed at exit
        return *pool;
    }

    /// The size of the buffer made for `bytes`: rounded up to a step of an eighth of the power of
    /// two below it.
    static std::size_t stepped(std::size_t bytes) {
        // Ends as the largest power of two not above `bytes`. For 300000 bytes it is 262144, the
        // step is 32768, and the result is 10 steps, 327680.
        std::size_t power = 1;
        while (power <= bytes / 2) power *= 2;
        // Below 8 bytes the division gives zero, which the rounding would then divide by; hence at
        // least 1.
        const std::size_t step = std::max<std::size_t>(power / 8, 1);
        return (bytes + step - 1) / step * step;
    }

    /// The smallest idle buffer of at least `bytes` and at most a step more than a buffer made
    /// for them (its size in `size`), or null when there is none.
    void* take(std::size_t bytes, std::size_t& size) {
        // Adding one byte to the stepped size pushes it to the next step. A request for 300000
        // bytes has a stepped size of 327680, so idle buffers from 300000 up to 360448 bytes are
        // accepted, and a much larger one is left for a surface that needs it.
        const std::size_t most = stepped(stepped(bytes) + 1);
        std::lock_guard lock(mutex_);
        auto best = idle_.end();
        for (auto it = idle_.begin(); it != idle_.end(); ++it)
            if (it->bytes >= bytes && it->bytes <= most && (best == idle_.end() || it->bytes < best->bytes)) best = it;
        if (best == idle_.end()) return nullptr;
        // Pointer and size are copied out first, because erasing the entry invalidates `best`.
        // From here on the buffer belongs to the caller, who returns it through `give` with this
        // same size.
        void* data = best->data;
        size = best->bytes;
        idleBytes_ -= size;
        idle_.erase(best);
        return data;
    }

    /// Keeps `data` for reuse, freeing the oldest idle buffers past the limit.
    void give(void* data, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        // A buffer over the whole limit is freed at once; if it were queued, the loop below would
        // throw out every other buffer before reaching it.
        if (bytes > kMaxIdleBytes) {
            std::free(data);
            return;
        }
        idle_.push_back({data, bytes});
        idleBytes_ += bytes;
        // The new buffer is last in line and fits the limit by itself, so the loop ends before
        // freeing it. With 40 MiB idle and 30 MiB given, the oldest go until at most 64 MiB
        // remain.
        while (idleBytes_ > kMaxIdleBytes) {
            std::free(idle_.front().data);
            idleBytes_ -= idle_.front().bytes;
            idle_.erase(idle_.begin());
        }
    }

    // Frees idle buffers only. Those in use are not in the list, and they enter the pool as usual
    // when their surfaces go.
    void releaseAll() {
        std::lock_guard lock(mutex_);
        for (const Buffer& b : idle_) std::free(b.data);
        idle_.clear();
        idleBytes_ = 0;
    }

private:
    struct Buffer {
        void* data;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Buffer> idle_; // oldest first
    std::size_t idleBytes_ = 0;
};

// Travels with a pooled surface as its user data. `bytes` is the full size of the buffer, which
// can exceed what the surface covers, so that the pool files it under its true capacity.
struct PooledPixels {
    void* data;
    std::size_t bytes;
};

// Cairo identifies user data by the address of the key, so its contents don't matter.
const cairo_user_data_key_t kPooledPixelsKey{};

// An ARGB32 surface; `clear` fills it with transparent pixels.
cairo_surface_t* createSurface(int width, int height, bool clear) {
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    std::size_t bytes = stride > 0 ? std::size_t(stride) * std::size_t(height) : 0;
    // Cairo reports a width it can't handle as a negative stride, which makes `bytes` zero here.
    // Such a request therefore ends in cairo's own error surface, which `surfaceImage` turns into
    // a null image.
    if (bytes < PixelBufferPool::kMinBytes) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::size_t size = 0;
    void* data = PixelBufferPool::instance().take(bytes, size);
    if (data) {
        // A reused buffer still holds the pixels of an earlier surface. Only the part this surface
        // covers is cleared, not the spare bytes at the end.
        if (clear) std::memset(data, 0, bytes);
    } else {
        size = PixelBufferPool::stepped(bytes);
        data = std::calloc(size, 1); // fresh pages read as zero
        if (!data) return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* pooled = new PooledPixels{data, size};
    // Once the user data is attached, the callback owns both the record and the buffer, and runs
    // when cairo destroys the surface. The lambda needs no capture, as everything it uses is in
    // the record.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kPooledPixelsKey, pooled, [](void* p) {
            auto* pixels = static_cast<PooledPixels*>(p);
            PixelBufferPool::instance().give(pixels->data, pixels->bytes);
            delete pixels;
        }) != CAIRO_STATUS_SUCCESS) {
        // The callback was not attached, so destroying the surface frees neither the buffer nor
        // the record; both are released by hand, after the surface that points into the buffer.
        cairo_surface_destroy(surface);
        std::free(data);
        delete pooled;
        return nullptr;
    }
    return surface;
}

// Takes over the caller's reference. Cairo signals failure with an error surface rather than null,
// so both forms are reduced to a null image, and callers need only test `isNull`.
Image surfaceImage(cairo_surface_t* surface) {
    if (surface && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    return Image::fromCairoSurface(surface, Image::AdoptSurface{});
}

} // namespace

Image Image::create(int width, int height) {
    if (width <= 0 || height <= 0) return Image();
    return surfaceImage(createSurface(width, height, true));
}

Image Image::createUncleared(int width, int height) {
    if (width <= 0 || height <= 0) return Image();
    return surfaceImage(createSurface(width, height, false));
}

void Image::releasePooledPixels() { PixelBufferPool::instance().releaseAll(); }

// Takes over the caller's reference without adding one or checking the surface; the overload
// without the tag does both.
Image Image::fromCairoSurface(cairo_surface_t* surface, AdoptSurface) {
    Image image;
    image.surface_ = surface;
    return image;
}

namespace {

const cairo_user_data_key_t kViewedSurfaceKey{};

} // namespace

// Makes an image of a rectangle of `owner` without copying: both use the same memory, so writes to
// one appear in the other. Edges are clamped first, so left -10 and right 50 give columns 0 to 50,
// and a rectangle left empty by that gives a null image.
Image Image::view(const Image& owner, int left, int top, int right, int bottom) {
    if (owner.isNull()) return {};
    left = std::clamp(left, 0, owner.width());
    right = std::clamp(right, 0, owner.width());
    top = std::clamp(top, 0, owner.height());
    bottom = std::clamp(bottom, 0, owner.height());
    if (right <= left || bottom <= top) return {};
    // The start is `top` rows down and `left` pixels of 4 bytes across. Keeping the owner's stride
    // makes each row of the view step over the columns outside it.
    const uint8_t* pixels = owner.data() + std::ptrdiff_t(top) * owner.stride() + std::ptrdiff_t(left) * 4;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels), CAIRO_FORMAT_ARGB32,
                                                                   right - left, bottom - top, owner.stride());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    // The view's surface doesn't own its pixels, so it holds a reference to the owner's surface
    // until it is destroyed itself. Without this, the view would point into freed memory once the
    // owner image went.
    cairo_surface_t* viewed = cairo_surface_reference(owner.surface_);
    if (cairo_surface_set_user_data(surface, &kViewedSurfaceKey, viewed, [](void* held) {
            cairo_surface_destroy(static_cast<cairo_surface_t*>(held));
        }) != CAIRO_STATUS_SUCCESS) {
        // The callback was not attached, so the extra reference has to be dropped here.
        cairo_surface_destroy(viewed);
        cairo_surface_destroy(surface);
        return {};
    }
    return fromCairoSurface(surface, AdoptSurface{});
}

// Shares the surface by adding a reference, so the caller keeps its own. Other surface types and
// pixel formats give a null image, because the pixel code here reads 32-bit ARGB words.
Image Image::fromCairoSurface(cairo_surface_t* surface) {
    Image image;
    if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        image.surface_ = cairo_surface_reference(surface);
    return image;
}

namespace {

Image fromPixbuf(GdkPixbuf* pixbuf) {
    int w = gdk_pixbuf_get_width(pixbuf);
    int h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    Image image = Image::create(w, h);
    if (image.isNull()) return image;
    uint8_t* dst = image.data();
    int dstStride = image.stride();
    for (int y = 0; y < h; ++y) {
        // Rows are found through each side's own stride, since either may be padded and a source
        // pixel can be 3 or 4 bytes wide.
        const guchar* s = src + y * srcStride;
        auto* d = reinterpret_cast<uint32_t*>(dst + y * dstStride);
        for (int x = 0; x < w; ++x, s += channels) {
            uint32_t a = alpha ? s[3] : 255;
            // GdkPixbuf stores plain colours while cairo expects them multiplied by alpha. A
            // channel of 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
            auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
            d[x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
        }
    }
    image.markDirty();
    return image;
}

/// The picture a loader that closed without an error holds, with the EXIF orientation of photos
/// applied; takes the loader.
base::Result<Image> loadedImage(GdkPixbufLoader* loader) {
    // This pixbuf is borrowed from the loader, so the loader may be released only after the pixels
    // have been copied. The oriented one below is a reference of its own and is released
    // separately.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pixbuf) {
        g_object_unref(loader);
        return base::Error("The image could not be read.");
    }
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    Image image = fromPixbuf(oriented ? oriented : pixbuf);
    if (oriented) g_object_unref(oriented);
    g_object_unref(loader);
    if (image.isNull()) return base::Error("The image is too large to load.");
    return image;
}

} // namespace

base::Result<Image> Image::decode(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return base::Error("The image is empty.");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // The loader must be closed before its last reference goes, even after a failed write, so the
    // close stands before `&& ok`. After a failure it gets no error slot, because `error` is
    // already set and must not be overwritten.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    if (!ok) {
        std::string message = error ? error->message : "unknown format";
        if (error) g_error_free(error);
        g_object_unref(loader);
        return base::Error("The image could not be read: " + message + ".");
    }
    return loadedImage(loader);
}

namespace {

// Shared between `decodeImageSized` and its signal handler: the wishes go in, and `refused` comes
// back. It must outlive the decoding, as the signal holds a pointer to it.
struct SizedDecode {
    std::optional<int> width;
    std::optional<int> height;
    std::size_t mostPixels = 0;
    bool refused = false;
};

// Runs when the loader has learnt the picture's size but before it makes the pixels, which is the
// moment to refuse or scale it. The limit applies to the size in the file, not to the scaled one.
void onSizedDecodePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* want = static_cast<SizedDecode*>(data);
    // Multiplied as doubles because an int product could overflow: 100000 by 100000 is
    // 10000000000.
    if (width <= 0 || height <= 0 || double(width) * double(height) > double(want->mostPixels)) {
        // A zero size tells the loader to allocate nothing more; the caller stops writing.
        want->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (want->width) {
        int w = *want->width;
        // Keeps the proportions: 4000 by 3000 with width 400 gives height 300. A very flat
        // picture, 4000 by 2 with width 100, would round to 0, which means refusal to the loader,
        // so at least 1 is kept.
        int h = std::max(1, int(std::lround(double(height) * w / width)));
        gdk_pixbuf_loader_set_size(loader, w, h);
    } else if (want->height) {
        int h = *want->height;
        int w = std::max(1, int(std::lround(double(width) * h / height)));
        gdk_pixbuf_loader_set_size(loader, w, h);
    }
}

} // namespace

base::Result<Image> decodeImageSized(std::string_view bytes, std::optional<int> width, std::optional<int> height,
                                     std::size_t mostPixels) {
    if (bytes.empty()) return base::Error("The image is empty.");
    // A wish below 1 counts as not given. With neither left, the picture keeps its own size.
    SizedDecode want{width && *width >= 1 ? width : std::nullopt, height && *height >= 1 ? height : std::nullopt,
                     mostPixels};
    // Width wins when both are given, so the picture is never stretched out of proportion.
    if (want.width) want.height.reset();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizedDecodePrepared), &want);
    GError* error = nullptr;
    bool ok = true;
    // Written in pieces, so that a refused header stops the decode before the rest is read.
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; ok && at < bytes.size() && !want.refused; at += kPiece) {
        std::size_t count = std::min(kPiece, bytes.size() - at);
        ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), count, &error);
    }
    // The close gets an error slot of its own, since `error` may already hold the failure of a
    // write.
    GError* closeError = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader, &closeError);
    if (closeError) g_error_free(closeError);
    // Tested before the ordinary failures, because the zero size set on refusal may itself make
    // the loader fail, and the caller should hear the real reason.
    if (want.refused) {
        if (error) g_error_free(error);
        g_object_unref(loader);
        return base::Error("The image is too large to load.");
    }
    if (!ok || !closed) {
        std::string message = error ? error->message : "unknown format";
        if (error) g_error_free(error);
        g_object_unref(loader);
        return base::Error("The image could not be read: " + message + ".");
    }
    return loadedImage(loader);
}

base::Result<Image> Image::decode(std::string_view bytes) {
    return decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

base::Result<Image> Image::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::Error("The image file " + path + " could not be opened.");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The temporary string lives until the whole return expression is done, so the view into it
    // stays valid during the decode.
    return decode(std::string_view(buffer.str()));
}

int Image::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Image::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }
int Image::stride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }

// Flushing makes cairo finish pending drawing before the memory is touched. Writers call
// `markDirty` when done; the const overload leaves the ink record alone, as its caller only reads.
uint8_t* Image::data() {
    if (!surface_) return nullptr;
    cairo_util::forgetInk(surface_); // the caller may write anywhere
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

const uint8_t* Image::data() const {
    if (!surface_) return nullptr;
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

void Image::markDirty() {
    if (!surface_) return;
    cairo_util::forgetInk(surface_);
    cairo_surface_mark_dirty(surface_);
}

// Returns the stored word, still premultiplied. Coordinates outside the image and a null image
// read as 0, the same as a transparent pixel.
uint32_t Image::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    return reinterpret_cast<const uint32_t*>(data() + y * stride())[x];
}

Color Image::colorAt(int x, int y) const {
    uint32_t p = pixel(x, y);
    uint32_t a = p >> 24;
    if (a == 0) return Color(0);
    // Divides the alpha back out, rounded to nearest: a stored 100 at alpha 128 gives (25500 + 64)
    // / 128 = 199, so a colour of 200 can come back one lower. The cap handles channels stored
    // larger than their alpha, such as 130 at 128, which would give 259.
    auto un = [a](uint32_t c) { return int(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return Color::fromARGB(int(a), un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff));
}

std::vector<std::uint8_t> Image::toRgba() const {
    if (!surface_) return {};
    cairo_surface_flush(surface_);
    const int w = width();
    const int h = height();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    std::uint8_t* out = rgba.data();
    auto un = [](std::uint32_t c, std::uint32_t a) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data() + static_cast<std::ptrdiff_t>(y) * stride());
        for (int x = 0; x < w; ++x, out += 4) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            // Opaque pixels need no division and are copied directly. Transparent ones are written
            // as zeros, which also keeps a zero alpha out of the division in `un`.
            if (a == 255) {
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
                out[3] = 255;
            } else if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
            } else {
                out[0] = un((p >> 16) & 0xff, a);
                out[1] = un((p >> 8) & 0xff, a);
                out[2] = un(p & 0xff, a);
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    return rgba;
}

std::string Image::encodePng() const {
    if (!surface_) return {};
    const std::vector<std::uint8_t> png =
        toolkit::encodePng(toRgba(), static_cast<std::uint32_t>(width()), static_cast<std::uint32_t>(height()));
    return std::string(png.begin(), png.end());
}

base::Status Image::writePng(const std::string& path) const {
    if (!surface_) return base::Error("There is no image to write.");
    std::string bytes = encodePng();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())))
        return base::Error("The image could not be written to " + path + ".");
    return {};
}

Image Image::clone() const {
    if (!surface_) return {};
    Image copy = surfaceImage(createSurface(width(), height(), false)); // every row is copied over
    if (copy.isNull()) return copy;
    const uint8_t* src = data();
    uint8_t* dst = copy.data();
    // Rows are copied one at a time because the strides can differ: a view 100 pixels wide keeps
    // its owner's stride, yet only 400 bytes of each row belong to it.
    for (int y = 0; y < height(); ++y) std::memcpy(dst + y * copy.stride(), src + y * stride(), size_t(width()) * 4);
    copy.markDirty();
    return copy;
}

void Image::clear() {
    if (!surface_) return;
    uint8_t* d = data();
    std::memset(d, 0, size_t(stride()) * size_t(height()));
    markDirty();
}

// Compares the stored premultiplied words byte by byte, alpha included, and takes the largest
// difference as the pixel's delta. With a delta of 5, a tolerance of 4 counts the pixel and a
// tolerance of 5 doesn't, but `maxDelta` records it either way.
ImageDifference compareImages(const Image& a, const Image& b, int tolerance) {
    ImageDifference diff;
    // Images of different sizes are not compared pixel by pixel: the larger area counts as
    // differing. Two null images are both 0 by 0 and so count as equal.
    if (a.width() != b.width() || a.height() != b.height()) {
        diff.differingPixels = std::max(a.width() * a.height(), b.width() * b.height());
        diff.maxDelta = 255;
        return diff;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            int delta = 0;
            for (int shift = 0; shift < 32; shift += 8)
                delta = std::max(delta, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
            diff.maxDelta = std::max(diff.maxDelta, delta);
            if (delta > tolerance) ++diff.differingPixels;
        }
    }
    return diff;
}

// Changes the pixels in place, so other images sharing the surface change too. Each pixel is
// brought back to plain colour, run through the matrix and premultiplied again with its new alpha.
void applyColorMatrix(Image& image, const ColorMatrix& matrix) {
    if (image.isNull() || matrix.isIdentity()) return;
    uint8_t* d = image.data();
    const auto& m = matrix.m;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<uint32_t*>(d + y * image.stride());
        for (int x = 0; x < image.width(); ++x) {
            uint32_t v = p[x];
            double a = v >> 24;
            double in[4] = {0, 0, 0, a};
            // A transparent pixel has no colour to recover, so its channels go in as 0, but the
            // matrix's constant terms can still make it visible. A stored 64 at alpha 128 goes in
            // as 127.5.
            if (a > 0) {
                in[0] = ((v >> 16) & 0xff) * 255.0 / a;
                in[1] = ((v >> 8) & 0xff) * 255.0 / a;
                in[2] = (v & 0xff) * 255.0 / a;
            }
            double out[4];
            for (int row = 0; row < 4; ++row) {
                // Each row of the matrix has four factors, for red, green, blue and alpha,
                // followed by a constant added on the 0 to 255 scale.
                double s = m[size_t(row * 5 + 4)];
                for (int k = 0; k < 4; ++k) s += m[size_t(row * 5 + k)] * in[k];
                // Without the clamp, a result outside one byte would spill into the neighbouring
                // channels when the word is put together.
                out[row] = std::clamp(s, 0.0, 255.0);
            }
            double na = out[3] / 255.0;
            auto pm = [na](double c) { return uint32_t(std::lround(c * na)); };
            p[x] = (uint32_t(std::lround(out[3])) << 24) | (pm(out[0]) << 16) | (pm(out[1]) << 8) | pm(out[2]);
        }
    }
    image.markDirty();
}

} // namespace toolkit
