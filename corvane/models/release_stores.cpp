#include "corvane/models/release_stores.h"

namespace corvane {

ReleaseStores::~ReleaseStores() = default;
NoReleaseStores::~NoReleaseStores() = default;

base::Task<std::vector<Release>> NoReleaseStores::wentLive(std::vector<Release>) { co_return std::vector<Release>(); }

base::Task<std::optional<std::string>> NoReleaseStores::storeUrlFor(Release, std::optional<RyxApp>) {
    co_return std::optional<std::string>();
}

} // namespace corvane
