#pragma once

// PixelsBuilders: the pixels element, a grid of on and off cells written as rows ("1" and "#" on,
// anything else off), drawn crisp in one ink colour over an optional background, with square cells
// scaled to the width given.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"
#include "toolkit/rendering/proxy_effects.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace talvoapps {

using PixelRows = std::vector<std::vector<bool>>;

class PixelsPainter final : public toolkit::CustomPainter {
public:
    PixelsPainter(std::shared_ptr<const PixelRows> rows, int columns, toolkit::Color ink,
                  std::optional<toolkit::Color> background);
    ~PixelsPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;

    /// The rectangles painted, in cells (column, row, width): one per run of on cells.
    struct Run {
        int column = 0;
        int row = 0;
        int length = 0;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs() const;

private:
    std::shared_ptr<const PixelRows> rows_;
    int columns_;
    toolkit::Color ink_;
    std::optional<toolkit::Color> background_;
};

class PixelsBuilders {
public:
    PixelsBuilders() = delete;

    static BuiltBuilder buildPixels(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static void install();
    /// The rows of a data text: split at runs of "/", line feeds and carriage returns, each piece
    /// trimmed, empty pieces skipped.
    static PixelRows parseRows(std::string_view data);
};

} // namespace talvoapps
