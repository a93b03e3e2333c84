// The palettes, the appearance setting and its fade, the rail's appearance button and the theme
// made from the palette on screen.

#include "corvane/ui/kit/appearance.h"

#include "base/preferences.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::Brightness;
using toolkit::Color;

// Brightness has two values and cannot be mixed, so it flips at exactly 0.5, while the colour
// channels move gradually. Sampling 0.49 and 0.5 pins the side on which the midpoint falls.
TEST(TalvoColors, LerpSwitchesBrightnessAtTheMidpointAndMixesEveryChannel) {
    const TalvoColors& dark = TalvoColors::dark();
    const TalvoColors& light = TalvoColors::light();
    const TalvoColors before = TalvoColors::lerp(dark, light, 0.49);
    const TalvoColors at = TalvoColors::lerp(dark, light, 0.5);
    EXPECT_EQ(before.brightness, Brightness::dark);
    EXPECT_EQ(at.brightness, Brightness::light);
    // The added 1 rounds a half upwards. Red is (27 + 244 + 1) / 2 = 136, green (28 + 245 + 1) / 2
    // = 137 and blue (30 + 247 + 1) / 2 = 139.
    EXPECT_DOUBLE_EQ(at.lightness, 0.5);
    // bg: 0xFF1B1C1E to 0xFFF4F5F7, halfway.
    EXPECT_EQ(at.bg, Color::fromARGB(255, (0x1B + 0xF4 + 1) / 2, (0x1C + 0xF5 + 1) / 2, (0x1E + 0xF7 + 1) / 2));
    // Alpha moves too: glass is 0xCC… dark and 0xD9… light.
    EXPECT_EQ(TalvoColors::lerp(dark, light, 1).glass, light.glass);
    // At 0 the result must equal the dark palette in full, with no rounding drift, because the
    // fade tests compare whole palettes when a fade is over.
    EXPECT_EQ(TalvoColors::lerp(dark, light, 0), dark);
    EXPECT_EQ(dark.accent, light.accent);
}

// Names are matched with their case, so "Dark" is as unknown as an empty string. A null row stands
// for a setting that was never stored, and these three all load as the system mode.
TEST(Appearance, LoadsExactModeNamesAndFallsBackToSystem) {
    struct Row {
        const char* stored;
        AppearanceMode mode;
    };
    for (const Row& row :
         {Row{"dark", AppearanceMode::dark}, Row{"light", AppearanceMode::light}, Row{"system", AppearanceMode::system},
          Row{"Dark", AppearanceMode::system}, Row{"", AppearanceMode::system}, Row{nullptr, AppearanceMode::system}}) {
        SCOPED_TRACE(row.stored ? row.stored : "(missing)");
        // A new store for each row keeps the value of the previous row from answering for the
        // missing one.
        base::Preferences preferences;
        if (row.stored) (void)preferences.setString("appearance", row.stored);
        EXPECT_EQ(Appearance::load(&preferences)->mode(), row.mode);
        // Loading also installs the result as the shared instance, so both ways of reaching it
        // must agree.
        EXPECT_EQ(Appearance::instance()->mode(), row.mode);
    }
    // The shared instance outlives the loop, while the preferences it was loaded from do not.
    // Dropping it also keeps the last row's mode out of later tests.
    Appearance::resetInstance();
}

TEST(Appearance, SettingTheCurrentModeChangesNothingAndANewModeNotifiesBeforeItIsStored) {
    base::Preferences preferences;
    Appearance appearance(AppearanceMode::dark, &preferences);
    int notified = 0;
    std::string storedWhenNotified = "unset";
    // The listener reads the store from inside the notification. The fallback "unset" shows that
    // nothing had been written by then, which fixes the order as notify first, store second.
    base::ListenerHandle listener(appearance, [&] {
        ++notified;
        storedWhenNotified = preferences.getString("appearance", "unset");
    });
    // Setting the mode that is already current must neither notify nor write, so the key stays
    // absent from the store.
    appearance.set(AppearanceMode::dark);
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(preferences.contains("appearance"));

    appearance.set(AppearanceMode::light);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(storedWhenNotified, "unset");
    EXPECT_EQ(preferences.getString("appearance"), "light");
}

// Mounts a small application that paints the whole screen in the current background. A test can
// then compare the palette held by Talvo with the pixels drawn, and count rebuilds to see whether
// a fade ran.
class Fade : public ::testing::Test {
protected:
    void show(AppearanceMode mode, Brightness platform) {
        appearance = std::make_shared<Appearance>(mode);
        // The platform brightness is set before the first frame, so system mode has the right
        // value to start from and does not need to fade towards it.
        host.setPlatformBrightness(platform);
        host.pumpWidget(TalvoAppearance::make({
            .appearance = appearance,
            .builder =
                [this](toolkit::BuildContext&) {
                    ++builds;
                    // The colour is read during the build, so a palette change reaches the screen
                    // only when this builder runs again.
                    return toolkit::Container::make({.color = Talvo::bg()});
                },
        }));
    }
    Color screenBg() { return host.renderToImage().colorAt(10, 10); }

    toolkit::HeadlessHost host{{40, 40}};
    std::shared_ptr<Appearance> appearance;
    int builds = 0;
};

TEST_F(Fade, SystemModeFollowsTheDesktopFromTheFirstFrameAndFadesWhenItChanges) {
    show(AppearanceMode::system, Brightness::dark);
    EXPECT_EQ(Talvo::colors(), TalvoColors::dark());
    EXPECT_EQ(screenBg(), TalvoColors::dark().bg);

    host.setPlatformBrightness(Brightness::light);
    // 180 ms lands inside the fade, where the palette equals neither end. The further 400 ms
    // carries it past the finish.
    host.pump(180ms);
    EXPECT_NE(Talvo::colors(), TalvoColors::dark());
    EXPECT_NE(Talvo::colors(), TalvoColors::light());
    host.pump(400ms);
    EXPECT_EQ(Talvo::colors(), TalvoColors::light());
    EXPECT_EQ(screenBg(), TalvoColors::light().bg);
}

TEST_F(Fade, AFixedModeIgnoresTheDesktop) {
    show(AppearanceMode::light, Brightness::dark);
    EXPECT_EQ(Talvo::colors(), TalvoColors::light());
    const int before = builds;
    host.setPlatformBrightness(Brightness::light);
    host.pump(100ms);
    // The desktop ends on dark, opposite to the fixed light mode, so a palette that is still light
    // shows that the mode decided and not the desktop.
    host.setPlatformBrightness(Brightness::dark);
    host.pump(400ms);
    EXPECT_EQ(Talvo::colors(), TalvoColors::light());
    EXPECT_LE(builds - before, 2) << "no fade ran";
}

TEST_F(Fade, TurningBackMidwayStartsFromTheMixtureOnScreen) {
    show(AppearanceMode::dark, Brightness::dark);
    appearance->set(AppearanceMode::light);
    // The short frame lets the fade get under way and the next one carries it partway. The two
    // assertions below make sure that the stored colours really are a mixture.
    host.pump(16ms);
    host.pump(100ms);
    const TalvoColors mixture = Talvo::colors();
    ASSERT_NE(mixture, TalvoColors::dark());
    ASSERT_NE(mixture, TalvoColors::light());

    appearance->set(AppearanceMode::dark);
    host.pump(1ms);
    // One frame into the new fade the colours are still next to the mixture, not the light palette.
    const int step = std::abs(Talvo::colors().bg.red() - mixture.bg.red());
    // A new fade that began from the light palette would jump at once. Two levels of red is all
    // the movement that one millisecond may bring.
    EXPECT_LE(step, 2);
    // Light red is 0xF4, or 244, so the red on screen must be below 204, well away from the light
    // end.
    EXPECT_LT(Talvo::colors().bg.red(), TalvoColors::light().bg.red() - 40);
    host.pump(400ms);
    EXPECT_EQ(Talvo::colors(), TalvoColors::dark());
}

TEST_F(Fade, EveryFrameOfAFadeRebuildsTheApplication) {
    show(AppearanceMode::dark, Brightness::dark);
    const int before = builds;
    appearance->set(AppearanceMode::light);
    // Ten frames of 40 ms make 400 ms, enough to finish the fade. At least nine must rebuild,
    // which leaves room for one frame that does not.
    for (int i = 0; i < 10; ++i) host.pump(40ms);
    EXPECT_GE(builds - before, 9);
    EXPECT_EQ(screenBg(), TalvoColors::light().bg);
}

// The modes run in a ring: system, light, dark and back to system. Each tooltip names the current
// mode and the one that a click selects.
TEST(AppearanceButton, TooltipNamesTheModeAndTheNextAndAClickMovesOn) {
    EXPECT_EQ(AppearanceButton::tooltipFor(AppearanceMode::system), "Appearance: System. Click for Light.");
    EXPECT_EQ(AppearanceButton::tooltipFor(AppearanceMode::light), "Appearance: Light. Click for Dark.");
    EXPECT_EQ(AppearanceButton::tooltipFor(AppearanceMode::dark), "Appearance: Dark. Click for System.");

    toolkit::HeadlessHost host{{100, 100}};
    auto appearance = std::make_shared<Appearance>(AppearanceMode::dark);
    host.pumpWidget(AppearanceButton::make({.appearance = appearance}));
    auto tips = toolkit::find::byType<toolkit::Tooltip>(host);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(static_cast<const toolkit::Tooltip&>(tips[0].widget()).args.message,
              "Appearance: Dark. Click for System.");
    auto button = toolkit::find::byKey(host, toolkit::makeKey("nav-appearance"));
    ASSERT_EQ(button.size(), 1u);
    host.tapAt(button[0].rect.center());
    host.pump();
    EXPECT_EQ(appearance->mode(), AppearanceMode::system);
    // The tooltip is looked up again after the click, because the earlier result describes the
    // tree before the mode changed.
    tips = toolkit::find::byType<toolkit::Tooltip>(host);
    EXPECT_EQ(static_cast<const toolkit::Tooltip&>(tips[0].widget()).args.message,
              "Appearance: System. Click for Light.");
}

TEST(TalvoTheme, FollowsThePaletteOfTheMomentAndItsBrightness) {
    // No palette has been set at this point, so the test counts on the dark one being current when
    // it starts. The theme is computed from the palette at the time of the call, not kept up to
    // date afterwards.
    TalvoTheme dark = Talvo::theme();
    EXPECT_EQ(dark.data.colorScheme.onSecondary, Color(0xFF000000));
    EXPECT_EQ(dark.data.colorScheme.primary, TalvoColors::dark().accent);
    EXPECT_EQ(dark.data.textTheme.bodySmall.color, TalvoColors::dark().textMuted);
    EXPECT_EQ(dark.data.textTheme.headlineSmall.fontSize, 20);

    Talvo::setColors(TalvoColors::light());
    TalvoTheme light = Talvo::theme();
    EXPECT_EQ(light.data.colorScheme.onSecondary, Color(0xFFFFFFFF));

    for (const TalvoColors* palette : {&TalvoColors::dark(), &TalvoColors::light()}) {
        Talvo::setColors(*palette);
        const toolkit::ButtonStyle filled = Talvo::theme().buttons.filled;
        // The styles are resolved for the disabled state, where the button has to take the muted
        // pair from the palette in use.
        const toolkit::WidgetStates disabled{toolkit::WidgetState::disabled};
        EXPECT_EQ(filled.backgroundColor.resolve(disabled), palette->raised);
        EXPECT_EQ(filled.foregroundColor.resolve(disabled), palette->textFaint);
    }

    // 0.2 and 0.7 lie on either side of the brightness switch at 0.5. The surfaces must differ, so
    // a theme asked for during a fade follows the mixture.
    Talvo::setColors(TalvoColors::lerp(TalvoColors::dark(), TalvoColors::light(), 0.2));
    const Color early = Talvo::theme().data.colorScheme.surface;
    Talvo::setColors(TalvoColors::lerp(TalvoColors::dark(), TalvoColors::light(), 0.7));
    EXPECT_NE(Talvo::theme().data.colorScheme.surface, early);
}

// A half-full bar under the themed application: the value in `accent`, the track in `raised`.
TEST(TalvoTheme, ProgressBarsShowTheAccentOnTheRaisedTrack) {
    for (const TalvoColors* palette : {&TalvoColors::dark(), &TalvoColors::light()}) {
        // The palette is set before the host builds anything, since the themed application takes
        // its colours from it.
        Talvo::setColors(*palette);
        toolkit::HeadlessHost host({200, 100});
        host.setRoot(Talvo::themed(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = toolkit::SizedBox::make(
                 {.width = 100, .child = toolkit::LinearProgressIndicator::make({.value = 0.5})})})));
        host.pumpFrame();
        const toolkit::Image image = host.renderToImage();
        // The bar starts at the left edge and is 100 wide, so a value of 0.5 fills it up to x =
        // 50. The point at 25 lies in the filled half and the point at 75 on the bare track.
        EXPECT_EQ(image.colorAt(25, 2).value, palette->accent.value);
        EXPECT_EQ(image.colorAt(75, 2).value, palette->raised.value);
    }
}

} // namespace
} // namespace corvane
