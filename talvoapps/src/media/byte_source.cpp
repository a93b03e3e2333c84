/*
 * Answers byte-range reads from memory, a file or a web address. File and web reads are cut into
 * 64 KiB chunks: missing ones are requested from the subclass's fetch, stored, and the answer is
 * put together from the stored pieces. A chunk shorter than 64 KiB marks the end of the data, so
 * every fetch must return full chunks up to that point. Memory reads skip the chunks and slice
 * their buffer directly. A web source learns its length from the server's answers, so reads have
 * to work both with and without a known length.
 */
#include "talvoapps/src/media/byte_source.h"

#include "base/http.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace talvoapps {

ChapterReadLimit::~ChapterReadLimit() = default;

ByteSource::~ByteSource() = default;

std::string_view MemorySource::slice(std::int64_t offset, std::int64_t count) const {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (offset < 0 || offset >= size || count < 1) return {};
    // Limiting count to the size before adding keeps offset + count from overflowing. With 10
    // bytes, offset 4 and the largest possible count, the end is min(10, 4 + 10) = 10 and six
    // bytes come back.
    const std::int64_t end = std::min(size, offset + std::min(count, size));
    return std::string_view(bytes_).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(end - offset));
}

base::Task<std::string> MemorySource::read(std::int64_t offset, std::int64_t count) {
    co_return std::string(slice(offset, count));
}

base::Task<void> MemorySource::close() { co_return; }

base::Task<std::string> ChunkedSource::read(std::int64_t offset, std::int64_t count) {
    std::string out;
    if (offset < 0) co_return out;
    // An offset past a known end makes count negative here, and the next line turns that into an
    // empty answer.
    if (std::optional<std::int64_t> total = length()) count = std::min(count, *total - offset);
    if (count < 1) co_return out;
    // Both indexes are inclusive. Offset 65530 with count 10 spans chunks 0 and 1: chunk 0 gives
    // its bytes 65530 to 65535, chunk 1 its first four.
    const std::int64_t first = offset / kChunk;
    const std::int64_t last = (offset + count - 1) / kChunk;
    for (std::int64_t i = first; i <= last; ++i) {
        if (!chunks_.contains(i)) {
            // The run stops before the first chunk already held, so one fetch fills a gap without
            // asking again for stored bytes.
            std::int64_t runEnd = i;
            while (runEnd + 1 <= last && !chunks_.contains(runEnd + 1)) ++runEnd;
            const std::int64_t size = (runEnd + 1 - i) * kChunk;
            // The check counts whole chunks before anything is fetched, while the total grows only
            // by the bytes that arrive. The cap equals 64 chunks, so a fresh source refuses a run
            // of 65 outright.
            if (fetched_ + size > kCap) throw ChapterReadLimit();
            std::string bytes = co_await fetch(i * kChunk, (runEnd + 1) * kChunk);
            fetched_ += static_cast<std::int64_t>(bytes.size());
            // The last piece may be short, and chunks the answer didn't reach get no entry.
            for (std::size_t piece = 0; piece < bytes.size(); piece += static_cast<std::size_t>(kChunk))
                chunks_[i + static_cast<std::int64_t>(piece) / kChunk] =
                    bytes.substr(piece, static_cast<std::size_t>(kChunk));
            // An empty answer stores nothing. Leaving here returns what was gathered so far and
            // keeps the lookup below from throwing.
            if (!chunks_.contains(i)) break;
        }
        const std::string& chunk = chunks_.at(i);
        const auto chunkSize = static_cast<std::int64_t>(chunk.size());
        const std::int64_t from = i == first ? offset - i * kChunk : 0;
        const std::int64_t to = std::min(i == last ? offset + count - i * kChunk : kChunk, chunkSize);
        if (from >= chunkSize) break;
        out.append(chunk, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        if (chunkSize < kChunk) break; // the data ends here
    }
    co_return out;
}

FileSource::~FileSource() {
    if (file_) std::fclose(file_);
}

base::Task<void> FileSource::close() {
    if (file_) std::fclose(file_);
    // Clearing the pointer keeps the destructor or a second close from closing the handle twice.
    // Chunks already cached can still be read afterwards; a new fetch throws.
    file_ = nullptr;
    co_return;
}

base::Task<std::string> FileSource::fetch(std::int64_t start, std::int64_t end) {
    std::string bytes;
    if (!file_) throw base::Exception("the file is closed");
    // This also keeps stop - start below from going negative.
    if (start >= length_) co_return bytes;
    const std::int64_t stop = std::min(end, length_);
    if (fseeko(file_, start, SEEK_SET) != 0) throw base::Exception(std::string("seek failed: ") + std::strerror(errno));
    bytes.resize(static_cast<std::size_t>(stop - start));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
    // A short read alone is no error: a file that shrank after it was opened just yields fewer
    // bytes, and the resize below drops the unfilled rest.
    if (got < bytes.size() && std::ferror(file_))
        throw base::Exception(std::string("read failed: ") + std::strerror(errno));
    bytes.resize(got);
    co_return bytes;
}

std::unique_ptr<FileSource> openFileSource(const std::string& path) {
    std::error_code error;
    // A folder is turned away here because fopen can succeed on one for reading. If the check
    // reports no error of its own, the message reads "no such file", even for a folder.
    if (!std::filesystem::is_regular_file(path, error))
        throw base::Exception("Cannot open " + path + ": " + (error ? error.message() : "no such file"));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw base::Exception("Cannot open " + path + ": " + std::strerror(errno));
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        throw base::Exception("Cannot read " + path);
    }
    const std::int64_t length = ftello(file);
    // The source now owns the handle. A failed ftello gives -1, which becomes length 0, so such a
    // file reads as empty. The position is left at the end, which doesn't matter because each
    // fetch seeks first.
    return std::make_unique<FileSource>(file, std::max<std::int64_t>(length, 0));
}

namespace {

/// What one ranged exchange received, filled in by the request's callbacks.
struct RangeExchange {
    // Stays 0 until the response head arrives; the chunk callback picks its limit by this value.
    int status = 0;
    base::HttpHeaders headers;
    std::string body;
    std::int64_t discarded = 0;
    bool stopped = false; // cancelled on purpose once enough arrived
};

/// The total after "/" in a "content-range" value ("bytes 0-9/1234" → 1234).
std::optional<std::int64_t> totalOfContentRange(std::string_view value) {
    const std::size_t slash = value.rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= value.size()) return std::nullopt;
    std::int64_t total = 0;
    for (char c : value.substr(slash + 1)) {
        if (c < '0' || c > '9' || total > (INT64_MAX - 9) / 10) return std::nullopt;
        total = total * 10 + (c - '0');
    }
    return total;
}

} // namespace

base::Task<void> HttpSource::close() {
    // Dropping the kept body means that a later fetch would go to the server again.
    whole_.reset();
    co_return;
}

base::Task<std::string> HttpSource::fetch(std::int64_t start, std::int64_t end) {
    // Once a server has answered 200, its body is kept and later fetches are cut from it without a
    // request.
    if (!whole_) {
        auto exchange = std::make_shared<RangeExchange>();
        base::HttpCancel cancel;
        base::HttpRequest request;
        request.url = url_;
        request.rangeStart = start;
        // The end is exclusive here but inclusive in an HTTP range: fetch(0, 65536) asks for bytes
        // 0 to 65535.
        request.rangeEnd = end - 1;
        // The whole exchange, the body included: a server that drips its answer ends here too.
        request.timeoutMs = kTimeoutMs;
        request.cancel = cancel;
        request.onHead = [exchange](const base::HttpResponse& head) {
            exchange->status = head.status;
            exchange->headers = head.headers;
        };
        const std::int64_t asked = end - start;
        request.onChunk = [exchange, cancel, asked](std::string_view chunk) {
            if (exchange->stopped) return;
            const int status = exchange->status;
            const std::int64_t cap = status == 206 ? asked : status == 200 ? kCap : kDiscardedBodyCap;
            if (status == 206 || status == 200) {
                // The body never grows past the cap, so this subtraction can't wrap. With 65536
                // bytes asked and 60000 held, a chunk of 16384 adds 5536 and the exchange is then
                // cancelled.
                const auto room = static_cast<std::size_t>(cap) - exchange->body.size();
                exchange->body.append(chunk.substr(0, std::min(room, chunk.size())));
                if (static_cast<std::int64_t>(exchange->body.size()) < cap) return;
            } else {
                exchange->discarded += static_cast<std::int64_t>(chunk.size());
                if (exchange->discarded < cap) return;
            }
            // Set before cancelling, so that the error a cancelled request may raise is recognised
            // below as deliberate, and late chunks are ignored.
            exchange->stopped = true;
            cancel.cancel();
        };
        ++requests_;
        bool failed = false;
        std::string failure;
        try {
            base::Task<base::HttpResponse> sending = base::fetch(std::move(request));
            base::HttpResponse response = co_await std::move(sending);
            (void)response;
        } catch (const std::exception& error) {
            // An error after a deliberate stop is no failure: what was needed has arrived, and the
            // status decides the outcome.
            failed = !exchange->stopped;
            failure = error.what();
        }
        if (failed) throw base::Exception(failure);
        const int status = exchange->status;
        if (status == 206) {
            if (auto range = exchange->headers.get("content-range"))
                if (auto total = totalOfContentRange(*range)) length_ = *total;
            co_return std::move(exchange->body);
        }
        if (status != 200) throw base::Exception("HTTP " + std::to_string(status));
        whole_ = std::move(exchange->body);
        // A body below the cap is complete, so its size is the length. One that reached the cap
        // may have been cut, and its size proves nothing.
        if (static_cast<std::int64_t>(whole_->size()) < kCap) length_ = static_cast<std::int64_t>(whole_->size());
    }
    const auto size = static_cast<std::int64_t>(whole_->size());
    if (start < size)
        co_return whole_->substr(static_cast<std::size_t>(start),
                                 static_cast<std::size_t>(std::min(end, size) - start));
    // Beyond the kept body, a known length means the data has ended. Without one the body was cut
    // at 4 MiB, and returning nothing would pass for the end of the data, so the limit is
    // reported.
    if (length_) co_return std::string();
    throw ChapterReadLimit();
}

} // namespace talvoapps
