#pragma once

// PlayClient: the way into the Google Play Developer API (v3). Every change goes through an edit;
// the throw-away edits of `latestVersionCode` and `wentLive` are deleted whatever happens. Error
// answers become `PlayApiException` naming the operation and the status; answers are read up to
// the store answer cap, redirects are not followed, and nothing is cached.

#include "base/http.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/src/store/clients/store_http.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

/// A bundle goes up in requests of at most this many bytes (a multiple of 256 KiB, as the
/// resumable protocol asks), so an upload holds one piece in memory, not the file.
inline constexpr std::size_t kBundlePieceBytes = 8 * 1024 * 1024;
/// How often one bundle upload goes on after a broken connection before it gives up.
inline constexpr int kMostBundleResumes = 3;
inline constexpr std::string_view kUploadOnAnotherHost = "Google Play gave an upload address on another host.";
inline constexpr std::string_view kUploadOtherBytes = "Google Play received other bytes than were sent.";

/// An error answer of the Play Developer API: "PlayApiException: " + message.
class PlayApiException final : public base::Exception {
public:
    explicit PlayApiException(const std::string& message);
    ~PlayApiException() override;
};

struct PlayValidation {
    bool ok = false;
    std::optional<int> status;
    std::optional<std::string> detail;
};

/// The API and upload addresses; tests point them at a loopback fake.
struct PlayEndpoints {
    std::string api = storeHosts().playApi;
    std::string upload = storeHosts().playUpload;
};

class PlayClient {
public:
    /// `tokens` must outlive the client.
    explicit PlayClient(PlayTokenSource& tokens, PlayEndpoints endpoints = {});

    base::Task<std::string> fetchAccessToken();
    /// Throws `PlayApiException` "<what> failed (<status>): <reason>" unless the status is 2xx.
    static void check(const base::HttpResponse& response, std::string_view what);
    static std::string firstError(std::string_view body);

    /// One request to the API base; an empty answer gives an empty object. `what` defaults to the
    /// method and the path.
    base::Task<base::Value> send(std::string token, std::string method, std::string path,
                                 std::optional<base::Value> body = std::nullopt, std::string what = {});

    base::Task<std::string> createEdit(std::string token, std::string packageName);
    /// Uploads the bundle file into the edit by the resumable protocol (a session opened on the
    /// upload base, then pieces of `kBundlePieceBytes`, going on after a broken connection from
    /// the byte the store confirms) and gives its version code. The session address must be on the
    /// upload base's scheme, host and port, and the store's "sha256" of what it holds must be the
    /// file's own, computed while reading; otherwise nothing is sent there or the upload fails.
    base::Task<std::int64_t> uploadBundle(std::string token, std::string packageName, std::string editId,
                                          std::string bundlePath);
    base::Task<void> setTrack(std::string token, std::string packageName, std::string editId, std::string track,
                              std::int64_t versionCode);
    base::Task<void> commitEdit(std::string token, std::string packageName, std::string editId);
    /// The largest version code of the app's tracks and bundles, 0 for none; none when Google
    /// Play has no such app (404).
    base::Task<std::optional<std::int64_t>> latestVersionCode(std::string token, std::string packageName);
    /// Whether a production release is completed; none when Google Play has no such app.
    base::Task<std::optional<bool>> wentLive(std::string token, std::string packageName);
    /// Never throws.
    base::Task<PlayValidation> validate(std::string packageName);

private:
    base::Task<base::HttpResponse> exchange(std::string token, std::string method, std::string url,
                                            std::optional<base::Value> body);
    /// A throw-away edit's id; none when Google Play has no such app (404).
    base::Task<std::optional<std::string>> openEdit(std::string token, std::string packageName);
    base::Task<void> deleteEdit(std::string token, std::string packageName, std::string editId);

    PlayTokenSource& tokens_;
    std::string api_;
    std::string upload_;
};

} // namespace talvo_core
