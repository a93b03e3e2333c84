/*
 * Filters, compresses and frames RGBA pixels as a PNG held in memory. encodePng checks its input,
 * then takes one row at a time through optional RGB packing, filterRow and a running deflate
 * stream, so that only the compressed bytes accumulate. The chunk helper then wraps header,
 * compressed data and end marker with their lengths and checksums. Failures are thrown as
 * base::Exception.
 */
#include "toolkit/painting/png_encoder.h"

#include "base/error.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace toolkit {

namespace {

using Bytes = std::vector<std::uint8_t>;

// One entry per byte value for the reflected CRC-32, built on first use and then shared; the
// static's initialisation is thread-safe. Each entry is the value after eight single-bit steps:
// 128 shifts down to 1 in seven of them, and the eighth yields 0xEDB88320 itself.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    return table;
}

// Takes and returns the raw register, without the inversions at start and end, so that calls can
// be chained over separate pieces of data.
std::uint32_t crcUpdate(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
    const auto& table = crcTable();
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void appendBigEndian(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The length field counts the data alone, while the checksum covers type and data. PNG limits a
// chunk's length to 2^31 - 1, which is tested before anything is appended.
void chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
    if (data.size() > 0x7FFFFFFFu) throw base::Exception("The picture is too large for one PNG chunk.");
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    appendBigEndian(out, pngCrc32(type, data));
}

// Picks the neighbour closest to left + up - upLeft. With 10, 20 and 10 the estimate is 20, so up
// wins. Ties go to left, then up, then upLeft; a decoder repeats this choice, so the order of the
// comparisons must not change.
std::uint8_t paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// Writes `row` filtered against `previous` (the row above, or zeros for the first) into `target`.
void filterRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* target,
               std::size_t rowBytes, std::size_t kPixel) {
    // Differences wrap modulo 256, which a decoder undoes by adding: 5 - 10 is stored as 251.
    // Neighbours are read from the unfiltered rows, never from target, and count as 0 left of the
    // first pixel. kPixel is the distance in bytes to the same channel of the pixel on the left.
    switch (filter) {
    case PngFilter::None: std::memcpy(target, row, rowBytes); return;
    case PngFilter::Sub:
        for (std::size_t i = 0; i < rowBytes; ++i)
            target[i] = static_cast<std::uint8_t>(row[i] - (i >= kPixel ? row[i - kPixel] : 0));
        return;
    case PngFilter::Up:
        for (std::size_t i = 0; i < rowBytes; ++i) target[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
        return;
    case PngFilter::Average:
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= kPixel ? row[i - kPixel] : 0;
            // The sum is formed in int, since it can exceed a byte: 200 and 100 average to 150.
            target[i] = static_cast<std::uint8_t>(row[i] - (left + previous[i]) / 2);
        }
        return;
    case PngFilter::Paeth:
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= kPixel ? row[i - kPixel] : 0;
            const int upLeft = i >= kPixel ? previous[i - kPixel] : 0;
            target[i] = static_cast<std::uint8_t>(row[i] - paeth(left, previous[i], upLeft));
        }
        return;
    }
}

} // namespace

std::uint32_t pngCrc32(std::string_view type, std::span<const std::uint8_t> data) {
    // The register starts with all bits set and is inverted at the end, as the format requires;
    // type and data are run through it as one sequence.
    std::uint32_t crc = 0xFFFFFFFFu;
    crc = crcUpdate(crc, reinterpret_cast<const std::uint8_t*>(type.data()), type.size());
    crc = crcUpdate(crc, data.data(), data.size());
    return ~crc;
}

std::vector<std::uint8_t> encodePng(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    const PngOptions& options) {
    const std::size_t rowBytes = std::size_t{width} * 4;
    const std::size_t needed = rowBytes * height; // at most 2^66 in theory: checked below
    // Dividing back reveals a product that wrapped around, which could otherwise pass the size
    // comparison. A height of 0 skips the division; surplus bytes in rgba are accepted and
    // ignored.
    if ((height != 0 && needed / height != rowBytes) || rgba.size() < needed) {
        throw base::Exception("The picture has too few elements: " + std::to_string(rgba.size()) + " bytes for " +
                              std::to_string(width) + " × " + std::to_string(height) + " pixels.");
    }

    if (options.level < Z_DEFAULT_COMPRESSION || options.level > Z_BEST_COMPRESSION)
        throw base::Exception("The PNG compression level " + std::to_string(options.level) + " is outside -1 to 9.");

    // Each row: its filter type, then the row's bytes filtered against the row above. Without alpha
    // the rows are first packed to three bytes a pixel (the current and the previous row). Rows are
    // deflated as they are filtered, so neither the filtered image nor a worst-case output buffer is
    // ever held whole.
    const bool rgb = options.channels == base::PngChannels::rgb;
    const std::size_t pixelBytes = rgb ? 3 : 4;
    const std::size_t outRowBytes = std::size_t{width} * pixelBytes;
    // Stands in for the row above the first one. PngFilter::None does not read the previous row,
    // so it needs no buffer.
    const Bytes zeros(options.filter == PngFilter::None ? 0 : outRowBytes);
    // Two slots used in turn, because filters compare packed rows with packed rows. Row 4 is
    // written to slot 0 while row 3 still sits in slot 1.
    Bytes packed(rgb ? outRowBytes * 2 : 0);
    Bytes line(outRowBytes + 1);
    // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own
    // allocator.
    z_stream stream{};
    if (deflateInit(&stream, options.level) != Z_OK) throw base::Exception("The picture could not be compressed.");
    Bytes compressed;
    std::uint8_t piece[64 * 1024];
    // Hands one input to zlib and drains the output in pieces. A completely filled piece means
    // more may be waiting, so the loop goes round again. If nothing was left after all, deflate
    // reports Z_BUF_ERROR, which is harmless here: no bytes are appended and the loop ends.
    auto feed = [&](const std::uint8_t* bytes, std::size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = piece;
            stream.avail_out = sizeof(piece);
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                // The stream's memory is zlib's own and has to be released by hand before the
                // exception leaves.
                deflateEnd(&stream);
                throw base::Exception("The picture could not be compressed.");
            }
            compressed.insert(compressed.end(), piece, piece + (sizeof(piece) - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    };
    for (std::uint32_t row = 0; row < height; ++row) {
        // The enumerators equal PNG's filter type numbers, so the value is written as it is.
        line[0] = static_cast<std::uint8_t>(options.filter);
        if (rowBytes) {
            const std::uint8_t* pixels = rgba.data() + row * rowBytes;
            const std::uint8_t* previous = row ? pixels - rowBytes : zeros.data();
            if (rgb) {
                std::uint8_t* current = packed.data() + (row % 2) * outRowBytes;
                for (std::size_t x = 0; x < width; ++x) {
                    current[x * 3] = pixels[x * 4];
                    current[x * 3 + 1] = pixels[x * 4 + 1];
                    current[x * 3 + 2] = pixels[x * 4 + 2];
                }
                previous = row ? packed.data() + ((row + 1) % 2) * outRowBytes : zeros.data();
                pixels = current;
            }
            filterRow(options.filter, pixels, previous, line.data() + 1, outRowBytes, pixelBytes);
        }
        // Without a flush zlib may hold bytes back and find matches across rows; the Z_FINISH call
        // after the loop brings out the rest and the stream's trailer.
        feed(line.data(), line.size(), Z_NO_FLUSH);
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);

    Bytes out;
    // 8 signature bytes, 25 for IHDR (12 of framing and 13 of data), 12 of framing around the
    // compressed data and 12 for the empty IEND.
    out.reserve(8 + 25 + 12 + compressed.size() + 12);
    static constexpr std::uint8_t kSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));

    Bytes header;
    header.reserve(13);
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Depth 8, RGBA (6) or RGB (2), deflate, filter method 0, no interlace.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(rgb ? 2 : 6), 0, 0, 0});
    // PNG requires IHDR first and IEND last. The IDAT call throws if the compressed data exceeds
    // the length limit of one chunk.
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", compressed);
    chunk(out, "IEND", {});
    return out;
}

} // namespace toolkit
