#include "toolkit/controls/data_table.h"

#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/control_glyph.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <numbers>

namespace toolkit {
namespace {

constexpr double kCheckboxBox = 18;
constexpr double kCheckboxTarget = 40;
constexpr double kSortArrowSize = 18;

DataTableThemeData over(const DataTableThemeData& top, const DataTableThemeData& below) {
    DataTableThemeData d = below;
    if (top.headingRowHeight) d.headingRowHeight = top.headingRowHeight;
    if (top.dataRowMinHeight) d.dataRowMinHeight = top.dataRowMinHeight;
    if (top.horizontalMargin) d.horizontalMargin = top.horizontalMargin;
    if (top.columnSpacing) d.columnSpacing = top.columnSpacing;
    if (top.dividerThickness) d.dividerThickness = top.dividerThickness;
    if (top.headingRowColor) d.headingRowColor = top.headingRowColor;
    if (top.dividerColor) d.dividerColor = top.dividerColor;
    if (top.selectedRowColor) d.selectedRowColor = top.selectedRowColor;
    if (top.headingTextStyle) d.headingTextStyle = top.headingTextStyle;
    if (top.dataTextStyle) d.dataTextStyle = top.dataTextStyle;
    return d;
}

class DataTableState final : public State<DataTable> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const ColorScheme& scheme = Theme::of(context).colorScheme;
        style_ = over(a.style, DataTableTheme::of(context));
        const int columns = int(a.columns.size());
        if (columns == 0) return SizedBox::make({.width = 0, .height = 0});

        bool anySelectable = false, allSelected = true, noneSelected = true;
        for (const DataRow& row : a.rows) {
            if (!row.onSelectChanged) continue;
            anySelectable = true;
            allSelected = allSelected && row.selected;
            noneSelected = noneSelected && !row.selected;
        }
        const bool checkboxes = a.showCheckboxColumn && anySelectable;
        if (hoveredRow_ >= int(a.rows.size())) hoveredRow_ = -1;

        std::vector<TableRow> table;
        // The heading.
        WidgetList heading;
        if (checkboxes) {
            const std::optional<bool> value = allSelected    ? std::optional<bool>(true)
                                              : noneSelected ? std::optional<bool>(false)
                                                             : std::nullopt;
            heading.push_back(checkboxCell(
                Checkbox::make(
                    {.value = value, .onChanged = [this](std::optional<bool> all) { selectAll(all.value_or(false)); }}),
                *style_.headingRowHeight, style_.headingRowColor, true));
        }
        for (int c = 0; c < columns; ++c) heading.push_back(headerCell(context, c, checkboxes));
        table.push_back(TableRow{std::move(heading)});

        // The rows.
        for (int r = 0; r < int(a.rows.size()); ++r) {
            const DataRow& row = a.rows[size_t(r)];
            std::optional<Color> fill = row.color;
            if (row.selected) fill = *style_.selectedRowColor;
            if (hoveredRow_ == r)
                fill =
                    Color::alphaBlend(scheme.onSurface.withOpacity(StateLayerOpacity::hover), fill.value_or(Color(0)));
            WidgetList cells;
            if (checkboxes) {
                WidgetPtr box =
                    row.onSelectChanged
                        ? Checkbox::make(
                              {.value = row.selected,
                               .onChanged = [this, r](std::optional<bool> v) { selectRow(r, v.value_or(false)); }})
                        : nullptr;
                cells.push_back(rowCell(r, checkboxCell(box, *style_.dataRowMinHeight, fill, true)));
            }
            for (int c = 0; c < columns; ++c) {
                const DataCell* cell = c < int(row.cells.size()) ? &row.cells[size_t(c)] : nullptr;
                WidgetPtr content = cell ? cell->child : nullptr;
                if (content)
                    content = DefaultTextStyle::merge(context, {.style = *style_.dataTextStyle, .child = content});
                cells.push_back(rowCell(r, dataCell(content, c, checkboxes, fill), cell ? cell->onTap : nullptr));
            }
            table.push_back(TableRow{std::move(cells)});
        }

        return SingleChildScrollView::make({
            .scrollDirection = Axis::horizontal,
            .child = Table::make({.defaultColumnWidth = TableColumnWidth::intrinsic(),
                                  .defaultVerticalAlignment = TableCellVerticalAlignment::middle,
                                  .children = std::move(table)}),
        });
    }

private:
    EdgeInsets cellPadding(int column, bool checkboxes) const {
        const int columns = int(widget().args.columns.size());
        const double margin = *style_.horizontalMargin, half = *style_.columnSpacing / 2;
        return EdgeInsets::only(column == 0 && !checkboxes ? margin : half, 0, column == columns - 1 ? margin : half,
                                0);
    }

    /// A cell's box: its height, background and the divider along its bottom.
    WidgetPtr cellBox(WidgetPtr child, double minHeight, std::optional<Color> fill, EdgeInsets padding,
                      Alignment alignment) const {
        return Container::make({
            .alignment = alignment,
            .padding = padding,
            .decoration =
                BoxDecoration{.color = fill,
                              .border = Border{.bottom = BorderSide{*style_.dividerColor, *style_.dividerThickness}}},
            .constraints = BoxConstraints(0, kInfinity, minHeight, kInfinity),
            .child = std::move(child),
        });
    }

    WidgetPtr checkboxCell(WidgetPtr box, double height, std::optional<Color> fill, bool) const {
        const double margin = *style_.horizontalMargin;
        return cellBox(SizedBox::make({.width = kCheckboxTarget, .height = kCheckboxTarget, .child = std::move(box)}),
                       height, fill, EdgeInsets::only(margin - (kCheckboxTarget - kCheckboxBox) / 2, 0, 0, 0),
                       Alignment::centerLeft());
    }

    WidgetPtr dataCell(WidgetPtr content, int column, bool checkboxes, std::optional<Color> fill) const {
        const bool numeric = widget().args.columns[size_t(column)].numeric;
        return cellBox(std::move(content), *style_.dataRowMinHeight, fill, cellPadding(column, checkboxes),
                       numeric ? Alignment::centerRight() : Alignment::centerLeft());
    }

    WidgetPtr headerCell(BuildContext& context, int column, bool checkboxes) {
        const auto& a = widget().args;
        const DataColumn& col = a.columns[size_t(column)];
        const ColorScheme& scheme = Theme::of(context).colorScheme;
        const bool sortable = a.onSort && col.sortable;
        const bool sorted = a.sortColumnIndex == column;
        WidgetPtr label =
            col.label ? DefaultTextStyle::merge(context, {.style = *style_.headingTextStyle, .child = col.label})
                      : nullptr;
        WidgetList parts;
        if (label) parts.push_back(label);
        if (sortable || sorted) {
            // The arrow's place is kept on every sortable column, so sorting moves no column.
            WidgetPtr arrow =
                ControlGlyph::make({.kind = GlyphKind::arrowUp, .color = scheme.onSurface, .size = kSortArrowSize});
            if (sorted && !a.sortAscending) arrow = Transform::rotate(std::numbers::pi, arrow);
            if (sorted)
                arrow = KeyedSubtree::make(makeKey(a.sortAscending ? "sort ascending" : "sort descending"), arrow);
            else arrow = Opacity::make({.opacity = 0, .child = arrow});
            parts.insert(col.numeric ? parts.begin() : parts.end(), SizedBox::make({.width = 4}));
            parts.insert(col.numeric ? parts.begin() : parts.end(), arrow);
        }
        WidgetPtr content = Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(parts)});
        if (sortable) {
            content = InkWell::make({
                .onTap = [this, column] { sort(column); },
                .overlayColor = stateLayerOf(scheme.onSurface),
                .shape = RoundedShape::rounded(4),
                .focusRingGap = -kFocusRingWidth,
                .debugLabel = "sort column",
                .child = Padding::make({.padding = EdgeInsets::symmetric(4, 4), .child = content}),
            });
        }
        return cellBox(content, *style_.headingRowHeight, style_.headingRowColor, cellPadding(column, checkboxes),
                       col.numeric ? Alignment::centerRight() : Alignment::centerLeft());
    }

    /// A cell of row `r`: it follows the pointer for the row's hover and selects the row on a tap.
    WidgetPtr rowCell(int r, WidgetPtr cell, std::function<void()> onTap = nullptr) {
        const DataRow& row = widget().args.rows[size_t(r)];
        const bool acts = onTap || row.onSelectChanged;
        if (acts) {
            cell = GestureDetector::make({
                .onTap = onTap ? onTap : std::function<void()>([this, r] { toggleRow(r); }),
                .behavior = HitTestBehavior::opaque,
                .child = cell,
            });
        }
        return MouseRegion::make({
            .onEnter = [this, r](const PointerEvent&) { setHovered(r); },
            .onExit =
                [this, r](const PointerEvent&) {
                    if (hoveredRow_ == r) setHovered(-1);
                },
            .cursor = acts ? MouseCursor::click : MouseCursor::defer,
            .opaque = false,
            .child = cell,
        });
    }

    void setHovered(int r) {
        if (!mounted() || r == hoveredRow_) return;
        setState([&] { hoveredRow_ = r; });
    }

    void sort(int column) {
        const auto& a = widget().args;
        if (!a.onSort) return;
        a.onSort(column, a.sortColumnIndex == column ? !a.sortAscending : true);
    }

    void toggleRow(int r) { selectRow(r, !widget().args.rows[size_t(r)].selected); }

    void selectRow(int r, bool selected) {
        const DataRow& row = widget().args.rows[size_t(r)];
        if (row.onSelectChanged) row.onSelectChanged(selected);
    }

    void selectAll(bool all) {
        const auto& a = widget().args;
        if (a.onSelectAll) {
            a.onSelectAll(all);
            return;
        }
        // Copies: a callback may rebuild the table with new rows.
        std::vector<std::function<void(bool)>> changes;
        for (const DataRow& row : a.rows)
            if (row.onSelectChanged && row.selected != all) changes.push_back(row.onSelectChanged);
        for (const auto& change : changes) change(all);
    }

    DataTableThemeData style_;
    int hoveredRow_ = -1;
};

} // namespace

DataTableThemeData DataTableTheme::of(BuildContext& context) {
    const ThemeData& theme = Theme::of(context);
    const ColorScheme& scheme = theme.colorScheme;
    DataTableThemeData defaults{
        .headingRowHeight = 56,
        .dataRowMinHeight = 48,
        .horizontalMargin = 24,
        .columnSpacing = 56,
        .dividerThickness = 1,
        .dividerColor = scheme.outlineVariant,
        .selectedRowColor = scheme.primary.withOpacity(StateLayerOpacity::hover),
        .headingTextStyle = theme.textTheme.titleSmall.merge(TextStyle{.color = scheme.onSurface}),
        .dataTextStyle = theme.textTheme.bodyMedium.merge(TextStyle{.color = scheme.onSurface}),
    };
    return over(ControlTheme::of(context), defaults);
}

std::unique_ptr<State<>> DataTable::createState() const { return std::make_unique<DataTableState>(); }

} // namespace toolkit
