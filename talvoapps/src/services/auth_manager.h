#pragma once

// AuthManager: signs a markup app in and out of its own server and pairs a device by a typed
// code, for the `auth:` statement. "auth:login" opens the server's sign-in page in the system
// browser and waits for the browser to come back to the app's callback scheme ("talvoapps-auth"
// unless the app names another) with a one-time code, then exchanges it; "auth:logout" signs out;
// "auth:pair:<code>" exchanges a code for a bearer token. `$auth.error`, `$auth.error_code` and
// `$auth.pairing` follow the pairing (`AuthReadings`).
//
// A callback counts only while its sign-in is waiting, only once, and only when it echoes the
// random "state" the sign-in page was opened with; the code goes into the exchange percent-encoded.
// A sign-in ends with nothing after 10 minutes, or when the app's run ends.
//
// UI thread only.

#include "base/hook.h"
#include "base/task.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// The system browser: opens a sign-in page and gives the address of the callback that came back
/// to the scheme, or throws when the sign-in was cancelled or failed.
class SignInBrowser {
public:
    virtual ~SignInBrowser();
    virtual base::Task<std::string> authenticate(std::string url, std::string callbackScheme) = 0;

    /// The desktop's: the page opens through the engine's external launcher, and the program hands
    /// every address it is asked to open to `AuthManager::takeCallback`.
    static base::Hook<std::shared_ptr<SignInBrowser>()>& platform();
};

class AuthManager {
public:
    static constexpr std::string_view kDefaultScheme = "talvoapps-auth";
    static constexpr std::chrono::minutes kSignInLimit{10};

    struct Settings {
        std::optional<std::string> callbackScheme;
        std::string loginPath = "/auth/login";
        std::string exchangePath = "/auth/exchange";
        std::string logoutPath = "/auth/logout";
        std::string tokenPath = "/app/auth/token";
    };

    AuthManager() = delete;

    /// The scheme is taken when not empty, each path when given; absent ones stay.
    static void configure(std::optional<std::string> callbackScheme, std::optional<std::string> exchangePath,
                          std::optional<std::string> loginPath, std::optional<std::string> logoutPath,
                          std::optional<std::string> tokenPath);
    static void markConfigApplied();
    static bool configApplied();
    static const Settings& settings();

    /// The markup the server gave for the code exchange, or none.
    static base::Task<std::optional<std::string>> login();
    /// The markup the server gave for the sign-out, or none; the session is dropped either way.
    static base::Task<std::optional<std::string>> logout();
    /// None on success, else "invalid", "bad-response" or "offline".
    static base::Task<std::optional<std::string>> pair(std::string code);
    /// The server's error code in a refusal's body ("error", or "error"."code"), or "".
    static std::string serverCode(std::string_view body);

    /// An address the program was asked to open: true when the waiting sign-in took it as its
    /// callback (its scheme, its state, the first one).
    static bool takeCallback(std::string_view url);
    /// Whether a sign-in is waiting for its callback.
    static bool waiting();

    /// Makes this the statements' sign-in (`RyxRunServices`) and joins the app run's reset.
    static void install();
};

} // namespace talvoapps
