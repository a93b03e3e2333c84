// The image blur works only near the ink, and a layer's blur reuses a recent result: both must
// give the pixels a blur of the whole image gives.

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {
namespace {

void setPixel(Image& image, int x, int y, std::uint32_t p) {
    reinterpret_cast<std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride())[x] = p;
}

/// Opaque and half-transparent noise (premultiplied) in the box [left, right) × [top, bottom).
void paintNoise(Image& image, int left, int top, int right, int bottom, std::uint32_t seed) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t a = (seed >> 24) & 1 ? 255 : 128;
            const std::uint32_t r = ((seed >> 8) & 0xff) * a / 255, g = ((seed >> 16) & 0xff) * a / 255;
            setPixel(image, x, y, a << 24 | r << 16 | g << 8 | (a / 2));
        }
    image.markDirty();
}

TEST(ImageBlur, BlurringNearTheInkGivesTheWholeImagesBlur) {
    // The reference is the same image with two specks at opposite corners: its ink then spans the
    // whole image, so every line is blurred whole. The specks lie in rows and columns of their
    // own, farther than the reach from the noise, and are left out of the comparison.
    struct Case {
        std::string name;
        double sigmaX, sigmaY;
        bool clampEdges;
        BlurChannels channels;
        int left, top, right, bottom; // of the noise in a 300 × 260 image
    };
    const std::vector<Case> cases{
        {"small exact kernel", 1.2, 1.2, true, BlurChannels::all, 90, 80, 150, 140},
        {"box passes", 14, 14, true, BlurChannels::all, 100, 90, 170, 150},
        {"box passes, edges transparent", 9, 9, false, BlurChannels::all, 80, 100, 190, 130},
        {"across only", 6, 0, true, BlurChannels::all, 120, 60, 160, 200},
        {"down only", 0, 11, true, BlurChannels::all, 120, 60, 160, 200},
        {"a mask's alpha", 5, 5, false, BlurChannels::alpha, 70, 70, 200, 160},
        {"a large sigma reaching past the image", 40, 40, true, BlurChannels::all, 110, 100, 190, 160},
        {"touching the left and top edges", 7, 7, true, BlurChannels::all, 0, 0, 60, 50},
        {"touching the right and bottom edges", 7, 7, true, BlurChannels::all, 250, 200, 300, 260},
    };
    constexpr int kWidth = 300, kHeight = 260;
    for (const Case& c : cases) {
        Image image = Image::create(kWidth, kHeight);
        paintNoise(image, c.left, c.top, c.right, c.bottom, 7);
        Image marked = image.clone();
        const bool specks = c.left > 0 && c.top > 0 && c.right < kWidth && c.bottom < kHeight;
        if (specks) {
            setPixel(marked, 0, 0, 0xff204060u);
            setPixel(marked, kWidth - 1, kHeight - 1, 0xff604020u);
            marked.markDirty();
        }
        blurImageInPlace(image, c.sigmaX, c.sigmaY, c.clampEdges, c.channels);
        blurImageInPlace(marked, c.sigmaX, c.sigmaY, c.clampEdges, c.channels);
        const int reachX = blurReach(c.sigmaX), reachY = blurReach(c.sigmaY);
        int differing = 0, inked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool nearSpeck =
                    specks && ((x <= reachX && y <= reachY) || (x >= kWidth - 1 - reachX && y >= kHeight - 1 - reachY));
                if (nearSpeck) continue;
                differing += image.pixel(x, y) != marked.pixel(x, y);
                inked += image.pixel(x, y) != 0;
            }
        EXPECT_EQ(differing, 0) << c.name;
        EXPECT_GT(inked, (c.right - c.left) * (c.bottom - c.top)) << c.name << ": the blur spreads";
    }
}

TEST(ImageBlur, ATransparentImageStaysTransparent) {
    Image image = Image::create(64, 64);
    blurImageInPlace(image, 8, 8, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(image.pixel(x, y), 0u);
}

TEST(ImageBlur, ALayerBlurredAgainFollowsEveryChangeOfItsPixels) {
    // A blurred layer painted frame after frame, on one and on four threads: unchanged, it takes
    // the kept result; a change of one pixel, of the sigma or of the size is blurred anew. Each
    // frame must equal the same layer blurred with nothing kept.
    struct Frame {
        std::string name;
        double sigma;
        int size;
        std::uint32_t speck; // one pixel of the layer's content
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 3; ++i) frames.push_back({"unchanged " + std::to_string(i), 6, 200, 0xff102030u});
    frames.push_back({"one pixel changed", 6, 200, 0xff112030u});
    for (int i = 0; i < 12; ++i) frames.push_back({"changed back " + std::to_string(i), 6, 200, 0xff102030u});
    frames.push_back({"another sigma", 7, 200, 0xff102030u});
    frames.push_back({"another size", 6, 180, 0xff102030u});
    frames.push_back({"the first again", 6, 200, 0xff102030u});
    auto paint = [](const Frame& f) {
        Image target = Image::create(f.size, f.size);
        Canvas canvas(target);
        Paint blur;
        blur.imageBlurSigma = f.sigma;
        canvas.saveLayer(std::nullopt, blur);
        for (int i = 0; i < 8; ++i)
            canvas.drawRect(Rect::fromLTWH(20 + i * 15, 30 + i * 9, 30, 12),
                            Paint(Color(0xff000000u | (0x3f5fa0u * (i + 1) & 0xffffffu))));
        canvas.drawRect(Rect::fromLTWH(100, 100, 1, 1), Paint(Color(f.speck)));
        canvas.restore();
        return target;
    };
    for (int threads : {1, 4}) {
        DisplayList::setMaxThreads(threads);
        std::vector<Image> fresh;
        for (const Frame& f : frames) {
            forgetLayerBlurs();
            fresh.push_back(paint(f));
        }
        forgetLayerBlurs();
        const std::uint64_t reusedBefore = layerBlursReused();
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(compareImages(paint(frames[i]), fresh[i]).differingPixels, 0)
                << frames[i].name << " on " << threads;
        EXPECT_GE(layerBlursReused() - reusedBefore, 2u) << "unchanged layers take the kept blur";
    }
    DisplayList::setMaxThreads(0);
    forgetLayerBlurs();
}

} // namespace
} // namespace toolkit
