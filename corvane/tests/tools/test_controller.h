#pragma once

// A controller over a temporary library for the IDE's pane tests: the project history records
// without a real git (or, for the history's own views, with it), and no folder is watched.

#include "base/preferences.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/projects/folder_watch.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/services/store/store_setup.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_runner.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

/// Every git command succeeds, so the project history records without a real git.
class QuietGit final : public talvo_core::ProcessRunner {
public:
    base::Task<talvo_core::ProcessRunResult> run(std::string, std::vector<std::string>,
                                                 talvo_core::ProcessOptions) override {
        co_return talvo_core::ProcessRunResult{0, "0000000\n", ""};
    }
    talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, 0);
    }
};

class SilentWatch final : public FolderWatch {};

/// A controller whose library lies in `folder`, with `preferences` and `git` for its histories.
inline std::unique_ptr<CorvaneController>
quietController(const std::filesystem::path& folder, base::Preferences* preferences, std::shared_ptr<QuietGit> git) {
    CorvaneController::Parts parts;
    parts.library = std::make_unique<AppLibrary>((folder / "Talvo Apps").string(), (folder / "support").string());
    parts.preferences = preferences;
    parts.history = [git](const std::string& dir, std::optional<std::string> gitDir) {
        return std::make_shared<ProjectHistory>(dir, gitDir, git);
    };
    parts.watch = [](const std::string&, auto) { return std::make_unique<SilentWatch>(); };
    return std::make_unique<CorvaneController>(std::move(parts));
}

/// A controller whose library lies in `folder`, with `preferences`, whose histories run the real git.
inline std::unique_ptr<CorvaneController> gitController(const std::filesystem::path& folder,
                                                        base::Preferences* preferences) {
    CorvaneController::Parts parts;
    parts.library = std::make_unique<AppLibrary>((folder / "Talvo Apps").string(), (folder / "support").string());
    parts.preferences = preferences;
    parts.history = [](const std::string& dir, std::optional<std::string> gitDir) {
        return std::make_shared<ProjectHistory>(dir, gitDir, std::make_shared<talvo_core::SystemProcessRunner>());
    };
    parts.watch = [](const std::string&, auto) { return std::make_unique<SilentWatch>(); };
    return std::make_unique<CorvaneController>(std::move(parts));
}

/// The parts of a controller whose library, ledger, secret store and store setup record lie in
/// `folder`, its histories recorded through `git` and nothing watched; the caller adds the rest.
inline CorvaneController::Parts ledgerParts(const std::filesystem::path& folder, base::Preferences* preferences,
                                            std::shared_ptr<QuietGit> git = std::make_shared<QuietGit>()) {
    CorvaneController::Parts parts;
    parts.library = std::make_unique<AppLibrary>((folder / "Talvo Apps").string(), (folder / "support").string());
    parts.ledger = base::runTask(Ledger::open((folder / "corvane.db").string()));
    parts.secrets = std::make_unique<talvo_core::FileSecretStore>((folder / "credentials.json").string());
    parts.preferences = preferences;
    parts.watchOutside = false;
    parts.history = [git](const std::string& dir, std::optional<std::string> gitDir) {
        return std::make_shared<ProjectHistory>(dir, gitDir, git);
    };
    parts.watch = [](const std::string&, auto) { return std::make_unique<SilentWatch>(); };
    parts.storeSetup = std::make_shared<StoreSetupFile>((folder / "store-setup.json").string());
    parts.home = folder.string();
    return parts;
}

/// A controller over `ledgerParts`, for the credential panes and operations; the empty members of
/// `tools` are the real ones.
inline std::unique_ptr<CorvaneController>
credentialController(const std::filesystem::path& folder, base::Preferences* preferences, CredentialTools tools = {}) {
    CorvaneController::Parts parts = ledgerParts(folder, preferences);
    parts.credentialTools = std::move(tools);
    return std::make_unique<CorvaneController>(std::move(parts));
}

} // namespace corvane::testing
