#pragma once

// Byte sources: random access to one media or text resource as byte ranges, from memory, a file
// or a web address, for the chapter readers, which ask for a few small ranges at known offsets.
// File and HTTP sources read through a cache of 64 KiB chunks (a run of missing chunks is one fetch,
// nothing is fetched twice) and refuse to fetch more than 4 MiB in all, so a reader wandering
// through a large or hostile file stops early with `ChapterReadLimit`.
//
// Loop thread only; one reader uses a source at a time.

#include "base/error.h"
#include "base/task.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// A source would fetch more than its limit.
class ChapterReadLimit final : public base::Exception {
public:
    static constexpr std::int64_t kLimit = 4 * 1024 * 1024;
    ChapterReadLimit() : base::Exception("read more than 4096 KB looking for chapters") {}
    ~ChapterReadLimit() override;
    std::int64_t limit() const { return kLimit; }
};

class ByteSource {
public:
    virtual ~ByteSource();
    /// At most `count` bytes from `offset`: fewer at the end of the data, none past it or for a count
    /// below 1.
    virtual base::Task<std::string> read(std::int64_t offset, std::int64_t count) = 0;
    /// The total number of bytes, none while unknown.
    virtual std::optional<std::int64_t> length() const = 0;
    virtual base::Task<void> close() = 0;
};

/// Bytes in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    base::Task<std::string> read(std::int64_t offset, std::int64_t count) override;
    std::optional<std::int64_t> length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    base::Task<void> close() override;
    /// The bytes of a range without a task (for readers that hold a whole buffer).
    std::string_view slice(std::int64_t offset, std::int64_t count) const;

private:
    std::string bytes_;
};

/// The chunk cache of file and HTTP sources.
class ChunkedSource : public ByteSource {
public:
    static constexpr std::int64_t kChunk = 64 * 1024;
    static constexpr std::int64_t kCap = ChapterReadLimit::kLimit;

    base::Task<std::string> read(std::int64_t offset, std::int64_t count) override;
    /// Bytes received from `fetch` so far.
    std::int64_t fetched() const { return fetched_; }

protected:
    /// The bytes from `start` up to `end` (exclusive), fewer at the end of the data.
    virtual base::Task<std::string> fetch(std::int64_t start, std::int64_t end) = 0;

private:
    std::map<std::int64_t, std::string> chunks_;
    std::int64_t fetched_ = 0;
};

/// A local file (`openFileSource`).
class FileSource final : public ChunkedSource {
public:
    FileSource(std::FILE* file, std::int64_t length) : file_(file), length_(length) {}
    ~FileSource() override;
    std::optional<std::int64_t> length() const override { return length_; }
    base::Task<void> close() override;

protected:
    base::Task<std::string> fetch(std::int64_t start, std::int64_t end) override;

private:
    std::FILE* file_;
    std::int64_t length_;
};

/// Opens a file for random access; throws `base::Exception` when it cannot be opened.
std::unique_ptr<FileSource> openFileSource(const std::string& path);

/// A web address read with Range requests. Each fetch is one GET whose whole exchange must end
/// within 15 s. A 206 answer gives its bytes (and the length from "content-range"); a 200 answer
/// (ranges ignored) is read no further than 4 MiB and kept for every later read; any other status
/// fails with "HTTP <status>", its body discarded after at most 64 KiB.
class HttpSource final : public ChunkedSource {
public:
    static constexpr std::int64_t kTimeoutMs = 15000;
    static constexpr std::int64_t kDiscardedBodyCap = 64 * 1024;

    explicit HttpSource(std::string url) : url_(std::move(url)) {}
    std::optional<std::int64_t> length() const override { return length_; }
    base::Task<void> close() override;
    /// Requests sent so far.
    int requests() const { return requests_; }

protected:
    base::Task<std::string> fetch(std::int64_t start, std::int64_t end) override;

private:
    std::string url_;
    std::optional<std::int64_t> length_;
    std::optional<std::string> whole_; // the body of a server that ignored the range
    int requests_ = 0;
};

} // namespace talvoapps
