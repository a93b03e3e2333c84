#pragma once

// ReleaseStores: what the release check asks of the stores: which of the watched releases went
// live, and the store page of a release's app. The store clients answer it; until they are in
// place `NoReleaseStores` stands in, and nothing goes live.

#include "base/task.h"
#include "corvane/services/projects/ryx_app.h"
#include "corvane/services/projects/store_records.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ReleaseStores {
public:
    virtual ~ReleaseStores();
    /// Asks the stores for the status of `watched`; the releases among them that are live now.
    virtual base::Task<std::vector<Release>> wentLive(std::vector<Release> watched) = 0;
    /// The store page of `app` for `release`, or none when it cannot be found.
    virtual base::Task<std::optional<std::string>> storeUrlFor(Release release, std::optional<RyxApp> app) = 0;
};

class NoReleaseStores final : public ReleaseStores {
public:
    ~NoReleaseStores() override;
    base::Task<std::vector<Release>> wentLive(std::vector<Release> watched) override;
    base::Task<std::optional<std::string>> storeUrlFor(Release release, std::optional<RyxApp> app) override;
};

} // namespace corvane
