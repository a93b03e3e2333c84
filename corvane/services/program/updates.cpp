#include "corvane/services/program/updates.h"

#include "base/error.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/json.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/value.h"
#include "corvane/platform/linux_app_paths.h"
#include "talvo_core/src/install/signed_manifest.h"
#include "talvo_core/src/project/process_guard.h"
#include "talvo_core/src/project/service_address.h"

#include <gio/gio.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknownVersion = "0.0.0";
constexpr const char* kStagingFolder = ".corvane-update";
constexpr const char* kProbeFile = ".corvane-update-probe";

std::optional<std::string> variable(const LinuxUpdater::Environment& environment, const std::string& name) {
    auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void removeFolder(const std::optional<std::string>& folder) {
    if (!folder) return;
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
}

/// Starts `program` with no arguments, detached from this process, after the process guard.
void launchDetached(const std::string& program) {
    talvo_core::ProcessGuard::require(program, {});
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &error)) {
        std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw base::Exception("Could not start " + program + ": " + reason);
    }
}

} // namespace

// --- SelfUpdater ------------------------------------------------------------------------------

SelfUpdater::SelfUpdater() = default;

SelfUpdater::SelfUpdater(SelfUpdaterSettings settings) : settings_(std::move(settings)) {}

SelfUpdater::~SelfUpdater() = default;

base::Hook<void(int status)>& SelfUpdater::endProcess() {
    // The application ends as it does when it is quit, so its own shutdown work still runs.
    static base::Hook<void(int)> hook("corvane.updates.endProcess", [](int status) {
        if (GApplication* application = g_application_get_default(); application && status == 0) {
            g_application_quit(application);
            return;
        }
        std::exit(status);
    });
    return hook;
}

std::string SelfUpdater::versionBeside(const std::string& executable) {
    fs::path file = fs::path(executable).parent_path() / kVersionFile;
    base::Result<std::string> bytes = base::readFile(file);
    if (!bytes) return kUnknownVersion;
    base::Result<base::Value> json = base::parseJson(*bytes);
    if (!json || !json->isMap() || !json->get("version").isString() || json->get("version").asString().empty())
        return kUnknownVersion;
    return json->get("version").asString();
}

const std::string& SelfUpdater::currentVersion() {
    if (!currentVersion_) {
        std::string executable = settings_.executable.empty() ? talvo_core::runningProgramPath() : settings_.executable;
        currentVersion_ = executable.empty() ? std::string(kUnknownVersion) : versionBeside(executable);
    }
    return *currentVersion_;
}

void SelfUpdater::answerSaid() {
    answer_.reset();
    notifyListeners();
}

void SelfUpdater::problemSaid() {
    problem_.reset();
    notifyListeners();
}

void SelfUpdater::setPhase(UpdatePhase phase) {
    phase_ = phase;
    notifyListeners();
}

void SelfUpdater::dropStaged() {
    staged_.reset();
    removeFolder(settings_.stagingDir);
}

void SelfUpdater::start() {
    if (settings_.dataDir) {
        try {
            auto [outcome, swap] =
                talvo_core::settlePendingSwap(*settings_.dataDir, currentVersion(), appImage_.value_or(""));
            if (outcome == talvo_core::SwapOutcome::failed && swap)
                problem_ = "Corvane " + swap->to + " didn't install, so this is still " + swap->from +
                           ". It downloads again next time.";
        } catch (const std::exception& failure) {
            base::log("Updates", failure.what());
        }
    }
    if (settings_.stagingDir) {
        if (auto staged = talvo_core::readStaged(*settings_.stagingDir, currentVersion())) {
            version_ = staged->version;
            notesUrl_ = staged->notesUrl;
            staged_ = std::move(staged);
            phase_ = UpdatePhase::staged;
        }
    }
    notifyListeners();
}

void SelfUpdater::check(bool manual) { base::spawn(checkNow(manual), "update check"); }

base::Task<void> SelfUpdater::checkNow(bool manual) {
    if (phase_ == UpdatePhase::checking || phase_ == UpdatePhase::downloading) {
        // A check asked for while one runs (the one in the background, ten seconds after the
        // start) is answered by that one, which would otherwise say nothing.
        if (manual && phase_ == UpdatePhase::checking) {
            answer_.reset();
            answerAsked_ = true;
        }
        co_return;
    }
    answerAsked_ = manual;
    if (manual) answer_.reset();
    if (settings_.base.empty()) {
        if (manual) {
            answer_ = "This copy of Corvane has no update list to look at.";
            notifyListeners();
        }
        co_return;
    }
    // The updater may be let go while the list is fetched; the check keeps it alive.
    std::shared_ptr<SelfUpdater> keep = weak_from_this().lock();
    UpdatePhase before = phase_;
    setPhase(UpdatePhase::checking);

    talvo_core::SignedManifest list = co_await talvo_core::fetchSignedManifest(
        settings_.base, [](std::string url) { return talvo_core::httpBytes(std::move(url), 20000); });
    if (!list.manifest) {
        if (list.reached) {
            problem_ = "The update list on " + settings_.serviceHost +
                       " didn't pass its signature check, so nothing was downloaded.";
            setPhase(UpdatePhase::failed);
        } else {
            if (answerAsked_)
                answer_ = "Could not reach " + talvo_core::ServiceAddress::hostOf(settings_.base) +
                          " to look for updates. Check the connection, then try again.";
            setPhase(before == UpdatePhase::staged ? UpdatePhase::staged : UpdatePhase::idle);
        }
        co_return;
    }
    const base::Value& manifest = *list.manifest;
    base::Value versionValue = manifest.get("version");
    std::string version = versionValue.isString() ? versionValue.asString() : std::string();
    if (!talvo_core::isNewer(version, currentVersion())) {
        if (answerAsked_) answer_ = "Corvane " + currentVersion() + " is up to date.";
        setPhase(UpdatePhase::idle);
        co_return;
    }
    version_ = version;
    base::Value notes = manifest.get("notes");
    notesUrl_ = notes.isString() ? std::optional<std::string>(notes.asString()) : std::nullopt;
    if (staged_ && staged_->version == version) {
        setPhase(UpdatePhase::staged);
        co_return;
    }
    std::optional<talvo_core::UpdateFile> file =
        talvo_core::releaseFileFor(manifest, settings_.arch, settings_.kind, settings_.os);
    if (!file || !settings_.stagingDir || !canInstall() || !(automatic_ || answerAsked_)) {
        setPhase(UpdatePhase::available);
        co_return;
    }

    setPhase(UpdatePhase::downloading);
    std::optional<std::string> failure;
    try {
        removeFolder(settings_.stagingDir);
        talvo_core::StagedUpdate staged = co_await talvo_core::stageUpdate(
            *file, *settings_.stagingDir, notesUrl_, [this](double) { notifyListeners(); }, version,
            talvo_core::whatsNewText(manifest));
        co_await prepare(staged);
        staged_ = std::move(staged);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        dropStaged();
        problem_ = "Corvane " + version + " didn't download (" + *failure + "). It tries again tomorrow.";
        setPhase(UpdatePhase::available);
        co_return;
    }
    setPhase(UpdatePhase::staged);
}

void SelfUpdater::installAndRestart() { base::spawn(restartNow(), "restart to update"); }

base::Task<void> SelfUpdater::restartNow() {
    std::shared_ptr<SelfUpdater> keep = weak_from_this().lock();
    if (co_await applyOnQuit(/*relaunch=*/true)) endProcess()(0);
}

void SelfUpdater::setAutomatic(bool on) {
    if (automatic_ == on) return;
    automatic_ = on;
    notifyListeners();
}

base::Status SelfUpdater::recordSwap(const std::string& previous) {
    if (!settings_.dataDir || !staged_) return base::Error{"There is no update to record."};
    return talvo_core::writePendingSwap(*settings_.dataDir, {currentVersion(), staged_->version, previous});
}

bool SelfUpdater::canInstall() const { return false; }

base::Task<void> SelfUpdater::prepare(talvo_core::StagedUpdate) { co_return; }

base::Task<bool> SelfUpdater::applyOnQuit(bool) { co_return false; }

void SelfUpdater::report(UpdatePhase phase, std::string version, std::optional<std::string> problem) {
    phase_ = phase;
    version_ = std::move(version);
    problem_ = std::move(problem);
    notifyListeners();
}

// --- LinuxUpdater -----------------------------------------------------------------------------

LinuxUpdater::LinuxUpdater(Environment environment, std::string executable, Launch launch)
    : SelfUpdater(settingsFor(environment, std::move(executable))),
      launch_(launch ? std::move(launch) : Launch(launchDetached)) {
    setAppImage(variable(environment, "APPIMAGE"));
}

LinuxUpdater::~LinuxUpdater() = default;

SelfUpdaterSettings LinuxUpdater::settingsFor(const Environment& environment, std::string executable) {
    SelfUpdaterSettings settings;
    settings.base =
        variable(environment, "TALVO_UPDATE_BASE").value_or(talvo_core::ServiceAddress::current() + "/downloads/linux");
    settings.serviceHost = talvo_core::ServiceAddress::hostOf(talvo_core::ServiceAddress::current());
    settings.executable = std::move(executable);
    // Only an AppImage has a folder of its own to stage beside; any other run stages nothing.
    if (std::optional<std::string> appImage = variable(environment, "APPIMAGE"))
        settings.stagingDir = (fs::path(*appImage).parent_path() / kStagingFolder).string();
    // The swap record lies in the user's own data folder, never in a folder that others can write.
    std::optional<std::string> dataHome = variable(environment, "XDG_DATA_HOME");
    if (!dataHome) {
        if (std::optional<std::string> home = variable(environment, "HOME"))
            dataHome = (fs::path(*home) / ".local/share").string();
        else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
            dataHome = (fs::path(entry->pw_dir) / ".local/share").string();
    }
    if (dataHome) settings.dataDir = (fs::path(*dataHome) / LinuxAppPaths::kApplicationId).string();
    return settings;
}

LinuxUpdater::Environment LinuxUpdater::processEnvironment() {
    Environment environment;
    for (const char* name : {"APPIMAGE", "TALVO_UPDATE_BASE", "XDG_DATA_HOME", "HOME", "TALVO_NO_UPDATE"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    return environment;
}

bool LinuxUpdater::canInstall() const {
    if (!appImage() || !isFile(*appImage())) return false;
    fs::path probe = fs::path(*appImage()).parent_path() / kProbeFile;
    if (!base::writeFile(probe, "")) return false;
    std::error_code error;
    return fs::remove(probe, error) && !error;
}

base::Task<void> LinuxUpdater::prepare(talvo_core::StagedUpdate staged) {
    if (::chmod(staged.path.c_str(), 0755) != 0) throw base::Exception(std::string("chmod: ") + std::strerror(errno));
    std::ofstream touch(staged.path, std::ios::binary | std::ios::app);
    touch.flush();
    if (!touch) throw base::Exception("Could not open " + staged.path + ".");
    co_return;
}

base::Task<bool> LinuxUpdater::applyOnQuit(bool relaunch) {
    if (!appImage() || !staged() || !isFile(staged()->path)) co_return false;
    const std::string program = *appImage();
    const std::string previous = program + ".previous";
    std::error_code error;
    if (base::Status recorded = recordSwap(previous); !recorded) {
        base::log("Updates", recorded.error().message);
        co_return false;
    }
    fs::remove(previous, error);
    fs::rename(program, previous, error);
    if (error) {
        base::log("Updates", "Could not move " + program + " aside: " + error.message());
        co_return false;
    }
    fs::rename(staged()->path, program, error);
    if (error) {
        base::log("Updates", "Could not put the update in place: " + error.message());
        std::error_code restored;
        fs::rename(previous, program, restored);
        co_return false;
    }
    dropStaged();
    setPhase(UpdatePhase::idle);
    if (relaunch) {
        try {
            launch_(program);
        } catch (const std::exception& failure) {
            base::log("Updates", failure.what());
        }
    }
    co_return true;
}

// --- Updates ----------------------------------------------------------------------------------

Updates::Updates() = default;

Updates::~Updates() = default;

Updates& Updates::instance() {
    static Updates state;
    static const std::uint64_t joined = base::ResettableState::join("Updates", [] { state.reset(); });
    (void)joined;
    return state;
}

base::Task<void> Updates::load(base::Preferences& preferences, LoadOptions options) {
    preferences_ = &preferences;
    automatic_ = preferences.getBool(kAutomaticKey, true);
    LinuxUpdater::Environment environment =
        options.environment ? std::move(*options.environment) : LinuxUpdater::processEnvironment();
    std::shared_ptr<SelfUpdater> updater;
    if (variable(environment, "TALVO_NO_UPDATE") != "1")
        updater = std::make_shared<LinuxUpdater>(environment, options.executable, std::move(options.launch));
    // Without an updater the version still comes from the file the build writes beside the program.
    if (updater) {
        currentVersion_ = updater->currentVersion();
    } else {
        std::string executable = options.executable.empty() ? talvo_core::runningProgramPath() : options.executable;
        currentVersion_ = executable.empty() ? std::string(kUnknownVersion) : SelfUpdater::versionBeside(executable);
    }
    takeNotice(preferences);
    if (updater) {
        updater->setAutomatic(automatic_);
        updater_ = updater;
        updaterListener_ = base::ListenerHandle(*updater_, [this] { notifyListeners(); });
        updater_->start();
        firstCheck_ = base::Timer::once(kFirstCheck, [this] {
            if (updater_) updater_->check(/*manual=*/false);
        });
        dailyCheck_ = base::Timer::periodic(kCheckEvery, [this] {
            if (updater_) updater_->check(/*manual=*/false);
        });
    }
    notifyListeners();
    co_return;
}

void Updates::takeNotice(base::Preferences& preferences) {
    std::optional<std::string> lastRun;
    if (preferences.contains(kLastRunVersionKey)) lastRun = preferences.getString(kLastRunVersionKey);
    if (auto notice = talvo_core::updatedNotice(*currentVersion_, lastRun)) {
        notice_ = std::move(notice);
        whatsNew_ =
            preferences.contains(kWhatsNewKey) ? std::optional(preferences.getString(kWhatsNewKey)) : std::nullopt;
        notesUrl_ = preferences.getString(kNotesKey);
    }
    // An unknown version is never recorded, so a run without its version file cannot make the
    // next one announce an update that did not happen.
    if (*currentVersion_ != kUnknownVersion) (void)preferences.setString(kLastRunVersionKey, *currentVersion_);
    (void)preferences.remove(kWhatsNewKey);
    (void)preferences.remove(kNotesKey);
}

void Updates::keepWhatsNew() {
    if (!preferences_ || !updater_ || !updater_->staged()) return;
    const talvo_core::StagedUpdate& staged = *updater_->staged();
    if (staged.whatsNew) (void)preferences_->setString(kWhatsNewKey, *staged.whatsNew);
    if (staged.notesUrl) (void)preferences_->setString(kNotesKey, *staged.notesUrl);
}

void Updates::setSelfUpdater(std::shared_ptr<SelfUpdater> updater) {
    updaterListener_.reset();
    updater_ = std::move(updater);
    if (updater_) {
        updater_->setAutomatic(automatic_);
        updaterListener_ = base::ListenerHandle(*updater_, [this] { notifyListeners(); });
    }
    notifyListeners();
}

void Updates::setNotice(std::optional<std::string> notice, std::optional<std::string> whatsNew, std::string notesUrl) {
    notice_ = std::move(notice);
    whatsNew_ = notice_ ? std::move(whatsNew) : std::nullopt;
    notesUrl_ = std::move(notesUrl);
    notifyListeners();
}

void Updates::check() {
    if (updater_) updater_->check(/*manual=*/true);
}

void Updates::restartNow() {
    if (!updater_ || updater_->phase() != UpdatePhase::staged) return;
    keepWhatsNew();
    updater_->installAndRestart();
}

base::Task<void> Updates::onQuit() {
    std::shared_ptr<SelfUpdater> updater = updater_;
    if (!updater || !updater->staged()) co_return;
    keepWhatsNew();
    (void)co_await updater->applyOnQuit(/*relaunch=*/false);
}

void Updates::setAutomatic(bool on) {
    automatic_ = on;
    if (preferences_) (void)preferences_->setBool(kAutomaticKey, on);
    if (updater_) updater_->setAutomatic(on);
    notifyListeners();
}

void Updates::noticeSeen() {
    notice_.reset();
    notifyListeners();
}

void Updates::dispose() {
    firstCheck_.cancel();
    dailyCheck_.cancel();
    updaterListener_.reset();
}

void Updates::reset() {
    dispose();
    updater_.reset();
    preferences_ = nullptr;
    automatic_ = true;
    notice_.reset();
    whatsNew_.reset();
    notesUrl_.clear();
    currentVersion_.reset();
    notifyListeners();
}

} // namespace corvane
