#pragma once

// ServiceAddress: the one base address of the family's web service (pairing, previews, shared
// components, legal versions, feedback, the marketplace page, player binaries, update list and app
// pages). It is the preference "service_base" when that holds a safe address (https, or plain http
// only to 127.0.0.1, where a test's fake listens), else the built-in one; `TALVO_SITE` overrides it
// only for the preview, pairing and shared-component calls (`site`).

#include "base/hook.h"

#include <map>
#include <string>
#include <string_view>

namespace base {
class Preferences;
}

namespace talvo_core {

class ServiceAddress {
public:
    /// The built-in address, and its host (the service's name in messages).
    static constexpr std::string_view kDefault = "https://talvoapps.com";
    static constexpr std::string_view kDefaultHost = "talvoapps.com";
    /// The preference that moves the service elsewhere (a staging service, a test's fake).
    static constexpr std::string_view kPreference = "service_base";

    /// The preferences `current` reads: the program's, set at start; none reads the built-in address.
    static base::Hook<const base::Preferences*>& preferences();

    /// The preference of `preferences` when it holds a safe address, else `kDefault` (a preference
    /// that is not safe is logged once); trimmed, without a trailing "/".
    static std::string from(const base::Preferences* preferences);
    /// `from` the program's preferences.
    static std::string current();
    /// `TALVO_SITE` of `environment` when set and not blank (trimmed, no trailing "/"), else `current`.
    static std::string site(const std::map<std::string, std::string>& environment);
    /// `site` of this process's environment.
    static std::string site();
    /// Whether `address` is https with a host, or plain http to 127.0.0.1: the only addresses the
    /// service's messages, device id and downloads go to.
    static bool isSafe(std::string_view address);
    /// The host (and port, when written) of `address`, or `address` itself when it has none.
    static std::string hostOf(std::string_view address);
};

} // namespace talvo_core
