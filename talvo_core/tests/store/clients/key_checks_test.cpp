/*
 * Checks what checkApple, checkPlay and checkGoogle report about a store key: a message, a
 * suggested fix, a status and the flags ok, accepted and canRelease. Apple cases ask AscFake for
 * the app list. Play cases first trade a refresh token at the token fake and then try to open an
 * edit on PlayFake, so a failure at the first step leaves accepted false, while one at the second
 * leaves accepted true and canRelease false.
 */
#include "talvo_core/src/store/clients/key_checks.h"

#include "base/tests/test_keys.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::KeyCheck;

struct AppleCase {
    const char* name;
    talvo_core::AscCredentials key;
    std::optional<talvo_core::testing::FakeAnswer> answer; // none: the fake is not reached
    bool ok;
    std::string message;
    std::optional<std::string> fix;
    // Set only when the store answered with a refusal; the accepted row expects none although the
    // fake answered 200.
    std::optional<int> status;
};

class CheckAppleTest : public talvo_core::testing::StoreTaskTest, public ::testing::WithParamInterface<AppleCase> {
protected:
    talvo_core::testing::AscFake asc_{base::testing::p256TestKey().publicPem};
};

TEST_P(CheckAppleTest, SaysWhatTheStoreSaidAndWhatToDo) {
    const AppleCase& c = GetParam();
    if (c.answer) asc_.always("/v1/apps", *c.answer);
    const KeyCheck check = run(talvo_core::checkApple(c.key, {asc_.base()}));
    EXPECT_EQ(check.ok, c.ok);
    EXPECT_EQ(check.accepted, c.ok);
    // For Apple the three flags move together, as a key that is taken counts as able to release.
    // The Play tests below are where they part.
    EXPECT_EQ(check.canRelease, c.ok);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.fix, c.fix);
    EXPECT_EQ(check.status, c.status);
    // Rows without an answer must be settled from the key's own fields, before a request goes out.
    if (!c.answer) {
        EXPECT_TRUE(asc_.requests().empty());
    }
}

// The private half of the key whose public half asc_ is given, so the rows that reach the fake
// sign with a matching key.
const std::string kPem = base::testing::p256TestKey().privatePem;

// An Issuer ID of blanks counts as missing. Once the store answers, the status picks the fix: 401
// points at a revoked or mismatched key, 403 at the role, and another status such as 500 at the
// key's page in general. The reason in the message follows the body, with "Request failed" for an
// empty one.
INSTANTIATE_TEST_SUITE_P(
    KeyChecks, CheckAppleTest,
    ::testing::Values(
        AppleCase{"BlankIssuer",
                  {"  ", "K", kPem},
                  std::nullopt,
                  false,
                  "The Issuer ID and the Key ID are both needed.",
                  std::nullopt,
                  std::nullopt},
        AppleCase{"NotAP8",
                  {"I", "K", "just text"},
                  std::nullopt,
                  false,
                  "That is not a .p8 private key.",
                  "Use the .p8 file App Store Connect gave you for this key.",
                  std::nullopt},
        AppleCase{"Accepted",
                  {"I", "K", kPem},
                  talvo_core::testing::FakeAnswer{200, R"({"data":[]})"},
                  true,
                  "App Store Connect takes the key.",
                  std::nullopt,
                  std::nullopt},
        AppleCase{"Revoked",
                  {"I", "K", kPem},
                  talvo_core::testing::FakeAnswer{401, R"({"errors":[{"detail":"Not authorized."}]})"},
                  false,
                  "Apple did not accept the key (401): Not authorized.",
                  "The key was revoked, or the Issuer ID and Key ID don't match it. Check both, and that the .p8 is "
                  "that key's.",
                  401},
        AppleCase{"Role",
                  {"I", "K", kPem},
                  talvo_core::testing::FakeAnswer{403, ""},
                  false,
                  "Apple did not accept the key (403): Request failed",
                  "The key needs the App Manager role (or Admin): change it in App Store Connect → Users and Access "
                  "→ Integrations.",
                  403},
        AppleCase{"Other",
                  {"I", "K", kPem},
                  talvo_core::testing::FakeAnswer{500, "oops"},
                  false,
                  "Apple did not accept the key (500): oops",
                  "Look at the key in App Store Connect → Users and Access → Integrations.",
                  500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckAppleOffline, AClosedPortSaysAppleCouldNotBeReached) {
    const KeyCheck check = base::runTask(
        talvo_core::checkApple({"I", "K", base::testing::p256TestKey().privatePem}, {"http://127.0.0.1:1"}));
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.status, std::nullopt);
    // Only the start is compared, because the rest is the connection error's own wording. There is
    // no number in brackets here, since no HTTP answer came.
    EXPECT_TRUE(check.message.starts_with("Apple did not accept the key: ")) << check.message;
    EXPECT_EQ(check.fix, "Apple could not be reached. Check the connection and try again.");
}

class CheckPlayTest : public talvo_core::testing::StoreTaskTest {
protected:
    // The first address is the Apple one, which a Play check has no use for. The others send Play
    // calls and token requests to the two fakes.
    talvo_core::KeyCheckEndpoints endpoints() {
        return {"https://unused.example", {play_.base() + "/api", play_.base() + "/upload"}, {tokens_.endpoint()}};
    }
    // The token fake knows "good-refresh" alone, so other text ends in invalid_grant. The email is
    // the account that the messages name.
    talvo_core::OAuthTokens signIn(std::string refresh) {
        return talvo_core::OAuthTokens({std::move(refresh), "client", std::nullopt, "me@example.com"},
                                       {tokens_.endpoint()});
    }

    talvo_core::testing::PlayFake play_;
    talvo_core::testing::GoogleTokenFake tokens_{base::testing::rsaTestKey().publicPem, "good-refresh"};
    // PlayFake finds answers by method and path, including the "/api" prefix set in endpoints().
    // Opening an edit is how the check learns whether the account can release.
    const std::string edits_ = "POST /api/applications/com.example/edits";
};

TEST_F(CheckPlayTest, ARevokedSignInGetsTheSignInFix) {
    talvo_core::OAuthTokens tokens = signIn("revoked");
    const KeyCheck check = run(talvo_core::checkPlay(tokens, "com.example", endpoints()));
    EXPECT_FALSE(check.ok);
    // The token exchange failed, so Google never took the sign-in and the package was not yet in
    // question.
    EXPECT_FALSE(check.accepted);
    EXPECT_EQ(check.message,
              "Google did not accept the sign-in: PlayAuthException: token exchange failed (400, invalid_grant)");
    EXPECT_EQ(check.fix, "The Google sign-in was revoked or has expired: sign in again.");
}

TEST_F(CheckPlayTest, WithoutAPackageItIsAcceptedButCannotRelease) {
    talvo_core::OAuthTokens tokens = signIn("good-refresh");
    const KeyCheck check = run(talvo_core::checkPlay(tokens, "", endpoints()));
    EXPECT_TRUE(check.ok);
    EXPECT_TRUE(check.accepted);
    // Without a package there is no app to open an edit for. The sign-in still passes, so ok is
    // true while canRelease stays false.
    EXPECT_FALSE(check.canRelease);
    EXPECT_EQ(check.message, "Google takes me@example.com. Give a package name to check it can release your app.");
}

struct PlayCase {
    const char* name;
    talvo_core::testing::FakeAnswer answer;
    bool ok;
    std::string message;
    std::optional<std::string> fix;
};

class CheckPlayAnswerTest : public CheckPlayTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(CheckPlayAnswerTest, NamesTheAccountThePackageAndTheFix) {
    // The sign-in is good in each row, so accepted stays true and Play's answer alone decides ok
    // and canRelease.
    play_.always(edits_, GetParam().answer);
    talvo_core::OAuthTokens tokens = signIn("good-refresh");
    const KeyCheck check = run(talvo_core::checkPlay(tokens, "com.example", endpoints()));
    EXPECT_EQ(check.ok, GetParam().ok);
    EXPECT_TRUE(check.accepted);
    EXPECT_EQ(check.canRelease, GetParam().ok);
    EXPECT_EQ(check.message, GetParam().message);
    EXPECT_EQ(check.fix, GetParam().fix);
}

// Two rows are both 404 but need different fixes, so the fix has to be chosen by the error text:
// "Package not found" means the app is not created, "API has not been used" means the API is off.
// A choice by status alone would mix them up.
INSTANTIATE_TEST_SUITE_P(
    KeyChecks, CheckPlayAnswerTest,
    ::testing::Values(
        PlayCase{"CanRelease", {201, R"({"id":"e"})"}, true, "me@example.com can release com.example.", std::nullopt},
        PlayCase{"NoApp",
                 {404, R"({"error":{"message":"Package not found: com.example."}})"},
                 false,
                 "me@example.com cannot release com.example yet (404): Package not found: com.example.",
                 "Play Console has no app com.example yet: create it there first."},
        PlayCase{"ApiOff",
                 {404, R"({"error":{"message":"API has not been used in project 1 before"}})"},
                 false,
                 "me@example.com cannot release com.example yet (404): API has not been used in project 1 before",
                 "Turn on the Google Play Android Developer API in its Google Cloud project."},
        PlayCase{"NotInvited",
                 {403, R"({"error":{"message":"The caller does not have permission"}})"},
                 false,
                 "me@example.com cannot release com.example yet (403): The caller does not have permission",
                 "Invite me@example.com in Play Console → Users and permissions, with permission to release."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckGoogle, ABrokenJsonKeyIsNamedWithoutAStoreCall) {
    // The JSON parses but lacks private_key, so the key is turned down while it is being read and
    // no status is set.
    const KeyCheck check = base::runTask(talvo_core::checkGoogle(R"({"client_email":"a"})", "com.example"));
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, "That is not a service account JSON key (it needs client_email and private_key).");
    EXPECT_EQ(check.status, std::nullopt);
}

} // namespace
