#pragma once

// FolderFiles: the files of an app folder for the files browser and for linked folders. The walk
// leaves out the folders tools generate, version-control folders, the program's own hidden folder
// and what the folder's .gitignore excludes, and marks each file as text or not. At most
// `kMaxEntries` files are listed; symbolic links are neither listed nor followed.

#include "base/task.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct FolderEntry {
    std::string path; ///< relative to the scanned folder, "/" between segments
    bool isText = false;
    std::uint64_t size = 0;

    bool operator==(const FolderEntry&) const = default;
};

class FolderFiles {
public:
    static constexpr std::size_t kMaxEntries = 5000;
    /// A larger file is never text.
    static constexpr std::uint64_t kMaxTextBytes = 2 * 1024 * 1024;
    /// The content test reads at most this much.
    static constexpr std::size_t kSniffBytes = 4096;

    /// `scanSync` on a worker thread ("FolderFiles.scan"); the caller's thread never blocks.
    static base::Task<std::vector<FolderEntry>> scan(std::string folder);
    /// The walk itself: depth first, entries of each folder in path order. A missing folder gives an
    /// empty list; a top folder that cannot be listed, or a .gitignore that cannot be read or is not
    /// UTF-8, throws `base::Exception`. A subfolder that cannot be listed is skipped with a log line.
    static std::vector<FolderEntry> scanSync(const std::string& folder);
    /// Whether the file is text: a known text extension (or name, such as ".gitignore"), else its
    /// first 4096 bytes hold no zero byte and are UTF-8. A file that cannot be read is not text.
    static bool isText(const std::string& file);
    /// Whether the name is text by its extension (or whole name) alone, without reading the file.
    static bool hasTextName(std::string_view name);
    /// Whether a folder of this name is never entered (version control, dependencies, build output).
    static bool isSkippedFolder(std::string_view name);
};

} // namespace corvane
