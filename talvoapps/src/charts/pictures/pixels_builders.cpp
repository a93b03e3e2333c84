/*
 * Parses rows of on and off cells, works out the size of the grid and paints it as rectangles.
 * `buildPixels` reads the attributes once and shares the parsed rows with the function it returns;
 * that function waits for the layout constraints before it settles ink and size and makes a
 * painter. The painter joins neighbouring on cells of a row into runs, and takes the side of a
 * cell from the width alone.
 */
#include "talvoapps/src/charts/pictures/pixels_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cmath>

namespace talvoapps {

using namespace toolkit;

PixelsPainter::PixelsPainter(std::shared_ptr<const PixelRows> rows, int columns, Color ink,
                             std::optional<Color> background)
    : rows_(std::move(rows)), columns_(columns), ink_(ink), background_(background) {}

PixelsPainter::~PixelsPainter() = default;

// With four columns the row 1101 gives the runs {0, r, 2} and {3, r, 1}. Cells past the column
// count are cut off, and a row shorter than the count leaves the rest off.
std::vector<PixelsPainter::Run> PixelsPainter::runs() const {
    std::vector<Run> found;
    for (int r = 0; r < int(rows_->size()); ++r) {
        const std::vector<bool>& row = (*rows_)[std::size_t(r)];
        int end = std::min(columns_, int(row.size()));
        for (int a = 0; a < end;) {
            if (!row[std::size_t(a)]) {
                ++a;
                continue;
            }
            int b = a;
            while (b < end && row[std::size_t(b)]) ++b;
            found.push_back({a, r, b - a});
            a = b;
        }
    }
    return found;
}

void PixelsPainter::paint(Canvas& canvas, Size size) const {
    if (background_) canvas.drawRect(Rect::fromLTWH(0, 0, size.width, size.height), Paint(*background_));
    // Guards the division below; a background has been drawn by then.
    if (columns_ < 1) return;
    double cell = size.width / columns_;
    Paint ink(ink_);
    // Without smoothing, rectangles that meet at a fractional edge, as with 8 columns over a width
    // of 100 (12.5 each), show no blended seam.
    ink.antiAlias = false;
    for (const Run& run : runs())
        canvas.drawRect(
            Rect::fromLTRB(run.column * cell, run.row * cell, (run.column + run.length) * cell, (run.row + 1) * cell),
            ink);
}

bool PixelsPainter::shouldRepaint(const CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const PixelsPainter*>(&oldPainter);
    // Rows are compared by pointer: rebuilds from one builder share them, while a newly parsed
    // record repaints even when its cells are equal.
    return !old || old->rows_ != rows_ || old->ink_ != ink_ || old->background_ != background_ ||
           old->columns_ != columns_;
}

PixelRows PixelsBuilders::parseRows(std::string_view data) {
    PixelRows rows;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = data.find_first_of("/\n\r", at);
        if (end == std::string_view::npos) end = data.size();
        std::string_view piece = base::trimAscii(data.substr(at, end - at));
        if (!piece.empty()) {
            std::vector<bool> row;
            row.reserve(piece.size());
            // A blank inside a piece counts as an off cell, so "1 1" is three cells wide.
            for (char c : piece) row.push_back(c == '1' || c == '#');
            rows.push_back(std::move(row));
        }
        // Steps over the separator; after the last piece it passes the size and ends the loop.
        at = end + 1;
    }
    return rows;
}

namespace {

struct PixelsLook {
    std::shared_ptr<const PixelRows> rows;
    int columns = 0;
    std::optional<Color> ink;
    std::optional<Color> background;
};

} // namespace

BuiltBuilder PixelsBuilders::buildPixels(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    PixelsLook look;
    look.rows = std::make_shared<const PixelRows>(parseRows(attributes.get("data")));
    std::size_t longest = 0;
    for (const std::vector<bool>& row : *look.rows) longest = std::max(longest, row.size());
    std::optional<std::int64_t> cols = RyxText::integer(attributes.get("cols"));
    // Without `cols` the longest row sets the width. The clamp comes before the narrowing to int,
    // and a count of zero or less ends in an empty box.
    look.columns = int(std::clamp<std::int64_t>(cols.value_or(std::int64_t(longest)), -1, 1 << 20));
    look.ink = ColorManager::getColorOrNull(attributes.get("color"));
    look.background = ColorManager::getColorOrNull(attributes.get("background"));
    if (!look.background) look.background = ColorManager::getColorOrNull(attributes.get("bg"));
    return [look = std::move(look)](std::vector<WidgetPtr>) -> WidgetPtr {
        if (look.rows->empty() || look.columns < 1) return SizedBox::make({.width = 0.0, .height = 0.0});
        double ratio = double(look.columns) / double(look.rows->size());
        return LayoutBuilder::make({.builder = [look, ratio](BuildContext& context, const BoxConstraints& constraints) {
            Color ink = look.ink.value_or(DefaultTextStyle::of(context).style.color.value_or(Color(0xFF000000)));
            // Under an unbounded width each column gets one unit. With 8 columns, 4 rows and a
            // width of 100 the ratio is 2 and the height 50, unless the constraints force another.
            double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : double(look.columns);
            Size size = constraints.constrain(Size{width, width / ratio});
            return CustomPaint::make(
                {.painter = std::make_shared<PixelsPainter>(look.rows, look.columns, ink, look.background),
                 .size = size});
        }});
    };
}

void PixelsBuilders::install() { TagRegistry::rebindBuilder("PixelsBuilders::buildPixels", &buildPixels); }

} // namespace talvoapps
