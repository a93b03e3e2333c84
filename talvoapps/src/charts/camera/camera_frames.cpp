/*
 * Checks camera frames and converts them to and from 32-bit pictures. toImage() first asks
 * usable(), which covers the first plane only, then either copies BGRA pixels or combines luma
 * with chroma. The chroma planes get their own check there, so a short one costs the colour and
 * not the picture. fromImage() goes the other way into three tightly packed planes.
 */
#include "talvoapps/src/charts/camera/camera_frames.h"

#include <algorithm>
#include <cstdint>

namespace talvoapps {

namespace {

// The last row needs no padding, so a stride of 8 with 6 bytes a row and 3 rows needs 8 * 2 + 6 =
// 22 bytes, not 24. The guard comes first because the casts would turn negative values into huge
// ones.
bool holdsRows(const CameraPlane& plane, int rowBytes, int rows) {
    if (!plane.bytes || rowBytes <= 0 || rows <= 0 || plane.bytesPerRow < rowBytes) return false;
    const std::size_t needed = std::size_t(plane.bytesPerRow) * std::size_t(rows - 1) + std::size_t(rowBytes);
    return plane.bytes->size() >= needed;
}

std::uint8_t clampByte(int value) { return std::uint8_t(std::clamp(value, 0, 255)); }

} // namespace

bool CameraFrames::usable(const CameraFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.planes.empty()) return false;
    // The cap keeps width * 4 well inside an int: 16384 * 4 is 65536.
    if (frame.width > 16384 || frame.height > 16384) return false;
    const int rowBytes = frame.format == CameraFrameFormat::bgra8888 ? frame.width * 4 : frame.width;
    return holdsRows(frame.planes[0], rowBytes, frame.height);
}

toolkit::Image CameraFrames::toImage(const CameraFrame& frame) {
    if (!usable(frame)) return {};
    // The pixels start out undefined, so the loops below must write each one.
    toolkit::Image image = toolkit::Image::createUncleared(frame.width, frame.height);
    if (image.isNull()) return image;
    std::uint8_t* out = image.data();
    const int outStride = image.stride();
    const CameraPlane& first = frame.planes[0];
    const auto* y0 = reinterpret_cast<const std::uint8_t*>(first.bytes->data());
    if (frame.format == CameraFrameFormat::bgra8888) {
        for (int y = 0; y < frame.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * std::size_t(outStride));
            const std::uint8_t* in = y0 + std::size_t(y) * std::size_t(first.bytesPerRow);
            for (int x = 0; x < frame.width; ++x)
                row[x] = 0xFF000000u | std::uint32_t(in[4 * x + 2]) << 16 | std::uint32_t(in[4 * x + 1]) << 8 |
                         std::uint32_t(in[4 * x]);
        }
        image.markDirty();
        return image;
    }
    // Halves round up so that an odd last column or row has a chroma sample: width 5 gives 3
    // samples, and x = 4 reads index 2.
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    const bool colour = frame.planes.size() >= 3 && holdsRows(frame.planes[1], chromaWidth, chromaHeight) &&
                        holdsRows(frame.planes[2], chromaWidth, chromaHeight);
    for (int y = 0; y < frame.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * std::size_t(outStride));
        const std::uint8_t* luma = y0 + std::size_t(y) * std::size_t(first.bytesPerRow);
        const std::uint8_t* u = nullptr;
        const std::uint8_t* v = nullptr;
        if (colour) {
            u = reinterpret_cast<const std::uint8_t*>(frame.planes[1].bytes->data()) +
                std::size_t(y / 2) * std::size_t(frame.planes[1].bytesPerRow);
            v = reinterpret_cast<const std::uint8_t*>(frame.planes[2].bytes->data()) +
                std::size_t(y / 2) * std::size_t(frame.planes[2].bytesPerRow);
        }
        for (int x = 0; x < frame.width; ++x) {
            // The factors are scaled by 256, and the 128 rounds before the shift. Luma 16 gives 0
            // and luma 235 gives (298 * 219 + 128) >> 8 = 255; results beyond that are clamped.
            const int c = luma[x] - 16;
            if (!colour) {
                const std::uint8_t grey = clampByte((298 * c + 128) >> 8);
                row[x] = 0xFF000000u | std::uint32_t(grey) * 0x010101u;
                continue;
            }
            // One chroma sample serves two by two pixels. At 128 both differences are 0, and r, g
            // and b all equal the grey value.
            const int d = u[x / 2] - 128, e = v[x / 2] - 128;
            const std::uint8_t r = clampByte((298 * c + 409 * e + 128) >> 8);
            const std::uint8_t g = clampByte((298 * c - 100 * d - 208 * e + 128) >> 8);
            const std::uint8_t b = clampByte((298 * c + 516 * d + 128) >> 8);
            row[x] = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        }
    }
    image.markDirty();
    return image;
}

// A null picture gives a frame of size 0 without planes, which usable() rejects.
CameraFrame CameraFrames::fromImage(const toolkit::Image& image) {
    CameraFrame frame;
    if (image.isNull()) return frame;
    frame.width = image.width();
    frame.height = image.height();
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    std::string luma(std::size_t(frame.width) * std::size_t(frame.height), '\0');
    std::string u(std::size_t(chromaWidth) * std::size_t(chromaHeight), char(128));
    std::string v(u);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t p = image.pixel(x, y);
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            // White gives ((220 * 255 + 128) >> 8) + 16 = 235 and black gives 16, the range that
            // toImage() stretches again.
            luma[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)] =
                char(clampByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16));
            // Chroma comes from the top left pixel of each two by two block, without averaging.
            if (y % 2 == 0 && x % 2 == 0) {
                const std::size_t at = std::size_t(y / 2) * std::size_t(chromaWidth) + std::size_t(x / 2);
                u[at] = char(clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128));
                v[at] = char(clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128));
            }
        }
    frame.planes.push_back({std::make_shared<const std::string>(std::move(luma)), frame.width});
    frame.planes.push_back({std::make_shared<const std::string>(std::move(u)), chromaWidth});
    frame.planes.push_back({std::make_shared<const std::string>(std::move(v)), chromaWidth});
    return frame;
}

} // namespace talvoapps
