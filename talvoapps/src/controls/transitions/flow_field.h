#pragma once

// FlowFieldComputer: the motion field that the morph swap transition blends along. Block
// matching on an image pyramid (2×2 averages down to 16 pixels or less), from the coarsest level
// to the second finest, searching ±4 pixels around the coarser level's motion with 5×5 patches,
// then one 3×3 smoothing pass; both directions, each encoded as an RGBA image: red and green the
// motion as a fraction of the image's size (128 is none), blue the confidence.
//
// Runs on the calling thread and the painting threads (the two pyramids, then the two directions,
// side by side), returning when all is done; the result does not depend on how the work is shared.

#include "base/error.h"

#include <cstdint>
#include <vector>

namespace talvoapps {

/// 8-bit RGBA pixels, row after row from the top.
struct FlowImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct FlowFieldResult {
    FlowImage forwardFlow;  ///< where each pixel of the before image went
    FlowImage backwardFlow; ///< where each pixel of the after image came from
    void dispose() { *this = {}; }
};

class FlowFieldComputer {
public:
    /// Fails with "Failed to get image byte data" when an image holds no pixels, and when the
    /// after image has fewer pixels than the before image's size asks for (the caller then uses
    /// `createZeroFlow`).
    static base::Result<FlowFieldResult> compute(const FlowImage& before, const FlowImage& after);
    /// Two images of every pixel (128, 128, 0, 255): no motion, no confidence.
    static FlowFieldResult createZeroFlow(int width, int height);
    /// With false, searches with the SSE2 code even where the processor has AVX2, so that tests
    /// hold both to the same fields; true is back to the processor's best. Set between computes.
    static void setAvx2AllowedForTesting(bool allowed);
    /// With false, works out the window products with the AVX2 code even where the processor has
    /// AVX-512 VNNI; true is back to the processor's best. Set between computes.
    static void setVnniAllowedForTesting(bool allowed);
};

} // namespace talvoapps
