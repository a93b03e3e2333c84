/*
 * Checks PlayClient against a local fake that records calls as "METHOD path". Google Play is read
 * and changed through an edit: latestVersionCode and wentLive open one, read from it and delete it
 * themselves, whereas createEdit, setTrack and commitEdit leave its life to the caller and are run
 * in that order. The tests therefore compare the calls made as well as the results.
 */
#include "talvo_core/src/store/clients/play_client.h"

#include "base/json.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::PlayClient;
using Calls = std::vector<std::string>;

// Hands out "access-<n>" or fails as the token endpoint would.
using CountingTokens = talvo_core::testing::FakePlayTokens;

class PlayClientTest : public talvo_core::testing::StoreTaskTest {
protected:
    // The client works from the fixture's tokens_, so setting refuse later also affects a client
    // already made. The two prefixes keep API and upload calls apart in the fake's records.
    PlayClient client() { return PlayClient(tokens_, {fake_.base() + "/api", fake_.base() + "/upload"}); }

    CountingTokens tokens_;
    talvo_core::testing::PlayFake fake_;
    const std::string edits_ = "/api/applications/com.example/edits";
};

TEST_F(PlayClientTest, LatestVersionCodeReadsTracksAndBundlesAndDeletesTheEdit) {
    fake_.always("POST " + edits_, {200, R"({"id":"e1"})"});
    // The tracks give 3 and 7, with "x" and the track without releases skipped; the bundles give 9
    // as a number and 4 as text. The highest over both lists is 9.
    fake_.queue("GET " + edits_ + "/e1/tracks", {200, R"({"tracks":[{"track":"internal","releases":[
        {"versionCodes":["3","x"]},{"versionCodes":["7"]}]},{"track":"beta"}]})"});
    fake_.queue("GET " + edits_ + "/e1/bundles", {200, R"({"bundles":[{"versionCode":9},{"versionCode":"4"}]})"});
    fake_.queue("GET " + edits_ + "/e1/tracks", {200, "{}"});
    // An empty body on a 200 counts as an empty list, so the second run gives 0 and not an error.
    fake_.queue("GET " + edits_ + "/e1/bundles", {200, ""});
    PlayClient play = client();
    EXPECT_EQ(run(play.latestVersionCode("access-1", "com.example")), 9);
    EXPECT_EQ(run(play.latestVersionCode("access-1", "com.example")), 0);
    const Calls once{"POST " + edits_, "GET " + edits_ + "/e1/tracks", "GET " + edits_ + "/e1/bundles",
                     "DELETE " + edits_ + "/e1"};
    Calls twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(fake_.calls(), twice);
}

TEST_F(PlayClientTest, AFailingStepStillDeletesTheEditAndAnUnknownAppIsNone) {
    fake_.always("POST " + edits_, {200, R"({"id":"e1"})"});
    fake_.queue("GET " + edits_ + "/e1/tracks", {500, R"({"error":{"message":"Backend error."}})"});
    PlayClient play = client();
    // The caller gets the failure of the listing step, and the edit is deleted all the same, so
    // none is left open.
    EXPECT_EQ(failure(play.latestVersionCode("access-1", "com.example")),
              "PlayApiException: list tracks failed (500): Backend error.");
    EXPECT_EQ(fake_.calls().back(), "DELETE " + edits_ + "/e1");

    // A 404 on opening the edit means the app is unknown and gives none instead of an exception.
    // No edit exists then, so the POST stays the last call.
    fake_.always("POST /api/applications/com.unknown/edits", {404, R"({"error":{"message":"No app."}})"});
    EXPECT_EQ(run(play.latestVersionCode("access-1", "com.unknown")), std::nullopt);
    EXPECT_EQ(run(play.wentLive("access-1", "com.unknown")), std::nullopt);
    EXPECT_EQ(fake_.calls().back(), "POST /api/applications/com.unknown/edits");
}

TEST_F(PlayClientTest, WentLiveWhenAnyProductionReleaseIsCompleted) {
    fake_.always("POST " + edits_, {200, R"({"id":"e1"})"});
    // The three answers in turn: a missing production track counts as not live, one completed
    // release is enough even behind a halted one, and a draft alone is not live.
    fake_.queue("GET " + edits_ + "/e1/tracks/production", {404, ""});
    fake_.queue("GET " + edits_ + "/e1/tracks/production",
                {200, R"({"releases":[{"status":"halted"},{"status":"completed"}]})"});
    fake_.queue("GET " + edits_ + "/e1/tracks/production", {200, R"({"releases":[{"status":"draft"}]})"});
    PlayClient play = client();
    EXPECT_EQ(run(play.wentLive("access-1", "com.example")), false);
    EXPECT_EQ(run(play.wentLive("access-1", "com.example")), true);
    EXPECT_EQ(run(play.wentLive("access-1", "com.example")), false);
    const Calls calls = fake_.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DELETE " + edits_ + "/e1"), 3);
}

TEST_F(PlayClientTest, EditOperationsSendTheirRequests) {
    fake_.queue("POST " + edits_, {201, R"({"id":"e9"})"});
    fake_.queue("PUT " + edits_ + "/e9/tracks/internal", {200, "{}"});
    fake_.queue("POST " + edits_ + "/e9:commit", {200, "{}"});
    PlayClient play = client();
    const std::string edit = run(play.createEdit("access-1", "com.example"));
    EXPECT_EQ(edit, "e9");
    run(play.setTrack("access-1", "com.example", edit, "internal", 42));
    run(play.commitEdit("access-1", "com.example", edit));
    ASSERT_EQ(fake_.requests().size(), 3u);
    // The number 42 is sent as the text "42" inside a list, and the release is marked completed.
    EXPECT_EQ(fake_.requests()[1].body,
              R"({"track":"internal","releases":[{"versionCodes":["42"],"status":"completed"}]})");
    EXPECT_EQ(fake_.requests()[1].headers.get("Content-Type"), "application/json");
    EXPECT_EQ(fake_.requests()[0].headers.get("Authorization"), "Bearer access-1");
}

struct PlayErrorCase {
    const char* name;
    int status;
    std::string body;
    std::string text;
};

class PlayErrorTest : public PlayClientTest, public ::testing::WithParamInterface<PlayErrorCase> {};

TEST_P(PlayErrorTest, SendNamesTheRequestAndTheReason) {
    // send takes a path below the API base: the fake sees it with "/api" in front, while the error
    // names it as the caller gave it.
    fake_.always("GET /api/applications/com.example/reviews", {GetParam().status, GetParam().body});
    EXPECT_EQ(failure(client().send("access-1", "GET", "/applications/com.example/reviews")), GetParam().text);
}

// The reason is error.message, else the raw body, else "Request failed". A redirect status is a
// failure like the others.
INSTANTIATE_TEST_SUITE_P(
    PlayClient, PlayErrorTest,
    ::testing::Values(
        PlayErrorCase{"Message", 403, R"({"error":{"code":403,"message":"Forbidden."}})",
                      "PlayApiException: GET /applications/com.example/reviews failed (403): Forbidden."},
        PlayErrorCase{"NotJson", 502, "<html>gateway</html>",
                      "PlayApiException: GET /applications/com.example/reviews failed (502): "
                      "<html>gateway</html>"},
        PlayErrorCase{"Empty", 500, "",
                      "PlayApiException: GET /applications/com.example/reviews failed (500): Request failed"},
        PlayErrorCase{"Redirect", 307, "",
                      "PlayApiException: GET /applications/com.example/reviews failed (307): Request failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayClientTest, ValidateOpensAnEditAndReportsEachOutcome) {
    fake_.queue("POST " + edits_, {201, R"({"id":"e1"})"});
    fake_.queue("POST " + edits_, {403, R"({"error":{"message":"The caller does not have permission"}})"});
    PlayClient play = client();
    talvo_core::PlayValidation ok = run(play.validate("com.example"));
    EXPECT_TRUE(ok.ok);
    // A success is reported as 200 even though the fake answered 201.
    EXPECT_EQ(ok.status, 200);
    talvo_core::PlayValidation refused = run(play.validate("com.example"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.detail, "The caller does not have permission");
    // Without an access token no edit is asked for, so the 400 of the token exchange appears in
    // the detail and not as a status.
    tokens_.refuse = true;
    talvo_core::PlayValidation noToken = run(play.validate("com.example"));
    EXPECT_EQ(noToken.status, std::nullopt);
    EXPECT_EQ(noToken.detail, "token exchange failed (400, invalid_grant)");
    EXPECT_EQ(fake_.calls(), (Calls{"POST " + edits_, "POST " + edits_})); // the check's edit is not deleted
}

} // namespace
