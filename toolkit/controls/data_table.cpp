#include "toolkit/controls/data_table.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/control_glyph.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace toolkit {
namespace {

constexpr double kCheckboxBox = 18;
constexpr double kCheckboxTarget = 40;
constexpr double kSortArrowSize = 18;
// A table of plain text with more rows than this builds only the rows in view, and this many
// more on each side of them, so a short scroll shows rows already built.
constexpr int kLazyRowCount = 64;
constexpr int kOverscanRows = 8;
// A column's texts whose estimated width is this close to its widest estimate (logical pixels)
// are measured whole, at most this many of them.
constexpr double kEstimateSlack = 2;
constexpr int kMeasuredPerColumn = 16;

// Every cell plain text on one line (or missing): such rows are all one height.
bool plainTextRows(const std::vector<DataRow>& rows) {
    for (const DataRow& row : rows)
        for (const DataCell& cell : row.cells)
            if (cell.child || cell.text.find('\n') != std::string::npos) return false;
    return true;
}

double measuredWidth(std::string_view text, const TextStyle& style, double scale) {
    Paragraph paragraph(TextSpan(std::string(text), style), ParagraphStyle{.textScaleFactor = scale});
    paragraph.layout(kInfinity);
    return paragraph.maxIntrinsicWidth();
}

/// Widths of text in one style found by adding up the advances of its printable ASCII characters,
/// each measured once; other text is measured whole. Kerning and ligatures are left out, so the
/// sum is an estimate: a column's widest estimate is measured whole again.
class TextWidthEstimate {
public:
    static constexpr int kAdvanceRun = 8;

    TextWidthEstimate(const TextStyle& style, double scale) : style_(style), scale_(scale) {}

    const TextStyle& style() const { return style_; }
    double scale() const { return scale_; }

    double of(std::string_view text) {
        double width = 0;
        for (char c : text) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 0x20 || code > 0x7E) return measuredWidth(text, style_, scale_);
            double& advance = advances_[code - 0x20];
            // Measured over a run of the character, so the width of one layout's rounding is shared.
            if (advance < 0) advance = measuredWidth(std::string(kAdvanceRun, c), style_, scale_) / kAdvanceRun;
            width += advance;
        }
        return width;
    }

private:
    TextStyle style_;
    double scale_ = 1;
    std::array<double, 0x7F - 0x20> advances_ = [] {
        std::array<double, 0x7F - 0x20> unknown;
        unknown.fill(-1);
        return unknown;
    }();
};

/// The estimate for a style, kept for the last few styles asked for (tables share their theme's)
/// while the fonts stay as they are.
TextWidthEstimate& estimateFor(const TextStyle& style, double scale) {
    static std::vector<std::unique_ptr<TextWidthEstimate>> kept;
    static std::uint64_t fonts = FontRegistry::generation();
    if (fonts != FontRegistry::generation()) {
        kept.clear();
        fonts = FontRegistry::generation();
    }
    for (auto& estimate : kept)
        if (estimate->scale() == scale && estimate->style() == style) return *estimate;
    if (kept.size() >= 4) kept.erase(kept.begin());
    return *kept.emplace_back(std::make_unique<TextWidthEstimate>(style, scale));
}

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
        const int rowCount = int(a.rows.size());
        lazy_ = rowCount > kLazyRowCount && plainTextRows(a.rows);
        if (lazy_) prepareLazy(context);
        else unwatch();
        const int first = lazy_ ? first_ : 0;
        const int last = lazy_ ? last_ : rowCount;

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

        // The rows; in a long table the rows out of view are spacers of their height, whose widths
        // keep each column as wide as its widest text.
        if (lazy_) table.push_back(spacerRow(first * rowHeight_, checkboxes));
        for (int r = first; r < last; ++r) {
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
                WidgetPtr content = !cell ? nullptr : cell->child ? cell->child : Text::plain(cell->text);
                if (content)
                    content = DefaultTextStyle::merge(context, {.style = *style_.dataTextStyle, .child = content});
                cells.push_back(rowCell(r, dataCell(content, c, checkboxes, fill), cell ? cell->onTap : nullptr));
            }
            table.push_back(TableRow{std::move(cells)});
        }
        if (lazy_) table.push_back(spacerRow((rowCount - last) * rowHeight_, checkboxes));
        if (lazy_) schedulePlacing();

        return SingleChildScrollView::make({
            .scrollDirection = Axis::horizontal,
            .child = Table::make({.defaultColumnWidth = TableColumnWidth::intrinsic(),
                                  .defaultVerticalAlignment = TableCellVerticalAlignment::middle,
                                  .children = std::move(table)}),
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        State::didUpdateWidget(oldWidget);
        textWidths_.clear(); // new rows: measured again at the next build
    }

    void dispose() override {
        unwatch();
        State::dispose();
    }

private:
    /// Measures the columns' texts and the rows' height once per widget, places the first rows
    /// before the table has a place of its own, and follows the scroll view around it.
    void prepareLazy(BuildContext& context) {
        const auto& a = widget().args;
        const TextStyle style = DefaultTextStyle::of(context).style.merge(*style_.dataTextStyle);
        const double scale = MediaQuery::textScaleFactorOf(context);
        viewHeight_ = MediaQuery::sizeOf(context).height;
        if (textWidths_.empty() || measuredFonts_ != FontRegistry::generation()) {
            measuredFonts_ = FontRegistry::generation();
            // Each column's widest estimates are measured whole, and the widest of those is its width.
            TextWidthEstimate& estimate = estimateFor(style, scale);
            const size_t columns = a.columns.size();
            std::vector<std::vector<double>> estimates(columns, std::vector<double>(a.rows.size(), 0));
            std::vector<double> widestEstimate(columns, 0);
            for (size_t r = 0; r < a.rows.size(); ++r) {
                const std::vector<DataCell>& cells = a.rows[r].cells;
                for (size_t c = 0; c < cells.size() && c < columns; ++c) {
                    estimates[c][r] = estimate.of(cells[c].text);
                    widestEstimate[c] = std::max(widestEstimate[c], estimates[c][r]);
                }
            }
            textWidths_.assign(columns, 0);
            for (size_t c = 0; c < columns; ++c) {
                int measured = 0;
                for (size_t r = 0; r < a.rows.size() && measured < kMeasuredPerColumn; ++r) {
                    if (estimates[c][r] < widestEstimate[c] - kEstimateSlack || widestEstimate[c] == 0) continue;
                    textWidths_[c] = std::max(textWidths_[c], measuredWidth(a.rows[r].cells[c].text, style, scale));
                    ++measured;
                }
            }
            Paragraph line(TextSpan("Hg", style), ParagraphStyle{.textScaleFactor = scale});
            line.layout(kInfinity);
            rowHeight_ = std::max(*style_.dataRowMinHeight, line.height() + *style_.dividerThickness);
        }
        if (last_ < 0) {
            // Until the table is laid out, the rows that a screen from its top can show.
            first_ = 0;
            last_ = std::min(int(a.rows.size()), int(std::ceil(viewHeight_ / rowHeight_)) + kOverscanRows);
        }
        last_ = std::min(last_, int(a.rows.size()));
        first_ = std::min(first_, last_);
        watch();
    }

    /// The nearest vertical scroll view around the table, whose moves show other rows.
    ScrollableState* verticalScrollable() const {
        ScrollableState* scrollable = ScrollableState::maybeOf(context());
        while (scrollable && scrollable->position() && scrollable->position()->axis() != Axis::vertical)
            scrollable = ScrollableState::maybeOf(scrollable->context());
        return scrollable && scrollable->position() ? scrollable : nullptr;
    }

    void watch() {
        ScrollableState* scrollable = verticalScrollable();
        ScrollPositionPtr position = scrollable ? scrollable->position() : nullptr;
        if (position == watched_) return;
        unwatch();
        watched_ = position;
        if (watched_) listener_ = watched_->addListener([this] { schedulePlacing(); });
    }

    void unwatch() {
        if (watched_) watched_->removeListener(listener_);
        watched_ = nullptr;
    }

    /// Finds the rows in view once the frame is laid out and painted at the new scroll offset.
    void schedulePlacing() {
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        if (placing_ || !scheduler) return;
        placing_ = true;
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback([this, alive] {
            if (alive.expired()) return;
            placing_ = false;
            place();
        });
    }

    void place() {
        if (!mounted() || !lazy_) return;
        auto* box = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!box || !box->hasSize()) return;
        ScrollableState* scrollable = verticalScrollable();
        RenderObject* viewport = scrollable ? scrollable->context().findRenderObject() : nullptr;
        double view = viewHeight_;
        if (viewport && scrollable->position()->viewportDimension() > 0)
            view = scrollable->position()->viewportDimension();
        const double top = box->localToGlobal({0, 0}, viewport).dy + *style_.headingRowHeight;
        const int rows = int(widget().args.rows.size());
        const int first = std::clamp(int(std::floor(-top / rowHeight_)) - kOverscanRows, 0, rows);
        const int last = std::clamp(int(std::ceil((view - top) / rowHeight_)) + kOverscanRows, first, rows);
        if (first == first_ && last == last_) return;
        setState([&] {
            first_ = first;
            last_ = last;
        });
    }

    /// A row of empty cells `height` tall, each as wide as its column's widest text needs.
    TableRow spacerRow(double height, bool checkboxes) const {
        WidgetList cells;
        if (checkboxes) cells.push_back(SizedBox::make({.height = height}));
        for (size_t c = 0; c < textWidths_.size(); ++c) {
            const double width = textWidths_[c] + cellPadding(int(c), checkboxes).horizontal();
            cells.push_back(SizedBox::make({.width = width, .height = height}));
        }
        return TableRow{std::move(cells)};
    }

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
    // A long table of plain text: the rows [first_, last_) are built (last_ < 0 before the first
    // build), the columns' widest texts and the rows' height (logical pixels) are measured once per
    // widget, and the nearest vertical scroll view is followed.
    bool lazy_ = false;
    int first_ = 0;
    int last_ = -1;
    std::vector<double> textWidths_;
    std::uint64_t measuredFonts_ = 0; // FontRegistry::generation() of that measure
    double rowHeight_ = 48;
    double viewHeight_ = 0;
    ScrollPositionPtr watched_;
    base::ListenerId listener_ = 0;
    bool placing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
