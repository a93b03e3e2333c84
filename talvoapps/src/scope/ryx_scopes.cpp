#include "talvoapps/src/scope/ryx_scopes.h"

#include "base/ascii.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace talvoapps {

namespace {

void warn(const std::string& message) {
    if (const auto& report = RyxScopes::services()->warn) report("scope", message);
}

std::string hostOf(std::string_view address) {
    const std::string text(address);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return {};
    }
    std::string host = g_uri_get_host(uri) ? base::toLowerAscii(g_uri_get_host(uri)) : std::string();
    g_uri_unref(uri);
    return host;
}

std::string percentDecoded(std::string_view text) {
    const std::string copy(text);
    gchar* decoded = g_uri_unescape_string(copy.c_str(), nullptr);
    std::string out = decoded ? decoded : copy;
    g_free(decoded);
    return out;
}

/// The value of the first "scope" parameter of the fragment, when it has one character at least.
std::optional<std::string> scopeParameter(std::string_view reference) {
    const std::size_t hash = reference.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string_view fragment = reference.substr(hash + 1);
    for (std::size_t at = 0;;) {
        const std::size_t found = fragment.find("scope=", at);
        if (found == std::string_view::npos) return std::nullopt;
        if (found == 0 || fragment[found - 1] == '&') {
            std::string_view value = fragment.substr(found + 6);
            value = value.substr(0, value.find('&'));
            if (!value.empty()) return std::string(value);
        }
        at = found + 1;
    }
}

} // namespace

base::Hook<RyxScopes::Services>& RyxScopes::services() {
    static base::Hook<Services> hook("RyxScopes::services",
                                     Services{
                                         .warn = {},
                                         .resolveReference = [](std::string_view r) { return std::string(r); },
                                         .baseUrl = [] { return std::string(); },
                                         .resolveToBase = [](std::string_view p) { return std::string(p); },
                                         .forgetScopeStorage = [](RyxScope) -> base::Task<void> { co_return; },
                                     });
    return hook;
}

std::optional<std::string>& RyxScopes::homeUrl() {
    static std::optional<std::string> home;
    static const std::uint64_t joined = base::ResettableState::join("RyxScopes::homeUrl", [] { home.reset(); });
    (void)joined;
    return home;
}

std::string RyxScopes::stripScope(std::string_view reference) {
    return std::string(reference.substr(0, reference.find('#')));
}

std::optional<RyxScope> RyxScopes::keyedFor(std::string_view key, std::string_view address) {
    const std::string host = hostOf(address);
    std::string k(base::trimAscii(key));
    const std::size_t slash = k.find('/');
    if (slash != std::string::npos && slash > 0 && k.substr(0, slash).find('.') != std::string::npos) {
        if (base::toLowerAscii(k.substr(0, slash)) != host) {
            warn("scope key \"" + std::string(key) + "\" names another host than " + std::string(address) +
                 "; using the URL's own scope.");
            return std::nullopt;
        }
        k = k.substr(slash + 1);
    }
    if (!host.empty()) k = host + "/" + k;
    return RyxScope::keyed(k);
}

RyxScope RyxScopes::scopeOfRef(std::string_view reference) {
    const std::string base = stripScope(reference);
    if (std::optional<std::string> value = scopeParameter(reference)) {
        if (std::optional<RyxScope> keyed = keyedFor(percentDecoded(*value), base)) return *keyed;
    }
    return RyxScope::forUrl(base);
}

std::string RyxScopes::absoluteRef(std::string_view reference) {
    const std::size_t hash = reference.find('#');
    const std::string fragment = hash == std::string_view::npos ? "" : std::string(reference.substr(hash));
    const Services& s = services().get();
    const std::string resolved = s.resolveReference(reference.substr(0, hash));
    for (std::string_view scheme : {"http:", "https:", "file:", "folder:"}) {
        if (resolved.starts_with(scheme)) return resolved + fragment;
    }
    if (s.baseUrl().empty()) return std::string(reference);
    return s.resolveToBase(resolved) + fragment;
}

bool RyxScopes::canForget() { return homeUrl().has_value(); }

base::Task<bool> RyxScopes::forgetApp(std::string reference) {
    if (!canForget()) {
        warn("forget-app is only available to the shelf document that declares <config home_url>.");
        co_return false;
    }
    const RyxScope scope = scopeOfRef(absoluteRef(reference));
    if (scope.isDefault()) {
        warn("forget-app:" + reference + " names the shelf's own scope; nothing forgotten.");
        co_return false;
    }
    if (scope == RyxScope::current()) {
        warn("forget-app:" + reference + " is the app on screen; it can't be forgotten while open.");
        co_return false;
    }
    std::string failure;
    try {
        bool listed = false;
        for (const base::ValueMap& entry : RyxScope::list()) {
            if (entry.get("id").asString() == scope.id) listed = true;
        }
        std::error_code error;
        const bool stored = std::filesystem::exists(RyxScope::supportFolder() / "apps" / scope.id, error);
        if (!listed && !stored) {
            warn("forget-app:" + reference + " names " + scope.id +
                 ", which has nothing stored on this device; nothing forgotten.");
            co_return false;
        }
        scope.deleteData();
        co_await services()->forgetScopeStorage(scope);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        warn("forget-app:" + reference + " (" + scope.id + ") failed: " + failure);
        co_return false;
    }
    warn("forget-app erased " + scope.id + ".");
    co_return true;
}

base::Task<void> RyxScopes::goHome() { co_return; }

} // namespace talvoapps
