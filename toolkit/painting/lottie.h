#pragma once

// LottieComposition: a vector animation in the Lottie JSON form, read by rlottie, whose frames are
// rendered into images on demand. Loop thread only: a composition renders one frame at a time.

#include "base/clock.h"
#include "base/error.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/image.h"

#include <cstddef>
#include <memory>
#include <string>

namespace toolkit {

class LottieComposition {
public:
    /// Reads a Lottie document; a text that is not one, or one without frames, is an error.
    static base::Result<std::shared_ptr<LottieComposition>> parse(std::string json);
    static base::Result<std::shared_ptr<LottieComposition>> loadFile(const std::string& path);
    ~LottieComposition();

    /// The document's own size in pixels.
    Size size() const;
    double frameRate() const;
    std::size_t frameCount() const;
    /// The frames at the frame rate.
    base::Duration duration() const;
    /// The frame shown at `progress` (0 the first frame, 1 the last; clamped).
    std::size_t frameAt(double progress) const;
    /// `frame` drawn into `width` × `height` device pixels, its aspect ratio kept and centred; a
    /// null image when either side is not positive.
    Image render(std::size_t frame, int width, int height) const;

private:
    struct Impl;
    explicit LottieComposition(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace toolkit
