#pragma once

// RasterImage: a drawing surface's pixel image, shared by identity between the layers, parked
// documents, undo patches, selection masks and writes. Images that the drawing makes count against
// one process-wide pixel budget for as long as they live (RasterBudget). UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace toolkit {
class Image;
}

namespace talvoapps {

using RasterImage = std::shared_ptr<const toolkit::Image>;

class RasterBudget {
public:
    RasterBudget() = delete;

    /// 1 GiB: eight 8192 × 8192 layers and their composite would take 2.25 GiB.
    static constexpr std::size_t kDefaultLimit = std::size_t(1) << 30;

    /// Bytes the drawing's images may hold together (the setting `drawing_pixel_budget`).
    static std::size_t limit();
    static void setLimit(std::size_t bytes);
    /// Bytes the drawing's live images hold now.
    static std::size_t used();
    /// Whether `bytes` more fit the budget.
    static bool fits(std::size_t bytes);
    /// Bytes of an image of width × height pixels (4 a pixel); 0 for an empty size.
    static std::size_t bytesFor(int width, int height);

    /// A new transparent image counted against the budget, or null (with a log line saying why)
    /// when it does not fit or the memory cannot be had.
    static std::shared_ptr<toolkit::Image> allocate(int width, int height);
    /// Counts an image made elsewhere (a decoded base or stamp) while the result lives.
    static RasterImage adopt(toolkit::Image image);
};

/// Reference counts of shared raster images. Each holder retains the image it keeps and releases it
/// when it lets go; the count's own hold on the image ends with the last release. Holders keep their
/// own shared handle as well, so no release can take pixels from under one that still holds them.
class RasterRefs {
public:
    RasterRefs() = delete;

    /// Nothing for null; otherwise the count goes up by one (from 0 when absent).
    static void retain(const RasterImage& image);
    /// Nothing for null. An image that was never retained is left alone, with a log line: it is
    /// not this holder's to free. Otherwise the count goes down, and at 0 the image leaves the map.
    static void release(const RasterImage& image);
    /// The image's count (0 when absent).
    static int count(const RasterImage& image);
};

} // namespace talvoapps
