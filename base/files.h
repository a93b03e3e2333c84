#pragma once

// Files: whole-file reads, atomic and in-place writes, folder creation, and a recursive folder watch.
//
// Errors are finished sentences naming the file and the system's reason
// ("The file /a/b.json could not be written: No space left on device.").

#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace base {

/// The whole content of a regular file.
Result<std::string> readFile(const std::filesystem::path& path);

/// Replaces `path` with `bytes` so that readers see either the old or the new content, never a mix:
/// writes a uniquely named temporary sibling, flushes it to disk, renames it over the target and
/// flushes the folder. On any failure the old file is untouched and the temporary is removed. A new
/// file gets mode 0644; an existing file keeps its mode. A symbolic link is followed: the file it
/// points at is replaced and the link stays.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);
/// As above, but the file gets exactly `mode` (0600 for a private file), checked before the rename;
/// the temporary is private from its creation on.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

/// Writes `bytes` into `path` in place (create or truncate), for small records where a torn write is
/// acceptable.
Status writeFile(const std::filesystem::path& path, std::string_view bytes);

/// One version of a file as its metadata tells it, without reading it: caches of what a file decodes
/// to compare stamps to notice a file changed on disk.
struct FileStamp {
    std::uintmax_t size = 0;   // bytes
    std::int64_t modified = 0; // modification time, ns since the Unix epoch
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The stamp of the regular file at `path` (a symbolic link is followed); none when there is no
/// such file.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

/// Whether the file `info` describes is the very file (the same device and inode) that `name` names
/// in `folder` or in any folder above it: a hard link of that file counts under any name. Callers
/// that refuse the file by its name may skip the look-up for a file of one link (`st_nlink`).
bool isFileNamedInOrAbove(const struct stat& info, const std::filesystem::path& folder, std::string_view name);

/// Removes, from `folder` and the folders below it (hidden ones left out), the temporary siblings that an atomic write
/// leaves when the process dies in its middle: files named ".<name>.tmp-XXXXXX" (`writeFileAtomic`)
/// or ".<name>.<number>.corvane-tmp", changed before this process started, so that no write of
/// this process still under way loses its file. Links are not followed. Returns how many went.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder);

/// Creates `path` and its missing parents; an existing folder is fine, an existing file is an error.
Status ensureDirectory(const std::filesystem::path& path);

enum class FolderChange { created, changed, deleted, moved };

struct FolderEvent {
    FolderChange kind = FolderChange::changed;
    std::string path;    // absolute; for `moved` the old path
    std::string newPath; // for `moved` only: where it went
};

/// Watches a folder and every folder below it (over GIO file monitors), following folders created,
/// moved or deleted later. Events arrive on the loop thread that started the watch, one per change as
/// the system reports it (no debounce). A file written several times gives several `changed` events;
/// entries found inside a newly appeared folder are reported as `created`. A move within the watched
/// tree is `moved`; a move out of it is `deleted` and a move into it is `created`. Loop thread only.
class FolderWatch {
public:
    using Callback = std::function<void(const FolderEvent&)>;

    /// Starts watching `folder`, which must be an existing folder. The callback may destroy the watch.
    static Result<std::unique_ptr<FolderWatch>> start(const std::filesystem::path& folder, Callback callback);

    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    const std::string& root() const;
    /// Number of folders currently monitored (the root included).
    std::size_t watchedFolderCount() const;

private:
    struct Impl;
    explicit FolderWatch(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace base
