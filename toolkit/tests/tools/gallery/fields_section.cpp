// The fields and pickers of the gallery: decorated text fields in each state, a form, drop-down
// menus, popup-menu buttons, search bars, and the date and time pickers (open and inline).

#include "toolkit/controls/date_picker.h"
#include "toolkit/controls/dropdown_menu.h"
#include "toolkit/controls/field_glyphs.h"
#include "toolkit/controls/form.h"
#include "toolkit/controls/picker_parts.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/controls/search_bar.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/controls/time_picker.h"
#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

namespace toolkit::gallery {

namespace {

// Default width used by `sized`. On a page 1280 wide, the page padding leaves 1232, so four such
// fields fit on one line of a `row` (4 * 280 + 3 * 16 = 1168) and a fifth wraps to the next.
constexpr double kFieldWidth = 280;

// Fixes the width of a child placed in a `row`. A Wrap does not stretch its children, so the width
// has to come from here for the fields to line up.
WidgetPtr sized(WidgetPtr child, double width = kFieldWidth) {
    return SizedBox::make({.width = width, .child = child});
}

// Builds the small heading above a group. The theme's style is copied before its colour is
// changed, so the shared theme data stays as it was.
WidgetPtr caption(BuildContext& context, const std::string& text) {
    const ThemeData& theme = Theme::of(context);
    TextStyle style = theme.textTheme.titleSmall;
    style.color = theme.colorScheme.onSurfaceVariant;
    return Padding::make(
        {.padding = EdgeInsets::only(0, 8, 0, 8), .child = Text::make({.text = text, .style = style})});
}

// Lays a group out from left to right and starts a new line when the next child no longer fits.
// Children align at the top of their line, so a field made taller by helper or error text does not
// push its neighbours down.
WidgetPtr row(WidgetList children) {
    return Wrap::make({.spacing = 16,
                       .runSpacing = 16,
                       .crossAxisAlignment = WrapCrossAlignment::start,
                       .children = std::move(children)});
}

// The entries shared by the four drop-down menus. The list is built on the first call and lives
// until the program ends, so the returned reference stays valid across rebuilds. Kiwi is disabled
// to show an entry that cannot be chosen among ones that can.
const std::vector<DropdownMenuEntry>& fruits() {
    static const std::vector<DropdownMenuEntry> entries = {
        {.value = "apple", .label = "Apple"},
        {.value = "banana", .label = "Banana"},
        {.value = "cherry", .label = "Cherry"},
        {.value = "grape", .label = "Grape"},
        {.value = "kiwi", .label = "Kiwi", .enabled = false},
    };
    return entries;
}

// Validator for the form's Name field. It returns the message to show, or nullopt when the value
// is accepted; just the empty string is refused, so a single space passes.
std::optional<std::string> requiredText(const std::string& value) {
    if (value.empty()) return "Required";
    return std::nullopt;
}

// The widget itself holds no data. What the user picks is kept in the state object, which outlives
// the rebuilds that setState() triggers.
class FieldsSection final : public StatefulWidget {
public:
    FieldsSection() : StatefulWidget(nullptr) {}
    std::unique_ptr<State<>> createState() const override;
};

// Holds the choices made in the section and rebuilds the whole section from them. The callbacks
// store a value in a field and then call setState(), and the next build() reads that field back
// into the widgets.
class FieldsSectionState final : public State<FieldsSection> {
public:
    // Stacks the captions and groups in one column under a default text style. Plain texts such as
    // the chosen date and time name no style of their own, so they take the body style and surface
    // text colour set here and stay readable in light and dark themes.
    WidgetPtr build(BuildContext& context) override {
        const ThemeData& theme = Theme::of(context);
        TextStyle body = theme.textTheme.bodyMedium;
        body.color = theme.colorScheme.onSurface;
        return DefaultTextStyle::make(
            {.style = body,
             .child = Column::make({
                 .mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::start,
                 .children = {caption(context, "Text fields"), textFields(), caption(context, "Form"), form(context),
                              caption(context, "Drop-down menus and popup menus"), menus(),
                              caption(context, "Search bars"), searchBars(), caption(context, "Date and time pickers"),
                              pickers(context)},
             })});
    }

private:
    // Shows one decorated field per variation: helper text, filled with icon and suffix, error,
    // disabled, dense with a length limit, prefix with a label that stays floated, and obscured.
    // None of them reports its text to this state, so a rebuild of the section has nothing to pass
    // back to them.
    WidgetPtr textFields() {
        return row({
            sized(TextFormField::make(
                {.decoration = {.labelText = "Outlined", .helperText = "Helper text"}, .debugLabel = "outlined"})),
            sized(TextFormField::make({.initialValue = "Filled",
                                       .decoration = {.labelText = "Filled",
                                                      .prefixIcon = fieldGlyph({.kind = FieldGlyphKind::search}),
                                                      .filled = true,
                                                      .border = InputBorder::underline(Color(0xFFBDBDBD)),
                                                      .suffixText = "kg"}})),
            sized(TextFormField::make({.initialValue = "not a mail",
                                       .decoration = {.labelText = "Email", .errorText = "Enter a valid address"}})),
            sized(TextFormField::make(
                {.initialValue = "Disabled", .decoration = {.labelText = "Disabled"}, .enabled = false})),
            sized(TextFormField::make({.initialValue = "Dense, counted",
                                       .decoration = {.labelText = "Dense", .isDense = true},
                                       .maxLength = 20})),
            sized(TextFormField::make({.decoration = {.labelText = "Amount",
                                                      .hintText = "0.00",
                                                      .floatingLabelBehavior = FloatingLabelBehavior::always,
                                                      .prefixText = "€ "}})),
            sized(TextFormField::make(
                {.initialValue = "secret",
                 .decoration = {.labelText = "Password", .suffixIcon = fieldGlyph({.kind = FieldGlyphKind::close})},
                 .obscureText = true})),
        });
    }

    // Builds a form whose Save and Reset buttons act through formKey_, since the buttons are made
    // here, before any FormState exists. The key is looked up when a button is pressed, by which
    // time the form is in the tree. The outcome is shown through saved_ at the end of the row.
    WidgetPtr form(BuildContext& context) {
        TextStyle status = Theme::of(context).textTheme.bodyMedium;
        return Form::make({
            .key = formKey_,
            .autovalidateMode = AutovalidateMode::onUserInteraction,
            .child = row({
                sized(TextFormField::make({.decoration = {.labelText = "Name"},
                                           .validator = requiredText,
                                           .onSaved = [this](const std::string& v) { saved_ = "Saved " + v; }})),
                sized(TextFormField::make({.decoration = {.labelText = "Age"},
                                           .validator = [](const std::string& v) -> std::optional<std::string> {
                                               // Digits alone are accepted. "42" passes; "4.5" is
                                               // refused at its point and "-1" at its sign. The
                                               // empty check is needed as well, because a search in
                                               // an empty string finds no offending character and
                                               // would let it through.
                                               if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
                                                   return "A whole number";
                                               // No message means the value is valid.
                                               return std::nullopt;
                                           }})),
                pickerTextButton("Save", true,
                                 [this] {
                                     // The success text is written by the Name field's onSaved
                                     // while save() runs, so just the failure is handled here.
                                     // Saving "Ann" with a valid age leaves "Saved Ann"; a false
                                     // result replaces whatever the line held with "Not saved".
                                     if (!formKey_->currentState()->save()) saved_ = "Not saved";
                                     // The text was changed outside setState(), so this call is
                                     // what brings it to the screen. It has to come after save(),
                                     // which may write saved_ too.
                                     setState();
                                 }),
                pickerTextButton("Reset", true,
                                 [this] {
                                     // Resetting the fields does not touch saved_, which belongs
                                     // to this state, so the status line is cleared separately;
                                     // otherwise it would still show the result of the previous
                                     // save.
                                     formKey_->currentState()->reset();
                                     saved_.clear();
                                     setState();
                                 }),
                Padding::make(
                    {.padding = EdgeInsets::only(0, 10, 0, 0), .child = Text::make({.text = saved_, .style = status})}),
            }),
        });
    }

    // Shows the drop-down menus and popup buttons. The first two menus are driven by fruit_ and
    // filtered_: a choice is stored there and returns as `.selected` on the next build. The menu
    // with an error has no callback, and the disabled one has a fixed selection, so neither needs
    // a field.
    WidgetPtr menus() {
        // Makes an onSelected callback that writes to the given field, so that the two working
        // menus share one piece of code.
        auto pick = [this](std::optional<std::string>& slot) {
            // The returned callback outlives this function and keeps a reference to the slot, not
            // a copy. That holds because the slots passed in are members of this state; a local
            // variable of menus() would be gone by the time the user chooses.
            return [this, &slot](const std::string& value) {
                // The slot is optional, so this also turns "nothing chosen yet" into a choice;
                // filtered_ starts out that way.
                slot = value;
                setState();
            };
        };
        return row({
            DropdownMenu::make({.entries = fruits(),
                                .selected = fruit_,
                                .onSelected = pick(fruit_),
                                .decoration = {.labelText = "Fruit"},
                                .width = 220}),
            DropdownMenu::make({.entries = fruits(),
                                .selected = filtered_,
                                .onSelected = pick(filtered_),
                                .decoration = {.labelText = "Type to filter", .filled = true},
                                .enableFilter = true,
                                .width = 220}),
            DropdownMenu::make({.entries = fruits(),
                                .decoration = {.labelText = "Required", .errorText = "Choose one"},
                                .width = 220}),
            DropdownMenu::make({.entries = fruits(),
                                .selected = "cherry",
                                .decoration = {.labelText = "Disabled"},
                                .enabled = false,
                                .width = 220}),
            PopupMenuButton::make({.items = {MenuItem{.label = "Rename", .value = "rename"},
                                             MenuItem{.label = "Duplicate", .value = "duplicate"}, MenuItem::divider(),
                                             MenuItem{.label = "Delete", .value = "delete"}},
                                   .onSelected =
                                       [this](const std::string& v) {
                                           // Receives the item's value, not its label: choosing
                                           // "Rename" shows "rename" in the text at the end of
                                           // this row.
                                           menuChoice_ = v;
                                           setState();
                                       }}),
            PopupMenuButton::make({.items = {MenuItem{.label = "Never", .value = "never"}}, .enabled = false}),
            Padding::make({.padding = EdgeInsets::only(0, 10, 0, 0), .child = Text::make({.text = menuChoice_})}),
        });
    }

    // Shows a working and a disabled search bar. The widths are passed explicitly because the
    // first bar is wider than the default of `sized`.
    WidgetPtr searchBars() {
        return row({
            sized(SearchBar::make({.hintText = "Search the gallery",
                                   .trailing = {fieldGlyph({.kind = FieldGlyphKind::close})},
                                   .onSubmitted =
                                       [this](const std::string& v) {
                                           // Shares menuChoice_ with the popup button, so the
                                           // submitted text appears at the end of the menus row
                                           // above, and whichever of the two acted last is the one
                                           // shown.
                                           menuChoice_ = "Searched " + v;
                                           setState();
                                       }}),
                  360),
            sized(SearchBar::make({.hintText = "Disabled", .enabled = false}), 280),
        });
    }

    // Puts two buttons that open the pickers as dialogs beside three pickers placed directly in
    // the page. The buttons keep their results in date_ and time_; the inline pickers have no
    // callbacks and change nothing in this state.
    WidgetPtr pickers(BuildContext& context) {
        // Fixed dates, not today's, keep the inline calendar the same from one run to the next.
        // The selected day is the 10th and the current day the 12th, so the two markings can be
        // told apart, and the range ends on the 20th, which leaves March 21 to 31 out of bounds.
        const CalendarDate sample{2025, 3, 10};
        WidgetPtr openers = Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::start,
            .children = {pickerTextButton("Pick a date", true,
                                          [this] {
                                              // Opens on the date chosen before, or on today when
                                              // there is none. The state's own context() is read
                                              // at the moment of the press, so the callback does
                                              // not hold on to the context that was passed to
                                              // pickers().
                                              showDatePicker(this->context(),
                                                             {.initialDate = date_.value_or(CalendarDate::today())},
                                                             [this](std::optional<CalendarDate> d) {
                                                                 // An empty result leaves the earlier date in place.
                                                                 // The answer arrives after this callback has
                                                                 // returned, when the section may already have left
                                                                 // the tree, so mounted() is checked before the state
                                                                 // is touched.
                                                                 if (!d || !mounted()) return;
                                                                 date_ = d;
                                                                 setState();
                                                             });
                                          }),
                         Text::make({.text = date_ ? date_->toIso() : "No date"}), SizedBox::make({.height = 8}),
                         pickerTextButton("Pick a time", true,
                                          [this] {
                                              // Unlike the date, the time has a value from the
                                              // start, so it is passed as it is and needs no
                                              // fallback.
                                              showTimePicker(this->context(), {.initialTime = time_},
                                                             [this](std::optional<TimeOfDay> t) {
                                                                 // The same two checks as for the date: an empty
                                                                 // answer keeps the old time, and a state no longer
                                                                 // in the tree is not updated.
                                                                 if (!t || !mounted()) return;
                                                                 time_ = *t;
                                                                 setState();
                                                             });
                                          }),
                         Text::make({.text = time_.toText()})},
        });
        // The two time pickers show an afternoon time, 15:45, on the default clock and a morning
        // time, 9:05, in 24-hour format, so both formats can be compared side by side.
        return row({
            openers,
            pickerSurface(context,
                          DatePickerDialog::make({.initialDate = sample,
                                                  .firstDate = {2025, 1, 1},
                                                  .lastDate = {2025, 3, 20},
                                                  .currentDate = {2025, 3, 12}}),
                          PickerPlacement::inlined),
            pickerSurface(context, TimePickerDialog::make({.initialTime = {15, 45}}), PickerPlacement::inlined),
            pickerSurface(context, TimePickerDialog::make({.initialTime = {9, 5}, .use24HourFormat = true}),
                          PickerPlacement::inlined),
        });
    }

    // Created once with the state and handed to the Form on every build, so the form is recognised
    // as the same one and keeps its fields' contents. A key made inside form() would be a new one
    // after each setState().
    std::shared_ptr<GlobalKey<FormState>> formKey_ = makeGlobalKey<FormState>("gallery form");
    // The form's status line; empty until the first save and after a reset.
    std::string saved_;
    // Has to match the value of an entry in fruits(), "banana", not its label "Banana".
    std::optional<std::string> fruit_ = "banana";
    std::optional<std::string> filtered_;
    // The last popup choice or submitted search, whichever came later.
    std::string menuChoice_;
    // Empty until a date has been picked, which is shown as "No date".
    std::optional<CalendarDate> date_;
    TimeOfDay time_{9, 30};
};

std::unique_ptr<State<>> FieldsSection::createState() const { return std::make_unique<FieldsSectionState>(); }

} // namespace

WidgetPtr fieldsSection() { return std::make_shared<const FieldsSection>(); }

} // namespace toolkit::gallery
