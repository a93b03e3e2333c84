#pragma once

// How an image (or a child) of one size is fitted into a box of another.

#include "toolkit/foundation/geometry.h"

namespace toolkit {

enum class BoxFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };

/// The part of the input to show (`source`, input units) and the size it takes in the
/// output (`destination`, output units).
struct FittedSizes {
    Size source;
    Size destination;
};

FittedSizes applyBoxFit(BoxFit fit, Size inputSize, Size outputSize);

} // namespace toolkit
