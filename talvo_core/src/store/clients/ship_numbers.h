#pragma once

// ShipNumbers: the build number a store already has for an app, so that a store build can take the
// next one: App Store Connect's latest build for iOS, Google Play's latest version code for phones
// and watches. It holds only the two getters it uses, so the ship pipeline can make one without
// this module and the pipeline including each other.

#include "base/error.h"
#include "base/task.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvo_core {

/// Why the store's number could not be had.
class StoreNumbersError final : public base::Exception {
public:
    explicit StoreNumbersError(const std::string& message) : base::Exception(message) {}
    ~StoreNumbersError() override;
};

struct ShipNumberSources {
    /// The stored App Store Connect key, or none.
    std::function<base::Task<std::optional<AscCredentials>>()> ascKey;
    /// The Play token source, or none when Google Play is not connected.
    std::function<base::Task<std::unique_ptr<PlayTokenSource>>()> playTokens;
    /// Store addresses; tests point them at loopback fakes.
    std::string ascBase = storeHosts().appStoreConnect;
    PlayEndpoints play;
};

class ShipNumbers {
public:
    explicit ShipNumbers(ShipNumberSources sources) : sources_(std::move(sources)) {}

    /// Whether the target's store has its key or token source; nothing is sent.
    base::Task<bool> connected(StoreTarget target);
    /// The store's latest number for `appId` (bundle id or package name): 0 when the app has
    /// none, none when the store has no such app. Throws only `StoreNumbersError`.
    base::Task<std::optional<std::int64_t>> latest(StoreTarget target, std::string appId);

private:
    base::Task<std::optional<AscCredentials>> ascKey();
    base::Task<std::unique_ptr<PlayTokenSource>> playTokens();

    ShipNumberSources sources_;
};

} // namespace talvo_core
