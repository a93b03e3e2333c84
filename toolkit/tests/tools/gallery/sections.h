#pragma once

// The gallery's sections, one per family of controls. Each section is a widget that keeps the
// state of its own examples, so the controls can be tried in the window.

#include "toolkit/widgets/framework.h"

#include <vector>

namespace toolkit::gallery {

struct Section {
    const char* title;
    WidgetPtr (*build)();
};

/// Buttons, floating action buttons, segmented buttons, toggle button groups, badges, dividers, cards.
WidgetPtr buttonsSection();
/// Switches, checkboxes, radio groups, chips, sliders and range sliders, list tiles.
WidgetPtr selectionSection();
/// Decorated text fields, a form, drop-down menu field, popup-menu button, search bar, date and time pickers.
WidgetPtr fieldsSection();
/// Tab bars and tab views, the bottom navigation bar, the navigation rail, steppers, hero flights.
WidgetPtr navigationSection();
/// Expansion tiles, dismissible and reorderable rows, the data table, pull-to-refresh.
WidgetPtr listsSection();

/// Every section, in the order the page shows them.
const std::vector<Section>& sections();

} // namespace toolkit::gallery
