/*
 * Moves the on-device models from permission to a loaded state and tells listeners of each phase
 * change. `ensureStarted` and `fetchModels` go through `join`, which keeps one run per slot;
 * `runShared` runs the body, turns an exception into `error_` and the error phase, then releases
 * whoever waits. A start first waits for a manifest run, then locates the files and hands them to
 * the model workers, and a manifest run that brings new files under running models posts a
 * restart. Because waiters get no result, callers read `phase()` and `error()` afterwards.
 */
#include "corvane/services/ai/ai_runtime.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "corvane/platform/bundled_licenses.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/services/ai/runtime/embedded_ai.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// The keyword planner every orchestrator plans with; it has no state.
const HeuristicOrchestrator kKeywordPlanner{};

// Compared as exact text with the workers' error in `start`; a load that fails with other words
// goes to the error phase without a rollback.
constexpr const char* kWorkerNull = "load returned null"; // the model file itself did not load

// Removes every trailing slash, so "models//" becomes "models", and a text of slashes alone
// becomes empty.
std::string trimmedBase(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A file that cannot be read gives no grammar rather than an exception; `startWhenThere` tries
// again while `grammar_` is empty.
std::optional<std::string> readBundledGrammar() {
    auto text = base::readFile(std::filesystem::path(bundledAssetFolder()) / "ryx.gbnf");
    if (!text.ok()) return std::nullopt;
    return text.value();
}

// Fills only the members the caller left empty. `preferences` stays null here, because the
// constructor takes null as the sign to create and own a store itself.
AiRuntime::Options withDefaults(AiRuntime::Options options) {
    if (options.modelsDir.empty())
        options.modelsDir = std::filesystem::path(LinuxAppPaths::getApplicationSupportPath()) / "models";
    if (!options.desktop) options.desktop = &Desktop::current();
    if (!options.ai) options.ai = &EmbeddedAi::instance();
    if (!options.readGrammar) options.readGrammar = readBundledGrammar;
    return options;
}

// The length test comes first: with a suffix longer than the text, the unsigned subtraction would
// wrap round.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Lets a started run go on without waiting for it.
void leaveRunning(base::Task<void>) {}

} // namespace

// The meeting point of one run and those waiting for it. `done` goes from false to true once, and
// no failure is carried here. It is held by shared pointer, so it lasts when the slot lets go of
// it while the run is still going.
struct AiRuntime::SharedRun {
    bool done = false;
    std::vector<base::Completer<void>> waiters;
};

AiRuntime::AiRuntime() : AiRuntime(Options{}) {}

// Members are initialised in the order the class declares them, and this order matters: `options_`
// must be filled first, since the references after it dereference its pointers, and
// `ownPreferences_` must exist before `preferences_` can refer to it.
AiRuntime::AiRuntime(Options options)
    : options_(withDefaults(std::move(options))), desktop_(*options_.desktop), ai_(*options_.ai),
      ownPreferences_(options_.preferences ? nullptr : std::make_unique<base::Preferences>()),
      preferences_(options_.preferences ? *options_.preferences : *ownPreferences_),
      models_(std::make_unique<ModelStore>(trimmedBase(modelServiceSettings->baseUrl), options_.modelsDir, desktop_)) {
    // Passes the store's changes on as the runtime's own, so panes need to listen to one object
    // only.
    storeListener_ = models_->addListener([this] { notifyListeners(); });
    // Read at once: the editor's writers are made when an app opens, before the models start.
    try {
        grammar_ = options_.readGrammar();
    } catch (const std::exception&) {}
}

// The timer and the store listener both hold `this`, so they are stopped here. Runs and generators
// hold a weak pointer to `alive_` instead, which expires once that member is destroyed.
AiRuntime::~AiRuntime() {
    *alive_ = false;
    refreshTimer_.cancel();
    models_->removeListener(storeListener_);
}

// --- Shared runs ---------------------------------------------------------------------------------

base::Task<void> AiRuntime::waitFor(std::shared_ptr<SharedRun> run) {
    // Returns at once for a null run, which `ensureStarted` passes when locked, and for an ended
    // one, whose waiters have already been released.
    if (!run || run->done) co_return;
    base::Completer<void> finished;
    run->waiters.push_back(finished);
    co_await finished.task();
}

// Runs the body to its end and records a failure instead of rethrowing it, so waiters complete
// normally either way. `run` is a parameter and lives in the coroutine's frame, which lets the
// waiters be released even when the runtime is gone; the members are touched only after the check
// on `alive`.
base::Task<void> AiRuntime::runShared(std::shared_ptr<SharedRun> run, std::shared_ptr<SharedRun> AiRuntime::*slot,
                                      base::Task<void> body) {
    std::weak_ptr<bool> alive = alive_;
    std::optional<std::string> failure;
    try {
        co_await std::move(body);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!alive.expired()) {
        if (failure) {
            // The slot tells which kind of run failed: "timeout" in a manifest run becomes "could
            // not download the models: timeout", while a start keeps the bare text.
            error_ = slot == &AiRuntime::pendingFetch_ ? "could not download the models: " + *failure : *failure;
            set(AiPhase::error);
        }
        // A manifest run is forgotten once it ends; an ended start is kept and answered again.
        if (slot == &AiRuntime::pendingFetch_ && pendingFetch_ == run) pendingFetch_.reset();
    }
    // Set before the waiters are released, so a caller arriving in between returns at once instead
    // of joining a list nobody will empty again.
    run->done = true;
    // The list is emptied before the loop, so code resumed by `complete` cannot change the vector
    // being walked.
    for (auto& waiter : std::exchange(run->waiters, {})) waiter.complete();
}

// A filled slot is waited on even when its run has ended, which makes a repeated `ensureStarted`
// return at once after a finished start.
base::Task<void> AiRuntime::join(std::shared_ptr<SharedRun> AiRuntime::*slot, base::Task<void> (AiRuntime::*body)(),
                                 const char* name) {
    if (this->*slot) return waitFor(this->*slot);
    // Started at once (not when first awaited), and kept in a local: a run that ends before the
    // first suspension has already let go of its slot.
    auto run = std::make_shared<SharedRun>();
    // The slot is filled before the run begins. Were it filled afterwards, a manifest run that
    // ended at once would be stored after its own clean-up, and later calls would be answered by
    // that ended run for good.
    this->*slot = run;
    base::spawn(runShared(run, slot, (this->*body)()), name);
    return waitFor(run);
}

// --- Allowing and starting -----------------------------------------------------------------------

void AiRuntime::setAllowed(bool allowed) {
    if (allowed_ == allowed) return;
    allowed_ = allowed;
    // Withdrawing permission stops nothing that already runs. The timer goes on, but `fetch`
    // returns early while `allowed_` is false.
    if (!allowed) return;
    if (phase_ == AiPhase::locked) set(AiPhase::locating);
    leaveRunning(fetchModels());
    refreshTimer_.cancel();
    // Repeats every 43200 seconds, which is twelve hours. The old timer is cancelled first, since
    // permission may have been withdrawn and given again.
    refreshTimer_ = base::Timer::periodic(kRefreshInterval, [this] { leaveRunning(fetchModels()); });
}

base::Task<void> AiRuntime::ensureStarted() {
    if (!allowed_) {
        set(AiPhase::locked);
        return waitFor(nullptr);
    }
    return join(&AiRuntime::pendingStart_, &AiRuntime::startWhenThere, "AiRuntime start");
}

base::Task<void> AiRuntime::downloadAndStart() {
    if (!allowed_) co_return;
    error_.reset();
    // Without this, `join` would answer with the ended start and nothing would be tried again.
    pendingStart_.reset();
    co_await ensureStarted();
}

base::Task<void> AiRuntime::startWhenThere() {
    // The error phase and its message are already set when this returns.
    if (notInThisBuild()) co_return;
    if (!grammar_) {
        try {
            grammar_ = options_.readGrammar();
        } catch (const std::exception&) {}
    }
    set(AiPhase::locating);
    co_await fetchModels();
    // Looked up after the manifest run, so a file just downloaded is found. A failed run does not
    // stop the start: a writer already on disk is still used.
    std::optional<std::string> writer = models_->locate();
    if (!writer) {
        pendingStart_.reset(); // a later start tries again
        // An error from the manifest run stays visible instead of being covered by the offer to
        // download.
        if (phase_ != AiPhase::error) set(AiPhase::needsDownload);
        co_return;
    }
    // The planner is optional; without one the writer is started alone.
    std::optional<std::string> planner = co_await models_->locateBrain();
    co_await start(*writer, std::move(planner));
}

base::Task<void> AiRuntime::start(std::string writer, std::optional<std::string> planner) {
    writerPath_ = writer;
    withPlanner_ = planner.has_value();
    set(AiPhase::starting);
    const bool loaded =
        co_await ai_.start(desktop_.llamaBackends(), planner, desktop_.llamaLibrary(), writer, desktop_.aiThreads());
    if (loaded) {
        // Failing to record the version as loaded is only logged, because the model itself is
        // running.
        try {
            models_->markLoaded("writer");
        } catch (const std::exception& failure) {
            base::log("AiRuntime", failure.what());
        }
        set(AiPhase::ready);
        // The ready phase does not wait for the planner, so its loading is followed separately.
        if (planner) base::spawn(watchBrain(), "AiRuntime planner watch");
        co_return;
    }
    // Only a model file that would not load is rolled back; a library or backend that fails would
    // fail the previous version just the same.
    const bool fileFailed = ai_.error() && *ai_.error() == kWorkerNull;
    // The order of the tests matters: `rollback` changes the store and must be reached only for a
    // model file that failed and has something to go back to.
    if (fileFailed && models_->canRollBack("writer") && models_->rollback("writer")) {
        if (std::optional<std::string> again = models_->locate()) {
            // The restored file goes through the same steps, so if it fails to load too, a further
            // rollback is tried as long as the store offers one.
            co_await start(*again, std::move(planner));
            co_return;
        }
        // Rolled back to nothing on disk: offer the download rather than stay "starting".
        pendingStart_.reset();
        set(AiPhase::needsDownload);
        co_return;
    }
    // The slot is kept here, unlike in the download case above, so `ensureStarted` does not retry
    // until `downloadAndStart` or `restart` clears it.
    error_ = ai_.error().value_or("failed to load the model");
    set(AiPhase::error);
}

base::Task<void> AiRuntime::watchBrain() {
    std::weak_ptr<bool> alive = alive_;
    // Waits at most 90 polls of 2 seconds, or three minutes. The check after each delay comes
    // before any member is used again.
    for (int poll = 0; poll < kBrainPolls; ++poll) {
        if (ai_.brainReady()) break;
        co_await base::delay(std::chrono::duration_cast<base::Duration>(kBrainPollInterval));
        if (alive.expired()) co_return;
    }
    // The loop ends both when the planner is ready and when the polls run out; only the first case
    // may mark it as loaded.
    if (!ai_.brainReady()) co_return;
    try {
        models_->markLoaded("brain");
    } catch (const std::exception& failure) {
        base::log("AiRuntime", failure.what());
    }
    notifyListeners();
}

// The kept start must be cleared before `ensureStarted`, or the ended run would answer and the
// workers would stay down. The new start locates the files afresh, which is how replaced ones are
// taken up.
base::Task<void> AiRuntime::restart() {
    ai_.shutdown();
    pendingStart_.reset();
    writerPath_.reset();
    set(AiPhase::idle);
    co_await ensureStarted();
}

// More than a test: when it returns true it has also set the error phase, so callers just return.
bool AiRuntime::notInThisBuild() {
    if (desktop_.hasOnDeviceAi()) return false;
    error_ = kNoAiMessage;
    set(AiPhase::error);
    return true;
}

void AiRuntime::set(AiPhase phase) {
    phase_ = phase;
    notifyListeners();
}

// --- Manifest runs -------------------------------------------------------------------------------

base::Task<void> AiRuntime::fetchModels() {
    return join(&AiRuntime::pendingFetch_, &AiRuntime::fetch, "AiRuntime manifest run");
}

base::Task<void> AiRuntime::fetch() {
    if (!allowed_ || notInThisBuild()) co_return;
    models_->loadManifest();
    co_await models_->refreshManifest();
    std::vector<ModelEntry> updates = co_await models_->updates();
    std::optional<std::string> writer = models_->locate();
    std::optional<std::string> planner = co_await models_->locateBrain();
    const bool fits = co_await models_->brainFits();

    auto updateFor = [&](std::string_view role) {
        return std::any_of(updates.begin(), updates.end(), [&](const ModelEntry& entry) { return entry.role == role; });
    };
    // A writer is fetched when missing or outdated, a planner only if it also fits. With a current
    // writer and a missing planner that does not fit, nothing is needed and the run ends below.
    const bool writerNeeded = !writer || updateFor("writer");
    const bool plannerNeeded = fits && (!planner || updateFor("brain"));
    if (!writerNeeded && !plannerNeeded) {
        // Other phases are left alone, so a routine refresh does not take running models out of
        // the ready phase.
        if (phase_ == AiPhase::locating || phase_ == AiPhase::needsDownload) set(AiPhase::idle);
        co_return;
    }

    // Set when a writer is already on disk and stays usable meanwhile; a first download shows the
    // downloading phase instead.
    updating_ = writer.has_value();
    updateBytes_ = 0;
    for (const ModelEntry& entry : updates) updateBytes_ += entry.bytes;
    // Assigned directly rather than through `set`, so that one notification covers the phase, the
    // flag and the byte count together.
    if (!updating_) phase_ = AiPhase::downloading;
    notifyListeners();

    bool gotFile = false;
    try {
        if (writerNeeded) {
            std::optional<std::string> path = co_await models_->downloadFineTuned();
            // The second download is tried only when there is no writer at all. With one on disk,
            // a fruitless first attempt is no error and the old file stays in use.
            if (!path && !writer) path = co_await models_->download();
            if (!path && !writer) {
                // Kept in the store's own words, without the prefix `runShared` adds, so
                // `writerUnavailable` can recognise a manifest failure by comparing texts.
                error_ = models_->error();
                phase_ = AiPhase::error;
                updating_ = false;
                notifyListeners();
                co_return;
            }
            gotFile = gotFile || path.has_value();
        }
        // The download stands left of `||` on purpose: the other way round it would be skipped
        // whenever the writer had just been fetched.
        if (plannerNeeded) gotFile = (co_await models_->downloadBrain()).has_value() || gotFile;
    } catch (...) {
        // Cleared before rethrowing, so panes do not show an update that has ended; `runShared`
        // then records the failure.
        updating_ = false;
        notifyListeners();
        throw;
    }
    updating_ = false;
    notifyListeners();
    if (phase_ == AiPhase::downloading || phase_ == AiPhase::locating) set(AiPhase::idle);
    // Restarts only models that were running on an older set of files. After a first download
    // there is no earlier writer, and the start waiting for this run goes on by itself.
    if (gotFile && writer && ai_.isReady()) {
        // On the next turn of the loop, after this run has ended and is no longer shared.
        std::weak_ptr<bool> alive = alive_;
        base::Loop::post([this, alive] {
            if (!alive.expired()) base::spawn(restart(), "AiRuntime restart");
        });
    }
}

// --- Choices and the speed test ------------------------------------------------------------------

base::Task<void> AiRuntime::loadChoices() {
    // An exception ends the reading where it happens: values already taken over stay, the
    // notification is skipped, and the recommendation is still considered afterwards.
    try {
        base::Value speed = preferences_.getValue(kSpeedTestKey);
        speedResult_.reset();
        if (speed.isString()) {
            auto decoded = base::parseJson(speed.asString());
            if (decoded.ok()) speedResult_ = SpeedResult::fromJson(decoded.value());
        }
        base::Value choice = preferences_.getValue(kChoiceKey);
        if (choice.isString()) {
            auto decoded = base::parseJson(choice.asString());
            if (!decoded.ok() || !decoded.value().isMap()) throw base::Exception("the model choice is not an object");
            const base::Value record = decoded.value();
            const base::Value writer = record.get("writer");
            std::optional<std::string> name;
            // Text is taken as the variant's name, and another kind of value is looked up by its
            // JSON form. With no `writer`, the `gpu_writer` flag decides: true gives "q8", false
            // "q5".
            if (writer.isString()) name = writer.asString();
            else if (!writer.isNone()) name = base::dumpJson(writer);
            else if (record.get("gpu_writer").isBool()) name = record.get("gpu_writer").asBool() ? "q8" : "q5";
            models_->chosenVariant = name ? writerVariantNamed(*name) : std::nullopt;
            const base::Value brain = record.get("brain");
            // Three states are kept apart: true, false and no choice. Anything else throws, by
            // which time the writer's variant has already been set.
            if (brain.isBool()) models_->brainChoice = brain.asBool();
            else if (brain.isNone()) models_->brainChoice.reset();
            else throw base::Exception("the planner choice is not a flag");
        }
        notifyListeners();
    } catch (const std::exception&) {}
    co_await adoptRecommendation();
}

base::Task<void> AiRuntime::adoptRecommendation() {
    std::optional<AiRecommendation> advice = recommendation();
    // A choice for either model blocks the advice. `choose` sets the writer's variant, so advice
    // once adopted also counts as a choice and later speed tests do not replace it.
    if (!advice || models_->chosenVariant || models_->brainChoice) co_return;
    co_await choose(advice->brain, advice->writer);
}

void AiRuntime::storeChoice() {
    base::Value record =
        base::Value::map({{"writer", infoOf(models_->chosenVariant.value_or(WriterVariant::q5)).name},
                          {"brain", models_->brainChoice ? base::Value(*models_->brainChoice) : base::Value()}});
    if (auto stored = preferences_.setString(kChoiceKey, base::dumpJson(record)); !stored.ok())
        base::log("AiRuntime", stored.error().message);
}

base::Task<void> AiRuntime::choose(std::optional<bool> planner, WriterVariant writer) {
    models_->chosenVariant = writer;
    models_->brainChoice = planner;
    storeChoice();
    notifyListeners();
    if (allowed_) leaveRunning(fetchModels());
    // True only for an explicit false, not for an empty choice: the restart is needed to drop a
    // planner that is already loaded.
    if (planner == false && withPlanner_ && ai_.isReady()) base::spawn(restart(), "AiRuntime restart");
    co_return;
}

base::Task<void> AiRuntime::runSpeedTest() {
    // `speedStage_` doubles as the sign that a test is running. It is set before the first
    // suspension, so a second call returns here.
    if (speedStage_ || notInThisBuild()) co_return;
    speedStage_ = "download";
    speedProgress_ = 0.0;
    speedError_.reset();
    notifyListeners();
    // The test model not yet here has no checksum without the signed list: the list's failure is
    // what to mend, and nothing is fetched that could not be checked.
    const std::optional<std::string> listFailure = models_->manifestFailure();
    if (listFailure && !models_->calibration() &&
        !SpeedTest::isModelSized(models_->modelsDir() / builtin_models::kCalibration)) {
        speedError_ = listFailure;
        speedStage_.reset();
        notifyListeners();
        co_return;
    }
    try {
        SpeedTest test(models_->modelsDir(), desktop_, models_->calibration());
        SpeedResult result = co_await test.run([this](const std::string& stage, double fraction) {
            speedStage_ = stage;
            speedProgress_ = fraction;
            notifyListeners();
        });
        // Assigned before the advice is sought, since `recommendation` reads it. It holds for this
        // session even if storing it fails.
        speedResult_ = result;
        if (auto stored = preferences_.setString(kSpeedTestKey, encodeResult(result)); !stored.ok())
            base::log("AiRuntime", stored.error().message);
        co_await adoptRecommendation();
    } catch (const std::exception& failure) {
        speedError_ = failure.what();
    }
    // Reached after success and failure alike; a stage left set would block every later test.
    speedStage_.reset();
    notifyListeners();
}

base::Task<void> AiRuntime::rollback() {
    // Both results are taken before they are combined, so rolling back the writer does not keep
    // the planner from being rolled back.
    const bool writer = models_->rollback("writer");
    const bool brain = models_->rollback("brain");
    if ((writer || brain) && ai_.isReady()) co_await restart();
    notifyListeners();
}

// --- What the panes read -------------------------------------------------------------------------

std::optional<AiRecommendation> AiRuntime::recommendation() const {
    if (!speedResult_) return std::nullopt;
    return recommend(*speedResult_, builtin_models::kPlannerBytes);
}

bool AiRuntime::canRollBack() const { return models_->canRollBack("writer") || models_->canRollBack("brain"); }

bool AiRuntime::ready() const { return ai_.isReady(); }

bool AiRuntime::brainReady() const { return ai_.brainReady(); }

// Compares the end of the path because the folder comes before the file name. It is false until a
// start has recorded a path.
bool AiRuntime::writerTrained() const { return writerPath_ && !endsWith(*writerPath_, builtin_models::kPublicWriter); }

std::string AiRuntime::writerUnavailable() const {
    if (phase_ == AiPhase::needsDownload || phase_ == AiPhase::downloading) return kNotDownloaded;
    // The model list that could not be fetched is said as it is: nothing failed to start.
    if (phase_ == AiPhase::error && error_ && error_ == models_->manifestFailure()) return *error_;
    // With the error "out of memory" this reads "The on-device model could not start: out of
    // memory". Phases not handled above, idle and locked among them, fall through to the
    // still-loading text.
    if (phase_ == AiPhase::error) return kCouldNotStart + error_.value_or("unknown error");
    return kStillLoading;
}

EmbeddedRyxGenerator AiRuntime::ryxGenerator(std::shared_ptr<ModelStop> stop) const {
    // The generator may outlive the runtime; its callback then gives the loading text instead of
    // reading members that are gone.
    std::weak_ptr<bool> alive = alive_;
    return EmbeddedRyxGenerator(ai_, grammar_, EmbeddedAi::kWriterRole, 3072)
        .withStop(std::move(stop))
        .withUnavailable([this, alive] { return alive.expired() ? std::string(kStillLoading) : writerUnavailable(); });
}

EmbeddedRyxGenerator AiRuntime::escalationGenerator(std::shared_ptr<ModelStop> stop) const {
    // Uses the planner's role with the same grammar, and has no callback for the writer's state,
    // which says nothing about the planner.
    return EmbeddedRyxGenerator(ai_, grammar_, EmbeddedAi::kPlannerRole, 3072).withStop(std::move(stop));
}

EmbeddedTutor AiRuntime::tutor(std::shared_ptr<ModelStop> stop) const {
    return EmbeddedTutor(ai_).withStop(std::move(stop));
}

BrainWorkspacePlanner AiRuntime::workspacePlanner(std::shared_ptr<ModelStop> stop) const {
    return BrainWorkspacePlanner::over(ai_, std::move(stop));
}

EmbeddedOrchestrator AiRuntime::orchestrator() const { return EmbeddedOrchestrator(kKeywordPlanner); }

} // namespace corvane
