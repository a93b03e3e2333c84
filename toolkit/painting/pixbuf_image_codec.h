#pragma once

// PixbufImageCodec: the program's image codec for layers without a UI (the store builds' artwork):
// gdk-pixbuf decodes, refusing from the header alone an image that declares more pixels than asked,
// and the toolkit's one PNG encoder writes.

#include "base/image_codec.h"
#include "toolkit/painting/png_encoder.h"

namespace toolkit {

/// Artwork is written in the store builds' hot path, six or more images a build: rows filtered
/// against the row above deflate faster and smaller than raw ones, and zlib's fast levels keep most
/// of the size.
inline constexpr PngOptions kArtworkPng{PngFilter::Up, 3};

class PixbufImageCodec final : public base::ImageCodec {
public:
    explicit PixbufImageCodec(PngOptions png = kArtworkPng) : png_(png) {}
    ~PixbufImageCodec() override;

    std::optional<base::RgbaImage> decode(std::string_view bytes, std::size_t mostPixels) const override;
    std::string encodePng(const base::RgbaImage& image,
                          base::PngChannels channels = base::PngChannels::rgba) const override;

private:
    PngOptions png_;
};

} // namespace toolkit
