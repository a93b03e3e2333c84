// Tables: "data-table" with "data-column" headers and "data-row" rows of "data-cell" cells, and
// "table" with "tr" rows of "td" and "th" cells in optional "thead", "tbody" and "tfoot" groups and
// a "caption". Both read into one set of columns and rows of plain text, drawn as a data table that
// scrolls sideways (and builds only the rows in view of a long one); the table reads its rows,
// cells, groups and caption from its records, which are never built themselves.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "toolkit/controls/data_table.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

bool isCell(std::string_view tag) { return tag == "data-cell" || tag == "td" || tag == "th"; }

void readRow(const TagData& row, FormBuilders::TableContent& table) {
    std::vector<const TagData*> cells;
    for (const TagDataPtr& child : row.children)
        if (child && isCell(child->tag)) cells.push_back(child.get());
    const bool header = !cells.empty() &&
                        std::all_of(cells.begin(), cells.end(), [](const TagData* cell) { return cell->tag == "th"; });
    if (header) {
        for (const TagData* cell : cells) table.columns.push_back(FormBuilders::getTextContent(*cell));
        return;
    }
    std::vector<std::string>& texts = table.rows.emplace_back();
    texts.reserve(cells.size());
    for (const TagData* cell : cells) texts.push_back(FormBuilders::getTextContent(*cell));
}

} // namespace

FormBuilders::TableContent FormBuilders::readTable(const TagData& record) {
    TableContent table;
    std::vector<const TagData*> working;
    std::vector<const TagData*> footer;
    for (const TagDataPtr& child : record.children) {
        if (!child) continue;
        const std::string& tag = child->tag;
        if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
            // A footer is drawn after the body wherever the markup writes it.
            std::vector<const TagData*>& into = tag == "tfoot" ? footer : working;
            for (const TagDataPtr& row : child->children)
                if (row) into.push_back(row.get());
        } else if (tag == "caption") {
            table.caption = getTextContent(*child);
        } else {
            working.push_back(child.get());
        }
    }
    working.insert(working.end(), footer.begin(), footer.end());
    for (const TagData* item : working) {
        if (item->tag == "data-column") table.columns.push_back(getTextContent(*item));
        else if (item->tag == "data-row" || item->tag == "tr") readRow(*item, table);
    }
    // Every row has one cell per column: a short row is filled with empty cells, a long one cut.
    for (std::vector<std::string>& row : table.rows) row.resize(table.columns.size());
    return table;
}

BuiltBuilder FormBuilders::buildDataTable(const TagDataPtr& record, int, int, const ChildRenderer&) {
    auto table = std::make_shared<const TableContent>(record ? readTable(*record) : TableContent());
    return [table](std::vector<WidgetPtr>) -> WidgetPtr {
        if (table->columns.empty()) return SizedBox::shrink();
        DataTableArgs args;
        args.columns.reserve(table->columns.size());
        for (const std::string& label : table->columns)
            args.columns.push_back({.label = Text::plain(label, {.fontWeight = FontWeight::bold})});
        args.rows.reserve(table->rows.size());
        for (const std::vector<std::string>& row : table->rows) {
            DataRow& drawn = args.rows.emplace_back();
            drawn.cells.reserve(row.size());
            for (const std::string& text : row) drawn.cells.push_back({.text = text});
        }
        WidgetPtr drawn = DataTable::make(std::move(args));
        if (!table->caption || table->caption->empty()) return drawn;
        return Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::start,
            .children = {Padding::make(
                             {.padding = EdgeInsets::only(0, 0, 0, 4),
                              .child = Text::plain(*table->caption, {.fontSize = 13, .fontStyle = FontStyle::italic})}),
                         std::move(drawn)},
        });
    };
}

BuiltBuilder FormBuilders::buildRow(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
}

BuiltBuilder FormBuilders::buildCell(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
}

} // namespace talvoapps
