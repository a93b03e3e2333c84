#pragma once

// NetworkManager: where the engine's pages and data come from. Static members only, one engine a
// process, UI thread only.
//
// - Settings: the base address of a served app, or the folder of an app run from files with the
//   one server its `<config server_url>` names, and the platform word sent with requests. Hosts
//   write them; every operation reads them when it runs, except a fetch that carries its
//   document's own `FileSettings`.
// - Addresses: joining paths under a base, the own-origin test, `file:/` references, media
//   sources, and the repair of self-closing custom tags every loaded text passes through.
// - The session: cookies and a bearer token, each kept and sent per issuing origin, and the
//   device id, restored once a process from secure storage and written back on every change.
//   Credentials (Authorization, Cookie, X-Device-Id) go to the origin that set them only, also
//   across redirects, which `guardedGet` follows itself.
// - Requests: GET, form POST, PUT, PATCH, DELETE, multipart and JSON POST to the app's own
//   server. Answers become markup; a failure becomes a "load" warning and the failure markup,
//   never an error. GET answers may be kept as offline copies in a host's `LastGoodStore`.
// - `fetcher`: the one way every element view, include and user tag loads a text by address.

#include "talvoapps/src/controls/network/request_values.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"

#include "base/hook.h"
#include "base/http.h"
#include "base/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxSecureStorage;
struct FileSettings;
struct RyxScope;

/// Where a media source points.
struct RyxMediaSource {
    bool isFile = false;    ///< `path` is an absolute path on disk
    bool isNetwork = false; ///< `path` is an http, https or blob address
    std::string path;       ///< otherwise a path inside the program's asset bundle
};

/// The host's store of offline copies (last good answers of GET requests), by key. Failures are
/// tolerated by the engine.
class LastGoodStore {
public:
    virtual ~LastGoodStore();
    virtual base::Task<std::optional<std::string>> read(std::string key) = 0;
    virtual base::Task<void> write(std::string key, std::string text) = 0;
};

/// An answer with the headers its last request carried (to tell whose session it answers).
struct NetworkAnswer {
    base::HttpResponse response;
    base::HttpHeaders sent;
};

/// A cookie jar: name to value in the order first set.
using RyxCookies = std::vector<std::pair<std::string, std::string>>;

class NetworkManager {
public:
    // ---- Settings (process-wide; hosts write them and put back what they found)

    static std::string baseUrl;
    static bool runningFromFiles;
    static std::string filesFolder;
    static std::string serverUrl;                     ///< always ends in "/" when set
    static std::optional<std::string> devicePlatform; ///< none sends "wear" in watch mode, else "phone"

    /// Runs an app from `folder`: no base or server address; the include folder becomes `folder`.
    static void runFromFiles(std::string folder);
    /// Takes `<config server_url>`; none when taken or ignored, else the sentence to report.
    static std::optional<std::string> setServerUrl(std::optional<std::string> value);
    /// Whether `host` is a local development host: "localhost", an IPv4 literal of 127.0.0.1,
    /// 10.0.0.0/8 or 192.168.0.0/16, or a name ending ".local".
    static bool isLocalDevelopmentHost(std::string_view host);

    /// Where the engine looks when a host switches apps (`runFromFiles`, a new base address):
    /// the live-reload watcher stops watching the old app.
    static base::Hook<void()>& onAppSwitched();
    /// Sets the base address; a different one counts as a switch of apps.
    static void setBaseUrl(std::string url);

    // ---- Addresses

    static std::string networkFileRef(std::string_view address);
    /// `networkFileRef` under a document's own settings.
    static std::string networkFileRefFor(const FileSettings& settings, std::string_view address);
    static std::string resolveToBase(std::string_view path);
    static std::string joinToBase(std::string_view base, std::string_view path);
    static bool isOwnOrigin(std::string_view address);
    /// The same for a document with its own settings: its base address, or the server of an app
    /// run from files, is its own origin.
    static bool isOwnOriginFor(const FileSettings& settings, std::string_view address);
    /// "scheme://host:port" of an http or https address (host in lower case, the default port
    /// written out); empty for anything else.
    static std::string originOf(std::string_view address);
    static RyxMediaSource resolveMediaSrc(std::string_view source);
    static std::string fixSelfClosingCustomTags(std::string_view text);
    /// The address a server-sent event stream may use: under the base address, or under the
    /// server of an app run from files; none otherwise.
    static std::optional<std::string> streamUrl(std::string_view address);

    /// What the network layer needs of the document pipeline, filled in at start: the path
    /// scope's resolution of a reference, the include folder, the media folder and the asset
    /// manifest with its reader. The defaults pass references through and know no assets.
    struct Services {
        std::function<std::string(std::string_view reference)> resolveReference;
        std::function<void(const std::string& folder)> setIncludeFolder;
        std::function<std::vector<std::string>()> assetPaths;
        std::function<base::Result<std::string>(const std::string& assetPath)> readAsset;
        std::function<std::vector<std::string>()> pageVariableNames;
    };
    static base::Hook<Services>& services();

    // ---- Request headers and the session

    static constexpr std::string_view kCookiesEntry = "talvo_session_cookies";
    static constexpr std::string_view kTokenEntry = "talvo_bearer_token";
    static constexpr std::string_view kDeviceIdEntry = "talvo_device_id";

    /// The platform's secure storage (`RyxSecureStorage::platform` by default, which the IDE fills
    /// in; none keeps the session in memory only).
    static base::Hook<std::shared_ptr<RyxSecureStorage>()>& secureStorage();
    /// The keyring probe: unlocked (true), locked (false) or no answer (none).
    static base::Hook<base::Task<std::optional<bool>>(std::chrono::milliseconds timeout)>& keyringUnlocked();
    static std::chrono::milliseconds secureRestoreTimeout;

    /// The header set for a request to `url` (the current base when none): credentials only for
    /// the origin that set them; with `image`, no X-Device-Id.
    static base::HttpHeaders buildRequestHeaders(std::optional<std::string_view> url = std::nullopt,
                                                 bool image = false);
    /// The header set for a request to `url` made by a document with its own settings: the
    /// credentials of its own origin only.
    static base::HttpHeaders buildRequestHeadersFor(const FileSettings& settings, std::string_view url);
    /// {"Cookie": …} for an own-origin address holding cookies, else empty.
    static base::HttpHeaders authHeadersFor(std::string_view url);
    static void dropCredentials(base::HttpHeaders& headers);

    static std::optional<std::string> deviceId();
    static std::optional<std::string> bearerToken();
    /// The cookies set by `origin` (`originOf` form).
    static RyxCookies cookiesOf(std::string_view origin);

    static base::Task<std::string> ensureDeviceId();
    /// Whether the current origin holds a token or a cookie, after the session restore.
    static base::Task<bool> hasSession();
    /// Signs in the current origin (the base address, or the server of an app run from files).
    static base::Task<void> setBearerToken(std::string token);
    static base::Task<void> clearBearerToken();
    static base::Task<void> clearCookies();
    static base::Task<void> forgetScopeStorage(RyxScope scope);
    /// Whether secure storage may be used now; a "no" warns once a process.
    static base::Task<bool> keyringUsable();

    /// Takes the cookies of an answer whose last address is own origin and that answers the
    /// session held now; Max-Age <= 0 or a past Expires removes the cookie.
    static void extractCookies(const NetworkAnswer& answer);
    /// The same for an answer to a document with its own settings.
    static void extractCookiesFor(const FileSettings& settings, const NetworkAnswer& answer);
    static bool sameSession(const NetworkAnswer& answer);
    /// Waits for the session restore (at most `secureRestoreTimeout`).
    static base::Task<void> ensureCookiesRestored();

    // ---- Answers and offline copies

    static base::Hook<std::shared_ptr<LastGoodStore>()>& lastGood();
    static base::Hook<void(const std::string& address)>& onServedLastGood();
    static std::string lastGoodKey(std::string_view address);
    /// Markup of a successful non-HTML answer, else the failure markup after a "load" warning.
    static std::string handleResponse(const NetworkAnswer& answer);
    static std::string handleError(std::string_view message);
    static bool looksLikeHtmlPage(std::string_view body);
    /// The body as text: its charset, else UTF-8 when valid and Latin-1 otherwise. None when it
    /// claims UTF-8 and is not.
    static std::optional<std::string> bodyText(const base::HttpResponse& response);

    // ---- Requests

    static base::Task<std::string> get(std::string path);
    static base::Task<std::string> post(std::string path, RyxTextPairs fields);
    static base::Task<std::string> put(std::string path, RyxTextPairs fields);
    static base::Task<std::string> patch(std::string path, RyxTextPairs fields);
    static base::Task<std::string> del(std::string path);
    static base::Task<std::string> postMultipart(std::string path, std::optional<RyxTextPairs> fields,
                                                 RyxTextPairs files);
    /// `postMultipart` that also answers the HTTP status of the answer (0 when none came: a file
    /// that could not be read, a refused path, a transport failure).
    struct MultipartResult {
        std::string text;
        int status = 0;
    };
    static base::Task<MultipartResult> postMultipartWithStatus(std::string path, std::optional<RyxTextPairs> fields,
                                                               RyxTextPairs files);
    static base::Task<std::optional<NetworkAnswer>> postJsonResponse(std::string path, std::string jsonBody);
    /// A GET that follows at most 5 redirects itself, shedding the credentials at the first
    /// address off the own origin for good.
    static base::Task<NetworkAnswer> guardedGet(std::string address, base::HttpHeaders headers,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// The same for a document with its own settings (none: the process-wide ones), whose own
    /// origin keeps the credentials.
    static base::Task<NetworkAnswer> guardedGetFor(std::shared_ptr<const FileSettings> settings, std::string address,
                                                   base::HttpHeaders headers, std::chrono::milliseconds timeout);
    /// `guardedGet` that receives at most `maxBody` bytes of the final answer's body: a longer body
    /// fails the call with "the answer is larger than <maxBody> bytes" once that much has arrived.
    static base::Task<NetworkAnswer> guardedGetBounded(std::string address, base::HttpHeaders headers,
                                                       std::chrono::milliseconds timeout, std::size_t maxBody);
    /// The full address of a relative path; throws for an absolute one or without a server.
    static std::string buildFullUrl(std::string_view path);
    /// The same under a document's own settings.
    static std::string buildFullUrlFor(const FileSettings& settings, std::string_view path);

    /// Lets an upload send a plain file path: the user picked it or the app captured it
    /// (`MediaStore::noteProduced`).
    static void allowUpload(std::string path);

    // ---- The fetcher

    static base::Task<std::string> fetcher(RyxFetchRequest request);
    /// The fetcher as the object element views carry.
    static std::shared_ptr<RyxFetcher> sharedFetcher();

    /// Everything above back to its start (tests).
    static void reset();
};

} // namespace talvoapps
