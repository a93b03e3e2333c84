#pragma once

// ExternalLauncher: opening an address outside the app. Web addresses go to the system browser;
// "tel:", "mailto:" and "sms:" addresses go to the device's own application. The program fills
// in the handlers at start; until it does, nothing opens. UI thread only.

#include "base/error.h"

#include <functional>
#include <string>
#include <string_view>

namespace talvoapps {

class ExternalLauncher {
public:
    struct Handlers {
        /// Whether the platform has an application for a parsed web address.
        std::function<bool(const std::string& address)> canOpen;
        /// Opens a parsed web address in the system browser.
        std::function<base::Status(const std::string& address)> openInBrowser;
        /// Opens a parsed "tel:", "mailto:" or "sms:" address in the device's application.
        std::function<base::Status(const std::string& address)> openWithDevice;
    };

    static void setHandlers(Handlers handlers);
    static const Handlers& handlers();

    /// "http://" or "https://" at the start, in exactly that case.
    static bool isWebAddress(std::string_view address);
    /// "tel:", "mailto:" or "sms:" at the start, in any case.
    static bool isDeviceAddress(std::string_view address);

    /// A web address that parses and that the platform can open goes to the browser; answers
    /// whether it was handed on. Anything else is dropped without a message.
    static bool openWebAddress(std::string_view address);
    /// A device address that parses goes to the device launcher, whose failure is ignored;
    /// answers whether it was handed on.
    static bool openDeviceAddress(std::string_view address);
};

} // namespace talvoapps
