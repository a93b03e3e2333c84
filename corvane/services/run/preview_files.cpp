#include "corvane/services/run/preview_files.h"

#include "base/files.h"
#include "base/log.h"
#include "corvane/services/ai/project/screen_links.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/services/store/store_settings.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/project/run_sync.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;
using talvo_core::PreviewKind;
using talvo_core::PreviewRun;

struct SyncIdentity {
    std::optional<std::string> appId;
    std::optional<std::string> syncKey;
    std::optional<std::string> dataKey;
    bool operator==(const SyncIdentity&) const = default;
};

// The preview's process-wide state: the one loopback server, the address it served last, and the
// sync identity with the pane that owns it.
struct Shared {
    std::unique_ptr<RyxServer> server;
    std::string lastServed;
    std::optional<SyncIdentity> identity;
    const PreviewFiles* owner = nullptr;
};

Shared& shared() {
    static Shared state;
    return state;
}

/// The preview's sync identity as the app database reads it, the host's three texts; none clears
/// them.
void supplyIdentity(const std::optional<SyncIdentity>& identity) {
    talvoapps::RyxDatabase::SyncIdentityTexts& texts = talvoapps::RyxDatabase::syncIdentityTexts();
    texts.hostAppId = identity ? identity->appId : std::nullopt;
    texts.hostSyncKey = identity ? identity->syncKey : std::nullopt;
    texts.hostDataKeyStamp = identity ? identity->dataKey : std::nullopt;
}

/// "&", "<" and the double quote escaped, in that order; nothing else.
std::string escapeText(const std::string& text) {
    const std::string quoted = talvo_core::quotedAttributeValue(text);
    return quoted.substr(1, quoted.size() - 2);
}

/// Writes `text` into `folder`/`path`, making its parent folders; throws with the reason.
void writeInto(const std::string& folder, const std::string& path, const std::string& text) {
    const fs::path target = fs::path(folder) / path;
    if (base::Status made = base::ensureDirectory(target.parent_path()); !made.ok())
        throw base::Exception(made.error().message);
    if (base::Status written = base::writeFile(target, text); !written.ok())
        throw base::Exception(written.error().message);
}

/// Whether `path` names a file inside `folder` (no absolute path, no step out).
bool staysInside(const std::string& path) {
    const fs::path normal = fs::path(path).lexically_normal();
    return !normal.empty() && !normal.is_absolute() && *normal.begin() != "..";
}

std::size_t filesUnder(const std::string& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file(error)) ++count;
    return count;
}

} // namespace

PreviewFiles::PreviewFiles(Hooks hooks, const MirrorTexts& workspace)
    : hooks_(std::move(hooks)), workspace_(workspace) {
    for (const auto& [path, text] : workspace) taken_[path] = text;
}

PreviewFiles::~PreviewFiles() { forget(); }

void PreviewFiles::forget() {
    offerTimer_.cancel();
    hooks_ = {};
    alive_ = std::make_shared<bool>(true); // tasks waiting on the old handle stop where they are
    Shared& state = shared();
    if (state.owner == this) {
        state.owner = nullptr;
        state.identity.reset();
        supplyIdentity(std::nullopt);
    }
}

bool PreviewFiles::shown() const { return !hooks_.shown || hooks_.shown(); }

void PreviewFiles::change(const std::function<void()>& fn) {
    if (hooks_.change) return hooks_.change(fn);
    fn();
}

bool PreviewFiles::runsFiles() const {
    if (hooks_.runsFiles) return hooks_.runsFiles();
    return run_ && run_->kind == PreviewKind::files && entryText_ && filesFolder_;
}

std::optional<std::string> PreviewFiles::appId() const {
    const std::optional<RyxApp> app = hooks_.app ? hooks_.app() : std::nullopt;
    if (!app) return std::nullopt;
    return app->id;
}

RyxServer& PreviewFiles::previewServer() {
    Shared& state = shared();
    if (!state.server) state.server = std::make_unique<RyxServer>();
    return *state.server;
}

const std::string& PreviewFiles::lastServedAddress() { return shared().lastServed; }

std::optional<std::string> PreviewFiles::taken(const std::string& path) const {
    auto found = taken_.find(path);
    if (found == taken_.end()) return std::nullopt;
    return found->second;
}

// ---- the folders -------------------------------------------------------------------------------

base::Task<void> PreviewFiles::syncPreviewDir(MirrorTexts workspace) {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t number = ++syncsStarted_;
    workspace_ = workspace;
    const std::optional<RyxApp> app = hooks_.app ? hooks_.app() : std::nullopt;
    const std::size_t paths = workspace.size();
    std::optional<std::string> failure;
    try {
        std::optional<std::string> id = app ? std::optional<std::string>(app->id) : std::nullopt;
        std::optional<std::string> appFolder = app ? std::optional<std::string>(app->dir) : std::nullopt;
        base::Task<std::string> mirroring =
            PreviewMirror::mirrorFiles(std::move(workspace), std::move(id), std::move(appFolder));
        const std::string mirror = co_await std::move(mirroring);
        if (alive.expired()) co_return;
        if (!runsFiles()) talvoapps::NetworkManager::filesFolder = mirror;
        if (shown()) {
            planRun(workspace_);
            base::Task<void> filling = syncFilesDir(workspace_);
            co_await std::move(filling);
            if (alive.expired()) co_return;
            const std::optional<std::pair<std::string, std::string>> open =
                hooks_.openText ? hooks_.openText() : std::nullopt;
            // A sync begun before the page was asked for leaves it to the one begun after: the
            // files it put in the folder may lack the page.
            std::optional<std::string> page;
            if (number > pageAfter_) page = std::exchange(page_, std::nullopt);
            if (page && showable(*page)) setShownPage(std::move(page));
            else if (shownPage_ && (!open || open->first != *shownPage_)) setShownPage(std::nullopt);
        }
        base::Task<std::string> serving = servePreview(mirror);
        co_await std::move(serving);
        base::logLine(std::string(PreviewMirror::kLogLead) + "serving " + std::to_string(filesUnder(mirror)) +
                      " file(s) (" + std::to_string(paths) + " RYX) from " + mirror);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure || alive.expired()) co_return;
    base::logLine(std::string(PreviewMirror::kLogLead) + "file-serving failed: " + *failure);
    if (shown() && !filesFolder_ && run_ && run_->kind == PreviewKind::files)
        change([&] {
            filesFolder_ = run_->folder;
            notePlan();
        });
}

base::Task<std::string> PreviewFiles::servePreview(std::string folder) {
    RyxServer& server = previewServer();
    if (server.root() != folder) {
        base::Task<void> starting = server.start(folder, RyxServer::Reach::loopbackOnly);
        co_await std::move(starting);
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port().value_or(0)) + "/";
    Shared& state = shared();
    if (!talvoapps::NetworkManager::runningFromFiles &&
        (talvoapps::NetworkManager::baseUrl.empty() || talvoapps::NetworkManager::baseUrl == state.lastServed))
        talvoapps::NetworkManager::setBaseUrl(address);
    state.lastServed = address;
    co_return address;
}

void PreviewFiles::planRun(const MirrorTexts& workspace) {
    plan(workspace);
    notePlan();
}

void PreviewFiles::plan(const MirrorTexts& workspace) {
    workspace_ = workspace;
    const std::optional<RyxApp> app = hooks_.app ? hooks_.app() : std::nullopt;
    if (!app) {
        run_.reset();
        return;
    }
    PreviewRun next = app->only ? talvo_core::previewRunOfFile((fs::path(app->dir) / *app->only).string())
                                : talvo_core::previewRun(app->dir, app->entry, storeTomlOf(*app).values());
    if (!run_ || run_->target != next.target) entryText_.reset();
    run_ = std::move(next);
    if (run_->kind != PreviewKind::files) return;
    if (!filesFolder_ && run_->serverScreens.empty()) filesFolder_ = run_->folder;
    if (entryText_) return;
    for (const auto& [path, text] : workspace)
        if (run_->target && path == *run_->target) entryText_ = text;
}

base::Task<void> PreviewFiles::syncFilesDir(MirrorTexts workspace) {
    if (!run_ || run_->kind != PreviewKind::files || run_->singleFile) co_return;
    std::weak_ptr<bool> alive = alive_;
    const std::optional<RyxApp> app = hooks_.app ? hooks_.app() : std::nullopt;
    const std::optional<std::string> id = appId();
    const PreviewRun run = *run_;
    if (filesFolderMade_ && filesFolder_) {
        const std::string folder = *filesFolder_;
        const std::optional<std::string> appFolder = app ? std::optional<std::string>(app->dir) : std::nullopt;
        auto added = std::make_shared<std::vector<std::string>>();
        base::Task<void> topping = PreviewMirror::forApp(id, [folder, workspace, appFolder, run, added] {
            for (const auto& [path, text] : workspace) {
                std::error_code error;
                if (!staysInside(path) || fs::exists(fs::path(folder) / path, error)) continue;
                writeInto(folder, path, normalizeScreenLinks(text));
                added->push_back(path);
            }
            if (appFolder) PreviewMirror::mirrorAssets(*appFolder, folder);
            standIns(folder, run);
        });
        co_await std::move(topping);
        // The entry was rendered before a file it names (its user tags, an include) was there:
        // the app starts again, now with that file. A new file nobody names changes nothing.
        if (alive.expired() || !shown() || !entryText_ || talvoapps::NetworkManager::filesFolder != folder) co_return;
        const bool named = std::any_of(added->begin(), added->end(), [&](const std::string& path) {
            return (!run.target || path != *run.target) && entryText_->find(path) != std::string::npos;
        });
        if (named && hooks_.restartPreview) hooks_.restartPreview();
        co_return;
    }
    MirrorTexts texts;
    for (const auto& [path, text] : workspace) {
        auto kept = taken_.find(path);
        texts.emplace_back(path, kept != taken_.end() ? kept->second : text);
    }
    std::optional<std::string> appFolder = app ? std::optional<std::string>(app->dir) : std::nullopt;
    base::Task<std::string> mirroring =
        PreviewMirror::mirrorFiles(std::move(texts), id, std::move(appFolder), PreviewFolder::files);
    const std::string folder = co_await std::move(mirroring);
    base::Task<void> placing = PreviewMirror::forApp(id, [folder, run] { standIns(folder, run); });
    co_await std::move(placing);
    if (alive.expired() || !shown()) co_return;
    change([&] {
        filesFolder_ = folder;
        filesFolderMade_ = true;
        notePlan();
    });
}

void PreviewFiles::standIns(const std::string& folder, const PreviewRun& run) {
    const std::string folderName = fs::path(run.folder).lexically_normal().filename().string();
    for (const std::string& screen : run.serverScreens) {
        std::error_code error;
        if (!staysInside(screen) || fs::exists(fs::path(folder) / screen, error)) continue;
        writeInto(folder, screen, standInText(folderName, screen));
    }
}

std::string PreviewFiles::standInText(const std::string& folderName, const std::string& screen) {
    return "<column style=\"p-24 gap-8 items-center justify-center\">"
           "<icon name=\"cloud\" style=\"text-gray-500\" size=\"32\"/>"
           "<text style=\"text-gray-600 font-sm text-center\">" +
           escapeText(talvo_core::serverScreenWords(folderName, screen)) + "</text></column>";
}

// ---- taking texts ------------------------------------------------------------------------------

void PreviewFiles::offerToPreview(const std::string& path, const std::string& text,
                                  const talvo_core::RyxReport& report) {
    if (!run_ || run_->kind != PreviewKind::files || !path.ends_with(".ryx")) return;
    offerTimer_.cancel();
    // A text undo or redo put back is one the developer had whole: the preview shows it even with
    // an error, so it never shows a text the editor no longer holds.
    const bool whole = putBack_ && putBack_->first == path && putBack_->second == text;
    if (report.errors() > 0 && !whole) return;
    const std::size_t count = report.problems().size();
    auto recorded = counts_.find(path);
    if (whole || recorded == counts_.end() || recorded->second >= count) return take(path, text, count);
    std::weak_ptr<bool> alive = alive_;
    offerTimer_ = base::Timer::once(kOfferDelay, [this, alive, path, text, count] {
        if (alive.expired() || !shown()) return;
        const auto open = hooks_.openText ? hooks_.openText() : std::nullopt;
        if (!open || open->first != path || open->second != text) return;
        take(path, text, count);
    });
}

void PreviewFiles::take(const std::string& path, const std::string& text, std::size_t count) {
    counts_[path] = count;
    base::spawn(takeIntoPreview(path, text), "PreviewFiles.take");
}

base::Task<void> PreviewFiles::takeIntoPreview(std::string path, std::string text) {
    struct Running {
        std::shared_ptr<int> count;
        explicit Running(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
        ~Running() { --*count; }
    } running(takesRunning_);
    if (!run_) co_return;
    if (run_->target && path == *run_->target) {
        if (entryText_ != text)
            change([&] {
                entryText_ = text;
                notePlan();
            });
        co_return;
    }
    if (!filesFolder_ || !filesFolderMade_ || taken(path) == text || !staysInside(path)) co_return;
    std::weak_ptr<bool> alive = alive_;
    const std::string folder = *filesFolder_;
    // Recorded only once the file holds the text: a failed write is tried again at the next offer.
    base::Task<void> writing =
        PreviewMirror::forApp(appId(), [folder, path, text] { writeInto(folder, path, normalizeScreenLinks(text)); });
    co_await std::move(writing);
    if (alive.expired()) co_return;
    taken_[path] = text;
    if (shownPage_ == path && shown()) change([&] { notePlan(); });
    if (!shown() || talvoapps::NetworkManager::filesFolder != folder) co_return;
    base::Task<int> reloading = hooks_.refetch ? hooks_.refetch(path) : talvoapps::NavigationManager::refetch(path);
    co_await std::move(reloading);
}

bool PreviewFiles::showable(const std::string& path) const {
    if (!run_ || run_->kind != PreviewKind::files || run_->singleFile || (run_->target && path == *run_->target))
        return false;
    if (!filesFolder_ || !filesFolderMade_ || !staysInside(path) || !runsFiles()) return false;
    std::error_code error;
    return fs::is_regular_file(fs::path(*filesFolder_) / path, error);
}

void PreviewFiles::setShownPage(std::optional<std::string> path) {
    if (path == shownPage_) return;
    change([&] {
        shownPage_ = std::move(path);
        notePlan();
    });
}

std::optional<std::string> PreviewFiles::shownPageText() const {
    if (!shownPage_) return std::nullopt;
    if (std::optional<std::string> text = taken(*shownPage_)) return text;
    for (const auto& [path, text] : workspace_)
        if (path == *shownPage_) return text;
    return std::nullopt;
}

// ---- the sync identity -------------------------------------------------------------------------

base::Task<void> PreviewFiles::previewSync() {
    const std::optional<RyxApp> app = hooks_.app ? hooks_.app() : std::nullopt;
    if (!app) co_return;
    std::weak_ptr<bool> alive = alive_;
    const MirrorTexts texts = hooks_.appTexts ? hooks_.appTexts() : MirrorTexts();
    const bool usesSync = std::any_of(texts.begin(), texts.end(),
                                      [](const auto& entry) { return talvo_core::ryxTextUsesSync(entry.second); });
    if (!usesSync) {
        if (syncNote_ && shown())
            change([&] {
                syncNote_.reset();
                notePlan();
            });
        co_return;
    }
    if (!hooks_.previewSync) co_return;
    base::Task<talvo_core::RunSync> asking = hooks_.previewSync(*app);
    const talvo_core::RunSync run = co_await std::move(asking);
    if (alive.expired() || !shown()) co_return;
    Shared& state = shared();
    state.owner = this;
    const SyncIdentity identity{run.appId, run.syncKey, run.dataKey};
    if (state.identity != identity) {
        state.identity = identity;
        // Set before the reset: the fresh database chooses its sync identity from them.
        supplyIdentity(identity);
        if (identity.appId && identity.syncKey && identity.dataKey) {
            if (hooks_.resetDatabase) {
                base::Task<void> resetting = hooks_.resetDatabase();
                co_await std::move(resetting);
            } else {
                base::Task<void> resetting = talvoapps::RyxDatabase::resetForScope();
                co_await std::move(resetting);
            }
            if (alive.expired() || !shown()) co_return;
        }
        if (hooks_.restartPreview) hooks_.restartPreview();
    }
    if (run.why != syncNote_)
        change([&] {
            syncNote_ = run.why;
            notePlan();
        });
}

} // namespace corvane
