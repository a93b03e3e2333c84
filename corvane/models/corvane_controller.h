#pragma once

// CorvaneController: the one controller of the IDE, built at start by `bootstrap`. It owns the
// ledger, the secret store, the environment doctor, the app library and the deploy readiness
// checks, lists the user's apps with the entry markup of each, holds the open app's session and up
// to four closed ones, and keeps the last-open record ("corvane.last_open.v1") so the next start
// reopens the same app and file. Its operations that open, close, create, link, delete or duplicate
// apps run one at a time, in call order, so a session is never replaced without being closed.
// A change notifier; main thread only.

#include "base/notifier.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/models/credential_tools.h"
#include "corvane/models/release_stores.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/projects/folder_watch.h"
#include "corvane/services/projects/ryx_app.h"
#include "corvane/services/projects/store_records.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/services/store/store_sources.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/project/run_sync.h"
#include "talvo_core/src/store/clients/key_checks.h"
#include "talvo_core/src/store/kit/app_pages.h"
#include "talvo_core/src/store/ship/ship_pipeline.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace base {
class Preferences;
}
namespace talvo_core {
class DeployReadiness;
class FileSecretStore;
class ProcessRunner;
class StoreKeys;
} // namespace talvo_core

namespace corvane {

class EnvDoctor;
class Ledger;
class ProjectHistory;
class RyxServer;
struct ShipEngines;

/// Builds, audits and, when asked, uploads a resolved store plan, reporting its events.
using ShipPipeline = std::function<base::Task<talvo_core::ShipResult>(
    talvo_core::StoreBuildPlan, const talvo_core::ShipDeps&, talvo_core::ShipEvents, bool upload)>;

class CorvaneController final : public base::ChangeNotifier {
public:
    static constexpr const char* kLastOpenKey = "corvane.last_open.v1";
    static constexpr std::size_t kCachedSessions = 4;
    static constexpr std::size_t kRecentApps = 6;

    /// Makes the project history of an app folder, with the history store of a linked app.
    using HistoryFactory =
        std::function<std::shared_ptr<ProjectHistory>(const std::string& dir, std::optional<std::string> gitDir)>;

    struct Parts {
        Parts();
        ~Parts();
        Parts(Parts&&) noexcept;
        Parts& operator=(Parts&&) noexcept;

        std::unique_ptr<Ledger> ledger;
        std::unique_ptr<talvo_core::FileSecretStore> secrets;
        std::unique_ptr<AppLibrary> library;
        base::Preferences* preferences = nullptr;
        HistoryFactory history;     ///< none: git through the process runner
        FolderWatch::Factory watch; ///< none: the system's folder watch
        bool watchOutside = true;
        std::shared_ptr<ReleaseStores> releaseStores; ///< none: the store clients
        /// Builds, audits and uploads a resolved plan; none: the store's ship pipeline.
        ShipPipeline shipPipeline;
        /// The development sync key of an app id; none: there is none, with the sentence why.
        talvo_core::SyncKeyFunction devSyncKey;
        /// The store guide's probes by step; none: the four probes, none of which can tell yet.
        std::vector<std::pair<std::string, StoreGuide::Probe>> storeProbes;
        std::shared_ptr<StoreSetupFiles> storeSetup; ///< none: the store setup record in the home folder
        /// Where the store work sends its requests; tests point them at loopback fakes.
        talvo_core::KeyCheckEndpoints storeEndpoints;
        std::string pagesBase;            ///< the app pages service; empty: the family's web service
        CredentialTools credentialTools;  ///< empty members: the real tools
        std::function<std::string()> now; ///< the time as ISO 8601; none: the system clock
        std::string home;                 ///< none: the user's home folder
    };

    /// The last-open record: the app and the file open in its editor.
    struct LastOpen {
        std::string app;
        std::optional<std::string> file;
        bool operator==(const LastOpen&) const = default;
    };

    /// Opens the ledger "corvane.db" in the application-support folder, the secret store and the
    /// library in the Documents folder, reads the ledger and the apps, and the last-open record.
    static base::Task<std::unique_ptr<CorvaneController>> bootstrap(base::Preferences& preferences);
    explicit CorvaneController(Parts parts);
    ~CorvaneController() override;

    AppLibrary& library() const { return *library_; }
    Ledger& ledger() const { return *ledger_; }
    talvo_core::FileSecretStore& secrets() const { return *secrets_; }
    /// The secret store, or null for a controller made without one.
    talvo_core::FileSecretStore* secretStore() const { return secrets_.get(); }
    /// The store secrets over the secret store, or null for a controller made without one.
    talvo_core::StoreKeys* storeKeys() const { return storeKeys_.get(); }
    EnvDoctor& doctor() const { return *doctor_; }
    talvo_core::DeployReadiness& readiness() const { return *readiness_; }
    /// The system process runner the controller's checks and jobs start their programs through.
    const std::shared_ptr<talvo_core::ProcessRunner>& processRunner() const { return runner_; }
    /// The local server that serves the open app to phones, made on first use.
    RyxServer& phoneServer();
    talvo_core::RunSyncCache& runSyncCache() const { return *runSync_; }
    const std::vector<RyxApp>& apps() const { return apps_; }
    const std::map<std::string, std::string>& entries() const { return entries_; }
    const std::vector<Credential>& credentials() const { return credentials_; }
    const std::vector<Release>& releases() const { return releases_; }
    /// The open session, or none.
    const std::shared_ptr<AppSession>& session() const { return session_; }
    const std::optional<LastOpen>& lastOpen() const { return lastOpen_; }
    /// The ids of the closed sessions kept, oldest first.
    std::vector<std::string> cachedIds() const;

    base::Task<void> refresh();
    base::Task<void> refreshApps();
    void loadLastOpen();
    /// Opens the app the last-open record names; false (and the record forgotten) when it cannot.
    base::Task<bool> reopenLast();
    void forgetOpen();
    void rememberFile(const std::string& path);

    base::Task<std::shared_ptr<AppSession>> openApp(RyxApp app);
    base::Task<void> closeApp();
    /// Work of an opening that waits until the opened app is on screen (its history entry
    /// "Opened …") is handed to `later`, which runs it then; none: it runs as the app opens.
    void setAfterShown(std::function<void(std::function<void()>)> later) { afterShown_ = std::move(later); }
    /// Opens the library app of a folder of the library (or of a file in one); links any other
    /// folder, or a file as a one-file app, and opens it.
    base::Task<std::shared_ptr<AppSession>> openPath(std::string path);
    base::Task<std::shared_ptr<AppSession>> createApp(std::string name, AppLibrary::Files files,
                                                      std::string previewDevice, std::set<std::string> targets,
                                                      bool sample = false);
    base::Task<void> deleteApp(RyxApp app);
    base::Task<std::shared_ptr<AppSession>> duplicateApp(RyxApp app);

    /// At most six apps without repeats: the open one, the cached ones most recently closed first,
    /// then the library's order.
    std::vector<RyxApp> recentApps() const;
    /// A sample named "petBlue" or "Trailhead".
    static bool isFirstSample(const RyxApp& app);

    /// Whether the open app's markup declares a synced database; false without an open app.
    bool appUsesSync() const;
    /// The open app's "app.id" of its talvo.toml; none when empty or without an open app.
    std::optional<std::string> syncAppId() const;
    /// The open app's sync data key beside its talvo.toml; none without a sync app id.
    base::Task<std::optional<talvo_core::SyncDataKeyResult>> syncDataKey();
    /// The "dev" sync key of an app id, for runs on a phone.
    const talvo_core::SyncKeyFunction& devSyncKey() const { return devSyncKey_; }
    /// Whether and how the preview of `app` syncs, asked through the run-sync cache.
    base::Task<talvo_core::RunSync> previewSync(RyxApp app);

    // Shipping and following releases.

    /// The "app.id" of the app's store settings, or none when empty.
    static std::optional<std::string> storeIdOf(const RyxApp& app);
    /// The open app's store id, or none.
    std::optional<std::string> storeId() const;
    /// The open app's store targets: the watch store alone for a watch app, else iOS and Android.
    std::vector<talvo_core::StoreTarget> storeTargets() const;
    /// What stops the open app from shipping to `target`; empty without an open app.
    base::Task<std::vector<talvo_core::PlanProblem>> storeNeeds(talvo_core::StoreTarget target);
    /// What the ship pipeline is given: the players, the store keys, the secret store, the IDE's
    /// plan words and the store engines (made on first use, living as long as the controller).
    talvo_core::ShipDeps shipDeps();
    /// Ships the open app to `target` (builds only unless `upload`) and records the attempt as a
    /// release; none without an open app. An error of the pipeline is recorded as a failed release
    /// and passed on. A `buildNumber` given is built as it is, and no store is asked for one.
    base::Task<std::optional<talvo_core::ShipResult>> ship(talvo_core::StoreTarget target,
                                                           talvo_core::ShipEvents onEvent, bool upload,
                                                           std::optional<std::int64_t> buildNumber = std::nullopt);
    /// Asks the stores about the watched releases and records each change; gives the releases that
    /// went live. One check runs at a time: a call while one runs gets that run's answer.
    base::Task<std::vector<Release>> checkReleases();
    /// The app of the list whose id is the release's project id, or none.
    std::optional<RyxApp> appForRelease(const Release& release) const;
    /// The store page of `release`'s app, or none.
    base::Task<std::optional<std::string>> storeUrlFor(Release release);
    /// The store's last sentence per release id, from the release checks.
    const std::map<std::string, std::string>& storeMessages() const { return storeMessages_; }
    /// When the last release check ended (ISO 8601), or none before the first.
    const std::optional<std::string>& releasesCheckedAt() const { return releasesCheckedAt_; }
    /// The store setup guide with its four detectors, made on first use.
    StoreGuide& storeGuide();

    // Store work for the open app. None of these fails: a missing key, app or id is a sentence.

    /// Registers the open app's store id as an iOS bundle id with Apple.
    base::Task<BundleRegistration> registerBundleId();
    /// The App Review demo password kept for `bundleId`, or none.
    base::Task<std::optional<std::string>> demoPassword(std::string bundleId);
    /// Keeps the demo password of `bundleId` in the secret store; an empty one deletes it.
    base::Task<void> saveDemoPassword(std::string bundleId, std::string password);
    /// The review submitter of `store` ("app_store", else Google Play) for the open app, or why not.
    base::Task<SubmitterFor> storeSubmitter(std::string store);
    /// The listing uploader of `store` for `bundleId` / `applicationId`, or why not.
    base::Task<UploaderFor> listingUploader(std::string store, std::string bundleId, std::string applicationId);
    /// A client of the app pages service.
    talvo_core::AppPagesClient appPages() const;
    /// Publishes the app pages of `draft` and keeps them in the pages file under `root`.
    base::Task<talvo_core::AppPageAnswer> publishAppPages(std::string androidId, std::string root, std::string bundleId,
                                                          talvo_core::AppPageDraft draft);
    /// The secret-store entry of a demo password.
    static std::string demoPasswordEntry(const std::string& bundleId) { return "store.demoPassword." + bundleId; }
    const talvo_core::KeyCheckEndpoints& storeEndpoints() const { return storeEndpoints_; }

    // Store credentials. A secret lives only in the store keys; a ledger row (one per kind) keeps
    // the kind, label, plain fields, the store-key entry's name and the last check. Operations that
    // give text give a finished sentence on failure and none on success.

    /// The first loaded row of `kind`, or none.
    std::optional<Credential> credentialOfKind(CredentialKind kind) const;
    /// Takes over older secrets and mirrors the store keys into rows; never fails.
    base::Task<void> syncStoreKeys();
    /// Stores the secret (none: the stored one) in the store keys, then the row as unchecked.
    base::Task<std::optional<std::string>> saveCredential(base::ValueMap fields, CredentialKind kind,
                                                          std::optional<std::string> secret);
    /// Checks the credential of `kind`; the outcome lands in its row. Nothing without a row.
    base::Task<void> validateCredential(CredentialKind kind);
    base::Task<std::optional<std::string>> makeUploadKey();
    base::Task<std::optional<std::string>> backUpUploadKey(std::string destination);
    /// Whether the store guide records the upload key's copy as made.
    bool uploadKeyBackedUp();
    void markUploadKeyBackedUp();
    /// Signs in with Google until `cancel` fires and keeps the sign-in as the Play credential.
    base::Task<std::optional<std::string>> connectGoogleBySignIn(talvo_core::SignInCancel cancel);
    const CredentialTools& credentialTools() const { return tools_; }
    /// The home folder the upload key lives under.
    const std::string& home() const { return home_; }
    /// The longest field or secret a save takes, in bytes.
    static constexpr std::size_t kLongestCredentialValue = 64 * 1024;

    void dispose();

private:
    /// The store guide's detectors of the steps this computer can see done.
    std::vector<std::pair<std::string, StoreGuide::Probe>> storeDetectors();
    base::Task<std::shared_ptr<AppSession>> openNow(RyxApp app);
    base::Task<void> closeNow();
    /// Runs `body` after every operation queued before it has ended.
    template <typename T>
    base::Task<T> queued(base::Task<T> body);
    void saveLastOpen();
    void setLastOpen(std::optional<LastOpen> record);
    void onSessionChanged();
    /// Stores a copy of `row` with `status`; a valid one is stamped now. A given detail replaces the
    /// row's; a passing check without one clears it; `checking` keeps it.
    base::Task<void> setStatus(Credential row, ValidationStatus status, std::optional<std::string> detail);
    base::Task<void> checkCredential(Credential row);
    base::Task<void> mirrorKey(CredentialKind kind, base::ValueMap fields, std::string secretRef);
    base::Task<std::vector<Release>> checkReleasesNow();
    /// The check `check_` holds: runs `checkReleasesNow` and hands its outcome to the waiters.
    base::Task<void> runReleaseCheck();
    base::Task<void> recordRelease(Release release);

    std::unique_ptr<Ledger> ledger_;
    std::unique_ptr<talvo_core::FileSecretStore> secrets_;
    std::unique_ptr<talvo_core::StoreKeys> storeKeys_;
    std::unique_ptr<AppLibrary> library_;
    base::Preferences* preferences_;
    std::shared_ptr<talvo_core::ProcessRunner> runner_;
    std::unique_ptr<EnvDoctor> doctor_;
    std::unique_ptr<talvo_core::DeployReadiness> readiness_;
    std::unique_ptr<talvo_core::RunSyncCache> runSync_;
    HistoryFactory history_;
    std::function<void(std::function<void()>)> afterShown_;
    FolderWatch::Factory watch_;
    bool watchOutside_;
    std::vector<RyxApp> apps_;
    std::map<std::string, std::string> entries_;
    std::shared_ptr<AppSession> session_;
    base::ListenerHandle sessionListener_;
    std::vector<std::pair<std::string, std::shared_ptr<AppSession>>> closed_;
    std::vector<Credential> credentials_;
    std::vector<Release> releases_;
    std::optional<LastOpen> lastOpen_;
    std::optional<base::Completer<void>> tail_;
    std::shared_ptr<ReleaseStores> releaseStores_;
    ShipPipeline shipPipeline_;
    std::unique_ptr<ShipEngines> shipEngines_;
    std::unique_ptr<RyxServer> phoneServer_;
    std::map<std::string, std::string> storeMessages_;
    std::optional<std::string> releasesCheckedAt_;
    // The running release check lives in the controller, not in a caller's frame, so destroying the
    // controller destroys the check with it instead of leaving it to resume into freed members.
    base::Task<void> check_;
    bool checkingReleases_ = false;
    std::vector<base::Completer<std::vector<Release>>> checkWaiters_;
    talvo_core::SyncKeyFunction devSyncKey_;
    std::vector<std::pair<std::string, StoreGuide::Probe>> storeProbes_;
    std::shared_ptr<StoreSetupFiles> storeSetup_;
    std::unique_ptr<StoreGuide> storeGuide_;
    talvo_core::KeyCheckEndpoints storeEndpoints_;
    std::string pagesBase_;
    CredentialTools tools_;
    std::function<std::string()> now_;
    std::string home_;
    /// The start-up's mirror of the store keys; last, so that it goes first: a controller that
    /// goes away while it runs takes it with it.
    base::Task<void> startSync_;
};

/// The four sample apps of a first run, in the order they are created: desktop, watch, tablet,
/// phone (so the phone sample is the open app at the end).
struct SampleApp {
    const char* kind;
    const char* name;
    const char* previewDevice;
    const char* home;
};
const std::vector<SampleApp>& sampleApps();

} // namespace corvane
