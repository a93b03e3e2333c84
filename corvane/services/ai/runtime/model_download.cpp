/*
 * Fetches a large file into a ".part" file beside its target, checks it and renames it into place.
 * `downloadModel` wraps `download`, which works out how much an earlier attempt left, has
 * `fetchInto` get the rest, hashes the whole partial file and installs it. `fetchInto` sends one
 * request after another, each with a fresh `Attempt` whose callbacks write the body and record
 * what went wrong. The partial file is the only state kept between calls, so its size decides
 * where the next one resumes.
 */
#include "corvane/services/ai/runtime/model_download.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/http.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace corvane {

ModelDownloadException::~ModelDownloadException() = default;

namespace {

namespace fs = std::filesystem;

// Bounds the requests of one download when addresses expire: the first plus up to two with a
// renewed address. A restart after a range mismatch is not counted.
constexpr int kMaxRequests = 3;

// A missing or unreadable file counts as 0 bytes, which makes the download begin at the start.
std::int64_t sizeOrZero(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The first byte a "Content-Range: bytes START-END/TOTAL" answer carries, when it can be read.
std::optional<std::int64_t> rangeStartOf(const base::HttpResponse& head) {
    auto value = head.headers.get("content-range");
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (text.rfind("bytes ", 0) != 0) return std::nullopt;
    text.remove_prefix(6);
    std::int64_t start = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        start = start * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits == text.size() || text[digits] != '-') return std::nullopt;
    return start;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// One GET of the body from `have` on, streamed into the partial file.
struct Attempt {
    // The references point at `fetchInto`'s own parameters, which live in its coroutine frame and
    // so outlast each awaited request.
    const ModelFile& file;
    const fs::path& partial;
    const DownloadProgress& progress;
    std::int64_t have = 0;
    int status = 0;
    bool accepted = false;
    bool rangeMismatch = false; // a 206 that does not continue at `have`
    FileHandle out;
    std::optional<ModelDownloadException> failure;

    // Keeps a copy before throwing, because the throw happens inside a callback of `base::fetch`
    // and is caught there or in `fetchInto` as a general error. `fetchInto` rethrows the copy with
    // its type and text intact.
    [[noreturn]] void fail(const std::string& text) {
        failure.emplace(file.name + ": " + text);
        throw *failure;
    }

    void onHead(const base::HttpResponse& head) {
        status = head.status;
        if (status == 206 && have > 0 && rangeStartOf(head) != have) {
            rangeMismatch = true;
            return;
        }
        if (status != 200 && status != 206) return;
        accepted = true;
        if (status == 200) have = 0; // the whole file, whatever was asked for
        // "wb" empties whatever an earlier attempt left, "ab" continues behind it. Appending a
        // full 200 body to old bytes would corrupt the file.
        out.reset(std::fopen(partial.c_str(), have == 0 ? "wb" : "ab"));
        if (!out) fail("the partial file " + partial.filename().string() + " could not be opened.");
    }

    void onChunk(std::string_view chunk) {
        if (!accepted) return; // the body of a refused answer is read and dropped
        have += static_cast<std::int64_t>(chunk.size());
        // Checked before writing, so the bytes that exceed the expected size never reach the
        // partial file.
        if (have > file.bytes) fail("longer than " + std::to_string(file.bytes) + " bytes");
        if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size())
            fail("the partial file could not be written (is the disk full?).");
        // The received count can drop during a download, since a 200 answer to a resumed request
        // or a restart counts from 0 again.
        if (progress) progress(have, file.bytes);
    }

    void close() {
        if (out && std::fclose(out.release()) != 0) fail("the partial file could not be written (is the disk full?).");
    }
};

base::Task<std::string> addressOf(const ModelFile& file, const DownloadUrlFor& urlFor) {
    if (!urlFor) co_return file.url;
    co_return co_await urlFor();
}

base::Task<void> fetchInto(ModelFile file, fs::path partial, DownloadProgress progress, DownloadUrlFor urlFor,
                           std::int64_t have) {
    std::string url = co_await addressOf(file, urlFor);
    bool restarted = false;
    for (int sent = 1;; ++sent) {
        // `have` is copied into the attempt: the outer value stays at the offset asked for, so a
        // retry after a 403 sends the same range.
        Attempt attempt{file, partial, progress, have};
        base::HttpCancel cancel;
        base::HttpRequest request;
        request.url = url;
        request.timeoutMs = 0; // a multi-gigabyte body takes long; silence is what ends it
        request.idleTimeoutMs = kDownloadStallMs;
        request.cancel = cancel;
        // With 400 bytes on disk the header reads "bytes=400-", meaning everything from byte 400
        // on.
        if (have > 0) request.headers.set("range", "bytes=" + std::to_string(have) + "-");
        request.onHead = [&](const base::HttpResponse& head) {
            attempt.onHead(head);
            // Cancelling spares reading a body that will not be used. The error this may raise is
            // not reported, since the mismatch is handled before `exchangeError` is looked at.
            if (attempt.rangeMismatch) cancel.cancel();
        };
        request.onChunk = [&](std::string_view chunk) { attempt.onChunk(chunk); };
        std::optional<std::string> exchangeError;
        bool stalled = false;
        try {
            co_await base::fetch(std::move(request));
        } catch (const base::HttpTimeout& timeout) {
            stalled = timeout.kind() == base::HttpTimeout::Kind::idle;
            exchangeError = timeout.what();
        } catch (const std::exception& error) {
            exchangeError = error.what();
        }
        attempt.out.reset();
        if (attempt.failure) throw *attempt.failure;
        if (stalled) attempt.fail(*exchangeError); // "The request to … timed out after … ms."
        if (attempt.rangeMismatch && !restarted) {
            // The server continued elsewhere than asked: start the file over rather than splice it.
            removeQuietly(partial);
            have = 0;
            restarted = true;
            // Offsets the loop's increment, so the restart does not use up a request. It happens
            // once at most: with `have` at 0 no range is asked for and no mismatch can be
            // recorded.
            --sent;
            continue;
        }
        // Comes before the exchange error, so a refusal is reported by its status even if its body
        // broke off. Status 0 means no answer head arrived, which leaves the error below to
        // explain it.
        if (!attempt.accepted && attempt.status != 0) {
            if (attempt.status == 403 && urlFor && sent < kMaxRequests) {
                url = co_await urlFor();
                continue;
            }
            attempt.fail("the server answered " + std::to_string(attempt.status));
        }
        if (exchangeError) attempt.fail(*exchangeError);
        // A body that ends early without an error is caught here; the bytes already written stay
        // for the next attempt.
        if (attempt.have != file.bytes)
            attempt.fail("the download stopped at " + std::to_string(attempt.have) + " of " +
                         std::to_string(file.bytes) + " bytes");
        co_return;
    }
}

base::Task<void> download(ModelFile file, fs::path target, DownloadProgress progress, DownloadUrlFor urlFor) {
    // Gigabytes that could never be installed are not fetched.
    if (!isSha256Digest(file.sha256))
        throw ModelDownloadException(file.name +
                                     ": no checksum is known to check it against, so it was not downloaded. The "
                                     "signed model list gives it; try again once Corvane has fetched that list.");
    fs::path partial = target;
    partial += ".part";
    std::int64_t have = sizeOrZero(partial);
    if (have > file.bytes) {
        removeQuietly(partial);
        have = 0;
    }
    // For a file of 1000 bytes, a partial of 400 resumes at 400, one of 1200 was removed above and
    // starts at 0, and one of exactly 1000 goes straight to the checksum.
    if (have < file.bytes || !fs::exists(partial)) co_await fetchInto(file, partial, progress, urlFor, have);
    std::string digest = co_await fileSha256(partial);
    if (digest != file.sha256) {
        // A full-size partial with wrong content must go, or each later attempt would skip the
        // fetch and fail on the same bytes.
        removeQuietly(partial);
        throw ModelDownloadException(file.name + ": the checksum does not match (got " + digest + ")");
    }
    std::error_code error;
    // Both names are in the same folder, so this is a plain rename rather than a copy. If it
    // fails, the verified partial remains and the next call only has to hash and rename it.
    fs::rename(partial, target, error);
    if (error) throw ModelDownloadException(file.name + ": the file could not be installed: " + error.message() + ".");
}

} // namespace

// Uppercase digits are refused because `download` later compares digests as plain text.
bool isSha256Digest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

base::Task<void> downloadModel(ModelFile file, std::filesystem::path target, DownloadProgress progress,
                               DownloadUrlFor urlFor) {
    fs::path partial = target;
    partial += ".part";
    // Name and size are copied out first, since `file` has been moved from by the time a handler
    // needs them.
    std::string name = file.name;
    std::int64_t bytes = file.bytes;
    try {
        co_await download(std::move(file), std::move(target), std::move(progress), std::move(urlFor));
    } catch (const ModelDownloadException&) {
        if (sizeOrZero(partial) > bytes) removeQuietly(partial);
        throw;
    } catch (const std::exception& error) {
        // Gives other errors, such as one thrown by `urlFor`, the type and name prefix that
        // callers are promised.
        throw ModelDownloadException(name + ": " + error.what());
    }
}

base::Task<std::string> fileSha256(std::filesystem::path path) {
    base::Completer<std::string> done;
    // The thread owns its path and a copy of the completer, so it relies on nothing in the
    // coroutine's frame and can be detached.
    std::thread([path = std::move(path), done] {
        FileHandle in(std::fopen(path.c_str(), "rb"));
        if (!in) return done.fail(base::Error("The file " + path.filename().string() + " could not be read."));
        base::Sha256Digest digest;
        std::string buffer(1 << 20, '\0');
        while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), in.get()))
            digest.update(std::string_view(buffer.data(), read));
        // `fread` returns 0 at the end of the file and on an error alike; without this test the
        // digest of a half-read file would pass for the whole.
        if (std::ferror(in.get()))
            return done.fail(base::Error("The file " + path.filename().string() + " could not be read."));
        done.complete(base::hexOf(digest.finish()));
    }).detach();
    co_return co_await done.task();
}

} // namespace corvane
