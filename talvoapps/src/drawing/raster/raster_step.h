#pragma once

// RasterStep: one undo step of a raster drawing: the pixels of the rectangles that a change
// overwrote, layer by layer, in the order they were taken. Every `before` image is held through
// RasterRefs, one reference a patch.

#include "talvoapps/src/drawing/raster/raster_image.h"

#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace talvoapps {

struct RasterPatch {
    int layerIndex = 0;     ///< 0-based
    toolkit::Rect rect;     ///< document pixels; the whole document for a full patch
    RasterImage before;     ///< the pixels of rect before the change; null when the layer had none
    std::int64_t bytes = 0; ///< bytes of rect when `before` is set, else 0
};

struct RasterStep {
    std::vector<RasterPatch> patches;
    std::int64_t bytes() const {
        std::int64_t total = 0;
        for (const RasterPatch& patch : patches) total += patch.bytes;
        return total;
    }
    /// Gives back every `before` image's reference.
    void release() const {
        for (const RasterPatch& patch : patches) RasterRefs::release(patch.before);
    }
};

using RasterStepPtr = std::shared_ptr<RasterStep>;
/// One entry a transition of the history: the step, or null when it was dropped.
using RasterSteps = std::vector<RasterStepPtr>;
using StepEvents = std::vector<std::optional<std::int64_t>>;

} // namespace talvoapps
