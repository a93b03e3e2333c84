#pragma once

// A ZIP archive read from disk by entry name, for the store audit: only the central directory is
// read when it opens, and an entry is inflated only when asked for, in pieces or whole up to a cap,
// so that a bundle of any size costs little memory. Closed when the object goes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct zip zip_t;

namespace talvo_core {

class BundleArchive {
public:
    /// `FormatError` when the file is not a ZIP archive or cannot be opened.
    explicit BundleArchive(const std::string& path);
    ~BundleArchive();
    BundleArchive(const BundleArchive&) = delete;
    BundleArchive& operator=(const BundleArchive&) = delete;

    /// Every entry name, in archive order.
    std::vector<std::string> names() const;
    bool has(std::string_view name) const;
    /// The whole entry, or none when there is none; `FormatError` naming it when it inflates past
    /// `cap` bytes or cannot be inflated.
    std::optional<std::string> read(std::string_view name, std::size_t cap) const;
    /// Hands the inflated entry to `piece` in order until it returns false; false when there is no
    /// such entry. `FormatError` when it cannot be inflated.
    bool stream(std::string_view name, const std::function<bool(std::string_view piece)>& piece) const;

private:
    std::optional<std::uint64_t> indexOf(std::string_view name) const;

    std::string path_;
    zip_t* archive_ = nullptr;
};

} // namespace talvo_core
