#pragma once

// AppPicture: one of an app's picture files (its icon, its splash) decoded at the size it is shown
// at, on a worker thread, and kept in a small process-wide cache of decoded pictures. Until the
// picture is ready, and when the file is not a picture or is too large to decode, the placeholder
// shows (an app's monogram, a plain screen). A file is never held whole: its size is read from its
// header first, and one of more than `kLargestPixels` is refused.

#include "base/error.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/widget_of.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

struct AppPictureArgs {
    toolkit::KeyPtr key;
    std::string path;
    double width = 0;  ///< logical pixels
    double height = 0; ///< logical pixels
    double radius = 0; ///< corner radius, logical pixels
    toolkit::WidgetPtr placeholder;
};

class AppPicture final : public toolkit::StatefulWidgetOf<AppPicture, AppPictureArgs> {
public:
    /// The largest picture decoded, in source pixels (about 6300 × 6300).
    static constexpr std::int64_t kLargestPixels = 40'000'000;
    /// What the cache of decoded pictures holds at most.
    static constexpr std::size_t kCacheBytes = 24u << 20;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppPicture() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The picture at `path` scaled to cover `width` × `height` device pixels (never larger than
    /// the source), or the sentence why it cannot be shown. Runs anywhere; the widget calls it on
    /// its worker.
    static base::Result<toolkit::Image> decodeCovering(const std::string& path, int width, int height);
    /// The bytes the cache of decoded pictures holds now.
    static std::size_t heldBytes();
};

} // namespace corvane
