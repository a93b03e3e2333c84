/*
 * Decides which addresses the store clients talk to and carries out their HTTP exchanges. The
 * hosts in use sit in one process-wide hook: `StoreHosts::from` builds a set from the preferences,
 * `setStoreHosts` installs it, and `storeHosts` reads it. `storeFetch` puts the shared limits on a
 * request, and `sameStoreOrigin` compares addresses by their parsed origin. Texts that come from
 * outside pass through `shortStoreText` before they enter an error message.
 */
#include "talvo_core/src/store/clients/store_http.h"

#include "base/error.h"
#include "base/hook.h"
#include "base/log.h"
#include "base/preferences.h"
#include "talvo_core/src/project/service_address.h"

#include <glib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

namespace talvo_core {

std::string checkedStoreBase(std::string_view base) {
    std::string address(base);
    while (address.ends_with('/')) address.pop_back();
    // The service's own rule, read from the parsed address: a prefix test would take
    // "http://127.0.0.1:1@elsewhere", whose host is elsewhere.
    if (ServiceAddress::isSafe(address)) return address;
    throw base::Exception("A store address must be https (plain http only for 127.0.0.1): " + shortStoreText(address));
}

namespace {

// A function-local static is built at first use, so other static initializers may ask for the
// hosts without depending on initialization order.
base::Hook<StoreHosts>& hostsInUse() {
    static base::Hook<StoreHosts> hosts("store hosts", StoreHosts{});
    return hosts;
}

} // namespace

// Starts from the real hosts and replaces them one at a time, so one bad entry costs only itself.
// A null `preferences` gives the real hosts.
StoreHosts StoreHosts::from(const base::Preferences* preferences) {
    StoreHosts hosts;
    if (!preferences) return hosts;
    const base::Value named = preferences->getValue(kPreference);
    if (named.isNone()) return hosts;
    if (!named.isMap()) {
        base::log("Store",
                  "The preference " + std::string(kPreference) + " is not a map; the stores' own hosts are used.");
        return hosts;
    }
    // Ties each preference name to the member it replaces; a name outside this table is ignored.
    const std::pair<std::string_view, std::string*> fields[] = {{"app_store_connect", &hosts.appStoreConnect},
                                                                {"google_play", &hosts.playApi},
                                                                {"google_play_upload", &hosts.playUpload},
                                                                {"google_token", &hosts.googleToken},
                                                                {"google_sign_in", &hosts.googleSignIn}};
    for (const auto& [name, field] : fields) {
        const base::Value address = named.get(std::string(name));
        if (address.isNone()) continue;
        try {
            // Both checks throw before the assignment, so `*field` still holds the real host when
            // the handler logs it.
            if (!address.isString()) throw base::Exception("not text");
            *field = checkedStoreBase(address.asString());
        } catch (const std::exception& error) {
            base::log("Store", "The store host " + std::string(name) + " is kept at " + *field + ": " + error.what());
        }
    }
    return hosts;
}

const StoreHosts& storeHosts() { return hostsInUse().get(); }

// Structs such as `PlayTokenOptions` copy an address when they are made, so a change here does not
// reach those that already exist.
void setStoreHosts(StoreHosts hosts) { hostsInUse().set(std::move(hosts)); }

// Counts characters, not bytes: 300 two-byte letters (600 bytes) come back whole, while 301 ASCII
// letters become the first 300 and "…".
std::string shortStoreText(std::string_view text) {
    std::size_t at = 0;
    std::size_t chars = 0;
    while (at < text.size() && chars < kMostStoreErrorChars) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length of the sequence: "é" starts with 0xC3 and moves on by 2.
        // A cut therefore falls between characters of valid UTF-8.
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++chars;
    }
    // A sequence broken off at the end can carry `at` past the text; this test catches that before
    // `substr`.
    if (at >= text.size()) return std::string(text);
    return std::string(text.substr(0, at)) + "…";
}

namespace {

// Scheme, host (lower case) and port of an absolute address.
std::optional<std::tuple<std::string, std::string, int>> originOf(std::string_view address) {
    const std::string text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    // These pointers belong to `uri`, so the values are copied before the unref below.
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    std::optional<std::tuple<std::string, std::string, int>> origin;
    if (scheme && host && *host) {
        gchar* downScheme = g_ascii_strdown(scheme, -1);
        gchar* downHost = g_ascii_strdown(host, -1);
        const std::string lowerScheme = downScheme;
        int port = g_uri_get_port(uri);
        if (port < 0) port = lowerScheme == "https" ? 443 : lowerScheme == "http" ? 80 : -1;
        origin.emplace(lowerScheme, downHost, port);
        g_free(downScheme);
        g_free(downHost);
    }
    g_uri_unref(uri);
    return origin;
}

} // namespace

bool sameStoreOrigin(std::string_view address, std::string_view base) {
    const auto left = originOf(address);
    const auto right = originOf(base);
    // Both sides must parse: two unreadable addresses are not the same origin.
    return left && right && *left == *right;
}

base::Task<base::HttpResponse> storeFetch(base::HttpRequest request, std::size_t most) {
    request.followRedirects = false;
    // A caller may shorten the total time but not go past the cap: 0 and 600,000 both become
    // 120,000 ms. The idle limit below is only filled in when unset.
    if (request.timeoutMs == 0 || request.timeoutMs > kStoreRequestTimeoutMs)
        request.timeoutMs = kStoreRequestTimeoutMs;
    if (request.idleTimeoutMs == 0) request.idleTimeoutMs = kStoreIdleTimeoutMs;
    auto body = std::make_shared<std::string>();
    auto tooLong = std::make_shared<bool>(false);
    base::HttpCancel cancel;
    request.cancel = cancel;
    // The callback travels with the request, so it shares ownership of the buffer and the flag
    // with this frame. A chunk that would pass the limit is dropped whole: with a limit of 10 and
    // 8 bytes held, 2 more fit and 3 cancel the exchange.
    request.onChunk = [body, tooLong, cancel, most](std::string_view chunk) {
        if (*tooLong) return;
        if (body->size() + chunk.size() > most) {
            *tooLong = true;
            cancel.cancel();
            return;
        }
        body->append(chunk);
    };
    const std::string url = request.url;
    std::optional<base::HttpResponse> response;
    try {
        response = co_await base::fetch(std::move(request));
    } catch (...) {
        if (!*tooLong) throw; // a cancel of our own is the size limit, reported below
    }
    // Tested after both outcomes, so a fetch that returns normally despite the cancel is still
    // reported as too long.
    if (*tooLong)
        throw base::Exception("The store's answer ran past " + std::to_string(most / (1024 * 1024)) +
                              " MiB and was not read further.");
    // The body was gathered by `onChunk`, so it is put into the response here for callers to read
    // as usual.
    response->body = std::move(*body);
    co_return std::move(*response);
}

std::string fileBaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

} // namespace talvo_core
