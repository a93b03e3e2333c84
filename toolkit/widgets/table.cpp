#include "toolkit/widgets/table.h"

#include "base/downcast.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/directionality.h"

#include <algorithm>

namespace toolkit {
namespace {

/// Holds one cell's render box inside the table, so cells can come and go one at a time while
/// the table itself takes its cells as a whole grid.
class RenderTableCellHolder final : public RenderProxyBox {
public:
    std::string debugName() const override { return "RenderTableCell"; }
};

class TableElement final : public RenderObjectElement {
public:
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override {
        for (auto& cell : cells_) {
            if (cell) visitor(*cell);
        }
    }
    void mount(Element* parent, Slot slot) override {
        RenderObjectElement::mount(parent, slot);
        rebuildCells();
    }
    void update(const WidgetPtr& newWidget) override {
        RenderObjectElement::update(newWidget);
        rebuildCells();
    }
    std::unique_ptr<Element> releaseChild(Element& child) override {
        for (auto& cell : cells_) {
            if (cell.get() == &child) return std::move(cell);
        }
        return nullptr;
    }
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) override {
        auto* box = child ? child->asRenderBox() : nullptr;
        size_t index = indexOf(slot);
        if (!box || index >= holders_.size()) return;
        holders_[index]->setChild(base::downcast<RenderBox>(std::move(child)));
    }
    void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot) override {
        for (RenderTableCellHolder* holder : holders_) {
            if (holder->child() == &child) return holder->takeChild();
        }
        return nullptr;
    }

private:
    const Table& table() const { return static_cast<const Table&>(widget()); }

    // Cell slots are the addresses of the cell markers below, so a slot names a position.
    size_t indexOf(Slot slot) const {
        auto* marker = reinterpret_cast<const char*>(slot);
        auto* first = markers_.data();
        if (marker < first || marker >= first + markers_.size()) return markers_.size();
        return static_cast<size_t>(marker - first);
    }
    Slot slotOf(size_t index) const { return reinterpret_cast<Slot>(markers_.data() + index); }

    void rebuildCells() {
        const Table& t = table();
        size_t columns = static_cast<size_t>(t.columnCount());
        size_t rows = t.args.children.size();
        if (columns != columns_ || rows != rows_) {
            for (auto& cell : cells_) cell = updateChild(std::move(cell), nullptr, nullptr);
            makeHolders(rows, columns);
        }
        cells_.resize(rows * columns);
        for (size_t y = 0; y < rows; ++y) {
            const auto& row = t.args.children[y].children;
            for (size_t x = 0; x < columns; ++x) {
                size_t i = y * columns + x;
                WidgetPtr w = x < row.size() ? row[x] : nullptr;
                cells_[i] = updateChild(std::move(cells_[i]), w, slotOf(i));
            }
        }
    }

    void makeHolders(size_t rows, size_t columns) {
        rows_ = rows;
        columns_ = columns;
        markers_.assign(rows * columns, 0);
        holders_.clear();
        std::vector<std::vector<std::unique_ptr<RenderBox>>> grid(rows);
        for (auto& row : grid) {
            for (size_t x = 0; x < columns; ++x) {
                auto holder = std::make_unique<RenderTableCellHolder>();
                holders_.push_back(holder.get());
                row.push_back(std::move(holder));
            }
        }
        static_cast<RenderTable&>(*renderObject()).setChildren(std::move(grid));
    }

    std::vector<std::unique_ptr<Element>> cells_; // row-major
    std::vector<RenderTableCellHolder*> holders_; // owned by the table, row-major
    std::vector<char> markers_;
    size_t rows_ = 0;
    size_t columns_ = 0;
};

} // namespace

int Table::columnCount() const {
    size_t columns = 0;
    for (const auto& row : args.children) columns = std::max(columns, row.children.size());
    return static_cast<int>(columns);
}

std::unique_ptr<Element> Table::createElement() const { return std::make_unique<TableElement>(); }

std::unique_ptr<RenderObject> Table::createRenderObject(BuildContext& context) const {
    auto table = std::make_unique<RenderTable>(columnCount(), args.defaultVerticalAlignment,
                                               args.textDirection ? *args.textDirection : Directionality::of(context));
    updateRenderObject(context, *table);
    return table;
}

void Table::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    auto& table = static_cast<RenderTable&>(ro);
    table.setColumnWidths(args.columnWidths);
    table.setDefaultColumnWidth(args.defaultColumnWidth);
    table.setDefaultVerticalAlignment(args.defaultVerticalAlignment);
    table.setTextBaseline(args.textBaseline);
    table.setBorder(args.border);
    table.setTextDirection(args.textDirection ? *args.textDirection : Directionality::of(context));
}

} // namespace toolkit
