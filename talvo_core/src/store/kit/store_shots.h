#pragma once

// Store screenshots: the seven sizes the stores take, the layout of an app's screenshots in its
// store folder (`store/screenshots/<size id>/NN-<slug>.png`), and the finishing of a captured screen
// into a picture of a size, stretched or inside a plain dark device outline. Finishing takes and
// gives bytes only, so callers run it on a worker thread.

#include "base/image_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct StoreShotSize {
    std::string_view id; ///< also the folder name under `screenshots`
    std::string_view store;
    std::string_view label;
    int width;
    int height;
    double logicalWidth;
    double logicalHeight;
    double pixelRatio;
    double topInset;
    double bottomInset;
    std::string_view platform;
    std::optional<std::string_view> screenshotDisplayType;
    std::optional<std::string_view> playImageType;
    bool required;
    bool preselected;

    /// The seven sizes, in their order.
    static const std::vector<StoreShotSize>& all();
    /// The size of `id`, or none.
    static const StoreShotSize* byId(std::string_view id);
};

/// The screenshots of one store folder (`store` in the kit folder). Caches nothing.
class StoreShotFolder {
public:
    explicit StoreShotFolder(std::string storeFolder) : storeFolder_(std::move(storeFolder)) {}

    /// `<store>/screenshots/<size id>`.
    std::string sizeDir(const StoreShotSize& size) const;
    /// The plain files directly in the size folder whose name ends in ".png" in any case, by file
    /// name; empty when the folder does not exist. Other file-system errors throw.
    std::vector<std::string> list(const StoreShotSize& size) const;
    /// Where the picture of `screen` is written: its existing picture, else the next number. Creates nothing.
    std::string next(const StoreShotSize& size, std::string_view screen) const;
    /// The screen name lower-cased, each run of other characters than a-z and 0-9 as one "-",
    /// without a leading or trailing "-".
    static std::string slug(std::string_view screen);

private:
    std::string storeFolder_;
};

/// An 8-bit colour.
struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

/// Images past this many pixels are not decoded.
inline constexpr std::uint64_t kMostStorePicturePixels = 64'000'000;

enum class Outline { none, device };

class StoreShots {
public:
    /// The device outline's colour.
    static constexpr Rgb kFrame{28, 28, 30};

    /// The PNG (three channels) of a captured screen's pixels finished at the size: stretched onto
    /// white, or inside the outline. Throws `StoreFileFormatError` "not a picture" when the pixels
    /// do not fill `screen`'s width and height, or a sentence naming a size past 64 megapixels.
    static std::string finish(const base::ImageCodec& codec, base::RgbaImage screen, const StoreShotSize& size,
                              Outline outline);
    /// The same from the captured screen as a PNG. Throws `StoreFileFormatError` "not a PNG", or a
    /// sentence naming a size past 64 megapixels.
    static std::string finish(const base::ImageCodec& codec, std::string_view png, const StoreShotSize& size,
                              Outline outline);

    /// 0xRRGGBB as its three bytes.
    static Rgb rgb(std::uint32_t colour);
    /// Paints the pixels of `image` outside a circle of radius `radius` at each corner with `colour`.
    static void roundCorners(base::RgbaImage& image, int radius, Rgb colour);
    /// The decoded PNG, after its header has been checked (see `finish`).
    static base::RgbaImage decode(const base::ImageCodec& codec, std::string_view png);
};

} // namespace talvo_core
