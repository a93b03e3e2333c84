#pragma once

// What the IDE's chrome asks of the rest of the program, each replaceable (tests fill in their
// own): opening an address, the program's quit, the root navigator, the licence notices, and the
// family's web addresses.

#include "base/hook.h"
#include "corvane/platform/desktop.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/global_key.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The family's web addresses that the chrome links to; the service's own pages lie under its one
/// base address (`talvo_core::ServiceAddress`).
struct ServiceLinks {
    static inline constexpr std::string_view communityInvite = "https://discord.gg/talvoapps";
    static std::string siteHost();
    static std::string downloadPage();
    static std::string releaseNotes();
};

struct ChromeServices {
    /// Opens an address with the desktop's opener; failures are not shown.
    static base::Hook<void(std::string address, UrlSource source)>& openUrl();
    /// Ends the program for the menu's Quit. The shell fills it with its bounded flush of pending
    /// saves and history; by itself it asks the application to quit with no cancelable request.
    static base::Hook<void()>& quit();
};

/// The global key of the program's root navigator.
const std::shared_ptr<toolkit::GlobalKey<toolkit::NavigatorState>>& appNavigator();

/// The page that lists the licence notices of LicenseRegistry.
toolkit::WidgetPtr licensePage();

} // namespace corvane
