#include "talvo_core/src/store/audit/bundle_archive.h"

#include "talvo_core/src/store/proto/format_error.h"

#include <zip.h>

#include <memory>

namespace talvo_core {

namespace {

constexpr std::size_t kInflatePiece = 256 * 1024;

std::string zipReason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return reason;
}

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

BundleArchive::BundleArchive(const std::string& path) : path_(path) {
    int code = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive_) throw FormatError("Not a ZIP archive: " + path + " (" + zipReason(code) + ").");
}

BundleArchive::~BundleArchive() {
    if (archive_) zip_discard(archive_);
}

std::vector<std::string> BundleArchive::names() const {
    std::vector<std::string> names;
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t index = 0; index < count; ++index)
        if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW))
            names.emplace_back(name);
    return names;
}

std::optional<std::uint64_t> BundleArchive::indexOf(std::string_view name) const {
    zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

bool BundleArchive::has(std::string_view name) const { return indexOf(name).has_value(); }

bool BundleArchive::stream(std::string_view name, const std::function<bool(std::string_view piece)>& piece) const {
    std::optional<std::uint64_t> index = indexOf(name);
    if (!index) return false;
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, *index, 0));
    if (!file)
        throw FormatError("Could not read " + std::string(name) + " in " + path_ + " (" + zip_strerror(archive_) +
                          ").");
    std::unique_ptr<char[]> buffer(new char[kInflatePiece]);
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buffer.get(), kInflatePiece);
        if (n < 0)
            throw FormatError("Could not read " + std::string(name) + " in " + path_ + " (" +
                              zip_file_strerror(file.get()) + ").");
        if (n == 0 || !piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) break;
    }
    return true;
}

std::optional<std::string> BundleArchive::read(std::string_view name, std::size_t cap) const {
    std::string bytes;
    bool tooLarge = false;
    bool found = stream(name, [&](std::string_view piece) {
        if (piece.size() > cap - bytes.size()) {
            tooLarge = true;
            return false;
        }
        bytes.append(piece);
        return true;
    });
    if (tooLarge) throw FormatError(std::string(name) + " in the bundle inflates past " + mebibytes(cap) + ".");
    if (!found) return std::nullopt;
    return bytes;
}

} // namespace talvo_core
