// Sample screens of the layout and text tags, written as an app author would, rendered through
// the first-screen renderer and compared with their committed pictures in `tests/golden/`. Text
// antialiasing may move a little between builds, so a few levels per channel and a small share of
// the pixels may differ. When a screen differs beyond that, the picture painted now is written to
// "golden_actual/" beside the test binary for a person to look at. Set CORVANE_UPDATE_GOLDENS=1
// to write the committed pictures anew; the test then fails so that none changes unnoticed.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "talvoapps/src/controls/element/ryx_keys.h"

#include "base/tests/golden_update.h"
#include "base/tests/test_paths.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

constexpr double kScreenWidth = 393; // logical pixels
constexpr double kHeight = 852;      // logical pixels
constexpr double kPixelRatio = 2;
constexpr int kChannelTolerance = 6;
// Share of the pixels allowed to differ beyond the tolerance: glyph edges that moved.
constexpr double kAllowedDifferingShare = 0.002;

std::filesystem::path goldenFolder() {
    return std::filesystem::path(base::testing::sourceDir()) / "talvoapps" / "tests" / "golden";
}

std::filesystem::path actualFolder() {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path base = error ? std::filesystem::path(::testing::TempDir()) : binary.parent_path();
    return base / "golden_actual";
}

std::string warningLines(const std::vector<RyxWarning>& warnings) {
    std::string lines;
    for (const RyxWarning& warning : warnings) lines += warning.kind + ": " + warning.message + "\n";
    return lines;
}

// Each screen starts from the engine as the program installs it, as every test of this binary does.
class GoldenScreen : public ::testing::TestWithParam<const char*> {};

/// The view a sample is rendered in: a phone by default.
struct GoldenView {
    double width = kScreenWidth;
    double height = kHeight;
    bool dark = false;
    double pixelRatio = kPixelRatio;
};

/// Renders a sample after the taps and compares it with its picture `picture`.png.
void checkScreen(const std::string& name, const std::string& picture, std::vector<std::string> taps = {},
                 std::function<void(toolkit::HeadlessHost&)> before = {}, GoldenView view = {}) {
    const std::filesystem::path markupPath = goldenFolder() / (name + ".ryx");
    const std::filesystem::path picturePath = goldenFolder() / (picture + ".png");

    auto input = readRyxRenderInput(markupPath.string());
    ASSERT_TRUE(input.ok()) << input.error().message;
    auto result = renderRyxScreen(*input, {.width = view.width,
                                           .height = view.height,
                                           .pixelRatio = view.pixelRatio,
                                           .dark = view.dark,
                                           .keepRenderTree = false,
                                           .taps = std::move(taps),
                                           .beforePaint = std::move(before)});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->warnings.empty()) << warningLines(result->warnings);
    const toolkit::Image& frame = result->image;
    ASSERT_EQ(frame.width(), int(view.width * view.pixelRatio));
    ASSERT_EQ(frame.height(), int(view.height * view.pixelRatio));

    if (base::testing::goldensUpdateRequested() || !std::filesystem::exists(picturePath)) {
        ASSERT_TRUE(frame.writePng(picturePath.string()).ok());
        FAIL() << "wrote the picture " << picturePath << "; look at it and commit it, then run again without "
               << "CORVANE_UPDATE_GOLDENS";
    }
    auto golden = toolkit::Image::loadFile(picturePath.string());
    ASSERT_TRUE(golden.ok()) << golden.error().message;
    const toolkit::ImageDifference difference = toolkit::compareImages(frame, *golden, kChannelTolerance);
    const double allowed = kAllowedDifferingShare * frame.width() * frame.height();
    if (difference.differingPixels <= allowed) return;
    std::filesystem::create_directories(actualFolder());
    const std::filesystem::path actual = actualFolder() / (name + ".png");
    (void)frame.writePng(actual.string());
    ADD_FAILURE() << difference.differingPixels << " pixels differ from " << picturePath << " by up to "
                  << difference.maxDelta << "; the screen painted now is in " << actual;
}

TEST_P(GoldenScreen, MatchesItsPictureWithoutAuthorWarnings) { checkScreen(GetParam(), GetParam()); }

// A counter box, text and template labels, a panel shown by "@show" and a row whose gated middle
// child goes away after the first tap and comes back, with its own variable, after the second.
TEST(GoldenTappedScreen, TheCounterFollowsItsTaps) {
    checkScreen("tap_counter", "tap_counter");
    checkScreen("tap_counter", "tap_counter_1", {"Add one"});
    checkScreen("tap_counter", "tap_counter_2", {"Add one", "Add one"});
}

// A destructive confirmation in a bottom sheet over the screen.
TEST(GoldenTappedScreen, ADestructiveConfirmationRisesAsASheet) {
    checkScreen("confirm_sheet", "confirm_sheet", {"Erase all"});
}

// Ring, dot and burst effects half way through, after a tap on each card, and the focus ring on
// the second button after "key:right" moved the focus there from the first.
TEST(GoldenTappedScreen, TapEffectsAndTheFocusRing) {
    checkScreen("tap_effects", "tap_effects", {}, [](toolkit::HeadlessHost& host) {
        for (const char* text : {"Ring", "Dot", "Burst"}) ASSERT_TRUE(tapText(host, text)) << text;
        RyxKeys::press("right");
        host.pump(std::chrono::milliseconds(175));
    });
}

// Form screens in both themes: a sign-up form of every field frame (its invalid field shown after
// a press of its button in the dark picture), a sheet of buttons, and a settings panel of choices.
TEST(GoldenFormScreen, FormsShowInBothThemes) {
    for (const char* name : {"signup_form", "button_sheet", "settings_panel"}) {
        EngineSetup::resetAll();
        checkScreen(name, name);
        EngineSetup::resetAll();
        const bool signup = std::string(name) == "signup_form";
        checkScreen(name, std::string(name) + "_dark",
                    signup ? std::vector<std::string>{"Create account"} : std::vector<std::string>{}, {},
                    {.dark = true});
    }
}

// Collapsible panels of both variants, a stepper of three steps on its second, and a table with
// a caption and a short row, in both themes.
TEST(GoldenFormScreen, PanelsStepperAndTableShowInBothThemes) {
    for (const char* name : {"question_list", "checkout_stepper", "stock_table"}) {
        EngineSetup::resetAll();
        checkScreen(name, name);
        EngineSetup::resetAll();
        checkScreen(name, std::string(name) + "_dark", {}, {}, {.dark = true});
    }
}

// A settings page of menus in both themes: selects with and without a choice, a narrow and an
// expanded dropdown, segmented buttons of labels and icons, and a menu button, also opened.
TEST(GoldenFormScreen, MenusShowInBothThemes) {
    checkScreen("settings_menus", "settings_menus");
    EngineSetup::resetAll();
    checkScreen("settings_menus", "settings_menus_dark", {}, {}, {.dark = true});
    EngineSetup::resetAll();
    checkScreen("settings_menus", "settings_menus_open", {}, [](toolkit::HeadlessHost& host) {
        auto buttons = toolkit::find::byType<toolkit::PopupMenuButton>(host);
        ASSERT_EQ(buttons.size(), 1u);
        host.tapAt(buttons.front().rect.center());
        host.pump(std::chrono::milliseconds(300));
    });
}

// A dock bar: the items hugging their content in the default glass container above the bottom.
TEST(GoldenScaffold, ADockBarFloatsInItsGlassContainer) { checkScreen("dock_bar", "dock_bar"); }

// A navigation rail beside its content on a tablet's landscape screen.
TEST(GoldenScaffold, ARailStandsBesideItsContentOnATablet) {
    checkScreen("navigation_rail", "navigation_rail", {}, {}, {.width = 1024, .height = 768});
}

// Date and time fields in the light and the dark theme.
TEST(GoldenScaffold, PickerFieldsInLightAndDark) {
    checkScreen("picker_fields", "picker_fields");
    checkScreen("picker_fields", "picker_fields_dark", {}, {}, {.dark = true});
}

// A dark screen that colours nothing itself: its text, headings, checkbox label, list tiles and
// icons take the dark theme's white, and the cards' text follows each card's own background.
TEST(GoldenScaffold, DefaultTextAndIconsReadOnADarkPage) {
    checkScreen("dark_defaults", "dark_defaults", {}, {}, {.dark = true});
}

// A tablet's screen drawn at half size, as the preview's frame shows it, and at three device pixels
// a point: the letters keep the spacing they have at full size at both.
TEST(GoldenScaledText, TextKeepsItsSpacingAtHalfAndTripleSize) {
    for (double ratio : {0.5, 3.0}) {
        EngineSetup::resetAll();
        checkScreen("scaled_text", ratio < 1 ? "scaled_text_half" : "scaled_text_triple", {}, {},
                    {.width = 800, .height = 400, .pixelRatio = ratio});
    }
    RyxWarnings::setEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Samples, GoldenScreen,
                         ::testing::Values("profile_card", "settings_list", "dashboard", "article", "carousel", "inbox",
                                           "scaffold_app", "tab_bar", "layout_tags"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace talvoapps
