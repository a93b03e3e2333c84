#pragma once

// UrlLauncher: opens an address outside the program, in the user's default application, through
// the desktop's guarded opener (`Desktop::openUrl`), so every address passes the same check.

#include "base/error.h"
#include "base/task.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/platform_service.h"

#include <string>

namespace corvane {

class UrlLauncher : public PlatformService<UrlLauncher> {
public:
    virtual ~UrlLauncher();

    /// Opens `url` with the current launcher. Fails with a sentence when the address is refused
    /// or the opener cannot be started.
    static base::Task<base::Status> launch(std::string url, UrlSource source = UrlSource::data);

    virtual base::Task<base::Status> open(std::string url, UrlSource source) = 0;

    /// The launcher over `Desktop::current()`.
    static UrlLauncher& builtIn();
};

} // namespace corvane
