/*
 * Turns a picture's source into a place to read from, and gives three kinds of source a cache
 * identity and a load. The `equals` and `hash` of a kind rest on the same fields, so that equal
 * providers also hash alike. For a file or an asset, `load` hands its own copy of the path or name
 * to a static coroutine, which reads the bytes, passes them to the caller's decoder and reports
 * failure as an exception; a blob address goes straight to failure.
 */
#include "talvoapps/src/charts/pictures/picture_providers.h"

#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/tags/builders/picture_services.h"

#include "base/files.h"

#include <filesystem>
#include <functional>

namespace talvoapps {

namespace {

// The pointer form of dynamic_cast gives null for another kind of provider, which the `equals`
// methods take as unequal.
template <typename Provider>
const Provider* sameKind(const toolkit::ImageProvider& other) {
    return dynamic_cast<const Provider*>(&other);
}

} // namespace

std::optional<PictureSource> PictureSource::resolve(std::string_view source) {
    // Confinement comes first, so a source the document may not use is never resolved.
    std::optional<std::string> confined = PictureServices::confinedSource(source);
    if (!confined || confined->empty()) return std::nullopt;
    RyxMediaSource resolved = NetworkManager::resolveMediaSrc(*confined);
    if (resolved.path.empty()) return std::nullopt;
    return PictureSource{resolved.isNetwork, std::move(resolved.path)};
}

std::int64_t fileStamp(const std::string& path) {
    const std::optional<base::FileStamp> stamp = base::fileStamp(path);
    if (!stamp) return 0;
    // Mixed in unsigned arithmetic: nanoseconds since the epoch times 31 overflow a signed value.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp->modified) * 31 + stamp->size);
}

// `stamp_` is read through the member, since the parameter has been moved away by then; `path_`
// must stay declared before it.
FilePictureProvider::FilePictureProvider(std::string path, std::int64_t version)
    : path_(std::move(path)), version_(version), stamp_(fileStamp(path_)) {}

bool FilePictureProvider::equals(const toolkit::ImageProvider& other) const {
    const auto* file = sameKind<FilePictureProvider>(other);
    return file && file->path_ == path_ && file->version_ == version_ && file->stamp_ == stamp_;
}
std::size_t FilePictureProvider::hash() const {
    // The shift keeps a version and a stamp of equal value from cancelling each other out in the
    // XOR.
    return std::hash<std::string>()(path_) ^ std::size_t(version_) ^ (std::size_t(stamp_) << 1);
}
std::string FilePictureProvider::text() const { return "FileImage(\"" + path_ + "\")"; }
base::Task<toolkit::Image> FilePictureProvider::load(Decode decode) const { return loadFile(path_, std::move(decode)); }

// Static and given its own path, so that the coroutine doesn't lean on a provider that may be gone
// before it ends.
base::Task<toolkit::Image> FilePictureProvider::loadFile(std::string path, Decode decode) {
    base::Result<std::string> bytes = base::readFile(path);
    if (!bytes) throw base::Exception(bytes.error().message);
    base::Result<toolkit::Image> image = decode(*bytes);
    if (!image) throw base::Exception(image.error().message);
    co_return std::move(*image);
}

bool AssetPictureProvider::equals(const toolkit::ImageProvider& other) const {
    const auto* asset = sameKind<AssetPictureProvider>(other);
    return asset && asset->name_ == name_;
}
std::size_t AssetPictureProvider::hash() const { return std::hash<std::string>()(name_) * 31; }
std::string AssetPictureProvider::text() const { return "AssetImage(" + name_ + ")"; }
base::Task<toolkit::Image> AssetPictureProvider::load(Decode decode) const {
    return loadAsset(name_, std::move(decode));
}

base::Task<toolkit::Image> AssetPictureProvider::loadAsset(std::string name, Decode decode) {
    const NetworkManager::Services& services = NetworkManager::services().get();
    // The asset service may be unset; the check gives an error that names the asset instead of a
    // call to an empty function.
    if (!services.readAsset) throw base::Exception("no asset " + name + " in this app");
    base::Result<std::string> bytes = services.readAsset(name);
    if (!bytes) throw base::Exception(bytes.error().message);
    base::Result<toolkit::Image> image = decode(*bytes);
    if (!image) throw base::Exception(image.error().message);
    co_return std::move(*image);
}

bool BlobPictureProvider::equals(const toolkit::ImageProvider& other) const {
    const auto* blob = sameKind<BlobPictureProvider>(other);
    return blob && blob->address_ == address_;
}
std::size_t BlobPictureProvider::hash() const { return std::hash<std::string>()(address_) * 7; }
std::string BlobPictureProvider::text() const { return "NetworkImage(\"" + address_ + "\")"; }
base::Task<toolkit::Image> BlobPictureProvider::load(Decode) const { return fail(address_); }

base::Task<toolkit::Image> BlobPictureProvider::fail(std::string address) {
    throw base::Exception("no page object " + address + " on this platform");
    // Never reached, but it makes the function a coroutine, whose exception goes into the task
    // instead of straight to the caller of `load`.
    co_return toolkit::Image();
}

} // namespace talvoapps
