// The chrome's pictures against committed ones in corvane/tests/golden/: the rail expanded,
// folded and with its switcher open, the menu bar with File open, a kit gallery in light, dark
// and halfway through the fade, the four update strips, both sheets, and the editor pane with a
// coloured file in light and dark. Set
// CORVANE_UPDATE_GOLDENS=1 to write them anew; the test then fails, so that no picture changes
// unnoticed.

#include "base/preferences.h"
#include "corvane/app/corvane_app.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/terms_agreement.h"
#include "corvane/services/editor/code_actions.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/services/program/updates.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/chrome_pages.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/apps/app_pages_sheet.h"
#include "corvane/ui/apps/live_sheet.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/first_run/splash_screen.h"
#include "corvane/ui/first_run/terms_screen.h"
#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/screens.h"
#include "corvane/ui/shell/app_menu_bar.h"
#include "corvane/ui/shell/cockpit_nav.h"
#include "corvane/ui/shell/cockpit_shell.h"
#include "corvane/ui/shell/update_bar.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::WidgetPtr;

class ChromeGolden : public ::testing::Test {
protected:
    void SetUp() override {
        // The symbol fonts and the bundled text fonts, as the program registers them at start.
        testing::useBundledFonts();
    }
    void TearDown() override { testing::forgetBundledSymbols(); }

    void show(toolkit::HeadlessHost& host, WidgetPtr page) {
        host.pumpWidget(Talvo::themed(
            toolkit::Navigator::make({.home = toolkit::Container::make({.color = Talvo::bg(), .child = page})})));
        host.pump(500ms);
    }

    void check(toolkit::HeadlessHost& host, const std::string& name) { testing::checkGolden(host, name); }

    CockpitNavArgs rail(bool folded) { return testing::sampleRail(appearance, folded); }

    std::shared_ptr<Appearance> appearance = std::make_shared<Appearance>(AppearanceMode::dark);
};

TEST_F(ChromeGolden, RailExpandedFoldedAndWithTheSwitcherOpen) {
    {
        toolkit::HeadlessHost host({320, 560});
        show(host, toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                       .children = {CockpitNav::make(rail(false))}}));
        check(host, "rail_expanded");
        auto header = toolkit::find::byKey(host, toolkit::makeKey("nav-switcher"));
        ASSERT_EQ(header.size(), 1u);
        host.hoverAt(header[0].rect.center());
        host.tapAt(header[0].rect.center());
        host.pump(400ms);
        check(host, "rail_switcher");
    }
    toolkit::HeadlessHost host({120, 560});
    show(host, toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                   .children = {CockpitNav::make(rail(true))}}));
    check(host, "rail_folded");
}

TEST_F(ChromeGolden, MenuBarWithFileOpen) {
    CodeActions code;
    FileActions files;
    files.set([] {}, [] {}, std::vector<RecentEntry>{{"Weather Station", [] {}}, {"Notes", [] {}}});
    files.setAllApps([] {});
    EditSparkSettings sparks;
    Updates updates;
    toolkit::HeadlessHost host({640, 300});
    show(host, AppMenuBar::make({.child = toolkit::SizedBox::make({}),
                                 .hubs = {&code, appearance.get(), &files, &sparks, &updates}}));
    auto title = toolkit::find::text(host, "File");
    ASSERT_FALSE(title.empty());
    host.tapAt(title[0].rect.center());
    host.pump(300ms);
    check(host, "menu_bar_file_open");
}

TEST_F(ChromeGolden, KitGalleryLightDarkAndMidFade) {
    struct Sheet {
        const char* name;
        TalvoColors colors;
    };
    for (const Sheet& sheet :
         {Sheet{"kit_light", TalvoColors::light()}, Sheet{"kit_dark", TalvoColors::dark()},
          Sheet{"kit_mid_fade", TalvoColors::lerp(TalvoColors::light(), TalvoColors::dark(), 0.5)}}) {
        Talvo::setColors(sheet.colors);
        toolkit::HeadlessHost host({820, 640});
        show(host, testing::kitGallery());
        check(host, sheet.name);
    }
}

TEST_F(ChromeGolden, TheFourUpdateStrips) {
    Updates updates;
    auto updater = std::make_shared<SelfUpdater>();
    updates.setSelfUpdater(updater);
    updates.setNotice("Updated to 2.4", "The preview follows the editor as you type");
    updater->setAppImage("/home/ada/Corvane.AppImage");
    updater->report(UpdatePhase::available, "2.5",
                    "Corvane 2.5 didn't download (connection reset). It tries again tomorrow.");
    struct NoEntry final : DesktopEntryService {
        base::Task<void> refresh() override { co_return; }
        bool installed() const override { return false; }
        base::Task<void> install() override { co_return; }
    };
    base::Preferences preferences;
    auto world = UpdateBar::world().scoped({
        .environment = [](std::string_view name) -> std::optional<std::string> {
            if (name == "APPIMAGE") return "/home/ada/Corvane.AppImage";
            return std::nullopt;
        },
        .preferences = &preferences,
        .desktopEntry = [] { return std::make_unique<NoEntry>(); },
        .updates = &updates,
    });
    toolkit::HeadlessHost host({960, 240});
    show(host, toolkit::Align::make({.alignment = toolkit::Alignment::topCenter(), .child = UpdateBar::make({})}));
    check(host, "update_strips");
}

TEST_F(ChromeGolden, BothSheets) {
    {
        toolkit::HeadlessHost host({800, 900});
        AppPageDraft draft{
            .appName = "Weather Station",
            .developerName = "Ada Lovelace",
            .contactEmail = "ada@example.com",
            .supportUrl = "http://weather.example",
            .serverHost = "api.weather.example",
            .data = {{"Email address", {"Accounts", "support"}, {}, false}, {"Photos", {"Uploads"}, {"Printer"}, true}},
            .onDevice = {{"Camera", "Photos stay on the phone"}},
            .security = "Data travels over encrypted connections.",
            .retention = "Until you delete your account."};
        AppPageAnswer published{.ok = true,
                                .privacyUrl = "https://talvoapps.com/p/weather-station/privacy",
                                .supportUrl = "https://talvoapps.com/p/weather-station/support",
                                .isPublic = true};
        show(host, toolkit::Padding::make(
                       {.padding = toolkit::EdgeInsets::all(20),
                        .child = AppPagesSheet::make(
                            {.draft = draft,
                             .publish = [](AppPageDraft) -> base::Task<AppPageAnswer> { co_return AppPageAnswer{}; },
                             .published = published})}));
        check(host, "app_pages_sheet");
    }
    toolkit::HeadlessHost host({560, 460});
    show(host, toolkit::Center::make(
                   {.child = toolkit::Container::make({
                        .padding = toolkit::EdgeInsets::all(24),
                        .decoration = toolkit::BoxDecoration{.color = Talvo::surface(),
                                                             .border = toolkit::Border::all(Talvo::border()),
                                                             .borderRadius = toolkit::BorderRadius::circular(10)},
                        .child = LiveSheet::make({.appName = "Weather Station",
                                                  .storeName = "App Store",
                                                  .storeUrl = "https://apps.apple.com/app/id1",
                                                  .cardFolder = "/nonexistent/store"}),
                    })}));
    check(host, "went_live_sheet");
}

base::Task<bool> neverBoots() {
    base::Completer<bool> never;
    co_return co_await never.task();
}

TEST_F(ChromeGolden, StartScreens) {
    {
        toolkit::HeadlessHost host({1280, 720});
        show(host, SplashScreen::make({.boot = neverBoots}));
        check(host, "splash_first_frame");
    }
    {
        testing::TempFolder home;
        toolkit::HeadlessHost host({1280, 720});
        TermsAgreement agreement(home.string(), "", {}, host.clock());
        show(host, TermsScreen::make({.agreement = &agreement}));
        check(host, "terms");
    }
    toolkit::HeadlessHost host({1280, 720});
    show(host, couldNotStartView("The ledger could not be opened: the folder is read-only."));
    check(host, "could_not_start");
}

/// A controller over an app library in a temporary folder, with its preferences beside it.
struct TempController {
    TempController() {
        CorvaneController::Parts parts;
        parts.library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
        parts.preferences = &preferences;
        parts.watchOutside = false;
        controller = std::make_unique<CorvaneController>(std::move(parts));
    }
    testing::TempFolder temp;
    base::Preferences preferences{temp / "preferences.json"};
    std::unique_ptr<CorvaneController> controller;
};

TEST_F(ChromeGolden, ShellWithPlaceholderPanes) {
    TempController made;
    CorvaneController& controller = *made.controller;
    base::runTask(controller.createApp("petBlue", {{"home.ryx", "<app></app>"}}, "iPhone 15 Pro", {"phone"}, true));
    toolkit::HeadlessHost host({1280, 720});
    show(host, CockpitShell::make({.controller = &controller, .version = "1.4.0+112", .screens = sectionScreens()}));
    check(host, "shell_build");
    base::runTask(controller.closeApp());
}

TEST_F(ChromeGolden, EditorPaneWithAColouredFile) {
    const std::string home = "<app>\n"
                             "  <screen>\n"
                             "    <app-bar title=\"Profile\"></app-bar>\n"
                             "    <main>\n"
                             "      <!-- The card of the signed-in user -->\n"
                             "      <box style=\"p-20 rounded-xl bg-white\" class=\"card\">\n"
                             "        <h1>Good morning</h1>\n"
                             "        <button action=\"get:/profile\" target=\"#card\">Open</button>\n"
                             "      </box>\n"
                             "    </main>\n"
                             "  </screen>\n"
                             "</app>\n";
    for (const TalvoColors* palette : {&TalvoColors::light(), &TalvoColors::dark()}) {
        Talvo::setColors(*palette);
        TempController made;
        CorvaneController& controller = *made.controller;
        base::Preferences& preferences = made.preferences;
        base::runTask(controller.createApp("Profile", {{"home.ryx", home}}, "iPhone 15 Pro", {"phone"}));
        toolkit::HeadlessHost host({1280, 720});
        show(host, EditorPane::make(
                       {.controller = &controller, .session = controller.session(), .preferences = &preferences}));
        check(host, palette == &TalvoColors::light() ? "editor_pane_light" : "editor_pane_dark");
        host.pumpWidget(toolkit::SizedBox::make({}));
        base::runTask(controller.closeApp());
    }
}

} // namespace
} // namespace corvane
