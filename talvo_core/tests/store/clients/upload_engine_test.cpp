#include "talvo_core/src/store/clients/upload_engine.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/tests/tools/raw_loopback_server.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using talvo_core::BuildStep;
using talvo_core::StepState;
using talvo_core::UploadEngine;
using talvo_core::UploadResult;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::PlayUploadFake;
using Calls = std::vector<std::string>;

class UploadTokens final : public talvo_core::PlayTokenSource {
public:
    explicit UploadTokens(std::string label, bool refuse = false) : label_(std::move(label)), refuse_(refuse) {}
    base::Task<std::string> accessToken() override {
        if (refuse_) throw talvo_core::PlayAuthException("token exchange failed (400, invalid_grant)");
        co_return "access-7";
    }
    std::string label() const override { return label_; }

private:
    std::string label_;
    bool refuse_;
};

// What one upload reported: its log lines and the last state of each step.
struct Reported {
    std::vector<std::string> lines;
    std::vector<BuildStep> changes;
    talvo_core::LogCallback log() {
        return [this](const talvo_core::ProcessLine& line) { lines.push_back(line.line); };
    }
    talvo_core::StepCallback step() {
        return [this](const BuildStep& step) { changes.push_back(step); };
    }
    StepState stateOf(const std::string& id) const {
        StepState state = StepState::pending;
        for (const BuildStep& change : changes)
            if (change.id == id) state = change.state;
        return state;
    }
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
};

std::string bytesOfSize(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class PlayUploadTest : public talvo_core::testing::StoreTaskTest {
protected:
    void SetUp() override {
        api_.always("POST " + edits_, {200, R"({"id":"e1"})"});
        api_.always("PUT " + edits_ + "/e1/tracks/internal", {200, R"({"track":"internal"})"});
        api_.always("POST " + edits_ + "/e1:commit", {200, R"({"id":"e1"})"});
    }

    UploadResult upload(PlayUploadFake& uploads, const std::string& bundle, talvo_core::PlayTokenSource& tokens,
                        Reported& reported) {
        UploadEngine engine(runner_, {api_.base() + "/api", uploads.base()});
        return run(
            engine.uploadAndroidWith(bundle, reported.log(), reported.step(), "com.example", tokens, "internal"));
    }

    talvo_core::SystemProcessRunner runner_;
    talvo_core::testing::PlayFake api_;
    talvo_core::testing::TempFolder temp_;
    const std::string edits_ = "/api/applications/com.example/edits";
};

TEST_F(PlayUploadTest, AnUploadOpensAnEditSendsTheBundleAssignsTheTrackAndCommits) {
    // 5,767,168 bytes: one piece, logged as 5.5 MB; an empty account label is "your Google account".
    const std::string bundle = temp_.write("out/app-release.aab", bytesOfSize(5'767'168));
    PlayUploadFake uploads;
    UploadTokens tokens("");
    Reported reported;
    const UploadResult result = upload(uploads, bundle, tokens, reported);

    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "versionCode 42");
    EXPECT_EQ(result.failedStep, std::nullopt);
    for (const char* id : {"auth", "edit", "upload", "track", "commit"})
        EXPECT_EQ(reported.stateOf(id), StepState::success) << id;
    EXPECT_EQ(reported.changes.front().title, "Authenticate service account");
    EXPECT_EQ(reported.changes.back().title, "Commit edit");
    for (const char* line : {"Authenticated as your Google account.", "Edit e1 opened on com.example.",
                             "Uploading app-release.aab (5.5 MB)…", "Play accepted version code 42.",
                             "Committed — version code 42 is on the internal track."})
        EXPECT_TRUE(reported.logged(line)) << line;

    EXPECT_EQ(api_.calls(),
              (Calls{"POST " + edits_, "PUT " + edits_ + "/e1/tracks/internal", "POST " + edits_ + "/e1:commit"}));
    EXPECT_EQ(api_.requests()[1].body,
              R"({"track":"internal","releases":[{"versionCodes":["42"],"status":"completed"}]})");
    const auto sent = uploads.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target,
              "/upload/androidpublisher/v3/applications/com.example/edits/e1/bundles?uploadType=resumable");
    EXPECT_EQ(sent[0].headers.at("x-upload-content-type"), "application/octet-stream");
    EXPECT_EQ(sent[0].headers.at("x-upload-content-length"), "5767168");
    EXPECT_EQ(sent[0].headers.at("authorization"), "Bearer access-7");
    EXPECT_EQ(sent[1].headers.at("content-range"), "bytes 0-5767167/5767168");
    EXPECT_EQ(sent[1].headers.count("authorization"), 0u) << "the session address carries the upload";
    EXPECT_EQ(uploads.bytes(), talvo_core::testing::contentOf(bundle));
}

TEST_F(PlayUploadTest, AGoogleSignInNamesItsFirstStepSo) {
    // The token endpoint is a closed port: the sign-in is refused at once.
    talvo_core::OAuthTokens signIn({"refresh", "client", std::nullopt, "dev@example.com"},
                                   {"http://127.0.0.1:1/token", talvo_core::systemWallSeconds});
    PlayUploadFake uploads;
    Reported reported;
    const UploadResult result = upload(uploads, temp_.write("app.aab", "PK"), signIn, reported);
    EXPECT_EQ(result.failedStep, "auth");
    EXPECT_TRUE(result.message.starts_with("Play authentication failed: ")) << result.message;
    EXPECT_EQ(reported.changes.front().title, "Sign in to Google Play");
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(PlayUploadTest, AHundredMegabytesGoInPiecesAndADroppedConnectionGoesOnWhereTheStoreStopped) {
    const std::string content = bytesOfSize(100 * 1024 * 1024);
    const std::string bundle = temp_.write("app.aab", content);
    PlayUploadFake::Script script;
    script.dropAt = 20 * 1024 * 1024 + 12345; // inside the third piece
    PlayUploadFake uploads(script);
    UploadTokens tokens("ship@proj");
    Reported reported;
    const UploadResult result = upload(uploads, bundle, tokens, reported);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(uploads.drops(), 1);
    EXPECT_TRUE(uploads.bytes() == content) << "the store holds other bytes";
    const auto sent = uploads.requests();
    std::vector<std::string> ranges;
    for (const auto& request : sent)
        if (request.method == "PUT") ranges.push_back(request.headers.at("content-range"));
    ASSERT_GE(ranges.size(), 5u);
    EXPECT_EQ(ranges[0], "bytes 0-8388607/104857600");
    EXPECT_EQ(ranges[1], "bytes 8388608-16777215/104857600");
    EXPECT_EQ(ranges[2], "bytes 16777216-25165823/104857600");
    EXPECT_EQ(ranges[3], "bytes */104857600");
    EXPECT_EQ(ranges[4], "bytes 20983865-29372472/104857600");
    EXPECT_EQ(ranges.back(), "bytes 96481337-104857599/104857600");
    EXPECT_EQ(ranges.size(), 14u);
    for (const auto& request : sent)
        EXPECT_LE(request.bodyBytes, talvo_core::kBundlePieceBytes) << request.headers.at("content-range");
}

struct UploadFailureCase {
    const char* name;
    std::function<void(PlayUploadFake::Script&, talvo_core::testing::PlayFake&, const std::string& edits,
                       const std::string& elsewhere)>
        script;
    bool refuseToken;
    const char* step;
    const char* message;
    Calls apiCalls; // after the edits path
};

TEST_F(PlayUploadTest, EachFailureEndsAtItsStepWithItsSentenceAndNothingLaterIsSent) {
    talvo_core::testing::RawLoopbackServer elsewhere([](int, const std::string&) { return false; });
    const std::vector<UploadFailureCase> cases = {
        {"token refused",
         [](auto&, auto&, auto&, auto&) {},
         true,
         "auth",
         "Play authentication failed: PlayAuthException: token exchange failed (400, invalid_grant)",
         {}},
        {"no such app",
         [](auto&, auto& api, auto& edits, auto&) {
             api.queue("POST " + edits, {404, R"({"error":{"message":"Package not found: com.example."}})"});
         },
         false,
         "edit",
         "Could not open an edit on com.example: PlayApiException: create edit failed (404): Package not found: "
         "com.example.. A brand-new app must be created — and its first bundle uploaded — in the Play Console "
         "before the API can publish to it.",
         {""}},
        {"upload address elsewhere",
         [](auto& script, auto&, auto&, auto& other) { script.location = other + "/upload/session/1"; },
         false,
         "upload",
         "Bundle upload failed: Google Play gave an upload address on another host.",
         {""}},
        {"upload address on another scheme",
         [](auto& script, auto&, auto&, auto&) { script.location = "https://127.0.0.1:1/upload/session/1"; },
         false,
         "upload",
         "Bundle upload failed: Google Play gave an upload address on another host.",
         {""}},
        {"other bytes stored",
         [](auto& script, auto&, auto&, auto&) { script.sha256 = std::string(64, '0'); },
         false,
         "upload",
         "Bundle upload failed: Google Play received other bytes than were sent.",
         {""}},
        {"session refused",
         [](auto& script, auto&, auto&, auto&) {
             script.openAnswer = FakeAnswer{403, R"({"error":{"message":"The caller does not have permission"}})"};
         },
         false,
         "upload",
         "Bundle upload failed: PlayApiException: upload bundle failed (403): The caller does not have permission",
         {""}},
        {"piece refused",
         [](auto& script, auto&, auto&, auto&) {
             script.pieceAnswer = FakeAnswer{500, "Backend Error"};
         },
         false,
         "upload",
         "Bundle upload failed: PlayApiException: upload bundle failed (500): Backend Error",
         {""}},
        {"connection breaks four times",
         [](auto& script, auto&, auto&, auto&) {
             script.dropAt = 1000;
             script.dropQuestions = 3;
         },
         false,
         "upload",
         "",
         {""}},
        {"track refused",
         [](auto&, auto& api, auto& edits, auto&) {
             api.queue("PUT " + edits + "/e1/tracks/internal", {400, R"({"error":{"message":"Track is full."}})"});
         },
         false,
         "track",
         "Could not assign the release to internal: PlayApiException: assign track failed (400): Track is full.",
         {"", "/e1/tracks/internal"}},
        {"commit refused",
         [](auto&, auto& api, auto& edits, auto&) {
             api.queue("POST " + edits + "/e1:commit", {409, R"({"error":{"message":"Edit is stale."}})"});
         },
         false,
         "commit",
         "Commit failed: PlayApiException: commit edit failed (409): Edit is stale.",
         {"", "/e1/tracks/internal", "/e1:commit"}},
    };
    const std::string bundle = temp_.write("app.aab", bytesOfSize(300'000));
    for (const UploadFailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        talvo_core::testing::PlayFake api;
        api.always("POST " + edits_, {200, R"({"id":"e1"})"});
        api.always("PUT " + edits_ + "/e1/tracks/internal", {200, "{}"});
        api.always("POST " + edits_ + "/e1:commit", {200, "{}"});
        PlayUploadFake::Script script;
        row.script(script, api, edits_, elsewhere.baseUrl());
        PlayUploadFake uploads(script);
        UploadTokens tokens("ship@proj", row.refuseToken);
        Reported reported;
        UploadEngine engine(runner_, {api.base() + "/api", uploads.base()});
        const UploadResult result =
            run(engine.uploadAndroidWith(bundle, reported.log(), reported.step(), "com.example", tokens, "internal"));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedStep, row.step);
        if (*row.message) {
            EXPECT_EQ(result.message, row.message);
        } else {
            EXPECT_TRUE(result.message.starts_with("Bundle upload failed: the connection to Google Play broke 4 times"))
                << result.message;
        }
        EXPECT_EQ(reported.lines.back(), result.message);
        EXPECT_EQ(reported.stateOf(row.step), StepState::failed);
        EXPECT_EQ(reported.stateOf("commit"),
                  std::string(row.step) == "commit" ? StepState::failed : StepState::pending);
        Calls expected;
        for (const std::string& tail : row.apiCalls)
            expected.push_back((tail == "/e1:commit" || tail.empty() ? "POST " : "PUT ") + edits_ + tail);
        EXPECT_EQ(api.calls(), expected);
    }
    EXPECT_EQ(elsewhere.requests(), 0) << "nothing goes to an upload address on another host";
}

TEST_F(PlayUploadTest, AMissingBundleFailsTheUploadStep) {
    PlayUploadFake uploads;
    UploadTokens tokens("ship@proj");
    Reported reported;
    const UploadResult result = upload(uploads, temp_ / "none.aab", tokens, reported);
    EXPECT_EQ(result.failedStep, "upload");
    EXPECT_TRUE(result.message.starts_with("Bundle upload failed: could not read " + temp_ / "none.aab"))
        << result.message;
    EXPECT_TRUE(uploads.requests().empty());
}

// App Store Connect through the stand-in of Apple's tools first on PATH: its `xcrun altool` records
// what it saw of the staged key (modes and digest, never the key) and prints the scripted answer.
using talvo_core::testing::appleToolFakes;

class AltoolTest : public talvo_core::testing::StoreTaskTest {
protected:
    void SetUp() override { temp_.mkdir("tmp"); }
    std::vector<std::string> leftFolders() const {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(temp_ / "tmp"))
            if (entry.path().filename().string().starts_with("corvane-asc-"))
                left.push_back(entry.path().filename().string());
        return left;
    }
    base::Value record() const {
        return base::parseJson(talvo_core::testing::contentOf(temp_ / "altool.json")).valueOr({});
    }
    UploadResult upload(talvo_core::AscCredentials key, Reported& reported) {
        UploadEngine engine(runner_);
        return run(engine.altool(temp_ / "App.ipa", std::move(key), reported.log(), reported.step()));
    }

    talvo_core::testing::TempFolder temp_;
    talvo_core::testing::ScopedEnv path_{"PATH", appleToolFakes() + ":" + std::getenv("PATH")};
    talvo_core::testing::ScopedEnv tmp_{"TMPDIR", temp_ / "tmp"};
    talvo_core::testing::ScopedEnv record_{"FAKE_ALTOOL_RECORD", temp_ / "altool.json"};
    talvo_core::SystemProcessRunner runner_;
    const talvo_core::AscCredentials key_{"69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34",
                                          "-----BEGIN PRIVATE KEY-----\nMIGTAgEAMBMG\n-----END PRIVATE KEY-----\n"};
};

TEST_F(AltoolTest, TheKeyIsStagedPrivatelyForTheToolAndGoneAfterwards) {
    // A crash's folder from two hours ago goes; one of ten minutes ago, and a link, stay.
    const std::string stale = temp_.mkdir("tmp/corvane-asc-stale1");
    const std::string recent = temp_.mkdir("tmp/corvane-asc-recent");
    std::filesystem::create_directory_symlink(temp_.mkdir("elsewhere"), temp_ / "tmp/corvane-asc-link");
    const auto ago = [](std::chrono::minutes minutes) {
        return std::filesystem::file_time_type::clock::now() - minutes;
    };
    std::filesystem::last_write_time(stale, ago(std::chrono::minutes(120)));
    std::filesystem::last_write_time(recent, ago(std::chrono::minutes(10)));

    Reported reported;
    const UploadResult result = upload(key_, reported);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Processing");
    EXPECT_EQ(reported.stateOf("key"), StepState::success);
    EXPECT_EQ(reported.stateOf("upload"), StepState::success);
    EXPECT_TRUE(reported.logged("API key 2X9R4HXF34 staged (removed after upload)."));
    EXPECT_TRUE(reported.logged("$ xcrun altool --upload-app -f " + temp_ / "App.ipa" +
                                " -t ios --api-key 2X9R4HXF34 --api-issuer 69a6de70-03db-47e3-e053-5b8c7c11a4d1"));
    EXPECT_TRUE(reported.logged("No errors uploading '" + temp_ / "App.ipa" + "'"));
    EXPECT_TRUE(reported.logged(
        "Uploaded. Apple is now processing the build — it appears in TestFlight within a few minutes."));

    const base::Value seen = record();
    EXPECT_EQ(seen.get("argv").size(), 10u);
    const std::string keys = seen.get("keys").asString();
    EXPECT_EQ(keys, seen.get("cwd").asString() + "/private_keys");
    EXPECT_TRUE(std::filesystem::path(seen.get("cwd").asString()).filename().string().starts_with("corvane-asc-"));
    EXPECT_EQ(seen.get("folderMode").asString(), "0o700");
    EXPECT_EQ(seen.get("keysMode").asString(), "0o700");
    ASSERT_EQ(seen.get("files").size(), 1u);
    EXPECT_EQ(seen.get("files").at(0).get("name").asString(), "AuthKey_2X9R4HXF34.p8");
    EXPECT_EQ(seen.get("files").at(0).get("mode").asString(), "0o600");
    EXPECT_EQ(seen.get("files").at(0).get("sha256").asString(), base::sha256Hex(key_.p8));
    EXPECT_EQ(seen.get("keyInEnvironment").size(), 0u);

    EXPECT_EQ(leftFolders(), (std::vector<std::string>{"corvane-asc-link", "corvane-asc-recent"}));
}

TEST_F(AltoolTest, ARefusedUploadGivesItsSentenceAndLeavesNoKey) {
    talvo_core::testing::ScopedEnv output("FAKE_ALTOOL_OUTPUT",
                                          temp_.write("output.txt", "ERROR ITMS-90062: This bundle is invalid. The "
                                                                    "value for key CFBundleShortVersionString has "
                                                                    "already been used.\n"));
    talvo_core::testing::ScopedEnv exit("FAKE_ALTOOL_EXIT", "1");
    Reported reported;
    const UploadResult result = upload(key_, reported);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, "upload");
    EXPECT_EQ(result.message, UploadEngine::altoolFailure("90062", false));
    EXPECT_EQ(reported.lines.back(), result.message);
    EXPECT_TRUE(leftFolders().empty());
}

TEST_F(AltoolTest, AKeyIdThatIsNotOneStopsBeforeTheToolAndAMissingToolIsASentence) {
    Reported reported;
    talvo_core::AscCredentials key = key_;
    key.keyId = "../../evil";
    const UploadResult refused = upload(key, reported);
    EXPECT_EQ(refused.failedStep, "key");
    EXPECT_EQ(refused.message, "The App Store Connect key id \"../../evil\" is not a key id: it is letters and "
                               "digits, as App Store Connect shows it.");
    EXPECT_FALSE(std::filesystem::exists(temp_ / "altool.json"));

    talvo_core::testing::ScopedEnv noTools("PATH", temp_.mkdir("empty"));
    Reported missing;
    const UploadResult result = upload(key_, missing);
    EXPECT_EQ(result.failedStep, "upload");
    EXPECT_TRUE(result.message.starts_with("Could not start xcrun")) << result.message;
    EXPECT_TRUE(
        result.message.ends_with("Uploads to App Store Connect need Apple's command-line tools (xcrun altool)."));
    EXPECT_TRUE(leftFolders().empty());
}

TEST(AltoolFailure, TheFirstMatchingReasonWins) {
    struct Case {
        const char* output;
        bool build;
        const char* begins;
    };
    const Case cases[] = {
        {"ITMS-90179 ... ERROR: has already been used", false, "App Store Connect refused the upload (ITMS-90179)"},
        {"must be signed with the certificate that is contained in the provisioning profile", true,
         "App Store Connect refused the build (ITMS-90179)"},
        {"The bundle version must be higher than the previously uploaded version", false,
         "App Store Connect refused the upload: this build number was already used."},
        {"ERROR ITMS-90186: Invalid Pre-Release Train", true,
         "App Store Connect refused the build: this build number was already used."},
        {"Bundle Version Must Be Higher", false, "altool rejected the upload — see the log above."},
        {"", true, "altool rejected the build — see the log above."},
    };
    for (const Case& row : cases)
        EXPECT_TRUE(UploadEngine::altoolFailure(row.output, row.build).starts_with(row.begins)) << row.output;
}

} // namespace
