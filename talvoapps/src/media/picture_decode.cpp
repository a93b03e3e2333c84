/*
 * Reads the size of encoded pictures and makes PNG or JPEG copies of them, checking the pixel
 * count before a full decode. For PNG copies, scaledPngs decodes once at the widest width asked
 * for, using libjpeg for JPEG data and gdk-pixbuf for the rest, and copyOf derives each copy from
 * those RGBA rows. Separately, fitJpeg shrinks a picture file through gdk-pixbuf and writes the
 * result as a new file. Library failures are turned into base::Error values, and the calls share
 * no state.
 */
#include "talvoapps/src/media/picture_decode.h"

#include "toolkit/painting/png_encoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>

#include <csetjmp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <vector>

namespace talvoapps {

namespace {

// Small pieces let a caller stop early: when the size is found in the first piece, the rest of the
// picture is never parsed.
constexpr std::size_t kFeed = 16 * 1024;

// Filled in by onSizePrepared while the loader is written to or closed, and read between those
// calls by the code that drives the loader.
struct SizeWatch {
    PictureSize size;
    bool known = false;
    int targetWidth = 0; // asks the loader to decode at this width when set
    bool refused = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* watch = static_cast<SizeWatch*>(data);
    watch->size = {width, height};
    watch->known = true;
    // Multiplied in 64 bits, since 50000 × 50000 is 2.5 billion and overflows a 32-bit int.
    if (static_cast<std::int64_t>(width) * height > PictureDecode::kMaxPixels) {
        watch->refused = true;
        // Asking for a single pixel keeps the loader from preparing a full-size picture before the
        // feed loop sees `refused` and stops. The true size stays in the watch for the error
        // message.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
        return;
    }
    if (watch->targetWidth > 0 && width > 0) {
        // Keeps the proportions: 4000 × 3000 at a target of 200 gives 150. A strip of 10000 × 3
        // would come to 0, so the height is held to at least 1.
        const int height2 =
            std::max(1, static_cast<int>(static_cast<std::int64_t>(height) * watch->targetWidth / width));
        gdk_pixbuf_loader_set_size(loader, watch->targetWidth, height2);
    }
}

struct Loader {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeWatch watch;
    bool closed = false;
    // The signal keeps the address of `watch`, so a Loader has to stay where it was built; the
    // deleted copy operations also rule out moving it.
    Loader() { g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &watch); }
    ~Loader() {
        // gdk-pixbuf expects a loader to be closed before its last reference goes, also when
        // feeding stopped halfway. An error at this point is dropped.
        close();
        g_object_unref(loader);
    }
    /// Ends the data (a loader holds back a small picture until then); the error when it fails.
    std::optional<std::string> close() {
        // A second call reports no error even if the first one failed, so the first result is the
        // one to keep.
        if (closed) return std::nullopt;
        closed = true;
        GError* error = nullptr;
        if (gdk_pixbuf_loader_close(loader, &error)) return std::nullopt;
        std::string message = error ? error->message : "the picture does not decode";
        g_clear_error(&error);
        return message;
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    /// Feeds the bytes in pieces until `enough` says so or they run out; the error of a failed write.
    template <typename Enough>
    std::optional<std::string> feed(std::string_view bytes, Enough enough) {
        // The test comes before each piece, so nothing more is written once `enough` holds. 40000
        // bytes go in as 16384, 16384 and 7232. Empty input writes nothing and reports no error
        // here; the failure shows at close.
        for (std::size_t at = 0; at < bytes.size() && !enough(); at += kFeed) {
            const std::size_t n = std::min(kFeed, bytes.size() - at);
            GError* error = nullptr;
            if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &error)) {
                std::string message = error ? error->message : "the picture does not decode";
                g_clear_error(&error);
                return message;
            }
        }
        return std::nullopt;
    }
};

/// RGBA rows of `width` × `height` pixels as PNG bytes.
base::Result<std::string> pngOfRgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
    // The encoder reports failure by throwing; callers here expect a Result, so the exception ends
    // at this point.
    try {
        // Copies are written once and read often: a fast level with the Paeth filter keeps them
        // small enough and their writing short.
        std::vector<std::uint8_t> png =
            toolkit::encodePng(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                               {.filter = toolkit::PngFilter::Paeth, .level = 1});
        return std::string(png.begin(), png.end());
    } catch (const std::exception& failure) {
        return base::Error(failure.what());
    }
}

/// The pixels of a pixbuf as RGBA rows.
std::optional<std::vector<std::uint8_t>> rgbaOf(const GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows may be padded, so each is found by the stride rather than by width times channels: 5
    // pixels of 3 bytes take 15 bytes, but the stride may be 16. The output rows have no padding.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) return std::nullopt;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            out[x * 4] = row[x * channels];
            out[x * 4 + 1] = row[x * channels + 1];
            out[x * 4 + 2] = row[x * channels + 2];
            // A picture without an alpha channel becomes fully opaque.
            out[x * 4 + 3] = channels == 4 ? row[x * channels + 3] : 255;
        }
    }
    return rgba;
}

struct JpegFailure {
    // Has to stay the first member: onJpegError gets a pointer to the manager and casts it to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

void onJpegError(j_common_ptr info) {
    // The message is formatted before the jump, because the landing point destroys the
    // decompressor it is taken from.
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    // libjpeg requires that error_exit does not return, and its default handler ends the process.
    // The jump lands in decodeJpegAtLeast, whose frame is still active.
    std::longjmp(failure->jump, 1);
}

/// A decoded picture as RGBA rows, before its copies are made.
struct Decoded {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
    PictureSize full; // the picture's own size
};

/// A JPEG decoded by the DCT at the smallest eighth that is still at least `width` wide.
base::Result<Decoded> decodeJpegAtLeast(std::string_view bytes, int width) {
    // Zeroed so that jpeg_destroy_decompress finds a null memory manager and does nothing with it
    // if creation itself fails.
    jpeg_decompress_struct info{};
    JpegFailure failure;
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // errors through it.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = onJpegError;
    Decoded out;
    // Returns 0 when first reached and 1 when onJpegError jumps back, so a failure in the libjpeg
    // calls below ends in this block.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return base::Error(failure.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    out.full = {static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
    // Only the header has been read here, so an oversized picture is turned away before its rows
    // are allocated.
    if (base::Status pixelsOk = PictureDecode::checkPixels(out.full); !pixelsOk) {
        jpeg_destroy_decompress(&info);
        return pixelsOk.error();
    }
    info.scale_denom = 8;
    info.scale_num = 8;
    // For a picture 4000 wide and a width of 900, 1/8 gives 500 and 2/8 gives 1000, so 2/8 is
    // used. When even 8/8 is too narrow the scale stays at full size and copyOf enlarges.
    for (unsigned num = 1; num <= 8; ++num)
        if (static_cast<std::int64_t>(out.full.width) * num / 8 >= width) {
            info.scale_num = num;
            break;
        }
    // This format of libjpeg-turbo writes four bytes a pixel with opaque alpha, matching Decoded.
    // Such settings belong after jpeg_read_header, which sets defaults, and before
    // jpeg_start_decompress.
    info.out_color_space = JCS_EXT_RGBA;
    // The copy is resampled afterwards: the fast transform and plain upsampling lose nothing seen.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    // The output size is final only after jpeg_start_decompress, and it sets the length of the
    // buffer and of each row.
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
    // each time.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgba.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

/// Any other picture through gdk-pixbuf, decoded at `width`.
base::Result<Decoded> decodeAt(std::string_view bytes, int width) {
    Loader reading;
    reading.watch.targetWidth = width;
    if (std::optional<std::string> failed = reading.feed(bytes, [&] { return reading.watch.refused; }))
        return base::Error(*failed);
    // Tested ahead of other errors so that the caller hears about the pixel limit. checkPixels
    // applies the same limit as the signal handler, so it does return an error here.
    if (reading.watch.refused) return PictureDecode::checkPixels(reading.watch.size).error();
    const std::optional<std::string> failed = reading.close();
    // A small amount of data may be held back until close, so the size can become known, and be
    // refused, only now.
    if (reading.watch.refused) return PictureDecode::checkPixels(reading.watch.size).error();
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(reading.loader);
    // A picture cut short fails at close and is rejected, even if the loader already holds some of
    // its pixels.
    if (failed || !pixbuf) return base::Error(failed.value_or("the picture does not decode"));
    std::optional<std::vector<std::uint8_t>> rgba = rgbaOf(pixbuf);
    if (!rgba) return base::Error("unsupported pixel layout");
    // The pixbuf belongs to the loader and goes with it on return, which is why its pixels were
    // copied out first.
    return Decoded{std::move(*rgba), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), reading.watch.size};
}

/// The copy `width` wide (height in proportion to the picture's own) of a decoded picture.
base::Result<std::string> copyOf(const Decoded& decoded, int width) {
    // The height comes from the picture's own size because decoding rounds. A JPEG of 1000 × 101
    // decoded at 4/8 is 500 × 51, while its copy at 500 is 50 high, so it still passes through the
    // scaling below.
    const int height = std::max(
        1, static_cast<int>(static_cast<std::int64_t>(decoded.full.height) * width / std::max(decoded.full.width, 1)));
    if (decoded.width == width && decoded.height == height) return pngOfRgba(decoded.rgba, width, height);
    // The pixbuf only borrows the rows, with no function to free them, so `decoded` must outlive
    // it. The scaled picture has its own pixels.
    GdkPixbuf* source = gdk_pixbuf_new_from_data(decoded.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, decoded.width,
                                                 decoded.height, decoded.width * 4, nullptr, nullptr);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(source);
    if (!scaled) return base::Error("the picture could not be scaled");
    std::optional<std::vector<std::uint8_t>> rgba = rgbaOf(scaled);
    g_object_unref(scaled);
    if (!rgba) return base::Error("unsupported pixel layout");
    return pngOfRgba(*rgba, width, height);
}

} // namespace

base::Status PictureDecode::checkPixels(PictureSize size) {
    // A picture of exactly the limit passes; onSizePrepared draws the line at the same place.
    if (static_cast<std::int64_t>(size.width) * size.height <= kMaxPixels) return base::Status();
    return base::Error("the picture has " + std::to_string(size.width) + "\u00d7" + std::to_string(size.height) +
                       " pixels, more than 100 megapixels");
}

base::Result<PictureSize> PictureDecode::size(std::string_view bytes) {
    Loader reading;
    // Stops at the first piece that reveals the size. A picture over the limit still gets its size
    // here, since the handler records it before refusing.
    if (std::optional<std::string> failed = reading.feed(bytes, [&] { return reading.watch.known; }))
        return base::Error(*failed);
    if (!reading.watch.known) {
        // A small picture may give its size only at close. If it does, an error from close is
        // ignored, as the size is all that is wanted.
        std::optional<std::string> failed = reading.close();
        if (!reading.watch.known) return base::Error(failed.value_or("the picture does not decode"));
    }
    return reading.watch.size;
}

base::Result<std::string> PictureDecode::scaledPng(std::string_view bytes, int width) {
    // One width gives exactly one result, so front() exists.
    return std::move(scaledPngs(bytes, {width}).front());
}

std::vector<base::Result<std::string>> PictureDecode::scaledPngs(std::string_view bytes,
                                                                 const std::vector<int>& widths) {
    std::vector<base::Result<std::string>> copies;
    // Without widths there is no widest one: max_element would return the end, which must not be
    // dereferenced.
    if (widths.empty()) return copies;
    // Widths of 100, 400 and 200 share one decode at 400, so the smaller copies are reduced from
    // it instead of being decoded again.
    const int widest = *std::max_element(widths.begin(), widths.end());
    // JPEG data begins with the bytes FF D8; the length test keeps the indexing within short
    // input.
    const bool jpeg = bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xD8;
    const base::Result<Decoded> decoded = jpeg ? decodeJpegAtLeast(bytes, widest) : decodeAt(bytes, widest);
    // Results keep the order of `widths`, one for each. A failed decode is repeated for every
    // width, while a failed copy affects only its own entry.
    for (int width : widths)
        copies.push_back(decoded ? copyOf(decoded.value(), width) : base::Result<std::string>(decoded.error()));
    return copies;
}

std::optional<PictureSize> PictureDecode::fitted(PictureSize size, std::optional<double> maxWidth,
                                                 std::optional<double> maxHeight) {
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    double scale = 1;
    // Absent, zero or negative limits do not count. For 4000 × 3000 within 1000 × 1000 the scales
    // are 0.25 and 0.33; the smaller wins and gives 1000 × 750.
    if (maxWidth && *maxWidth > 0 && size.width > *maxWidth) scale = std::min(scale, *maxWidth / size.width);
    if (maxHeight && *maxHeight > 0 && size.height > *maxHeight) scale = std::min(scale, *maxHeight / size.height);
    if (scale >= 1) return std::nullopt;
    // Rounding down keeps the result within the limits, and the minimum of 1 keeps a thin strip
    // from vanishing: 5000 × 2 at a scale of 0.2 gives 1000 × 1.
    return PictureSize{std::max(1, static_cast<int>(std::floor(size.width * scale))),
                       std::max(1, static_cast<int>(std::floor(size.height * scale)))};
}

base::Result<std::optional<std::string>> PictureDecode::fitJpeg(const std::string& path, std::optional<double> maxWidth,
                                                                std::optional<double> maxHeight, int quality,
                                                                const std::string& folder) {
    PictureSize size;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &size.width, &size.height))
        return base::Error("the picture does not decode");
    if (base::Status fits = checkPixels(size); !fits) return fits.error();
    std::optional<PictureSize> target = fitted(size, maxWidth, maxHeight);
    // An empty value inside a successful result means that no smaller copy is needed, which is
    // different from an error.
    if (!target) return std::optional<std::string>();
    GError* error = nullptr;
    // Keeping the aspect ratio is switched off because `target` is already in proportion, and the
    // picture must have exactly the size of the canvas it is laid on.
    GdkPixbuf* scaled = gdk_pixbuf_new_from_file_at_scale(path.c_str(), target->width, target->height, FALSE, &error);
    if (!scaled) {
        std::string text = error ? error->message : "the picture does not decode";
        if (error) g_error_free(error);
        return base::Error(text);
    }
    // JPEG has no transparency: the picture goes over white.
    GdkPixbuf* opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, target->width, target->height);
    if (!opaque) {
        g_object_unref(scaled);
        return base::Error("out of memory");
    }
    gdk_pixbuf_fill(opaque, 0xFFFFFFFF);
    if (gdk_pixbuf_get_has_alpha(scaled))
        gdk_pixbuf_composite(scaled, opaque, 0, 0, target->width, target->height, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
    else gdk_pixbuf_copy_area(scaled, 0, 0, target->width, target->height, opaque, 0, 0);
    g_object_unref(scaled);
    // gdk-pixbuf takes the quality as text and accepts 0 to 100, so 150 is passed as "100".
    const std::string level = std::to_string(std::clamp(quality, 0, 100));
    gchar* buffer = nullptr;
    gsize length = 0;
    const gboolean saved =
        gdk_pixbuf_save_to_buffer(opaque, &buffer, &length, "jpeg", &error, "quality", level.c_str(), nullptr);
    g_object_unref(opaque);
    if (!saved) {
        std::string text = error ? error->message : "the picture could not be written";
        if (error) g_error_free(error);
        return base::Error(text);
    }
    std::string stem = std::filesystem::path(path).stem().string();
    std::optional<std::string> written;
    // For photo.png the names tried are photo_scaled.jpg, photo_scaled_1.jpg and so on up to
    // photo_scaled_999.jpg.
    for (int attempt = 0; attempt < 1000 && !written; ++attempt) {
        std::string out = folder + "/" + stem + "_scaled" + (attempt ? "_" + std::to_string(attempt) : "") + ".jpg";
        // O_EXCL makes testing for the name and creating the file one step, so an existing file is
        // never overwritten, even when two calls run at once. The mode gives access to the owner
        // alone.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a taken name is worth another try; a missing folder or a full disk would fail
            // under the next name too.
            if (errno == EEXIST) continue;
            break;
        }
        // A short write counts as a failure, and the file is then removed so that no cut-off
        // picture stays behind.
        const bool whole = ::write(fd, buffer, length) == static_cast<ssize_t>(length);
        ::close(fd);
        if (!whole) {
            ::unlink(out.c_str());
            break;
        }
        written = out;
    }
    // The loop leaves by break rather than by returning, so the encoded buffer is freed on success
    // and failure alike.
    g_free(buffer);
    if (!written) return base::Error("the scaled picture could not be written");
    return written;
}

} // namespace talvoapps
