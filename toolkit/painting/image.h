#pragma once

// An ARGB32 pixel surface, premultiplied as Cairo keeps it. Copies share the pixels (a
// reference-counted Cairo image surface); `clone()` makes an independent copy.

#include "base/error.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace toolkit {

struct ColorMatrix;

class Image {
public:
    /// A null image (no pixels).
    Image() = default;
    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    ~Image();

    /// A transparent image of `width` × `height` device pixels (a null image when either ≤ 0).
    static Image create(int width, int height);
    /// Like `create`, but the pixels are left as they are: a reused buffer keeps what was drawn
    /// in it before. For a target whose every pixel is written next (or cleared by a Canvas
    /// made with TargetPixels::clearFirst), saving a pass over the memory.
    static Image createUncleared(int width, int height);
    /// Decodes PNG, JPEG, WebP, GIF (first frame) and the other formats gdk-pixbuf reads.
    static base::Result<Image> decode(std::span<const uint8_t> bytes);
    static base::Result<Image> decode(std::string_view bytes);
    static base::Result<Image> loadFile(const std::string& path);
    /// Takes a new reference to an ARGB32 image surface.
    static Image fromCairoSurface(cairo_surface_t* surface);
    /// Takes over the caller's reference to an ARGB32 image surface.
    struct AdoptSurface {};
    static Image fromCairoSurface(cairo_surface_t* surface, AdoptSurface);
    /// The pixels of `owner` in [left, right) × [top, bottom), clamped to it, as an image that
    /// shares them: a write to either shows in both, and the view holds the owner's pixels alive
    /// (a repaint boundary holding an image another holds paints a new one). Null when nothing is
    /// left.
    static Image view(const Image& owner, int left, int top, int right, int bottom);
    /// Frees the pixel buffers kept for reuse by surfaces created later (large surfaces keep
    /// theirs a while after their image goes).
    static void releasePooledPixels();

    bool isNull() const { return surface_ == nullptr; }
    int width() const;
    int height() const;
    Size size() const { return {double(width()), double(height())}; }
    /// Bytes per row.
    int stride() const;
    /// Premultiplied ARGB32 rows in native byte order; call `markDirty()` after writing.
    uint8_t* data();
    const uint8_t* data() const;
    void markDirty();

    /// The premultiplied pixel, 0xAARRGGBB; 0 outside the image.
    uint32_t pixel(int x, int y) const;
    /// The un-premultiplied colour of a pixel.
    Color colorAt(int x, int y) const;

    /// The pixels as PNG stores them: red, green, blue and alpha bytes, un-premultiplied (as
    /// `colorAt` reads them), rows top to bottom without padding. Empty for a null image.
    std::vector<std::uint8_t> toRgba() const;
    /// PNG bytes of `toRgba()` (`encodePng` in painting/png_encoder.h); empty for a null image.
    std::string encodePng() const;
    base::Status writePng(const std::string& path) const;
    Image clone() const;
    /// Clears every pixel to transparent.
    void clear();

    /// The backing surface for drawing with Cairo; owned by the image.
    cairo_surface_t* cairoSurface() const { return surface_; }

private:
    cairo_surface_t* surface_ = nullptr;
};

/// How two images differ, for golden tests: the number of pixels where some channel differs by
/// more than the tolerance, and the largest channel difference seen. Images of different sizes
/// differ in every pixel of the larger one, with a maximum difference of 255.
struct ImageDifference {
    int differingPixels = 0;
    int maxDelta = 0;
};
ImageDifference compareImages(const Image& a, const Image& b, int tolerance = 0);

/// A new image: `source` blurred by a Gaussian of `sigmaX`/`sigmaY` device pixels; edge pixels
/// clamp (repeat the border) when `clampEdges`, else count as transparent.
Image blurImage(const Image& source, double sigmaX, double sigmaY, bool clampEdges = false);
/// Which channels a blur reads and writes: every one, or the alpha alone (a mask, whose colour
/// channels nothing reads, blurs in a quarter of the time).
enum class BlurChannels { all, alpha };
/// Blurs in place (same options as blurImage). Only the pixels near ink (pixels not all zero)
/// are worked on: the rest stay transparent, as they would blurring the whole.
void blurImageInPlace(Image& image, double sigmaX, double sigmaY, bool clampEdges = false,
                      BlurChannels channels = BlurChannels::all);
/// A sigma as the blurs take it: at most 1000 (beyond that a blur is a flat average anyway, and
/// the cap bounds the work), and 0 for one that is not finite.
double boundedBlurSigma(double sigma);
/// How far, in pixels, a blur of `sigma` pixels (as blurImageInPlace blurs) reads around each
/// pixel: the radius of its kernel, or the three boxes' radii together from 2.5 on.
int blurReach(double sigma);
/// A layer's blur as it is composited: blurImageInPlace with clamped edges, on the painting
/// threads. Pixels equal to those of a recent layer blur of the same size and sigma take that
/// blur's result without blurring again. Any thread.
void blurLayerInPlace(Image& image, double sigma);
/// Forgets the results kept for blurLayerInPlace.
void forgetLayerBlurs();
/// How many layer blurs took a kept result (tests and measurements).
std::uint64_t layerBlursReused();
/// Applies a colour matrix to every pixel in place.
void applyColorMatrix(Image& image, const ColorMatrix& matrix);

} // namespace toolkit
