// The request headers and the session: cookies and bearer token per issuing origin, the device
// id, and their secure-storage entries.

#include "talvoapps/src/controls/network/network_internal.h"

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/device/secure_storage.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace talvoapps {

// How long ensureCookiesRestored holds its caller back; the restore itself runs on past it.
// resetSession assigns the same five seconds again, so both places must change together.
std::chrono::milliseconds NetworkManager::secureRestoreTimeout = std::chrono::seconds(5);

namespace network {
namespace {

// Everything the session knows, held in one object for the process. Coroutines here keep a
// reference to it across waits, which stays valid because resetSession assigns into the object
// instead of replacing it.
struct SessionState {
    std::map<std::string, RyxCookies> cookies; // by issuing origin
    // Sent only while not empty, and only to tokenOrigin.
    std::optional<std::string> token;
    std::string tokenOrigin;
    // None until ensureDeviceIdHeld has run; "unknown" when reading the stored id threw.
    std::optional<std::string> deviceId;
    std::string sessionScopeId{RyxScope::kDefaultId};
    bool restoreStarted = false;
    bool restoring = false;
    // A save asked for while the restore runs; restoreSession carries it out at its end.
    bool persistPending = false;
    bool restoreTimedOut = false;
    // Set before the first storage access; until then persistCookies writes nothing.
    bool storageOpened = false;
    // Only a usable keyring is remembered, so a locked one is asked about again at the next
    // access.
    bool keyringOk = false;
    bool keyringWarned = false;
    // A clear made while the restore reads keeps what the restore finds from coming back.
    bool cookiesClearedDuringRestore = false;
    bool tokenClearedDuringRestore = false;
    std::uint64_t generation = 0; // a reset makes restores still running stale
};

SessionState& session() {
    static SessionState state;
    return state;
}

// The key depends on the scope current at the time of the call. Code that needs the same entry
// after a wait must keep the name, as restoreCookies and restoreToken do.
std::string storageName(std::string_view name) { return RyxScope::current().storageKey(name); }

/// The origin credentials of a document with `settings` belong to: the base address, or the
/// server of an app run from files.
std::string ownOrigin(const FileSettings& settings) {
    // The base address wins over the server address. An empty result means the document has no
    // origin to hold credentials for.
    if (!settings.baseUrl.empty()) return NetworkManager::originOf(settings.baseUrl);
    if (settings.runningFromFiles && !settings.serverUrl.empty()) return NetworkManager::originOf(settings.serverUrl);
    return {};
}

/// The origin credentials of the current app belong to.
std::string currentOrigin() { return ownOrigin(FileSettings::processWide()); }

/// The origin whose credentials a request to `url` by a document with `settings` may carry;
/// empty when none.
std::string credentialOrigin(const FileSettings& settings, std::string_view url) {
    if (!NetworkManager::isOwnOriginFor(settings, url)) return {};
    const std::string origin = NetworkManager::originOf(url);
    // An address that counts as the document's own but yields no origin uses the document's origin
    // instead.
    return origin.empty() ? ownOrigin(settings) : origin;
}

std::string credentialOrigin(std::string_view url) { return credentialOrigin(FileSettings::processWide(), url); }

// Replaces the value in place, so a cookie keeps its position in the header; a new name goes to
// the end. Names are compared with case.
void setCookie(RyxCookies& jar, std::string name, std::string value) {
    for (auto& [held, heldValue] : jar) {
        if (held == name) {
            heldValue = std::move(value);
            return;
        }
    }
    jar.emplace_back(std::move(name), std::move(value));
}

// The result tells whether a cookie was held, which extractCookiesFor uses to avoid a needless
// save.
bool removeCookie(RyxCookies& jar, std::string_view name) {
    for (auto it = jar.begin(); it != jar.end(); ++it) {
        if (it->first == name) {
            jar.erase(it);
            return true;
        }
    }
    return false;
}

// A jar of a=1 and b=2 gives "a=1; b=2".
std::string cookieHeader(const RyxCookies& jar) {
    std::string out;
    for (const auto& [name, value] : jar) {
        if (!out.empty()) out += "; ";
        out += name + "=" + value;
    }
    return out;
}

/// The Cookie header of `origin`, none when it holds no cookie.
std::optional<std::string> cookieHeaderOf(const std::string& origin) {
    const auto& cookies = session().cookies;
    auto jar = cookies.find(origin);
    // A jar can exist and be empty, for example after its last cookie was removed, and then counts
    // as no cookie.
    if (jar == cookies.end() || jar->second.empty()) return std::nullopt;
    return cookieHeader(jar->second);
}

std::string cookiesJson() {
    base::Value byOrigin = base::Value::map();
    for (const auto& [origin, jar] : session().cookies) {
        // Empty jars are left out. With no cookies at all, "origins" is still written as an empty
        // map, which restoreCookies accepts as the current form.
        if (jar.empty()) continue;
        base::Value cookies = base::Value::map();
        for (const auto& [name, value] : jar) cookies.set(name, value);
        byOrigin.set(origin, cookies);
    }
    return base::dumpJson(base::Value::map({{"origins", byOrigin}}));
}

// Requires a held token, since it dereferences without a check; setBearerToken tests for one right
// before calling it.
std::string tokenJson() {
    return base::dumpJson(base::Value::map({{"origin", session().tokenOrigin}, {"token", *session().token}}));
}

/// Seconds since 1970 of an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", also with "-" between
/// the date's parts); none when it does not read.
std::optional<std::int64_t> httpDate(std::string_view text) {
    // The copy gives sscanf a terminated string and lets "21-Oct-2015" be read like "21 Oct 2015".
    std::string copy(base::trimAscii(text));
    for (char& c : copy) {
        if (c == '-') c = ' ';
    }
    char weekday[16] = {};
    char month[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The widths leave room for the terminating null in both buffers. All seven fields must be
    // read; the zone text after them is not looked at.
    if (std::sscanf(copy.c_str(), "%15s %d %3s %d %d:%d:%d", weekday, &day, month, &year, &hour, &minute, &second) != 7)
        return std::nullopt;
    static constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
    const std::size_t index = kMonths.find(base::toLowerAscii(month));
    // A month name counts only at a multiple of three: "oct" is found at 27, giving month 9
    // counted from zero, while "anf" is found at 1 and refused.
    if (index == std::string_view::npos || index % 3 != 0) return std::nullopt;
    // Two-digit years below 70 fall in the 2000s and the others in the 1900s: 69 becomes 2069 and
    // 94 becomes 1994.
    if (year < 100) year += year < 70 ? 2000 : 1900;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = static_cast<int>(index / 3);
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm takes the parts as UTC; mktime would shift them by the device's time zone.
    return static_cast<std::int64_t>(timegm(&parts));
}

/// Whether a Set-Cookie piece's attributes remove the cookie: Max-Age of 0 or less, or, without
/// Max-Age, an Expires date in the past.
bool expiresNow(std::string_view attributes) {
    // Kept apart until the end so that Max-Age wins whichever attribute comes first.
    std::optional<bool> byMaxAge;
    std::optional<bool> byExpires;
    for (std::string_view attribute : base::splitAt(attributes, ';')) {
        attribute = base::trimAscii(attribute);
        const std::size_t equals = attribute.find('=');
        // Attributes without a value, such as Secure and HttpOnly, have no say in expiry.
        if (equals == std::string_view::npos) continue;
        const std::string name = base::toLowerAscii(base::trimAscii(attribute.substr(0, equals)));
        const std::string_view value = base::trimAscii(attribute.substr(equals + 1));
        if (name == "max-age") {
            try {
                // stoll throws for text that is no number or is out of range. byMaxAge then keeps
                // what it had, so an unreadable Max-Age alone leaves the decision to Expires.
                byMaxAge = std::stoll(std::string(value)) <= 0;
            } catch (...) {}
        } else if (name == "expires") {
            if (auto when = httpDate(value)) {
                const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
                byExpires = *when <= now;
            }
        }
    }
    if (byMaxAge) return *byMaxAge;
    return byExpires.value_or(false);
}

// Digits are excluded so that the comma in "Wed, 21 Oct" is not taken for the start of another
// cookie.
bool isCookieNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isCookieNameChar(char c) { return isCookieNameStart(c) || (c >= '0' && c <= '9'); }

/// Splits joined Set-Cookie values at each comma followed by optional blanks and "name=".
std::vector<std::string_view> splitSetCookie(std::string_view text) {
    // For "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT, b=2" the first comma is followed by a digit
    // and is passed over; the second is followed by "b=" and splits, giving two pieces. The pieces
    // are views into the text, which must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',') continue;
        std::size_t j = i + 1;
        while (j < text.size() && base::isAsciiSpace(text[j])) ++j;
        if (j >= text.size() || !isCookieNameStart(text[j])) continue;
        std::size_t k = j;
        while (k < text.size() && isCookieNameChar(text[k])) ++k;
        if (k < text.size() && text[k] == '=') {
            pieces.push_back(text.substr(start, i - start));
            start = j;
        }
    }
    // The rest is added even when empty, so empty text gives one empty piece; extractCookiesFor
    // skips it for lack of "=".
    pieces.push_back(text.substr(start));
    return pieces;
}

void storageFailed(std::string_view what, std::string_view failure) {
    RyxWarnings::warn(RyxWarningKind::storage, "couldn't save the " + std::string(what) +
                                                   " to the device's secure storage (" + RyxText::firstLine(failure) +
                                                   "): it lasts until the app closes.");
}

// Missing storage or an unusable keyring reads as nothing stored, while an error of the read
// itself reaches the caller. ensureDeviceIdHeld treats the two differently.
base::Task<std::optional<std::string>> secureRead(std::string name) {
    session().storageOpened = true;
    const std::shared_ptr<RyxSecureStorage> storage = NetworkManager::secureStorage()();
    if (!storage || !co_await NetworkManager::keyringUsable()) co_return std::nullopt;
    co_return co_await storage->read(std::move(name));
}

base::Task<void> secureWrite(std::string name, std::string value) {
    session().storageOpened = true;
    const std::shared_ptr<RyxSecureStorage> storage = NetworkManager::secureStorage()();
    // Unlike a read, a write that cannot take place throws, so that the caller can warn that the
    // value will not outlast the app.
    if (!storage || !co_await NetworkManager::keyringUsable()) throw base::Exception("the login keyring is locked");
    co_await storage->write(std::move(name), std::move(value));
}

base::Task<void> secureDelete(std::string name) {
    session().storageOpened = true;
    const std::shared_ptr<RyxSecureStorage> storage = NetworkManager::secureStorage()();
    if (!storage || !co_await NetworkManager::keyringUsable()) throw base::Exception("the login keyring is locked");
    co_await storage->remove(std::move(name));
}

base::Task<void> deleteIgnoringFailure(std::string name) {
    try {
        co_await secureDelete(std::move(name));
    } catch (...) {}
}

// Takes finished JSON, so it saves the cookies as they were when persistCookies ran, whatever
// changes during the waits. It runs as a spawned task, so a failure is turned into a warning here.
base::Task<void> writeCookies(std::string json) {
    try {
        co_await secureWrite(storageName(NetworkManager::kCookiesEntry), std::move(json));
    } catch (const std::exception& error) {
        storageFailed("session cookies", error.what());
    }
}

void persistCookies() {
    SessionState& state = session();
    if (!state.storageOpened) return;
    // The stored cookies may not be merged yet, and a write now would replace them with only those
    // held so far.
    if (state.restoring) {
        state.persistPending = true;
        return;
    }
    base::spawn(writeCookies(cookiesJson()), "NetworkManager cookies");
}

std::string base36(std::uint64_t value) {
    static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The loop below yields no digit for zero. For 71 it puts "z" (35) first and then "1" before
    // it, giving "1z".
    if (value == 0) return "0";
    std::string out;
    while (value > 0) {
        out.insert(out.begin(), kDigits[value % 36]);
        value /= 36;
    }
    return out;
}

std::string newDeviceId() {
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // The product needs 128 bits; its upper half is folded into the lower so that no bits are
    // simply cut off.
    const unsigned __int128 product = static_cast<unsigned __int128>(ms) * 11601u;
    std::uint64_t mix = static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    mix ^= mix >> 32;
    // The mask keeps 30 bits, which is at most six base-36 digits; the time in milliseconds
    // follows the dash.
    return base36(mix & ((1u << 30) - 1)) + "-" + base36(ms);
}

base::Task<void> ensureDeviceIdHeld() {
    SessionState& state = session();
    if (state.deviceId) co_return;
    std::optional<std::string> stored;
    try {
        stored = co_await secureRead(storageName(NetworkManager::kDeviceIdEntry));
    } catch (...) {
        // The stored id could not be read and may still exist, so nothing new is written over it.
        if (!state.deviceId) state.deviceId = "unknown";
        co_return;
    }
    // Another caller may have settled the id during the read; the first one held is kept.
    if (state.deviceId) co_return;
    if (stored && !stored->empty()) {
        state.deviceId = *stored;
        co_return;
    }
    // Held before the write starts, so callers arriving meanwhile use the same id, and a failed
    // write costs only its lasting beyond this run.
    state.deviceId = newDeviceId();
    try {
        co_await secureWrite(storageName(NetworkManager::kDeviceIdEntry), *state.deviceId);
    } catch (...) {}
}

/// Whether a restore started for `generation` and `scopeId` still speaks for the session.
bool restoreCurrent(std::uint64_t generation, const std::string& scopeId) {
    // Checked after each storage read, because a reset during the wait raises the generation and
    // clears restoreStarted. Without it, an old restore would put its findings into the new
    // session.
    const SessionState& state = session();
    return state.generation == generation && state.restoreStarted && state.sessionScopeId == scopeId;
}

/// Merges the stored cookies (the current form: {"origins": {origin: {name: value}}}) under those
/// held now. An entry of the old form, whose cookies name no origin, is deleted unread.
base::Task<void> restoreCookies(std::uint64_t generation, std::string scopeId) {
    SessionState& state = session();
    const std::string name = storageName(NetworkManager::kCookiesEntry);
    const std::optional<std::string> text = co_await secureRead(name);
    if (!text || text->empty() || !restoreCurrent(generation, scopeId)) co_return;
    const base::Result<base::Value> parsed = base::parseJson(*text);
    const base::Value origins = parsed ? parsed.value().get("origins") : base::Value();
    // A readable map without "origins" is the old form and is deleted; text that does not parse is
    // left where it is.
    if (!origins.isMap()) {
        if (parsed && parsed.value().isMap()) {
            base::log("NetworkManager", "Dropped stored session cookies that name no origin.");
            co_await deleteIgnoringFailure(name);
        }
        co_return;
    }
    if (state.cookiesClearedDuringRestore) co_return;
    for (const auto& [origin, cookies] : *origins.asMap()) {
        if (!cookies.isMap()) continue;
        RyxCookies merged;
        for (const auto& [cookie, value] : *cookies.asMap()) {
            if (value.isString()) merged.emplace_back(cookie, value.asString());
        }
        // Held cookies are newer than stored ones and win: stored a=1 and b=2 with a held b=3
        // become a=1 and b=3.
        for (const auto& [cookie, value] : state.cookies[origin]) setCookie(merged, cookie, value);
        state.cookies[origin] = std::move(merged);
    }
    // After the time limit, callers have gone on without the stored cookies, so the merged set is
    // written once the restore ends.
    if (state.restoreTimedOut) state.persistPending = true;
}

base::Task<void> restoreToken(std::uint64_t generation, std::string scopeId) {
    SessionState& state = session();
    const std::string name = storageName(NetworkManager::kTokenEntry);
    const std::optional<std::string> text = co_await secureRead(name);
    if (!text || text->empty() || !restoreCurrent(generation, scopeId)) co_return;
    const base::Result<base::Value> parsed = base::parseJson(*text);
    const base::Value origin = parsed ? parsed.value().get("origin") : base::Value();
    const base::Value token = parsed ? parsed.value().get("token") : base::Value();
    // Text that does not parse ends up here too, since both values are then empty, and its entry
    // is deleted.
    if (!origin.isString() || !token.isString()) {
        base::log("NetworkManager", "Dropped a stored sign-in that names no origin.");
        co_await deleteIgnoringFailure(name);
        co_return;
    }
    // A token set while the read was under way is newer than the stored one and stays.
    if (state.tokenClearedDuringRestore || state.token || token.asString().empty()) co_return;
    state.token = token.asString();
    state.tokenOrigin = origin.asString();
}

// Runs the three steps one after another, each with its own catch, so that a failure in one still
// lets the next run and `done` complete.
base::Task<void> restoreSession(std::uint64_t generation, std::string scopeId, base::Completer<void> done) {
    SessionState& state = session();
    state.restoring = true;
    try {
        co_await ensureDeviceIdHeld();
    } catch (...) {}
    try {
        co_await restoreCookies(generation, scopeId);
    } catch (...) {}
    try {
        co_await restoreToken(generation, scopeId);
    } catch (...) {}
    // After a reset these flags belong to the new session, so a stale restore leaves them alone.
    if (state.generation == generation) {
        state.restoring = false;
        state.cookiesClearedDuringRestore = false;
        state.tokenClearedDuringRestore = false;
        if (state.persistPending) {
            // `restoring` must already be false here, or persistCookies would only mark the save
            // as pending again.
            state.persistPending = false;
            persistCookies();
        }
    }
    done.complete();
}

} // namespace

// Carries only the generation over, raised by one, so that a restore still waiting on storage
// fails restoreCurrent when it resumes.
void resetSession() {
    SessionState& state = session();
    const std::uint64_t generation = state.generation + 1;
    state = SessionState{};
    state.generation = generation;
    NetworkManager::secureRestoreTimeout = std::chrono::seconds(5);
}

} // namespace network

using network::session;

// The hook is made once, but its default asks RyxSecureStorage::platform() on each call, so no
// storage object is kept here.
base::Hook<std::shared_ptr<RyxSecureStorage>()>& NetworkManager::secureStorage() {
    static base::Hook<std::shared_ptr<RyxSecureStorage>()> hook("NetworkManager::secureStorage",
                                                                [] { return RyxSecureStorage::platform()(); });
    return hook;
}

base::Hook<base::Task<std::optional<bool>>(std::chrono::milliseconds)>& NetworkManager::keyringUnlocked() {
    static base::Hook<base::Task<std::optional<bool>>(std::chrono::milliseconds)> hook(
        "NetworkManager::keyringUnlocked",
        [](std::chrono::milliseconds timeout) { return linuxKeyringUnlocked(timeout); });
    return hook;
}

// Distinguishes three answers: true is usable, false is locked, and none means no keyring
// answered. The last two differ only in the warning, which is given once per session while the
// question is repeated.
base::Task<bool> NetworkManager::keyringUsable() {
    auto& state = session();
    if (state.keyringOk) co_return true;
    const std::optional<bool> unlocked = co_await keyringUnlocked()(std::chrono::seconds(3));
    if (unlocked == true) {
        state.keyringOk = true;
        co_return true;
    }
    if (!state.keyringWarned) {
        state.keyringWarned = true;
        RyxWarnings::warn(RyxWarningKind::storage,
                          std::string(unlocked ? "the login keyring is locked" : "no keyring answered") +
                              ": sign-ins can't be saved on this device and last until the app closes.");
    }
    co_return false;
}

namespace network {
namespace {

/// The header set of a request whose credentials are those of `origin` (none when empty).
base::HttpHeaders requestHeaders(const std::string& origin, bool image) {
    const auto& state = session();
    base::HttpHeaders headers;
    headers.add("Accept", "text/html, application/json, text/plain, */*");
    headers.add("User-Agent", "DeruzudiroRiveruro/1.0");
    headers.add("X-Talvo-Engine", "dev/1");
    headers.add("X-Talvo-Level", "4");
    // The device id counts as a credential: it goes only to an own origin, and image requests
    // leave it out.
    if (state.deviceId && !image && !origin.empty()) headers.add("X-Device-Id", *state.deviceId);
    headers.add("X-Device-Platform",
                NetworkManager::devicePlatform.value_or(WearPlatform::watchMode() ? "wear" : "phone"));
    // Everything above is sent to foreign servers too, apart from the device id; cookies and token
    // need an origin.
    if (origin.empty()) return headers;
    if (auto cookie = cookieHeaderOf(origin)) headers.add("Cookie", *cookie);
    // The token goes only to the origin it was set or restored for, even when another origin also
    // counts as the document's own.
    if (state.token && !state.token->empty() && state.tokenOrigin == origin)
        headers.add("Authorization", "Bearer " + *state.token);
    return headers;
}

} // namespace
} // namespace network

// Without an address, the credentials are those of the current app's own origin.
base::HttpHeaders NetworkManager::buildRequestHeaders(std::optional<std::string_view> url, bool image) {
    return network::requestHeaders(url ? network::credentialOrigin(*url) : network::currentOrigin(), image);
}

base::HttpHeaders NetworkManager::buildRequestHeadersFor(const FileSettings& settings, std::string_view url) {
    return network::requestHeaders(network::credentialOrigin(settings, url), false);
}

// Gives only the Cookie header, without bearer token or device id, and nothing for a foreign
// address.
base::HttpHeaders NetworkManager::authHeadersFor(std::string_view url) {
    base::HttpHeaders headers;
    const std::string origin = network::credentialOrigin(url);
    if (origin.empty()) return headers;
    if (auto cookie = network::cookieHeaderOf(origin)) headers.add("Cookie", *cookie);
    return headers;
}

// Removes the three headers that requestHeaders ties to an origin, in any letter case, and keeps
// the others in order. A credential header added there must be added here as well.
void NetworkManager::dropCredentials(base::HttpHeaders& headers) {
    base::HttpHeaders kept;
    for (const auto& [name, value] : headers.entries()) {
        if (base::equalsIgnoringAsciiCase(name, "Authorization") || base::equalsIgnoringAsciiCase(name, "Cookie") ||
            base::equalsIgnoringAsciiCase(name, "X-Device-Id"))
            continue;
        kept.add(name, value);
    }
    headers = std::move(kept);
}

std::optional<std::string> NetworkManager::deviceId() { return session().deviceId; }

std::optional<std::string> NetworkManager::bearerToken() { return session().token; }

RyxCookies NetworkManager::cookiesOf(std::string_view origin) {
    const auto& cookies = session().cookies;
    auto it = cookies.find(std::string(origin));
    // Gives a copy, and an empty jar for an unknown origin without creating an entry.
    return it == cookies.end() ? RyxCookies{} : it->second;
}

// The fallback covers a reset that empties the id during the wait.
base::Task<std::string> NetworkManager::ensureDeviceId() {
    co_await network::ensureDeviceIdHeld();
    co_return session().deviceId.value_or("unknown");
}

base::Task<bool> NetworkManager::hasSession() {
    co_await ensureCookiesRestored();
    co_return network::originHoldsSession(network::currentOrigin());
}

base::Task<void> NetworkManager::setBearerToken(std::string token) {
    auto& state = session();
    // Token and origin are set before the first wait, so requests carry them at once and
    // restoreToken finds a token and leaves it.
    state.token = token;
    state.tokenOrigin = network::currentOrigin();
    co_await ensureCookiesRestored();
    // clearBearerToken may have run during the wait; writing now would bring the sign-in back.
    if (!state.token) co_return;
    try {
        co_await network::secureWrite(network::storageName(kTokenEntry), network::tokenJson());
    } catch (const std::exception& error) {
        network::storageFailed("sign-in", error.what());
    }
}

base::Task<void> NetworkManager::clearBearerToken() {
    auto& state = session();
    state.token.reset();
    state.tokenOrigin.clear();
    if (state.restoring) state.tokenClearedDuringRestore = true;
    co_await network::deleteIgnoringFailure(network::storageName(kTokenEntry));
}

base::Task<void> NetworkManager::clearCookies() {
    auto& state = session();
    state.cookies.clear();
    if (state.restoring) state.cookiesClearedDuringRestore = true;
    if (state.storageOpened) co_await network::deleteIgnoringFailure(network::storageName(kCookiesEntry));
}

// Leaves the default scope's entries alone. The keys come from the given scope, which need not be
// the current one, and a failed deletion does not stop the next.
base::Task<void> NetworkManager::forgetScopeStorage(RyxScope scope) {
    if (scope.isDefault()) co_return;
    for (std::string_view name : {kCookiesEntry, kTokenEntry, kDeviceIdEntry})
        co_await network::deleteIgnoringFailure(scope.storageKey(name));
}

// An answer whose request carried a different device id belongs to an earlier session: sent with
// "a-1" while "b-2" or no id is held, it gives false. A request without the header passes.
bool NetworkManager::sameSession(const NetworkAnswer& answer) {
    const std::optional<std::string> sent = answer.sent.get("X-Device-Id");
    return !sent || *sent == session().deviceId;
}

void NetworkManager::extractCookies(const NetworkAnswer& answer) {
    extractCookiesFor(FileSettings::processWide(), answer);
}

void NetworkManager::extractCookiesFor(const FileSettings& settings, const NetworkAnswer& answer) {
    // Keeps a late answer from putting the cookies of an earlier session into this one.
    if (!sameSession(answer)) return;
    const std::string& url = answer.response.url;
    if (url.empty() || !isOwnOriginFor(settings, url)) return;
    const std::string origin = network::credentialOrigin(settings, url);
    if (origin.empty()) return;
    bool changed = false;
    // Creates the jar even if no cookie follows, which is harmless because readers treat an empty
    // jar like a missing one.
    RyxCookies& jar = session().cookies[origin];
    for (const auto& [header, value] : answer.response.headers.entries()) {
        if (!base::equalsIgnoringAsciiCase(header, "set-cookie")) continue;
        for (std::string_view piece : network::splitSetCookie(value)) {
            const std::size_t semicolon = piece.find(';');
            const std::string_view pair = base::trimAscii(piece.substr(0, semicolon));
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos || equals == 0) continue;
            const std::string name(pair.substr(0, equals));
            const std::string_view attributes =
                semicolon == std::string_view::npos ? std::string_view() : piece.substr(semicolon + 1);
            // For "sid=abc; Max-Age=0" the pair is "sid=abc" and the attributes are " Max-Age=0",
            // so sid is removed and its value ignored.
            if (network::expiresNow(attributes)) {
                // removeCookie stands first because `||` would skip it once `changed` is true.
                changed = network::removeCookie(jar, name) || changed;
            } else {
                network::setCookie(jar, name, std::string(pair.substr(equals + 1)));
                changed = true;
            }
        }
    }
    // One save covers all cookies of the answer.
    if (changed) network::persistCookies();
}

namespace network {

/// Empties the cookies of `origin` (a revoked session) and writes the change.
void dropOriginCookies(const std::string& origin) {
    session().cookies.erase(origin);
    persistCookies();
}

bool originHoldsSession(const std::string& origin) {
    const auto& state = session();
    if (state.token && !state.token->empty() && state.tokenOrigin == origin) return true;
    return cookieHeaderOf(origin).has_value();
}

} // namespace network

base::Task<void> NetworkManager::ensureCookiesRestored() {
    auto& state = session();
    if (state.restoreStarted) co_return;
    // Set before the first wait, so that a call arriving meanwhile does not start a second
    // restore.
    state.restoreStarted = true;
    state.sessionScopeId = RyxScope::current().id;
    state.storageOpened = true;
    base::Completer<void> done;
    const std::uint64_t generation = state.generation;
    base::spawn(network::restoreSession(generation, state.sessionScopeId, done), "NetworkManager session restore");
    // Whichever comes first, the restore's end or this limit, completes `done` and frees the
    // caller. The generation test keeps a late timer from marking a session begun after a reset.
    base::Timer limit = base::Timer::once(secureRestoreTimeout, [done, generation]() mutable {
        if (session().generation == generation) session().restoreTimedOut = true;
        done.complete();
    });
    co_await done.task();
    limit.cancel();
}

} // namespace talvoapps
