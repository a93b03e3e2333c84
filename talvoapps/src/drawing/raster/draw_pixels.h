#pragma once

// DrawPixels: moving a drawing's pixels between its images and bytes: copying a rectangle out as raw
// premultiplied ARGB32 (cheap, on the UI thread), turning such bytes into a PNG (on whichever thread
// writes it), reading a PNG's size from its header, and decoding a PNG only when that size is one
// the caller accepts. DrawFileWriter: the thread that encodes and writes a drawing's files, so that
// neither the PNG encoding nor the disk's flush holds up the UI thread.

#include "talvoapps/src/drawing/raster/raster_image.h"

#include "base/error.h"
#include "base/task.h"
#include "base/value.h"
#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class Worker;
}

namespace talvoapps {

/// Raw pixels: premultiplied ARGB32 rows of width × 4 bytes.
struct DrawArgb {
    std::string bytes;
    int width = 0;
    int height = 0;
};

class DrawPixels {
public:
    DrawPixels() = delete;

    /// The whole pixels of `rect` (inside the image) as raw bytes; empty for a null image or rect.
    static DrawArgb copy(const toolkit::Image& image, const toolkit::Rect& rect);
    static DrawArgb copyAll(const toolkit::Image& image);
    /// Straight (not premultiplied) RGBA bytes of raw pixels.
    static std::vector<std::uint8_t> straight(std::string_view argb);
    /// An image of straight RGBA pixels, counted against the pixel budget; null when it does not fit.
    static RasterImage fromRgba(std::string_view rgba, int width, int height);
    /// The PNG of raw pixels; none when they are malformed, or (with `skipEmpty`) all transparent.
    static std::optional<std::string> png(const DrawArgb& argb, bool skipEmpty);
    /// Width and height from a PNG's header; none when the bytes do not start as a PNG.
    static std::optional<std::pair<int, int>> pngSize(std::string_view bytes);
    /// The PNG decoded into an image counted against the pixel budget, refused (before decoding) when
    /// its header declares more than maxWidth × maxHeight, or (with `exact`) another size.
    static base::Result<RasterImage> decodePng(std::string_view bytes, int maxWidth, int maxHeight, bool exact);
};

/// A fresh image lent by number to a worker thread, which reads its pixels in place rather than
/// a copy of them crossing over. Only an image that nobody draws on any more may be lent (the
/// drawing never changes an image once made: every edit makes a new one). The loan is made and
/// ended on the UI thread and keeps the image alive meanwhile; its end waits for a read under way,
/// and a read after it finds nothing.
class DrawPixelLoan {
public:
    explicit DrawPixelLoan(RasterImage image);
    ~DrawPixelLoan();
    DrawPixelLoan(const DrawPixelLoan&) = delete;
    DrawPixelLoan& operator=(const DrawPixelLoan&) = delete;

    std::int64_t ticket() const { return ticket_; }
    const RasterImage& image() const { return image_; }

    /// Any thread: the raw pixels of `rect` (inside the image) of the lent image; none when the
    /// loan has ended, empty pixels for a rect outside it.
    static std::optional<DrawArgb> copy(std::int64_t ticket, const toolkit::Rect& rect);
    /// Any thread: straight RGBA bytes of the whole lent image; none when the loan has ended.
    static std::optional<std::vector<std::uint8_t>> straight(std::int64_t ticket);

private:
    RasterImage image_;
    std::int64_t ticket_ = 0;
};

/// Queues `message` on a worker at once; the task waits for the reply. `keep` lives until the
/// reply (or the failure) is back on the loop thread: the loans the message names.
base::Task<base::Value> askWorker(base::Worker& worker, base::Value message,
                                  std::shared_ptr<const void> keep = nullptr);

class DrawFileWriter {
public:
    DrawFileWriter() = delete;

    /// Encodes the pixels as PNG and writes them to `file` through a temporary sibling and a rename.
    /// Gives whether any PNG came out (an encoder that yields nothing writes nothing).
    static base::Task<bool> writePng(std::filesystem::path file, DrawArgb argb);
    /// The PNG of the pixels, encoded on the writer's thread; empty when no PNG came out.
    static base::Task<std::string> encodePng(DrawArgb argb);
    /// Writes `bytes` to `file` through a temporary sibling and a rename.
    static base::Task<void> write(std::filesystem::path file, std::string bytes);
};

} // namespace talvoapps
