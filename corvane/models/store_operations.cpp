// CorvaneController's store work for the open app: the store guide's detectors, registering the
// bundle id with Apple, the App Review demo password in the secret store, and the review
// submitters, listing uploaders and app-pages client built over the store keys. Every answer that
// cannot be given is a sentence in the record, never an error.

#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/store/store_settings.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/install_id.h"
#include "talvo_core/src/project/service_address.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/src/store/kit/store_app_info.h"
#include "talvo_core/src/store/listings/asc_listing.h"
#include "talvo_core/src/store/listings/play_listing.h"
#include "talvo_core/src/store/review/asc_submit.h"
#include "talvo_core/src/store/review/play_submit.h"

#include <glib.h>

#include <exception>

namespace corvane {

namespace {

constexpr const char* kConnectAppStore = "Connect App Store under Accounts first.";
constexpr const char* kConnectPlay = "Connect Google Play under Accounts first.";
constexpr const char* kNoBundleId = "This app has no bundle ID yet (its settings).";
constexpr const char* kNoApplicationId = "This app has no application ID yet (its settings).";
constexpr const char* kDemoPasswordVariable = "TALVO_DEMO_PASSWORD";

bool credentialValid(const std::optional<Credential>& row) { return row && row->status == ValidationStatus::valid; }

// The detectors run as free coroutines given what they read, so no capturing lambda outlives its call.

base::Task<std::optional<bool>> appleConnected(talvo_core::StoreKeys* keys, std::optional<Credential> row) {
    if (!keys) co_return false;
    std::optional<talvo_core::AscCredentials> key = co_await keys->apple();
    co_return key.has_value() && credentialValid(row);
}

base::Task<std::optional<bool>> playConnected(talvo_core::StoreKeys* keys, std::optional<Credential> row,
                                              talvo_core::PlayTokenOptions options) {
    if (!keys) co_return false;
    std::unique_ptr<talvo_core::PlayTokenSource> tokens = co_await talvo_core::playTokens(*keys, options);
    co_return tokens != nullptr&& credentialValid(row);
}

base::Task<std::optional<bool>> appleHasApp(talvo_core::StoreKeys* keys, std::optional<std::string> storeId,
                                            std::string ascBase) {
    if (!keys || !storeId) co_return std::nullopt;
    try {
        std::optional<talvo_core::AscCredentials> key = co_await keys->apple();
        if (!key) co_return std::nullopt;
        talvo_core::AscClient client(*key, ascBase);
        std::optional<std::string> id = co_await client.appIdFor(*storeId);
        co_return id.has_value();
    } catch (const std::exception& error) {
        base::log("Stores", std::string("App Store Connect did not say whether the app exists: ") + error.what());
        co_return std::nullopt;
    }
}

base::Task<std::optional<bool>> playHasApp(talvo_core::StoreKeys* keys, std::optional<std::string> storeId,
                                           talvo_core::KeyCheckEndpoints endpoints) {
    if (!keys || !storeId) co_return std::nullopt;
    std::optional<std::string> json = co_await keys->google();
    if (!json) co_return std::nullopt;
    talvo_core::KeyCheck check = co_await talvo_core::checkGoogle(*json, *storeId, std::move(endpoints));
    if (check.ok) co_return true;
    if (check.status == 404) co_return false;
    co_return std::nullopt;
}

/// The program's environment, with the demo password under TALVO_DEMO_PASSWORD when one is kept.
talvo_core::StoreAppInfo::Environment environmentWith(const std::optional<std::string>& demoPassword) {
    talvo_core::StoreAppInfo::Environment environment;
    gchar** names = g_listenv();
    for (gchar** name = names; name && *name; ++name) {
        if (const gchar* value = g_getenv(*name)) environment[*name] = value;
    }
    g_strfreev(names);
    if (demoPassword) environment[kDemoPasswordVariable] = *demoPassword;
    return environment;
}

// Records made outside the coroutines: GCC 12 cannot hold a brace list of texts in a coroutine frame.
BundleRegistration notRegistered(std::string message) {
    return BundleRegistration{std::nullopt, std::move(message), false};
}
BundleRegistration registered(const std::string& id) {
    return BundleRegistration{
        id, id + " is registered with Apple and copied. On the New App page, pick it as the Bundle ID.", true};
}
SubmitterFor noSubmitter(const char* why) { return SubmitterFor{nullptr, std::string(why)}; }
SubmitterFor submitterOf(std::shared_ptr<talvo_core::StoreSubmitter> s) {
    return SubmitterFor{std::move(s), std::nullopt};
}
UploaderFor noUploader(const char* why) { return UploaderFor{nullptr, std::string(why)}; }
UploaderFor uploaderOf(std::shared_ptr<talvo_core::ListingUploader> up) {
    return UploaderFor{std::move(up), std::nullopt};
}

/// An export-compliance answer and the setting that gave it.
struct ComplianceAnswer {
    bool nonExempt = false;
    const char* source = "";
};

/// The export-compliance answer: the project's [ios] non_exempt_encryption, else the one given in the
/// store kit's App info (store/app.json "non_exempt_encryption"); none when neither says.
std::optional<ComplianceAnswer> exportCompliance(const talvo_core::TalvoToml& toml) {
    constexpr const char* kProject = "talvo.toml [ios] non_exempt_encryption";
    if (std::optional<std::string> answer = toml.values().trimmed("ios.non_exempt_encryption")) {
        if (*answer == "true") return ComplianceAnswer{true, kProject};
        if (*answer == "false") return ComplianceAnswer{false, kProject};
    }
    try {
        const base::Value given = talvo_core::StoreAppInfo::load(talvo_core::TalvoToml::rootOf(toml.root()))
                                      .values()
                                      .get("non_exempt_encryption");
        if (given.isBool()) return ComplianceAnswer{given.asBool(), "store/app.json non_exempt_encryption"};
    } catch (const std::exception& error) {
        base::log("Stores", std::string("store/app.json gave no export-compliance answer: ") + error.what());
    }
    return std::nullopt;
}

/// A Play submitter or uploader together with the token source it borrows, owned as one.
template <typename Work>
struct WithTokens {
    std::unique_ptr<talvo_core::PlayTokenSource> tokens;
    std::optional<Work> work;
};

} // namespace

std::vector<std::pair<std::string, StoreGuide::Probe>> CorvaneController::storeDetectors() {
    std::vector<std::pair<std::string, StoreGuide::Probe>> probes;
    probes.emplace_back("apple-connect", [this] {
        return appleConnected(storeKeys_.get(), credentialOfKind(CredentialKind::ascApiKey));
    });
    probes.emplace_back("play-connect", [this] {
        return playConnected(storeKeys_.get(), credentialOfKind(CredentialKind::playServiceAccount),
                             storeEndpoints_.tokens);
    });
    probes.emplace_back("apple-app", [this] { return appleHasApp(storeKeys_.get(), storeId(), storeEndpoints_.asc); });
    probes.emplace_back("play-app", [this] { return playHasApp(storeKeys_.get(), storeId(), storeEndpoints_); });
    return probes;
}

base::Task<BundleRegistration> CorvaneController::registerBundleId() {
    std::optional<talvo_core::AscCredentials> key;
    if (storeKeys_) key = co_await storeKeys_->apple();
    if (!key) co_return notRegistered("Connect App Store first, in Accounts.");
    std::optional<std::string> id = storeId();
    if (!session_ || !id) co_return notRegistered("Open your app first: its bundle ID is in its Settings.");
    const std::string name = storeTomlOf(session_->app()).values().trimmed("app.name").value_or(session_->app().name);
    std::string failure;
    try {
        talvo_core::AscClient client(*key, storeEndpoints_.asc);
        co_await client.registerBundleId(*id, name);
        co_return registered(*id);
    } catch (const talvo_core::AscError& error) {
        failure = "Apple didn't register " + *id + ": " + error.detail();
    } catch (const std::exception& error) {
        failure = std::string("Apple could not be reached (") + error.what() + "). Try again.";
    }
    co_return notRegistered(std::move(failure));
}

base::Task<std::optional<std::string>> CorvaneController::demoPassword(std::string bundleId) {
    if (!secrets_ || bundleId.empty()) co_return std::nullopt;
    co_return co_await secrets_->get(demoPasswordEntry(bundleId));
}

base::Task<void> CorvaneController::saveDemoPassword(std::string bundleId, std::string password) {
    if (!secrets_) throw base::Exception("This computer has no secret store for the demo password.");
    if (password.empty()) {
        co_await secrets_->remove(demoPasswordEntry(bundleId));
    } else {
        co_await secrets_->put(demoPasswordEntry(bundleId), std::move(password));
    }
}

base::Task<SubmitterFor> CorvaneController::storeSubmitter(std::string store) {
    std::optional<std::string> id = storeId();
    if (!session_ || !id) co_return noSubmitter(kNoBundleId);
    const talvo_core::TalvoToml toml = storeTomlOf(session_->app());
    if (store == kAppStoreWord) {
        std::optional<talvo_core::AscCredentials> key;
        if (storeKeys_) key = co_await storeKeys_->apple();
        if (!key) co_return noSubmitter(kConnectAppStore);
        const std::optional<ComplianceAnswer> answer = exportCompliance(toml);
        std::optional<bool> encryption;
        if (answer) encryption = answer->nonExempt;
        auto submitter =
            std::make_shared<talvo_core::AscSubmit>(talvo_core::AscClient(*key, storeEndpoints_.asc), *id,
                                                    toml.values().trimmed("app.version").value_or("1.0.0"), encryption);
        if (answer) submitter->setAnswerSource(answer->source);
        co_return submitterOf(std::move(submitter));
    }
    std::unique_ptr<talvo_core::PlayTokenSource> tokens;
    if (storeKeys_) tokens = co_await talvo_core::playTokens(*storeKeys_, storeEndpoints_.tokens);
    if (!tokens) co_return noSubmitter(kConnectPlay);
    auto owned = std::make_shared<WithTokens<talvo_core::PlaySubmit>>();
    owned->tokens = std::move(tokens);
    owned->work.emplace(talvo_core::PlayClient(*owned->tokens, storeEndpoints_.play), *id, "internal");
    co_return submitterOf(std::shared_ptr<talvo_core::StoreSubmitter>(owned, &*owned->work));
}

base::Task<UploaderFor> CorvaneController::listingUploader(std::string store, std::string bundleId,
                                                           std::string applicationId) {
    if (store == kAppStoreWord) {
        std::optional<talvo_core::AscCredentials> key;
        if (storeKeys_) key = co_await storeKeys_->apple();
        if (!key) co_return noUploader(kConnectAppStore);
        if (bundleId.empty()) co_return noUploader(kNoBundleId);
        std::optional<std::string> password = co_await demoPassword(bundleId);
        auto uploader = std::make_shared<talvo_core::AscListing>(talvo_core::AscClient(*key, storeEndpoints_.asc),
                                                                 bundleId, environmentWith(password));
        co_return uploaderOf(std::move(uploader));
    }
    std::unique_ptr<talvo_core::PlayTokenSource> tokens;
    if (storeKeys_) tokens = co_await talvo_core::playTokens(*storeKeys_, storeEndpoints_.tokens);
    if (!tokens) co_return noUploader(kConnectPlay);
    if (applicationId.empty()) co_return noUploader(kNoApplicationId);
    auto owned = std::make_shared<WithTokens<talvo_core::PlayListing>>();
    owned->tokens = std::move(tokens);
    owned->work.emplace(*owned->tokens, applicationId, storeEndpoints_.play);
    co_return uploaderOf(std::shared_ptr<talvo_core::ListingUploader>(owned, &*owned->work));
}

talvo_core::AppPagesClient CorvaneController::appPages() const {
    std::string base = pagesBase_.empty() ? talvo_core::ServiceAddress::current() : pagesBase_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return talvo_core::AppPagesClient(base);
}

base::Task<talvo_core::AppPageAnswer> CorvaneController::publishAppPages(std::string androidId, std::string root,
                                                                         std::string bundleId,
                                                                         talvo_core::AppPageDraft draft) {
    // The service knows this computer's install by its id; it is the account the pages belong to.
    std::string account;
    if (secrets_) account = co_await talvo_core::InstallId(*secrets_).getOrCreate();
    const talvo_core::AppPagesClient client = appPages();
    co_return co_await talvo_core::publishPages(std::move(androidId), std::move(bundleId), client, std::move(draft),
                                                std::move(account), std::move(root));
}

} // namespace corvane
