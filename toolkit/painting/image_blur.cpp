// Painting: the Gaussian blur of an image (blurImageInPlace, blurImage) and of a layer's pixels as
// the layer is composited (blurLayerInPlace). Only the part of an image that holds ink is worked
// on, with the blur's reach around it: a blurred pixel reads nothing farther, and transparent
// pixels far from any ink blur to transparent ones, so the rest is left as it is. A layer is
// blurred on the painting threads, and a layer whose pixels are those a recent one had takes that
// one's result.

#include "toolkit/painting/image.h"

#include "toolkit/painting/display_list.h"
#include "toolkit/painting/downsampled_blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace toolkit {

namespace {

// One-dimensional blur of `n` samples of 4 channels spaced `step` apart (premultiplied
// channels are blurred independently). Small sigmas use an exact Gaussian kernel; larger ones
// three box passes, which approximate a Gaussian closely at a cost independent of sigma.
void blurLine(const uint8_t* src, uint8_t* dst, int n, int step, double sigma, bool clampEdges, int firstChannel,
              std::vector<double>& kernel, std::vector<float>& work, std::vector<float>& tmp) {
    auto sample = [&](int i, int ch) -> float {
        if (i < 0 || i >= n) {
            if (!clampEdges) return 0;
            i = std::clamp(i, 0, n - 1);
        }
        return src[size_t(i) * step + ch];
    };
    if (sigma < 2.5) {
        int radius = int(std::ceil(sigma * 3));
        kernel.assign(size_t(2 * radius + 1), 0);
        double sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += kernel[size_t(k + radius)] = std::exp(-k * k / (2 * sigma * sigma));
        for (auto& v : kernel) v /= sum;
        for (int i = 0; i < n; ++i) {
            for (int ch = firstChannel; ch < 4; ++ch) {
                double acc = 0;
                for (int k = -radius; k <= radius; ++k) acc += kernel[size_t(k + radius)] * sample(i + k, ch);
                dst[size_t(i) * step + ch] = uint8_t(std::clamp(std::lround(acc), 0L, 255L));
            }
        }
        return;
    }
    // Box sizes for three passes whose variance adds up to sigma².
    double wIdeal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    int m = int(std::lround((12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3 * 3) / (-4.0 * wl - 4)));
    int pad = 3 * (wu / 2) + 1;
    int len = n + 2 * pad;
    work.resize(size_t(len));
    tmp.resize(size_t(len));
    for (int ch = firstChannel; ch < 4; ++ch) {
        // The samples, with the edges' values (or zeros) beyond them.
        const float before = sample(-1, ch), after = sample(n, ch);
        std::fill(work.begin(), work.begin() + pad, before);
        for (int i = 0; i < n; ++i) work[size_t(i + pad)] = src[size_t(i) * step + ch];
        std::fill(work.begin() + pad + n, work.end(), after);
        for (int pass = 0; pass < 3; ++pass) {
            int r = ((pass < m) ? wl : wu) / 2;
            float inv = 1.0f / float(2 * r + 1);
            double acc = 0;
            auto at = [&](int i) -> float {
                return (i < 0 || i >= len) ? (clampEdges ? work[size_t(std::clamp(i, 0, len - 1))] : 0.0f)
                                           : work[size_t(i)];
            };
            for (int k = -r; k <= r; ++k) acc += at(k);
            // Where the window lies inside the samples, both ends are read without bounds tests;
            // the sums are the same, in the same order, as at the ends.
            const int inner = std::min(r, len), innerEnd = std::max(inner, len - r - 1);
            for (int i = 0; i < inner; ++i) {
                tmp[size_t(i)] = float(acc) * inv;
                acc += at(i + r + 1) - at(i - r);
            }
            const float* w = work.data();
            float* t = tmp.data();
            for (int i = inner; i < innerEnd; ++i) {
                t[i] = float(acc) * inv;
                acc += w[i + r + 1] - w[i - r];
            }
            for (int i = innerEnd; i < len; ++i) {
                tmp[size_t(i)] = float(acc) * inv;
                acc += at(i + r + 1) - at(i - r);
            }
            std::swap(work, tmp);
        }
        // Rounded half away from zero and clamped to a byte, as lround and a clamp would.
        for (int i = 0; i < n; ++i) {
            const float v = work[size_t(i + pad)];
            dst[size_t(i) * step + ch] = v < 0.5f ? 0 : v >= 254.5f ? 255 : uint8_t(double(v) + 0.5);
        }
    }
}

// The smallest box holding every pixel that is not all zero; empty when there is none.
PixelBox inkBox(const uint8_t* d, int w, int h, int stride) {
    auto row = [&](int y) { return reinterpret_cast<const uint32_t*>(d + std::ptrdiff_t(y) * stride); };
    auto blank = [&](int y) {
        const uint32_t* p = row(y);
        for (int x = 0; x < w; ++x)
            if (p[x]) return false;
        return true;
    };
    int top = 0, bottom = h;
    while (top < h && blank(top)) ++top;
    if (top == h) return {};
    while (blank(bottom - 1)) --bottom;
    int left = w, right = 0;
    for (int y = top; y < bottom; ++y) {
        const uint32_t* p = row(y);
        for (int x = 0; x < left; ++x)
            if (p[x]) {
                left = x;
                break;
            }
        for (int x = w - 1; x >= right; --x)
            if (p[x]) {
                right = x + 1;
                break;
            }
    }
    return {left, top, right, bottom};
}

// What one blur works on: `ink` holds every pixel that is not all zero, and `area` is `ink` grown
// by more than the blur's reach on each side, within the image. Outside `area` the blur of the
// whole image is transparent, as the pixels are.
struct BlurWork {
    uint8_t* data = nullptr;
    int stride = 0;
    PixelBox ink, area;
    double sigmaX = 0, sigmaY = 0;
    bool clampEdges = false;
    int firstChannel = 0;
};

BlurWork blurWork(Image& image, double sigmaX, double sigmaY, bool clampEdges, BlurChannels channels) {
    BlurWork work;
    work.sigmaX = boundedBlurSigma(sigmaX);
    work.sigmaY = boundedBlurSigma(sigmaY);
    work.clampEdges = clampEdges;
    work.firstChannel = channels == BlurChannels::alpha ? 3 : 0;
    work.data = image.data();
    work.stride = image.stride();
    const int w = image.width(), h = image.height();
    work.ink = inkBox(work.data, w, h, work.stride);
    if (work.ink.isEmpty()) return work;
    // Past the ink, a line's blur is run from a transparent pixel on as the whole line's is from
    // the ink's side of it: the same sums in the same order. One pixel more than the reach keeps
    // such a pixel at each cut side.
    const int across = work.sigmaX > 0.01 ? blurReach(work.sigmaX) + 1 : 0;
    const int down = work.sigmaY > 0.01 ? blurReach(work.sigmaY) + 1 : 0;
    work.area = {std::max(work.ink.left - across, 0), std::max(work.ink.top - down, 0),
                 std::min(work.ink.right + across, w), std::min(work.ink.bottom + down, h)};
    return work;
}

// Blurs the ink's rows [top, bottom) across, within the area's columns. A row equal to the one
// before it blurs to the same pixels, which are copied instead: a shadow's mask is mostly runs of
// equal rows (empty margins, straight sides).
void blurRows(const BlurWork& work, int top, int bottom) {
    const int n = work.area.width();
    const std::size_t bytes = std::size_t(n) * 4;
    std::vector<double> kernel;
    std::vector<float> line, tmp;
    std::vector<uint8_t> row(bytes), previous(bytes);
    for (int y = top; y < bottom; ++y) {
        uint8_t* pixels = work.data + std::ptrdiff_t(y) * work.stride + std::ptrdiff_t(work.area.left) * 4;
        std::memcpy(row.data(), pixels, bytes);
        if (y > top && row == previous) {
            std::memcpy(pixels, pixels - work.stride, bytes);
            continue;
        }
        blurLine(row.data(), pixels, n, 4, work.sigmaX, work.clampEdges, work.firstChannel, kernel, line, tmp);
        std::swap(row, previous);
    }
}

// Columns are read and written a tile at a time: a tile's pixels of one row lie side by side.
constexpr int kColumnTile = 16;

// Blurs the area's columns [left, right) down. A column equal to the one before it is given that
// one's result.
void blurColumns(const BlurWork& work, int left, int right) {
    const int h = work.area.height();
    const std::size_t bytes = std::size_t(h) * 4;
    std::vector<double> kernel;
    std::vector<float> line, tmp;
    std::vector<uint32_t> columns(std::size_t(kColumnTile) * h), blurred(std::size_t(kColumnTile) * h);
    std::vector<uint32_t> lastColumn(h), lastBlurred(h);
    bool haveLast = false;
    auto rowAt = [&](int y, int x) {
        return reinterpret_cast<uint32_t*>(work.data + std::ptrdiff_t(work.area.top + y) * work.stride) + x;
    };
    for (int x0 = left; x0 < right; x0 += kColumnTile) {
        const int tile = std::min(kColumnTile, right - x0);
        for (int y = 0; y < h; ++y) {
            const uint32_t* p = rowAt(y, x0);
            for (int t = 0; t < tile; ++t) columns[std::size_t(t) * h + std::size_t(y)] = p[t];
        }
        for (int t = 0; t < tile; ++t) {
            uint32_t* column = &columns[std::size_t(t) * h];
            uint32_t* out = &blurred[std::size_t(t) * h];
            const uint32_t* before = t > 0 ? column - h : haveLast ? lastColumn.data() : nullptr;
            const uint32_t* beforeOut = t > 0 ? out - h : lastBlurred.data();
            if (before && std::memcmp(column, before, bytes) == 0) {
                std::memcpy(out, beforeOut, bytes);
                continue;
            }
            blurLine(reinterpret_cast<const uint8_t*>(column), reinterpret_cast<uint8_t*>(out), h, 4, work.sigmaY,
                     work.clampEdges, work.firstChannel, kernel, line, tmp);
        }
        std::memcpy(lastColumn.data(), &columns[std::size_t(tile - 1) * h], bytes);
        std::memcpy(lastBlurred.data(), &blurred[std::size_t(tile - 1) * h], bytes);
        haveLast = true;
        for (int y = 0; y < h; ++y) {
            uint32_t* p = rowAt(y, x0);
            for (int t = 0; t < tile; ++t) p[t] = blurred[std::size_t(t) * h + std::size_t(y)];
        }
    }
}

// Premultiplied colour channels must not exceed alpha after rounding.
void clampToAlpha(const BlurWork& work, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(work.data + std::ptrdiff_t(y) * work.stride);
        for (int x = work.area.left; x < work.area.right; ++x) {
            uint32_t a = p[x] >> 24;
            uint32_t r = std::min((p[x] >> 16) & 0xff, a), g = std::min((p[x] >> 8) & 0xff, a),
                     b = std::min(p[x] & 0xff, a);
            p[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

enum class BlurThreads { calling, painting };

// Blurs the work's area: rows, then columns, then the clamp, each split between the painting
// threads when asked for. Every part reads and writes only its own lines.
void blurArea(const BlurWork& work, BlurThreads threads) {
    if (work.ink.isEmpty()) return;
    // Parts of fewer lines than this cost more to hand out than they spare.
    constexpr int kMinPartLines = 64;
    auto split = [&](int from, int to, int unit, const auto& step) {
        const int lines = to - from;
        const int parts =
            threads == BlurThreads::painting ? std::clamp(lines / kMinPartLines, 1, 2 * DisplayList::threads()) : 1;
        if (parts == 1) return step(from, to);
        const int units = (lines + unit - 1) / unit;
        DisplayList::runOnPaintingThreads(parts, [&](int part) {
            const int a = from + std::min(units * part / parts * unit, lines);
            const int b = from + std::min(units * (part + 1) / parts * unit, lines);
            if (a < b) step(a, b);
        });
    };
    if (work.sigmaX > 0.01) split(work.ink.top, work.ink.bottom, 1, [&](int a, int b) { blurRows(work, a, b); });
    if (work.sigmaY > 0.01)
        split(work.area.left, work.area.right, kColumnTile, [&](int a, int b) { blurColumns(work, a, b); });
    split(work.area.top, work.area.bottom, 1, [&](int a, int b) { clampToAlpha(work, a, b); });
}

// Layer blurs kept with the pixels each read, for a layer painted again with the same pixels (a
// frosted window over a page that did not change). A layer's pixels are kept only once blurs of
// its size and ink have followed one another, and after one changed, not for a few blurs more:
// a moving layer would copy them in every frame for nothing.
class LayerBlurs {
public:
    static LayerBlurs& shared() {
        static LayerBlurs blurs;
        return blurs;
    }

    struct Key {
        int width = 0, height = 0;
        PixelBox ink;
        double sigma = 0;
        bool operator==(const Key& o) const {
            return width == o.width && height == o.height && ink.left == o.ink.left && ink.top == o.ink.top &&
                   ink.right == o.ink.right && ink.bottom == o.ink.bottom && sigma == o.sigma;
        }
    };

    // Writes the result kept for `key` into the work's area when the ink's pixels are those it
    // read; says whether it did.
    bool restore(const Key& key, const BlurWork& work) {
        std::shared_ptr<const Kept> kept;
        {
            std::lock_guard lock(mutex_);
            Slot* slot = find(key);
            if (!slot || !slot->kept) return false;
            kept = slot->kept;
        }
        const std::size_t inkBytes = std::size_t(work.ink.width()) * 4;
        for (int y = work.ink.top; y < work.ink.bottom; ++y)
            if (std::memcmp(rowOf(work, work.ink, y), &kept->source[std::size_t(y - work.ink.top) * inkBytes],
                            inkBytes) != 0) {
                changed(key);
                return false;
            }
        const std::size_t areaBytes = std::size_t(work.area.width()) * 4;
        for (int y = work.area.top; y < work.area.bottom; ++y)
            std::memcpy(rowOf(work, work.area, y), &kept->blurred[std::size_t(y - work.area.top) * areaBytes],
                        areaBytes);
        ++reused_;
        return true;
    }

    // Whether the pixels of a blur of `key` about to be made are to be kept; notes the blur.
    bool wantsKept(const Key& key) {
        std::lock_guard lock(mutex_);
        Slot* slot = find(key);
        if (!slot) {
            slots_.push_back({key});
            if (slots_.size() > kMaxSlots) slots_.erase(slots_.begin());
            return false;
        }
        if (slot->wait > 0) {
            --slot->wait;
            return false;
        }
        return double(keptBytes(key)) <= kMaxBytes / 2;
    }

    // Keeps `source` (the ink's pixels before the blur) with the area's blurred pixels.
    void keep(const Key& key, std::vector<uint8_t> source, const BlurWork& work) {
        auto kept = std::make_shared<Kept>();
        kept->source = std::move(source);
        const std::size_t areaBytes = std::size_t(work.area.width()) * 4;
        kept->blurred.resize(areaBytes * std::size_t(work.area.height()));
        for (int y = work.area.top; y < work.area.bottom; ++y)
            std::memcpy(&kept->blurred[std::size_t(y - work.area.top) * areaBytes], rowOf(work, work.area, y),
                        areaBytes);
        std::lock_guard lock(mutex_);
        Slot* slot = find(key);
        if (!slot) return;
        slot->kept = std::move(kept);
        // The newest last; the oldest results go first past the bytes allowed.
        std::rotate(slot, slot + 1, slots_.data() + slots_.size());
        std::size_t bytes = 0;
        for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
            if (!it->kept) continue;
            bytes += it->kept->source.size() + it->kept->blurred.size();
            if (double(bytes) > kMaxBytes) it->kept.reset();
        }
    }

    void forget() {
        std::lock_guard lock(mutex_);
        slots_.clear();
    }

    std::uint64_t reused() const { return reused_; }

private:
    static constexpr std::size_t kMaxSlots = 4;
    static constexpr double kMaxBytes = 24 << 20;
    static constexpr int kWaitAfterChange = 8;

    struct Kept {
        std::vector<uint8_t> source;  // the ink's pixels, row after row
        std::vector<uint8_t> blurred; // the area's, the same way
    };
    struct Slot {
        Key key;
        std::shared_ptr<const Kept> kept;
        int wait = 0; // blurs of this key to come whose pixels are not kept
    };

    // About what keeping a blur of `key` holds: the ink's pixels and as many blurred ones.
    static std::size_t keptBytes(const Key& key) {
        return std::size_t(key.ink.width()) * std::size_t(key.ink.height()) * 4 * 2;
    }
    static uint8_t* rowOf(const BlurWork& work, const PixelBox& box, int y) {
        return work.data + std::ptrdiff_t(y) * work.stride + std::ptrdiff_t(box.left) * 4;
    }
    Slot* find(const Key& key) {
        for (Slot& slot : slots_)
            if (slot.key == key) return &slot;
        return nullptr;
    }
    void changed(const Key& key) {
        std::lock_guard lock(mutex_);
        if (Slot* slot = find(key)) {
            slot->kept.reset();
            slot->wait = kWaitAfterChange;
        }
    }

    std::mutex mutex_;
    std::vector<Slot> slots_; // the oldest first
    std::atomic<std::uint64_t> reused_{0};
};

} // namespace

double boundedBlurSigma(double sigma) {
    constexpr double kMaxSigma = 1000;
    return std::isfinite(sigma) ? std::min(sigma, kMaxSigma) : 0;
}

int blurReach(double sigma) {
    if (!(sigma > 0.01)) return 0;
    sigma = boundedBlurSigma(sigma);
    if (sigma < 2.5) return static_cast<int>(std::ceil(sigma * 3)) + 1;
    int lower = static_cast<int>(std::floor(std::sqrt(12 * sigma * sigma / 3 + 1)));
    if (lower % 2 == 0) --lower;
    return 3 * ((lower + 2) / 2) + 1;
}

void blurImageInPlace(Image& image, double sigmaX, double sigmaY, bool clampEdges, BlurChannels channels) {
    if (image.isNull()) return;
    blurArea(blurWork(image, sigmaX, sigmaY, clampEdges, channels), BlurThreads::calling);
    image.markDirty();
}

Image blurImage(const Image& source, double sigmaX, double sigmaY, bool clampEdges) {
    Image copy = source.clone();
    blurImageInPlace(copy, sigmaX, sigmaY, clampEdges);
    return copy;
}

void blurLayerInPlace(Image& image, double sigma) {
    if (image.isNull()) return;
    const BlurWork work = blurWork(image, sigma, sigma, true, BlurChannels::all);
    if (work.ink.isEmpty()) return;
    LayerBlurs& blurs = LayerBlurs::shared();
    const LayerBlurs::Key key{image.width(), image.height(), work.ink, work.sigmaX};
    if (!blurs.restore(key, work)) {
        std::vector<uint8_t> source;
        const bool keep = blurs.wantsKept(key);
        if (keep) {
            const std::size_t inkBytes = std::size_t(work.ink.width()) * 4;
            source.resize(inkBytes * std::size_t(work.ink.height()));
            for (int y = work.ink.top; y < work.ink.bottom; ++y)
                std::memcpy(&source[std::size_t(y - work.ink.top) * inkBytes],
                            work.data + std::ptrdiff_t(y) * work.stride + std::ptrdiff_t(work.ink.left) * 4, inkBytes);
        }
        blurArea(work, BlurThreads::painting);
        if (keep) blurs.keep(key, std::move(source), work);
    }
    image.markDirty();
}

void forgetLayerBlurs() { LayerBlurs::shared().forget(); }

std::uint64_t layerBlursReused() { return LayerBlurs::shared().reused(); }

} // namespace toolkit
