// List rows and bottom navigation entries.
//
// Index:
// - Shared attribute readers.
// - TileToggle and the list rows: the plain row, and the toggle row that keeps its own value.
// - NavItemServices: hooks and source resolution.
// - Bottom navigation entry: icon text, label, badge, pill, raised face, pictures.

#include "talvoapps/src/tags/builders/tile_builders.h"

#include "base/hook.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/chrome_services.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/files.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/svg.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace talvoapps {

using namespace toolkit;

namespace {

// ---- Shared attribute readers -------------------------------------------------------------------

/// The value of decimal digits alone (at most 10 of them), which every reading of a number
/// gives them; none for any other text.
std::optional<std::uint64_t> plainDigits(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!base::isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

double numberOr(const TagData& record, std::string_view name, double fallback) {
    const std::string* text = record.attributes.find(name);
    if (!text) return fallback;
    std::string_view trimmed = RyxText::trim(*text);
    // The bar writes its whole sizes into its entries as digits and ".0".
    std::string_view whole = trimmed;
    if (std::size_t point = whole.find('.');
        point != std::string_view::npos && whole.find_first_not_of('0', point + 1) == std::string_view::npos)
        whole = whole.substr(0, point);
    if (std::optional<std::uint64_t> digits = plainDigits(whole)) return double(*digits);
    return StyleNumbers::decimal(trimmed).value_or(fallback);
}

/// A 32-bit ARGB colour written as an integer: decimal, or hexadecimal after "0x".
std::optional<Color> argbOf(const std::string* text) {
    if (!text) return std::nullopt;
    std::string_view value = RyxText::trim(*text);
    if (value.empty()) return std::nullopt;
    int base = 10;
    std::string_view digits = value;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return std::nullopt;
    // The bar writes its colours into its entries as plain decimal digits.
    if (base == 10)
        if (std::optional<std::uint64_t> number = plainDigits(digits))
            return *number > 0xFFFFFFFFu ? std::nullopt : std::optional(Color(std::uint32_t(*number)));
    std::string copy(digits);
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(copy.c_str(), &end, base);
    if (errno != 0 || end != copy.c_str() + copy.size() || number < 0 || number > 0xFFFFFFFFLL) return std::nullopt;
    return Color(static_cast<std::uint32_t>(number));
}

// ---- List rows ----------------------------------------------------------------------------------

constexpr Color kSubtitleColor{0xFF757575};
constexpr Color kTrackOff{0xFFBDBDBD};
constexpr Color kKnobOff{0xFFFAFAFA};

struct TileParts {
    WidgetPtr leading;
    WidgetPtr title;
    WidgetPtr subtitle;
    WidgetPtr trailing;
};

/// The standard list row: leading graphic, title over subtitle, trailing graphic; the whole row
/// answers a tap when given one.
class ListRow final : public StatelessWidget {
public:
    ListRow(TileParts parts, std::function<void()> onTap) : parts(std::move(parts)), onTap(std::move(onTap)) {}
    ~ListRow() override;
    WidgetPtr build(BuildContext& context) const override {
        WidgetList texts;
        if (parts.title)
            texts.push_back(
                DefaultTextStyle::merge(context, {.style = TextStyle{.fontSize = 16}, .child = parts.title}));
        if (parts.subtitle)
            texts.push_back(DefaultTextStyle::merge(
                context, {.style = TextStyle{.color = kSubtitleColor, .fontSize = 14}, .child = parts.subtitle}));
        WidgetList row;
        if (parts.leading)
            row.push_back(Padding::make({.padding = EdgeInsets::only(0, 0, 16, 0), .child = parts.leading}));
        row.push_back(Expanded::make({.child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                             .crossAxisAlignment = CrossAxisAlignment::start,
                                                             .children = std::move(texts)})}));
        if (parts.trailing)
            row.push_back(Padding::make({.padding = EdgeInsets::only(16, 0, 0, 0), .child = parts.trailing}));
        WidgetPtr body = ConstrainedBox::make({
            .constraints = BoxConstraints(0, kInfinity, parts.subtitle ? 72 : 56, kInfinity),
            .child = Padding::make(
                {.padding = EdgeInsets::symmetric(8, 16), .child = Row::make({.children = std::move(row)})}),
        });
        if (!onTap) return body;
        return GestureDetector::make({.onTap = onTap, .behavior = HitTestBehavior::opaque, .child = std::move(body)});
    }
    std::string debugName() const override { return "ListRow"; }

    const TileParts parts;
    const std::function<void()> onTap;
};

ListRow::~ListRow() = default;

struct ToggleTileArgs {
    TileToggleKind kind = TileToggleKind::toggleSwitch;
    std::optional<std::string> label;
    std::optional<std::string> subtitle;
    WidgetPtr leading;
    bool checked = false;
    std::string value; // the radio's own value
    std::optional<Color> color;
    WidgetList children;
};

class ToggleListTileWidgetState;

/// The switch, checkbox and radio rows. Each keeps its own value from the first build on; a
/// radio row is a group of its own, so once selected it stays selected.
class ToggleListTileWidget final
    : public StatefulWidgetOf<ToggleListTileWidget, ToggleTileArgs, ToggleListTileWidgetState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ToggleListTileWidget() override;
    std::string debugName() const override { return "ToggleListTileWidget"; }
};

ToggleListTileWidget::~ToggleListTileWidget() = default;

class ToggleListTileWidgetState final : public State<ToggleListTileWidget> {
public:
    void initState() override {
        const ToggleTileArgs& args = widget().args;
        value_ = args.checked;
        if (args.kind == TileToggleKind::radio && args.checked) groupValue_ = args.value;
    }

    WidgetPtr build(BuildContext&) override {
        const ToggleTileArgs& args = widget().args;
        bool on = args.kind == TileToggleKind::radio ? groupValue_ == args.value : value_;
        TileParts parts;
        parts.leading = args.leading;
        if (args.label) parts.title = Text::plain(*args.label);
        else if (!args.children.empty()) parts.title = args.children.front();
        if (args.subtitle) parts.subtitle = Text::plain(*args.subtitle);
        parts.trailing = TileToggle::make({.kind = args.kind, .on = on, .activeColor = args.color});
        return std::make_shared<const ListRow>(std::move(parts), [this] { changed(); });
    }

private:
    void changed() {
        if (!mounted()) return;
        const ToggleTileArgs& args = widget().args;
        if (args.kind != TileToggleKind::radio) {
            setState([&] { value_ = !value_; });
            return;
        }
        if (groupValue_ != args.value) setState([&] { groupValue_ = args.value; });
    }

    bool value_ = false;                    // switch and checkbox
    std::optional<std::string> groupValue_; // radio: its own value once selected
};

// ---- Bottom navigation entry --------------------------------------------------------------------

constexpr Color kSelectedDefault{0xFF448AFF};
constexpr Color kUnselectedDefault{0xFF9E9E9E};
constexpr Color kBadgeDefault{0xFFE53935};
using BuilderPalette::kWhite;
constexpr Color kRaisedShadow{0x40000000};
constexpr auto kLabelAnimation = std::chrono::milliseconds(150);
constexpr auto kPillAnimation = std::chrono::milliseconds(200);
constexpr double kMaxSvgPixels = 1024;

/// The source, lower-cased and cut at the first "?", ends in ".svg".
bool isSvgSource(std::string_view source) {
    return base::toLowerAscii(source.substr(0, source.find('?'))).ends_with(".svg");
}

/// The picture of an entry at `resolved` (its `source` resolved while its document rendered),
/// boxed to `size` square; `fallback` when it cannot be shown.
WidgetPtr buildIconImage(std::string_view source, const std::optional<NavItemServices::Source>& resolved, double size,
                         std::optional<Color> tint, WidgetPtr fallback) {
    auto boxed = [size](WidgetPtr child) {
        return SizedBox::make({.width = size, .height = size, .child = std::move(child)});
    };
    if (!resolved || resolved->resolved.empty()) return boxed(std::move(fallback));
    bool svg = isSvgSource(source);
    if (resolved->network) {
        const auto& hook = NavItemServices::hooks().networkPicture;
        WidgetPtr picture = hook ? hook(resolved->resolved, svg, size, tint, fallback) : nullptr;
        return boxed(picture ? std::move(picture) : std::move(fallback));
    }
    base::Result<std::string> bytes = base::readFile(resolved->resolved);
    if (!bytes) return boxed(std::move(fallback));
    std::optional<Image> image;
    if (svg) {
        // Drawn at twice the logical size so it stays sharp on dense screens, within a bound so
        // that an absurd icon size cannot ask for a giant surface.
        double side = std::clamp(size * 2, 1.0, kMaxSvgPixels);
        if (base::Result<Image> drawn = renderSvg(*bytes, {side, side}, 1); drawn) image = std::move(*drawn);
    } else if (base::Result<Image> decoded = Image::decode(std::string_view(*bytes)); decoded) {
        image = std::move(*decoded);
    }
    if (!image) return boxed(std::move(fallback));
    return boxed(RawImage::make({.image = std::move(*image),
                                 .width = size,
                                 .height = size,
                                 .fit = BoxFit::contain,
                                 .color = tint,
                                 .colorBlendMode = BlendMode::srcIn}));
}

} // namespace

// ---- TileToggle -----------------------------------------------------------------------------------

TileToggle::~TileToggle() = default;

WidgetPtr TileToggle::build(BuildContext& context) const {
    Color active = args.activeColor.value_or(Theme::of(context).primaryColor);
    switch (args.kind) {
    case TileToggleKind::toggleSwitch:
        return Container::make({
            .alignment = args.on ? Alignment::centerRight() : Alignment::centerLeft(),
            .padding = EdgeInsets::all(2),
            .decoration = BoxDecoration{.color = args.on ? active.withOpacity(0.5) : kTrackOff,
                                        .borderRadius = BorderRadius::circular(12)},
            .width = 40,
            .height = 24,
            .child = Container::make({
                .decoration = BoxDecoration{.color = args.on ? active : kKnobOff, .shape = BoxShape::circle},
                .width = 20,
                .height = 20,
            }),
        });
    case TileToggleKind::checkbox:
        return Container::make({
            .decoration = BoxDecoration{.color = args.on ? std::optional<Color>(active) : std::nullopt,
                                        .border = Border::all(args.on ? active : kUnselectedDefault, 2),
                                        .borderRadius = BorderRadius::circular(2)},
            .width = 20,
            .height = 20,
            .child = args.on ? IconManager::getIcon("check", {.color = kWhite, .size = 16}) : nullptr,
        });
    case TileToggleKind::radio:
        return Container::make({
            .alignment = Alignment::center(),
            .decoration = BoxDecoration{.border = Border::all(args.on ? active : kUnselectedDefault, 2),
                                        .shape = BoxShape::circle},
            .width = 20,
            .height = 20,
            .child = args.on ? Container::make({.decoration = BoxDecoration{.color = active, .shape = BoxShape::circle},
                                                .width = 10,
                                                .height = 10})
                             : nullptr,
        });
    }
    return nullptr;
}

// ---- List tile builder --------------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildListTile(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagData& tag = *record;
    const std::string* type = tag.attributes.find("type");
    std::optional<std::string> label;
    if (const std::string* value = tag.attributes.find("label")) label = *value;
    std::optional<std::string> subtitle;
    if (const std::string* value = tag.attributes.find("subtitle")) subtitle = *value;
    std::optional<Color> color;
    if (const std::string* value = tag.attributes.find("color")) color = ColorManager::getColor(*value);
    WidgetPtr leading;
    if (const std::string* icon = tag.attributes.firstOf({"icon", "leading-icon"}))
        leading = IconManager::getIcon(*icon, {.color = color});

    std::optional<TileToggleKind> kind;
    if (type && *type == "switch") kind = TileToggleKind::toggleSwitch;
    else if (type && *type == "checkbox") kind = TileToggleKind::checkbox;
    else if (type && *type == "radio") kind = TileToggleKind::radio;

    if (kind) {
        auto isTrue = [&](std::string_view name) {
            const std::string* value = tag.attributes.find(name);
            return value && *value == "true";
        };
        ToggleTileArgs args{.kind = *kind,
                            .label = label,
                            .subtitle = subtitle,
                            .leading = leading,
                            .checked = isTrue("checked") || isTrue("selected"),
                            .color = color};
        if (const std::string* value = tag.attributes.find("value")) args.value = *value;
        return [args = std::move(args)](std::vector<WidgetPtr> children) -> WidgetPtr {
            ToggleTileArgs built = args;
            built.children = std::move(children);
            return std::make_shared<const ToggleListTileWidget>(std::move(built));
        };
    }

    WidgetPtr trailingIcon;
    if (const std::string* trailing = tag.attributes.find("trailing"))
        trailingIcon = IconManager::getIcon(*trailing, {.color = color});
    return [label, subtitle, leading, trailingIcon](std::vector<WidgetPtr> children) -> WidgetPtr {
        TileParts parts;
        parts.leading = leading;
        if (label) parts.title = Text::plain(*label);
        else if (!children.empty()) parts.title = children.front();
        if (subtitle) parts.subtitle = Text::plain(*subtitle);
        parts.trailing = trailingIcon;
        if (!parts.trailing && children.size() >= 2) parts.trailing = children.back();

        // A labelled row shows every child below it except the one that became its trailing
        // control, so no child appears twice.
        WidgetList below;
        if (label) {
            std::size_t end = !trailingIcon && children.size() >= 2 ? children.size() - 1 : children.size();
            below.assign(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(end));
        } else if (children.size() >= 3) {
            below.assign(children.begin() + 1, children.end() - 1);
        }
        WidgetPtr row = std::make_shared<const ListRow>(std::move(parts), nullptr);
        if (below.empty()) return row;
        below.insert(below.begin(), std::move(row));
        return Column::make({.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::stretch,
                             .children = std::move(below)});
    };
}

// ---- NavItemServices ----------------------------------------------------------------------------

namespace {

base::Hook<NavItemServices::Hooks>& storedNavHooks() {
    static base::Hook<NavItemServices::Hooks> hook("NavItemServices");
    return hook;
}

} // namespace

void NavItemServices::setHooks(Hooks hooks) { storedNavHooks().set(std::move(hooks)); }

void NavItemServices::resetHooks() { storedNavHooks().reset(); }

const NavItemServices::Hooks& NavItemServices::hooks() { return storedNavHooks().get(); }

std::optional<NavItemServices::Source> NavItemServices::resolveSource(std::string_view source) {
    std::string text = RyxText::trimmed(source);
    if (text.empty()) return std::nullopt;
    if (ChromeServices::isNetworkSource(text)) return Source{.network = true, .resolved = text};
    bool remote = DocumentSource::current().remote;
    if (!remote) {
        if (text.starts_with("/")) return Source{.network = false, .resolved = text};
        std::string resolved = PathScope::resolve(text);
        if (resolved.starts_with("file://")) resolved.erase(0, 7);
        else if (resolved.starts_with("file:")) resolved.erase(0, 5);
        return Source{.network = ChromeServices::isNetworkSource(resolved), .resolved = std::move(resolved)};
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    if (!text.starts_with("/")) {
        std::optional<std::string> resolved = PathScope::resolve(text, ReferenceOrigin::remote);
        if (!resolved || resolved->empty()) return std::nullopt;
        return Source{.network = ChromeServices::isNetworkSource(*resolved), .resolved = std::move(*resolved)};
    }
    // A root-relative source of a remote document stays under that document's base.
    std::optional<std::string> confined = ChromeServices::confineToBase(text);
    if (!confined) return std::nullopt;
    return Source{.network = ChromeServices::isNetworkSource(*confined), .resolved = std::move(*confined)};
}

// ---- Bottom navigation entry builder ------------------------------------------------------------

std::string LayoutBuilders::navIconText(std::string_view icon, std::string_view activeIcon, bool selected) {
    std::string active = RyxText::trimmed(activeIcon);
    std::string start =
        selected && !active.empty() && !RyxText::trimmed(icon).empty() ? active : RyxText::trimmed(icon);
    std::string kept;
    std::string activeWords;
    auto add = [](std::string& words, std::string_view word) {
        if (!words.empty()) words += ' ';
        words += word;
    };
    anyStyleToken(start, [&](std::string_view word) {
        if (!word.starts_with("active:")) add(kept, word);
        else if (selected && word.size() > 7) add(activeWords, word.substr(7));
        return false;
    });
    if (!activeWords.empty()) add(kept, activeWords);
    return kept;
}

namespace {

struct NavItemSpec {
    int index = 0;
    bool selected = false;
    std::string label;
    std::string labels = "all";
    std::string icon; // the icon text in use, empty without one
    std::string iconImage;
    /// Where `iconImage` points, resolved as the item is built: its document's origin decides,
    /// not whichever document the engine renders when the item is drawn.
    std::optional<NavItemServices::Source> iconImageSource;
    bool tint = true;
    Color selectedColor = kSelectedDefault;
    Color unselectedColor = kUnselectedDefault;
    double fontSize = 12;
    FontWeight fontWeight = FontWeight::normal;
    double iconSize = 24;
    double padV = 6;
    double padH = 8;
    TextOverflow overflow = TextOverflow::fade;
    std::optional<std::string> labelStyle;
    bool fontSizeGiven = false;
    std::string badge;
    Color badgeColor = kBadgeDefault;
    bool raised = false;
    double raisedSize = 56;
    std::optional<Color> raisedColor;
    Color raisedIconColor = kWhite;
    std::string raisedStyle;
    bool pill = false;
    std::optional<Color> indicatorColor;
    std::string style;

    Color entryColor() const { return selected ? selectedColor : unselectedColor; }
    bool badgeShows() const { return !badge.empty() && badge != "0" && badge != "false"; }
    bool labelShows() const {
        if (labels == "none") return false;
        return labels != "selected" || selected;
    }
};

NavItemSpec readNavItem(const TagData& tag, int index) {
    NavItemSpec spec;
    spec.index = index;
    // The text of an attribute (either spelling), read in place; empty when it is missing.
    auto text = [&](std::string_view name) -> std::string_view {
        const std::string* value = tag.attributes.find(name);
        return value ? std::string_view(*value) : std::string_view();
    };
    spec.selected = text("selected") == "true";
    spec.label = text("label");
    if (const std::string* format = tag.attributes.find("active_label_format"); format && spec.selected) {
        std::string shown;
        std::string_view rest = *format;
        for (std::size_t at; (at = rest.find("%s")) != std::string_view::npos; rest.remove_prefix(at + 2))
            shown += std::string(rest.substr(0, at)) + spec.label;
        spec.label = shown + std::string(rest);
    }
    if (const std::string* labels = tag.attributes.find("labels")) spec.labels = *labels;
    spec.icon = LayoutBuilders::navIconText(text("icon"), text("active-icon"), spec.selected);
    spec.iconImage = RyxText::trimmed(text("icon_image"));
    if (!spec.iconImage.empty()) spec.iconImageSource = NavItemServices::resolveSource(spec.iconImage);
    spec.tint = text("icon_tint") != "false";
    spec.selectedColor = argbOf(tag.attributes.find("selected_color")).value_or(kSelectedDefault);
    spec.unselectedColor = argbOf(tag.attributes.find("unselected_color")).value_or(kUnselectedDefault);
    spec.fontSizeGiven = tag.attributes.contains("font_size") &&
                         StyleNumbers::decimal(RyxText::trimmed(*tag.attributes.find("font_size"))).has_value();
    spec.fontSize = numberOr(tag, "font_size", 12);
    spec.fontWeight = text("font_weight") == "bold" ? FontWeight::bold : FontWeight::normal;
    spec.iconSize = std::max(0.0, numberOr(tag, "icon_size", 24));
    spec.padV = std::max(0.0, numberOr(tag, "pad_v", 6));
    spec.padH = std::max(0.0, numberOr(tag, "pad_h", 8));
    std::string_view overflow = text("overflow");
    spec.overflow = overflow == "ellipsis" ? TextOverflow::ellipsis
                    : overflow == "clip"   ? TextOverflow::clip
                                           : TextOverflow::fade;
    if (const std::string* labelStyle = tag.attributes.find("label_style");
        labelStyle && !RyxText::trimmed(*labelStyle).empty())
        spec.labelStyle = *labelStyle;
    spec.badge = RyxText::trimmed(text("badge"));
    if (const std::string* color = tag.attributes.find("badge-color")) spec.badgeColor = ColorManager::getColor(*color);
    const std::string* raised = tag.attributes.find("raised");
    spec.raised = raised && *raised != "false";
    spec.raisedSize = std::max(0.0, numberOr(tag, "raised-size", 56));
    if (const std::string* color = tag.attributes.find("raised-color"))
        spec.raisedColor = ColorManager::getColor(*color);
    if (const std::string* color = tag.attributes.find("raised-icon-color"))
        spec.raisedIconColor = ColorManager::getColor(*color);
    spec.raisedStyle = RyxText::trimmed(text("raised-style"));
    spec.pill = text("indicator") == "pill";
    if (const std::string* color = tag.attributes.find("indicator-color"))
        spec.indicatorColor = ColorManager::getColor(*color);
    spec.style = text("style");
    return spec;
}

/// The widgets of one bottom navigation entry. Only a label style reads the place the entry is
/// shown (its tokens resolve their prefixes there); without one the entry needs no context.
struct NavItemEntry {
    const NavItemSpec& spec;
    BuildContext* context = nullptr; // where the entry is shown; needed only with a label style

    WidgetPtr make() const {
        if (spec.icon.empty() && spec.iconImage.empty()) return labelOnly();
        return iconEntry();
    }

    std::optional<TextStyle> labelTokenStyle() const {
        if (!spec.labelStyle) return std::nullopt;
        return StyleContainer::textStyleFromTokens(*context, *spec.labelStyle, spec.selected);
    }

    WidgetPtr labelOnly() const {
        EdgeInsets padding = EdgeInsets::symmetric(spec.padV, spec.padH);
        std::optional<TextStyle> tokens = labelTokenStyle();
        if (!RyxText::trimmed(spec.style).empty()) {
            TextStyle style;
            if (tokens || spec.fontSizeGiven) {
                if (spec.fontSizeGiven) style.fontSize = spec.fontSize;
                if (tokens) style = style.merge(*tokens);
            }
            return Padding::make({.padding = padding,
                                  .child = Text::make({.text = spec.label,
                                                       .style = style,
                                                       .softWrap = false,
                                                       .overflow = spec.overflow,
                                                       .maxLines = 1})});
        }
        TextStyle style{.color = spec.entryColor(),
                        .fontSize = spec.fontSize,
                        .fontWeight = spec.selected ? FontWeight::bold : spec.fontWeight};
        if (tokens) style = style.merge(*tokens);
        return Padding::make({
            .padding = padding,
            .child = AnimatedDefaultTextStyle::make({
                .style = style,
                .softWrap = false,
                .overflow = spec.overflow,
                .maxLines = 1,
                .animation = {.duration = kLabelAnimation, .curve = Curves::easeOut},
                .child = Text::make({.text = spec.label, .softWrap = false, .overflow = spec.overflow, .maxLines = 1}),
            }),
        });
    }

    WidgetPtr iconOf(Color color) const {
        return IconManager::getIcon(spec.icon, {.color = color, .size = spec.iconSize});
    }

    WidgetPtr pictureOr(Color iconColor) const {
        WidgetPtr fallback =
            spec.icon.empty() ? SizedBox::make({.width = spec.iconSize, .height = spec.iconSize}) : iconOf(iconColor);
        std::optional<Color> tint = spec.tint ? std::optional<Color>(spec.entryColor()) : std::nullopt;
        return buildIconImage(spec.iconImage, spec.iconImageSource, spec.iconSize, tint, std::move(fallback));
    }

    WidgetPtr raisedFace() const {
        WidgetPtr icon = spec.iconImage.empty() ? iconOf(spec.raisedIconColor) : pictureOr(spec.raisedIconColor);
        WidgetPtr face;
        if (!spec.raisedStyle.empty()) {
            long long d = std::llround(spec.raisedSize);
            std::string style =
                "w-" + std::to_string(d) + " h-" + std::to_string(d) + " rounded-full " + spec.raisedStyle;
            face = StyleContainer::make({.style = std::move(style), .child = Center::make({.child = std::move(icon)})});
        } else {
            face = Container::make({
                .alignment = Alignment::center(),
                .decoration =
                    BoxDecoration{.color = spec.raisedColor.value_or(spec.selectedColor),
                                  .boxShadow = {BoxShadow{.color = kRaisedShadow, .offset = {0, 3}, .blurRadius = 8}},
                                  .shape = BoxShape::circle},
                .width = spec.raisedSize,
                .height = spec.raisedSize,
                .child = std::move(icon),
            });
        }
        const auto& reporter = NavItemServices::hooks().raisedFaceReporter;
        return reporter ? reporter(std::move(face)) : face;
    }

    WidgetPtr withBadge(WidgetPtr face) const {
        if (!spec.badgeShows()) return face;
        WidgetPtr badge = Container::make({
            .alignment = Alignment::center(),
            .padding = EdgeInsets::symmetric(0, 4),
            .decoration = BoxDecoration{.color = spec.badgeColor, .borderRadius = BorderRadius::circular(8)},
            .height = 16,
            .constraints = BoxConstraints(16, kInfinity, 16, 16),
            .child = Text::make(
                {.text = spec.badge,
                 .style = TextStyle{.color = kWhite, .fontSize = 10, .fontWeight = FontWeight::bold, .height = 1.1},
                 .softWrap = false,
                 .maxLines = 1}),
        });
        return Stack::make(
            {.clipBehavior = Clip::none,
             .children = {std::move(face), Positioned::make({.top = -4, .right = -8, .child = std::move(badge)})}});
    }

    WidgetPtr labelWidget() const {
        TextStyle style{.color = spec.entryColor(), .fontSize = spec.fontSize, .fontWeight = spec.fontWeight};
        if (std::optional<TextStyle> tokens = labelTokenStyle()) style = style.merge(*tokens);
        return Text::make(
            {.text = spec.label, .style = style, .softWrap = false, .overflow = spec.overflow, .maxLines = 1});
    }

    WidgetPtr iconEntry() const {
        WidgetPtr face;
        if (spec.raised) face = raisedFace();
        else if (!spec.iconImage.empty()) face = pictureOr(spec.entryColor());
        else face = iconOf(spec.entryColor());
        face = withBadge(std::move(face));

        bool pillShown = spec.pill && !spec.raised;
        WidgetList column;
        if (pillShown) {
            Color on = spec.indicatorColor.value_or(spec.selectedColor.withOpacity(0.16));
            column.push_back(AnimatedContainer::make({
                .key = makeKey("nav-pill-" + std::to_string(spec.index)),
                .decoration = BoxDecoration{.color = spec.selected ? on : spec.selectedColor.withOpacity(0),
                                            .borderRadius = BorderRadius::circular(16)},
                .constraints = BoxConstraints(64, kInfinity, std::max(spec.iconSize, 32.0), kInfinity),
                .animation = {.duration = kPillAnimation, .curve = Curves::easeOut},
                .child = Center::make({.widthFactor = 1, .heightFactor = 1, .child = std::move(face)}),
            }));
        } else {
            column.push_back(std::move(face));
        }
        if (spec.labelShows()) {
            if (pillShown) column.push_back(SizedBox::make({.height = 4}));
            column.push_back(labelWidget());
        }
        WidgetPtr content = Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(column)});
        if (spec.raised) {
            return Padding::make({
                .padding = EdgeInsets::only(spec.padH, 0, spec.padH, 2),
                .child =
                    Align::make({.alignment = Alignment::topCenter(),
                                 .child = FittedBox::make({.fit = BoxFit::scaleDown, .child = std::move(content)})}),
            });
        }
        return Padding::make({.padding = EdgeInsets::symmetric(spec.padV, spec.padH), .child = std::move(content)});
    }
};

/// An entry with a label style, built in a control of its own because the style's tokens resolve
/// their prefixes where the entry is shown.
class NavItemWidget final : public StatelessWidget {
public:
    explicit NavItemWidget(std::shared_ptr<const NavItemSpec> read) : read_(std::move(read)) {}
    ~NavItemWidget() override;
    WidgetPtr build(BuildContext& context) const override { return NavItemEntry{*read_, &context}.make(); }
    std::string debugName() const override { return "NavItemWidget"; }

private:
    // What the item's attributes gave, shared by every widget its builder makes.
    const std::shared_ptr<const NavItemSpec> read_;
};

NavItemWidget::~NavItemWidget() = default;

} // namespace

BuiltBuilder LayoutBuilders::buildCustomBottomNavItem(const TagDataPtr& record, int index, int, const ChildRenderer&) {
    auto spec = std::make_shared<const NavItemSpec>(readNavItem(*record, index));
    return [spec = std::move(spec)](std::vector<WidgetPtr>) -> WidgetPtr {
        if (!spec->labelStyle) return NavItemEntry{*spec}.make();
        return std::make_shared<const NavItemWidget>(spec);
    };
}

BuiltBuilder LayoutBuilders::buildNavItem(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) -> WidgetPtr { return SizedBox::make({.width = 0, .height = 0}); };
}

void LayoutBuilders::installTileBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildListTile", &buildListTile);
    TagRegistry::rebindBuilder("LayoutBuilders::buildCustomBottomNavItem", &buildCustomBottomNavItem);
    TagRegistry::rebindBuilder("LayoutBuilders::buildNavItem", &buildNavItem);
}

} // namespace talvoapps
