#pragma once

// The ship pipeline: a resolved store build plan to a store artifact and, when asked, into the
// store. It checks the store keys, settles the app's sync key and data key, fetches the player,
// runs the iOS or Android store build on a private copy of the app's files, audits the artifact and
// uploads it. Every stage reports as a stream of events; `ShipDone` is the last event of every run
// that returns, and an unexpected error reaches the caller after the staged copy is removed. No
// secret that passes through (store keys, tokens, the upload password, the sync key) is put into an
// event, a problem or the result.

#include "base/task.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/install/step_runner.h"
#include "talvo_core/src/project/run_sync.h"
#include "talvo_core/src/store/audit/audit_report.h"
#include "talvo_core/src/store/clients/ship_numbers.h"
#include "talvo_core/src/store/clients/upload_engine.h"
#include "talvo_core/src/store/ship/store_plan.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvo_core {

class AndroidStoreBuildEngine;
class PlayTokenSource;
class SecretStore;
class StoreAudit;
class StoreBuildEngine;

/// What the host gives the pipeline. The engines, the audit, the uploader and the secret store must
/// outlive every run.
struct ShipDeps {
    std::function<base::Task<std::optional<std::string>>(PlayerFlavor)> player;
    std::function<base::Task<std::optional<AscCredentials>>()> appleKey;
    std::function<base::Task<std::unique_ptr<PlayTokenSource>>()> playTokens;
    std::function<base::Task<std::optional<AndroidUploadKey>>()> androidKey;
    StoreBuildEngine* iosEngine = nullptr;
    AndroidStoreBuildEngine* androidEngine = nullptr;
    const StoreAudit* auditor = nullptr;
    UploadEngine* uploader = nullptr;
    SyncKeyFunction syncKeyFor;
    SecretStore* secrets = nullptr;
    PlanWords words;
    /// The App Store Connect address of the app-record check; tests point it at a loopback fake.
    std::string ascBase = storeHosts().appStoreConnect;
    PlayEndpoints play;

    /// The two getters (and addresses) that `ShipNumbers` asks.
    ShipNumberSources numberSources() const;
};

struct ShipStep {
    BuildStep step;
};
struct ShipLog {
    ProcessLine line;
};
struct ShipNote {
    PlanNote note;
};
struct ShipProblem {
    PlanProblem problem;
};
struct ShipDone {};
using ShipEvent = std::variant<ShipStep, ShipLog, ShipNote, ShipProblem, ShipDone>;
using ShipEvents = std::function<void(const ShipEvent&)>;

struct ShipResult {
    std::string version;
    std::int64_t buildNumber = 0;
    std::optional<std::string> artifact;
    std::optional<StoreAuditReport> audit;
    bool uploaded = false;
    std::optional<std::string> track;
    std::optional<std::string> storeMessage;
    std::optional<PlanProblem> problem;
    bool cancelled = false;
};

/// The outcome of the upload step.
struct UploadOutcome {
    std::optional<std::string> failedStep;
    std::optional<std::string> message;
    std::optional<PlanProblem> problem;
    bool uploaded = false;
};

/// Builds the plan's artifact, audits it and, with `upload`, sends it to the store.
base::Task<ShipResult> shipToStore(StoreBuildPlan plan, const ShipDeps& deps, ShipEvents events, bool upload);

/// Uploads the artifact. Credentials or a token source not given are fetched here (and then, for
/// App Store Connect, the app record is checked first).
base::Task<UploadOutcome> uploadToStore(StoreTarget target, std::string artifact, const ShipDeps& deps,
                                        std::optional<AscCredentials> credentials, std::string appId, ShipEvents events,
                                        std::unique_ptr<PlayTokenSource> tokens = nullptr);

/// What would stop an upload of the plan: the keys missing and, for iOS, the missing app record.
base::Task<std::vector<PlanProblem>> shipNeeds(const StoreBuildPlan& plan, const ShipDeps& deps);

/// Everything that would stop shipping: the plan's problem (resolved with build number 1, so no
/// store is asked for numbers), else the problems of `shipNeeds`.
base::Task<std::vector<PlanProblem>> shipBlockers(TalvoToml toml, StoreTarget target, const ShipDeps& deps);

/// Whether `problem` stops only the upload (a store key or the store's app record), so a build
/// without upload goes ahead of it.
bool onlyStopsUpload(const PlanProblem& problem);

/// Deploy readiness's store check of a project: `shipBlockers` of its settings. `deps` must outlive
/// the answer's use.
StoreNeeds shipStoreNeeds(TalvoToml toml, const ShipDeps& deps);

} // namespace talvo_core
