#include "talvo_core/src/store/clients/play_tokens.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/tests/test_keys.h"
#include "talvo_core/tests/tools/memory_secret_store.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::GoogleSignIn;
using talvo_core::OAuthTokens;
using talvo_core::PlayServiceAccount;
using talvo_core::ServiceAccountTokens;
using Form = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kTokenNow = 1'760'000'000;

std::string serviceAccountJson(const std::string& key, const char* extra = "") {
    return R"({"type":"service_account",)" + std::string(extra) +
           R"("client_email":"ship@proj.iam.gserviceaccount.com","private_key":)" + base::dumpJson(base::Value(key)) +
           R"(,"token_uri":"https://elsewhere.example/token"})";
}

class PlayTokensTest : public talvo_core::testing::StoreTaskTest {
protected:
    talvo_core::PlayTokenOptions options() {
        return {fake_.endpoint(), [] { return kTokenNow; }};
    }

    talvo_core::testing::GoogleTokenFake fake_{base::testing::rsaTestKey().publicPem, "refresh-CANARY"};
};

TEST_F(PlayTokensTest, ServiceAccountSignsANewAssertionForEachToken) {
    std::int64_t second = kTokenNow;
    ServiceAccountTokens tokens(
        PlayServiceAccount::fromJson(serviceAccountJson(base::testing::rsaTestKey().privatePem)),
        {fake_.endpoint(), [&second] { return second++; }});
    EXPECT_EQ(tokens.label(), "ship@proj.iam.gserviceaccount.com");
    EXPECT_EQ(run(tokens.accessToken()), "access-1");
    EXPECT_EQ(run(tokens.accessToken()), "access-2");

    ASSERT_EQ(fake_.forms().size(), 2u);
    EXPECT_EQ(fake_.forms()[0][0],
              (std::pair<std::string, std::string>{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}));
    EXPECT_EQ(
        base::dumpJson(fake_.claims()[0]),
        R"({"iss":"ship@proj.iam.gserviceaccount.com","scope":"https://www.googleapis.com/auth/androidpublisher",)"
        R"("aud":"https://oauth2.googleapis.com/token","iat":1760000000,"exp":1760003540})");
    const std::string header = fake_.assertions()[0].substr(0, fake_.assertions()[0].find('.'));
    EXPECT_EQ(base::unb64u(header), R"({"alg":"RS256","typ":"JWT"})");
    EXPECT_EQ(fake_.claims()[1].get("iat").asInt(), kTokenNow + 1); // minted anew, not kept
}

TEST_F(PlayTokensTest, RefreshGrantSendsTheSecretOnlyWhenSet) {
    OAuthTokens withSecret({"refresh-CANARY", "client-1", "secret-1", "me@example.com"}, options());
    EXPECT_EQ(run(withSecret.accessToken()), "access-1");
    OAuthTokens without({"refresh-CANARY", "client-1", std::nullopt, ""}, options());
    EXPECT_EQ(run(without.accessToken()), "access-2");
    EXPECT_EQ(fake_.forms()[0], (Form{{"grant_type", "refresh_token"},
                                      {"refresh_token", "refresh-CANARY"},
                                      {"client_id", "client-1"},
                                      {"client_secret", "secret-1"}}));
    EXPECT_EQ(fake_.forms()[1],
              (Form{{"grant_type", "refresh_token"}, {"refresh_token", "refresh-CANARY"}, {"client_id", "client-1"}}));
}

struct RefusalCase {
    const char* name;
    talvo_core::testing::FakeAnswer answer;
    std::string text;
};

class PlayTokenRefusalTest : public PlayTokensTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlayTokenRefusalTest, FailsWithPlayAuthException) {
    fake_.refuse(GetParam().answer);
    OAuthTokens tokens({"refresh-CANARY", "c", std::nullopt, ""}, options());
    const std::string text = failure(tokens.accessToken());
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(text.find("CANARY"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    PlayTokens, PlayTokenRefusalTest,
    ::testing::Values(
        RefusalCase{"GoogleError",
                    {400, R"({"error":"invalid_grant"})"},
                    "PlayAuthException: token exchange failed (400, invalid_grant)"},
        RefusalCase{"NotJson", {503, "<html>down</html>"}, "PlayAuthException: token exchange failed (503)"},
        RefusalCase{"ErrorNotText", {401, R"({"error":{"code":1}})"}, "PlayAuthException: token exchange failed (401)"},
        RefusalCase{
            "NoToken", {200, R"({"token_type":"Bearer"})"}, "PlayAuthException: no access_token in token response"},
        RefusalCase{"RedirectIsNotFollowed", {302, ""}, "PlayAuthException: token exchange failed (302)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayServiceAccountJson, NeedsEmailAndKeyAndATextProjectId) {
    EXPECT_EQ(PlayServiceAccount::fromJson(R"({"client_email":"a","private_key":"k"})").clientEmail, "a");
    EXPECT_EQ(PlayServiceAccount::fromJson(R"({"client_email":"a","private_key":"k","project_id":"p"})").privateKey,
              "k");
    for (const char* bad :
         {R"({"client_email":"a"})", R"({"private_key":"k"})", R"({"client_email":1,"private_key":"k"})",
          R"({"client_email":"a","private_key":"k","project_id":7})", "[]", "not json"}) {
        try {
            PlayServiceAccount::fromJson(bad);
            ADD_FAILURE() << bad;
        } catch (const base::Exception& error) {
            EXPECT_EQ(std::string(error.what()).find("\"k\""), std::string::npos);
        }
    }
    EXPECT_THROW(PlayServiceAccount::fromJson(R"({"private_key":"k"})"), base::Exception);
}

TEST_F(PlayTokensTest, ABrokenPemFailsInsideAccessTokenWithoutEchoingIt) {
    ServiceAccountTokens tokens({"a@b", "-----BEGIN PRIVATE KEY-----\nCANARYCANARY\n-----END PRIVATE KEY-----\n"},
                                options());
    const std::string text = failure(tokens.accessToken());
    EXPECT_EQ(text, "The service account's private key cannot be used: The key is not an RSA private key in PEM form.");
    EXPECT_TRUE(fake_.forms().empty());
}

TEST_F(PlayTokensTest, StoreKeysGiveTheRightSource) {
    talvo_core::testing::MemorySecretStore secrets;
    talvo_core::StoreKeys keys(secrets);
    EXPECT_EQ(run(talvo_core::playTokens(keys, options())), nullptr);

    run(keys.saveGoogle("not json"));
    EXPECT_EQ(run(talvo_core::playTokens(keys, options())), nullptr);

    run(keys.saveGoogle(serviceAccountJson(base::testing::rsaTestKey().privatePem)));
    auto source = run(talvo_core::playTokens(keys, options()));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->label(), "ship@proj.iam.gserviceaccount.com");
    EXPECT_EQ(run(source->accessToken()), "access-1");

    run(keys.saveGoogleOAuth(GoogleSignIn{"refresh-CANARY", "c", std::nullopt, "me@example.com"}));
    source = run(talvo_core::playTokens(keys, options()));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->label(), "me@example.com");
    EXPECT_EQ(run(source->accessToken()), "access-2");
}

} // namespace
