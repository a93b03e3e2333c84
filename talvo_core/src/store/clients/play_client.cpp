/*
 * Works on Google Play releases over HTTP: opens, fills, commits and discards edits, uploads an
 * app bundle, and asks about tracks and version codes. Requests to the API base pass through
 * `exchange`, which adds the bearer token, and `send` adds the status check and JSON parsing on
 * top. A release goes createEdit, uploadBundle, setTrack, commitEdit; the caller hands the edit id
 * from one to the next, since the client keeps none. The upload uses the second base address and
 * calls `storeFetch` directly, because its answers follow the resumable protocol.
 */
#include "talvo_core/src/store/clients/play_client.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/percent_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>

namespace talvo_core {

namespace {

std::string appPath(const std::string& packageName) { return "/applications/" + base::percentEncode(packageName); }

// Both ids are percent-encoded, so a slash or question mark in one cannot change which resource
// the path names. The result has no host; callers put `api_` or `upload_` in front.
std::string editPath(const std::string& packageName, const std::string& editId) {
    return appPath(packageName) + "/edits/" + base::percentEncode(editId);
}

// The version code goes in as a JSON string, the way Google's APIs write 64-bit integers: code 42
// on track "beta" gives
// {"track":"beta","releases":[{"versionCodes":["42"],"status":"completed"}]}.
base::Value trackBody(const std::string& track, std::int64_t versionCode) {
    const base::Value release = base::Value::map(
        {{"versionCodes", base::Value::list({base::Value(std::to_string(versionCode))})}, {"status", "completed"}});
    return base::Value::map({{"track", track}, {"releases", base::Value::list({release})}});
}

// Takes a version code as a JSON integer or as decimal text, since the API may write it either
// way. `from_chars` must use up the whole text without overflow, so "42" gives 42 while "42a", "
// 42" and "" give none.
std::optional<std::int64_t> integerOf(const base::Value& value) {
    if (value.isInt()) return value.asInt();
    if (!value.isString()) return std::nullopt;
    const std::string& text = value.asString();
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The elements of `object`'s list `key`; an empty list when it is missing or not a list.
std::vector<base::Value> listOf(const base::Value& object, std::string_view key) {
    std::vector<base::Value> items;
    // A value that is not a map counts as one without the key, so the nested loops below skip
    // parts of an unexpected shape instead of failing.
    const base::Value list = object.isMap() ? object.get(key) : base::Value();
    for (std::size_t i = 0; list.isList() && i < list.size(); ++i) items.push_back(list.at(i));
    return items;
}

// Starts from 0 and counts unreadable codes as 0, so an app without releases gives 0. Releases
// holding ["7","12"] and ["9"] give 12.
std::int64_t largestOfTracks(const base::Value& answer) {
    std::int64_t largest = 0;
    for (const base::Value& track : listOf(answer, "tracks"))
        for (const base::Value& release : listOf(track, "releases"))
            for (const base::Value& code : listOf(release, "versionCodes"))
                largest = std::max(largest, integerOf(code).value_or(0));
    return largest;
}

// A bundle can be uploaded without being part of any release, so its code may be higher than those
// the tracks show.
std::int64_t largestOfBundles(const base::Value& answer) {
    std::int64_t largest = 0;
    for (const base::Value& bundle : listOf(answer, "bundles"))
        if (bundle.isMap()) largest = std::max(largest, integerOf(bundle.get("versionCode")).value_or(0));
    return largest;
}

// A track can hold several releases at once, such as a staged rollout beside the finished one, so
// a single completed entry is enough.
bool anyCompleted(const base::Value& answer) {
    for (const base::Value& release : listOf(answer, "releases"))
        if (release.isMap() && release.get("status").isString() && release.get("status").asString() == "completed")
            return true;
    return false;
}

// Looks at the body alone, so the status must have been checked before. An empty body counts as an
// empty object: calls that need nothing from the answer pass, while `editIdOf` still refuses it
// for want of an id.
base::Value objectOf(const base::HttpResponse& response, std::string_view what) {
    if (response.body.empty()) return base::Value::map();
    base::Result<base::Value> parsed = base::parseJson(response.body);
    if (!parsed.ok() || !parsed->isMap())
        throw PlayApiException(std::string(what) + " gave an answer that is not a JSON object");
    return std::move(parsed).value();
}

std::string editIdOf(const base::Value& answer) {
    const base::Value id = answer.get("id");
    if (!id.isString() || id.asString().empty()) throw PlayApiException("open edit gave no edit id");
    return id.asString();
}

// The bundle file, read piece by piece at given offsets.
class BundleFile {
public:
    explicit BundleFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat status {};
        if (fd_ < 0 || ::fstat(fd_, &status) != 0)
            throw base::Exception("could not read " + path + " (" + std::strerror(errno) + ")");
        // Needed because opening a directory for reading succeeds on POSIX systems.
        if (!S_ISREG(status.st_mode)) throw base::Exception(path + " is not a file");
        // An empty file has no byte to send: its piece would need the range 0 to -1. Refusing it
        // also keeps `total` above zero for the upload loop.
        if (status.st_size == 0) throw base::Exception(path + " is empty");
        size_ = status.st_size;
    }
    ~BundleFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns the descriptor. A copy would close it a second time, when the number may
    // already belong to another open file.
    BundleFile(const BundleFile&) = delete;
    BundleFile& operator=(const BundleFile&) = delete;

    std::int64_t size() const { return size_; }
    // Loops because `pread` may return fewer bytes than asked. It takes its own offset and leaves
    // the file position alone, so an upload can go back to an earlier byte without seeking.
    std::string read(std::int64_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd_, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file now ends before the size noted at opening. Throwing keeps the
            // buffer's zero filling from going up as if it were file content.
            if (n <= 0) throw base::Exception("the bundle file could not be read to its end");
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

base::HttpRequest pieceRequest(const std::string& session, std::string piece, std::int64_t offset, std::int64_t total) {
    base::HttpRequest request;
    request.method = "PUT";
    request.url = session;
    // Content-Range counts the last byte in, hence the minus one: the first 8388608 bytes of a
    // 20971520-byte file are "bytes 0-8388607/20971520". It has to be worked out before `piece` is
    // moved into the body.
    const std::int64_t last = offset + static_cast<std::int64_t>(piece.size()) - 1;
    request.headers.add("Content-Range",
                        "bytes " + std::to_string(offset) + "-" + std::to_string(last) + "/" + std::to_string(total));
    request.body = std::move(piece);
    request.contentType = "application/octet-stream";
    return request;
}

// Asks how much of the upload the store holds.
base::HttpRequest statusRequest(const std::string& session, std::int64_t total) {
    base::HttpRequest request;
    request.method = "PUT";
    request.url = session;
    // A star in place of the range, with no body, asks for the state without sending data. If the
    // upload is already complete, the answer is the final one and not a 308.
    request.headers.add("Content-Range", "bytes */" + std::to_string(total));
    return request;
}

// The byte after those a 308 answer confirms ("Range: bytes=0-N"); 0 without a Range; none when
// the Range does not read.
std::optional<std::int64_t> confirmedEnd(const base::HttpResponse& answer) {
    const std::optional<std::string> range = answer.headers.get("Range");
    if (!range) return 0;
    constexpr std::string_view kPrefix = "bytes=0-";
    if (!range->starts_with(kPrefix)) return std::nullopt;
    std::int64_t last = 0;
    const char* begin = range->data() + kPrefix.size();
    const char* end = range->data() + range->size();
    const auto [stop, error] = std::from_chars(begin, end, last);
    if (error != std::errc() || stop != end || last < 0) return std::nullopt;
    // The header names the last byte held, so "bytes=0-5242879" gives 5242880, which is where the
    // next piece starts.
    return last + 1;
}

// The version code of the store's final answer, after its "sha256" was found to be `sha256Hex`.
std::int64_t acceptedVersionCode(const base::HttpResponse& answer, const std::string& sha256Hex) {
    const base::Value bundle = objectOf(answer, "upload bundle");
    const base::Value stored = bundle.get("sha256");
    if (!stored.isString())
        throw base::Exception("Google Play did not say what it received (no sha256 in its answer).");
    std::string theirs = stored.asString();
    // Only the store's text is folded, so `sha256Hex` has to be in lower case already. The cast to
    // unsigned char is there because `tolower` is undefined for negative values.
    for (char& c : theirs) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compared before the version code is read, so a caller never gets a code, and with it the
    // means to release, for bytes that differ from those hashed here.
    if (theirs != sha256Hex) throw base::Exception(std::string(kUploadOtherBytes));
    const base::Value code = bundle.get("versionCode");
    if (!code.isInt()) throw PlayApiException("upload bundle gave no versionCode");
    return code.asInt();
}

} // namespace

PlayApiException::PlayApiException(const std::string& message) : base::Exception("PlayApiException: " + message) {}
PlayApiException::~PlayApiException() = default;

PlayClient::PlayClient(PlayTokenSource& tokens, PlayEndpoints endpoints)
    : tokens_(tokens), api_(checkedStoreBase(endpoints.api)), upload_(checkedStoreBase(endpoints.upload)) {}

base::Task<std::string> PlayClient::fetchAccessToken() { co_return co_await tokens_.accessToken(); }

// Prefers the text at error.message: {"error":{"message":"Not found"}} gives "Not found". A
// message that is not text is given as JSON, and a body of another shape, such as a proxy's HTML
// page, is quoted in shortened form.
std::string PlayClient::firstError(std::string_view body) {
    base::Result<base::Value> parsed = base::parseJson(body);
    if (parsed.ok() && parsed->isMap()) {
        const base::Value error = parsed->get("error");
        if (error.isMap() && error.contains("message")) {
            const base::Value message = error.get("message");
            return shortStoreText(message.isString() ? message.asString() : base::dumpJson(message));
        }
    }
    if (body.empty()) return "Request failed";
    return shortStoreText(body);
}

void PlayClient::check(const base::HttpResponse& response, std::string_view what) {
    if (response.isSuccess()) return;
    throw PlayApiException(std::string(what) + " failed (" + std::to_string(response.status) +
                           "): " + firstError(response.body));
}

// Leaves the status to the caller, so methods for which 404 is a normal answer use this and not
// `send`. The strings are taken by value because a coroutine can outlive the arguments it was
// called with.
base::Task<base::HttpResponse> PlayClient::exchange(std::string token, std::string method, std::string url,
                                                    std::optional<base::Value> body) {
    base::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.add("Authorization", "Bearer " + token);
    if (body) {
        request.body = base::dumpJson(*body);
        request.contentType = "application/json";
    }
    co_return co_await storeFetch(std::move(request));
}

base::Task<base::Value> PlayClient::send(std::string token, std::string method, std::string path,
                                         std::optional<base::Value> body, std::string what) {
    if (what.empty()) what = method + " " + path;
    const base::HttpResponse response = co_await exchange(std::move(token), method, api_ + path, std::move(body));
    check(response, what);
    co_return objectOf(response, what);
}

// A 404 throws here like other errors, while `openEdit` turns it into an empty result.
base::Task<std::string> PlayClient::createEdit(std::string token, std::string packageName) {
    const base::Value answer =
        co_await send(std::move(token), "POST", appPath(packageName) + "/edits", std::nullopt, "create edit");
    co_return editIdOf(answer);
}

base::Task<std::int64_t> PlayClient::uploadBundle(std::string token, std::string packageName, std::string editId,
                                                  std::string bundlePath) {
    // Opened before any request is made, so a missing or empty file fails without starting an
    // upload session at the store.
    const BundleFile file(bundlePath);
    const std::int64_t total = file.size();

    base::HttpRequest open;
    open.method = "POST";
    open.url = upload_ + editPath(packageName, editId) + "/bundles?uploadType=resumable";
    open.headers.add("Authorization", "Bearer " + token);
    open.headers.add("X-Upload-Content-Type", "application/octet-stream");
    open.headers.add("X-Upload-Content-Length", std::to_string(total));
    open.contentType = "application/json";
    const base::HttpResponse opened = co_await storeFetch(std::move(open));
    check(opened, "upload bundle");
    const std::string session = opened.headers.get("Location").value_or("");
    if (session.empty()) throw PlayApiException("upload bundle gave no upload address");
    // The session address carries the upload by itself: it may only lead where the upload base does.
    if (!sameStoreOrigin(session, upload_)) throw base::Exception(std::string(kUploadOnAnotherHost));

    // The digest must see each byte once and in order, although pieces can overlap after a resume.
    // `offset <= hashed` holds throughout, because an answer that confirms more than `hashed` is
    // refused below.
    base::Sha256Digest digest;
    std::int64_t hashed = 0; // bytes read and hashed, each once, in order
    std::int64_t offset = 0; // the first byte the store does not hold yet
    // Counts breaks over the whole upload; progress does not reset it, unlike `idle`.
    int resumes = 0;
    int idle = 0; // answers in a row that took nothing of a piece
    bool asking = false;
    std::optional<base::HttpResponse> finalAnswer;
    while (!finalAnswer) {
        std::optional<base::HttpResponse> answer;
        std::string broken;
        // Asks instead of sending when a break left it unknown how much arrived, and also when all
        // bytes are confirmed but the final answer has not come, as there is no piece left to send
        // then.
        if (asking || offset >= total) {
            try {
                answer = co_await storeFetch(statusRequest(session, total));
            } catch (const std::exception& error) {
                broken = error.what();
            }
        } else {
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::int64_t>(kBundlePieceBytes, total - offset));
            // Stands outside the `try`, so a file error ends the upload at once and is not counted
            // as a broken connection.
            std::string piece = file.read(offset, length);
            if (offset + static_cast<std::int64_t>(length) > hashed) {
                // Skips what an earlier piece already fed in. Say 8388608 bytes were hashed and
                // the store confirmed 5242880: the next piece starts at 5242880, its first 3145728
                // bytes are passed over, and `hashed` becomes 13631488 if the file is that long.
                digest.update(std::string_view(piece).substr(static_cast<std::size_t>(hashed - offset)));
                hashed = offset + static_cast<std::int64_t>(length);
            }
            try {
                answer = co_await storeFetch(pieceRequest(session, std::move(piece), offset, total));
            } catch (const std::exception& error) {
                broken = error.what();
            }
        }
        // Only an exception leaves `answer` empty; an error status is an answer and is not tried
        // again. Breaks while asking count too, and with a limit of 3 the fourth one ends the
        // upload.
        if (!answer) {
            if (++resumes > kMostBundleResumes)
                throw base::Exception("the connection to Google Play broke " + std::to_string(resumes) + " times (" +
                                      shortStoreText(broken) + ")");
            asking = true;
            continue;
        }
        asking = false;
        // In this protocol 308 means "not finished yet" and is no redirect.
        if (answer->status == 308) {
            const std::optional<std::int64_t> held = confirmedEnd(*answer);
            // `hashed` is also the end of the furthest piece sent, so a higher claim cannot be
            // about this file. An unreadable Range stops here too, because a guessed offset could
            // leave a gap.
            if (!held || *held > hashed) throw PlayApiException("upload bundle confirmed bytes that were not sent");
            // The count rises only when the answer shows no progress. Without the limit, a store
            // that keeps answering but takes nothing would hold the loop forever.
            if (*held <= offset && ++idle > kMostBundleResumes)
                throw PlayApiException("upload bundle took no further bytes " + std::to_string(idle) +
                                       " times in a row");
            if (*held > offset) idle = 0;
            // This can also move back, if the store holds less than before; those bytes are then
            // read and sent again but not hashed again.
            offset = *held;
            continue;
        }
        // Any status other than 308 settles the upload: a failure throws here and a success ends
        // the loop.
        check(*answer, "upload bundle");
        finalAnswer = std::move(answer);
    }
    co_return acceptedVersionCode(*finalAnswer, base::hexOf(digest.finish()));
}

base::Task<void> PlayClient::setTrack(std::string token, std::string packageName, std::string editId, std::string track,
                                      std::int64_t versionCode) {
    // `versionCode` is the one `uploadBundle` gave for this edit. The PUT replaces the track's
    // releases inside the edit, and users see nothing of it until `commitEdit`.
    const base::Value body = trackBody(track, versionCode);
    co_await send(std::move(token), "PUT", editPath(packageName, editId) + "/tracks/" + base::percentEncode(track),
                  body, "assign track");
}

base::Task<void> PlayClient::commitEdit(std::string token, std::string packageName, std::string editId) {
    // The colon belongs to the API's method name, so it is added after `editPath` has encoded the
    // id.
    co_await send(std::move(token), "POST", editPath(packageName, editId) + ":commit", std::nullopt, "commit edit");
}

base::Task<void> PlayClient::deleteEdit(std::string token, std::string packageName, std::string editId) {
    // Failures are swallowed because callers run this after their own work: a throw from here
    // would take the place of their result or of the exception they are holding.
    try {
        co_await exchange(std::move(token), "DELETE", api_ + editPath(packageName, editId), std::nullopt);
    } catch (const std::exception&) {
        // The answer is not looked at: an edit left behind lapses on its own.
    }
}

base::Task<std::optional<std::string>> PlayClient::openEdit(std::string token, std::string packageName) {
    const base::HttpResponse opened =
        co_await exchange(std::move(token), "POST", api_ + appPath(packageName) + "/edits", std::nullopt);
    // Has to come before `check`, which would throw on a 404.
    if (opened.status == 404) co_return std::nullopt;
    check(opened, "open edit");
    co_return editIdOf(objectOf(opened, "open edit"));
}

base::Task<std::optional<std::int64_t>> PlayClient::latestVersionCode(std::string token, std::string packageName) {
    const std::optional<std::string> opened = co_await openEdit(token, packageName);
    if (!opened) co_return std::nullopt;
    const std::string editId = *opened;
    // A `catch` block may not contain `co_await`, so the exception is kept here and the edit is
    // deleted after the `try`, on the good and the bad path alike. Rethrowing comes last, or the
    // edit would stay open.
    std::exception_ptr failure;
    std::int64_t largest = 0;
    try {
        const base::HttpResponse tracks =
            co_await exchange(token, "GET", api_ + editPath(packageName, editId) + "/tracks", std::nullopt);
        check(tracks, "list tracks");
        largest = largestOfTracks(objectOf(tracks, "list tracks"));
        const base::HttpResponse bundles =
            co_await exchange(token, "GET", api_ + editPath(packageName, editId) + "/bundles", std::nullopt);
        check(bundles, "list bundles");
        // Tracks that reach 12 and bundles that reach 15 give 15, so the next upload can be
        // numbered above both.
        largest = std::max(largest, largestOfBundles(objectOf(bundles, "list bundles")));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await deleteEdit(token, packageName, editId);
    if (failure) std::rethrow_exception(failure);
    co_return largest;
}

base::Task<std::optional<bool>> PlayClient::wentLive(std::string token, std::string packageName) {
    const std::optional<std::string> opened = co_await openEdit(token, packageName);
    if (!opened) co_return std::nullopt;
    const std::string editId = *opened;
    std::exception_ptr failure;
    bool live = false;
    try {
        const base::HttpResponse track =
            co_await exchange(token, "GET", api_ + editPath(packageName, editId) + "/tracks/production", std::nullopt);
        // The edit opened, so the app exists; a 404 now concerns the production track alone.
        // `live` then stays false, which callers can tell from the empty result for an unknown
        // app.
        if (track.status != 404) {
            check(track, "read the production track");
            live = anyCompleted(objectOf(track, "read the production track"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await deleteEdit(token, packageName, editId);
    if (failure) std::rethrow_exception(failure);
    co_return live;
}

base::Task<PlayValidation> PlayClient::validate(std::string packageName) {
    PlayValidation result;
    try {
        const std::string token = co_await fetchAccessToken();
        const base::HttpResponse opened =
            co_await exchange(token, "POST", api_ + appPath(packageName) + "/edits", std::nullopt);
        // Opening an edit needs a working token and access to this app, so success answers both
        // questions. A 201 is reported as 200, giving callers one status for success.
        if (opened.status == 200 || opened.status == 201) {
            result = PlayValidation{true, 200, std::nullopt};
        } else {
            result = PlayValidation{false, opened.status, firstError(opened.body)};
        }
    } catch (const PlayAuthException& error) {
        // Handlers are tried in order, so this one must stay ahead of the general one for the
        // prefix to be removed. There is no status to report, as the failure came from getting a
        // token.
        constexpr std::string_view kPrefix = "PlayAuthException: ";
        std::string text = error.what();
        if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
        result = PlayValidation{false, std::nullopt, text};
    } catch (const std::exception& error) {
        result = PlayValidation{false, std::nullopt, shortStoreText(error.what())};
    }
    co_return result;
}

} // namespace talvo_core
