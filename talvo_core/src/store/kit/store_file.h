#pragma once

// What the store kit's JSON files share (`store/listing.json`, `app.json`, `private.json`,
// `pages.json`): a read that refuses what is past 16 MiB, is not JSON or is not an object, and a
// write that replaces the file whole (a temporary file renamed over it), so a crash never leaves
// half a file. Text is written as UTF-8 (non-ASCII not escaped), indented by two blanks, with a
// final line feed.

#include "base/error.h"
#include "base/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

/// The most a store kit file may hold; a larger one is refused unread.
inline constexpr std::size_t kMostStoreFileBytes = 16 * 1024 * 1024;

/// A store kit file that cannot be read as it should be; the message is for the developer.
class StoreFileFormatError final : public base::Exception {
public:
    explicit StoreFileFormatError(const std::string& message) : base::Exception(message) {}
    ~StoreFileFormatError() override;
};

/// The object in the file at `path`, or none when there is no file. Throws `StoreFileFormatError`
/// for a file past the limit or that is not JSON (the reader's error), and with `notObject` when
/// its top value is not an object; other file errors throw `base::Exception`.
std::optional<base::ValueMap> readStoreObject(const std::string& path, std::string_view notObject);

/// Writes `value` to `path` as described above, making the folders on the way; `mode` 0600 for a
/// private file (the default keeps an existing file's mode, 0644 for a new one).
base::Status writeStoreJson(const std::string& path, const base::Value& value, std::optional<unsigned> mode = {});

} // namespace talvo_core
