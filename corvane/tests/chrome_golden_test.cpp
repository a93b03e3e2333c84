// The chrome's pictures against committed ones in corvane/tests/golden/: the rail expanded,
// folded and with its switcher open, the menu bar with File open, a kit gallery in light, dark
// and halfway through the fade, the four update strips, and both sheets. Set
// CORVANE_UPDATE_GOLDENS=1 to write them anew; the test then fails, so that no picture changes
// unnoticed.

#include "base/preferences.h"
#include "base/tests/test_paths.h"
#include "corvane/services/app_pages.h"
#include "corvane/services/code_actions.h"
#include "corvane/services/edit_spark_settings.h"
#include "corvane/services/updates.h"
#include "corvane/ui/app_menu_bar.h"
#include "corvane/ui/app_pages_sheet.h"
#include "corvane/ui/appearance.h"
#include "corvane/ui/cockpit_nav.h"
#include "corvane/ui/live_sheet.h"
#include "corvane/ui/talvo.h"
#include "corvane/ui/talvo_kit.h"
#include "corvane/ui/update_bar.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::WidgetPtr;

constexpr int kChannelTolerance = 12;
constexpr int kAllowedDifferingPixels = 200;

bool updateRequested() {
    const char* value = std::getenv("CORVANE_UPDATE_GOLDENS");
    return value && std::string(value) == "1";
}

class ChromeGolden : public ::testing::Test {
protected:
    void SetUp() override {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        // The symbol fonts and the bundled text fonts, as the program registers them at start.
        static const bool registered = toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir()).ok();
        ASSERT_TRUE(registered);
        Talvo::setColors(TalvoColors::dark());
    }
    void TearDown() override {
        talvoapps::IconFontTable::setFontDirectory({});
        Talvo::setColors(TalvoColors::dark());
    }

    void show(toolkit::HeadlessHost& host, WidgetPtr page) {
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = toolkit::Container::make({.color = Talvo::bg(), .child = page})})));
        host.pump(500ms);
    }

    void check(toolkit::HeadlessHost& host, const std::string& name) {
        SCOPED_TRACE(name);
        toolkit::Image frame = host.renderToImage();
        ASSERT_FALSE(frame.isNull());
        const std::string path = std::string(base::testing::sourceDir()) + "/corvane/tests/golden/" + name + ".png";
        if (updateRequested() || !std::filesystem::exists(path)) {
            ASSERT_TRUE(frame.writePng(path).ok());
            ADD_FAILURE() << "wrote " << path << "; look at it and commit it, then run again without CORVANE_UPDATE_GOLDENS";
            return;
        }
        auto golden = toolkit::Image::loadFile(path);
        ASSERT_TRUE(golden.ok()) << golden.error().message;
        const toolkit::ImageDifference difference = toolkit::compareImages(frame, *golden, kChannelTolerance);
        if (difference.differingPixels <= kAllowedDifferingPixels) return;
        const std::string actual = ::testing::TempDir() + name + ".actual.png";
        (void)frame.writePng(actual);
        ADD_FAILURE() << difference.differingPixels << " pixels differ from " << path << " by up to " << difference.maxDelta
                      << "; the picture painted now is in " << actual;
    }

    CockpitNavArgs rail(bool folded) {
        return {
            .items = {{"build", "Build", "construction"},
                      {"run", "Run", "play_arrow"},
                      {"ship", "Ship", "rocket_launch", "1.0"},
                      {"history", "History", "history"},
                      {"settings", "Settings", "settings"},
                      {"market", "Marketplace", "storefront_outlined"}},
            .footerItems = {{"stores", "Stores", "rocket_launch_outlined", "• 3/9 · 1/7"},
                            {"accounts", "Accounts", "person"},
                            {"ai", "AI", "auto_awesome"}},
            .selected = "build",
            .app = NavContext{.appName = "Weather Station",
                              .recentApps = {{"w", "Weather Station"}, {"n", "Notes"}, {"t", "Tide Tables"}}},
            .footer = toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(10),
                                              .child = AppearanceButton::make({.appearance = appearance})}),
            .compactFooter = AppearanceButton::make({.appearance = appearance}),
            .folded = folded,
        };
    }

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

WidgetPtr kitGallery() {
    toolkit::WidgetList cards = {
        TalvoCard::make({.body = toolkit::Column::make({
                             .mainAxisSize = toolkit::MainAxisSize::min,
                             .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                             .children =
                                 {
                                     SectionLabel::make({.text = "Release", .trailing = StatusPill::make({.label = "ready", .kind = PillKind::ok})}),
                                     FieldRow::make({.label = "Bundle id",
                                                     .help = "The id both stores know the app by.",
                                                     .field = TalvoSelect<int>::make({{1, "com.example.weather"}, {2, "com.example.notes"}}, 1,
                                                                                     [](const int&) {})}),
                                     FieldRow::make({.label = "Platform",
                                                     .field = toolkit::Align::make(
                                                         {.alignment = toolkit::Alignment::centerLeft(),
                                                          .child = Choice<int>::make({{1, "iPhone", "smartphone"}, {2, "Android", "android"}}, 2,
                                                                                     [](const int&) {})}),
                                                     .last = true}),
                                 },
                         }),
                         .stripe = Talvo::accent()}),
        toolkit::SizedBox::make({.height = 12}),
        toolkit::Row::make({.children = {StatusPill::make({.label = "warn", .kind = PillKind::warn, .icon = "warning"}),
                                         toolkit::SizedBox::make({.width = 6}),
                                         StatusPill::make({.label = "failed", .kind = PillKind::danger}),
                                         toolkit::SizedBox::make({.width = 6}),
                                         StatusPill::make({.label = "draft", .kind = PillKind::neutral}),
                                         toolkit::SizedBox::make({.width = 6}),
                                         StatusPill::make({.label = "beta", .kind = PillKind::accent}),
                                         toolkit::SizedBox::make({.width = 12}),
                                         toolkit::FilledButton::make({.onPressed = [] {}, .label = "Build"}),
                                         toolkit::SizedBox::make({.width = 6}),
                                         toolkit::FilledButton::make({.label = "Upload"}),
                                         toolkit::SizedBox::make({.width = 6}),
                                         toolkit::OutlinedButton::make({.onPressed = [] {}, .label = "Open"}),
                                         toolkit::TextButton::make({.onPressed = [] {}, .label = "Details"})}}),
        toolkit::SizedBox::make({.height = 12}),
        CommandLine::make({.command = "adb install -r build/app-release.apk"}),
        toolkit::SizedBox::make({.height = 12}),
        toolkit::SizedBox::make({.height = 200,
                                 .child = LogPanel::make({.lines = {"── Android", "$ gradle assembleRelease", "• Compiling 14 screens",
                                                                    "⚠ The icon is smaller than 512 pixels", "✓ Built app-release.apk",
                                                                    "✗ Upload refused: version 3 exists"},
                                                          .title = "Build log",
                                                          .emptyText = "Nothing yet"})}),
    };
    return PaneScaffold::make({.icon = "rocket_launch",
                               .title = "Ship",
                               .subtitle = "Build, sign and upload a release.",
                               .actions = {toolkit::OutlinedButton::make({.onPressed = [] {}, .label = "Guide"})},
                               .body = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                              .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                              .children = std::move(cards)}),
                               .scroll = false});
}

TEST_F(ChromeGolden, KitGalleryLightDarkAndMidFade) {
    struct Sheet {
        const char* name;
        TalvoColors colors;
    };
    for (const Sheet& sheet : {Sheet{"kit_light", TalvoColors::light()}, Sheet{"kit_dark", TalvoColors::dark()},
                               Sheet{"kit_mid_fade", TalvoColors::lerp(TalvoColors::light(), TalvoColors::dark(), 0.5)}}) {
        Talvo::setColors(sheet.colors);
        toolkit::HeadlessHost host({820, 640});
        show(host, kitGallery());
        check(host, sheet.name);
    }
}

TEST_F(ChromeGolden, TheFourUpdateStrips) {
    Updates updates;
    auto updater = std::make_shared<SelfUpdater>();
    updates.setSelfUpdater(updater);
    updates.setNotice("Updated to 2.4", "The preview follows the editor as you type");
    updater->setAppImage("/home/ada/Corvane.AppImage");
    updater->report(UpdatePhase::available, "2.5", "Corvane 2.5 didn't download (connection reset). It tries again tomorrow.");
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
        AppPageDraft draft{.appName = "Weather Station",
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
        show(host, toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(20),
                                           .child = AppPagesSheet::make({.draft = draft,
                                                                         .publish = [](AppPageDraft) -> base::Task<AppPageAnswer> { co_return AppPageAnswer{}; },
                                                                         .published = published})}));
        check(host, "app_pages_sheet");
    }
    toolkit::HeadlessHost host({560, 460});
    show(host, toolkit::Center::make({.child = toolkit::Container::make({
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

} // namespace
} // namespace corvane
