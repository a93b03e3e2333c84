#pragma once

// DataTable: a header row over rows of cells, laid out in columns as wide as their widest cell and
// scrolled sideways when wider than the view. Tapping a sortable header sorts by that column
// (again: the other way), and an arrow shows the direction; `onSort` reports the column and the
// order, and the owner sorts its rows. Rows with `onSelectChanged` get a check box each and the
// header one that selects or clears them all. Numeric columns are right-aligned. Rows show the
// hover and selected states; header cells and check boxes take the focus, and Enter or Space acts.
// Cells given as plain `text` are measured without being laid out, so a long table of such cells
// (more than a screen of rows, each one line) builds and lays out only the rows in view of the
// nearest vertical scroll view, or of the screen, and keeps the columns as wide as every row needs.
// DataTableTheme holds the sizes and colours an app may change.

#include "toolkit/controls/control_theme.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

struct DataColumn {
    WidgetPtr label;
    /// Right-aligned header and cells.
    bool numeric = false;
    /// Whether tapping the header sorts (when the table has `onSort`).
    bool sortable = true;
};

struct DataCell {
    WidgetPtr child;
    std::function<void()> onTap; ///< taps the cell instead of selecting the row
    /// Shown in the data text style when there is no `child`.
    std::string text;
};

struct DataRow {
    KeyPtr key;
    std::vector<DataCell> cells; ///< one per column; missing cells are left empty
    bool selected = false;
    /// Makes the row selectable: tapping it (or its check box) calls this with the new state.
    std::function<void(bool selected)> onSelectChanged;
    std::optional<Color> color;
};

struct DataTableThemeData {
    std::optional<double> headingRowHeight;    ///< 56
    std::optional<double> dataRowMinHeight;    ///< 48
    std::optional<double> horizontalMargin;    ///< 24, before the first column and after the last
    std::optional<double> columnSpacing;       ///< 56, between columns
    std::optional<double> dividerThickness;    ///< 1
    std::optional<Color> headingRowColor;      ///< none
    std::optional<Color> dividerColor;         ///< outlineVariant
    std::optional<Color> selectedRowColor;     ///< primary at 8 %
    std::optional<TextStyle> headingTextStyle; ///< titleSmall in onSurface
    std::optional<TextStyle> dataTextStyle;    ///< bodyMedium in onSurface
    friend bool operator==(const DataTableThemeData&, const DataTableThemeData&) = default;
};

/// The data table settings of a subtree.
class DataTableTheme final : public ControlTheme<DataTableTheme, DataTableThemeData> {
public:
    using ControlTheme::ControlTheme;
    /// The nearest settings, every field filled: unset ones come from Theme::of.
    static DataTableThemeData of(BuildContext& context);
};

struct DataTableArgs {
    KeyPtr key;
    std::vector<DataColumn> columns;
    std::vector<DataRow> rows;
    /// The column the rows are sorted by, which shows the arrow.
    std::optional<int> sortColumnIndex;
    bool sortAscending = true;
    std::function<void(int columnIndex, bool ascending)> onSort;
    /// Called by the header check box; without it the box calls each row's onSelectChanged.
    std::function<void(bool selectAll)> onSelectAll;
    /// Shows the check box column when some row is selectable.
    bool showCheckboxColumn = true;
    /// Settings over the DataTableTheme.
    DataTableThemeData style;
};

class DataTable final : public StatefulWidgetOf<DataTable, DataTableArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
