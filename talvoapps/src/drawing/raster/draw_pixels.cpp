/*
 * Carries pixels between images, raw premultiplied ARGB bytes, straight RGBA and PNG, and does the
 * slow encoding and disk work on one shared worker thread. Callers copy or lend pixels on the UI
 * thread; a loan registers the image's memory under a ticket in a mutex-guarded table, from which
 * another thread reads it in place. The file jobs pack pixels or bytes into a message, queue it at
 * once and wait for the answer in a small coroutine. Decoding goes the other way: the PNG header
 * is checked against the accepted size and the pixel budget before any pixels are decoded.
 */
#include "talvoapps/src/drawing/raster/draw_pixels.h"

#include "base/files.h"
#include "base/hook.h"
#include "base/worker.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/png_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace talvoapps {

namespace {

// Runs on the file thread. An `argb` message is encoded first; with an empty path the answer is
// the PNG itself, otherwise true once the file is written, or false when no PNG came out. A
// `bytes` message is written as it stands.
class FileWriterHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& m) override {
        std::string path = m.get("path").asString();
        std::string bytes;
        if (m.get("argb").isString()) {
            DrawArgb argb{m.get("argb").asString(), int(m.get("w").asInt()), int(m.get("h").asInt())};
            // With skipEmpty off, a fully transparent picture still becomes a PNG.
            std::optional<std::string> png = DrawPixels::png(argb, false);
            if (path.empty()) return base::Value(png.value_or(std::string()));
            if (!png) return base::Value(false);
            bytes = std::move(*png);
        } else {
            bytes = m.get("bytes").asString();
        }
        if (base::Status written = base::writeFileAtomic(path, bytes); !written)
            throw base::Exception(written.error().message);
        return base::Value(true);
    }
    bool freshReplies() const override { return true; }
};

// The thread starts with the first job and later jobs share it. The holder is made with new and
// not deleted, so no static destructor stops the worker at exit.
base::Worker& fileWorker() {
    static std::unique_ptr<base::Worker>* worker = [] {
        auto* held = new std::unique_ptr<base::Worker>();
        return held;
    }();
    if (!*worker) *worker = base::Worker::start("draw-files", [] { return std::make_unique<FileWriterHandler>(); });
    return **worker;
}

/// Queues the message at once; the task waits for its answer.
base::Task<base::Value> fileJob(base::Value message) { return askWorker(fileWorker(), std::move(message)); }

} // namespace

namespace {

/// The pixels of the images on loan, by ticket. A reader holds the lock while it reads, so an
/// ending loan waits for it.
struct LentPixels {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct Loans {
    std::mutex mutex;
    std::map<std::int64_t, LentPixels> lent;
    // Raised before use, so tickets start at 1 and an ended loan's number is not given out again.
    std::int64_t next = 0;
};

Loans& loans() {
    static auto* all = new Loans();
    return *all;
}

} // namespace

// A null image is lent too, as an entry without data: its readers get empty pixels, which is a
// different answer from the nullopt of an ended loan.
DrawPixelLoan::DrawPixelLoan(RasterImage image) : image_(std::move(image)) {
    LentPixels pixels;
    if (image_ && !image_->isNull()) {
        // Read here, on the UI thread: the reader touches only the memory, never the surface.
        pixels = {image_->data(), image_->width(), image_->height(), image_->stride()};
    }
    Loans& all = loans();
    std::lock_guard lock(all.mutex);
    ticket_ = ++all.next;
    all.lent.emplace(ticket_, pixels);
}

// Erasing needs the lock, so it waits for a copy under way. image_ is destroyed after this body,
// so the memory outlives its table entry.
DrawPixelLoan::~DrawPixelLoan() {
    Loans& all = loans();
    std::lock_guard lock(all.mutex);
    all.lent.erase(ticket_);
}

std::optional<DrawArgb> DrawPixelLoan::copy(std::int64_t ticket, const toolkit::Rect& rect) {
    Loans& all = loans();
    std::lock_guard lock(all.mutex);
    auto found = all.lent.find(ticket);
    if (found == all.lent.end()) return std::nullopt;
    const LentPixels& p = found->second;
    DrawArgb out;
    int x0 = int(std::lround(rect.left)), y0 = int(std::lround(rect.top));
    int w = int(std::lround(rect.width())), h = int(std::lround(rect.height()));
    // A rectangle that reaches past an edge is refused with empty pixels, not cut to fit.
    if (!p.data || w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 + w > p.width || y0 + h > p.height) return out;
    out.width = w;
    out.height = h;
    out.bytes.resize(std::size_t(w) * std::size_t(h) * 4);
    // Source rows are stride bytes apart, the copied rows are packed. For a 256 × 256 rect at
    // (256, 0) with a stride of 2048, row 1 is read from byte 2048 + 1024 = 3072 and lands at byte
    // 1024.
    for (int y = 0; y < h; ++y)
        std::memcpy(out.bytes.data() + std::size_t(y) * std::size_t(w) * 4,
                    p.data + std::size_t(y0 + y) * std::size_t(p.stride) + std::size_t(x0) * 4, std::size_t(w) * 4);
    return out;
}

std::optional<std::vector<std::uint8_t>> DrawPixelLoan::straight(std::int64_t ticket) {
    Loans& all = loans();
    std::lock_guard lock(all.mutex);
    auto found = all.lent.find(ticket);
    if (found == all.lent.end()) return std::nullopt;
    const LentPixels& p = found->second;
    if (!p.data) return std::vector<std::uint8_t>();
    const std::size_t row = std::size_t(p.width) * 4;
    // Rows without padding form one block and are converted in one call. Otherwise each row is
    // converted apart, so that padding bytes do not end up among the pixels.
    if (std::size_t(p.stride) == row)
        return DrawPixels::straight(
            std::string_view(reinterpret_cast<const char*>(p.data), row * std::size_t(p.height)));
    std::vector<std::uint8_t> out;
    out.reserve(row * std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        std::vector<std::uint8_t> line = DrawPixels::straight(
            std::string_view(reinterpret_cast<const char*>(p.data + std::size_t(y) * std::size_t(p.stride)), row));
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

base::Task<base::Value> askWorker(base::Worker& worker, base::Value message, std::shared_ptr<const void> keep) {
    base::Completer<base::Value> done;
    // The callback owns a copy of the completer and `keep`, so lent images stay alive until the
    // reply, even when the caller has dropped the task.
    worker.request(message, [done, keep = std::move(keep)](base::Result<base::Value> reply) {
        if (reply) done.complete(std::move(*reply));
        else done.fail(reply.error());
    });
    return done.task();
}

std::vector<std::uint8_t> DrawPixels::straight(std::string_view argb) {
    // A trailing part of a pixel is dropped. The buffer starts zeroed, so skipping pixels with
    // alpha 0 below leaves them as four zero bytes.
    std::vector<std::uint8_t> out(argb.size() / 4 * 4);
    const auto* src = reinterpret_cast<const std::uint8_t*>(argb.data());
    for (std::size_t i = 0; i < out.size(); i += 4) {
        std::uint32_t px;
        std::memcpy(&px, src + i, 4);
        std::uint32_t a = px >> 24;
        if (a == 0) continue;
        std::uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        if (a != 255) {
            // Undoes the premultiplication, rounded to nearest: red 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. The cap at 255 matters when a colour exceeds its alpha, as 120 at
            // alpha 100 would give 306.
            r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        out[i] = std::uint8_t(r);
        out[i + 1] = std::uint8_t(g);
        out[i + 2] = std::uint8_t(b);
        out[i + 3] = std::uint8_t(a);
    }
    return out;
}

RasterImage DrawPixels::fromRgba(std::string_view rgba, int width, int height) {
    // Surplus bytes are ignored, but too few refuse the picture, since the loops below read width
    // × height × 4 bytes unchecked.
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return nullptr;
    std::shared_ptr<toolkit::Image> image = RasterBudget::allocate(width, height);
    if (!image) return nullptr;
    std::uint8_t* dst = image->data();
    const auto* src = reinterpret_cast<const std::uint8_t*>(rgba.data());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * std::size_t(image->stride()));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = src + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            std::uint32_t a = p[3];
            // Premultiplies with rounding: 128 at alpha 128 gives (16384 + 127) / 255 = 64, which
            // straight() turns back into 128.
            std::uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    image->markDirty();
    return image;
}

DrawArgb DrawPixels::copy(const toolkit::Image& image, const toolkit::Rect& rect) {
    DrawArgb out;
    if (image.isNull()) return out;
    int x0 = int(std::lround(rect.left)), y0 = int(std::lround(rect.top));
    int w = int(std::lround(rect.width())), h = int(std::lround(rect.height()));
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 + w > image.width() || y0 + h > image.height()) return out;
    out.width = w;
    out.height = h;
    out.bytes.resize(std::size_t(w) * std::size_t(h) * 4);
    const std::uint8_t* src = image.data();
    for (int y = 0; y < h; ++y)
        std::memcpy(out.bytes.data() + std::size_t(y) * std::size_t(w) * 4,
                    src + std::size_t(y0 + y) * std::size_t(image.stride()) + std::size_t(x0) * 4, std::size_t(w) * 4);
    return out;
}

DrawArgb DrawPixels::copyAll(const toolkit::Image& image) {
    return copy(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()));
}

std::optional<std::string> DrawPixels::png(const DrawArgb& argb, bool skipEmpty) {
    std::size_t count = std::size_t(std::max(0, argb.width)) * std::size_t(std::max(0, argb.height));
    if (count == 0 || argb.bytes.size() < count * 4) return std::nullopt;
    // Only the bytes that width × height calls for are converted. Alpha then sits at offset 3 of
    // each pixel, where the loop below looks for a pixel that is not transparent.
    std::vector<std::uint8_t> rgba = straight(std::string_view(argb.bytes).substr(0, count * 4));
    bool any = false;
    for (std::size_t i = 3; i < rgba.size() && !any; i += 4) any = rgba[i] != 0;
    if (!any && skipEmpty) return std::nullopt;
    std::vector<std::uint8_t> encoded =
        toolkit::encodePng(rgba, std::uint32_t(argb.width), std::uint32_t(argb.height), {toolkit::PngFilter::Up, 3});
    if (encoded.empty()) return std::nullopt;
    return std::string(encoded.begin(), encoded.end());
}

std::optional<std::pair<int, int>> DrawPixels::pngSize(std::string_view bytes) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A PNG starts with 8 signature bytes, then the header chunk's length (4) and type (4) at
    // offset 12, then width at 16 and height at 20, both big-endian. So 24 bytes are enough, and
    // 00 00 01 00 reads as 256.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    std::uint32_t w = be32(16), h = be32(20);
    // Larger values would not fit the int pair.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return std::nullopt;
    return std::pair<int, int>{int(w), int(h)};
}

base::Result<RasterImage> DrawPixels::decodePng(std::string_view bytes, int maxWidth, int maxHeight, bool exact) {
    std::optional<std::pair<int, int>> size = pngSize(bytes);
    if (!size) return base::Error("it is not a PNG picture");
    auto [w, h] = *size;
    if (exact ? (w != maxWidth || h != maxHeight) : (w > maxWidth || h > maxHeight))
        return base::Error("its picture is " + std::to_string(w) + " × " + std::to_string(h) + ", not " +
                           (exact ? "" : "within ") + std::to_string(maxWidth) + " × " + std::to_string(maxHeight));
    // Checked here because adopt() counts an image without asking whether it fits.
    if (!RasterBudget::fits(RasterBudget::bytesFor(w, h))) return base::Error("it does not fit the pixel budget");
    base::Result<toolkit::Image> image = toolkit::Image::decode(bytes);
    if (!image) return base::Error(image.error().message);
    // The limits were checked against the header, so a decoded image of another size must not pass
    // on the strength of them.
    if (image->width() != w || image->height() != h) return base::Error("its picture does not match its header");
    return RasterBudget::adopt(std::move(*image));
}

// The job is queued while the argument of the inner coroutine is evaluated, before that coroutine
// exists. The coroutine takes the reply as a parameter, so its frame owns it after the lambda is
// gone.
base::Task<bool> DrawFileWriter::writePng(std::filesystem::path file, DrawArgb argb) {
    return [](base::Task<base::Value> reply)
               -> base::Task<bool> {
        base::Value written = co_await std::move(reply);
        co_return written.asBool();
    }(fileJob(base::Value::map(
                   {{"path", file.string()}, {"argb", std::move(argb.bytes)}, {"w", argb.width}, {"h", argb.height}})));
}

// The empty path is what makes the handler answer with the PNG bytes instead of writing a file.
base::Task<std::string> DrawFileWriter::encodePng(DrawArgb argb) {
    return [](base::Task<base::Value> reply)
               -> base::Task<std::string> {
        base::Value png = co_await std::move(reply);
        co_return png.isString() ? png.asString() : std::string();
    }(fileJob(base::Value::map(
                   {{"path", std::string()}, {"argb", std::move(argb.bytes)}, {"w", argb.width}, {"h", argb.height}})));
}

base::Task<void> DrawFileWriter::write(std::filesystem::path file, std::string bytes) {
    return [](base::Task<base::Value> reply) -> base::Task<void> {
        co_await std::move(reply);
    }(fileJob(base::Value::map({{"path", file.string()}, {"bytes", std::move(bytes)}})));
}

} // namespace talvoapps
