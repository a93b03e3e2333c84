#pragma once

// PlaySubmit: puts the newest release of the app's testing track on Google Play's production
// track as a completed release and sends it for review. Its plan reads through a throw-away edit,
// always deleted; the run opens one edit, writes the production track and commits it. Each of the
// run's first action and its closing look takes a fresh access token, so a plan left open for an
// hour still sends.

#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/src/store/review/store_submitter.h"

#include <optional>
#include <string>

namespace talvo_core {

class PlaySubmit final : public StoreSubmitter {
public:
    PlaySubmit(PlayClient client, std::string packageName, std::string fromTrack = "internal");
    ~PlaySubmit() override;

    base::Task<SubmitPlan> plan() override;
    base::Task<SubmitResult> submit(SubmitPlan plan, SubmitStepCallback onStep) override;

    /// The release of the testing track the plan chose (a Play API object), or none.
    const std::optional<base::Value>& release() const { return release_; }

private:
    enum class Reading { goOn, endEarly };
    base::Task<Reading> readApp(SubmitPlan& plan, std::string edit);
    base::Task<void> putOnProduction();
    base::Task<void> sendForReview();
    base::Task<std::optional<std::string>> closingLook();
    base::Task<std::optional<std::string>> productionStatus(std::string token, std::string edit);

    PlayClient client_;
    std::string packageName_;
    std::string fromTrack_;
    std::string token_; // the planning token; the run takes fresh ones
    std::optional<base::Value> release_;
    std::string code_;
    std::optional<std::string> runEdit_;
    std::string runToken_;
};

} // namespace talvo_core
