#include "corvane/ui/screens.h"

#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/services/program/first_run.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/ui/accounts/credentials_pane.h"
#include "corvane/ui/ai/ai_pane.h"
#include "corvane/ui/apps/app_settings_pane.h"
#include "corvane/ui/apps/apps_pane.h"
#include "corvane/ui/apps/live_sheet.h"
#include "corvane/ui/deploy/deploy_pane.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/feedback/feedback_drawer.h"
#include "corvane/ui/history/history_pane.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/shell_capture.h"
#include "corvane/ui/market/market_pane.h"
#include "corvane/ui/shell/cockpit_shell.h"
#include "corvane/ui/shell/shell_screens.h"
#include "corvane/ui/store/store_guide_pane.h"
#include "corvane/ui/tags/add_component_sheet.h"
#include "talvo_core/src/project/service_address.h"
#include "talvo_core/src/project/talvo_toml.h"

#include <filesystem>
#include <string>

namespace corvane {

namespace {

/// The key of a pane that belongs to the open app: a new app's pane starts afresh.
toolkit::KeyPtr appKey(const CorvaneController& controller) {
    return toolkit::makeKey("app-" + controller.session()->app().id);
}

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
                                                  .services = place.deployServices}));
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
