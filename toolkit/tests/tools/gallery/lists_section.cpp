/*
 * Shows expansion tiles, swipeable rows, a reorderable list, pull-to-refresh and a sortable table,
 * each in a titled panel. The lists and counters live in one state object, and the widgets are
 * rebuilt from them. A gesture reaches a callback, the callback changes the data inside
 * setState(), and the next build shows the result, so the controls never own the order or contents
 * they display. Rows that can move or vanish carry keys made from their names, which therefore
 * have to be unique within their list.
 */
#include "base/task.h"
#include "toolkit/controls/data_table.h"
#include "toolkit/controls/dismissible.h"
#include "toolkit/controls/expansion_tile.h"
#include "toolkit/controls/refresh_indicator.h"
#include "toolkit/controls/reorderable_list.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace toolkit::gallery {
namespace {

// One row of the data table. The selection is stored with the dessert, so it moves along when the
// table is sorted.
struct Dessert {
    std::string name;
    int calories;
    double fat;
    bool selected = false;
};

// The section takes no settings; the empty struct fills the argument type that StatefulWidgetOf
// expects.
struct ListsSectionArgs {};

class ListsSection final : public StatefulWidgetOf<ListsSection, ListsSectionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

/// A plain row: a line of text, padded.
WidgetPtr line(const std::string& text, std::optional<Color> color = std::nullopt) {
    return Padding::make(
        {.padding = EdgeInsets::symmetric(14, 16), .child = Text::make({.text = text, .style = {.color = color}})});
}

// Owns the data behind the five panels. They share no fields with one another, but a change in any
// of them rebuilds the whole section.
class ListsSectionState final : public State<ListsSection> {
public:
    // Lets the panels wrap: with 1232 available, three panels of 360 and two gaps of 24 take 1128,
    // so the fourth starts a second line, where the table of 560 still fits beside it (360 + 24 +
    // 560 = 944).
    WidgetPtr build(BuildContext& context) override {
        const ThemeData& theme = Theme::of(context);
        // Plain rows take the scheme's text colour, in light and dark.
        return DefaultTextStyle::merge(
            context, {.style = theme.textTheme.bodyMedium.merge(TextStyle{.color = theme.colorScheme.onSurface}),
                      .child = Wrap::make({.spacing = 24,
                                           .runSpacing = 24,
                                           .children = {
                                               panel(theme, "Expansion tiles", expansionTiles(theme)),
                                               panel(theme, "Dismissible rows", dismissibleRows(theme)),
                                               panel(theme, "Reorderable list", reorderableRows()),
                                               panel(theme, "Pull to refresh", refreshable(theme)),
                                               panel(theme, "Data table", dataTable(), 560),
                                           }})});
    }

private:
    // Frames a demo under its title. The width is fixed because the children stretch across it,
    // and the clip keeps row backgrounds and swiped rows inside the rounded corners.
    static WidgetPtr panel(const ThemeData& theme, const std::string& title, WidgetPtr body, double width = 360) {
        return SizedBox::make({
            .width = width,
            .child = Column::make({
                .mainAxisSize = MainAxisSize::min,
                .crossAxisAlignment = CrossAxisAlignment::stretch,
                .children = {Text::make({.text = title, .style = theme.textTheme.titleSmall}),
                             SizedBox::make({.height = 8}),
                             Container::make({
                                 .decoration = BoxDecoration{.color = theme.colorScheme.surfaceContainerLow,
                                                             .border = Border::all(theme.colorScheme.outlineVariant),
                                                             .borderRadius = BorderRadius::circular(8)},
                                 .clipBehavior = Clip::antiAlias,
                                 .child = body,
                             })},
            }),
        });
    }

    // Shows a tile that reports its changes, one that starts open and one that is disabled.
    // Whether a tile is open is not stored here; this state keeps just the count of openings of
    // the first one, for its subtitle.
    WidgetPtr expansionTiles(const ThemeData& theme) {
        const Color swatch = theme.colorScheme.primaryContainer;
        return Column::make(
            {
                .mainAxisSize = MainAxisSize::min,
                .crossAxisAlignment = CrossAxisAlignment::stretch,
                .children =
                    {
                        ExpansionTile::make(
                            {
                                .leading = Container::make(
                                    {.decoration = BoxDecoration{.color = swatch, .shape = BoxShape::circle},
                                     .width = 24,
                                     .height = 24}),
                                .title = Text::make({.text = "Account"}),
                                .subtitle =
                                    Text::make({.text = tileOpens_ ? "Opened " + std::to_string(tileOpens_) + " times"
                                                                   : "Closed, with a subtitle"}),
                                .children = {line("Profile"), line("Sign-in and security")},
                                .onExpansionChanged =
                                    [this](bool open) {
                                        // The callback runs on closing as well, so the flag is
                                        // tested: opening, closing and opening again counts 2, not
                                        // 3.
                                        if (open) setState([&] { ++tileOpens_; });
                                    },
                            }),
                        ExpansionTile::make(
                            {
                                .title = Text::make({.text = "Open at start"}),
                                .children = {line("Shown until closed")},
                                .initiallyExpanded = true,
                            }),
                        ExpansionTile::make({.title = Text::make({.text = "Disabled"}),
                                             .children = {line("Hidden")},
                                             .enabled = false}),
                    },
            });
    }

    // Builds a swipeable row per name left in mail_, then a pinned row that cannot be swiped, then
    // a row that restores the list once it is empty.
    WidgetPtr dismissibleRows(const ThemeData& theme) {
        const ColorScheme& scheme = theme.colorScheme;
        WidgetList rows;
        for (const std::string& name : mail_) {
            // The key ties a row to its mail, so after one is swiped away the others keep their
            // own swipe state instead of inheriting that of the removed row. The callback copies
            // the name, because the loop's reference points into mail_, the very list it erases
            // from. Since std::erase removes every equal name, a duplicate would disappear
            // together with its twin.
            rows.push_back(Dismissible::make({
                .key = makeKey("mail " + name),
                .child = ColoredBox::make({.color = scheme.surfaceContainerLow, .child = line(name)}),
                .background =
                    ColoredBox::make({.color = scheme.tertiaryContainer,
                                      .child = Align::make({.alignment = Alignment::centerLeft(),
                                                            .child = line("Archive", scheme.onTertiaryContainer)})}),
                .secondaryBackground =
                    ColoredBox::make({.color = scheme.errorContainer,
                                      .child = Align::make({.alignment = Alignment::centerRight(),
                                                            .child = line("Delete", scheme.onErrorContainer)})}),
                .onDismissed = [this, name](DismissDirection) { setState([&] { std::erase(mail_, name); }); },
            }));
        }
        // Added after the loop and not part of mail_, so it stays last among the mail rows and
        // does not keep mail_ from counting as empty.
        rows.push_back(Dismissible::make({.key = makeKey("mail pinned"),
                                          .child = line("Pinned: cannot be swiped", scheme.onSurfaceVariant),
                                          .direction = DismissDirection::none}));
        // The test looks at the data, not at `rows`, which holds the pinned row even when the
        // mails are gone. A tap copies the starting list back, and rows with the same keys as
        // before appear.
        if (mail_.empty()) {
            rows.push_back(GestureDetector::make({.onTap = [this] { setState([&] { mail_ = kMail; }); },
                                                  .child = line("All swiped away: tap to bring them back")}));
        }
        return Column::make(
            {.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::stretch, .children = rows});
    }

    // Builds the list from order_ and writes a finished drag back to it. Without that write the
    // next build would show the old order again.
    WidgetPtr reorderableRows() {
        WidgetList rows;
        // A line has no key of its own, so it is wrapped in a subtree keyed by its name, by which
        // the list can follow the row when it changes place.
        for (const std::string& name : order_) rows.push_back(KeyedSubtree::make(makeKey("order " + name), line(name)));
        // The list sits in a column that gives it no height limit, so the height is set from the
        // number of rows: 4 * 48 = 192.
        return SizedBox::make({
            .height = 48.0 * double(order_.size()),
            .child = ReorderableListView::make({
                .children = rows,
                .onReorder =
                    [this](int from, int to) {
                        setState([&] {
                            // `to` counts positions with the dragged row still in place. Removing
                            // it shifts the later rows up by one, so a downward move is corrected.
                            // Dragging First from 0 to 3 inserts at 2 and gives Second, Third,
                            // First, Fourth; dragging Fourth from 3 to 1 needs no correction and
                            // gives First, Fourth, Second, Third.
                            if (to > from) --to;
                            // Copied out first, because erasing destroys the element and shifts
                            // the ones after it.
                            std::string moved = order_[size_t(from)];
                            order_.erase(order_.begin() + from);
                            // A row dropped at the very end arrives as 4, is corrected to 3, and
                            // is inserted at end() of the three rows that remain.
                            order_.insert(order_.begin() + to, moved);
                        });
                    },
            }),
        });
    }

    // Shows a short list that can be pulled down. The first row tells how often a refresh has
    // finished, so the effect of a pull is visible although the items stay the same.
    WidgetPtr refreshable(const ThemeData& theme) {
        WidgetList rows{line(refreshes_ ? "Refreshed " + std::to_string(refreshes_) + " times" : "Pull down to refresh",
                             theme.colorScheme.onSurfaceVariant)};
        for (int i = 1; i <= 4; ++i) rows.push_back(line("Item " + std::to_string(i)));
        // The scroll view needs a bounded height inside the column. The always-scrollable physics
        // lets the pull start even when the rows fit and there is nothing to scroll.
        return SizedBox::make({
            .height = 192,
            .child = RefreshIndicator::make({
                .child = ListView::make({.physics = AlwaysScrollableScrollPhysics::make(), .children = rows}),
                .onRefresh = [this]() -> base::Task<void> { return refresh(); },
            }),
        });
    }

    // The task that onRefresh hands to the indicator. It is a member and not a coroutine lambda,
    // so what it keeps across the wait is the pointer to this state and not a reference to a
    // closure that may be gone.
    base::Task<void> refresh() {
        // Stands in for real work; nothing is loaded.
        co_await base::delay(1200);
        // The section may have been removed during the wait, so the count is raised just when the
        // state is still mounted.
        if (mounted()) setState([&] { ++refreshes_; });
    }

    // Turns desserts_ into rows in their current order. The table receives the sort column and
    // direction for display; the sorting itself happens in sort().
    WidgetPtr dataTable() {
        std::vector<DataRow> rows;
        for (size_t i = 0; i < desserts_.size(); ++i) {
            const Dessert& d = desserts_[i];
            // Ample for the values here: one decimal turns 6.0 into "6.0" and 16.0 into "16.0". A
            // longer number would be cut to 15 characters, not written past the end.
            char fat[16];
            std::snprintf(fat, sizeof fat, "%.1f", d.fat);
            // The key follows the dessert through a sort, while the callback uses the index. The
            // two agree because sorting goes through setState(), which rebuilds the rows with
            // fresh indexes.
            rows.push_back(DataRow{
                .key = makeKey(d.name),
                .cells = {DataCell{Text::make({.text = d.name})},
                          DataCell{Text::make({.text = std::to_string(d.calories)})},
                          DataCell{Text::make({.text = fat})}},
                .selected = d.selected,
                .onSelectChanged = [this, i](bool v) { setState([&] { desserts_[i].selected = v; }); },
            });
        }
        return DataTable::make({
            .columns = {DataColumn{.label = Text::make({.text = "Dessert"})},
                        DataColumn{.label = Text::make({.text = "Calories"}), .numeric = true},
                        DataColumn{.label = Text::make({.text = "Fat (g)"}), .numeric = true}},
            .rows = rows,
            .sortColumnIndex = sortColumn_,
            .sortAscending = ascending_,
            .onSort = [this](int column, bool ascending) { setState([&] { sort(column, ascending); }); },
        });
    }

    // Records the choice for the header and reorders the data. It has to be called inside
    // setState(), as onSort does, because it does not ask for a rebuild itself. A column other
    // than 0 or 1 sorts by fat.
    void sort(int column, bool ascending) {
        sortColumn_ = column;
        ascending_ = ascending;
        // A stable sort leaves desserts with equal values in the order they had, so the result of
        // an earlier sort survives among them.
        std::stable_sort(desserts_.begin(), desserts_.end(), [&](const Dessert& a, const Dessert& b) {
            const bool less = column == 0 ? a.name < b.name : column == 1 ? a.calories < b.calories : a.fat < b.fat;
            // Swaps the operands instead of negating `less`. For equal values both results must be
            // false; a negation would claim that each comes before the other, which
            // std::stable_sort does not allow. By fat, descending gives Eclair 16.0, Ice cream
            // sandwich 9.0, Frozen yoghurt 6.0, Cupcake 3.7.
            const bool more = column == 0 ? b.name < a.name : column == 1 ? b.calories < a.calories : b.fat < a.fat;
            return ascending ? less : more;
        });
    }

    // The starting mails, kept apart from mail_ so that they can be restored after the list has
    // been emptied.
    inline static const std::vector<std::string> kMail = {"Invoice for March", "Team lunch on Friday",
                                                          "Your parcel is on its way"};
    std::vector<std::string> mail_ = kMail;
    std::vector<std::string> order_ = {"First", "Second", "Third", "Fourth"};
    // Listed by rising calories (159, 237, 262, 305) to agree with the initial sort column and
    // direction below, since no sort runs at the start.
    std::vector<Dessert> desserts_ = {{"Frozen yoghurt", 159, 6.0, false},
                                      {"Ice cream sandwich", 237, 9.0, true},
                                      {"Eclair", 262, 16.0, false},
                                      {"Cupcake", 305, 3.7, false}};
    // Column 1 is Calories. Changing this or the direction also means reordering desserts_, or the
    // header would announce an order the rows do not have.
    std::optional<int> sortColumn_ = 1;
    bool ascending_ = true;
    int tileOpens_ = 0;
    int refreshes_ = 0;
};

std::unique_ptr<State<>> ListsSection::createState() const { return std::make_unique<ListsSectionState>(); }

} // namespace

WidgetPtr listsSection() { return ListsSection::make({}); }

} // namespace toolkit::gallery
