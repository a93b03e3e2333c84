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

/// Queues `message` on a worker at once; the task waits for the reply.
base::Task<base::Value> askWorker(base::Worker& worker, base::Value message);

class DrawFileWriter {
public:
    DrawFileWriter() = delete;

    /// Encodes the pixels as PNG and writes them to `file` through a temporary sibling and a rename.
    /// Gives whether any PNG came out (an encoder that yields nothing writes nothing).
    static base::Task<bool> writePng(std::filesystem::path file, DrawArgb argb);
    /// Writes `bytes` to `file` through a temporary sibling and a rename.
    static base::Task<void> write(std::filesystem::path file, std::string bytes);
};

} // namespace talvoapps
