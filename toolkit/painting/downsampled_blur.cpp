#include "toolkit/painting/downsampled_blur.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace toolkit::DownsampledBlur {

namespace {

// Below this sigma (pixels) the cells are single pixels and the kernel is the exact Gaussian:
// three boxes that narrow would show their steps.
constexpr double kExactBelow = 2.5;
// A cell is no wider than a third of the blur's sigma (and 16 pixels at most), so the coarse
// grid still holds the blur's shape.
constexpr double kSigmasPerCell = 3;
constexpr int kMaxCell = 16;
// The exact kernel's weights add up to this.
constexpr int kWeightBits = 16;

// Where a pixel's alpha lies among its bytes (ARGB32 is a native-endian word).
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr int kAlpha = kLittleEndian ? 3 : 0;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int log2Of(int powerOfTwo) {
    int bits = 0;
    while ((1 << bits) < powerOfTwo) ++bits;
    return bits;
}

struct Plan {
    int cell = 1;
    int reach = 0;                      // cells (or, exact, pixels) a result reads on each side
    int boxRadius[3] = {0, 0, 0};       // in cells
    std::vector<std::uint32_t> weights; // exact: the kernel, 2 * reach + 1 weights
};

Plan planFor(double sigma) {
    Plan plan;
    sigma = boundedBlurSigma(sigma);
    if (!(sigma > 0)) return plan;
    if (sigma < kExactBelow) {
        const int radius = int(std::ceil(sigma * 3));
        std::vector<double> gauss(std::size_t(2 * radius + 1));
        double sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += gauss[std::size_t(k + radius)] = std::exp(-k * k / (2 * sigma * sigma));
        plan.weights.resize(gauss.size());
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < gauss.size(); ++i)
            total += plan.weights[i] = std::uint32_t(std::lround(gauss[i] / sum * (1 << kWeightBits)));
        // Rounding leaves the sum a little off: the centre takes the difference, so a flat
        // colour stays exactly flat.
        plan.weights[std::size_t(radius)] += (1u << kWeightBits) - total;
        plan.reach = radius;
        return plan;
    }
    while (plan.cell < kMaxCell && sigma / (2 * plan.cell) >= kSigmasPerCell) plan.cell *= 2;
    const double f = plan.cell;
    // Averaging down (a box of one cell) and scaling up (a tent of two) blur a little already.
    const double variance = std::max(sigma * sigma - (f * f - 1) / 12 - f * f / 6, 0.0) / (f * f);
    // Three boxes of odd widths whose variances add up to the cells' share.
    int wl = int(std::floor(std::sqrt(4 * variance + 1)));
    if (wl % 2 == 0) --wl;
    wl = std::max(wl, 1);
    const int wu = wl + 2;
    const int m = std::clamp(int(std::lround((12 * variance - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4))), 0, 3);
    for (int pass = 0; pass < 3; ++pass) {
        plan.boxRadius[pass] = (pass < m ? wl : wu) / 2;
        plan.reach += plan.boxRadius[pass];
    }
    return plan;
}

// One box pass along `n` elements of four channels, `step` values apart; past the ends the end
// elements repeat. The mean divides by multiplying: a 40-bit reciprocal rounded up is exact for
// every sum these widths reach.
void boxPass(const std::uint16_t* in, std::uint16_t* out, int n, std::ptrdiff_t step, int radius) {
    if (radius == 0) {
        for (int i = 0; i < n; ++i) std::memcpy(out + i * step, in + i * step, 4 * sizeof(std::uint16_t));
        return;
    }
    const std::uint32_t width = std::uint32_t(2 * radius + 1);
    const std::uint64_t reciprocal = ((std::uint64_t(1) << 40) + width - 1) / width;
    auto at = [&](int i) { return in + std::ptrdiff_t(std::clamp(i, 0, n - 1)) * step; };
    std::uint32_t acc[4] = {0, 0, 0, 0};
    for (int k = -radius; k <= radius; ++k)
        for (int ch = 0; ch < 4; ++ch) acc[ch] += at(k)[ch];
    for (int i = 0; i < n; ++i) {
        std::uint16_t* o = out + std::ptrdiff_t(i) * step;
        const std::uint16_t* enter = at(i + radius + 1);
        const std::uint16_t* leave = at(i - radius);
        for (int ch = 0; ch < 4; ++ch) {
            o[ch] = std::uint16_t((std::uint64_t(acc[ch] + width / 2) * reciprocal) >> 40);
            acc[ch] += enter[ch];
            acc[ch] -= leave[ch];
        }
    }
}

// Premultiplied colour must not exceed alpha after rounding.
void storePixel(std::uint8_t* p, const std::uint32_t (&v)[4]) {
    const std::uint32_t a = std::min<std::uint32_t>(v[kAlpha], 255);
    for (int ch = 0; ch < 4; ++ch) p[ch] = std::uint8_t(std::min(v[ch], a));
}

// Exact Gaussian on pixels: rows first into fixed point, then columns.
void blurExact(const std::uint8_t* src, int w, int h, int stride, const PixelBox& area, const Plan& plan, Image& out) {
    const int r = plan.reach, aw = area.width(), ah = area.height();
    const int rows = ah + 2 * r;
    std::vector<int> xs(std::size_t(aw + 2 * r));
    for (int k = 0; k < aw + 2 * r; ++k) xs[std::size_t(k)] = std::clamp(area.left - r + k, 0, w - 1);
    std::vector<std::uint32_t> across(std::size_t(rows) * std::size_t(aw) * 4);
    for (int j = 0; j < rows; ++j) {
        const std::uint8_t* line = src + std::ptrdiff_t(std::clamp(area.top - r + j, 0, h - 1)) * stride;
        std::uint32_t* o = &across[std::size_t(j) * std::size_t(aw) * 4];
        for (int x = 0; x < aw; ++x) {
            std::uint32_t acc[4] = {0, 0, 0, 0};
            for (int k = 0; k <= 2 * r; ++k) {
                const std::uint8_t* p = line + xs[std::size_t(x + k)] * 4;
                const std::uint32_t wt = plan.weights[std::size_t(k)];
                for (int ch = 0; ch < 4; ++ch) acc[ch] += wt * p[ch];
            }
            std::memcpy(o + x * 4, acc, sizeof acc);
        }
    }
    std::uint8_t* dst = out.data();
    const int outStride = out.stride();
    constexpr std::uint64_t half = 1ull << (2 * kWeightBits - 1);
    for (int y = 0; y < ah; ++y) {
        for (int x = 0; x < aw; ++x) {
            std::uint64_t acc[4] = {0, 0, 0, 0};
            for (int k = 0; k <= 2 * r; ++k) {
                const std::uint32_t* p = &across[(std::size_t(y + k) * std::size_t(aw) + std::size_t(x)) * 4];
                const std::uint64_t wt = plan.weights[std::size_t(k)];
                for (int ch = 0; ch < 4; ++ch) acc[ch] += wt * p[ch];
            }
            std::uint32_t v[4];
            for (int ch = 0; ch < 4; ++ch) v[ch] = std::uint32_t((acc[ch] + half) >> (2 * kWeightBits));
            storePixel(dst + std::ptrdiff_t(y) * outStride + x * 4, v);
        }
    }
}

void blurCells(const std::uint8_t* src, int w, int h, int stride, const PixelBox& area, const Plan& plan, int gridX,
               int gridY, Image& out) {
    const int f = plan.cell, fBits = log2Of(f);
    // The cells the scaling up reads, and around them the cells the box passes read.
    const int cx0 = floorDiv(area.left - gridX, f) - 1 - plan.reach;
    const int cx1 = floorDiv(area.right - 1 - gridX, f) + 1 + plan.reach;
    const int cy0 = floorDiv(area.top - gridY, f) - 1 - plan.reach;
    const int cy1 = floorDiv(area.bottom - 1 - gridY, f) + 1 + plan.reach;
    const int ncx = cx1 - cx0 + 1, ncy = cy1 - cy0 + 1;
    const std::ptrdiff_t rowValues = std::ptrdiff_t(ncx) * 4;

    // Averaging down: each cell the mean of its pixels, with eight bits of fraction. The rows
    // of a cell row are summed first (straight along memory), then the columns of each cell.
    const int xFirst = std::clamp(gridX + cx0 * f, 0, w - 1), xLast = std::clamp(gridX + (cx1 + 1) * f - 1, 0, w - 1);
    const int span = xLast - xFirst + 1;
    std::vector<int> xs(std::size_t(ncx) * std::size_t(f));
    for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = std::clamp(gridX + cx0 * f + int(k), 0, w - 1) - xFirst;
    std::vector<std::uint16_t> cells(std::size_t(ncy) * std::size_t(rowValues)), spare(cells.size());
    // Two channels to a word, in 16-bit lanes: a cell's sums stay below 65536 (256 pixels of 255).
    std::vector<std::uint32_t> evens(static_cast<std::size_t>(span)), odds(static_cast<std::size_t>(span));
    const int meanShift = 2 * fBits;
    const std::uint32_t meanHalf = (1u << meanShift) >> 1;
    int lastFirst = -1, lastEnd = -1; // the source rows of the cell row summed last, when all one row
    for (int j = 0; j < ncy; ++j) {
        std::uint16_t* c = &cells[std::size_t(j) * std::size_t(rowValues)];
        const int yFirst = std::clamp(gridY + (cy0 + j) * f, 0, h - 1);
        const int yEnd = std::clamp(gridY + (cy0 + j) * f + f - 1, 0, h - 1);
        // Past the source's top or bottom a cell row repeats its edge row, like the one before.
        if (yFirst == yEnd && yFirst == lastFirst && lastEnd == yEnd) {
            std::memcpy(c, c - rowValues, std::size_t(rowValues) * sizeof(std::uint16_t));
            continue;
        }
        lastFirst = yFirst, lastEnd = yEnd;
        std::fill(evens.begin(), evens.end(), 0);
        std::fill(odds.begin(), odds.end(), 0);
        for (int dy = 0; dy < f; ++dy) {
            const std::uint8_t* line =
                src + std::ptrdiff_t(std::clamp(gridY + (cy0 + j) * f + dy, 0, h - 1)) * stride + xFirst * 4;
            std::uint32_t* even = evens.data();
            std::uint32_t* odd = odds.data();
            for (int x = 0; x < span; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, line + x * 4, 4);
                const std::uint32_t e = even[x] + (pixel & 0x00ff00ffu), o = odd[x] + ((pixel >> 8) & 0x00ff00ffu);
                even[x] = e, odd[x] = o;
            }
        }
        const int* x = xs.data();
        for (int i = 0; i < ncx; ++i) {
            std::uint32_t even = 0, odd = 0;
            for (int k = 0; k < f; ++k, ++x) even += evens[std::size_t(*x)], odd += odds[std::size_t(*x)];
            // The lanes hold bytes 0 to 3 on a little-endian machine, 3 to 0 on a big-endian one.
            const std::uint32_t sums[4] = {even & 0xffff, odd & 0xffff, even >> 16, odd >> 16};
            std::uint16_t* o = c + std::ptrdiff_t(i) * 4;
            for (int ch = 0; ch < 4; ++ch)
                o[kLittleEndian ? ch : 3 - ch] = std::uint16_t(((sums[ch] << 8) + meanHalf) >> meanShift);
        }
    }

    // The box passes, across each row and then down each column.
    for (int pass = 0; pass < 3; ++pass) {
        for (int j = 0; j < ncy; ++j)
            boxPass(&cells[std::size_t(j) * std::size_t(rowValues)], &spare[std::size_t(j) * std::size_t(rowValues)],
                    ncx, 4, plan.boxRadius[pass]);
        cells.swap(spare);
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < ncx; ++i)
            boxPass(&cells[std::size_t(i) * 4], &spare[std::size_t(i) * 4], ncy, rowValues, plan.boxRadius[pass]);
        cells.swap(spare);
    }

    // Scaling up: a pixel's centre lies between the centres of two cells each way; the weights
    // are in halves of a pixel, 2f to a cell. Down, each row blends two rows of cells; across,
    // the weight of the right cell grows by 2 a pixel, so the blend steps by twice the cells'
    // difference until the next cell.
    const int two = 2 * f;
    auto between = [&](int pixel, int grid, int first, int& cell, int& weight) {
        const int p = 2 * (pixel - grid) + 1 - f;
        const int c = floorDiv(p, two);
        weight = p - c * two;
        cell = c - first;
    };
    std::vector<std::int32_t> blend(static_cast<std::size_t>(rowValues));
    std::uint8_t* dst = out.data();
    const int outStride = out.stride();
    const int shift = 2 * (fBits + 1) + 8;
    const std::int32_t half = 1 << (shift - 1);
    int startCell = 0, startWeight = 0;
    between(area.left, gridX, cx0, startCell, startWeight);
    for (int y = 0; y < area.height(); ++y) {
        int cy = 0, wy = 0;
        between(area.top + y, gridY, cy0, cy, wy);
        const std::uint16_t* upper = &cells[std::size_t(cy) * std::size_t(rowValues)];
        const std::uint16_t* lower = upper + rowValues;
        for (std::ptrdiff_t v = 0; v < rowValues; ++v)
            blend[std::size_t(v)] = std::int32_t(upper[v]) * (two - wy) + std::int32_t(lower[v]) * wy;
        std::uint8_t* line = dst + std::ptrdiff_t(y) * outStride;
        int cell = startCell, weight = startWeight;
        for (int x = 0; x < area.width();) {
            const std::int32_t* left = &blend[std::size_t(cell) * 4];
            std::int32_t value[4], step[4];
            for (int ch = 0; ch < 4; ++ch) {
                value[ch] = left[ch] * two + (left[ch + 4] - left[ch]) * weight + half;
                step[ch] = 2 * (left[ch + 4] - left[ch]);
            }
            const int run = std::min((two - weight + 1) / 2, area.width() - x);
            std::uint8_t* p = line + x * 4;
            std::int32_t v0 = value[0], v1 = value[1], v2 = value[2], v3 = value[3];
            for (int k = 0; k < run; ++k, p += 4) {
                const std::int32_t a = std::min((kAlpha == 3 ? v3 : v0) >> shift, 255);
                // Premultiplied colour within alpha.
                const std::uint8_t bytes[4] = {
                    std::uint8_t(std::min(v0 >> shift, a)), std::uint8_t(std::min(v1 >> shift, a)),
                    std::uint8_t(std::min(v2 >> shift, a)), std::uint8_t(std::min(v3 >> shift, a))};
                std::memcpy(p, bytes, 4);
                v0 += step[0], v1 += step[1], v2 += step[2], v3 += step[3];
            }
            x += run;
            weight += 2 * run - two;
            ++cell;
        }
    }
}

} // namespace

int cellSize(double sigma) { return planFor(sigma).cell; }

int reach(double sigma) {
    const Plan plan = planFor(sigma);
    if (!plan.weights.empty()) return plan.reach;
    if (plan.reach == 0 && plan.cell == 1) return 0;
    // The box passes' cells, the next cell the scaling up reads, and the cell the area starts in.
    return (plan.reach + 2) * plan.cell;
}

Image blur(const Image& source, const PixelBox& area, double sigma, int gridX, int gridY) {
    if (source.isNull()) return blur(PixelRows{}, area, sigma, gridX, gridY);
    return blur(PixelRows{source.data(), source.width(), source.height(), source.stride()}, area, sigma, gridX, gridY);
}

Image blur(const PixelRows& source, const PixelBox& area, double sigma, int gridX, int gridY) {
    if (area.isEmpty()) return Image();
    // Every pixel of it is written below.
    Image out = Image::createUncleared(area.width(), area.height());
    if (out.isNull() || !source.data || source.width <= 0 || source.height <= 0) return out;
    const int w = source.width, h = source.height, stride = source.stride;
    const std::uint8_t* src = source.data;
    const Plan plan = planFor(sigma);
    if (!plan.weights.empty()) {
        blurExact(src, w, h, stride, area, plan, out);
    } else if (plan.reach > 0 || plan.cell > 1) {
        blurCells(src, w, h, stride, area, plan, gridX, gridY, out);
    } else {
        // No blur: the area's pixels, the edge ones repeated past the source.
        std::uint8_t* dst = out.data();
        for (int y = 0; y < area.height(); ++y) {
            const std::uint8_t* line = src + std::ptrdiff_t(std::clamp(area.top + y, 0, h - 1)) * stride;
            for (int x = 0; x < area.width(); ++x)
                std::memcpy(dst + std::ptrdiff_t(y) * out.stride() + x * 4,
                            line + std::clamp(area.left + x, 0, w - 1) * 4, 4);
        }
    }
    out.markDirty();
    return out;
}

namespace {

// Results kept for blurReusing, with a copy of the pixels each read.
class Reused {
public:
    static Reused& shared() {
        static Reused reused;
        return reused;
    }

    Image blur(const PixelRows& source, const PixelBox& area, double sigma, int gridX, int gridY) {
        sigma = boundedBlurSigma(sigma);
        const int cell = cellSize(sigma), reachOut = reach(sigma);
        Key key{area, sigma, floorMod(gridX, cell), floorMod(gridY, cell), source.width, source.height};
        const PixelBox read{std::max(area.left - reachOut, 0), std::max(area.top - reachOut, 0),
                            std::min(area.right + reachOut, source.width),
                            std::min(area.bottom + reachOut, source.height)};
        if (read.isEmpty() || !source.data) return DownsampledBlur::blur(source, area, sigma, gridX, gridY);
        std::shared_ptr<const Kept> candidate;
        {
            std::lock_guard lock(mutex_);
            for (auto& kept : kept_)
                if (kept->key == key) candidate = kept;
        }
        if (candidate && samePixels(source, read, candidate->pixels)) return candidate->blurred;
        auto kept = std::make_shared<Kept>();
        kept->key = key;
        kept->blurred = DownsampledBlur::blur(source, area, sigma, gridX, gridY);
        const std::size_t rowBytes = std::size_t(read.width()) * 4;
        if (double(rowBytes) * read.height() > kMaxBytes / 4) return kept->blurred;
        kept->pixels.resize(rowBytes * std::size_t(read.height()));
        for (int y = 0; y < read.height(); ++y)
            std::memcpy(&kept->pixels[std::size_t(y) * rowBytes], rowAt(source, read, y), rowBytes);
        Image result = kept->blurred;
        std::lock_guard lock(mutex_);
        std::erase_if(kept_, [&](const std::shared_ptr<const Kept>& k) { return k->key == key; });
        kept_.push_back(std::move(kept));
        // The oldest go first, past a few results or a few megabytes.
        std::size_t bytes = 0;
        for (auto& k : kept_)
            bytes += k->pixels.size() + std::size_t(k->blurred.stride()) * std::size_t(k->blurred.height());
        while (kept_.size() > kMaxKept || (kept_.size() > 1 && bytes > kMaxBytes)) {
            bytes -= kept_.front()->pixels.size() +
                     std::size_t(kept_.front()->blurred.stride()) * std::size_t(kept_.front()->blurred.height());
            kept_.erase(kept_.begin());
        }
        return result;
    }

    void forget() {
        std::lock_guard lock(mutex_);
        kept_.clear();
    }

private:
    static constexpr std::size_t kMaxKept = 8;
    static constexpr double kMaxBytes = 16 << 20;

    struct Key {
        PixelBox area;
        double sigma = 0;
        int gridX = 0, gridY = 0;  // within a cell
        int width = 0, height = 0; // the source's
        bool operator==(const Key& o) const {
            return area.left == o.area.left && area.top == o.area.top && area.right == o.area.right &&
                   area.bottom == o.area.bottom && sigma == o.sigma && gridX == o.gridX && gridY == o.gridY &&
                   width == o.width && height == o.height;
        }
    };
    struct Kept {
        Key key;
        std::vector<std::uint8_t> pixels; // the rows read, without padding
        Image blurred;
    };

    static int floorMod(int a, int b) { return a - floorDiv(a, b) * b; }
    static const std::uint8_t* rowAt(const PixelRows& source, const PixelBox& read, int y) {
        return source.data + std::ptrdiff_t(read.top + y) * source.stride + std::ptrdiff_t(read.left) * 4;
    }
    static bool samePixels(const PixelRows& source, const PixelBox& read, const std::vector<std::uint8_t>& pixels) {
        const std::size_t rowBytes = std::size_t(read.width()) * 4;
        if (pixels.size() != rowBytes * std::size_t(read.height())) return false;
        for (int y = 0; y < read.height(); ++y)
            if (std::memcmp(&pixels[std::size_t(y) * rowBytes], rowAt(source, read, y), rowBytes) != 0) return false;
        return true;
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<const Kept>> kept_; // oldest first
};

} // namespace

Image blurReusing(const PixelRows& source, const PixelBox& area, double sigma, int gridX, int gridY) {
    if (area.isEmpty()) return Image();
    return Reused::shared().blur(source, area, sigma, gridX, gridY);
}

void forgetReused() { Reused::shared().forget(); }

} // namespace toolkit::DownsampledBlur
