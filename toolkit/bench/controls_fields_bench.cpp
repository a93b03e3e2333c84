// The field family at 1280×720 in the headless host: about 150 controls (text fields in their
// states, drop-down menus, popup-menu buttons, search bars and an inline date picker) built and
// painted from nothing, and the frame after the pointer moves from one field onto another.

#include "toolkit/controls/date_picker.h"
#include "toolkit/controls/dropdown_menu.h"
#include "toolkit/controls/picker_parts.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/controls/search_bar.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <benchmark/benchmark.h>

#include <string>

namespace toolkit {
namespace {

// The moduli 5, 2, 7 and 4 only line up again after 140 fields, so no two of the page's 70 share
// the same mix of states. Field 6, for example, has helper text (6 % 5 = 1), starts empty (6 % 2 =
// 0), is disabled (6 % 7 = 6) and has no length limit (6 % 4 = 2). The key must keep the form
// "field N", because the hover benchmark looks fields up by it.
WidgetPtr field(int i) {
    InputDecoration decoration{.labelText = "Field " + std::to_string(i)};
    if (i % 5 == 1) decoration.helperText = "Helper text";
    if (i % 5 == 2) decoration.errorText = "Error text";
    if (i % 5 == 3) decoration.filled = true;
    return SizedBox::make(
        {.width = 200,
         .child = TextFormField::make({.key = makeKey("field " + std::to_string(i)),
                                       .initialValue = i % 2 ? "Text" : "",
                                       .decoration = decoration,
                                       .enabled = i % 7 != 6,
                                       .maxLength = i % 4 == 0 ? std::optional<int>(20) : std::nullopt})});
}

// Adds up to 70 + 30 + 30 + 18 + 1 = 149 controls.
WidgetPtr scene() {
    WidgetList controls;
    for (int i = 0; i < 70; ++i) controls.push_back(field(i));
    const std::vector<DropdownMenuEntry> entries = {{.value = "a", .label = "Apple"},
                                                    {.value = "b", .label = "Banana"}};
    for (int i = 0; i < 30; ++i) {
        controls.push_back(DropdownMenu::make(
            {.entries = entries, .selected = i % 2 ? "a" : "b", .decoration = {.labelText = "Fruit"}, .width = 160}));
    }
    for (int i = 0; i < 30; ++i) {
        controls.push_back(PopupMenuButton::make({.items = {MenuItem{.label = "Open", .value = "open"}}}));
    }
    for (int i = 0; i < 18; ++i) controls.push_back(SizedBox::make({.width = 240, .child = SearchBar::make({})}));
    // The builder supplies the context that `pickerSurface` takes. Both dates are fixed, so the
    // calendar does not depend on the day of the run, and they differ, so the initial day and the
    // current day are separate cells.
    controls.push_back(Builder::make([](BuildContext& context) {
        return pickerSurface(
            context,
            DatePickerDialog::make(
                {.initialDate = {2025, 3, 10}, .currentDate = {2025, 3, 12}, .symbols = DateSymbols::english()}),
            PickerPlacement::inlined);
    }));
    return Theme::make({
        .data = ThemeData::light(),
        .child = Navigator::make({.home = SingleChildScrollView::make({
                                      .padding = EdgeInsets::all(24),
                                      .child = Wrap::make({.spacing = 12, .runSpacing = 12, .children = controls}),
                                  })}),
    });
}

// One host serves all iterations, so its construction is not timed, while making the widgets in
// `scene()` is.
void BM_FieldsFirstFrame(benchmark::State& state) {
    HeadlessHost host({1280, 720});
    for (auto _ : state) {
        host.setRoot(scene());
        host.pumpFrame();
        state.PauseTiming();
        // Swapping in an empty root and pumping it, off the clock, makes the next iteration build
        // from nothing instead of updating the previous tree.
        host.setRoot(SizedBox::make({}));
        host.pumpFrame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FieldsFirstFrame)->Unit(benchmark::kMillisecond);

void BM_FieldsHoverFrame(benchmark::State& state) {
    HeadlessHost host({1280, 720});
    host.setRoot(scene());
    host.pumpFrame();
    // Needs the frame pumped above, since the rects come from layout. `front()` also requires a
    // match, so the scene must keep both keys. Fields 0 and 2 are both enabled.
    const Offset a = find::byKey(host, makeKey("field 0")).front().rect.center();
    const Offset b = find::byKey(host, makeKey("field 2")).front().rect.center();
    bool onA = false;
    for (auto _ : state) {
        // Flipping first makes every iteration change the hovered field: a, b, a and so on.
        onA = !onA;
        host.hoverAt(onA ? a : b);
        host.pumpFrame();
    }
}
BENCHMARK(BM_FieldsHoverFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace toolkit
