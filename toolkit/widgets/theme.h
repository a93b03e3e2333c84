#pragma once

// Theme: the colour scheme, type scale and older single colours of a subtree (light or dark), read
// with Theme::of. Controls take their colours from the scheme's roles; a control with settings of
// its own (a slider's track height, say) reads them from an inherited theme of its own kind, which
// falls back to values derived from this one.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/media_query.h"

namespace toolkit {

/// The colour roles of a theme. Each "on" colour is the colour of text and icons drawn on the role
/// it names; containers are the quieter fills of the same hue.
struct ColorScheme {
    Brightness brightness = Brightness::light;

    Color primary;
    Color onPrimary;
    Color primaryContainer;
    Color onPrimaryContainer;
    Color secondary;
    Color onSecondary;
    Color secondaryContainer;
    Color onSecondaryContainer;
    Color tertiary;
    Color onTertiary;
    Color tertiaryContainer;
    Color onTertiaryContainer;
    Color error;
    Color onError;
    Color errorContainer;
    Color onErrorContainer;

    Color surface;
    Color onSurface;
    Color surfaceVariant;
    Color onSurfaceVariant;
    Color surfaceContainerLowest;
    Color surfaceContainerLow;
    Color surfaceContainer;
    Color surfaceContainerHigh;
    Color surfaceContainerHighest;
    Color inverseSurface;
    Color onInverseSurface;
    Color inversePrimary;

    Color outline;
    Color outlineVariant;
    Color shadow;
    Color scrim;

    /// Every role from one seed colour: tonal palettes of the seed's hue (primary), a calmer one
    /// (secondary), a hue turned by 60 degrees (tertiary), near-greys (surfaces, outlines) and a red
    /// (error), each role at the tone the brightness gives it.
    static ColorScheme fromSeed(Color seed, Brightness brightness = Brightness::light);

    friend bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

/// A colour of `seed`'s hue at a perceptual lightness `tone` (0 black … 100 white), with its chroma
/// limited to `maxChroma` (CIE LCh) and to what sRGB can show at that tone.
Color toneOf(Color seed, double tone, double maxChroma);

/// The type scale: five roles in three sizes.
struct TextTheme {
    TextStyle displayLarge;
    TextStyle displayMedium;
    TextStyle displaySmall;
    TextStyle headlineLarge;
    TextStyle headlineMedium;
    TextStyle headlineSmall;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle titleSmall;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle labelSmall;

    /// Sizes and weights of the usual scale, in `color`.
    static TextTheme standard(Color color);
    friend bool operator==(const TextTheme&, const TextTheme&) = default;
};

struct ThemeData {
    Brightness brightness = Brightness::light;
    // The single colours older widgets read; light() and dark() keep them equal to the scheme's
    // roles where both exist.
    Color primaryColor{0xff3f51b5};
    Color onPrimaryColor{0xffffffff};
    Color secondaryColor{0xff009688};
    Color surfaceColor{0xffffffff};
    Color onSurfaceColor{0xff1c1b1f};
    Color backgroundColor{0xfffafafa};
    Color errorColor{0xffb3261e};
    Color dividerColor{0x1f000000};
    ColorScheme colorScheme = lightScheme();
    TextTheme textTheme = TextTheme::standard(Color(0xff1c1b1f));

    /// The scheme's tertiary colour; the secondary colour when the scheme has none.
    Color tertiary() const { return colorScheme.tertiary.isTransparent() ? secondaryColor : colorScheme.tertiary; }

    static ThemeData light();
    static ThemeData dark();
    /// A theme whose scheme grows from `seed`, its single colours and text theme matching it.
    static ThemeData fromSeed(Color seed, Brightness brightness = Brightness::light);
    /// A theme built around `scheme`.
    static ThemeData fromScheme(const ColorScheme& scheme);
    friend bool operator==(const ThemeData&, const ThemeData&) = default;

private:
    static ColorScheme lightScheme();
};

struct ThemeArgs {
    KeyPtr key;
    ThemeData data;
    WidgetPtr child;
};

class Theme final : public InheritedWidget {
public:
    using Args = ThemeArgs;
    explicit Theme(Args a) : InheritedWidget(a.key, a.child), data(std::move(a.data)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Theme>(std::move(a)); }

    /// The nearest theme, with a dependency; the light theme when there is none.
    static const ThemeData& of(BuildContext& context);
    /// Whether the nearest theme is dark.
    static bool isDark(BuildContext& context) { return of(context).brightness == Brightness::dark; }
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

    const ThemeData data;
};

} // namespace toolkit
