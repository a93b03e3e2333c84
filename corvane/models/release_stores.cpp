#include "corvane/models/release_stores.h"

#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/src/store/review/store_status.h"

namespace corvane {

ReleaseStores::~ReleaseStores() = default;
SystemReleaseStores::~SystemReleaseStores() = default;

namespace {

/// The release status a store state stands for: the one of the same name.
ReleaseStatus releaseStatusOf(talvo_core::StoreState state) {
    switch (state) {
    case talvo_core::StoreState::uploaded: return ReleaseStatus::uploaded;
    case talvo_core::StoreState::waitingForReview: return ReleaseStatus::waitingForReview;
    case talvo_core::StoreState::inReview: return ReleaseStatus::inReview;
    case talvo_core::StoreState::approved: return ReleaseStatus::approved;
    case talvo_core::StoreState::live: return ReleaseStatus::live;
    case talvo_core::StoreState::rejected: return ReleaseStatus::rejected;
    }
    return ReleaseStatus::uploaded;
}

StoreAnswer answerOf(const talvo_core::StoreStatus& status) { return {releaseStatusOf(status.state), status.message}; }

} // namespace

base::Task<std::optional<StoreAnswer>> SystemReleaseStores::statusOf(std::string store, std::string appId,
                                                                     std::optional<talvo_core::AscCredentials> key,
                                                                     talvo_core::PlayTokenSource* tokens) {
    // The endpoints as a local: GCC 12 destroys a defaulted argument of an awaited call twice.
    talvo_core::StoreEndpoints endpoints;
    const std::optional<talvo_core::StoreStatus> status =
        co_await talvo_core::storeStatusOf(std::move(store), std::move(appId), std::move(key), tokens, endpoints);
    if (!status) co_return std::nullopt;
    co_return answerOf(*status);
}

base::Task<std::optional<std::string>> SystemReleaseStores::ascAppId(talvo_core::AscCredentials key,
                                                                     std::string bundleId) {
    talvo_core::AscClient client(std::move(key));
    co_return co_await client.appIdFor(std::move(bundleId));
}

} // namespace corvane
