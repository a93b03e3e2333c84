#pragma once

// Downloads of model files of several gigabytes: streamed to a ".part" file beside the target,
// resumed from what an earlier attempt left there, and installed by a rename only once the size and
// the SHA-256 digest match.

#include "base/error.h"
#include "base/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

/// One model file that may be looked for on disk or downloaded.
struct ModelFile {
    std::string name; // file name inside a models folder, never a path
    std::string url;  // where to download it; empty when the record carries no address
    std::int64_t bytes = 0;
    std::string sha256; // 64 lowercase hexadecimal digits; empty when no digest is known
};

/// Whether `text` is a SHA-256 digest as the model records write it: 64 lowercase hex digits.
bool isSha256Digest(std::string_view text);

/// The one failure of a download; its text begins with the file's name and ": ".
class ModelDownloadException : public base::Exception {
public:
    using base::Exception::Exception;
    ~ModelDownloadException() override;
    std::string message() const { return what(); }
};

/// Progress: bytes of the whole file received so far (what an earlier attempt left included), and
/// the file's size.
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;
/// Answers the address to fetch; asked before the first request and again after a 403.
using DownloadUrlFor = std::function<base::Task<std::string>()>;

/// Silence on an answer's body this long ends the download (the partial file stays).
inline constexpr std::int64_t kDownloadStallMs = 30000;

/// Downloads `file` to `target`, resuming from "`target`.part". Fails with a
/// `ModelDownloadException` and never leaves a file at `target` on failure; a file without a
/// digest to check it against is refused before anything is fetched.
base::Task<void> downloadModel(ModelFile file, std::filesystem::path target, DownloadProgress progress,
                               DownloadUrlFor urlFor = {});

/// The SHA-256 of the file's whole content, read as a stream off the loop thread, in hexadecimal.
base::Task<std::string> fileSha256(std::filesystem::path path);

} // namespace corvane
