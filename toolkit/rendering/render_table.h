#pragma once

// Table: cells in rows and columns. Column widths are fixed, a fraction of the table's
// maximum width, as wide as their content (intrinsic) or a share of what is left (flex);
// each row is as tall as its tallest cell, and cells are aligned vertically in their row.

#include "toolkit/foundation/color.h"
#include "toolkit/foundation/text_direction.h"
#include "toolkit/rendering/render_box.h"

#include <map>

namespace toolkit {

struct TableColumnWidth {
    enum class Kind { fixed, flex, intrinsic, fraction };
    Kind kind = Kind::flex;
    double value = 1; ///< pixels (fixed), factor (flex), share of the max width (fraction)

    static TableColumnWidth fixed(double pixels) { return {Kind::fixed, pixels}; }
    static TableColumnWidth flex(double factor = 1) { return {Kind::flex, factor}; }
    static TableColumnWidth intrinsic() { return {Kind::intrinsic, 0}; }
    static TableColumnWidth fraction(double share) { return {Kind::fraction, share}; }
};

enum class TableCellVerticalAlignment { top, middle, bottom, baseline, fill };

struct TableCellParentData : BoxParentData {
    int x = 0;                                                   ///< column
    int y = 0;                                                   ///< row
    std::optional<TableCellVerticalAlignment> verticalAlignment; ///< none: the table's default
};

struct TableBorderSide {
    Color color{0xFF000000};
    double width = 0; ///< logical pixels; 0 draws nothing
};

struct TableBorder {
    TableBorderSide top, right, bottom, left, horizontalInside, verticalInside;
    static TableBorder all(Color color, double width = 1) {
        TableBorderSide s{color, width};
        return {s, s, s, s, s, s};
    }
    bool isEmpty() const {
        return top.width <= 0 && right.width <= 0 && bottom.width <= 0 && left.width <= 0 &&
               horizontalInside.width <= 0 && verticalInside.width <= 0;
    }
};

class RenderTable final : public RenderBox {
public:
    RenderTable(int columns = 0, TableCellVerticalAlignment defaultVerticalAlignment = TableCellVerticalAlignment::top,
                TextDirection textDirection = TextDirection::ltr);
    ~RenderTable() override;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    /// Replaces every cell; rows shorter than the column count are padded with empty cells.
    void setChildren(std::vector<std::vector<std::unique_ptr<RenderBox>>> rows);
    RenderBox* cell(int x, int y) const;
    /// Resizes the grid, keeping the cells that still fit (the others are dropped).
    void setDimensions(int columns, int rows);
    /// Puts one cell in place; returns the one it replaces. Out-of-grid positions take nothing.
    std::unique_ptr<RenderBox> setCell(int x, int y, std::unique_ptr<RenderBox> child);
    /// Removes `child` from its cell and hands it back (null when it is not a cell).
    std::unique_ptr<RenderBox> takeCell(RenderBox& child);
    void setColumnWidths(std::map<int, TableColumnWidth> widths);
    void setDefaultColumnWidth(TableColumnWidth width);
    void setDefaultVerticalAlignment(TableCellVerticalAlignment alignment);
    void setTextBaseline(std::optional<TextBaseline> baseline);
    void setBorder(std::optional<TableBorder> border);
    void setTextDirection(TextDirection direction);

    /// Column widths and row tops of the last layout (rowTops has rows() + 1 entries).
    const std::vector<double>& columnWidthsUsed() const { return widths_; }
    const std::vector<double>& rowTops() const { return rowTops_; }

    void setupParentData(RenderObject& child) override;
    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderTable"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    TableColumnWidth widthOf(int column) const;
    double columnMin(int column, double maxWidth);
    double columnMax(int column, double maxWidth);
    std::vector<double> computeColumnWidths(const BoxConstraints& constraints);
    double rowHeightFor(int row, const std::vector<double>& widths, bool max);

    int columns_;
    int rows_ = 0;
    std::vector<std::unique_ptr<RenderBox>> cells_; ///< row-major, columns_ × rows_, may hold null
    std::map<int, TableColumnWidth> columnWidths_;
    TableColumnWidth defaultColumnWidth_ = TableColumnWidth::flex(1);
    TableCellVerticalAlignment defaultVerticalAlignment_;
    TextDirection textDirection_;
    std::optional<TextBaseline> textBaseline_;
    std::optional<TableBorder> border_;
    std::vector<double> widths_;
    std::vector<double> rowTops_;
    std::optional<double> firstRowBaseline_;
};

} // namespace toolkit
