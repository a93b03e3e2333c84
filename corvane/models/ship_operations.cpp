// CorvaneController's shipping: the open app's store id and targets, what blocks shipping it, the
// ship itself with the release it records, and the release check that follows what was uploaded
// until the store has it live.

#include "base/log.h"
#include "base/loop.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/models/ship_engines.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/services/store/store_settings.h"
#include "talvo_core/src/install/player_binaries.h"
#include "talvo_core/src/project/install_id.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/audit/watch_rules.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/src/store/clients/ship_numbers.h"

#include <glib.h>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

using talvo_core::StoreTarget;

/// Store builds take a production sync key, which no account hands out to this program yet.
constexpr const char* kNoStoreSyncKey = "This computer has no RYX Sync key for store builds yet.";
constexpr const char* kPlayPage = "https://play.google.com/store/apps/details?id=";
constexpr const char* kAppStorePage = "https://apps.apple.com/app/id";

std::string escaped(const std::string& text) {
    char* escaped = g_uri_escape_string(text.c_str(), nullptr, false);
    std::string result = escaped ? escaped : "";
    g_free(escaped);
    return result;
}

/// The release status and notes of a ship's outcome.
std::pair<ReleaseStatus, std::string> outcomeOf(const talvo_core::ShipResult& result, StoreTarget target) {
    if (result.uploaded) {
        std::string notes = "Uploaded to " + std::string(talvo_core::storeLabel(target));
        if (result.storeMessage) notes += " (" + *result.storeMessage + ")";
        return {ReleaseStatus::uploaded, notes};
    }
    if (result.problem) return {ReleaseStatus::failed, result.problem->message};
    if (result.cancelled) return {ReleaseStatus::failed, "Stopped."};
    return {ReleaseStatus::draft, "Built " + result.artifact.value_or("")};
}

// Problems made outside the coroutines: GCC 12 cannot hold a brace list of texts in a coroutine frame.
talvo_core::PlanProblem unresolvedProblem() { return {"plan", "The store plan did not resolve."}; }
talvo_core::PlanProblem errorProblem(const std::string& message) { return {"error", message}; }
talvo_core::ShipEvent noteEvent(const talvo_core::PlanNote& note) { return talvo_core::ShipNote{note}; }
talvo_core::ShipEvent problemEvent(const talvo_core::PlanProblem& problem) { return talvo_core::ShipProblem{problem}; }

} // namespace

std::optional<std::string> CorvaneController::storeIdOf(const RyxApp& app) {
    return storeTomlOf(app).values().trimmed("app.id");
}

std::optional<std::string> CorvaneController::storeId() const {
    if (!session_) return std::nullopt;
    return storeIdOf(session_->app());
}

std::vector<StoreTarget> CorvaneController::storeTargets() const {
    if (!session_) return {};
    return talvo_core::storeTargetsFor(storeTomlOf(session_->app()));
}

talvo_core::ShipDeps CorvaneController::shipDeps() {
    if (!shipEngines_) shipEngines_ = std::make_unique<ShipEngines>(*runner_);
    talvo_core::ShipDeps deps;
    deps.player = [](talvo_core::PlayerFlavor flavor) -> base::Task<std::optional<std::string>> {
        talvo_core::Players players = corvanePlayers();
        co_return co_await players.ensure(flavor);
    };
    talvo_core::StoreKeys* keys = storeKeys_.get();
    deps.appleKey = [keys]() -> base::Task<std::optional<talvo_core::AscCredentials>> {
        if (!keys) co_return std::nullopt;
        co_return co_await keys->apple();
    };
    deps.playTokens = [keys]() -> base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> {
        if (!keys) co_return nullptr;
        talvo_core::PlayTokenOptions options;
        co_return co_await talvo_core::playTokens(*keys, options);
    };
    deps.androidKey = [keys]() -> base::Task<std::optional<talvo_core::AndroidUploadKey>> {
        if (!keys) co_return std::nullopt;
        co_return co_await keys->android();
    };
    deps.iosEngine = &shipEngines_->ios;
    deps.androidEngine = &shipEngines_->android;
    deps.auditor = &shipEngines_->auditor;
    deps.uploader = &shipEngines_->uploader;
    deps.syncKeyFor = [](std::string) -> base::Task<std::pair<std::optional<std::string>, std::string>> {
        co_return std::pair<std::optional<std::string>, std::string>(std::nullopt, kNoStoreSyncKey);
    };
    deps.secrets = secrets_.get();
    return deps;
}

namespace {

/// The store keys of `target` that Accounts last found invalid, as plan problems.
std::vector<talvo_core::PlanProblem> invalidKeys(const CorvaneController& controller, StoreTarget target,
                                                 const std::vector<talvo_core::PlanProblem>& needs) {
    // A key that is stored but that Accounts last found invalid stops the store as surely as none:
    // the Ship pane never calls a store ready while Accounts calls its key invalid.
    std::vector<talvo_core::PlanProblem> problems;
    auto check = [&](CredentialKind kind, const char* code, std::string_view missing) {
        // A key that is not there at all has its own blocker already.
        if (std::ranges::any_of(needs, [&](const talvo_core::PlanProblem& need) { return need.code == missing; }))
            return;
        const std::optional<Credential> row = controller.credentialOfKind(kind);
        if (!row || row->status != ValidationStatus::invalid) return;
        std::string sentence = "Accounts found the " + std::string(labelOf(kind)) + " invalid";
        sentence += row->statusDetail ? ": " + *row->statusDetail : std::string(".");
        if (!sentence.ends_with('.')) sentence += '.';
        problems.push_back({code, sentence + " Mend it under Accounts, then Validate."});
    };
    if (target == StoreTarget::ios) {
        check(CredentialKind::ascApiKey, "invalid-store-key", "no-apple-key");
    } else {
        check(CredentialKind::androidKeystore, "invalid-upload-key", "no-upload-key");
        check(CredentialKind::playServiceAccount, "invalid-store-key", "no-google-key");
    }
    return problems;
}

} // namespace

base::Task<std::vector<talvo_core::PlanProblem>> CorvaneController::storeNeeds(StoreTarget target) {
    if (!session_) co_return std::vector<talvo_core::PlanProblem>();
    const talvo_core::ShipDeps deps = shipDeps();
    std::vector<talvo_core::PlanProblem> needs =
        co_await talvo_core::shipBlockers(storeTomlOf(session_->app()), target, deps);
    for (talvo_core::PlanProblem& invalid : invalidKeys(*this, target, needs)) needs.push_back(std::move(invalid));
    co_return needs;
}

base::Task<std::optional<talvo_core::ShipResult>> CorvaneController::ship(StoreTarget target,
                                                                          talvo_core::ShipEvents onEvent, bool upload,
                                                                          std::optional<std::int64_t> buildNumber) {
    if (!session_) co_return std::nullopt;
    const RyxApp app = session_->app();
    const talvo_core::ShipDeps deps = shipDeps();
    talvo_core::ShipNumbers numbers(deps.numberSources());
    talvo_core::TalvoToml toml = storeTomlOf(app);

    if (!buildNumber && !upload) {
        const bool connected = co_await numbers.connected(target);
        if (!connected) buildNumber = 1;
    }
    talvo_core::PlanResult resolved =
        co_await talvo_core::StoreBuildPlan::resolve(std::move(toml), target, buildNumber, &numbers, deps.words);
    for (const talvo_core::PlanNote& note : resolved.notes) onEvent(noteEvent(note));

    Release release;
    release.id = talvo_core::InstallId::mintUuidV4();
    release.projectId = app.id;
    release.platform = target == StoreTarget::ios ? talvo_core::AppPlatform::ios : talvo_core::AppPlatform::android;
    release.createdAt = now_();
    const std::string defaultTrack = target == StoreTarget::ios ? "testflight" : "internal";

    talvo_core::ShipResult result;
    if (!resolved.ok()) {
        if (!resolved.problems.empty()) onEvent(problemEvent(resolved.problems.front()));
        if (resolved.plan) {
            result.version = resolved.plan->version;
            result.buildNumber = resolved.plan->buildNumber;
        }
        result.problem = resolved.problems.empty() ? unresolvedProblem() : resolved.problems.front();
    } else {
        const std::string version = resolved.plan->version;
        const std::int64_t number = resolved.plan->buildNumber;
        std::exception_ptr failure;
        try {
            ShipPipeline pipeline =
                shipPipeline_ ? shipPipeline_
                              : ShipPipeline([](talvo_core::StoreBuildPlan plan, const talvo_core::ShipDeps& with,
                                                talvo_core::ShipEvents events, bool send) {
                                    return talvo_core::shipToStore(std::move(plan), with, std::move(events), send);
                                });
            result = co_await pipeline(std::move(*resolved.plan), deps, onEvent, upload);
        } catch (const std::exception& error) {
            // Recorded as the failed attempt it was, then handed on for the caller to say.
            failure = std::current_exception();
            result.version = version;
            result.buildNumber = number;
            result.problem = errorProblem(error.what());
        }
        if (failure) {
            release.track = defaultTrack;
            release.versionName = result.version;
            release.buildNumber = result.buildNumber;
            release.status = ReleaseStatus::failed;
            release.notes = result.problem->message;
            co_await recordRelease(std::move(release));
            std::rethrow_exception(failure);
        }
    }
    release.track = result.track.value_or(defaultTrack);
    release.versionName = result.version;
    release.buildNumber = result.buildNumber;
    auto [status, notes] = outcomeOf(result, target);
    release.status = status;
    release.notes = std::move(notes);
    co_await recordRelease(std::move(release));
    co_return result;
}

base::Task<void> CorvaneController::recordRelease(Release release) {
    if (ledger_) co_await ledger_->upsertRelease(std::move(release));
    co_await refresh();
}

RyxServer& CorvaneController::phoneServer() {
    if (!phoneServer_) phoneServer_ = std::make_unique<RyxServer>();
    return *phoneServer_;
}

std::optional<RyxApp> CorvaneController::appForRelease(const Release& release) const {
    for (const RyxApp& app : apps_)
        if (app.id == release.projectId) return app;
    return std::nullopt;
}

base::Task<std::vector<Release>> CorvaneController::checkReleases() {
    // One check at a time: a later call takes the answer of the one under way, so an older run
    // never writes a staler status over a newer one.
    base::Completer<std::vector<Release>> answer;
    checkWaiters_.push_back(answer);
    if (!checkingReleases_) {
        checkingReleases_ = true;
        // The last check's frame has ended: its answer is handed on from the loop, never from inside it.
        check_ = runReleaseCheck();
        check_.start();
    }
    co_return co_await answer.task();
}

base::Task<void> CorvaneController::runReleaseCheck() {
    std::vector<Release> live;
    std::optional<base::Error> failed;
    try {
        live = co_await checkReleasesNow();
    } catch (const std::exception& error) {
        failed = base::Error(error.what());
    }
    checkingReleases_ = false;
    // Handed on from the loop once this frame has ended, so a waiter that starts the next check or
    // destroys the controller never does it inside the frame.
    base::Loop::post([waiters = std::exchange(checkWaiters_, {}), live = std::move(live), failed] {
        for (const auto& waiter : waiters) {
            if (failed) waiter.fail(*failed);
            else waiter.complete(live);
        }
    });
}

base::Task<std::vector<Release>> CorvaneController::checkReleasesNow() {
    std::optional<talvo_core::AscCredentials> key;
    std::unique_ptr<talvo_core::PlayTokenSource> tokens;
    if (storeKeys_) {
        try {
            key = co_await storeKeys_->apple();
            // The options as a local: GCC 12 destroys a defaulted argument of an awaited call twice.
            talvo_core::PlayTokenOptions options;
            tokens = co_await talvo_core::playTokens(*storeKeys_, options);
        } catch (const std::exception& error) {
            base::log("Releases", std::string("The store keys could not be read: ") + error.what());
        }
    }
    std::vector<Release> live;
    // A local, not a temporary: GCC 12 ends a range-for temporary at a suspension in a coroutine.
    const std::vector<Release> following = watched(releases_);
    for (const Release& release : following) {
        const std::optional<RyxApp> app = appForRelease(release);
        if (!app) continue;
        const std::optional<std::string> storeId = storeIdOf(*app);
        if (!storeId) continue;
        std::optional<StoreAnswer> answer;
        try {
            const std::string store = release.platform == talvo_core::AppPlatform::ios ? "app_store" : "google_play";
            answer = co_await releaseStores_->statusOf(store, *storeId, key, tokens.get());
        } catch (const std::exception& error) {
            base::log("Releases", "The store did not answer for " + release.id + ": " + error.what());
        }
        if (!answer) continue;
        storeMessages_[release.id] = answer->message;
        if (answer->status == release.status) continue;
        Release changed = release;
        changed.status = answer->status;
        changed.updatedAt = now_();
        changed.notes = answer->message;
        if (ledger_) co_await ledger_->upsertRelease(changed);
        if (changed.status == ReleaseStatus::live) live.push_back(std::move(changed));
    }
    if (ledger_) releases_ = co_await ledger_->allReleases();
    releasesCheckedAt_ = now_();
    notifyListeners();
    co_return live;
}

base::Task<std::optional<std::string>> CorvaneController::storeUrlFor(Release release) {
    const std::optional<RyxApp> app = appForRelease(release);
    if (!app) co_return std::nullopt;
    const std::optional<std::string> storeId = storeIdOf(*app);
    if (!storeId) co_return std::nullopt;
    if (release.platform == talvo_core::AppPlatform::android) co_return kPlayPage + escaped(*storeId);
    try {
        std::optional<talvo_core::AscCredentials> key;
        if (storeKeys_) key = co_await storeKeys_->apple();
        if (!key) co_return std::nullopt;
        const std::optional<std::string> appId = co_await releaseStores_->ascAppId(std::move(*key), *storeId);
        if (!appId) co_return std::nullopt;
        co_return kAppStorePage + escaped(*appId);
    } catch (const std::exception& error) {
        base::log("Releases", std::string("No App Store page: ") + error.what());
        co_return std::nullopt;
    }
}

} // namespace corvane
