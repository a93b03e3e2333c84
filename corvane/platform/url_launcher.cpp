#include "corvane/platform/url_launcher.h"

#include <exception>
#include <utility>

namespace corvane {

namespace {

class DesktopUrlLauncher final : public UrlLauncher {
public:
    base::Task<base::Status> open(std::string url, UrlSource source) override {
        try {
            co_await Desktop::current().openUrl(std::move(url), source);
        } catch (...) {
            co_return base::Error(base::exceptionMessage(std::current_exception()));
        }
        co_return base::Status();
    }
};

} // namespace

UrlLauncher::~UrlLauncher() = default;

base::Task<base::Status> UrlLauncher::launch(std::string url, UrlSource source) {
    return current().open(std::move(url), source);
}

UrlLauncher& UrlLauncher::builtIn() {
    static DesktopUrlLauncher launcher;
    return launcher;
}

} // namespace corvane
