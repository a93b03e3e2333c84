#pragma once

// AscSubmit: sends an App Store version to App Review through App Store Connect. `plan` finds the
// app, the version (made by the run when missing) and the newest build of it, checks what App
// Review needs, and lists the steps: make the version, wait for the build to be processed, answer
// export compliance from the project's setting, attach the build, make a review submission, add
// the version to it and send it. Every request of planning is a read.

#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/review/store_submitter.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

class AscSubmit final : public StoreSubmitter {
public:
    static constexpr std::chrono::minutes kWaitLimit{30};
    static constexpr std::chrono::seconds kPollEvery{30};
    static constexpr std::chrono::seconds kClosingPause{10};
    static constexpr int kClosingLooks = 6;

    /// `nonExemptEncryption` is the project's export-compliance answer (talvo.toml [ios]
    /// non_exempt_encryption); without it the plan asks the developer instead of answering.
    AscSubmit(AscClient client, std::string bundleId, std::string versionString,
              std::optional<bool> nonExemptEncryption, StoreSleep sleep = clockSleep);
    ~AscSubmit() override;

    /// Where the export-compliance answer was given, as the plan's step names it (a setting's
    /// name, " = true" or " = false" follows); the project's talvo.toml unless said.
    void setAnswerSource(std::string source) { answerSource_ = std::move(source); }

    base::Task<SubmitPlan> plan() override;
    base::Task<SubmitResult> submit(SubmitPlan plan, SubmitStepCallback onStep) override;

    const std::optional<std::string>& appId() const { return appId_; }
    const std::optional<std::string>& versionId() const { return versionId_; }
    const std::optional<std::string>& buildId() const { return buildId_; }
    const std::optional<std::string>& submissionId() const { return submissionId_; }

private:
    base::Task<std::vector<std::string>> readiness(base::Value app, std::optional<base::Value> version);
    base::Task<std::vector<std::string>> appInfoReadiness(std::string appId, std::string locale);
    base::Task<std::vector<std::string>> priceReadiness(std::string appId);
    base::Task<std::vector<std::string>> versionReadiness(base::Value version, std::string locale);
    /// The record's "data" of a GET; none when the answer has none.
    base::Task<base::Value> dataOf(std::string path, AscQuery query = {});

    base::Task<void> makeVersion();
    base::Task<void> waitForBuild(std::int64_t number);
    base::Task<void> answerEncryption();
    base::Task<void> attachBuild();
    base::Task<void> checkNewVersion(base::Value app);
    base::Task<void> makeSubmission();
    base::Task<void> addItem();
    base::Task<void> sendForReview();
    base::Task<std::optional<std::string>> closingLook();

    AscClient client_;
    std::string bundleId_;
    std::string versionString_;
    std::optional<bool> nonExemptEncryption_;
    std::string answerSource_ = "talvo.toml [ios] non_exempt_encryption";
    StoreSleep sleep_;
    std::optional<std::string> appId_;
    std::optional<std::string> versionId_;
    std::optional<std::string> buildId_;
    std::optional<std::string> submissionId_;
};

} // namespace talvo_core
