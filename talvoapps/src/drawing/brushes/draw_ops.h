#pragma once

// The operations a drawing keeps in its history: strokes, bitmaps (bucket fills) and raster edits
// (selection edits). Operations are immutable once made and compared by identity; a snapshot of
// the history is a list of shared operations.

#include "talvoapps/src/drawing/raster/raster_image.h"

#include "base/value.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/paint.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

struct DrawOp {
    virtual ~DrawOp();
    int layer = 1;       ///< 1-based layer the operation paints on
    RasterImage maskIn;  ///< document-sized: opaque where the selection was; both masks or neither
    RasterImage maskOut; ///< document-sized: opaque outside the selection
    bool masked() const { return maskIn && maskOut; }
};

struct DrawStroke final : DrawOp {
    ~DrawStroke() override;
    toolkit::Color color{0xff000000};
    double width = 3; ///< document pixels
    toolkit::StrokeCap cap = toolkit::StrokeCap::round;
    double alpha = 1;
    bool eraser = false;
    std::vector<toolkit::Offset> points; ///< document pixels
    RasterImage stampImage;              ///< the decoded stamp, or null
    std::optional<std::vector<double>> widths;
    double taper = 0;
    std::optional<std::string> stamp; ///< the stamp's image source
    double hardness = 1;
    double flow = 1;
    double spacing = 0.4;
    std::optional<std::vector<double>> opacities;
    std::optional<std::vector<std::int64_t>> times; ///< milliseconds since the stroke began, a point each
};

struct DrawBitmapOp final : DrawOp {
    ~DrawBitmapOp() override;
    RasterImage image;
    toolkit::Rect rect; ///< document pixels
};

struct DrawRasterEdit final : DrawOp {
    ~DrawRasterEdit() override;
    using Apply = std::function<RasterImage(const RasterImage& layer, int width, int height)>;
    std::string kind;
    base::ValueMap args;
    Apply apply;
};

using DrawOpPtr = std::shared_ptr<const DrawOp>;
using DrawOps = std::vector<DrawOpPtr>;

} // namespace talvoapps
