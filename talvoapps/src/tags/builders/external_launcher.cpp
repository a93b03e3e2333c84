/*
 * Checks an address and passes it to a handler the program has installed; without a matching
 * handler it answers false. Both open methods work alike: the scheme test runs first, then
 * `parses`, then `hand` calls the handler. A web address is also put to `canOpen` before it is
 * handed on.
 */
#include "talvoapps/src/tags/builders/external_launcher.h"

#include "base/hook.h"
#include "base/log.h"
#include "base/regex.h"

#include <glib.h>

#include <exception>

namespace talvoapps {

namespace {

// A function-local static is built on first use, so a call from another file's static initialiser
// still finds it ready.
base::Hook<ExternalLauncher::Handlers>& currentLaunchHandlers() {
    static base::Hook<ExternalLauncher::Handlers> hook("ExternalLauncher handlers");
    return hook;
}

/// Whether the address is well formed. Blanks and control characters never belong in one,
/// though the parser would take them inside a host name.
bool parses(std::string_view address) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative
    // and be refused as a control character.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    std::string text(address);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (error) g_error_free(error);
    if (!uri) return false;
    g_uri_unref(uri);
    return true;
}

/// Runs a handler; a failure or an exception is left behind, as the callers ignore both.
bool hand(const std::function<base::Status(const std::string&)>& handler, std::string_view address) {
    if (!handler) return false;
    try {
        (void)handler(std::string(address));
    } catch (const std::exception&) {
        base::log("ExternalLauncher", "The address could not be opened.");
    }
    return true;
}

} // namespace

void ExternalLauncher::setHandlers(Handlers handlers) { currentLaunchHandlers().set(std::move(handlers)); }

const ExternalLauncher::Handlers& ExternalLauncher::handlers() { return currentLaunchHandlers().get(); }

bool ExternalLauncher::isWebAddress(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

bool ExternalLauncher::isDeviceAddress(std::string_view address) {
    static const base::Regex scheme = base::Regex::compile("^(tel|mailto|sms):", {.caseInsensitive = true}).value();
    return scheme.contains(address);
}

bool ExternalLauncher::openWebAddress(std::string_view address) {
    if (!isWebAddress(address) || !parses(address)) return false;
    const Handlers& h = currentLaunchHandlers().get();
    // An unset `canOpen` counts as a yes; only a set one that answers false stops the address.
    if (h.canOpen && !h.canOpen(std::string(address))) return false;
    return hand(h.openInBrowser, address);
}

bool ExternalLauncher::openDeviceAddress(std::string_view address) {
    if (!isDeviceAddress(address) || !parses(address)) return false;
    return hand(currentLaunchHandlers()->openWithDevice, address);
}

} // namespace talvoapps
