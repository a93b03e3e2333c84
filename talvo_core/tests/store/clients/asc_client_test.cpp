/*
 * Runs AscClient against a local fake of App Store Connect and checks both what the client returns
 * and what it sent. A test sets answers per path, with always for a standing answer and queue for
 * answers used up in order, then runs the client's tasks and reads the recorded requests. The
 * clock is fixed, so token claims can be compared as literal text. A refusal by the store comes
 * out as AscError, while a repeated page or an oversized answer is a different exception.
 */
#include "talvo_core/src/store/clients/asc_client.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/tests/test_keys.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::AscClient;
using talvo_core::AscError;
using talvo_core::testing::FakeAnswer;

constexpr std::int64_t kNow = 1'760'000'000;

class AscClientTest : public ::testing::Test {
protected:
    // The default key is the private half of the pair whose public half fake_ holds, which is what
    // lets tokenVerified come out true.
    AscClient client(std::string p8 = base::testing::p256TestKey().privatePem) {
        return AscClient({"issuer-7", "KEY7", std::move(p8)}, fake_.base(), [] { return kNow; });
    }
    template <typename T>
    T run(base::Task<T> task) {
        return base::runTask(std::move(task));
    }
    // The AscError text of a task that must fail with one.
    template <typename T>
    std::string failure(base::Task<T> task) {
        // Only an AscError gives its bare text; another exception is marked with "other: ".
        // Comparing the returned text therefore pins the exception type along with the wording.
        try {
            base::runTask(std::move(task));
        } catch (const AscError& error) {
            return error.what();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
        return "no failure";
    }

    talvo_core::testing::AscFake fake_{base::testing::p256TestKey().publicPem};
};

TEST_F(AscClientTest, EachRequestCarriesANewVerifiedToken) {
    fake_.always("/v1/apps", {200, R"({"data":[{"id":"app-1"}]})"});
    AscClient asc = client();
    EXPECT_EQ(run(asc.appIdFor("com.example.one")), "app-1");
    // With the clock frozen both tokens carry the same claims, so the Authorization values can
    // differ only through a new signature. A client that reused its first token would fail the
    // last check.
    EXPECT_EQ(run(asc.appIdFor("com.example.one")), "app-1");

    ASSERT_EQ(fake_.requests().size(), 2u);
    const auto& first = fake_.requests()[0];
    EXPECT_TRUE(first.tokenVerified);
    EXPECT_EQ(base::dumpJson(first.header), R"({"kid":"KEY7","typ":"JWT","alg":"ES256"})");
    // exp is iat plus 1140 seconds, or 19 minutes, under the 20 minutes App Store Connect allows.
    EXPECT_EQ(base::dumpJson(first.claims),
              R"({"iss":"issuer-7","aud":"appstoreconnect-v1","iat":1760000000,"exp":1760001140})");
    EXPECT_EQ(first.query, (std::map<std::string, std::string>{
                               {"fields[apps]", "bundleId"}, {"filter[bundleId]", "com.example.one"}, {"limit", "1"}}));
    EXPECT_NE(first.headers.get("Authorization"), fake_.requests()[1].headers.get("Authorization"));
}

TEST_F(AscClientTest, PagesFollowTheNextLinkOnTheApiBaseOnly) {
    // The link names another host, yet the second request must arrive at the fake: the link's host
    // is dropped and its query taken over. That query replaces the first one whole, so filter[app]
    // is not sent again.
    fake_.queue("/v1/builds", {200, R"({"data":[{"id":"b1"},{"id":"b2"}],"links":{"next":
        "https://elsewhere.example/v1/builds?cursor=Mg&limit=2"}})"});
    fake_.queue("/v1/builds", {200, R"({"data":[{"id":"b3"}],"links":{}})"});
    AscClient asc = client();
    std::vector<base::Value> all = run(asc.all("/v1/builds", {{"limit", "2"}, {"filter[app]", "a"}}));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].get("id").asString(), "b3");
    ASSERT_EQ(fake_.requests().size(), 2u);
    EXPECT_EQ(fake_.requests()[0].query, (std::map<std::string, std::string>{{"limit", "2"}, {"filter[app]", "a"}}));
    EXPECT_EQ(fake_.requests()[1].query, (std::map<std::string, std::string>{{"cursor", "Mg"}, {"limit", "2"}}));
}

TEST_F(AscClientTest, ARepeatingNextLinkStopsWithAnError) {
    // The first request has no cursor, the second asks for cursor=A and is given the same link
    // again, and there the client stops after two requests. Without that stop, reading the pages
    // would never end.
    fake_.always("/v1/apps", {200, R"({"data":[{"id":"x"}],"links":{"next":"http://127.0.0.1:1/v1/apps?cursor=A"}})"});
    AscClient asc = client();
    EXPECT_EQ(failure(asc.all("/v1/apps")),
              "other: The list of /v1/apps from App Store Connect repeats a page; it was not read on.");
    EXPECT_EQ(fake_.requests().size(), 2u);
}

struct ErrorCase {
    const char* name;
    int status;
    std::string body;
    std::string text;
};

class AscErrorTest : public AscClientTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(AscErrorTest, BecomesAscErrorWithTheReadableReason) {
    fake_.always("/v1/apps", {GetParam().status, GetParam().body});
    AscClient asc = client();
    EXPECT_EQ(failure(asc.appIdFor("com.example")), GetParam().text);
    talvo_core::AscValidation check = run(asc.validate());
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.status, GetParam().status);
}

// The text after the status is the detail of the first error, else the raw body, else "Request
// failed" when the body is empty. Long text is cut: 400 letters come out as 300 and an ellipsis.
INSTANTIATE_TEST_SUITE_P(
    AscClient, AscErrorTest,
    ::testing::Values(ErrorCase{"JsonApi", 403, R"({"errors":[{"detail":"No access."},{"detail":"x"}]})",
                                "App Store Connect (403): No access."},
                      ErrorCase{"NoDetail", 409, R"({"errors":[{"code":"X"}]})",
                                R"(App Store Connect (409): {"errors":[{"code":"X"}]})"},
                      ErrorCase{"Html", 502, "<html>Bad gateway</html>",
                                "App Store Connect (502): <html>Bad gateway</html>"},
                      ErrorCase{"Empty", 500, "", "App Store Connect (500): Request failed"},
                      ErrorCase{"TooMany", 429, R"({"errors":[{"detail":"Rate limit exceeded."}]})",
                                "App Store Connect (429): Rate limit exceeded."},
                      ErrorCase{"RedirectIsNotFollowed", 302, "", "App Store Connect (302): Request failed"},
                      ErrorCase{"LongTextIsCut", 400, std::string(400, 'e'),
                                "App Store Connect (400): " + std::string(300, 'e') + "…"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AscClientTest, LatestBuildNumberTakesLeadingDigits) {
    fake_.always("/v1/apps", {200, R"({"data":[{"id":"app-1"}]})"});
    // The entries give 7, 12 (from "12.1") and nothing for the last two. The highest wins,
    // although 7 is listed first.
    fake_.queue("/v1/builds", {200, R"({"data":[{"attributes":{"version":"7"}},{"attributes":{"version":"12.1"}},
        {"attributes":{"version":"beta"}},{"attributes":{}}]})"});
    fake_.queue("/v1/builds", {200, R"({"data":[]})"});
    AscClient asc = client();
    EXPECT_EQ(run(asc.latestBuildNumber("com.example")), 12);
    // An app without builds gives 0, unlike the std::nullopt below for an app that is not found.
    EXPECT_EQ(run(asc.latestBuildNumber("com.example")), 0);
    EXPECT_EQ(fake_.requests()[1].query.at("sort"), "-uploadedDate");

    fake_.always("/v1/apps", {200, R"({"data":[]})"});
    EXPECT_EQ(run(asc.latestBuildNumber("com.example")), std::nullopt);
}

TEST_F(AscClientTest, RegisterBundleIdPostsOnlyWhenMissing) {
    // The lookup and the POST share one path and so one queue: the first call takes one answer,
    // the second takes the empty lookup and then the 201.
    fake_.queue("/v1/bundleIds", {200, R"({"data":[{"id":"existing"}]})"});
    fake_.queue("/v1/bundleIds", {200, R"({"data":[]})"});
    fake_.queue("/v1/bundleIds", {201, R"({"data":{"id":"made"}})"});
    AscClient asc = client();
    EXPECT_EQ(run(asc.registerBundleId("com.example.app", "Tea & Toast!")), "existing");
    EXPECT_EQ(fake_.requests().size(), 1u);
    EXPECT_EQ(run(asc.registerBundleId("com.example.app", "Tea & Toast!")), "made");
    ASSERT_EQ(fake_.requests().size(), 3u);
    EXPECT_EQ(fake_.requests()[2].method, "POST");
    EXPECT_EQ(fake_.requests()[2].headers.get("Content-Type"), "application/json");
    EXPECT_EQ(
        fake_.requests()[2].body,
        R"({"data":{"type":"bundleIds","attributes":{"identifier":"com.example.app","name":"Tea Toast","platform":"IOS"}}})");
}

TEST_F(AscClientTest, AnAnswerPastTheCapIsNotReadOn) {
    fake_.always("/v1/apps", {200, R"({"data":")" + std::string(9 * 1024 * 1024, 'x') + R"("})"});
    EXPECT_EQ(failure(client().appIdFor("com.example")),
              "other: The store's answer ran past 8 MiB and was not read further.");
}

TEST(AscBundleName, KeepsAsciiWordsOrFallsBackToTheIdentifier) {
    // Dropped characters leave single spaces between words, and é goes as a whole, so "Café"
    // becomes "Caf". If nothing is left, the identifier is used with its dots turned into spaces.
    EXPECT_EQ(AscClient::bundleName("Tea & Toast!", "a.b"), "Tea Toast");
    EXPECT_EQ(AscClient::bundleName("  Café  Zwei ", "a.b"), "Caf Zwei");
    EXPECT_EQ(AscClient::bundleName("&!?", "com.example.app"), "com example app");
}

TEST_F(AscClientTest, ValidateReportsABadKeyAndAClosedPortWithoutAStatus) {
    fake_.always("/v1/apps", {200, R"({"data":[]})"});
    EXPECT_TRUE(run(client().validate()).ok);
    // The key fails before a request can be signed, so there is no status. The expected detail
    // does not repeat the text given as the key.
    talvo_core::AscValidation bad = run(client("CANARY-random text, not a key").validate());
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.status, std::nullopt);
    EXPECT_EQ(bad.detail,
              "The App Store Connect API key cannot be used: The key is not a P-256 (ES256) private key in PEM form.");
    AscClient closed({"i", "k", base::testing::p256TestKey().privatePem}, "http://127.0.0.1:1", [] { return kNow; });
    talvo_core::AscValidation unreachable = run(closed.validate());
    EXPECT_FALSE(unreachable.ok);
    EXPECT_EQ(unreachable.status, std::nullopt);
    EXPECT_TRUE(unreachable.detail && !unreachable.detail->empty());
}

TEST(AscClientBase, OnlyHttpsOrLoopbackHttp) {
    const talvo_core::AscCredentials key{"i", "k", "p"};
    EXPECT_THROW(AscClient(key, "http://example.com"), base::Exception);
    EXPECT_THROW(AscClient(key, "http://127.0.0.1.example.com"), base::Exception);
    EXPECT_NO_THROW(AscClient(key, "http://127.0.0.1:8080/"));
    EXPECT_NO_THROW(AscClient{key});
}

} // namespace
