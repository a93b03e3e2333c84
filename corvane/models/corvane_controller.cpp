#include "corvane/models/corvane_controller.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "corvane/models/ship_engines.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/services/program/env_doctor.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/services/store/store_settings.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/project/run_sync.h"
#include "talvo_core/src/project/sync_data_key.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/store_http.h"

#include <algorithm>
#include <filesystem>

namespace corvane {

namespace {

/// Lets the next queued operation start, whatever the one it guards does.
struct QueueTurn {
    base::Completer<void> done;
    ~QueueTurn() { done.complete(); }
};

} // namespace

template <typename T>
base::Task<T> CorvaneController::queued(base::Task<T> body) {
    base::Completer<void> mine;
    std::optional<base::Completer<void>> previous = std::exchange(tail_, mine);
    QueueTurn turn{mine};
    if (previous) {
        try {
            co_await previous->task();
        } catch (const std::exception&) {
            // An earlier operation that was dropped unstarted ends the chain's wait all the same.
        }
    }
    co_return co_await std::move(body);
}

CorvaneController::Parts::Parts() = default;
CorvaneController::Parts::~Parts() = default;
CorvaneController::Parts::Parts(Parts&&) noexcept = default;
CorvaneController::Parts& CorvaneController::Parts::operator=(Parts&&) noexcept = default;

namespace {

/// The start-up's mirror of the store keys, then the guide's look at what they made of it.
base::Task<void> syncThenGuide(CorvaneController& controller) {
    co_await controller.syncStoreKeys();
    try {
        co_await controller.storeGuide().refresh();
    } catch (const std::exception& error) {
        base::log("Credentials", std::string("The store guide did not look again: ") + error.what());
    }
}

} // namespace

base::Task<std::unique_ptr<CorvaneController>> CorvaneController::bootstrap(base::Preferences& preferences) {
    const std::filesystem::path support = LinuxAppPaths::getApplicationSupportPath();
    if (auto made = base::ensureDirectory(support); !made.ok()) throw base::Exception(made.error().message);
    // The store hosts are read once, before any store client is made: the real stores unless the
    // preferences point them at others (a staging service, a test's loopback fakes).
    talvo_core::setStoreHosts(talvo_core::StoreHosts::from(&preferences));
    Parts parts;
    parts.ledger = co_await Ledger::open((support / "corvane.db").string());
    parts.secrets = Desktop::current().secrets();
    parts.library = AppLibrary::inDocuments();
    parts.preferences = &preferences;
    auto controller = std::make_unique<CorvaneController>(std::move(parts));
    co_await controller->refresh();
    controller->loadLastOpen();
    controller->startSync_ = syncThenGuide(*controller);
    controller->startSync_.start();
    co_return controller;
}

CorvaneController::CorvaneController(Parts parts)
    : ledger_(std::move(parts.ledger)), secrets_(std::move(parts.secrets)),
      storeKeys_(secrets_ ? std::make_unique<talvo_core::StoreKeys>(*secrets_) : nullptr),
      library_(std::move(parts.library)), preferences_(parts.preferences),
      runner_(std::make_shared<talvo_core::SystemProcessRunner>()),
      // Both start their programs as argument vectors through the process runner, never a shell.
      doctor_(std::make_unique<EnvDoctor>(*runner_)),
      readiness_(std::make_unique<talvo_core::DeployReadiness>(*runner_)),
      runSync_(std::make_unique<talvo_core::RunSyncCache>()), history_(std::move(parts.history)),
      watch_(parts.watch ? std::move(parts.watch) : FolderWatch::Factory(&FolderWatch::start)),
      watchOutside_(parts.watchOutside), releaseStores_(std::move(parts.releaseStores)),
      shipPipeline_(std::move(parts.shipPipeline)), devSyncKey_(std::move(parts.devSyncKey)),
      storeProbes_(std::move(parts.storeProbes)), storeSetup_(std::move(parts.storeSetup)),
      storeEndpoints_(std::move(parts.storeEndpoints)), pagesBase_(std::move(parts.pagesBase)),
      tools_(CredentialTools::completed(std::move(parts.credentialTools), *runner_)), now_(std::move(parts.now)),
      home_(parts.home.empty() ? Desktop::current().home() : std::move(parts.home)) {
    if (!now_) {
        now_ = [] {
            return isoTime(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
                           true);
        };
    }
    if (!releaseStores_) releaseStores_ = std::make_shared<SystemReleaseStores>();
    if (!devSyncKey_) {
        // The hosted sync account that hands out development keys is not in this program yet.
        devSyncKey_ = [](std::string) -> base::Task<std::pair<std::optional<std::string>, std::string>> {
            co_return std::pair<std::optional<std::string>, std::string>(
                std::nullopt, "No RYX Sync in the preview: this computer has no sync key for the app yet.");
        };
    }
    if (storeProbes_.empty()) storeProbes_ = storeDetectors();
    if (!history_) {
        history_ = [runner = runner_](const std::string& dir, std::optional<std::string> gitDir) {
            return std::make_shared<ProjectHistory>(dir, std::move(gitDir), runner, "git");
        };
    }
}

CorvaneController::~CorvaneController() { dispose(); }

std::vector<std::string> CorvaneController::cachedIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, session] : closed_) ids.push_back(id);
    return ids;
}

base::Task<void> CorvaneController::refresh() {
    if (ledger_) {
        credentials_ = co_await ledger_->credentials();
        releases_ = co_await ledger_->allReleases();
    }
    co_await refreshApps();
}

base::Task<void> CorvaneController::refreshApps() {
    std::vector<RyxApp> apps = co_await library_->list();
    std::map<std::string, std::string> entries;
    for (const RyxApp& app : apps) {
        if (auto entry = co_await library_->readEntry(app)) entries[app.id] = std::move(*entry);
    }
    apps_ = std::move(apps);
    entries_ = std::move(entries);
    notifyListeners();
}

void CorvaneController::loadLastOpen() {
    if (!preferences_ || !preferences_->contains(kLastOpenKey)) return;
    auto json = base::parseJson(preferences_->getString(kLastOpenKey));
    if (!json.ok() || !json->isMap()) return;
    base::Value app = json->get("app"), file = json->get("file");
    if (!app.isString() || !(file.isString() || file.isNone())) return;
    lastOpen_ = LastOpen{app.asString(), file.isString() ? std::optional(file.asString()) : std::nullopt};
}

void CorvaneController::saveLastOpen() {
    if (!preferences_) return;
    base::Status saved;
    if (!lastOpen_) {
        saved = preferences_->remove(kLastOpenKey);
    } else {
        base::Value record = base::Value::map({{"app", lastOpen_->app}, {"file", nullptr}});
        if (lastOpen_->file) record.set("file", *lastOpen_->file);
        saved = preferences_->setString(kLastOpenKey, base::dumpJson(record));
    }
    if (!saved.ok()) base::log("Controller", saved.error().message);
}

void CorvaneController::setLastOpen(std::optional<LastOpen> record) {
    lastOpen_ = std::move(record);
    saveLastOpen();
}

void CorvaneController::forgetOpen() {
    if (lastOpen_) setLastOpen(std::nullopt);
}

void CorvaneController::rememberFile(const std::string& path) {
    if (!session_) return;
    LastOpen record{session_->app().id, path};
    if (lastOpen_ == record) return;
    setLastOpen(std::move(record));
}

base::Task<bool> CorvaneController::reopenLast() {
    if (!lastOpen_) co_return false;
    auto found = std::find_if(apps_.begin(), apps_.end(), [&](const RyxApp& app) { return app.id == lastOpen_->app; });
    if (found == apps_.end()) {
        forgetOpen();
        co_return false;
    }
    try {
        co_await openApp(*found);
        co_return true;
    } catch (const std::exception& failure) {
        base::log("Controller", std::string("The last app could not be opened again: ") + failure.what());
    }
    forgetOpen();
    co_return false;
}

base::Task<std::shared_ptr<AppSession>> CorvaneController::openApp(RyxApp app) {
    return queued(openNow(std::move(app)));
}

base::Task<void> CorvaneController::closeApp() { return queued(closeNow()); }

base::Task<std::shared_ptr<AppSession>> CorvaneController::openNow(RyxApp app) {
    if (session_ && session_->app().id == app.id) co_return session_;
    co_await closeNow();
    if (!lastOpen_ || lastOpen_->app != app.id) setLastOpen(LastOpen{app.id, std::nullopt});
    RyxApp touched = co_await library_->touch(app);
    AppLibrary::Files files = co_await library_->readTextFiles(touched);
    std::shared_ptr<AppSession> session;
    std::function<void()> recordOpened;
    auto cached =
        std::find_if(closed_.begin(), closed_.end(), [&](const auto& entry) { return entry.first == app.id; });
    if (cached != closed_.end()) {
        session = std::move(cached->second);
        closed_.erase(cached);
        session->reload(touched, std::move(files));
    } else {
        auto history = history_(touched.dir, library_->historyGitDir(touched));
        std::vector<std::string> paths;
        for (const auto& [path, text] : files) paths.push_back(path);
        session = std::make_shared<AppSession>(touched, std::move(files), history, *library_, watch_);
        // The entry's git commands run once the app is on screen, never between the click and it.
        recordOpened = [history, reason = "Opened " + touched.name, paths = std::move(paths)] {
            base::spawn(history->record(reason, paths), "Controller.openedEntry");
        };
    }
    sessionListener_ = base::ListenerHandle(*session, [this] { onSessionChanged(); });
    if (watchOutside_) session->watchOutside();
    session_ = session;
    notifyListeners();
    if (recordOpened && afterShown_) {
        afterShown_(std::move(recordOpened));
    } else if (recordOpened) {
        recordOpened();
    }
    co_return session;
}

base::Task<void> CorvaneController::closeNow() {
    if (!session_) co_return;
    std::shared_ptr<AppSession> session = std::exchange(session_, nullptr);
    sessionListener_ = {};
    co_await session->close();
    closed_.emplace_back(session->app().id, session);
    while (closed_.size() > kCachedSessions) {
        closed_.front().second->dispose();
        closed_.erase(closed_.begin());
    }
    co_await refreshApps();
}

void CorvaneController::onSessionChanged() {
    if (!session_) return;
    const RyxApp& current = session_->app();
    if (auto entry = session_->entryRyx()) entries_[current.id] = std::move(*entry);
    for (RyxApp& app : apps_) {
        if (app.id == current.id) app = current;
    }
    notifyListeners();
}

std::vector<RyxApp> CorvaneController::recentApps() const {
    std::vector<RyxApp> recent;
    auto add = [&](const RyxApp& app) {
        if (recent.size() >= kRecentApps) return;
        if (std::none_of(recent.begin(), recent.end(), [&](const RyxApp& kept) { return kept.id == app.id; })) {
            recent.push_back(app);
        }
    };
    if (session_) add(session_->app());
    for (auto it = closed_.rbegin(); it != closed_.rend(); ++it) add(it->second->app());
    for (const RyxApp& app : apps_) add(app);
    return recent;
}

base::Task<std::shared_ptr<AppSession>> CorvaneController::openPath(std::string path) {
    auto body = [](CorvaneController* self, std::string path) -> base::Task<std::shared_ptr<AppSession>> {
        // A folder of the library (or a file in one) is that library app, not a second, linked copy.
        if (std::optional<RyxApp> own = self->library_->libraryAppAt(path)) co_return co_await self->openNow(*own);
        RyxApp linked = co_await self->library_->link(std::move(path));
        co_await self->refreshApps();
        co_return co_await self->openNow(std::move(linked));
    };
    return queued(body(this, std::move(path)));
}

base::Task<std::shared_ptr<AppSession>> CorvaneController::createApp(std::string name, AppLibrary::Files files,
                                                                     std::string previewDevice,
                                                                     std::set<std::string> targets, bool sample) {
    auto body = [](CorvaneController* self, std::string name, AppLibrary::Files files, std::string previewDevice,
                   std::set<std::string> targets, bool sample) -> base::Task<std::shared_ptr<AppSession>> {
        RyxApp created = co_await self->library_->create(std::move(files), std::move(name), sample);
        RyxApp::Changes changes;
        changes.previewDevice = std::move(previewDevice);
        changes.targets = std::move(targets);
        created = created.copyWith(changes);
        co_await self->library_->saveManifest(created);
        co_await self->refreshApps();
        co_return co_await self->openNow(std::move(created));
    };
    return queued(body(this, std::move(name), std::move(files), std::move(previewDevice), std::move(targets), sample));
}

base::Task<void> CorvaneController::deleteApp(RyxApp app) {
    auto body = [](CorvaneController* self, RyxApp app) -> base::Task<void> {
        if (self->session_ && self->session_->app().id == app.id) co_await self->closeNow();
        auto cached = std::find_if(self->closed_.begin(), self->closed_.end(),
                                   [&](const auto& entry) { return entry.first == app.id; });
        if (cached != self->closed_.end()) {
            std::shared_ptr<AppSession> session = std::move(cached->second);
            self->closed_.erase(cached);
            co_await session->close();
            session->dispose();
        }
        co_await self->library_->remove(app);
        co_await self->refreshApps();
    };
    return queued(body(this, std::move(app)));
}

base::Task<std::shared_ptr<AppSession>> CorvaneController::duplicateApp(RyxApp app) {
    auto body = [](CorvaneController* self, RyxApp app) -> base::Task<std::shared_ptr<AppSession>> {
        RyxApp copy = co_await self->library_->duplicate(std::move(app));
        co_await self->refreshApps();
        co_return co_await self->openNow(std::move(copy));
    };
    return queued(body(this, std::move(app)));
}

bool CorvaneController::isFirstSample(const RyxApp& app) {
    return app.sample && (app.name == "petBlue" || app.name == "Trailhead");
}

bool CorvaneController::appUsesSync() const {
    if (!session_) return false;
    const RyxApp& app = session_->app();
    return talvo_core::ryxUsesSync(app.dir, storeTomlOf(app).ryxFolder());
}

std::optional<std::string> CorvaneController::syncAppId() const {
    if (!session_) return std::nullopt;
    return storeTomlOf(session_->app()).values().trimmed("app.id");
}

namespace {

/// The data key of `app` for `appId`, in the folder of its talvo.toml.
base::Task<std::optional<talvo_core::SyncDataKeyResult>> dataKeyOf(RyxApp app, std::string appId,
                                                                   talvo_core::SecretStore& secrets) {
    talvo_core::TalvoToml toml = storeTomlOf(app);
    co_return co_await talvo_core::ensureSyncDataKey(toml.root(), std::move(appId), secrets, toml);
}

} // namespace

base::Task<std::optional<talvo_core::SyncDataKeyResult>> CorvaneController::syncDataKey() {
    std::optional<std::string> appId = syncAppId();
    if (!appId) co_return std::nullopt;
    co_return co_await dataKeyOf(session_->app(), *appId, *secrets_);
}

base::Task<talvo_core::RunSync> CorvaneController::previewSync(RyxApp app) {
    std::optional<std::string> appId = storeTomlOf(app).values().trimmed("app.id");
    talvo_core::DataKeyFunction dataKey = [app, appId, secrets = secrets_.get()] {
        return dataKeyOf(app, appId.value_or(""), *secrets);
    };
    return runSync_->get(std::move(appId), std::move(dataKey), devSyncKey_);
}

StoreGuide& CorvaneController::storeGuide() {
    if (!storeGuide_)
        storeGuide_ = std::make_unique<StoreGuide>(StoreGuide::Options{.files = storeSetup_, .probes = storeProbes_});
    return *storeGuide_;
}

void CorvaneController::dispose() {
    if (isDisposed()) return;
    // A release check under way ends here, with the members it uses still alive; its callers hear so.
    check_ = {};
    checkingReleases_ = false;
    if (!checkWaiters_.empty()) {
        base::Loop::post([waiters = std::exchange(checkWaiters_, {})] {
            for (const auto& waiter : waiters) waiter.fail(base::Error("The release check stopped: the IDE closed."));
        });
    }
    sessionListener_ = {};
    if (session_) session_->dispose();
    session_.reset();
    for (auto& [id, session] : closed_) session->dispose();
    closed_.clear();
    ChangeNotifier::dispose();
}

} // namespace corvane
