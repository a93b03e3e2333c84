#pragma once

// Theme: a small set of colours and text styles for a subtree (light or dark), read with
// Theme::of.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/media_query.h"

namespace toolkit {

struct TextTheme {
    TextStyle headlineLarge;
    TextStyle headlineMedium;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelSmall;

    /// Sizes and weights of the usual scale, in `color`.
    static TextTheme standard(Color color);
    friend bool operator==(const TextTheme&, const TextTheme&) = default;
};

struct ThemeData {
    Brightness brightness = Brightness::light;
    Color primaryColor{0xff3f51b5};
    Color onPrimaryColor{0xffffffff};
    Color secondaryColor{0xff009688};
    Color surfaceColor{0xffffffff};
    Color onSurfaceColor{0xff1c1b1f};
    Color backgroundColor{0xfffafafa};
    Color errorColor{0xffb3261e};
    Color dividerColor{0x1f000000};
    TextTheme textTheme = TextTheme::standard(Color(0xff1c1b1f));

    static ThemeData light();
    static ThemeData dark();
    friend bool operator==(const ThemeData&, const ThemeData&) = default;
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
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

    const ThemeData data;
};

} // namespace toolkit
