#include "toolkit/widgets/theme.h"

namespace toolkit {
namespace {

TextStyle sized(Color color, double size, FontWeight weight) {
    TextStyle style;
    style.color = color;
    style.fontSize = size;
    style.fontWeight = weight;
    return style;
}

} // namespace

TextTheme TextTheme::standard(Color color) {
    TextTheme t;
    t.headlineLarge = sized(color, 32, FontWeight::normal);
    t.headlineMedium = sized(color, 28, FontWeight::normal);
    t.titleLarge = sized(color, 22, FontWeight::normal);
    t.titleMedium = sized(color, 16, FontWeight::medium);
    t.bodyLarge = sized(color, 16, FontWeight::normal);
    t.bodyMedium = sized(color, 14, FontWeight::normal);
    t.bodySmall = sized(color, 12, FontWeight::normal);
    t.labelLarge = sized(color, 14, FontWeight::medium);
    t.labelSmall = sized(color, 11, FontWeight::medium);
    return t;
}

ThemeData ThemeData::light() { return ThemeData{}; }

ThemeData ThemeData::dark() {
    ThemeData d;
    d.brightness = Brightness::dark;
    d.primaryColor = Color(0xff9fa8da);
    d.onPrimaryColor = Color(0xff1a237e);
    d.secondaryColor = Color(0xff80cbc4);
    d.surfaceColor = Color(0xff1e1e1e);
    d.onSurfaceColor = Color(0xffe6e1e5);
    d.backgroundColor = Color(0xff121212);
    d.errorColor = Color(0xfff2b8b5);
    d.dividerColor = Color(0x1fffffff);
    d.textTheme = TextTheme::standard(d.onSurfaceColor);
    return d;
}

const ThemeData& Theme::of(BuildContext& context) {
    static const ThemeData fallback = ThemeData::light();
    const auto* scope = context.dependOnInheritedWidgetOfExactType<Theme>();
    return scope ? scope->data : fallback;
}

bool Theme::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return !(static_cast<const Theme&>(oldWidget).data == data);
}

} // namespace toolkit
