#include "toolkit/rendering/render_table.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"

#include <algorithm>
#include <numeric>

namespace toolkit {

RenderTable::RenderTable(int columns, TableCellVerticalAlignment defaultVerticalAlignment, TextDirection textDirection)
    : columns_(std::max(0, columns)), defaultVerticalAlignment_(defaultVerticalAlignment),
      textDirection_(textDirection) {}

RenderTable::~RenderTable() = default;

void RenderTable::setupParentData(RenderObject& child) {
    if (!dynamic_cast<TableCellParentData*>(child.parentData())) {
        child.setParentData(std::make_unique<TableCellParentData>());
    }
}

void RenderTable::setChildren(std::vector<std::vector<std::unique_ptr<RenderBox>>> rows) {
    for (auto& c : cells_) {
        if (c) dropChild(*c);
    }
    cells_.clear();
    int columns = columns_;
    for (const auto& row : rows) columns = std::max(columns, static_cast<int>(row.size()));
    columns_ = columns;
    rows_ = static_cast<int>(rows.size());
    cells_.resize(static_cast<size_t>(columns_ * rows_));
    for (int y = 0; y < rows_; ++y) {
        auto& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            auto& slot = cells_[static_cast<size_t>(y * columns_ + x)];
            slot = std::move(row[static_cast<size_t>(x)]);
            if (!slot) continue;
            adoptChild(*slot);
            auto* data = static_cast<TableCellParentData*>(slot->parentData());
            data->x = x;
            data->y = y;
        }
    }
    markNeedsLayout();
}

RenderBox* RenderTable::cell(int x, int y) const {
    if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return nullptr;
    return cells_[static_cast<size_t>(y * columns_ + x)].get();
}

void RenderTable::setDimensions(int columns, int rows) {
    columns = std::max(0, columns);
    rows = std::max(0, rows);
    if (columns == columns_ && rows == rows_) return;
    std::vector<std::unique_ptr<RenderBox>> cells(static_cast<size_t>(columns * rows));
    for (int y = 0; y < rows_; ++y) {
        for (int x = 0; x < columns_; ++x) {
            auto& old = cells_[static_cast<size_t>(y * columns_ + x)];
            if (!old) continue;
            if (x < columns && y < rows) {
                cells[static_cast<size_t>(y * columns + x)] = std::move(old);
            } else {
                dropChild(*old);
            }
        }
    }
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
    markNeedsLayout();
}

std::unique_ptr<RenderBox> RenderTable::setCell(int x, int y, std::unique_ptr<RenderBox> child) {
    if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return child;
    auto& slot = cells_[static_cast<size_t>(y * columns_ + x)];
    std::unique_ptr<RenderBox> old = std::move(slot);
    if (old) dropChild(*old);
    slot = std::move(child);
    if (slot) {
        adoptChild(*slot);
        auto* data = static_cast<TableCellParentData*>(slot->parentData());
        data->x = x;
        data->y = y;
    }
    markNeedsLayout();
    return old;
}

std::unique_ptr<RenderBox> RenderTable::takeCell(RenderBox& child) {
    for (auto& slot : cells_) {
        if (slot.get() != &child) continue;
        std::unique_ptr<RenderBox> owned = std::move(slot);
        dropChild(*owned);
        markNeedsLayout();
        return owned;
    }
    return nullptr;
}

void RenderTable::setColumnWidths(std::map<int, TableColumnWidth> widths) {
    columnWidths_ = std::move(widths);
    markNeedsLayout();
}

void RenderTable::setDefaultColumnWidth(TableColumnWidth width) {
    defaultColumnWidth_ = width;
    markNeedsLayout();
}

void RenderTable::setDefaultVerticalAlignment(TableCellVerticalAlignment alignment) {
    if (defaultVerticalAlignment_ == alignment) return;
    defaultVerticalAlignment_ = alignment;
    markNeedsLayout();
}

void RenderTable::setTextBaseline(std::optional<TextBaseline> baseline) {
    if (textBaseline_ == baseline) return;
    textBaseline_ = baseline;
    markNeedsLayout();
}

void RenderTable::setBorder(std::optional<TableBorder> border) {
    border_ = border;
    markNeedsPaint();
}

void RenderTable::setTextDirection(TextDirection direction) {
    if (textDirection_ == direction) return;
    textDirection_ = direction;
    markNeedsLayout();
}

void RenderTable::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    for (auto& c : cells_) {
        if (c) visitor(*c);
    }
}

TableColumnWidth RenderTable::widthOf(int column) const {
    auto it = columnWidths_.find(column);
    return it == columnWidths_.end() ? defaultColumnWidth_ : it->second;
}

double RenderTable::columnMin(int x, double maxWidth) {
    TableColumnWidth w = widthOf(x);
    switch (w.kind) {
    case TableColumnWidth::Kind::fixed: return w.value;
    case TableColumnWidth::Kind::fraction: return maxWidth < kInfinity ? w.value * maxWidth : 0;
    case TableColumnWidth::Kind::flex: return 0;
    case TableColumnWidth::Kind::intrinsic: {
        double r = 0;
        for (int y = 0; y < rows_; ++y) {
            if (RenderBox* c = cell(x, y)) r = std::max(r, c->getMinIntrinsicWidth(kInfinity));
        }
        return r;
    }
    }
    return 0;
}

double RenderTable::columnMax(int x, double maxWidth) {
    TableColumnWidth w = widthOf(x);
    if (w.kind != TableColumnWidth::Kind::intrinsic) return columnMin(x, maxWidth);
    double r = 0;
    for (int y = 0; y < rows_; ++y) {
        if (RenderBox* c = cell(x, y)) r = std::max(r, c->getMaxIntrinsicWidth(kInfinity));
    }
    return r;
}

std::vector<double> RenderTable::computeColumnWidths(const BoxConstraints& c) {
    std::vector<double> widths(static_cast<size_t>(columns_), 0);
    double totalFlex = 0;
    double fixedTotal = 0;
    for (int x = 0; x < columns_; ++x) {
        size_t i = static_cast<size_t>(x);
        widths[i] = columnMax(x, c.maxWidth);
        TableColumnWidth w = widthOf(x);
        if (w.kind == TableColumnWidth::Kind::flex && w.value > 0) {
            totalFlex += w.value;
        } else {
            fixedTotal += widths[i];
        }
    }
    // Flexible columns share what the others leave of the maximum (or the minimum, unbounded).
    if (totalFlex > 0) {
        double target = c.maxWidth < kInfinity ? c.maxWidth : c.minWidth;
        double remaining = std::max(0.0, target - fixedTotal);
        for (int x = 0; x < columns_; ++x) {
            TableColumnWidth w = widthOf(x);
            if (w.kind == TableColumnWidth::Kind::flex && w.value > 0) {
                widths[static_cast<size_t>(x)] = remaining * w.value / totalFlex;
            }
        }
    }
    double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    if (total > c.maxWidth) {
        // Too wide: shrink what can shrink (down to the column minimums), proportionally. The
        // minimums are measured only here: a table given all the width it wants never needs them.
        std::vector<double> mins(static_cast<size_t>(columns_), 0);
        for (int x = 0; x < columns_; ++x) mins[static_cast<size_t>(x)] = columnMin(x, c.maxWidth);
        double deficit = total - c.maxWidth;
        double shrinkable = 0;
        for (size_t i = 0; i < widths.size(); ++i) shrinkable += std::max(0.0, widths[i] - mins[i]);
        if (shrinkable > 0) {
            double factor = std::min(1.0, deficit / shrinkable);
            for (size_t i = 0; i < widths.size(); ++i) widths[i] -= (widths[i] - mins[i]) * factor;
        }
    } else if (total < c.minWidth && columns_ > 0) {
        double extra = (c.minWidth - total) / columns_;
        for (double& w : widths) w += extra;
    }
    return widths;
}

double RenderTable::rowHeightFor(int y, const std::vector<double>& widths, bool max) {
    double h = 0;
    for (int x = 0; x < columns_; ++x) {
        RenderBox* c = cell(x, y);
        if (!c) continue;
        double w = widths[static_cast<size_t>(x)];
        h = std::max(h, max ? c->getMaxIntrinsicHeight(w) : c->getMinIntrinsicHeight(w));
    }
    return h;
}

void RenderTable::performLayout() {
    const BoxConstraints& c = boxConstraints();
    widths_ = computeColumnWidths(c);
    rowTops_.assign(1, 0);
    firstRowBaseline_.reset();
    std::vector<double> lefts(static_cast<size_t>(columns_), 0);
    double tableWidth = std::accumulate(widths_.begin(), widths_.end(), 0.0);
    double x0 = 0;
    for (int x = 0; x < columns_; ++x) {
        size_t i = static_cast<size_t>(x);
        lefts[i] = textDirection_ == TextDirection::rtl ? tableWidth - x0 - widths_[i] : x0;
        x0 += widths_[i];
    }
    double top = 0;
    for (int y = 0; y < rows_; ++y) {
        double rowHeight = 0;
        double beforeBaseline = 0;
        double afterBaseline = 0;
        bool haveBaseline = false;
        for (int x = 0; x < columns_; ++x) {
            RenderBox* child = cell(x, y);
            if (!child) continue;
            auto* data = static_cast<TableCellParentData*>(child->parentData());
            auto align = data->verticalAlignment.value_or(defaultVerticalAlignment_);
            if (align == TableCellVerticalAlignment::fill) continue;
            child->layout(BoxConstraints::tightFor(widths_[static_cast<size_t>(x)], std::nullopt), ParentUsesSize::yes);
            if (align == TableCellVerticalAlignment::baseline && textBaseline_) {
                if (auto d = child->getDistanceToBaseline(*textBaseline_, true)) {
                    beforeBaseline = std::max(beforeBaseline, *d);
                    afterBaseline = std::max(afterBaseline, child->size().height - *d);
                    haveBaseline = true;
                    continue;
                }
            }
            rowHeight = std::max(rowHeight, child->size().height);
        }
        if (haveBaseline) {
            rowHeight = std::max(rowHeight, beforeBaseline + afterBaseline);
            if (y == 0) firstRowBaseline_ = beforeBaseline;
        }
        for (int x = 0; x < columns_; ++x) {
            RenderBox* child = cell(x, y);
            if (!child) continue;
            auto* data = static_cast<TableCellParentData*>(child->parentData());
            auto align = data->verticalAlignment.value_or(defaultVerticalAlignment_);
            double left = lefts[static_cast<size_t>(x)];
            double h = child->hasSize() ? child->size().height : 0;
            switch (align) {
            case TableCellVerticalAlignment::top: data->offset = {left, top}; break;
            case TableCellVerticalAlignment::middle: data->offset = {left, top + (rowHeight - h) / 2}; break;
            case TableCellVerticalAlignment::bottom: data->offset = {left, top + rowHeight - h}; break;
            case TableCellVerticalAlignment::baseline: {
                std::optional<double> d;
                if (textBaseline_) d = child->getDistanceToBaseline(*textBaseline_, true);
                data->offset = {left, top + (d ? beforeBaseline - *d : 0)};
                break;
            }
            case TableCellVerticalAlignment::fill:
                child->layout(BoxConstraints::tight(Size{widths_[static_cast<size_t>(x)], rowHeight}));
                data->offset = {left, top};
                break;
            }
        }
        top += rowHeight;
        rowTops_.push_back(top);
    }
    setSize(c.constrain(Size{tableWidth, top}));
}

Size RenderTable::computeDryLayout(const BoxConstraints& c) {
    std::vector<double> widths = computeColumnWidths(c);
    double height = 0;
    for (int y = 0; y < rows_; ++y) {
        double rowHeight = 0;
        for (int x = 0; x < columns_; ++x) {
            if (RenderBox* child = cell(x, y)) {
                rowHeight = std::max(
                    rowHeight,
                    child->getDryLayout(BoxConstraints::tightFor(widths[static_cast<size_t>(x)], std::nullopt)).height);
            }
        }
        height += rowHeight;
    }
    return c.constrain(Size{std::accumulate(widths.begin(), widths.end(), 0.0), height});
}

double RenderTable::computeMinIntrinsicWidth(double) {
    double r = 0;
    for (int x = 0; x < columns_; ++x) r += columnMin(x, kInfinity);
    return r;
}

double RenderTable::computeMaxIntrinsicWidth(double) {
    double r = 0;
    for (int x = 0; x < columns_; ++x) r += columnMax(x, kInfinity);
    return r;
}

double RenderTable::computeMinIntrinsicHeight(double width) {
    std::vector<double> widths = computeColumnWidths(BoxConstraints::tightForFinite(width));
    double r = 0;
    for (int y = 0; y < rows_; ++y) r += rowHeightFor(y, widths, true);
    return r;
}

double RenderTable::computeMaxIntrinsicHeight(double width) { return computeMinIntrinsicHeight(width); }

std::optional<double> RenderTable::computeDistanceToActualBaseline(TextBaseline) { return firstRowBaseline_; }

bool RenderTable::hitTestChildren(HitTestResult& result, Offset position) {
    for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
        RenderBox* child = it->get();
        if (!child) continue;
        bool hit = result.addWithPaintOffset(child->parentOffset(), position,
                                             [&](HitTestResult& r, Offset p) { return child->hitTest(r, p); });
        if (hit) return true;
    }
    return false;
}

void RenderTable::paint(PaintingContext& context, Offset offset) {
    for (auto& child : cells_) {
        if (!child) continue;
        Offset at = child->parentOffset();
        context.paintChild(*child, Offset{offset.dx + at.dx, offset.dy + at.dy});
    }
    if (!border_ || border_->isEmpty() || rows_ == 0 || columns_ == 0) return;
    Canvas& canvas = context.canvas();
    const Rect box = Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height);
    auto line = [&](const TableBorderSide& side, Offset a, Offset b) {
        if (side.width <= 0) return;
        Paint paint;
        paint.color = side.color;
        paint.style = PaintingStyle::stroke;
        paint.strokeWidth = side.width;
        canvas.drawLine(a, b, paint);
    };
    for (int y = 1; y < rows_; ++y) {
        double ly = box.top + rowTops_[static_cast<size_t>(y)];
        line(border_->horizontalInside, {box.left, ly}, {box.right, ly});
    }
    double lx = box.left;
    for (int x = 0; x + 1 < columns_; ++x) {
        lx += widths_[static_cast<size_t>(x)];
        line(border_->verticalInside, {lx, box.top}, {lx, box.bottom});
    }
    line(border_->top, {box.left, box.top}, {box.right, box.top});
    line(border_->bottom, {box.left, box.bottom}, {box.right, box.bottom});
    line(border_->left, {box.left, box.top}, {box.left, box.bottom});
    line(border_->right, {box.right, box.top}, {box.right, box.bottom});
}

} // namespace toolkit
