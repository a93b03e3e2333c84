#pragma once

// CameraFrames: checks and conversions of camera frames. A frame is usable when its size is
// positive and its first plane holds every row it claims (a row stride of at least the row's
// bytes, and bytes for all rows, the last one without padding); anything else (zero planes, odd
// or negative strides, a truncated buffer) is dropped by the elements.

#include "talvoapps/src/charts/camera/camera_platform.h"

#include <string>

namespace talvoapps {

class CameraFrames {
public:
    CameraFrames() = delete;

    static bool usable(const CameraFrame& frame);
    /// The frame as an opaque picture: BGRA as it is, YUV 4:2:0 through BT.601 (grey when its
    /// chroma planes are missing or short). Null for an unusable frame.
    static toolkit::Image toImage(const CameraFrame& frame);
    /// An I420 frame of a picture (three planes, strides the plane widths), for fakes and tests.
    static CameraFrame fromImage(const toolkit::Image& image);
};

} // namespace talvoapps
