#pragma once

// WebViewWindows: separate windows that show a web page (create, load an address, back, forward,
// reload, stop, close). This version has no web engine, so the built-in service answers every
// request with `kUnavailableMessage`. Main-thread only.

#include "base/error.h"
#include "base/task.h"
#include "corvane/platform/platform_service.h"

#include <cstdint>
#include <string>

namespace corvane {

class WebViewWindows : public PlatformService<WebViewWindows> {
public:
    using WindowId = std::int64_t;
    static constexpr const char* kUnavailableMessage = "Web page windows are not available in this version of Corvane.";

    virtual ~WebViewWindows();

    /// A new window titled `title`, showing `url`.
    virtual base::Task<base::Result<WindowId>> create(std::string title, std::string url) = 0;
    virtual base::Status launch(WindowId window, const std::string& url) = 0;
    virtual base::Status back(WindowId window) = 0;
    virtual base::Status forward(WindowId window) = 0;
    virtual base::Status reload(WindowId window) = 0;
    virtual base::Status stop(WindowId window) = 0;
    virtual base::Status close(WindowId window) = 0;

    /// The service of this version: always unavailable.
    static WebViewWindows& builtIn();
};

} // namespace corvane
