/*
 * Checks storeStatusOf against local fakes of App Store Connect and Google Play, down to the exact
 * sentence the user reads. For the App Store the fake first gives the app's id and then its list
 * of versions; for Play it opens an edit and reads the production track. A test sets the answers,
 * runs the question to its end through run() and compares the optional status. Answers must be in
 * place before the question is asked, and a later standing answer for the same path replaces the
 * earlier one. Failures come out as an empty optional, not as an exception.
 */
#include "talvo_core/src/store/review/store_status.h"

#include "base/tests/test_keys.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::StoreState;
using talvo_core::StoreStatus;
using talvo_core::testing::FakeAnswer;

// gtest builds a new fixture for each test, so answers, recorded requests and changes to key_ do
// not carry over.
class StoreStatusTest : public talvo_core::testing::StoreTaskTest {
protected:
    talvo_core::StoreEndpoints endpoints() const {
        return {asc_.base(), {play_.base() + "/api", play_.base() + "/upload"}};
    }
    // Hands over the App Store key and no Play tokens; play() does the reverse. A status can then
    // come only from the store under test.
    std::optional<StoreStatus> appStore(std::string bundleId = "com.example.app") {
        return run(talvo_core::storeStatusOf("app_store", std::move(bundleId), key_, nullptr, endpoints()));
    }
    std::optional<StoreStatus> play() {
        return run(talvo_core::storeStatusOf("google_play", "com.example.app", std::nullopt, &tokens_, endpoints()));
    }
    void appKnown() { asc_.always("/v1/apps", {200, R"({"data":[{"id":"app-1"}]})"}); }
    // The text is a raw JSON array: "[]" becomes {"data":[]}, an app with no versions. The path
    // holds app-1, the id appKnown() gives out, so the two must change together.
    void versions(const std::string& data) {
        asc_.always("/v1/apps/app-1/appStoreVersions", {200, R"({"data":)" + data + "}"});
    }

    // key_ holds the private half of a test key pair and asc_ the public half, so both must come
    // from the same pair.
    talvo_core::AscCredentials key_{"issuer-7", "KEY7", base::testing::p256TestKey().privatePem};
    talvo_core::testing::AscFake asc_{base::testing::p256TestKey().publicPem};
    talvo_core::testing::PlayFake play_;
    talvo_core::testing::FakePlayTokens tokens_;
    // Must name the same app as play() does, or answers set under it would not match the requests.
    const std::string edits_ = "/api/applications/com.example.app/edits";
};

TEST_F(StoreStatusTest, TheNewestVersionsStateGivesTheStatus) {
    struct Case {
        const char* state;
        std::optional<StoreStatus> status;
    };
    // DEVELOPER_REJECTED counts as uploaded, because the developer withdrew the version and can
    // submit it again. A word outside the known ones, or an empty one, gives no status rather than
    // a guess.
    const std::vector<Case> cases = {
        {"WAITING_FOR_REVIEW", StoreStatus{StoreState::waitingForReview, "2.0 is waiting for Apple's review."}},
        {"IN_REVIEW", StoreStatus{StoreState::inReview, "Apple is reviewing 2.0."}},
        {"PENDING_DEVELOPER_RELEASE",
         StoreStatus{StoreState::approved, "2.0 is approved: release it in App Store Connect."}},
        {"PENDING_APPLE_RELEASE",
         StoreStatus{StoreState::approved, "2.0 is approved and on its way to the App Store."}},
        {"PROCESSING_FOR_APP_STORE",
         StoreStatus{StoreState::approved, "2.0 is approved and on its way to the App Store."}},
        {"READY_FOR_SALE", StoreStatus{StoreState::live, "2.0 is live on the App Store."}},
        {"REJECTED",
         StoreStatus{StoreState::rejected, "Apple sent 2.0 back: App Store Connect → Resolution Center says why."}},
        {"METADATA_REJECTED",
         StoreStatus{StoreState::rejected, "Apple sent 2.0 back: App Store Connect → Resolution Center says why."}},
        {"INVALID_BINARY",
         StoreStatus{StoreState::rejected, "Apple sent 2.0 back: App Store Connect → Resolution Center says why."}},
        {"DEVELOPER_REJECTED",
         StoreStatus{StoreState::uploaded, "2.0 is being prepared: submit it for review in App Store Connect."}},
        {"PREPARE_FOR_SUBMISSION",
         StoreStatus{StoreState::uploaded, "2.0 is being prepared: submit it for review in App Store Connect."}},
        {"READY_FOR_DISTRIBUTION", std::nullopt},
        {"", std::nullopt},
    };
    appKnown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The newest by creation date is listed in the middle; the older ones say other things.
        versions(std::string(R"([{"id":"v1","attributes":{"appStoreState":"READY_FOR_SALE","versionString":"1.0",)") +
                 R"("createdDate":"2026-01-02T10:00:00Z"}},{"id":"v3","attributes":{"appStoreState":")" + c.state +
                 R"(","versionString":"2.0","createdDate":"2026-03-01T10:00:00Z"}},)" +
                 R"({"id":"v2","attributes":{"appStoreState":"REJECTED","versionString":"1.1",)" +
                 R"("createdDate":"2026-02-01T10:00:00Z"}}])");
        // The "2.0" in the sentence shows that v3 was picked by date: the first entry would give
        // "1.0 is live" and the last one a rejected 1.1.
        EXPECT_EQ(appStore(), c.status);
    }
    // createdDate has to be among the fields asked for, since the newest version is found by it
    // and not by its place in the list.
    const auto& last = asc_.requests().back();
    EXPECT_EQ(last.path, "/v1/apps/app-1/appStoreVersions");
    EXPECT_EQ(last.query,
              (std::map<std::string, std::string>{
                  {"fields[appStoreVersions]", "appStoreState,versionString,createdDate"}, {"limit", "10"}}));
}

TEST_F(StoreStatusTest, NoVersionIsTestFlightAndNoAppOrABadAnswerIsNone) {
    appKnown();
    // An empty list is a good answer: the app exists without a store version, so the status is
    // uploaded and not none.
    versions("[]");
    EXPECT_EQ(appStore(), (StoreStatus{StoreState::uploaded,
                                       "In TestFlight. Submit it for review in App Store Connect when you're ready."}));
    // A version without attributes reads as an unlisted state.
    versions(R"([{"id":"v1"}])");
    EXPECT_EQ(appStore(), std::nullopt);
    asc_.always("/v1/apps/app-1/appStoreVersions", {500, R"({"errors":[{"detail":"Down."}]})"});
    EXPECT_EQ(appStore(), std::nullopt);
    asc_.always("/v1/apps/app-1/appStoreVersions", {200, "not json"});
    EXPECT_EQ(appStore(), std::nullopt);
    asc_.always("/v1/apps", {200, R"({"data":[]})"});
    EXPECT_EQ(appStore(), std::nullopt);
}

TEST_F(StoreStatusTest, PlayIsLiveWhenProductionHasACompletedRelease) {
    play_.always("POST " + edits_, {200, R"({"id":"e1"})"});
    // Queued answers serve one request each, while the standing POST answer lets both play() calls
    // open edit e1.
    play_.queue("GET " + edits_ + "/e1/tracks/production", {200, R"({"releases":[{"status":"completed"}]})"});
    EXPECT_EQ(play(), (StoreStatus{StoreState::live, "Live on Google Play."}));
    // A 404 for the track means nothing is in production yet; a 404 for the edit, further down,
    // means there is no status at all.
    play_.queue("GET " + edits_ + "/e1/tracks/production", {404, ""});
    EXPECT_EQ(play(), (StoreStatus{StoreState::uploaded,
                                   "On its testing track. Send it to production in Play Console when you're ready."}));
    play_.always("POST " + edits_, {404, R"({"error":{"message":"No app."}})"});
    EXPECT_EQ(play(), std::nullopt);
    tokens_.refuse = true;
    EXPECT_EQ(play(), std::nullopt);
}

TEST_F(StoreStatusTest, WithoutAKeyOrTokensNothingIsAsked) {
    // Each store gets the other's credentials here, which must not count as its own.
    EXPECT_EQ(run(talvo_core::storeStatusOf("app_store", "com.example.app", std::nullopt, &tokens_, endpoints())),
              std::nullopt);
    EXPECT_EQ(run(talvo_core::storeStatusOf("google_play", "com.example.app", key_, nullptr, endpoints())),
              std::nullopt);
    // Any word but "app_store" means Google Play.
    EXPECT_EQ(run(talvo_core::storeStatusOf("play", "com.example.app", key_, nullptr, endpoints())), std::nullopt);
    EXPECT_TRUE(asc_.requests().empty());
    EXPECT_TRUE(play_.requests().empty());
    // A key that does not parse fails quietly too.
    key_.p8 = "not a key";
    EXPECT_EQ(appStore(), std::nullopt);
}

} // namespace
