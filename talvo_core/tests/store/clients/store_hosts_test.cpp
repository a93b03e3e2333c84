#include "talvo_core/src/store/clients/store_http.h"

#include "base/preferences.h"
#include "base/tests/test_keys.h"
#include "talvo_core/src/store/clients/key_checks.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::StoreHosts;

struct HostsCase {
    const char* label;
    const char* preference; // JSON of "store_hosts", or null for none
    StoreHosts expected;
};

StoreHosts realWith(std::string StoreHosts::*field, std::string address) {
    StoreHosts hosts;
    hosts.*field = std::move(address);
    return hosts;
}

class StoreHostsFrom : public ::testing::TestWithParam<HostsCase> {};

TEST_P(StoreHostsFrom, TakesOnlySafeAddressesAndKeepsTheRealHostOtherwise) {
    base::Preferences preferences;
    if (GetParam().preference) {
        const base::Value value = base::parseJson(GetParam().preference).valueOr(base::Value("broken"));
        ASSERT_TRUE(preferences.setValue(StoreHosts::kPreference, value).ok());
    }
    EXPECT_EQ(StoreHosts::from(&preferences), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreHostsFrom,
    ::testing::Values(HostsCase{"none", nullptr, {}},
                      HostsCase{"loopback", R"({"app_store_connect":"http://127.0.0.1:4100/"})",
                                realWith(&StoreHosts::appStoreConnect, "http://127.0.0.1:4100")},
                      HostsCase{"https", R"({"google_play":"https://play.staging.example/v3"})",
                                realWith(&StoreHosts::playApi, "https://play.staging.example/v3")},
                      HostsCase{"plain http elsewhere", R"({"google_token":"http://tokens.example/token"})", {}},
                      HostsCase{"a loopback look-alike", R"({"google_play_upload":"http://127.0.0.1.example/up"})", {}},
                      HostsCase{"a loopback user of another host",
                                R"({"google_token":"http://127.0.0.1:1@tokens.example/token"})",
                                {}},
                      HostsCase{"https without a host", R"({"google_play":"https://"})", {}},
                      HostsCase{"not text", R"({"google_sign_in":7})", {}},
                      HostsCase{"not a map", R"(["http://127.0.0.1:1"])", {}},
                      HostsCase{"unknown names", R"({"apple":"http://127.0.0.1:1"})", {}}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(StoreHosts, NoPreferencesGiveTheRealHosts) {
    EXPECT_EQ(StoreHosts::from(nullptr), StoreHosts{});
    EXPECT_EQ(talvo_core::storeHosts().appStoreConnect, talvo_core::kAscApiBase);
}

// The hosts set at start are where every client sends when its caller names no address.
TEST(StoreHosts, ClientsWithoutAnAddressOfTheirOwnGoToTheHostsSet) {
    talvo_core::testing::AscFake fake(base::testing::p256TestKey().publicPem);
    fake.always("/v1/apps", talvo_core::testing::ok(R"({"data":[]})"));
    talvo_core::setStoreHosts(realWith(&StoreHosts::appStoreConnect, fake.base()));
    const talvo_core::KeyCheckEndpoints endpoints;
    EXPECT_EQ(endpoints.asc, fake.base());
    const talvo_core::KeyCheck check =
        base::runTask(talvo_core::checkApple({"issuer-7", "KEY7", base::testing::p256TestKey().privatePem}, endpoints));
    EXPECT_TRUE(check.ok) << check.message;
    ASSERT_FALSE(fake.requests().empty());
    EXPECT_TRUE(fake.requests().front().tokenVerified);
}

} // namespace
