#pragma once

// Reading a drawing's images (layer bases, the underlay, stamps) from files: decoded no larger than
// the size asked for, so a huge picture never costs more pixels than the canvas it lands on.

#include "talvoapps/src/drawing/raster/raster_image.h"

#include "base/error.h"
#include "toolkit/painting/image.h"

#include <string>
#include <string_view>

namespace talvoapps {

class DrawImageLoad {
public:
    DrawImageLoad() = delete;

    /// The picture in the file, scaled down (keeping its aspect) to fit within maxWidth × maxHeight
    /// when it is larger; counted against the pixel budget.
    static base::Result<RasterImage> file(const std::string& path, int maxWidth, int maxHeight);
    /// The picture in `bytes` (a download), scaled down the same way while it decodes; not yet
    /// counted against the pixel budget, which it is checked to fit.
    static base::Result<toolkit::Image> decode(std::string_view bytes, int maxWidth, int maxHeight);
};

} // namespace talvoapps
