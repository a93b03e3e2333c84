/*
 * Keeps two process-wide tallies for drawing images: the bytes of the live ones against a limit,
 * and the holders of shared ones. An image is counted when its handle is made and uncounted by
 * that handle's deleter, so holders never adjust the total themselves. The tables have no lock, so
 * images must also be let go on the UI thread.
 */
#include "talvoapps/src/drawing/raster/raster_image.h"

#include "base/hook.h"
#include "base/log.h"
#include "toolkit/painting/image.h"

#include <map>
#include <string>

namespace talvoapps {

namespace {

struct RasterTables {
    std::size_t limit = RasterBudget::kDefaultLimit;
    std::size_t used = 0;
    // Keyed by address; the handle stored beside the count keeps that address from being reused
    // while the entry exists.
    std::map<const toolkit::Image*, std::pair<RasterImage, int>> counts;
};

RasterTables& rasterTables() {
    static RasterTables* made = [] {
        auto* tables = new RasterTables();
        // Images still alive keep their bytes counted across a reset; only the limit and the
        // counts go back.
        base::ResettableState::join("RasterRefs", [tables] {
            tables->limit = RasterBudget::kDefaultLimit;
            tables->counts.clear();
        });
        return tables;
    }();
    return *made;
}

// The deleter remembers the size that was added, so the same amount comes off again.
RasterImage counted(toolkit::Image* image, std::size_t bytes) {
    rasterTables().used += bytes;
    return RasterImage(image, [bytes](const toolkit::Image* gone) {
        rasterTables().used -= bytes;
        delete gone;
    });
}

} // namespace

std::size_t RasterBudget::limit() { return rasterTables().limit; }
void RasterBudget::setLimit(std::size_t bytes) { rasterTables().limit = bytes; }
std::size_t RasterBudget::used() { return rasterTables().used; }
// Reaching the limit exactly still fits: an 8192 × 8192 image takes 256 MiB, so four fill 1 GiB
// and a fifth is refused.
bool RasterBudget::fits(std::size_t bytes) { return rasterTables().used + bytes <= rasterTables().limit; }

std::size_t RasterBudget::bytesFor(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return std::size_t(width) * std::size_t(height) * 4;
}

std::shared_ptr<toolkit::Image> RasterBudget::allocate(int width, int height) {
    std::size_t bytes = bytesFor(width, height);
    if (bytes == 0) return nullptr;
    if (!fits(bytes)) {
        base::log("Draw", "an image of " + std::to_string(width) + " × " + std::to_string(height) +
                              " pixels does not fit the drawing's pixel budget of " + std::to_string(limit() >> 20) +
                              " MiB; the edit is refused");
        return nullptr;
    }
    toolkit::Image image = toolkit::Image::create(width, height);
    if (image.isNull()) {
        base::log("Draw", "no memory for an image of " + std::to_string(width) + " × " + std::to_string(height) +
                              " pixels; the edit is refused");
        return nullptr;
    }
    RasterImage made = counted(new toolkit::Image(std::move(image)), bytes);
    // Casting const away is sound because the image was created non-const; both handles share one
    // count and deleter.
    return std::const_pointer_cast<toolkit::Image>(made);
}

// Counts without checking the limit, so used() can rise above it; callers ask fits() first if they
// need to refuse.
RasterImage RasterBudget::adopt(toolkit::Image image) {
    if (image.isNull()) return nullptr;
    std::size_t bytes = bytesFor(image.width(), image.height());
    return counted(new toolkit::Image(std::move(image)), bytes);
}

void RasterRefs::retain(const RasterImage& image) {
    if (!image) return;
    auto& counts = rasterTables().counts;
    auto it = counts.find(image.get());
    if (it == counts.end()) counts.emplace(image.get(), std::pair{image, 1});
    else ++it->second.second;
}

void RasterRefs::release(const RasterImage& image) {
    if (!image) return;
    auto& counts = rasterTables().counts;
    auto it = counts.find(image.get());
    if (it == counts.end()) {
        base::log("Draw", "an image released without a reference was left alone");
        return;
    }
    // Two retains need two releases. Erasing drops the map's handle, which frees the pixels if no
    // other handle is left.
    if (--it->second.second <= 0) counts.erase(it);
}

int RasterRefs::count(const RasterImage& image) {
    if (!image) return 0;
    auto& counts = rasterTables().counts;
    auto it = counts.find(image.get());
    return it == counts.end() ? 0 : it->second.second;
}

} // namespace talvoapps
