#include "corvane/ui/screens.h"

#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/services/program/first_run.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/store/listing_drafter.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/ui/accounts/credentials_pane.h"
#include "corvane/ui/ai/ai_pane.h"
#include "corvane/ui/apps/app_pages_sheet.h"
#include "corvane/ui/apps/app_settings_pane.h"
#include "corvane/ui/apps/apps_pane.h"
#include "corvane/ui/apps/live_sheet.h"
#include "corvane/ui/deploy/deploy_pane.h"
#include "corvane/ui/deploy/ship_extras.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/feedback/feedback_drawer.h"
#include "corvane/ui/history/history_pane.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/shell_capture.h"
#include "corvane/ui/market/market_pane.h"
#include "corvane/ui/shell/cockpit_shell.h"
#include "corvane/ui/shell/shell_screens.h"
#include "corvane/ui/store/store_forms_sheet.h"
#include "corvane/ui/store/store_guide_pane.h"
#include "corvane/ui/store/store_kit_sheet.h"
#include "corvane/ui/tags/add_component_sheet.h"
#include "talvo_core/src/project/service_address.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/kit/app_pages.h"

#include <filesystem>
#include <string>

namespace corvane {

namespace {

/// The key of a pane that belongs to the open app: a new app's pane starts afresh.
toolkit::KeyPtr appKey(const CorvaneController& controller) {
    return toolkit::makeKey("app-" + controller.session()->app().id);
}

std::shared_ptr<const ShipDoors> shipDoors(CorvaneController& controller);

toolkit::WidgetPtr appScreen(std::string_view id, const ShellPlace& place) {
    CorvaneController& controller = *place.controller;
    const auto& session = controller.session();
    if (id == "build") {
        FirstRun* firstRun = place.firstRun;
        const bool coach = place.firstStart && firstRun && !firstRun->coachDismissed() &&
                           CorvaneController::isFirstSample(session->app());
        return ScreenMark::mark(Screen::build, EditorPane::make({.key = appKey(controller),
                                                                 .controller = &controller,
                                                                 .session = session,
                                                                 .preferences = place.preferences,
                                                                 .ai = place.ai,
                                                                 .showCoach = coach,
                                                                 .onDismissCoach =
                                                                     [firstRun] {
                                                                         if (firstRun)
                                                                             base::spawn(firstRun->dismissCoach(),
                                                                                         "dismiss coach");
                                                                     },
                                                                 .openFeedback = place.openFeedback}));
    }
    if (id == "run" || id == "ship") {
        const bool run = id == "run";
        return ScreenMark::mark(run ? Screen::run : Screen::ship,
                                DeployPane::make({.key = appKey(controller),
                                                  .controller = &controller,
                                                  .mode = run ? DeployMode::run : DeployMode::ship,
                                                  .appName = session->app().name,
                                                  .onNavigate =
                                                      [select = place.select](const std::string& where) {
                                                          if (std::optional<std::string> section =
                                                                  CockpitShell::sectionForPlace(where))
                                                              select(*section);
                                                      },
                                                  .services = place.deployServices,
                                                  .doors = shipDoors(controller)}));
    }
    if (id == "history") {
        return HistoryPane::make({.key = appKey(controller), .session = session, .onMessage = place.say});
    }
    if (id == "settings") {
        return AppSettingsPane::make({.key = appKey(controller),
                                      .controller = &controller,
                                      .session = session,
                                      .onDeleted = [select = place.select] { select("apps"); },
                                      .onDuplicated = [select = place.select] { select("build"); },
                                      .onMessage = place.say});
    }
    return nullptr;
}

toolkit::WidgetPtr screenOf(std::string_view id, const ShellPlace& place) {
    CorvaneController& controller = *place.controller;
    if (controller.session()) {
        if (toolkit::WidgetPtr shown = appScreen(id, place)) return shown;
    }
    if (id == "apps") {
        return AppsPane::make({.controller = &controller,
                               .onOpen = place.openApp,
                               .onMarketplace = [select = place.select] { select("market"); },
                               .onOpenFolder = place.openFolder,
                               .onMessage = place.say});
    }
    if (id == "market") {
        return MarketPane::make({.controller = &controller,
                                 .onOpen = place.openApp,
                                 .site = talvo_core::ServiceAddress::from(place.preferences)});
    }
    if (id == "accounts") return CredentialsPane::make({.controller = &controller});
    if (id == "stores") {
        const bool backup =
            controller.credentialOfKind(CredentialKind::androidKeystore).has_value() &&
            !controller.storeGuide().record("android-key-backup").value_or(talvo_core::SetupStep()).done;
        CorvaneController* c = &controller;
        return ScreenMark::mark(
            Screen::storeGuide,
            StoreGuidePane::make({.key = toolkit::makeKey("stores"),
                                  .guide = &controller.storeGuide(),
                                  .showBackup = backup,
                                  .registerBundle = [c] { return c->registerBundleId(); },
                                  .openAccounts = [select = place.select] { select("accounts"); }}));
    }
    if (id == "ai" && place.ai) return AiPane::make({.key = toolkit::makeKey("ai"), .runtime = place.ai});
    return nullptr;
}

void showLive(toolkit::BuildContext& context, const ShellPlace& place, const Release& release, std::string url,
              std::function<void()> closed) {
    const RyxApp* app = nullptr;
    for (const RyxApp& candidate : place.controller->apps()) {
        if (candidate.id == release.projectId) app = &candidate;
    }
    LiveSheetArgs sheet{.storeUrl = std::move(url)};
    sheet.storeName = release.platform == talvo_core::AppPlatform::ios ? "App Store" : "Google Play";
    if (app) {
        sheet.appName = app->name;
        if (!app->icon.empty()) sheet.iconPath = (std::filesystem::path(app->dir) / app->icon).string();
        sheet.cardFolder = (std::filesystem::path(talvo_core::TalvoToml::rootOf(app->dir)) / "store").string();
    }
    LiveSheet::show(context, std::move(sheet), std::move(closed));
}

/// The store id of the app: its store settings' app id, else the record's bundle id.
std::string bundleIdOf(const RyxApp& app) { return CorvaneController::storeIdOf(app).value_or(app.bundleId); }

void openStoreKit(toolkit::BuildContext& context, CorvaneController& controller, bool review) {
    if (!controller.session()) return;
    const RyxApp app = controller.session()->app();
    std::shared_ptr<ListingDrafter> drafter;
    if (EmbeddedAi::instance().brainReady()) {
        drafter = std::make_shared<ListingDrafter>([](std::string system, std::string prompt, int tokens, double heat) {
            return EmbeddedAi::instance().brainWrite(std::move(system), std::move(prompt), tokens, heat);
        });
    }
    const std::string bundle = bundleIdOf(app);
    CorvaneController* c = &controller;
    StoreKitSheetArgs args{.appFolder = app.dir, .appName = app.name, .icon = app.icon, .entry = app.entry};
    args.drafter = std::move(drafter);
    args.openForReview = review;
    args.loadPassword = [c, bundle] { return c->demoPassword(bundle); };
    args.savePassword = [c, bundle](std::string password) { return c->saveDemoPassword(bundle, std::move(password)); };
    args.submitter = [c](std::string store) { return c->storeSubmitter(std::move(store)); };
    args.uploader = [c, bundle](std::string store) { return c->listingUploader(std::move(store), bundle, bundle); };
    StoreKitSheet::show(context, std::move(args));
}

void openPages(toolkit::BuildContext& context, CorvaneController& controller,
               const std::map<talvo_core::StoreTarget, talvo_core::StoreAuditReport>& audits) {
    if (!controller.session()) return;
    const RyxApp app = controller.session()->app();
    const std::string root = talvo_core::TalvoToml::rootOf(app.dir);
    const talvo_core::AppPagesFile file = talvo_core::AppPagesFile::in(root);
    std::optional<talvo_core::AppPageAnswer> published = file.read().second;
    std::optional<std::string> host;
    if (app.urls.release.find("://") != std::string::npos) {
        host = talvo_core::ServiceAddress::hostOf(app.urls.release);
        if (host->empty() || *host == app.urls.release) host.reset();
    }
    const talvo_core::StoreAuditReport* audit = nullptr;
    for (auto target :
         {talvo_core::StoreTarget::ios, talvo_core::StoreTarget::android, talvo_core::StoreTarget::wear}) {
        if (auto found = audits.find(target); !audit && found != audits.end()) audit = &found->second;
    }
    std::optional<talvo_core::StoreAuditReport> kept;
    if (audit) kept = *audit;
    const std::string name = app.name;
    const std::string folder = app.dir;
    talvo_core::AppPageDraft draft = file.draftOr(
        [&] {
            std::vector<talvo_core::AuditSdk> sdks;
            if (kept) sdks = kept->sdks();
            talvo_core::RyxUse use;
            if (kept) {
                use = kept->use();
            } else {
                try {
                    use = talvo_core::RyxUse::scan(folder);
                } catch (const std::exception&) {
                    // Markup that does not read suggests nothing; the developer fills the draft in.
                }
            }
            return talvo_core::AppPageDraft::suggest(name, use, sdks, host);
        },
        name);
    const std::string bundle = bundleIdOf(app);
    CorvaneController* c = &controller;
    AppPagesSheet::show(
        context, std::move(draft),
        [c, bundle, root](talvo_core::AppPageDraft edited) {
            return c->publishAppPages(bundle, root, bundle, std::move(edited));
        },
        std::move(published));
}

/// The Ship section's doors, to the store kit, the pages sheet and the store forms.
std::shared_ptr<const ShipDoors> shipDoors(CorvaneController& controller) {
    CorvaneController* c = &controller;
    return std::make_shared<const ShipDoors>(ShipDoors{
        .storeKit = [c](toolkit::BuildContext& context, bool review) { openStoreKit(context, *c, review); },
        .pages =
            [c](toolkit::BuildContext& context,
                const std::map<talvo_core::StoreTarget, talvo_core::StoreAuditReport>& audits) {
                openPages(context, *c, audits);
            },
        .storeForms = [](toolkit::BuildContext& context,
                         const talvo_core::StoreAuditReport& report) { StoreFormsSheet::show(context, report); },
    });
}

} // namespace

std::shared_ptr<const ShellScreens> sectionScreens() {
    static const auto screens = std::make_shared<const ShellScreens>(ShellScreens{
        .section = screenOf,
        .drawer =
            [](const ShellPlace& place) {
                return FeedbackDrawer::make({.controller = place.controller,
                                             .capture = [] { return ShellCapture::capture(); },
                                             .preferences = place.preferences,
                                             .onClose = place.closeFeedback});
            },
        .drawerWidth = FeedbackDrawer::kWidth,
        .addComponent =
            [](toolkit::BuildContext& context, std::shared_ptr<UserComponents> components, std::string code) {
                showAddComponentSheet(context, std::move(components), std::move(code));
            },
        .showLive = showLive,
    });
    return screens;
}

} // namespace corvane
