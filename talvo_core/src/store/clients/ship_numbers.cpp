/*
 * Asks a store for the number of the newest build it holds. The two getters in `sources_` supply
 * the credentials, a client is made for a single question, and each failure on the way becomes a
 * `StoreNumbersError`.
 */
#include "talvo_core/src/store/clients/ship_numbers.h"

#include <exception>

namespace talvo_core {

StoreNumbersError::~StoreNumbersError() = default;

base::Task<std::optional<AscCredentials>> ShipNumbers::ascKey() {
    // Calling an empty `std::function` throws, so a getter that was not set is treated as "not
    // connected".
    if (!sources_.ascKey) co_return std::nullopt;
    co_return co_await sources_.ascKey();
}

base::Task<std::unique_ptr<PlayTokenSource>> ShipNumbers::playTokens() {
    if (!sources_.playTokens) co_return nullptr;
    co_return co_await sources_.playTokens();
}

// Goes through the same getters as `latest` but looks only at whether they give something. True
// therefore does not mean that the store accepts the key.
base::Task<bool> ShipNumbers::connected(StoreTarget target) {
    if (target == StoreTarget::ios) {
        const std::optional<AscCredentials> key = co_await ascKey();
        co_return key.has_value();
    }
    const std::unique_ptr<PlayTokenSource> tokens = co_await playTokens();
    co_return tokens != nullptr;
}

// An empty result is an answer and not a failure; callers must keep it apart from 0.
base::Task<std::optional<std::int64_t>> ShipNumbers::latest(StoreTarget target, std::string appId) {
    std::optional<std::int64_t> number;
    try {
        if (target == StoreTarget::ios) {
            const std::optional<AscCredentials> key = co_await ascKey();
            if (!key) throw StoreNumbersError("No App Store Connect API key is stored.");
            AscClient asc(*key, sources_.ascBase);
            number = co_await asc.latestBuildNumber(appId);
        } else {
            // Declared ahead of the client that is built on it, so it is destroyed after that
            // client.
            std::unique_ptr<PlayTokenSource> tokens = co_await playTokens();
            if (!tokens) throw StoreNumbersError("Google Play is not connected.");
            PlayClient play(*tokens, sources_.play);
            const std::string token = co_await play.fetchAccessToken();
            number = co_await play.latestVersionCode(token, appId);
        }
    } catch (const StoreNumbersError&) {
        // Passes on the two "not connected" messages above as they are.
        throw;
    } catch (const AscError& error) {
        // `AscError` is handled ahead of the general case so that its `detail()` becomes the
        // message, not `what()`.
        throw StoreNumbersError(error.detail());
    } catch (const std::exception& error) {
        throw StoreNumbersError(error.what());
    }
    co_return number;
}

} // namespace talvo_core
