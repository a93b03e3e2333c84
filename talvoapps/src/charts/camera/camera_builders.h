#pragma once

// CameraBuilders: the camera element. Where the platform has no camera (Linux, unless a camera
// platform scope says otherwise) it is a black placeholder with the crossed-out camera and the
// "platform" warning. Elsewhere it opens a camera (200 ms after it is made, with up to three
// retries 300, 600 and 900 ms apart unless access was refused), shows the live picture with an
// optional crosshair and its children over it and a control bar (flash, shutter, switch), takes
// photos into the media folder, publishes them to the enclosing form element and as "capture"
// events, and uploads them to its `on-capture` endpoint; only a 2xx answer fires "uploaded".
//
// CameraCapture: publishing a photo and the upload endpoint test.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TagAttributes;

class CameraBuilders {
public:
    CameraBuilders() = delete;

    static BuiltBuilder buildCamera(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static void install();
};

class CameraCapture {
public:
    CameraCapture() = delete;

    /// Hands the photo to the enclosing change scope (value, previous, and the details "path",
    /// "filename", "type" and, when known, "size") and fires "capture" with "value" and "path".
    static void publish(toolkit::BuildContext& context, const TagAttributes& attributes, const std::string& value,
                        const std::string& previous, std::optional<std::uint64_t> size);
    /// Whether the trimmed text begins "http://", "https://" or "/"; any other non-empty text is a
    /// "tag" warning that says what on-capture is for.
    static bool isUploadEndpoint(const std::optional<std::string>& text);
};

} // namespace talvoapps
