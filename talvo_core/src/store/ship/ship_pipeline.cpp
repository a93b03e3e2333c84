/*
 * Takes a resolved plan to a store artifact and, when asked, on into the store. shipToStore first
 * has shipNeeds look for what would stop an upload, then settles the sync and data keys, stages
 * the files, builds, audits and hands over to uploadToStore. Expected failures travel as
 * PlanProblem values: every return of shipToStore goes through stopped or built into end, which
 * sends the closing events and fills the result. Other exceptions pass to the caller. The
 * coroutines and the callback of shipStoreNeeds hold ShipDeps by reference, so it must outlive
 * them.
 */
#include "talvo_core/src/store/ship/ship_pipeline.h"

#include "talvo_core/src/project/sync_data_key.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/audit/watch_rules.h"
#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/src/store/build/ios_store_build.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <exception>
#include <filesystem>
#include <variant>

namespace talvo_core {

namespace {

constexpr std::string_view kSyncShares =
    "This update syncs: every install shares the app's synced databases, kept on the sync server. If people already "
    "use the app and this update turns sync on, it uploads the rows each of them has, and everyone using the app sees "
    "them. Tell them first, or sync a database with a new name.";
constexpr std::string_view kDataKeyMade = "This app's sync key is in talvo-sync.key. Keep it with your project.";

PlanProblem noUploadKey(const PlanWords& words) {
    // This code is not in onlyStopsUpload: the bundle is signed during the build, so even a run
    // without upload needs the key.
    return {"no-upload-key", "A Play build is signed with your upload key: " + words.uploadKeyHint + "."};
}
PlanProblem noAppleKey(const PlanWords& words) {
    return {"no-apple-key", "Uploading needs your App Store Connect API key: " + words.connectApple + "."};
}
PlanProblem noGoogleKey(const PlanWords& words) {
    return {"no-google-key", "Uploading needs Google Play connected: " + words.connectGoogle + "."};
}
PlanProblem noPlayer(StoreTarget target) {
    return {"no-player", target == StoreTarget::ios
                             ? "No release player to build from. Check the connection, then try again."
                             : "No store player to build from. Check the connection, then try again."};
}

// Problems made outside the coroutines: GCC 12 cannot hold a brace list of texts in a coroutine frame.
PlanProblem buildFailed(const std::optional<std::string>& message) {
    return {"build", message.value_or("The build failed.")};
}
PlanProblem uploadFailed(const std::string& message) { return {"upload", message}; }
// Turns a Play failure into "no-play-app" when its message holds "(404)" with the brackets, and
// into a plain "upload" problem otherwise. A message about version code 4041 therefore stays an
// "upload" problem.
PlanProblem playUploadFailed(const std::string& message, const std::string& appId) {
    // The status as a Play error writes it: a version code or a size holding "404" is no sign.
    if (message.find("(404)") == std::string::npos) return uploadFailed(message);
    return {"no-play-app", message + " Google Play has no app " + appId +
                               " yet, or it has never had a bundle: make the app in Play Console and upload its first "
                               ".aab there by hand (Play's rule). After that, uploads from here do the rest."};
}
PlanProblem storeFailed(const std::string& detail, const PlanWords& words) {
    return {"store", "App Store Connect: " + detail + ". " + words.recheckKey + "."};
}
PlanProblem noAppRecord(const std::string& appId) {
    return {"no-app-record", "App Store Connect has no app for " + appId +
                                 " yet. Make it there first (the API can't): Apps → + → New App, with the bundle id " +
                                 appId + ". Then try again."};
}

LogCallback logEvents(ShipEvents events) {
    // The callback owns its copy of the event function, so it does not depend on the variable of
    // the caller that made it.
    return [events = std::move(events)](const ProcessLine& line) { events(ShipLog{line}); };
}
StepCallback stepEvents(ShipEvents events) {
    return [events = std::move(events)](const BuildStep& step) { events(ShipStep{step}); };
}

void sendNote(const ShipEvents& events, std::string code, std::string message, bool warning) {
    events(ShipNote{PlanNote{std::move(code), std::move(message), warning}});
}

// A data-key sentence as a note: its leading "!" and the blanks after it removed.
std::string unmarked(std::string text) {
    // "!  Keep the key" becomes "Keep the key", while a text without the mark comes back
    // unchanged, leading blanks included. A text of nothing but "!" gives an empty string, since
    // substr accepts a start equal to the length.
    if (!text.starts_with('!')) return text;
    std::size_t at = 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return text.substr(at);
}

std::string trackOf(StoreTarget target) {
    return target == StoreTarget::ios ? std::string("testflight") : std::string(playTrack(target));
}

// How a run ends; each field defaults to nothing.
struct Ending {
    std::optional<std::string> artifact;
    std::optional<StoreAuditReport> audit;
    bool uploaded = false;
    std::optional<std::string> storeMessage;
    std::optional<PlanProblem> problem;
};

// The one place where a run that returns is closed. The problem event goes out first and ShipDone
// last, so a listener that stops at ShipDone has already seen why the run failed. The problem is
// copied into its event and only then moved into the result.
ShipResult end(const StoreBuildPlan& plan, const ShipEvents& events, Ending ending) {
    if (ending.problem) events(ShipProblem{*ending.problem});
    ShipResult result;
    result.version = plan.version;
    result.buildNumber = plan.buildNumber;
    result.artifact = std::move(ending.artifact);
    result.audit = std::move(ending.audit);
    result.uploaded = ending.uploaded;
    // The track is set only after an accepted upload, so a result with a track is one that reached
    // the store.
    if (ending.uploaded) result.track = trackOf(plan.target);
    result.storeMessage = std::move(ending.storeMessage);
    result.problem = std::move(ending.problem);
    events(ShipDone{});
    return result;
}

std::optional<TalvoToml> projectToml(const std::string& projectDir) {
    // The error_code overload keeps a path that cannot be examined from throwing; it counts as no
    // settings file. A file that is there but cannot be loaded does throw below, and that ends the
    // whole run rather than settling the data key without the project's settings.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(projectDir) / TalvoToml::kFileName, error))
        return std::nullopt;
    base::Result<std::optional<TalvoToml>> found = TalvoToml::find(projectDir);
    if (!found.ok()) throw base::Exception(found.error().message);
    return std::move(found).value();
}

// The app's App Store Connect id, or the problem that stops an upload.
base::Task<std::variant<std::string, PlanProblem>> appRecord(AscCredentials credentials, std::string appId,
                                                             const ShipDeps& deps) {
    // Two different failures leave here: an error from App Store Connect becomes "store", and an
    // answer without an app becomes "no-app-record". Only AscError is turned into a problem; other
    // exceptions go on to the caller.
    AscClient client(std::move(credentials), deps.ascBase);
    std::optional<std::string> detail;
    std::optional<std::string> found;
    try {
        found = co_await client.appIdFor(appId);
    } catch (const AscError& error) {
        detail = error.detail();
    }
    if (detail) co_return storeFailed(*detail, deps.words);
    if (!found) co_return noAppRecord(appId);
    co_return *found;
}

// The store audit of the artifact, or none (with the note "audit") when it cannot read the build.
base::Task<std::optional<StoreAuditReport>> audit(const ShipDeps& deps, const StoreBuildPlan& plan,
                                                  std::string artifact, ShipEvents events) {
    std::optional<StoreAuditReport> report;
    std::optional<std::string> failure;
    try {
        // The markup scan sits inside the try together with the audit, so a failure of either one
        // gives the same warning and an empty report. The build is already made at this point and
        // must not be lost over its audit.
        auto use = std::make_shared<const RyxUse>(RyxUse::scan(plan.scanFolder()));
        if (plan.target == StoreTarget::ios) {
            report = co_await deps.auditor->ios(artifact, use);
        } else {
            report = deps.auditor->android(artifact, use);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) sendNote(events, "audit", "The store declarations audit could not read the build: " + *failure, true);
    co_return report;
}

// Ends a run that has no artifact to show. The version and build number are still filled in by
// end.
ShipResult stopped(const StoreBuildPlan& plan, const ShipEvents& events, PlanProblem problem) {
    Ending ending;
    ending.problem = std::move(problem);
    return end(plan, events, std::move(ending));
}

ShipResult built(const StoreBuildPlan& plan, const ShipEvents& events, std::string artifact,
                 std::optional<StoreAuditReport> report, std::optional<UploadOutcome> sent) {
    Ending ending;
    ending.artifact = std::move(artifact);
    ending.audit = std::move(report);
    // A failed upload keeps the artifact and the audit in the result beside its problem, so the
    // build can still be used. Without an upload outcome the run ends as a plain build, with
    // uploaded false.
    if (sent) {
        ending.uploaded = sent->uploaded;
        ending.storeMessage = std::move(sent->message);
        ending.problem = std::move(sent->problem);
    }
    return end(plan, events, std::move(ending));
}

} // namespace

ShipNumberSources ShipDeps::numberSources() const {
    ShipNumberSources sources;
    sources.ascKey = appleKey;
    sources.playTokens = playTokens;
    sources.ascBase = ascBase;
    sources.play = play;
    return sources;
}

base::Task<std::vector<PlanProblem>> shipNeeds(const StoreBuildPlan& plan, const ShipDeps& deps) {
    std::vector<PlanProblem> problems;
    if (plan.target == StoreTarget::ios) {
        std::optional<AscCredentials> credentials = co_await deps.appleKey();
        // Without a key the app record cannot be looked up, so the missing key is the only problem
        // reported here.
        if (!credentials) {
            problems.push_back(noAppleKey(deps.words));
            co_return problems;
        }
        std::variant<std::string, PlanProblem> record = co_await appRecord(std::move(*credentials), plan.appId, deps);
        if (auto* problem = std::get_if<PlanProblem>(&record)) problems.push_back(std::move(*problem));
        co_return problems;
    }
    // Both Play keys are asked for before returning, so someone who lacks both learns it in one
    // go. Whether Play knows the app is not checked here; that shows only when the upload fails,
    // in playUploadFailed.
    const std::optional<AndroidUploadKey> key = co_await deps.androidKey();
    if (!key) problems.push_back(noUploadKey(deps.words));
    const std::unique_ptr<PlayTokenSource> tokens = co_await deps.playTokens();
    if (!tokens) problems.push_back(noGoogleKey(deps.words));
    co_return problems;
}

base::Task<std::vector<PlanProblem>> shipBlockers(TalvoToml toml, StoreTarget target, const ShipDeps& deps) {
    // The given build number 1 is what makes the null ShipNumbers allowed: resolve reads it only
    // when no number is given.
    PlanResult resolved = co_await StoreBuildPlan::resolve(std::move(toml), target, 1, nullptr, deps.words);
    if (!resolved.ok()) co_return std::move(resolved.problems);
    co_return co_await shipNeeds(*resolved.plan, deps);
}

// Goes by the problem's code alone, so a new problem that leaves the build possible has to have
// its code added here.
bool onlyStopsUpload(const PlanProblem& problem) {
    return problem.code == "no-google-key" || problem.code == "no-apple-key" || problem.code == "no-app-record" ||
           problem.code == "invalid-store-key" || problem.code == "store";
}

StoreNeeds shipStoreNeeds(TalvoToml toml, const ShipDeps& deps) {
    // The settings are copied for each call, not moved out, so the same callback can be asked
    // about several targets in turn.
    return [toml = std::move(toml), &deps](StoreTarget target) { return shipBlockers(toml, target, deps); };
}

base::Task<UploadOutcome> uploadToStore(StoreTarget target, std::string artifact, const ShipDeps& deps,
                                        std::optional<AscCredentials> credentials, std::string appId, ShipEvents events,
                                        std::unique_ptr<PlayTokenSource> tokens) {
    UploadOutcome outcome;
    if (target == StoreTarget::ios) {
        // Credentials passed in mean that the caller has already checked the app record, as
        // shipToStore does through shipNeeds. Only a key fetched here leads to the check below,
        // which spares a second request to App Store Connect.
        const bool fetched = !credentials;
        if (fetched) credentials = co_await deps.appleKey();
        if (!credentials) {
            outcome.problem = noAppleKey(deps.words);
            co_return outcome;
        }
        if (fetched) {
            std::variant<std::string, PlanProblem> record = co_await appRecord(*credentials, appId, deps);
            if (auto* problem = std::get_if<PlanProblem>(&record)) {
                outcome.problem = std::move(*problem);
                co_return outcome;
            }
        }
        const UploadResult result =
            co_await deps.uploader->altool(artifact, *credentials, logEvents(events), stepEvents(events));
        outcome.uploaded = result.ok;
        outcome.message = result.message;
        outcome.failedStep = result.failedStep;
        if (!result.ok) outcome.problem = uploadFailed(result.message);
        co_return outcome;
    }
    // A token source handed in is used as it is. The upload borrows it by reference, so this frame
    // keeps owning it until the upload has ended.
    if (!tokens) tokens = co_await deps.playTokens();
    if (!tokens) {
        outcome.problem = noGoogleKey(deps.words);
        co_return outcome;
    }
    const UploadResult result = co_await deps.uploader->uploadAndroidWith(
        artifact, logEvents(events), stepEvents(events), appId, *tokens, std::string(playTrack(target)));
    outcome.uploaded = result.ok;
    outcome.message = result.message;
    outcome.failedStep = result.failedStep;
    if (!result.ok) outcome.problem = playUploadFailed(result.message, appId);
    co_return outcome;
}

base::Task<ShipResult> shipToStore(StoreBuildPlan plan, const ShipDeps& deps, ShipEvents events, bool upload) {
    const std::string output = plan.defaultOutput();
    std::optional<AscCredentials> credentials;
    std::unique_ptr<PlayTokenSource> tokens;
    // Keys are checked before any build work, so a missing one does not cost a whole build. Only
    // the first problem is reported, since a result holds one. The credentials or tokens fetched
    // afterwards are kept for uploadToStore at the end.
    if (upload) {
        std::vector<PlanProblem> needs = co_await shipNeeds(plan, deps);
        if (!needs.empty()) co_return stopped(plan, events, std::move(needs.front()));
        if (plan.target == StoreTarget::ios) {
            credentials = co_await deps.appleKey();
        } else {
            tokens = co_await deps.playTokens();
        }
    }

    // An app with built-in files is searched for sync in its bundle folder, one opened from a URL
    // in the project's markup folder.
    const bool syncs =
        plan.bundleFolder ? ryxUsesSync(plan.bundleFolder, std::nullopt) : ryxUsesSync(plan.projectDir, plan.ryxFolder);
    // A build number above 1 is taken as a sign that people may already have the app: build 7 of a
    // syncing app gets this warning, build 1 does not.
    if (syncs && plan.buildNumber > 1) sendNote(events, "sync-shares", std::string(kSyncShares), true);

    // The first part is the key, the second a message that is looked at only when there is no key.
    // A host without syncKeyFor leaves both empty, and the build goes on without a sync key.
    std::pair<std::optional<std::string>, std::string> syncAnswer;
    if (deps.syncKeyFor) syncAnswer = co_await deps.syncKeyFor(plan.appId);
    const std::optional<std::string> syncKey = syncAnswer.first;
    if (!syncKey) {
        if (syncs) {
            // The same message weighs differently by app: a warning when the app syncs, a mere log
            // line when it does not sync and opens from a URL, and nothing when its files are
            // built in without sync.
            sendNote(events, "sync-key", syncAnswer.second, true);
        } else if (!plan.bundleFolder && !syncAnswer.second.empty()) {
            events(ShipLog{ProcessLine{syncAnswer.second}});
        }
    }

    std::optional<std::string> dataKey;
    if (syncs) {
        // The secret store is dereferenced here, so the host must set it for apps that sync. A
        // problem in the answer becomes a warning and does not stop the build, which then carries
        // a data key only if one came with it.
        const SyncDataKeyResult settled = co_await ensureSyncDataKey(
            plan.projectDir, plan.appId, *deps.secrets, projectToml(plan.projectDir), plan.buildNumber > 1);
        if (settled.key) dataKey = settled.key->stamp();
        if (settled.problem) sendNote(events, "sync-data-key", unmarked(*settled.problem), true);
        if (settled.note) sendNote(events, "sync-data-key", unmarked(*settled.note), true);
        if (settled.created) sendNote(events, "sync-data-key-made", std::string(kDataKeyMade), false);
    }

    // Removed with everything in it when this frame ends, whatever ends it.
    const std::optional<PrivateFolder> staged = plan.stageFiles();
    // Only a path, not the folder itself: it is valid as long as `staged` lives, which covers the
    // build below.
    const std::optional<std::string> stagedPath = staged ? std::optional<std::string>(staged->path()) : std::nullopt;

    std::string artifact;
    if (plan.target == StoreTarget::ios) {
        // The player has to match the plan: the one without ads is asked for when the markup shows
        // none.
        const std::optional<std::string> player =
            co_await deps.player(plan.usesAds ? PlayerFlavor::device : PlayerFlavor::deviceNoAds);
        if (!player) co_return stopped(plan, events, noPlayer(plan.target));
        StoreBuildResult result = co_await deps.iosEngine->build(
            plan.iosRequest(stagedPath, dataKey, output, *player, syncKey), logEvents(events), stepEvents(events));
        if (!result.ok) co_return stopped(plan, events, buildFailed(result.message));
        // The engine's own path wins; the requested output stands in when it names none.
        artifact = result.ipaPath.value_or(output);
    } else {
        // Asked for again even after shipNeeds, because a run without upload skipped that check.
        // The key is then moved into the request, and no copy stays here.
        std::optional<AndroidUploadKey> key = co_await deps.androidKey();
        if (!key) co_return stopped(plan, events, noUploadKey(deps.words));
        const std::optional<std::string> player = co_await deps.player(plan.androidPlayer());
        if (!player) co_return stopped(plan, events, noPlayer(plan.target));
        AndroidStoreBuildResult result = co_await deps.androidEngine->build(
            plan.androidRequest(stagedPath, dataKey, std::move(*key), output, *player, syncKey), logEvents(events),
            stepEvents(events));
        if (!result.ok) co_return stopped(plan, events, buildFailed(result.message));
        artifact = result.artifact.value_or(output);
    }

    // The findings are passed on in the result; nothing here holds back the upload because of
    // them.
    std::optional<StoreAuditReport> report = co_await audit(deps, plan, artifact, events);
    if (!upload) co_return built(plan, events, artifact, std::move(report), std::nullopt);

    // The credentials or tokens fetched at the start move on with the artifact, so the upload
    // normally asks the host for no key a second time.
    UploadOutcome sent = co_await uploadToStore(plan.target, artifact, deps, std::move(credentials), plan.appId, events,
                                                std::move(tokens));
    co_return built(plan, events, artifact, std::move(report), std::move(sent));
}

} // namespace talvo_core
