/*
 * Turns what App Store Connect or Google Play reports about an app into one state and one sentence
 * for the developer. `storeStatusOf` picks the store, builds a client for that single call and
 * hands it to `appStoreStatus` or `playStatus`. The App Store path goes from bundle id to app id
 * to version list, and the newest version's state is looked up in a fixed table; the Play path
 * needs only a token and one question. Those two let client exceptions through, and
 * `storeStatusOf` turns them into a log line and none.
 */
#include "talvo_core/src/store/review/store_status.h"

#include "base/log.h"
#include "base/percent_encoding.h"
#include "talvo_core/src/store/clients/asc_records.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace talvo_core {

namespace {

// At most ten versions are asked for, so the newest is chosen among those ten.
AscQuery versionsQuery() {
    return {{"fields[appStoreVersions]", "appStoreState,versionString,createdDate"}, {"limit", "10"}};
}

} // namespace

std::optional<StoreStatus> appStoreVersionStatus(std::string_view state, std::string_view version) {
    const std::string v(version);
    if (state == "WAITING_FOR_REVIEW")
        return StoreStatus{StoreState::waitingForReview, v + " is waiting for Apple's review."};
    if (state == "IN_REVIEW") return StoreStatus{StoreState::inReview, "Apple is reviewing " + v + "."};
    if (state == "PENDING_DEVELOPER_RELEASE")
        return StoreStatus{StoreState::approved, v + " is approved: release it in App Store Connect."};
    if (state == "PENDING_APPLE_RELEASE" || state == "PROCESSING_FOR_APP_STORE")
        return StoreStatus{StoreState::approved, v + " is approved and on its way to the App Store."};
    if (state == "READY_FOR_SALE") return StoreStatus{StoreState::live, v + " is live on the App Store."};
    if (state == "REJECTED" || state == "METADATA_REJECTED" || state == "INVALID_BINARY")
        return StoreStatus{StoreState::rejected,
                           "Apple sent " + v + " back: App Store Connect → Resolution Center says why."};
    // A version the developer withdrew is back in their own hands, so it counts as uploaded; the
    // rejected state is kept for builds Apple sent back.
    if (state == "DEVELOPER_REJECTED" || state == "PREPARE_FOR_SUBMISSION")
        return StoreStatus{StoreState::uploaded, v + " is being prepared: submit it for review in App Store Connect."};
    return std::nullopt;
}

base::Task<std::optional<StoreStatus>> appStoreStatus(AscClient& client, std::string bundleId) {
    const std::optional<std::string> appId = co_await client.appIdFor(bundleId);
    if (!appId) co_return std::nullopt;
    const std::optional<base::Value> answer = co_await client.send(
        "GET", "/v1/apps/" + base::percentEncode(*appId) + "/appStoreVersions", std::nullopt, versionsQuery());
    std::vector<base::Value> versions;
    const base::Value data = answer ? answer->get("data") : base::Value();
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data.at(i).isMap()) versions.push_back(data.at(i));
    // The app id was found above, so an empty list is read as an upload without a store version,
    // not as an unknown app.
    if (versions.empty())
        co_return StoreStatus{StoreState::uploaded,
                              "In TestFlight. Submit it for review in App Store Connect when you're ready."};
    // Newest first; of equal dates the first listed stays first.
    std::stable_sort(versions.begin(), versions.end(), [](const base::Value& a, const base::Value& b) {
        // The dates are compared as text, which follows time as long as they share one format and
        // offset.
        return ascText(a, "createdDate") > ascText(b, "createdDate");
    });
    co_return appStoreVersionStatus(ascText(versions.front(), "appStoreState"),
                                    ascText(versions.front(), "versionString"));
}

base::Task<std::optional<StoreStatus>> playStatus(PlayClient& client, std::string packageName) {
    const std::string token = co_await client.fetchAccessToken();
    const std::optional<bool> live = co_await client.wentLive(token, packageName);
    if (!live) co_return std::nullopt;
    if (*live) co_return StoreStatus{StoreState::live, "Live on Google Play."};
    co_return StoreStatus{StoreState::uploaded,
                          "On its testing track. Send it to production in Play Console when you're ready."};
}

base::Task<std::optional<StoreStatus>> storeStatusOf(std::string store, std::string appId,
                                                     std::optional<AscCredentials> key, PlayTokenSource* tokens,
                                                     StoreEndpoints endpoints) {
    try {
        if (store == "app_store") {
            if (!key) co_return std::nullopt;
            AscClient client(std::move(*key), endpoints.asc);
            // Awaited inside the try, so that a client failure reaches the catch below; the client
            // lives in this coroutine's frame until the answer is in.
            co_return co_await appStoreStatus(client, appId);
        }
        if (!tokens) co_return std::nullopt;
        PlayClient client(*tokens, endpoints.play);
        co_return co_await playStatus(client, appId);
    } catch (const std::exception& error) {
        base::log("Store", "The status of " + appId + " could not be read: " + error.what());
    }
    // Reached only after a logged failure; a missing key or token source returns none without a
    // log line.
    co_return std::nullopt;
}

} // namespace talvo_core
