#pragma once

// LottieBuilders: the lottie (animation) element, a Lottie vector animation played frame by frame
// through one animation controller: autoplay once a third of it is on screen (or at once with
// offscreen "play"), looping when asked, "loop" and "complete" events, the commands play, reset
// and stop by id, and the last frame shown under reduced motion. A missing or broken source is a
// warning of the kind "lottie" and an empty box of the element's size.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/painting/box_fit.h"

#include <string>

namespace talvoapps {

class LottieBuilders {
public:
    LottieBuilders() = delete;

    static BuiltBuilder buildLottie(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static void install();
    /// "contain", "cover", "fill", "fitWidth", "fitHeight" and "none", exactly; anything else contains.
    static toolkit::BoxFit parseFit(const std::string* text);

    /// The largest Lottie document read; larger ones are refused unread.
    static constexpr std::size_t kMaxDocumentBytes = 16u << 20;
};

} // namespace talvoapps
