#pragma once

// Table: rows of cells laid out by RenderTable. Cells are matched by position on rebuild, so a
// cell keeps its state while the table keeps its shape; a change in the number of rows or
// columns builds every cell afresh.

#include "toolkit/painting/box_decoration.h"
#include "toolkit/rendering/render_table.h"
#include "toolkit/widgets/framework.h"

#include <map>
#include <optional>

namespace toolkit {

struct TableRow {
    WidgetList children; ///< one per column; null leaves the cell empty
};

struct TableArgs {
    KeyPtr key;
    std::map<int, TableColumnWidth> columnWidths;
    TableColumnWidth defaultColumnWidth = TableColumnWidth::flex(1);
    std::optional<TextDirection> textDirection;
    std::optional<TableBorder> border;
    TableCellVerticalAlignment defaultVerticalAlignment = TableCellVerticalAlignment::top;
    std::optional<TextBaseline> textBaseline;
    std::vector<TableRow> children;
};

class Table final : public RenderObjectWidget {
public:
    using Args = TableArgs;
    explicit Table(Args a) : RenderObjectWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Table>(std::move(a)); }
    /// The column count: the longest row.
    int columnCount() const;
    std::unique_ptr<Element> createElement() const override;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    const Args args;
};

} // namespace toolkit
