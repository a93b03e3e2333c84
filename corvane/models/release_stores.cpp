#include "corvane/models/release_stores.h"

#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"

namespace corvane {

ReleaseStores::~ReleaseStores() = default;
SystemReleaseStores::~SystemReleaseStores() = default;

base::Task<std::optional<StoreAnswer>> SystemReleaseStores::statusOf(std::string, std::string,
                                                                     std::optional<talvo_core::AscCredentials>,
                                                                     talvo_core::PlayTokenSource*) {
    // The store status client (App Store versions, Play's production track) comes with the store
    // listings and review; until then no release moves on its own.
    co_return std::optional<StoreAnswer>();
}

base::Task<std::optional<std::string>> SystemReleaseStores::ascAppId(talvo_core::AscCredentials key,
                                                                     std::string bundleId) {
    talvo_core::AscClient client(std::move(key));
    co_return co_await client.appIdFor(std::move(bundleId));
}

} // namespace corvane
