#include "corvane/platform/web_view_windows.h"

namespace corvane {

namespace {

class UnavailableWebViewWindows final : public WebViewWindows {
public:
    base::Task<base::Result<WindowId>> create(std::string, std::string) override {
        co_return base::Error(kUnavailableMessage);
    }
    base::Status launch(WindowId, const std::string&) override { return base::Error(kUnavailableMessage); }
    base::Status back(WindowId) override { return base::Error(kUnavailableMessage); }
    base::Status forward(WindowId) override { return base::Error(kUnavailableMessage); }
    base::Status reload(WindowId) override { return base::Error(kUnavailableMessage); }
    base::Status stop(WindowId) override { return base::Error(kUnavailableMessage); }
    base::Status close(WindowId) override { return base::Error(kUnavailableMessage); }
};

} // namespace

WebViewWindows::~WebViewWindows() = default;

WebViewWindows& WebViewWindows::builtIn() {
    static UnavailableWebViewWindows windows;
    return windows;
}

} // namespace corvane
