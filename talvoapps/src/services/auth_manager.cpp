/*
 * Runs browser sign-in, sign-out and code pairing over one process-wide `Auth` record, whose
 * `pending` slot holds at most one open sign-in. Login makes a random state, hands the page to a
 * `SignInBrowser` and suspends; on the desktop the answer arrives through `takeCallback`, which
 * completes the pending task, and login then checks the state and exchanges the code. A timeout, a
 * newer sign-in or the end of the run empties the same slot and fails the task instead. Pairing
 * needs no browser: it posts the typed code, stores the token it gets and reports through the
 * readings.
 */
#include "talvoapps/src/services/auth_manager.h"

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/run_services.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/error.h"
#include "base/json.h"
#include "base/log.h"
#include "base/percent_encoding.h"

#include <glib.h>

namespace talvoapps {

namespace {

constexpr std::string_view kAuthLog = "AuthManager";

// One open sign-in: what a callback must match, the promise `authenticate` awaits and the timer
// that ends it. Each path takes the record out of `Auth::pending` before it settles or drops it,
// so it is settled at most once.
struct Pending {
    std::string scheme;
    std::string state;
    base::Completer<std::string> done;
    base::Timer limit;
};

struct Auth {
    AuthManager::Settings settings;
    bool configApplied = false;
    std::shared_ptr<Pending> pending;

    // Empties the slot before failing the task, so whatever the failure wakes already finds no
    // sign-in waiting. With an empty slot it does nothing.
    void clear() {
        if (auto waiting = std::exchange(pending, {})) {
            waiting->limit.cancel();
            waiting->done.fail(base::Error("the app's run ended"));
        }
    }
};

Auth& auth() {
    static Auth instance;
    return instance;
}

const AuthReadings::Readings& readings() { return AuthReadings::readings(); }

// Gives the percent-decoded value of one query parameter, or none when there is no query, the
// query cannot be parsed or the name is absent. The fragment is cut off first:
// "app:/cb?code=a%2Fb&state=9#top" gives "a/b" for "code" and "9" for "state", not "9#top".
std::optional<std::string> queryParameter(std::string_view url, const char* name) {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string query(url.substr(question + 1));
    if (const std::size_t hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    GHashTable* params = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!params) return std::nullopt;
    std::optional<std::string> value;
    // The table owns the string, so it is copied into `value` before the table is released.
    if (const auto* found = static_cast<const char*>(g_hash_table_lookup(params, name))) value = found;
    g_hash_table_unref(params);
    return value;
}

// The desktop browser: the page opens in the system browser and the sign-in waits for the program
// to be handed its callback.
class DesktopBrowser final : public SignInBrowser {
public:
    base::Task<std::string> authenticate(std::string url, std::string scheme) override {
        Auth& a = auth();
        // A new sign-in replaces one still waiting; the earlier `login` sees the failure and ends
        // with none.
        a.clear();
        auto pending = std::make_shared<Pending>();
        pending->scheme = std::move(scheme);
        pending->state = queryParameter(url, "state").value_or("");
        base::Task<std::string> callback = pending->done.task();
        // The record owns the timer, so the timer's closure holds the record only weakly; a strong
        // reference would make a cycle.
        std::weak_ptr<Pending> weak = pending;
        pending->limit = base::Timer::once(AuthManager::kSignInLimit, [weak] {
            auto live = weak.lock();
            // Compares identity, not just presence: a timer of an older sign-in must not end the
            // one that replaced it.
            if (!live || auth().pending != live) return;
            auth().pending.reset();
            live->done.fail(base::Error("no answer from the browser within 10 minutes"));
        });
        // Set before the launcher is awaited, because the callback may come in while that call is
        // still suspended.
        a.pending = pending;
        const bool opened = co_await DeviceActions::externalLauncher()(url);
        // If the slot no longer holds this record, the sign-in was already settled meanwhile, and
        // the await below delivers that outcome instead of this error.
        if (!opened && a.pending == pending) {
            a.pending.reset();
            pending->limit.cancel();
            throw base::Exception("no browser could open the sign-in page");
        }
        co_return co_await std::move(callback);
    }
};

// Joins with "&" when the address already has a query: "/auth/login" gets "?state=…",
// "/auth/login?x=1" gets "&state=…". The state is hex digits, so it needs no encoding.
std::string withState(const std::string& url, const std::string& state) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "state=" + state;
}

// Registers the two resets on the first call and does nothing on later ones, since the static is
// initialised once. Entry points that touch the settings or readings call it first, so what they
// leave behind is cleared with the run.
void joinAuthRuns() {
    static const bool joined = [] {
        RyxAppRun::join("AuthManager", [] {
            auth().clear();
            auth().settings = {};
            auth().configApplied = false;
            readings().error->setValue(base::Value(""));
            readings().errorCode->setValue(base::Value(""));
            readings().pairing->setValue(base::Value(false));
        });
        base::ResettableState::join("AuthManager", [] {
            auth().clear();
            auth() = {};
        });
        return true;
    }();
    (void)joined;
}

base::Task<std::optional<std::string>> exchangeCode(std::string code) {
    const Auth& a = auth();
    // Outside input: the code may hold anything, so it goes in as one query value.
    const std::string path = a.settings.exchangePath + "?code=" + base::percentEncode(code);
    co_return co_await NetworkManager::get(path);
}

// Returns none on success, else the word `pair` publishes. No answer or a 5xx is "offline", a 2xx
// without a usable token is "bad-response", and any other status is "invalid": 503 gives
// "offline", 401 gives "invalid". A blank code is "invalid" without a request.
base::Task<std::optional<std::string>> runPairing(std::string code) {
    const std::string trimmed(base::trimAscii(code));
    if (trimmed.empty()) co_return std::string("invalid");
    const std::string body = base::dumpJson(base::Value::map({{"code", trimmed}}));
    std::optional<NetworkAnswer> answer = co_await NetworkManager::postJsonResponse(auth().settings.tokenPath, body);
    if (!answer || answer->response.status >= 500) {
        base::log(kAuthLog,
                  "pair: no answer (" + (answer ? std::to_string(answer->response.status) : std::string()) + ")");
        co_return std::string("offline");
    }
    const int status = answer->response.status;
    const std::string text = NetworkManager::bodyText(answer->response).value_or("");
    if (status >= 200 && status <= 299) {
        base::Result<base::Value> json = base::parseJson(text);
        if (!json) {
            base::log(kAuthLog, "pair: bad token JSON: " + json.error().message);
            co_return std::string("bad-response");
        }
        // `token` points into `json`, which must therefore outlive the await that stores it.
        const base::Value* token = json->isMap() ? json->asMap()->find("token") : nullptr;
        if (!token || !token->isString() || token->asString().empty()) co_return std::string("bad-response");
        co_await NetworkManager::setBearerToken(token->asString());
        co_return std::nullopt;
    }
    base::log(kAuthLog, "pair: refused (HTTP " + std::to_string(status) + ")");
    // Only a refusal sets the error code; for the other failures it keeps the "" that `pair` wrote
    // at the start.
    readings().errorCode->setValue(base::Value(AuthManager::serverCode(text)));
    co_return std::string("invalid");
}

} // namespace

SignInBrowser::~SignInBrowser() = default;

base::Hook<std::shared_ptr<SignInBrowser>()>& SignInBrowser::platform() {
    static base::Hook<std::shared_ptr<SignInBrowser>()> hook("SignInBrowser::platform", [] {
        static const std::shared_ptr<SignInBrowser> desktop = std::make_shared<DesktopBrowser>();
        return desktop;
    });
    return hook;
}

// Merges into the current settings, so repeated calls add up. An empty scheme is ignored, but an
// empty path does replace the old one.
void AuthManager::configure(std::optional<std::string> scheme, std::optional<std::string> exchangePath,
                            std::optional<std::string> loginPath, std::optional<std::string> logoutPath,
                            std::optional<std::string> tokenPath) {
    joinAuthRuns();
    Settings& s = auth().settings;
    if (scheme && !scheme->empty()) s.callbackScheme = std::move(scheme);
    if (exchangePath) s.exchangePath = std::move(*exchangePath);
    if (loginPath) s.loginPath = std::move(*loginPath);
    if (logoutPath) s.logoutPath = std::move(*logoutPath);
    if (tokenPath) s.tokenPath = std::move(*tokenPath);
    base::log(kAuthLog, "Configured with scheme=" + s.callbackScheme.value_or("null"));
}

void AuthManager::markConfigApplied() { auth().configApplied = true; }

bool AuthManager::configApplied() { return auth().configApplied; }

const AuthManager::Settings& AuthManager::settings() { return auth().settings; }

// Ends with none on every failure it catches. The inner handler covers a browser that was
// cancelled or failed, the outer one everything else, such as a missing browser or a failed
// exchange.
base::Task<std::optional<std::string>> AuthManager::login() {
    joinAuthRuns();
    if (NetworkManager::baseUrl.empty()) co_return std::nullopt;
    try {
        // 16 random bytes give 32 hex digits, new for each sign-in.
        const std::string state = base::hexOf(base::randomBytes(16));
        const std::string url = withState(NetworkManager::resolveToBase(auth().settings.loginPath), state);
        const std::string scheme = auth().settings.callbackScheme.value_or(std::string(kDefaultScheme));
        base::log(kAuthLog, "Opening browser: " + url);
        std::shared_ptr<SignInBrowser> browser = SignInBrowser::platform()();
        if (!browser) throw base::Exception("no browser");
        std::string callback;
        try {
            callback = co_await browser->authenticate(url, scheme);
        } catch (const std::exception& error) {
            base::log(kAuthLog, "Auth cancelled or failed: " + std::string(error.what()));
            co_return std::nullopt;
        }
        // Checked here as well as in `takeCallback`, because another browser set through the hook
        // may return an address that never passed through there. A callback with no state at all
        // differs too and is refused.
        if (queryParameter(callback, "state") != state) {
            base::log(kAuthLog, "Auth cancelled or failed: the callback did not echo this sign-in's state");
            co_return std::nullopt;
        }
        std::optional<std::string> code = queryParameter(callback, "code");
        if (!code || code->empty()) co_return std::nullopt;
        co_return co_await exchangeCode(*code);
    } catch (const std::exception& error) {
        base::log(kAuthLog, "Unexpected error: " + std::string(error.what()));
        co_return std::nullopt;
    }
}

// The request goes out while the token and cookies still exist. Its failure is caught right there,
// so the two clearing steps after it run in either case.
base::Task<std::optional<std::string>> AuthManager::logout() {
    std::optional<std::string> markup;
    try {
        markup = co_await NetworkManager::post(auth().settings.logoutPath, {});
    } catch (const std::exception& error) {
        base::log(kAuthLog, "Logout error: " + std::string(error.what()));
    }
    co_await NetworkManager::clearBearerToken();
    co_await NetworkManager::clearCookies();
    co_return markup;
}

base::Task<std::optional<std::string>> AuthManager::pair(std::string code) {
    joinAuthRuns();
    // Results of an earlier attempt are wiped before the request, so the readings never pair an
    // old error with a running attempt.
    readings().pairing->setValue(base::Value(true));
    readings().error->setValue(base::Value(""));
    readings().errorCode->setValue(base::Value(""));
    std::optional<std::string> failure;
    try {
        failure = co_await runPairing(std::move(code));
    } catch (const std::exception& error) {
        base::log(kAuthLog, "pair: no answer (" + std::string(error.what()) + ")");
        failure = "offline";
    }
    readings().pairing->setValue(base::Value(false));
    readings().error->setValue(base::Value(failure.value_or("")));
    co_return failure;
}

// Reads both {"error": "expired"} and {"error": {"code": "expired"}} as "expired"; a body that is
// not a JSON map, or holds no such string, gives "".
std::string AuthManager::serverCode(std::string_view body) {
    base::Result<base::Value> json = base::parseJson(body);
    if (!json || !json->isMap()) return {};
    const base::Value* error = json->asMap()->find("error");
    if (error && error->isMap()) error = error->asMap()->find("code");
    return error && error->isString() ? error->asString() : std::string();
}

bool AuthManager::takeCallback(std::string_view url) {
    std::shared_ptr<Pending> pending = auth().pending;
    if (!pending) return false;
    const std::string prefix = pending->scheme + ":";
    // The scheme is compared without regard to case, and the ":" is part of the prefix, so "app"
    // does not accept "apple:".
    if (url.size() < prefix.size() || g_ascii_strncasecmp(url.data(), prefix.c_str(), prefix.size()) != 0) return false;
    if (queryParameter(url, "state") != pending->state) return false;
    // The slot is emptied before the task completes, so a second delivery of the same address
    // returns false.
    auth().pending.reset();
    pending->limit.cancel();
    pending->done.complete(std::string(url));
    return true;
}

bool AuthManager::waiting() { return auth().pending != nullptr; }

void AuthManager::install() {
    joinAuthRuns();
    RyxRunServices& services = RyxRunServices::hook().get();
    services.login = [] { return login(); };
    services.logout = [] { return logout(); };
    services.pair = [](std::string code) { return pair(std::move(code)); };
    // Tells whether the app named a scheme itself; the default that `login` falls back to does not
    // count.
    services.hasSignInScheme = [] { return auth().settings.callbackScheme.has_value(); };
    // Filled in only when nobody has set it yet, unlike the four above, which are replaced.
    if (!services.hasSession) services.hasSession = [] { return NetworkManager::hasSession(); };
}

} // namespace talvoapps
