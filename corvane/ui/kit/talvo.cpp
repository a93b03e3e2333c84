/*
 * Holds the palette on screen and turns it into the toolkit's themes. `setColors` replaces the one
 * shared palette; `theme` compares it with the palette of its last result and, when they differ,
 * has `make` build the text, colour, button and control themes again. `themed` then wraps a widget
 * in those themes, so the controls below find them. A new palette shows only in what is built or
 * read after `setColors`, which itself notifies nobody. The stored palette, colour seeds and last
 * theme are plain statics without a lock, so calls must not overlap across threads.
 */
#include "corvane/ui/kit/talvo.h"

#include "base/hook.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/tooltip.h"

#include <optional>
#include <utility>

namespace corvane {

using toolkit::Color;
using toolkit::FontWeight;
using toolkit::TextStyle;

namespace {

// The one palette behind `colors` and `setColors`. The static `joined` makes the registration
// happen once, on the first call, and after the palette exists. The callback puts the dark palette
// back; it writes the static directly, so references handed out earlier stay valid and show the
// reset colours.
TalvoColors& current() {
    static TalvoColors palette = TalvoColors::dark();
    static const std::uint64_t joined =
        base::ResettableState::join("Talvo colours", [] { palette = TalvoColors::dark(); });
    (void)joined;
    return palette;
}

constexpr Color kWhite{0xFFFFFFFF};
constexpr Color kBlack{0xFF000000};

// Works on its own copy of the style. Without a weight the base keeps its own: `bodyMedium`
// becomes size 13 in its standard weight, while `titleSmall` becomes size 13 in w600.
TextStyle sized(TextStyle base, double size, std::optional<FontWeight> weight = std::nullopt) {
    base.fontSize = size;
    if (weight) base.fontWeight = weight;
    return base;
}

toolkit::TextTheme textTheme(const TalvoColors& c) {
    toolkit::TextTheme t = toolkit::TextTheme::standard(c.text);
    t.headlineSmall = sized(t.headlineSmall, 20, FontWeight::w700);
    t.headlineSmall.letterSpacing = -0.2;
    t.titleLarge = sized(t.titleLarge, 17, FontWeight::w700);
    t.titleMedium = sized(t.titleMedium, 14, FontWeight::w600);
    t.titleSmall = sized(t.titleSmall, 13, FontWeight::w600);
    t.bodyMedium = sized(t.bodyMedium, 13);
    t.bodyMedium.height = 1.45;
    t.bodySmall = sized(t.bodySmall, 12);
    t.bodySmall.height = 1.45;
    t.bodySmall.color = c.textMuted;
    t.labelLarge = sized(t.labelLarge, 13, FontWeight::w600);
    t.labelSmall = sized(t.labelSmall, 11);
    t.labelSmall.color = c.textMuted;
    return t;
}

// Starts from a scheme seeded by the accent, then overwrites the roles the palette does name.
// `onAccent` is black in the dark palette and white in the light one, but `onPrimary` stays white
// in both, matching the label of the filled button.
toolkit::ColorScheme colorScheme(const TalvoColors& c) {
    const bool dark = c.brightness == toolkit::Brightness::dark;
    const Color onAccent = dark ? kBlack : kWhite;
    // The roles the palette does not name come from the accent's tonal palettes; those depend on
    // the accent and the brightness only, so they are worked out once for each.
    static std::optional<std::pair<std::pair<toolkit::Color, toolkit::Brightness>, toolkit::ColorScheme>> seeded[2];
    // One slot for each brightness, so going back and forth between dark and light keeps both
    // seeds. A slot is filled again only when its accent changes.
    auto& slot = seeded[c.brightness == toolkit::Brightness::dark ? 1 : 0];
    if (!slot || slot->first != std::pair(c.accent, c.brightness))
        slot.emplace(std::pair(c.accent, c.brightness), toolkit::ColorScheme::fromSeed(c.accent, c.brightness));
    // A copy, so the overrides below leave the stored seed untouched for the next palette.
    toolkit::ColorScheme s = slot->second;
    s.primary = c.accent;
    s.onPrimary = kWhite;
    s.secondary = c.accentSoft;
    s.onSecondary = onAccent;
    s.tertiary = c.pro;
    s.onTertiary = onAccent;
    s.error = c.danger;
    s.onError = onAccent;
    s.surface = c.surface;
    s.onSurface = c.text;
    s.surfaceContainerHighest = c.raised;
    s.onSurfaceVariant = c.textMuted;
    s.outline = c.border;
    s.outlineVariant = c.border;
    return s;
}

// The minimum width is 0, so only the height is held to a floor here.
toolkit::ButtonStyle buttonStyle(TextStyle text, toolkit::EdgeInsets padding, double minHeight) {
    toolkit::ButtonStyle style;
    style.textStyle = text;
    style.padding = padding;
    style.minimumSize = toolkit::Size{0, minHeight};
    style.shape = toolkit::RoundedShape::rounded(6);
    return style;
}

toolkit::ButtonThemeData buttonThemes(const TalvoColors& c) {
    const TextStyle label{.fontSize = 13, .fontWeight = FontWeight::w600};
    toolkit::ButtonThemeData b;
    b.filled = buttonStyle(label, toolkit::EdgeInsets::symmetric(10, 14), 32);
    // Copied out of the palette so that each `[=]` below captures just the colours it names, by
    // value. The callbacks can then run after `c` has changed or gone; a theme keeps the colours
    // it was made with.
    const Color accent = c.accent, raised = c.raised, faint = c.textFaint;
    b.filled.backgroundColor = toolkit::WidgetStateProperty<Color>::resolveWith(
        [=](toolkit::WidgetStates s) { return s.has(toolkit::WidgetState::disabled) ? raised : accent; });
    b.filled.foregroundColor = toolkit::WidgetStateProperty<Color>::resolveWith(
        [=](toolkit::WidgetStates s) { return s.has(toolkit::WidgetState::disabled) ? faint : kWhite; });
    b.outlined = buttonStyle(label, toolkit::EdgeInsets::symmetric(9, 12), 32);
    b.outlined.foregroundColor = c.text;
    b.outlined.side = toolkit::BorderSide{.color = c.borderStrong, .width = 1};
    b.text = buttonStyle(label, toolkit::EdgeInsets::symmetric(8, 10), 30);
    b.text.foregroundColor = c.accentSoft;
    b.icon.foregroundColor = c.textMuted;
    return b;
}

} // namespace

const TalvoColors& Talvo::colors() { return current(); }

// Assigns into the shared object, so a reference got from `colors()` shows the new palette from
// here on. Take a copy to hold on to the old one.
void Talvo::setColors(const TalvoColors& colors) { current() = colors; }

toolkit::BorderSide Talvo::cardSide() { return toolkit::BorderSide{.color = border(), .width = 1}; }

toolkit::RoundedShape Talvo::cardShape() { return toolkit::RoundedShape::rounded(8); }

toolkit::InputBorder Talvo::inputBorder(Color color) {
    return toolkit::InputBorder::outline(color, 1, toolkit::BorderRadius::circular(6));
}

toolkit::InputDecoration Talvo::fieldDecoration(std::string label) {
    const TalvoColors& c = colors();
    toolkit::InputDecoration d;
    // An empty label leaves `labelText` unset instead of setting an empty text.
    if (!label.empty()) d.labelText = std::move(label);
    d.labelStyle = TextStyle{.color = c.textMuted, .fontSize = 12};
    d.helperStyle = TextStyle{.color = c.textFaint, .fontSize = 11.5};
    d.hintStyle = TextStyle{.color = c.textFaint, .fontSize = 13};
    d.filled = true;
    d.fillColor = c.surfaceAlt;
    d.isDense = true;
    d.contentPadding = toolkit::EdgeInsets::symmetric(9, 10);
    d.border = inputBorder(c.border);
    d.enabledBorder = inputBorder(c.border);
    d.focusedBorder = inputBorder(c.accent);
    d.errorBorder = inputBorder(c.danger);
    return d;
}

TalvoTheme Talvo::theme() {
    // The theme is a function of the palette alone: the last one made is given again while the
    // palette on screen is the same, and every fade frame's new mixture makes a new one.
    static std::optional<std::pair<TalvoColors, TalvoTheme>> last;
    // Compared by value, so setting an equal palette again still finds the stored theme. This also
    // covers a reset: if the palette went back to dark from another one, the comparison fails and
    // a new theme is made.
    if (last && last->first == colors()) return last->second;
    const TalvoColors& c = colors();
    TalvoTheme t = make(c);
    last.emplace(c, t);
    return t;
}

// Builds the whole theme from `c`, except that `cardSide()` reads the palette on screen for the
// card and menu borders. The two agree because `theme()` passes `colors()`; a caller with another
// palette would get a mixture.
TalvoTheme Talvo::make(const TalvoColors& c) {
    TalvoTheme t;
    t.data = toolkit::ThemeData::fromScheme(colorScheme(c));
    t.data.backgroundColor = c.bg;
    t.data.surfaceColor = c.surface;
    t.data.dividerColor = c.border;
    t.data.textTheme = textTheme(c);
    t.buttons = buttonThemes(c);
    t.cards = toolkit::CardThemeData{
        .color = c.surface, .elevation = 0, .shape = cardShape(), .margin = toolkit::EdgeInsets{}, .side = cardSide()};
    // Derived from `t.data`, so this has to follow the colour and text settings above. The lines
    // after it then replace single values, and would be lost if they came first. The checkbox
    // theme below follows the same order.
    t.fields = toolkit::InputDecorationThemeData::fromTheme(t.data);
    t.fields.borderRadius = toolkit::BorderRadius::circular(6);
    t.fields.contentPadding = toolkit::EdgeInsets::symmetric(9, 10);
    t.fields.denseContentPadding = toolkit::EdgeInsets::symmetric(9, 10);
    t.fields.filled = true;
    t.fields.fillColor = c.surfaceAlt;
    t.fields.outlineColor = c.border;
    t.fields.hoverOutlineColor = c.borderStrong;
    t.fields.focusColor = c.accent;
    t.fields.errorColor = c.danger;
    t.fields.labelColor = c.textMuted;
    t.fields.textColor = c.text;
    t.checkbox = toolkit::CheckboxThemeData::fromTheme(t.data);
    t.checkbox.selectedFillColor = c.accent;
    t.checkbox.checkColor = kWhite;
    t.checkbox.borderColor = c.borderStrong;
    t.dividers = toolkit::DividerThemeData{.color = c.border, .thickness = 1, .space = 1};
    t.menus = {.background = c.raised, .side = cardSide(), .radius = 8, .text = {.color = c.text, .fontSize = 13}};
    t.tooltips = {.background = c.raised,
                  .side = toolkit::BorderSide{.color = c.border, .width = 1},
                  .radius = 6,
                  .text = {.color = c.text, .fontSize = 12}};
    t.dialogs = {.background = c.surface,
                 .side = toolkit::BorderSide{.color = c.border, .width = 1},
                 .radius = 10,
                 .text = {.color = c.text, .fontSize = 13}};
    t.dialogTitle = {.color = c.text, .fontSize = 16, .fontWeight = FontWeight::w700};
    t.snackBars = {.background = c.raised, .text = {.color = c.text, .fontSize = 13}};
    t.progress = c.accent;
    t.progressTrack = c.raised;
    t.hint = c.textMuted;
    return t;
}

// Takes the panel colour and font size from `t`, but the border, text and highlight colours from
// the palette on screen. Pass a theme made from that same palette, as `theme()` gives, to keep the
// two in step.
toolkit::MenuThemeData Talvo::menus(const TalvoTheme& t) {
    const TalvoColors& c = colors();
    return {.panel = t.menus.background,
            .border = c.border,
            .text = c.text,
            .disabledText = c.textFaint,
            .highlight = c.navHover,
            .fontSize = t.menus.text.fontSize};
}

toolkit::WidgetPtr Talvo::themed(toolkit::WidgetPtr child) { return themed(theme(), std::move(child)); }

// Wraps from the inside out: the tooltip theme sits next to the child and the general `Theme` ends
// up outermost. Each step moves the child into its wrapper and takes the wrapper as the new child.
// The dialog, dialog title, snack bar and hint styles get no wrapper here, so code that wants them
// reads them from the `TalvoTheme`.
toolkit::WidgetPtr Talvo::themed(const TalvoTheme& t, toolkit::WidgetPtr child) {
    child = toolkit::TooltipTheme::make({.data = {.background = t.tooltips.background,
                                                  .border = t.tooltips.side.color,
                                                  .radius = t.tooltips.radius,
                                                  .textStyle = t.tooltips.text},
                                         .child = std::move(child)});
    child = toolkit::MenuTheme::make({.data = menus(t), .child = std::move(child)});
    child = toolkit::ProgressIndicatorTheme::make(
        {.data = {.color = t.progress, .linearTrackColor = t.progressTrack}, .child = std::move(child)});
    child = toolkit::DividerTheme::make({.data = t.dividers, .child = std::move(child)});
    child = toolkit::CheckboxTheme::make({.data = t.checkbox, .child = std::move(child)});
    child = toolkit::InputDecorationTheme::make({.data = t.fields, .child = std::move(child)});
    child = toolkit::CardTheme::make({.data = t.cards, .child = std::move(child)});
    child = toolkit::ButtonTheme::make({.data = t.buttons, .child = std::move(child)});
    return toolkit::Theme::make({.data = t.data, .child = std::move(child)});
}

} // namespace corvane
