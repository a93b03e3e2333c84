/*
 * Tests text fields, forms, dropdowns, the pop-up menu button and the search bar by driving them
 * in a headless host through the helpers of FieldsHost, such as show, tapKey, type and press.
 * Checks read the screen, the lists that callbacks fill, or the state behind a form, field or
 * decorator. The form fixtures reach their form through a global key, so a form must be shown
 * before a test validates, saves or resets it. The dropdown fixtures record the user's picks apart
 * from the value displayed, which tells a choice from a change made by the owner.
 */
#include "toolkit/controls/dropdown_menu.h"
#include "toolkit/controls/dropdown_menu_form_field.h"
#include "toolkit/controls/form.h"
#include "toolkit/controls/input_decorator.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/controls/search_bar.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/tests/controls_fields_test_support.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

using testing::FieldsHost;

struct ControlsFields : FieldsHost {};
using K = LogicalKeyboardKey;

// Makes a validator that rejects the empty string. An empty optional means valid, and the message
// is captured by value because the validator outlives this call.
FormFieldValidator required(std::string message) {
    return [message](const std::string& v) -> std::optional<std::string> {
        if (v.empty()) return message;
        return std::nullopt;
    };
}

// Gives the child a fixed width, so its layout doesn't depend on the size of the host.
WidgetPtr sized(WidgetPtr child, double width = 300) { return SizedBox::make({.width = width, .child = child}); }

struct ControlsFormTest : FieldsHost {
    // Both fields start out invalid: the name is empty and "ann" has no @. A test that saves must
    // therefore mend both, and one that resets gets both faults back. Each onSaved adds a labelled
    // line to saved, so the list also shows the order of the fields.
    void showForm(AutovalidateMode mode = AutovalidateMode::disabled) {
        show(Form::make({
            .key = formKey,
            .autovalidateMode = mode,
            .child = sized(Column::make({
                .mainAxisSize = MainAxisSize::min,
                .children =
                    {
                        TextFormField::make({.key = makeKey("name"),
                                             .decoration = {.labelText = "Name"},
                                             .validator = required("Enter a name"),
                                             .onSaved = [this](const std::string& v) { saved.push_back("name=" + v); }}),
                        TextFormField::make({.key = makeKey("mail"),
                                             .initialValue = "ann",
                                             .decoration = {.labelText = "Mail"},
                                             .validator =
                                                 [](const std::string& v) -> std::optional<std::string> {
                                                     if (v.find('@') == std::string::npos) return "Needs an @";
                                                     return std::nullopt;
                                                 },
                                             .onSaved = [this](const std::string& v) { saved.push_back("mail=" + v); }}),
                    },
            })),
        }));
    }
    // Dereferences the key's current state, so it may be called only while a form shown with
    // formKey is in the tree.
    FormState& form() { return *formKey->currentState(); }
    void focusField(const std::string& key) {
        host.tapAt(rectOfKey(key).center());
        settle();
    }

    std::shared_ptr<GlobalKey<FormState>> formKey = makeGlobalKey<FormState>("form");
    std::vector<std::string> saved;
};

TEST_F(ControlsFormTest, ValidatorsShowTheirErrorsAndBlockSaveUntilValid) {
    showForm();
    EXPECT_FALSE(shows("Enter a name")); // nothing is checked before validate()
    // save() validates first. With a field in error it returns false and runs no onSaved, which is
    // why saved stays empty.
    EXPECT_FALSE(form().save());
    EXPECT_TRUE(saved.empty());
    settle();
    EXPECT_TRUE(shows("Enter a name"));
    EXPECT_TRUE(shows("Needs an @"));

    focusField("name");
    type("Bo");
    focusField("mail");
    type("@x.org");
    EXPECT_TRUE(form().save());
    EXPECT_EQ(saved, (std::vector<std::string>{"name=Bo", "mail=ann@x.org"}));
    settle();
    EXPECT_FALSE(shows("Enter a name"));
    EXPECT_FALSE(shows("Needs an @"));
}

TEST_F(ControlsFormTest, ResetRestoresInitialValuesAndClearsErrors) {
    showForm();
    focusField("mail");
    // "ann!" is an edit that still lacks an @, so the reset has a changed text to take back as
    // well as errors to clear.
    type("!");
    // Guards the index used below: the form lists its fields in the order they are shown, with the
    // name at 0 and the mail at 1.
    ASSERT_EQ(form().fields().size(), 2u);
    EXPECT_EQ(form().fields()[1]->value(), "ann!");
    EXPECT_FALSE(form().validate());
    settle();
    EXPECT_TRUE(shows("Enter a name"));
    form().reset();
    settle();
    EXPECT_EQ(form().fields()[1]->value(), "ann");
    EXPECT_FALSE(shows("Enter a name"));
    // The text in the field went back too: typing goes on from the initial value.
    focusField("mail");
    // The tap may leave the caret anywhere in the text; End puts it last, so that the @ gives
    // "ann@".
    press(K::end);
    type("@");
    EXPECT_EQ(form().fields()[1]->value(), "ann@");
}

struct AutovalidateCase {
    AutovalidateMode mode;
    bool errorAtStart;
    bool errorAfterEdit;
};

class ControlsAutovalidateTest : public ControlsFormTest, public ::testing::WithParamInterface<AutovalidateCase> {};

// Typing "a" and erasing it leaves the name as empty as at the start. An error that shows only now
// must come from the edit and not from a different value.
TEST_P(ControlsAutovalidateTest, ModeDecidesWhenAFieldChecksItself) {
    showForm(GetParam().mode);
    EXPECT_EQ(shows("Enter a name"), GetParam().errorAtStart);
    focusField("name");
    type("a");
    erase(1);
    EXPECT_EQ(shows("Enter a name"), GetParam().errorAfterEdit);
}

// "disabled" shows no error before or after the edit, "onUserInteraction" shows it after the edit
// only, and "always" shows it from the first frame.
INSTANTIATE_TEST_SUITE_P(ControlsModes, ControlsAutovalidateTest,
                         ::testing::Values(AutovalidateCase{AutovalidateMode::disabled, false, false},
                                           AutovalidateCase{AutovalidateMode::onUserInteraction, false, true},
                                           AutovalidateCase{AutovalidateMode::always, true, true}));

// The label has two places: inside the frame at rest, and higher up in a smaller style once the
// field has the focus. The hint appears only when the label has made room for it.
TEST_F(ControlsFields, FieldLabelFloatsAboveTheTextWhenFocused) {
    show(sized(
        TextFormField::make({.key = makeKey("field"), .decoration = {.labelText = "City", .hintText = "Where"}})));
    const Rect resting = rectOfText("City");
    const Rect frame = rectOfKey("field");
    EXPECT_FALSE(shows("Where")); // the resting label stands in for the hint
    host.tapAt(frame.center());
    settle();
    const Rect floating = rectOfText("City");
    EXPECT_LT(floating.top, resting.top);
    EXPECT_LT(floating.height(), resting.height()); // the smaller label style
    EXPECT_TRUE(shows("Where"));
}

TEST_F(ControlsFields, FieldLabelMovesAndShrinksOverItsAnimation) {
    show(sized(TextFormField::make({.key = makeKey("field"), .decoration = {.labelText = "City"}})));
    const Rect resting = rectOfText("City");
    // The test made a field, not a decorator, so it looks up the InputDecorator inside it and goes
    // through the element to its state. The dynamic_cast to a reference throws if the state is of
    // another type.
    auto& decorator = dynamic_cast<InputDecoratorState&>(
        *static_cast<StatefulElement*>(find::byType<InputDecorator>(host).front().element)->state());
    EXPECT_EQ(decorator.labelProgress(), 0);

    host.tapAt(rectOfKey("field").center());
    host.pump(); // the frame that starts the label's move
    host.pump(InputDecorator::kLabelDuration / 2);
    // Only a value strictly between 0 and 1 is asked for, so the test doesn't depend on the easing
    // curve of the label.
    const double t = decorator.labelProgress();
    EXPECT_GT(t, 0);
    EXPECT_LT(t, 1);
    // Mid-way the label drawn is the one moving over the frame: between its places, partly shrunk.
    const FoundWidget label = find::text(host, "City").back();
    // The height is measured by mapping the box's top and bottom to the host, because the box's
    // own size doesn't include the shrinking applied while it is drawn.
    const double drawnHeight =
        label.box->localToGlobal(Offset{0, label.box->size().height}).dy - label.box->localToGlobal(Offset{0, 0}).dy;
    EXPECT_LT(drawnHeight, resting.height());
    EXPECT_GT(drawnHeight, resting.height() * InputDecorator::kFloatingLabelScale);
    EXPECT_LT(label.rect.top, resting.top);

    // Half the duration has already passed, so another full one is more than enough to finish the
    // move.
    host.pump(InputDecorator::kLabelDuration);
    EXPECT_EQ(decorator.labelProgress(), 1);
    const Rect floated = rectOfText("City");
    EXPECT_LT(floated.top, label.rect.top);
    EXPECT_EQ(find::text(host, "City").size(), 1u); // at rest again only the floated label is drawn
}

// Centring applies when the parent fixes the height. With an open height there is no spare room to
// share out, so that case expects the hint near the top, as the top-aligned case does.
TEST_F(ControlsFields, CentredTextSitsInTheMiddleOfAFixedHeightAboveItsHelpLine) {
    struct Case {
        const char* name;
        TextAlignVertical align;
        std::optional<double> height; // the height the parent fixes
        bool centred;
    };
    const Case cases[] = {
        {"centred in 40", TextAlignVertical::center, 40, true},
        {"centred in 120", TextAlignVertical::center, 120, true},
        {"top in 120", TextAlignVertical::top, 120, false},
        {"centred, height open", TextAlignVertical::center, std::nullopt, false},
    };
    for (const Case& c : cases) {
        host.pumpWidget(SizedBox::shrink()); // a new page each time: the navigator keeps its first
        show(sized(SizedBox::make({
            .height = c.height,
            .child = TextFormField::make({.key = makeKey("field"),
                                          .decoration = {.hintText = "Where", .helperText = "Help"},
                                          .textAlignVertical = c.align}),
        })));
        const Rect frame = rectOfKey("field");
        const Rect help = rectOfText("Help");
        const Rect hint = rectOfText("Where");
        EXPECT_GE(help.top, hint.bottom) << c.name;
        if (c.centred) {
            EXPECT_NEAR(help.bottom, frame.top + *c.height, 1) << c.name;
        } // the help line at the bottom
        // The box above the help line holds the hint in its middle.
        const double boxBottom = help.top - 4;
        // The box ends 4 above the help line. If the frame starts at 0 and the help line at 104,
        // the box ends at 100 and the hint's centre must be within 1 of 50.
        const double middle = (frame.top + boxBottom) / 2;
        if (c.centred) EXPECT_NEAR(hint.center().dy, middle, 1) << c.name;
        else EXPECT_LT(hint.top, frame.top + 20) << c.name; // under the top padding
    }
}

TEST_F(ControlsFields, AFieldAsksForItsKeyboardReturnKeyAndCapitals) {
    struct Case {
        const char* name;
        TextFormFieldArgs args;
        TextInputConfiguration expected;
    };
    // A plain field must ask for the default configuration. Three lines turn the input type to
    // multiline without being told, but an obscured field keeps the default type even when
    // maxLines is 3.
    const Case cases[] = {
        {"plain", {}, {}},
        {"number", {.keyboardType = TextInputType::number}, {.inputType = TextInputType::number}},
        {"e-mail, send, words",
         {.keyboardType = TextInputType::emailAddress,
          .textInputAction = TextInputAction::send,
          .textCapitalization = TextCapitalization::words},
         {.inputType = TextInputType::emailAddress,
          .inputAction = TextInputAction::send,
          .textCapitalization = TextCapitalization::words}},
        {"several lines", {.maxLines = 3}, {.inputType = TextInputType::multiline}},
        {"obscured", {.obscureText = true, .maxLines = 3}, {.obscureText = true}},
    };
    for (const Case& c : cases) {
        // The table is const, so each case's arguments are copied before they are moved into
        // make().
        TextFormFieldArgs args = c.args;
        host.pumpWidget(SizedBox::shrink());
        show(sized(TextFormField::make(std::move(args))));
        auto fields = find::byType<EditableText>(host);
        ASSERT_EQ(fields.size(), 1u) << c.name;
        auto& state = dynamic_cast<EditableTextState&>(*static_cast<StatefulElement*>(fields.front().element)->state());
        EXPECT_EQ(state.inputConfiguration(), c.expected) << c.name;
    }
}

TEST_F(ControlsFields, FieldCounterCountsUtf16UnitsAgainstMaxLength) {
    TextEditingController& text = controllers.emplace_back();
    show(sized(TextFormField::make({.key = makeKey("field"), .controller = &text, .maxLength = 5})));
    EXPECT_TRUE(shows("0/5"));
    tapKey("field");
    type("abc");
    EXPECT_TRUE(shows("3/5"));
    // With "abc" in place and a limit of 5, only "d" and "e" still fit, which gives "abcde".
    // Erasing four leaves "a", one unit; "é" makes it two, and the emoji, a surrogate pair, makes
    // it four.
    type("defg"); // the limit stops the typing
    EXPECT_TRUE(shows("5/5"));
    EXPECT_EQ(text.text(), "abcde");
    erase(4);
    typeCharacter("é"); // one UTF-16 unit in two bytes
    EXPECT_TRUE(shows("2/5"));
    typeCharacter("😀"); // two units
    EXPECT_TRUE(shows("4/5"));
    EXPECT_EQ(text.text(), "aé😀");
}

// The second, enabled field gives Tab somewhere to go, so the test can tell a disabled field that
// is skipped from a Tab that does nothing.
TEST_F(ControlsFields, DisabledFieldTakesNoPointerNoKeyAndNoTab) {
    FocusNode& node = nodes.emplace_back();
    TextEditingController& text = controllers.emplace_back("kept");
    std::vector<std::string> changes;
    show(sized(Column::make(
        {.mainAxisSize = MainAxisSize::min,
         .children = {TextFormField::make({.key = makeKey("off"),
                                           .controller = &text,
                                           .focusNode = &node,
                                           .initialValue = "kept",
                                           .onChanged = [&](const std::string& v) { changes.push_back(v); },
                                           .enabled = false}),
                      TextFormField::make({.key = makeKey("on")})}})));
    tapKey("off");
    EXPECT_FALSE(node.hasFocus());
    // The tap gave the disabled field no focus, so the typed character must neither reach the
    // controller nor call onChanged.
    type("x");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(text.text(), "kept");
    press(K::tab);
    EXPECT_FALSE(node.hasFocus());
    EXPECT_NE(host.focusManager().primaryFocus(), nullptr);
}

struct ControlsDropdownTest : FieldsHost {
    // onSelected stores the pick without showing the dropdown again, so what the field displays
    // after a choice is its own doing. The value of selected is read when this runs, so a test
    // that wants another start sets it first.
    void showDropdown(bool enabled = true, bool filter = false) {
        show(sized(DropdownMenu::make({
            .key = makeKey("dropdown"),
            .entries = {{.value = "a", .label = "Apple"},
                        {.value = "b", .label = "Banana"},
                        {.value = "g", .label = "Grape"}},
            .selected = selected,
            .onSelected =
                [this](const std::string& v) {
                    picks.push_back(v);
                    selected = v;
                },
            .decoration = {.labelText = "Fruit"},
            .enabled = enabled,
            .enableFilter = filter,
        })));
    }
    bool menuOpen() { return shows("Banana"); }

    std::optional<std::string> selected = "b";
    std::vector<std::string> picks;
};

// "b" is chosen at the start, yet the first Down lands on the first entry, Apple, and not on the
// one after Banana. Enter therefore picks "a".
TEST_F(ControlsDropdownTest, OpensShowsTheChoiceAndDownEnterChooses) {
    showDropdown();
    EXPECT_TRUE(shows("Banana")); // the choice in the field
    EXPECT_FALSE(shows("Apple"));
    tapKey("dropdown");
    EXPECT_TRUE(shows("Apple"));
    EXPECT_TRUE(shows("✓")); // the chosen entry is marked
    press(K::arrowDown);
    press(K::enter);
    EXPECT_EQ(picks, std::vector<std::string>{"a"});
    // Grape isn't the chosen entry, so its text can only come from the open menu, and its absence
    // means that the menu has closed.
    EXPECT_FALSE(shows("Grape"));
}

// The first Down opens the menu and the second moves within it. Escape must drop that move, so no
// pick is recorded and the field still shows Banana.
TEST_F(ControlsDropdownTest, EscapeClosesWithoutChange) {
    showDropdown();
    press(K::tab); // the keyboard reaches the field
    press(K::arrowDown);
    EXPECT_TRUE(shows("Grape"));
    press(K::arrowDown);
    press(K::escape);
    EXPECT_FALSE(shows("Grape"));
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(shows("Banana"));
}

TEST_F(ControlsDropdownTest, FilterOffersOnlyMatchingEntries) {
    selected.reset();
    showDropdown(true, true);
    tapKey("dropdown");
    // Escape closes the menu but leaves the focus in the field, so the typing that follows goes in
    // as filter text.
    press(K::escape);
    // The match ignores case and may fall anywhere in the label: "ap" is found in Apple and in
    // Grape, but not in Banana.
    type("ap");
    press(K::arrowDown);
    EXPECT_TRUE(shows("Apple"));
    EXPECT_TRUE(shows("Grape"));
    EXPECT_FALSE(shows("Banana"));
    // The steps count over the filtered list: the first Down is on Apple and the second on Grape,
    // so Enter gives "g". In the full list the second entry would be Banana.
    press(K::arrowDown);
    press(K::arrowDown);
    press(K::enter);
    EXPECT_EQ(picks, std::vector<std::string>{"g"});
}

TEST_F(ControlsDropdownTest, DisabledDropdownDoesNotOpen) {
    showDropdown(false);
    tapKey("dropdown");
    press(K::tab);
    press(K::arrowDown);
    EXPECT_FALSE(shows("Apple"));
}

struct ControlsDropdownFormFieldTest : ControlsFormTest {
    // The mode goes to the field and the form gets none, so these tests cover the field checking
    // itself. The menu's onSelected records the pick next to the value that the form field keeps.
    void showFormDropdown(AutovalidateMode mode, std::optional<std::string> initial = std::nullopt) {
        show(Form::make({
            .key = formKey,
            .child = sized(DropdownMenuFormField::make({
                .key = makeKey("dropdown"),
                .menu = {.entries = {{.value = "a", .label = "Apple"},
                                     {.value = "b", .label = "Banana"},
                                     {.value = "g", .label = "Grape"}},
                         .selected = std::move(initial),
                         .onSelected = [this](const std::string& v) { picks.push_back(v); },
                         .decoration = {.labelText = "Fruit"}},
                .validator = [](const std::string& v) -> std::optional<std::string> {
                    // No choice reaches the validator as an empty string. Grape is a real entry
                    // that is refused, which lets a test make a choice and still get an error.
                    if (v.empty()) return "Choose a fruit";
                    if (v == "g") return "Grapes are out";
                    return std::nullopt;
                },
                .onSaved = [this](const std::string& v) { saved.push_back("fruit=" + v); },
                .autovalidateMode = mode,
            })),
        }));
    }
    /// Opens the menu and chooses the entry `downs` steps below the first.
    void choose(int downs) {
        // The first Down lands on the first entry, so choose(2) takes Banana and choose(3) takes
        // Grape.
        tapKey("dropdown");
        for (int i = 0; i < downs; ++i) press(K::arrowDown);
        press(K::enter);
    }
    std::vector<std::string> picks;
};

// One choice has to reach three places: the menu's callback, the value kept by the form field, and
// onSaved once the form is valid.
TEST_F(ControlsDropdownFormFieldTest, ValidatorBlocksSaveUntilAChoiceIsMade) {
    showFormDropdown(AutovalidateMode::disabled);
    ASSERT_EQ(form().fields().size(), 1u);
    EXPECT_FALSE(shows("Choose a fruit"));
    EXPECT_FALSE(form().save());
    settle();
    EXPECT_TRUE(shows("Choose a fruit")); // the error line under the field's frame
    EXPECT_GT(rectOfText("Choose a fruit").top, rectOfText("Fruit").bottom);
    EXPECT_TRUE(saved.empty());

    choose(2); // Down from the field opens on the first entry: Apple, Banana
    EXPECT_EQ(picks, std::vector<std::string>{"b"});
    EXPECT_EQ(form().fields()[0]->value(), "b");
    EXPECT_TRUE(form().save());
    EXPECT_EQ(saved, std::vector<std::string>{"fruit=b"});
    settle();
    EXPECT_FALSE(shows("Choose a fruit"));
}

// The initial "a" is valid, so the message can only come from the user's choice of "g". The reset
// takes back both the choice and the message, and the field shows Apple again.
TEST_F(ControlsDropdownFormFieldTest, ChecksItselfOnceTheUserHasChosen) {
    showFormDropdown(AutovalidateMode::onUserInteraction, "a");
    EXPECT_TRUE(shows("Apple"));
    EXPECT_FALSE(shows("Grapes are out"));
    choose(3);
    ASSERT_EQ(picks, std::vector<std::string>{"g"});
    EXPECT_EQ(form().fields()[0]->value(), "g");
    EXPECT_TRUE(shows("Grapes are out"));

    form().reset(); // back to the initial choice, without the message
    settle();
    EXPECT_EQ(form().fields()[0]->value(), "a");
    EXPECT_TRUE(shows("Apple"));
    EXPECT_FALSE(shows("Grapes are out"));
}

TEST_F(ControlsDropdownFormFieldTest, FollowsAChoiceItsOwnerMoves) {
    base::ValueNotifier<std::string> owner("a");
    show(Form::make({
        .key = formKey,
        .child = sized(ValueListenableBuilder<std::string>::make({
            .valueListenable = &owner,
            .builder =
                [this](BuildContext&, const std::string& choice, const WidgetPtr&) {
                    // Each change of the notifier builds the field anew with the owner's value as
                    // selected. The existing field must take that value over instead of holding on
                    // to its initial "a".
                    return DropdownMenuFormField::make({
                        .menu = {.entries = {{.value = "a", .label = "Apple"}, {.value = "g", .label = "Grape"}},
                                 .selected = choice,
                                 .onSelected = [this](const std::string& v) { picks.push_back(v); }},
                    });
                },
        })),
    }));
    owner.setValue("g");
    settle();
    EXPECT_EQ(form().fields()[0]->value(), "g");
    EXPECT_TRUE(shows("Grape"));
    EXPECT_FALSE(shows("Apple"));
    EXPECT_TRUE(picks.empty()); // the owner's move is no choice of the user's
}

TEST_F(ControlsDropdownTest, TheFirstOfEntriesSharingTheChosenValueIsMarked) {
    show(sized(DropdownMenu::make({.key = makeKey("dropdown"),
                                   .entries = {{.value = "x", .label = "First"},
                                               {.value = "x", .label = "Second"},
                                               {.value = "y", .label = "Third"}},
                                   .selected = "x"})));
    EXPECT_TRUE(shows("First"));
    tapKey("dropdown");
    ASSERT_EQ(find::text(host, "✓").size(), 1u);
    // The mark is placed by way of "Second" because "First" is also shown in the field itself and
    // would give two matches.
    EXPECT_NEAR(rectOfText("✓").center().dy, rectOfText("Second").center().dy - 28, 1); // on the first row
}

TEST_F(ControlsDropdownTest, EntryIconsShowBeforeTheirLabelsInTheMenu) {
    show(sized(DropdownMenu::make({
        .key = makeKey("dropdown"),
        .entries = {{.value = "s",
                     .label = "Star",
                     .leadingIcon = SizedBox::make({.key = makeKey("icon-s"), .width = 20, .height = 20})},
                    {.value = "p", .label = "Plain"}},
    })));
    tapKey("dropdown");
    const Rect icon = rectOfKey("icon-s");
    EXPECT_LE(icon.right + 12, rectOfText("Star").left + 0.5); // the icon, a gap, the label
    EXPECT_NEAR(icon.center().dy, rectOfText("Star").center().dy, 1);
}

// A field with sizeToEntries is as wide as its widest entry needs, even when a shorter one is
// chosen. Home is shown here, but room is kept for Starred.
TEST_F(ControlsDropdownTest, AFieldSizedToItsEntriesHasRoomForTheWidestBesideItsIconAndArrow) {
    auto entries = [] {
        return std::vector<DropdownMenuEntry>{
            {.value = "h", .label = "Home", .leadingIcon = SizedBox::make({.width = 20, .height = 20})},
            {.value = "i", .label = "Inbox"},
            {.value = "s", .label = "Starred"}};
    };
    DropdownMenuArgs fitted{.key = makeKey("fit"), .entries = entries(), .selected = "h", .sizeToEntries = true};
    fitted.decoration.labelText = "Open on";
    // Aligning the column at the start lets each field keep its own width; stretched fields would
    // hide the one being measured.
    show(Column::make(
        {.crossAxisAlignment = CrossAxisAlignment::start,
         .children = {DropdownMenu::make(std::move(fitted)),
                      DropdownMenu::make({.key = makeKey("full"), .entries = entries(), .selected = "s"})}}));
    // The fitted field's unseen "Starred" is as wide as the full field's shown one.
    auto starred = find::text(host, "Starred");
    ASSERT_EQ(starred.size(), 2u);
    // The matches come in child order, so the last is the one shown in the full field. The fixed
    // parts of the sum below add up to 100, so a widest label of 60 would call for a field 160
    // wide.
    const double widest = starred.back().rect.width();
    EXPECT_NEAR(starred.front().rect.width(), widest, 0.5);
    // Padding, the icon and its gap, the widest entry, the arrow and its gap, padding.
    EXPECT_NEAR(rectOfKey("fit").width(), 16 + 20 + 12 + widest + 12 + 24 + 16, 1);
    EXPECT_LT(rectOfText("Open on").height(), 20); // one line
}

// The first opening ends in a choice and the second in a tap outside. The event list shows that a
// choice isn't followed by onCanceled and that a cancelled menu reports no value.
TEST_F(ControlsFields, PopupMenuButtonChoosesOrCancels) {
    std::vector<std::string> events;
    auto button = [&] {
        return PopupMenuButton::make({
            .key = makeKey("more"),
            .items = {MenuItem{.label = "Rename", .value = "rename"}, MenuItem{.label = "Delete", .value = "delete"}},
            .onSelected = [&](const std::string& v) { events.push_back(v); },
            .onCanceled = [&] { events.push_back("canceled"); },
        });
    };
    // The padding keeps the button away from the edge of the host, so its menu has room to open
    // below it.
    show(Padding::make({.padding = EdgeInsets::all(100), .child = button()}));
    const Rect face = rectOfKey("more");
    tapKey("more");
    EXPECT_GE(rectOfText("Rename").top, face.bottom - 1); // opens at the button
    tapText("Delete");
    host.tapAt(face.center());
    settle();
    host.tapAt({700, 650}); // outside the menu
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"delete", "canceled"}));
}

TEST_F(ControlsFields, DisabledPopupMenuButtonDoesNotOpen) {
    bool opened = false;
    show(Padding::make({.padding = EdgeInsets::all(100),
                        .child = PopupMenuButton::make({.key = makeKey("more"),
                                                        .items = {MenuItem{.label = "Rename", .value = "rename"}},
                                                        .onOpened = [&] { opened = true; },
                                                        .enabled = false})}));
    tapKey("more");
    // The keyboard is tried after the pointer: if Tab stopped at the disabled button, Enter would
    // open its menu.
    press(K::tab);
    press(K::enter);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(shows("Rename"));
}

// Typing reports the whole text after each character, so "ab" gives "a" and then "ab". Enter
// reports the text once through onSubmitted and adds no change.
TEST_F(ControlsFields, SearchBarReportsEditsAndSubmit) {
    std::vector<std::string> changes, submits;
    show(sized(SearchBar::make({.key = makeKey("search"),
                                .hintText = "Find a tag",
                                .onChanged = [&](const std::string& v) { changes.push_back(v); },
                                .onSubmitted = [&](const std::string& v) { submits.push_back(v); }})));
    EXPECT_TRUE(shows("Find a tag"));
    tapKey("search");
    type("ab");
    press(K::enter);
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab"}));
    EXPECT_EQ(submits, std::vector<std::string>{"ab"});
    EXPECT_FALSE(shows("Find a tag"));
}

TEST_F(ControlsFields, TabReachesEachEnabledControlAndTheRingShows) {
    FocusNode& field = nodes.emplace_back();
    FocusNode& dropdown = nodes.emplace_back();
    FocusNode& button = nodes.emplace_back();
    FocusNode& search = nodes.emplace_back();
    FocusNode& disabled = nodes.emplace_back();
    show(sized(Column::make({
        .mainAxisSize = MainAxisSize::min,
        .children =
            {
                TextFormField::make({.focusNode = &field}),
                TextFormField::make({.focusNode = &disabled, .enabled = false}),
                DropdownMenu::make({.entries = {{.value = "x", .label = "X"}}, .focusNode = &dropdown}),
                Row::make({.children = {PopupMenuButton::make({.key = makeKey("more"),
                                                               .items = {MenuItem{.label = "Open", .value = "o"}},
                                                               .focusNode = &button})}}),
                SearchBar::make({.focusNode = &search}),
            },
    })));
    const Rect face = rectOfKey("more");
    // A point 1 px inside the left edge at mid-height, where the focus ring is drawn. Its colour
    // without the focus is kept for comparison.
    const Offset ringPixel{face.left + 1, face.center().dy};
    const Color before = host.renderToImage().colorAt(int(ringPixel.dx), int(ringPixel.dy));
    std::vector<FocusNode*> reached;
    // Four Tabs for five controls: the disabled field stands second in the column and must be
    // passed over, so the order is field, dropdown, button, search bar.
    for (int i = 0; i < 4; ++i) {
        press(K::tab);
        reached.push_back(host.focusManager().primaryFocus());
    }
    EXPECT_EQ(reached, (std::vector<FocusNode*>{&field, &dropdown, &button, &search}));
    EXPECT_FALSE(disabled.hasFocus());

    // Back on the button from the keyboard: its ring is drawn in the primary colour.
    press(K::tab);
    press(K::tab);
    press(K::tab);
    ASSERT_TRUE(button.hasPrimaryFocus());
    const Color ring = host.renderToImage().colorAt(int(ringPixel.dx), int(ringPixel.dy));
    EXPECT_NE(ring, before);
    const Color primary = ThemeData::light().colorScheme.primary;
    // The tolerance of 40 allows for a ring pixel that is blended with what lies under it, while
    // still telling the primary colour from the plain button.
    EXPECT_NEAR(ring.red(), primary.red(), 40);
    EXPECT_NEAR(ring.blue(), primary.blue(), 40);
}

} // namespace
} // namespace toolkit
