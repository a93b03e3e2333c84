/*
 * Draws a page of live selection controls, headed by kind, whose state sits in a single model that
 * outlives the rebuilds. selectionSection allocates the model and hands it to a StatefulBuilder,
 * whose builder calls build with that same model every time. build reads the model to fill in the
 * controls' values and gives the live ones callbacks that write one field back inside setState,
 * which makes the builder run again and show the new value. The controls therefore hold no answer
 * of their own here: a callback that ignores its argument leaves its control's value as it was.
 * The remaining helpers only shape small pieces of the tree.
 */
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/chip.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/controls/radio.h"
#include "toolkit/controls/slider.h"
#include "toolkit/controls/switch.h"
#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit::gallery {

namespace {

/// What the examples show; changed by trying them in the window.
struct SelectionModel {
    bool wifi = true;
    bool bluetooth = false;
    bool airplane = true;
    // An empty optional is the third, mixed state of the tristate checkbox, so that example starts
    // neither on nor off.
    std::optional<bool> all = std::nullopt;
    bool terms = false;
    bool newsletter = true;
    // Matched by string against the radio values in build, so the starting text has to be one of
    // those for a button to start selected.
    std::string size = "medium";
    bool filterBus = true;
    bool filterTrain = false;
    std::string choice = "Day";
    // The list itself decides which input chips exist: deleting a chip removes its name here, and
    // the next build makes one chip fewer.
    std::vector<std::string> people = {"Ada", "Grace", "Linus"};
    double volume = 0.4;
    // Starts on a stop of its slider: 0 to 5 in 5 divisions gives steps of 1.
    double stars = 3;
    // Both ends lie on stops of the range slider: 100 / 20 divisions is a step of 5, so 20 is the
    // 4th stop and 70 the 14th.
    RangeValues price{20, 70};
    bool rowSwitch = true;
    std::optional<bool> rowCheck = false;
    std::string rowRadio = "email";
    // Index into the rows table in build, so 1 starts with "Drafts" selected.
    int selectedRow = 1;
};

// A heading above a group of controls. The style is copied from the theme before its colour is
// changed, as the theme is shared and const. With 12 above and 4 below, the heading sits closer to
// the controls it names than to the group before it.
WidgetPtr label(BuildContext& context, const std::string& text) {
    const ThemeData& theme = Theme::of(context);
    TextStyle style = theme.textTheme.titleSmall;
    style.color = theme.colorScheme.onSurfaceVariant;
    return Padding::make(
        {.padding = EdgeInsets::only(0, 12, 0, 4), .child = Text::make({.text = text, .style = style})});
}

// Lays controls side by side and breaks onto a new line when the width runs out, with the same gap
// of 8 between neighbours and between lines. The list is taken by value and moved on, so callers
// that built one up pass it with std::move and must not use it afterwards.
WidgetPtr row(WidgetList children) {
    return Wrap::make({.spacing = 8,
                       .runSpacing = 8,
                       .crossAxisAlignment = WrapCrossAlignment::center,
                       .children = std::move(children)});
}

/// A round avatar holding a letter.
WidgetPtr avatar(BuildContext& context, const std::string& letter) {
    const ColorScheme& c = Theme::of(context).colorScheme;
    return Container::make({
        .alignment = Alignment::center(),
        .decoration = BoxDecoration{.color = c.primary, .shape = BoxShape::circle},
        .width = 18,
        .height = 18,
        .child = Text::make({.text = letter, .style = {.color = c.onPrimary, .fontSize = 11}}),
    });
}

// Sets no style, so the text takes the ambient default, such as the one build installs around the
// whole column.
WidgetPtr text(const std::string& s) { return Text::make({.text = s}); }

// Fixes the width only; the height is left to the child and the constraints from above.
WidgetPtr sized(double width, WidgetPtr child) { return SizedBox::make({.width = width, .child = std::move(child)}); }

// Makes the whole tree afresh from m on each call, so anything that must last between builds
// belongs in the model and not in a local here. The callbacks keep a reference to m, which must
// outlive the widgets returned.
WidgetPtr build(BuildContext& context, const StateSetter& setState, SelectionModel& m) {
    // Turns a plain model update into a control callback of whatever arity the control needs, from
    // onTap with no argument to onChanged with one. setState is copied because the callback runs
    // long after this call has returned. The arguments are taken by value and then captured by
    // reference in the inner closure, which relies on setState running that closure before it
    // returns.
    auto set = [setState](auto fn) { return [setState, fn](auto... v) { setState([&] { fn(v...); }); }; };
    const ColorScheme& c = Theme::of(context).colorScheme;
    WidgetList column;

    column.push_back(label(context, "Switches"));
    // The first three switches follow the model. The fourth discards the reported value, so each
    // build passes true again, and the last two show the disabled look in both positions.
    column.push_back(row({
        Switch::make({.value = m.wifi, .onChanged = set([&m](bool v) { m.wifi = v; })}),
        Switch::make({.value = m.bluetooth, .onChanged = set([&m](bool v) { m.bluetooth = v; })}),
        Switch::make({.value = m.airplane,
                      .onChanged = set([&m](bool v) { m.airplane = v; }),
                      .thumbIcon = Text::make({.text = "✓", .style = {.color = c.primary, .fontSize = 13}}),
                      .unselectedThumbIcon =
                          Text::make({.text = "✕", .style = {.color = c.surfaceContainerHighest, .fontSize = 12}})}),
        Switch::make({.value = true, .onChanged = [](bool) {}, .activeColor = c.tertiary}),
        Switch::make({.value = true, .enabled = false}),
        Switch::make({.value = false, .enabled = false}),
    }));

    column.push_back(label(context, "Checkboxes"));
    // Checkboxes report an optional. The tristate one stores it whole, while the two-state ones
    // compare it with true, which turns both false and an empty optional into false for their
    // plain bool fields.
    column.push_back(row({
        Checkbox::make(
            {.value = m.all, .tristate = true, .onChanged = set([&m](std::optional<bool> v) { m.all = v; })}),
        Checkbox::make({.value = m.terms, .onChanged = set([&m](std::optional<bool> v) { m.terms = v == true; })}),
        Checkbox::make(
            {.value = m.newsletter, .onChanged = set([&m](std::optional<bool> v) { m.newsletter = v == true; })}),
        Checkbox::make({.value = false, .onChanged = [](std::optional<bool>) {}, .isError = true}),
        Checkbox::make({.value = true, .onChanged = [](std::optional<bool>) {}, .isError = true}),
        Checkbox::make({.value = true, .enabled = false}),
        Checkbox::make({.value = std::nullopt, .tristate = true, .enabled = false}),
        Checkbox::make({.value = false, .enabled = false}),
    }));

    column.push_back(label(context, "Radio group"));
    WidgetList radios;
    // These buttons name neither a group value nor a callback; both come from the RadioGroup that
    // wraps the row below. With m.size at "medium", the second button is the selected one.
    for (const char* size : {"small", "medium", "large"}) {
        radios.push_back(Radio::make({.value = size}));
        radios.push_back(text(size));
    }
    radios.push_back(Radio::make({.value = "huge", .enabled = false}));
    radios.push_back(text("huge"));
    // These two carry a groupValue equal to their own value, so their selected look does not
    // depend on m.size.
    radios.push_back(Radio::make({.value = "x", .groupValue = "x", .onChanged = [](auto&) {}, .isError = true}));
    radios.push_back(Radio::make({.value = "y", .groupValue = "y", .enabled = false}));
    column.push_back(RadioGroup::make({
        .groupValue = m.size,
        .onChanged = set([&m](const std::string& v) { m.size = v; }),
        .child = row(std::move(radios)),
    }));

    column.push_back(label(context, "Chips"));
    WidgetList chips = {
        Chip::make({.variant = ChipVariant::action, .label = "Share", .onPressed = [] {}}),
        Chip::make(
            {.variant = ChipVariant::action, .label = "Call Ada", .avatar = avatar(context, "A"), .onPressed = [] {}}),
        Chip::make(
            {.variant = ChipVariant::filter, .label = "Bus", .selected = m.filterBus, .onSelected = set([&m](bool v) {
                                                                                          m.filterBus = v;
                                                                                      })}),
        Chip::make({.variant = ChipVariant::filter,
                    .label = "Train",
                    .selected = m.filterTrain,
                    .onSelected = set([&m](bool v) { m.filterTrain = v; })}),
    };
    // The chips exclude one another because each compares its own label with the one stored
    // string: storing "Week" deselects "Day" in the next build. Capturing the pointer by value is
    // enough, since it points at a string literal that outlives the loop.
    for (const char* choice : {"Day", "Week", "Month"})
        chips.push_back(Chip::make({.variant = ChipVariant::choice,
                                    .label = choice,
                                    .selected = m.choice == choice,
                                    .onSelected = set([&m, choice](bool v) { m.choice = v ? choice : ""; })}));
    // The delete callback captures its own copy of the name. A reference would point into
    // m.people, the very vector that std::erase shifts while it compares. Removal is by value, so
    // two equal names would go together. The avatar takes the first byte of the name, which is a
    // whole letter only for ASCII initials.
    for (const std::string& person : m.people)
        chips.push_back(Chip::make({.variant = ChipVariant::input,
                                    .label = person,
                                    .avatar = avatar(context, person.substr(0, 1)),
                                    .onPressed = [] {},
                                    .onDeleted = set([&m, person] { std::erase(m.people, person); })}));
    chips.push_back(Chip::make({.label = "Plain", .outlined = false}));
    chips.push_back(Chip::make({.variant = ChipVariant::filter, .label = "Off", .selected = true, .enabled = false}));
    chips.push_back(Chip::make({.variant = ChipVariant::action, .label = "Disabled", .enabled = false}));
    column.push_back(row(std::move(chips)));

    column.push_back(label(context, "Sliders"));
    // Each slider gets a fixed width of 260, so that several can share a line of the wrapping row.
    // The first has no divisions and moves freely, while the next two snap to their stops.
    column.push_back(row({
        sized(260, Slider::make({.value = m.volume, .onChanged = set([&m](double v) { m.volume = v; })})),
        sized(260, Slider::make({.value = m.stars, .min = 0, .max = 5, .divisions = 5, .onChanged = set([&m](double v) {
                                                                                           m.stars = v;
                                                                                       })})),
        sized(260, RangeSlider::make(
                       {.values = m.price, .min = 0, .max = 100, .divisions = 20, .onChanged = set([&m](RangeValues v) {
                                                                                      m.price = v;
                                                                                  })})),
        sized(260, Slider::make({.value = 0.6, .enabled = false})),
    }));

    column.push_back(label(context, "List tiles"));
    WidgetList tiles;
    // A null second entry means a tile without a subtitle. The loop tests it before calling text,
    // because making a std::string from a null pointer is undefined.
    const std::vector<std::pair<const char*, const char*>> rows = {{"Inbox", nullptr},
                                                                   {"Drafts", "Two lines: a title and a subtitle"}};
    // The index is captured by value, so each tile stores its own position when tapped. Only the
    // tile whose index equals m.selectedRow is drawn selected.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        tiles.push_back(ListTile::make({.leading = avatar(context, std::string(1, rows[i].first[0])),
                                        .title = text(rows[i].first),
                                        .subtitle = rows[i].second ? text(rows[i].second) : nullptr,
                                        .trailing = text("12"),
                                        .selected = m.selectedRow == i,
                                        .onTap = set([&m, i] { m.selectedRow = i; })}));
    tiles.push_back(ListTile::make({.title = text("Three lines"),
                                    .subtitle = text("A subtitle that runs to a second line when the row is "
                                                     "narrow, as it does here"),
                                    .isThreeLine = true,
                                    .onTap = [] {}}));
    tiles.push_back(ListTile::make({.title = text("Dense and disabled"), .dense = true, .enabled = false}));
    // Two fixed columns beside each other, 340 + 24 + 340 = 704 wide; unlike the wrapping rows
    // above, this one does not break when space is short. Start alignment keeps their tops level
    // although their heights differ. The RadioGroup on the right encloses just its two tiles, so
    // it is independent of the group that edits m.size.
    column.push_back(Row::make({
        .crossAxisAlignment = CrossAxisAlignment::start,
        .children = {sized(340, Column::make({.children = std::move(tiles)})), SizedBox::make({.width = 24}),
                     sized(340, Column::make({.children = {
                                                  SwitchListTile::make({.value = m.rowSwitch,
                                                                        .onChanged = set([&m](bool v) { m.rowSwitch = v; }),
                                                                        .tile = {.title = text("Wi-Fi"),
                                                                                 .subtitle = text("Connected")}}),
                                                  CheckboxListTile::make(
                                                      {.value = m.rowCheck,
                                                       .tristate = true,
                                                       .onChanged = set([&m](std::optional<bool> v) { m.rowCheck = v; }),
                                                       .tile = {.title = text("Sync contacts")}}),
                                                  RadioGroup::make({
                                                      .groupValue = m.rowRadio,
                                                      .onChanged = set([&m](const std::string& v) { m.rowRadio = v; }),
                                                      .child = Column::make({.children = {
                                                                                 RadioListTile::make(
                                                                                     {.value = "email",
                                                                                      .tile = {.title = text("By e-mail")}}),
                                                                                 RadioListTile::make(
                                                                                     {.value = "post",
                                                                                      .tile = {.title = text("By post")}}),
                                                                             }}),
                                                  }),
                                                  SwitchListTile::make(
                                                      {.value = false, .tile = {.title = text("Disabled row")}}),
                                              }}))},
    }));
    // Default style for the texts above that set none; a copy, so the theme's own style stays
    // unchanged.
    TextStyle body = Theme::of(context).textTheme.bodyMedium;
    body.color = c.onSurface;
    return DefaultTextStyle::make({
        .style = body,
        .child = Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(column)}),
    });
}

} // namespace

WidgetPtr selectionSection() {
    // Made outside the builder, so the state survives rebuilds, and made per call, so two sections
    // never share it. The builder's captured shared_ptr keeps the model alive for the references
    // held by the callbacks.
    auto model = std::make_shared<SelectionModel>();
    return StatefulBuilder::make({.builder = [model](BuildContext& context, const StateSetter& setState) {
        return build(context, setState, *model);
    }});
}

} // namespace toolkit::gallery
