#pragma once

// The `file-picker` tag: a tap target that picks an image, a video, a photo-or-video or any file
// through the platform's picker (`MediaPicker`), crops a single picked image when asked, keeps the
// picks in the media folder and hands the value ("media:" references or paths, joined by ",") with
// its "filename", "size", "type" and "count" to the wrapping element view. A pick that cannot be
// made fires "error" with a reason and the error's text; one that ends with nothing fires "cancel".

#include "talvoapps/src/controls/records/tag_builder.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

namespace FilePickerBuilders {

/// The picker with the element's attributes and its first built child as its face (the default
/// face without children).
BuiltBuilder buildFilePicker(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// The aspect ratio (width / height) a `crop` text asks for; none crops freely.
std::optional<double> parseCropRatio(std::string_view text);

void install();

} // namespace FilePickerBuilders

namespace FilePickerErrors {

/// "denied" for a refused permission, "unavailable" for a missing camera or picker, else "failed".
std::string reason(std::string_view errorText);

} // namespace FilePickerErrors

} // namespace talvoapps
