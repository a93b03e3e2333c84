#pragma once

// The image sources the image element hands to its picture view beside the image cache's
// `CachedImageProvider`: a local file, an app asset and a blob address. Each reads the picture's
// bytes and gives them to the caller's decoder; a missing file or asset fails the load.

#include "toolkit/painting/image_provider.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// Where a picture's source points once it is confined to what the document may use
/// (`PictureServices::confinedSource`) and resolved as the engine resolves media sources: a
/// network address, a local path, or the name of an app asset.
struct PictureSource {
    bool network = false;
    std::string path;

    /// None when the document may not use the source.
    static std::optional<PictureSource> resolve(std::string_view source);
};

/// A local file. `version` tells apart two states of one file (a drawing's thumbnail after each
/// export), and so do the file's time of change and size, read when the provider is made: a picture
/// kept for the old state is not shown for the new.
class FilePictureProvider final : public toolkit::ImageProvider {
public:
    explicit FilePictureProvider(std::string path, std::int64_t version = 0);
    bool equals(const toolkit::ImageProvider& other) const override;
    std::size_t hash() const override;
    std::string text() const override;
    base::Task<toolkit::Image> load(Decode decode) const override;

private:
    static base::Task<toolkit::Image> loadFile(std::string path, Decode decode);
    std::string path_;
    std::int64_t version_;
    std::int64_t stamp_ = 0; ///< time of change and size of the file, folded
};

/// `base::fileStamp` of a file folded into one number, for picture cache keys (0 when there is no such file).
std::int64_t fileStamp(const std::string& path);

/// An app asset, read through the network layer's asset service.
class AssetPictureProvider final : public toolkit::ImageProvider {
public:
    explicit AssetPictureProvider(std::string name) : name_(std::move(name)) {}
    bool equals(const toolkit::ImageProvider& other) const override;
    std::size_t hash() const override;
    std::string text() const override;
    base::Task<toolkit::Image> load(Decode decode) const override;

    const std::string& name() const { return name_; }

private:
    static base::Task<toolkit::Image> loadAsset(std::string name, Decode decode);
    std::string name_;
};

/// A "blob:" address: an in-page object of a web host, which the desktop has none of.
class BlobPictureProvider final : public toolkit::ImageProvider {
public:
    explicit BlobPictureProvider(std::string address) : address_(std::move(address)) {}
    bool equals(const toolkit::ImageProvider& other) const override;
    std::size_t hash() const override;
    std::string text() const override;
    base::Task<toolkit::Image> load(Decode decode) const override;

private:
    static base::Task<toolkit::Image> fail(std::string address);
    std::string address_;
};

} // namespace talvoapps
