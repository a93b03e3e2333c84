#pragma once

// ReleaseStores: what the release check and the store pages ask of the stores: where an app's
// newest build stands (its state and the store's sentence) and the App Store Connect id of a
// bundle id. `SystemReleaseStores` asks the store clients; tests give scripted stores.

#include "base/task.h"
#include "corvane/services/projects/store_records.h"

#include <optional>
#include <string>

namespace talvo_core {
struct AscCredentials;
class PlayTokenSource;
} // namespace talvo_core

namespace corvane {

/// A store's answer about an app: the release status its state stands for, and one sentence.
struct StoreAnswer {
    ReleaseStatus status = ReleaseStatus::uploaded;
    std::string message;
    bool operator==(const StoreAnswer&) const = default;
};

class ReleaseStores {
public:
    virtual ~ReleaseStores();
    /// The state of `appId` (bundle id or package name) at `store` ("app_store", else Google Play),
    /// or none when the store cannot be asked or its answer cannot be read. `tokens` may be null.
    virtual base::Task<std::optional<StoreAnswer>> statusOf(std::string store, std::string appId,
                                                            std::optional<talvo_core::AscCredentials> key,
                                                            talvo_core::PlayTokenSource* tokens) = 0;
    /// App Store Connect's app id of `bundleId`, or none when it has no such app.
    virtual base::Task<std::optional<std::string>> ascAppId(talvo_core::AscCredentials key, std::string bundleId) = 0;
};

class SystemReleaseStores final : public ReleaseStores {
public:
    ~SystemReleaseStores() override;
    /// `storeStatusOf`, its state as the release status of the same name.
    base::Task<std::optional<StoreAnswer>> statusOf(std::string store, std::string appId,
                                                    std::optional<talvo_core::AscCredentials> key,
                                                    talvo_core::PlayTokenSource* tokens) override;
    /// `AscClient::appIdFor` over `key`.
    base::Task<std::optional<std::string>> ascAppId(talvo_core::AscCredentials key, std::string bundleId) override;
};

} // namespace corvane
