/*
 * Asks for a new app's name, device kind and starting template and answers with a `NewAppChoice`.
 * The dialog's state holds the three inputs, and each pick of a kind or template rebuilds it. The
 * Create button and submitting the name field run the same handler, which hands the inputs to the
 * static `NewAppDialog::create()` and pops the dialog with the result; Cancel pops it without one.
 * The rules for default names, starting text and devices sit in static functions that need no open
 * dialog.
 */
#include "corvane/ui/apps/new_app_dialog.h"

#include "base/ascii.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// The raw string ends only at its RYX delimiter, so the markup can use quotes and parentheses
// freely. All of it, comments and final line break included, becomes the user's file; the text
// starts right after the parenthesis so that the file does not open with an empty line.
constexpr const char* kBlank = R"RYX(<app>
  <!-- ======================= HOME ======================= -->
  <!-- Your first screen. Click a tag on the left to add one here;
       comments like this render nothing and are yours to keep or cut. -->
  <screen>
    <app-bar title="Home"></app-bar>
    <main>
      <!-- 01 · Start here -->
      <box style="p-20">
        <h1>Hello</h1>
        <p>Start here.</p>
      </box>
    </main>
  </screen>
</app>
)RYX";

// The brand in `app_name` and in the wordmark has to agree with `kSampleName`, the name a blank
// field gives this template; change them together. Colours mostly come in pairs, a plain one and a
// `dark:` one, to go with the automatic dark mode set in the config.
constexpr const char* kSample = R"RYX(<app>
    <!-- ======================= PETBLUE ======================= -->
    <!-- An airline for pets, on one screen. Every tag is one you can
         click in from the palette; change a word, watch the phone follow.
         Comments like this one render nothing. -->

    <config app_name="petBlue"
            dark-mode="auto"
            google_fonts="Barlow Condensed:600" />

    <screen style="bg-#DCDBE8 dark:bg-#07063A">
        <main>
            <!-- 01 · The bar: the petBlue wordmark -->
            <row align="center"
                 style="bleed-top w-full bg-#010059 pt-12 pb-14">
                <text style="font-barlow-condensed font-size-30 text-white">petBlue</text>
            </row>

            <!-- 02 · Greeting: the navy hero (change this line first) -->
            <column style="w-full bg-#010059 px-24 pt-16 pb-32 gap-8">
                <text style="text-white font-size-30 font-light">Good morning, Biscuit</text>
                <text style="text-#B9BAE6 font-size-16">Barkley → Pawtucket · Thu, Dec 12</text>
            </column>

            <!-- 03 · Three quick actions, side by side -->
            <row align="spaceEvenly"
                 style="w-full bg-white dark:bg-#12114F py-16">
                <column style="items-center gap-6">
                    <icon name="flight fill size-lg"
                          style="text-#002C96 dark:text-#7DB8F5"></icon>
                    <text style="text-#010059 dark:text-white font-size-14">Book</text>
                </column>
                <column style="items-center gap-6">
                    <icon name="airline_seat_recline_normal size-lg"
                          style="text-#002C96 dark:text-#7DB8F5"></icon>
                    <text style="text-#010059 dark:text-white font-size-14">Seats</text>
                </column>
                <column style="items-center gap-6">
                    <icon name="pets fill size-lg"
                          style="text-#002C96 dark:text-#7DB8F5"></icon>
                    <text style="text-#010059 dark:text-white font-size-14">Check in</text>
                </column>
            </row>

            <!-- 04 · A featured card: a sunny picture, a title, a line, a link -->
            <column style="m-16 bg-#EEEDF4 dark:bg-#12114F rounded-12">
                <column style="h-150 rounded-t-12 gradient-br-#010059-#002C96-#3FA2E8-tl items-center justify-center gap-6">
                    <icon name="light_mode fill size-3xl"
                          style="text-#FFE08A"></icon>
                    <text style="text-white font-size-22 font-semibold">Sunbeam Seats</text>
                </column>
                <column style="px-20 py-20 gap-10 items-center">
                    <text style="text-#010059 dark:text-white font-size-20 font-semibold">
                        A window seat for every cat.
                    </text>
                    <text style="text-#333333 dark:text-#B9BAE6 font-size-15 text-center">
                        A sunbeam from gate to gate. Napping encouraged, judging optional.
                    </text>
                    <text style="text-#002C96 dark:text-#7DB8F5 font-size-16 font-semibold">
                        How it works
                    </text>
                </column>
            </column>
        </main>
    </screen>
</app>
)RYX";

// What one template shows in the dialog. The strings are literals, so the table below can be
// constexpr and owns nothing.
struct TemplateTile {
    NewAppTemplate value;
    const char* title;
    const char* line;
    const char* icon;
};

// The order here is the order on screen. A further template needs more than a row:
// `templateText()`, `defaultName()` and the tile's key each tell just two values apart, and a
// third would fall into one of their existing branches, such as the sample's text with the name
// "My app".
constexpr TemplateTile kTemplateTiles[] = {
    {NewAppTemplate::sample, "The sample app",
     "A finished screen with a gradient hero, stats and a list. Change a line and watch it move.", "auto_awesome"},
    {NewAppTemplate::blank, "A blank screen", "One screen, one heading, nothing in the way.", "crop_portrait"},
};

// The order of the choices in the dialog; a kind left out here cannot be picked, though it can
// still be preselected through the arguments.
constexpr DeviceKind kKinds[] = {DeviceKind::phone, DeviceKind::tablet, DeviceKind::watch, DeviceKind::desktop};

// The typed name lives in the text controller and the two picks in plain fields, so typing by
// itself calls no `setState()` here.
class NewAppDialogState final : public toolkit::State<NewAppDialog> {
public:
    // Read once, when the state is created: a later rebuild of the widget with other arguments
    // does not undo the user's pick.
    void initState() override { kind_ = widget().args.kind; }
    // The text field works with a raw pointer to this controller, so the state owns it and lets go
    // of it only when it is itself disposed of.
    void dispose() override { name_.reset(); }

    WidgetPtr build(toolkit::BuildContext& context) override {
        // Shared by the Create button and the name field's submit, so both give the same answer.
        // It captures the state, not the values.
        auto create = [this, &context] {
            // The inputs are read at the press, which matters for the name: text typed since the
            // last build is in the controller and nowhere else.
            NewAppChoice choice = NewAppDialog::create(name_->text(), kind_, template_);
            if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop(std::move(choice));
        };
        // No value is passed, which is how a cancelled dialog differs from one that was answered.
        auto cancel = [&context] {
            if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop();
        };
        toolkit::InputDecoration decoration = Talvo::fieldDecoration("Name");
        // Comes from the same function that fills in a blank name, so the hint shows the name the
        // app would get: choosing the blank screen rebuilds and turns "petBlue" into "My app".
        decoration.hintText = std::string(NewAppDialog::defaultName(template_));
        std::vector<ChoiceOption<DeviceKind>> kinds;
        for (DeviceKind kind : kKinds) kinds.push_back({kind, labelOf(kind), iconOf(kind)});
        toolkit::WidgetList tiles;
        for (const TemplateTile& tile : kTemplateTiles) {
            // A gap goes before each tile but the first, giving tile, gap, tile. Both tiles are
            // expanded, so in the full width of 520 each gets (520 - 10) / 2 = 255.
            if (!tiles.empty()) tiles.push_back(kitGap(10));
            tiles.push_back(toolkit::Expanded::make({.child = templateTile(tile)}));
        }
        // The width is fixed so that the dialog does not change size with its texts; the height
        // follows the content.
        WidgetPtr content = toolkit::SizedBox::make(
            {.width = NewAppDialog::kWidth,
             .child = toolkit::Column::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                  .children = {
                      toolkit::TextField::make({.key = toolkit::makeKey("new-app-name"),
                                                .field = {.controller = name_.get(),
                                                          .style = {.color = Talvo::text(), .fontSize = 13},
                                                          .autofocus = true,
                                                          .onSubmitted = [create](const std::string&) { create(); }},
                                                .decoration = decoration}),
                      kitGap(0, 18),
                      SectionLabel::make({.text = "For"}),
                      kitGap(0, 8),
                      Choice<DeviceKind>::make(
                          std::move(kinds), kind_, [this](const DeviceKind& kind) { setState([&] { kind_ = kind; }); },
                          toolkit::makeKey("new-app-kind"), "new-app-kind-"),
                      kitGap(0, 18),
                      SectionLabel::make({.text = "Start from"}),
                      kitGap(0, 8),
                      toolkit::Row::make(
                          {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(tiles)}),
                  }})});
        // Create needs no disabled state: a blank name is valid input, for which
        // `NewAppDialog::create()` puts in the default.
        return ScreenMark::mark(
            Screen::newApp,
            toolkit::AlertDialog::make(
                {.title = toolkit::Text::make({.text = "New app", .style = Talvo::theme().dialogTitle}),
                 .content = std::move(content),
                 .actions = {
                     toolkit::TextButton::make(
                         {.key = toolkit::makeKey("new-app-cancel"), .onPressed = cancel, .label = "Cancel"}),
                     toolkit::FilledButton::make(
                         {.key = toolkit::makeKey("new-app-create"), .onPressed = create, .label = "Create"})}}));
    }

private:
    // One selectable card of the "Start from" row; it keeps no state of its own and is drawn anew
    // from `template_` at each build.
    WidgetPtr templateTile(const TemplateTile& tile) {
        // Derived rather than stored, so the tiles cannot disagree: the table's values differ, one
        // tile matches, and a tap that selects it clears the other in the same rebuild.
        const bool chosen = template_ == tile.value;
        const toolkit::Color accent = Talvo::accent();
        // The tap handler copies the template's value instead of holding on to the `tile`
        // reference. The border is 1 wide whether chosen or not, so selecting a tile changes its
        // colours and does not shift its content.
        return toolkit::GestureDetector::make(
            {.key = toolkit::makeKey(std::string("new-app-template-") +
                                     (tile.value == NewAppTemplate::sample ? "sample" : "blank")),
             .onTap = [this, value = tile.value] { setState([&] { template_ = value; }); },
             .child = toolkit::Container::make(
                 {.padding = toolkit::EdgeInsets::all(12),
                  .decoration =
                      toolkit::BoxDecoration{.color = chosen ? accent.withOpacity(0.08) : Talvo::surfaceAlt(),
                                             .border = toolkit::Border::all(chosen ? accent : Talvo::border(), 1),
                                             .borderRadius = toolkit::BorderRadius::circular(8)},
                  .child = toolkit::Column::make(
                      {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                       .children = {
                           talvoIcon(tile.icon, 20, chosen ? accent : Talvo::textMuted()), kitGap(0, 8),
                           kitLine(tile.title,
                                   {.color = Talvo::text(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w600}),
                           kitGap(0, 4), kitLine(tile.line, {.color = Talvo::textMuted(), .fontSize = 11.5}, 3)}})})});
    }

    std::unique_ptr<toolkit::TextEditingController> name_ = std::make_unique<toolkit::TextEditingController>();
    // A placeholder until `initState()` puts in the preselected kind.
    DeviceKind kind_ = DeviceKind::phone;
    // Not settable through the arguments: the dialog opens with the sample chosen, the first tile
    // of the table.
    NewAppTemplate template_ = NewAppTemplate::sample;
};

} // namespace

NewAppDialog::~NewAppDialog() = default;

std::unique_ptr<toolkit::State<>> NewAppDialog::createState() const { return std::make_unique<NewAppDialogState>(); }

// The view points at a constant that lives as long as the program, so callers may keep it.
std::string_view NewAppDialog::templateText(NewAppTemplate chosen) {
    return chosen == NewAppTemplate::blank ? kBlank : kSample;
}

// Takes the first match, so the order of `kDevices` decides which device a new app starts with.
// The reference leads into the table itself, which lets `create()` keep its address.
const DeviceSpec& NewAppDialog::firstDeviceOf(DeviceKind kind) {
    for (const DeviceSpec& device : kDevices) {
        if (device.kind == kind) return device;
    }
    // For a kind without a device in the table; it relies on the table having at least one entry.
    return kDevices.front();
}

std::string_view NewAppDialog::defaultName(NewAppTemplate chosen) {
    return chosen == NewAppTemplate::sample ? kSampleName : kDefaultName;
}

// Needs no dialog and no state. With the sample template, "  Notes  " gives the name "Notes", and
// a field of blanks gives "petBlue".
NewAppChoice NewAppDialog::create(std::string_view name, DeviceKind kind, NewAppTemplate chosen) {
    std::string trimmed(base::trimAscii(name));
    NewAppChoice choice;
    // Emptiness is tested before the move, so the trimmed text is given away only when it is the
    // name to use.
    choice.name = trimmed.empty() ? std::string(defaultName(chosen)) : std::move(trimmed);
    // The constant is copied into a string, since the answer owns the text of its files.
    choice.files.emplace_back("home.ryx", std::string(templateText(chosen)));
    // Points into the device table and is not null, because the lookup falls back to the first
    // entry.
    choice.device = &firstDeviceOf(kind);
    return choice;
}

// Made from the label the dialog shows, so rewording a label changes this name too.
std::string NewAppDialog::kindName(DeviceKind kind) { return base::toLowerAscii(labelOf(kind)); }

} // namespace corvane
