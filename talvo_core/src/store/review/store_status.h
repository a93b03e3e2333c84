#pragma once

// Where a shipped build stands in its store, for the release check: one of six states and one
// sentence for the developer. `storeStatusOf` never throws: a store that cannot be asked, or an
// answer that cannot be read, gives none, and the caller asks again at its next check.

#include "base/task.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

class PlayTokenSource;

enum class StoreState { uploaded, waitingForReview, inReview, approved, live, rejected };

struct StoreStatus {
    StoreState state = StoreState::uploaded;
    std::string message;
    bool operator==(const StoreStatus&) const = default;
};

/// The stores' addresses; tests point them at loopback fakes.
struct StoreEndpoints {
    std::string asc = storeHosts().appStoreConnect;
    PlayEndpoints play;
};

/// The status of the app `appId` (bundle id or package name) in `store` ("app_store", any other
/// word meaning Google Play), through a new client over `key` or `tokens` (which must outlive the
/// call). None without the key or token source of that store, and for any failure.
base::Task<std::optional<StoreStatus>> storeStatusOf(std::string store, std::string appId,
                                                     std::optional<AscCredentials> key, PlayTokenSource* tokens,
                                                     StoreEndpoints endpoints = {});

/// The newest App Store version's state; none for an app App Store Connect does not know or a state
/// the table does not list. Throws what the client throws.
base::Task<std::optional<StoreStatus>> appStoreStatus(AscClient& client, std::string bundleId);

/// Live when a production release is completed, else on its testing track; none for an app Google
/// Play does not know. Throws what the client throws.
base::Task<std::optional<StoreStatus>> playStatus(PlayClient& client, std::string packageName);

/// The state and sentence of an App Store version state, or none for a state not listed.
std::optional<StoreStatus> appStoreVersionStatus(std::string_view appStoreState, std::string_view version);

} // namespace talvo_core
