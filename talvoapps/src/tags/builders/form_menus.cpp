// Menus: "select" with its "option" children, "dropdown" and "popup-menu" with their
// "menu-item" children. Options and menu items render nothing where they stand: the enclosing
// builder reads them from its record.
//
// A select reports each pick through the nearest change scope and follows the scope's bound
// value; a dropdown reports nothing and publishes its pick as readings under its id; a popup
// menu fires "select" and then runs the chosen item's own action.
//
// Sections: select and option; dropdown; popup menu and menu item.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_bound_value.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/styles/icon_manager.h"

#include "toolkit/controls/dropdown_menu.h"
#include "toolkit/controls/dropdown_menu_form_field.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <charconv>

namespace talvoapps {

using namespace toolkit;

namespace {

BuiltBuilder emptyBox() {
    return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
}

constexpr double kEntryIconSize = 20;

/// A menu entry's icon: the icon text's spec drawn at 20 pixels, in the theme's icon colour
/// unless the text names one.
WidgetPtr entryIcon(const std::string& iconText, Color themeColor) {
    IconSpec spec = IconManager::parseIconName(iconText);
    spec.size = kEntryIconSize;
    if (!spec.color) spec.color = themeColor;
    return SizedBox::make(
        {.width = kEntryIconSize, .height = kEntryIconSize, .child = IconManager::createIconWidget(spec)});
}

} // namespace

// ---- Select and option ---------------------------------------------------------------------------

FormBuilders::SelectOptions FormBuilders::selectOptions(const TagData& select) {
    SelectOptions options;
    for (const TagDataPtr& child : select.children) {
        if (!child || child->tag != "option") continue;
        std::string text = getTextContent(*child);
        const std::string* value = child->attributes.find("value");
        std::string chosen = value ? *value : std::string(RyxText::trim(text));
        if (child->attributes.get("selected") == "true") options.initial = chosen;
        options.items.push_back({std::move(chosen), std::move(text)});
    }
    return options;
}

namespace {

struct SelectArgs {
    std::optional<std::string> initial;
    std::vector<FormBuilders::SelectItem> items;
    InputDecoration frame;
};

class StatefulSelectState;

class StatefulSelect final : public StatefulWidgetOf<StatefulSelect, SelectArgs, StatefulSelectState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulSelect() override;
    std::string debugName() const override { return "StatefulSelect"; }
};

StatefulSelect::~StatefulSelect() = default;

class StatefulSelectState final : public RyxBoundValue<State<StatefulSelect>> {
public:
    void initState() override { choice_ = widget().args.initial; }

    WidgetPtr build(BuildContext&) override {
        const SelectArgs& a = widget().args;
        DropdownMenuArgs menu{.selected = choice_,
                              .onSelected = [this](const std::string& value) { picked(value); },
                              .decoration = a.frame};
        menu.entries.reserve(a.items.size());
        for (const FormBuilders::SelectItem& item : a.items) menu.entries.push_back({item.value, item.text});
        return DropdownMenuFormField::make({.menu = std::move(menu)});
    }

private:
    void applyBoundValue(const base::Value& value) override {
        if (value.isNone()) return; // no item has "no value"
        std::string text = RyxExpression::show(value);
        if (choice_ == text) return;
        const auto& items = widget().args.items;
        if (std::none_of(items.begin(), items.end(), [&](const auto& item) { return item.value == text; })) return;
        choice_ = std::move(text);
        setState();
    }

    void picked(const std::string& value) {
        std::string previous = choice_.value_or("");
        choice_ = value;
        setState();
        if (!mounted()) return;
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
            scope->notifyChange(value, base::Value(std::move(previous)));
    }

    std::optional<std::string> choice_;
};

} // namespace

BuiltBuilder FormBuilders::buildSelect(const TagDataPtr& record, int, int, const ChildRenderer&) {
    if (!record) return emptyBox();
    auto attributes = std::make_shared<const TagAttributes>(withTagDefaults("select", *record));
    const std::optional<std::string> label = attributes->text("label");
    const std::string placeholder = attributes->get("placeholder", "Select an option");
    const std::optional<std::string> icon = attributes->text("icon");
    auto options = std::make_shared<const SelectOptions>(selectOptions(*record));
    const std::string labelText = label.value_or(placeholder);
    return [=](std::vector<WidgetPtr>) -> WidgetPtr {
        return Builder::make([=](BuildContext& context) {
            const TagAttributes themed = themedStyle(context, *attributes);
            InputDecoration frame;
            if (hasInputStyle(themed.get("style"))) {
                frame = styledDecoration(themed, icon, DecorationTexts{.label = labelText});
            } else {
                frame.labelText = labelText;
                if (icon) {
                    frame.prefixIcon = IconManager::getIcon(
                        *icon, {.color = Theme::of(context).colorScheme.onSurfaceVariant, .size = 20});
                }
            }
            return StatefulSelect::make({.initial = options->initial, .items = options->items, .frame = frame});
        });
    };
}

BuiltBuilder FormBuilders::buildOption(const TagDataPtr&, int, int, const ChildRenderer&) { return emptyBox(); }

// ---- Dropdown -------------------------------------------------------------------------------------

std::vector<FormBuilders::MenuEntry> FormBuilders::dropdownEntries(const TagData& dropdown) {
    std::vector<MenuEntry> entries;
    for (const TagDataPtr& child : dropdown.children) {
        if (!child || child->tag != "menu-item") continue;
        entries.push_back({.text = getTextContent(*child),
                           .value = child->attributes.get("value"),
                           .icon = child->attributes.text("icon")});
    }
    return entries;
}

namespace {

struct DropdownArgs {
    std::optional<std::string> id;
    std::optional<std::string> label;
    std::optional<std::string> initial;
    bool expanded = false;
    std::vector<FormBuilders::MenuEntry> entries;
};

class RyxDropdownState;

class RyxDropdown final : public StatefulWidgetOf<RyxDropdown, DropdownArgs, RyxDropdownState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxDropdown() override;
    std::string debugName() const override { return "RyxDropdown"; }
};

RyxDropdown::~RyxDropdown() = default;

class RyxDropdownState final : public State<RyxDropdown>, public RyxIdReadings {
public:
    void initState() override {
        shown_ = widget().args.initial;
        publish(shown_);
    }

    void dispose() override { unpublishReadings(); }

    std::optional<std::string> readingsId() const override { return widget().args.id; }

    WidgetPtr build(BuildContext& context) override {
        const DropdownArgs& a = widget().args;
        const Color iconColor = Theme::of(context).colorScheme.onSurfaceVariant;
        DropdownMenuArgs menu{.selected = shown_,
                              .onSelected =
                                  [this](const std::string& value) {
                                      shown_ = value;
                                      setState();
                                      publish(value);
                                  },
                              .sizeToEntries = !a.expanded};
        menu.decoration.labelText = a.label;
        menu.entries.reserve(a.entries.size());
        for (const FormBuilders::MenuEntry& entry : a.entries) {
            menu.entries.push_back({.value = entry.value,
                                    .label = entry.text,
                                    .leadingIcon = entry.icon ? entryIcon(*entry.icon, iconColor) : nullptr});
        }
        WidgetPtr field = DropdownMenu::make(std::move(menu));
        if (a.expanded) return field;
        // Not expanded: as wide as the widest entry needs, at the start of the line.
        return Align::make({.alignment = Alignment::centerLeft(), .widthFactor = 1, .child = field});
    }

private:
    void publish(const std::optional<std::string>& value) {
        const auto& entries = widget().args.entries;
        auto found = value ? std::find_if(entries.begin(), entries.end(),
                                          [&](const FormBuilders::MenuEntry& entry) { return entry.value == *value; })
                           : entries.end();
        if (found == entries.end()) {
            publishReadings({{"value", base::Value("")}, {"label", base::Value("")}, {"index", base::Value(-1)}});
            return;
        }
        publishReadings({{"value", base::Value(found->value)},
                         {"label", base::Value(found->text)},
                         {"index", base::Value(static_cast<std::int64_t>(found - entries.begin()))}});
    }

    std::optional<std::string> shown_;
};

} // namespace

BuiltBuilder FormBuilders::buildDropdown(const TagDataPtr& record, int, int, const ChildRenderer&) {
    if (!record) return emptyBox();
    DropdownArgs args{.label = record->attributes.text("label"),
                      .initial = record->attributes.text("value"),
                      .expanded = record->attributes.get("expanded") == "true",
                      .entries = dropdownEntries(*record)};
    if (args.entries.empty()) return emptyBox();
    args.id = record->attributes.text("id");
    return [args = std::move(args)](std::vector<WidgetPtr>) { return RyxDropdown::make(args); };
}

// ---- Popup menu and menu item ---------------------------------------------------------------------

std::vector<FormBuilders::MenuEntry> FormBuilders::popupMenuEntries(const TagData& popupMenu) {
    std::vector<MenuEntry> entries;
    for (const TagDataPtr& child : popupMenu.children) {
        if (!child || child->tag != "menu-item") continue;
        const TagAttributes& a = child->attributes;
        MenuEntry entry{.text = getTextContent(*child)};
        entry.value = a.contains("value") ? a.get("value") : std::string(RyxText::trim(entry.text));
        entry.action = a.text("action");
        if (!entry.action) entry.action = a.text("@click");
        entry.icon = a.text("icon");
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

constexpr double kMenuEntryHeight = 48;
constexpr double kMenuIconGap = 12;

struct PopupMenuArgs {
    TagAttributes attributes;
    std::string iconName;
    std::optional<Color> iconColor;
    std::vector<FormBuilders::MenuEntry> entries;
};

class RyxPopupMenuState;

class RyxPopupMenu final : public StatefulWidgetOf<RyxPopupMenu, PopupMenuArgs, RyxPopupMenuState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxPopupMenu() override;
    std::string debugName() const override { return "RyxPopupMenu"; }
};

RyxPopupMenu::~RyxPopupMenu() = default;

class RyxPopupMenuState final : public State<RyxPopupMenu> {
public:
    WidgetPtr build(BuildContext& context) override {
        const PopupMenuArgs& a = widget().args;
        const Color themeColor = Theme::of(context).colorScheme.onSurfaceVariant;
        std::vector<MenuItem> items;
        items.reserve(a.entries.size());
        for (std::size_t i = 0; i < a.entries.size(); ++i) {
            const FormBuilders::MenuEntry& entry = a.entries[i];
            WidgetPtr leading;
            if (entry.icon) {
                leading = Row::make(
                    {.mainAxisSize = MainAxisSize::min,
                     .children = {entryIcon(*entry.icon, themeColor), SizedBox::make({.width = kMenuIconGap})}});
            }
            items.push_back(MenuItem{
                .label = entry.text, .value = std::to_string(i), .leading = leading, .height = kMenuEntryHeight});
        }
        IconOptions face;
        face.color = a.iconColor.value_or(themeColor);
        return PopupMenuButton::make({.items = std::move(items),
                                      .onSelected = [this](const std::string& key) { choose(key); },
                                      .icon = IconManager::getIcon(a.iconName, face)});
    }

private:
    void choose(std::string_view key) {
        std::size_t position = 0;
        auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), position);
        // Copies: the event's handler may rebuild this element.
        const std::vector<FormBuilders::MenuEntry> entries = widget().args.entries;
        const TagAttributes attributes = widget().args.attributes;
        if (error != std::errc() || end != key.data() + key.size() || position >= entries.size()) return;
        if (!mounted()) return;
        const FormBuilders::MenuEntry& entry = entries[position];
        base::ValueMap data;
        data.set("value", base::Value(entry.value));
        TagEvents::fire(context(), "select", attributes, &data);
        if (!entry.action || entry.action->empty() || !mounted()) return;
        if (TalvoWidgetState* element = FormBuilders::enclosingElementState(context()))
            element->dispatchAction(*entry.action);
    }
};

} // namespace

BuiltBuilder FormBuilders::buildPopupMenu(const TagDataPtr& record, int, int, const ChildRenderer&) {
    if (!record) return emptyBox();
    PopupMenuArgs args{.attributes = record->attributes,
                       .iconName = record->attributes.get("icon", "more_vert"),
                       .entries = popupMenuEntries(*record)};
    if (args.entries.empty()) return emptyBox();
    if (const std::string* color = args.attributes.find("color")) args.iconColor = ColorManager::getColor(*color);
    return [args = std::move(args)](std::vector<WidgetPtr>) { return RyxPopupMenu::make(args); };
}

BuiltBuilder FormBuilders::buildMenuItem(const TagDataPtr&, int, int, const ChildRenderer&) { return emptyBox(); }

} // namespace talvoapps
