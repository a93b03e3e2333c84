#include "talvo_core/src/store/clients/ship_numbers.h"

#include "base/tests/test_keys.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::ShipNumbers;
using talvo_core::StoreTarget;

class FixedTokens final : public talvo_core::PlayTokenSource {
public:
    base::Task<std::string> accessToken() override { co_return "access-1"; }
    std::string label() const override { return "ship@proj"; }
};

class ShipNumbersTest : public talvo_core::testing::StoreTaskTest {
protected:
    talvo_core::ShipNumberSources sources(bool withAsc, bool withPlay) {
        talvo_core::ShipNumberSources s;
        if (withAsc)
            s.ascKey = []() -> base::Task<std::optional<talvo_core::AscCredentials>> {
                co_return talvo_core::AscCredentials{"iss", "kid", base::testing::p256TestKey().privatePem};
            };
        else s.ascKey = []() -> base::Task<std::optional<talvo_core::AscCredentials>> { co_return std::nullopt; };
        if (withPlay)
            s.playTokens = []() -> base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> {
                co_return std::make_unique<FixedTokens>();
            };
        else s.playTokens = []() -> base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> { co_return nullptr; };
        s.ascBase = asc_.base();
        s.play = {play_.base() + "/api", play_.base() + "/upload"};
        return s;
    }

    talvo_core::testing::AscFake asc_{base::testing::p256TestKey().publicPem};
    talvo_core::testing::PlayFake play_;
};

TEST_F(ShipNumbersTest, ConnectedAsksForTheKeyOrTokenSourceOnly) {
    ShipNumbers none(sources(false, false));
    EXPECT_FALSE(run(none.connected(StoreTarget::ios)));
    EXPECT_FALSE(run(none.connected(StoreTarget::wear)));
    ShipNumbers both(sources(true, true));
    EXPECT_TRUE(run(both.connected(StoreTarget::ios)));
    EXPECT_TRUE(run(both.connected(StoreTarget::android)));
    EXPECT_TRUE(asc_.requests().empty());
    EXPECT_TRUE(play_.requests().empty());
}

TEST_F(ShipNumbersTest, LatestAsksEachTargetsStore) {
    asc_.always("/v1/apps", {200, R"({"data":[{"id":"app-1"}]})"});
    asc_.always("/v1/builds", {200, R"({"data":[]})"});
    const std::string edits = "/api/applications/com.example/edits";
    play_.always("POST " + edits, {200, R"({"id":"e1"})"});
    play_.always("GET " + edits + "/e1/tracks", {200, R"({"tracks":[{"releases":[{"versionCodes":["41"]}]}]})"});
    play_.always("GET " + edits + "/e1/bundles", {200, "{}"});
    ShipNumbers numbers(sources(true, true));
    EXPECT_EQ(run(numbers.latest(StoreTarget::ios, "com.example")), 0); // an app without builds
    EXPECT_EQ(run(numbers.latest(StoreTarget::android, "com.example")), 41);
    EXPECT_EQ(run(numbers.latest(StoreTarget::wear, "com.example")), 41);
}

TEST_F(ShipNumbersTest, FailuresBecomeStoreNumbersErrors) {
    asc_.always("/v1/apps", {401, R"({"errors":[{"detail":"The key was revoked."}]})"});
    ShipNumbers numbers(sources(true, false));
    EXPECT_EQ(failure(numbers.latest(StoreTarget::ios, "com.example")), "The key was revoked.");
    EXPECT_EQ(failure(numbers.latest(StoreTarget::android, "com.example")), "Google Play is not connected.");
    ShipNumbers noKey(sources(false, false));
    EXPECT_EQ(failure(noKey.latest(StoreTarget::ios, "com.example")), "No App Store Connect API key is stored.");
    try {
        run(numbers.latest(StoreTarget::ios, "com.example"));
        ADD_FAILURE();
    } catch (const talvo_core::StoreNumbersError&) {}
}

} // namespace
