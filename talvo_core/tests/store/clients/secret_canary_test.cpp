// Every secret the store clients handle — the App Store Connect key, a service account's private key
// and its signed assertions, access and refresh tokens, a client secret, the Authorization value —
// is given a canary value and driven through the uploads' good and failing paths; none may appear in
// a log line, a step, a message, an exception's text or a file under the temporary folder.

#include "base/json.h"
#include "base/log.h"
#include "base/tests/test_keys.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/src/store/clients/upload_engine.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

constexpr const char* kRefresh = "refresh-Canary-41";
constexpr const char* kClientSecret = "client-secret-Canary-42";
constexpr const char* kP8Body = "Canary43P8KeyBodyThatIsNotAKeyAtAll";

class SecretCanaryTest : public talvo_core::testing::StoreTaskTest {
protected:
    void SetUp() override { temp_.mkdir("tmp"); }

    void reportOf(const talvo_core::UploadResult& result) {
        texts_.push_back(result.message);
        if (result.failedStep) texts_.push_back(*result.failedStep);
    }
    talvo_core::LogCallback lines() {
        return [this](const talvo_core::ProcessLine& line) { texts_.push_back(line.line); };
    }
    talvo_core::StepCallback steps() {
        return [this](const talvo_core::BuildStep& step) { texts_.push_back(step.id + " " + step.title); };
    }
    // The secrets, after the run: the fixed canaries and what the fakes saw pass.
    std::vector<std::string> secrets() const {
        std::vector<std::string> all = {kRefresh, kClientSecret, kP8Body, "Bearer access-"};
        // The private key's body lines, not its armour.
        const std::string& pem = base::testing::rsaTestKey().privatePem;
        for (std::size_t at = pem.find('\n') + 1; at < pem.size();) {
            const std::size_t end = pem.find('\n', at);
            const std::string line = pem.substr(at, end - at);
            if (!line.starts_with("-----")) all.push_back(line);
            at = end + 1;
        }
        for (const std::string& assertion : tokens_.assertions()) all.push_back(assertion.substr(assertion.rfind('.')));
        return all;
    }

    TempFolder temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_ / "tmp"};
    ScopedEnv path_{"PATH", talvo_core::testing::appleToolFakes() + ":" + std::getenv("PATH")};
    talvo_core::testing::GoogleTokenFake tokens_{base::testing::rsaTestKey().publicPem, kRefresh};
    talvo_core::testing::PlayFake api_;
    talvo_core::SystemProcessRunner runner_;
    std::vector<std::string> texts_;
};

TEST_F(SecretCanaryTest, NoSecretReachesALogAStepAMessageAnExceptionOrAFile) {
    base::LogCapture log;
    const std::string edits = "/api/applications/org.acme.app/edits";
    api_.always("POST " + edits, {200, R"({"id":"e1"})"});
    api_.always("PUT " + edits + "/e1/tracks/internal", {200, "{}"});
    api_.always("POST " + edits + "/e1:commit", {200, "{}"});
    const std::string bundle = temp_.write("app.aab", std::string(300'000, 'b'));
    const talvo_core::PlayTokenOptions options{tokens_.endpoint(), talvo_core::systemWallSeconds};

    // Google Play: a service account and a sign-in, through success, a refused grant, a refused
    // edit and a changed upload.
    talvo_core::ServiceAccountTokens account(
        {"ship@proj.iam.gserviceaccount.com", base::testing::rsaTestKey().privatePem}, options);
    talvo_core::OAuthTokens signIn({kRefresh, "client-1", std::string(kClientSecret), "dev@example.com"}, options);
    for (talvo_core::PlayTokenSource* source : std::vector<talvo_core::PlayTokenSource*>{&account, &signIn}) {
        for (int outcome = 0; outcome < 4; ++outcome) {
            talvo_core::testing::PlayUploadScript script;
            if (outcome == 1) tokens_.refuse({400, R"({"error":"invalid_grant"})"});
            if (outcome == 2)
                api_.queue("POST " + edits, {403, R"({"error":{"message":"The caller has no access."}})"});
            if (outcome == 3) script.sha256 = std::string(64, 'f');
            talvo_core::testing::PlayUploadFake uploads(script);
            talvo_core::UploadEngine engine(runner_, {api_.base() + "/api", uploads.base()});
            reportOf(run(engine.uploadAndroidWith(bundle, lines(), steps(), "org.acme.app", *source, "internal")));
        }
    }

    // App Store Connect: a staged key through a good and a refused upload; a key that is no key.
    const talvo_core::AscCredentials key{"69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34",
                                         std::string("-----BEGIN PRIVATE KEY-----\n") + kP8Body +
                                             "\n-----END PRIVATE KEY-----\n"};
    talvo_core::UploadEngine engine(runner_);
    const std::string ipa = temp_.write("App.ipa", "PK");
    reportOf(run(engine.altool(ipa, key, lines(), steps())));
    {
        ScopedEnv refuse("FAKE_ALTOOL_EXIT", "1");
        reportOf(run(engine.altool(ipa, key, lines(), steps())));
    }
    const talvo_core::AscValidation checked = run(talvo_core::AscClient(key, "http://127.0.0.1:1").validate());
    texts_.push_back(checked.detail.value_or(""));
    const std::string broken = std::string("-----BEGIN PRIVATE KEY-----\n") + kP8Body + "\n-----END PRIVATE KEY-----\n";
    try {
        (void)talvo_core::ServiceAccountTokens({"a@b", broken}).mintAssertion();
    } catch (const std::exception& error) {
        texts_.push_back(error.what());
    }
    try {
        (void)talvo_core::PlayServiceAccount::fromJson(R"({"client_email":"a@b","private_key":")" +
                                                       std::string(kP8Body) + "\"}");
    } catch (const std::exception& error) {
        texts_.push_back(error.what());
    }
    try {
        (void)talvo_core::AscClient(key).mintToken();
    } catch (const std::exception& error) {
        texts_.push_back(error.what());
    }

    ASSERT_GE(tokens_.assertions().size(), 3u) << "the service account signed its assertions";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(temp_.path()))
        if (entry.is_regular_file()) files.push_back(talvo_core::testing::contentOf(entry.path()));
    std::vector<std::string> logged = log.lines();
    for (const std::string& secret : secrets()) {
        for (const std::string& text : texts_)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        for (const std::string& line : logged)
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        for (const std::string& file : files) EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in a file";
    }
    // The staged key is gone, and nothing else of it stays behind.
    EXPECT_TRUE(fs::is_empty(temp_ / "tmp"));
}

} // namespace
