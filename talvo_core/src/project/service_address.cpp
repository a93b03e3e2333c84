#include "talvo_core/src/project/service_address.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/preferences.h"
#include "talvo_core/src/project/url_parts.h"

#include <cstdlib>
#include <mutex>

namespace talvo_core {

namespace {

std::string trimmedAddress(std::string_view text) {
    std::string address(base::trimAscii(text));
    while (address.ends_with('/')) address.pop_back();
    return address;
}

/// The refused preference last logged: the address is read on every call to the service, and
/// each refused value is logged once.
struct UnsafeWarning {
    std::mutex mutex;
    std::string warned;

    UnsafeWarning() {
        base::ResettableState::join("service address warning", [this] {
            const std::lock_guard lock(mutex);
            warned.clear();
        });
    }
};

void warnUnsafeOnce(const std::string& address) {
    static UnsafeWarning state;
    const std::lock_guard lock(state.mutex);
    if (state.warned == address) return;
    state.warned = address;
    base::log("Service", "The preference \"" + std::string(ServiceAddress::kPreference) + "\" (" + address +
                             ") is not an https address (plain http only to 127.0.0.1): using " +
                             std::string(ServiceAddress::kDefault) + ".");
}

} // namespace

base::Hook<const base::Preferences*>& ServiceAddress::preferences() {
    static base::Hook<const base::Preferences*> hook("service address preferences", nullptr);
    return hook;
}

std::string ServiceAddress::from(const base::Preferences* preferences) {
    std::string address = preferences ? trimmedAddress(preferences->getString(kPreference)) : std::string();
    if (address.empty()) return std::string(kDefault);
    if (!isSafe(address)) {
        warnUnsafeOnce(address);
        return std::string(kDefault);
    }
    return address;
}

std::string ServiceAddress::current() { return from(preferences().get()); }

std::string ServiceAddress::site(const std::map<std::string, std::string>& environment) {
    auto found = environment.find("TALVO_SITE");
    std::string address = found == environment.end() ? std::string() : trimmedAddress(found->second);
    return address.empty() ? current() : address;
}

std::string ServiceAddress::site() {
    const char* value = std::getenv("TALVO_SITE");
    if (!value) return current();
    return site({{"TALVO_SITE", value}});
}

bool ServiceAddress::isSafe(std::string_view address) {
    std::optional<UrlParts> parts = UrlParts::parse(address);
    if (!parts || !parts->host || parts->host->empty()) return false;
    const std::string scheme = base::toLowerAscii(parts->scheme);
    return scheme == "https" || (scheme == "http" && *parts->host == "127.0.0.1");
}

std::string ServiceAddress::hostOf(std::string_view address) {
    std::optional<UrlParts> parts = UrlParts::parse(address);
    if (!parts || !parts->host) return std::string(address);
    return parts->port ? *parts->host + ":" + *parts->port : *parts->host;
}

} // namespace talvo_core
