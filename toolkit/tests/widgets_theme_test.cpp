/*
 * Checks schemes, tones, theme data and the type scale mostly through properties such as contrast,
 * luminance order and growing font sizes, rather than against fixed palettes. The scheme tests
 * derive colours from seeds, and contrast() turns luminances into a ratio for them. The theme data
 * tests hold the single colour fields against the scheme and cover a theme without a tertiary
 * colour. The tests share no state, so their order does not matter.
 */
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace toolkit {
namespace {

// The WCAG contrast ratio: 1 for equal luminances, up to 21 for black on white, (1 + 0.05) / (0 +
// 0.05). Taking max and min makes the order of the arguments irrelevant.
double contrast(Color a, Color b) {
    const double la = a.computeLuminance(), lb = b.computeLuminance();
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ThemeScheme, SeededRolesAreReadableInBothBrightnesses) {
    // The grey seed has no hue and the yellow one is very light, so a scheme that put white ink
    // straight on the seed would fail here.
    for (Color seed : {Color(0xff3f51b5), Color(0xffe91e63), Color(0xff00c853), Color(0xff808080), Color(0xffffff00)}) {
        for (Brightness brightness : {Brightness::light, Brightness::dark}) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << seed.value << (brightness == Brightness::dark ? " dark" : ""));
            const ColorScheme s = ColorScheme::fromSeed(seed, brightness);
            EXPECT_EQ(s.brightness, brightness);
            const std::pair<Color, Color> pairs[] = {
                {s.primary, s.onPrimary},
                {s.primaryContainer, s.onPrimaryContainer},
                {s.secondary, s.onSecondary},
                {s.tertiary, s.onTertiary},
                {s.error, s.onError},
                {s.surface, s.onSurface},
                {s.surfaceContainerHighest, s.onSurfaceVariant},
                {s.inverseSurface, s.onInverseSurface},
            };
            for (const auto& [fill, ink] : pairs) {
                // A translucent colour would mix with what lies behind it, and the ratio below
                // would not describe what is seen.
                EXPECT_TRUE(fill.isOpaque() && ink.isOpaque());
                // 4.5 is the WCAG AA minimum for text of normal size.
                EXPECT_GE(contrast(fill, ink), 4.5) << std::hex << fill.value << " on " << ink.value;
            }
            // Surfaces step away from the page in one direction as they rise.
            const Color containers[] = {s.surfaceContainerLowest, s.surfaceContainerLow, s.surfaceContainer,
                                        s.surfaceContainerHigh, s.surfaceContainerHighest};
            for (size_t i = 1; i < std::size(containers); ++i) {
                const double before = containers[i - 1].computeLuminance(), after = containers[i].computeLuminance();
                // The comparisons are strict, so two neighbouring surfaces of equal luminance fail
                // as well.
                if (brightness == Brightness::light) EXPECT_LT(after, before);
                else EXPECT_GT(after, before);
            }
        }
    }
}

TEST(ThemeScheme, ToneKeepsTheHueAndReachesBlackAndWhite) {
    EXPECT_EQ(toneOf(Color(0xff3f51b5), 0, 48), Color(0xff000000));
    EXPECT_EQ(toneOf(Color(0xff3f51b5), 100, 48), Color(0xffffffff));
    EXPECT_EQ(toneOf(Color(0xff3f51b5), 150, 48), Color(0xffffffff)); // clamped
    const Color blue = toneOf(Color(0xff3f51b5), 50, 48);
    EXPECT_GT(blue.blue(), blue.red());
    EXPECT_GT(blue.blue(), blue.green());
    // With 0 as the last argument the channels must come out equal, leaving no trace of the seed's
    // blue.
    const Color grey = toneOf(Color(0xff3f51b5), 50, 0);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST(ThemeData, KeepsItsSingleColoursInTheSchemeAndHasATertiary) {
    for (const ThemeData& theme : {ThemeData::light(), ThemeData::dark(), ThemeData::fromSeed(Color(0xff6750a4))}) {
        EXPECT_EQ(theme.colorScheme.brightness, theme.brightness);
        EXPECT_EQ(theme.colorScheme.primary, theme.primaryColor);
        EXPECT_EQ(theme.colorScheme.onPrimary, theme.onPrimaryColor);
        EXPECT_EQ(theme.colorScheme.secondary, theme.secondaryColor);
        EXPECT_EQ(theme.colorScheme.surface, theme.surfaceColor);
        EXPECT_EQ(theme.colorScheme.error, theme.errorColor);
        EXPECT_EQ(theme.tertiary(), theme.colorScheme.tertiary);
        EXPECT_EQ(theme.textTheme.bodyMedium.color, theme.onSurfaceColor);
    }
    ThemeData noTertiary = ThemeData::light();
    // A default Color stands for no tertiary; the accessor then answers with the secondary colour.
    noTertiary.colorScheme.tertiary = Color();
    EXPECT_EQ(noTertiary.tertiary(), noTertiary.secondaryColor);
}

TEST(ThemeData, TypeScaleGrowsFromLabelsToDisplays) {
    const TextTheme t = TextTheme::standard(Color(0xff000000));
    const TextStyle* scale[] = {&t.labelSmall,   &t.labelMedium,   &t.bodyMedium,     &t.titleMedium,
                                &t.titleLarge,   &t.headlineSmall, &t.headlineMedium, &t.headlineLarge,
                                &t.displaySmall, &t.displayMedium, &t.displayLarge};
    for (size_t i = 1; i < std::size(scale); ++i) EXPECT_GT(*scale[i]->fontSize, *scale[i - 1]->fontSize);
}

} // namespace
} // namespace toolkit
