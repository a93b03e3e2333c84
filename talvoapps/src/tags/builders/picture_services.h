#pragma once

// PictureServices: what the picture-showing layout tags (the avatar) need of the picture tags,
// which fill the hook in when they start: a control that paints the picture at a source to
// cover a size. Until then a stand-in shows local picture files and nothing for other sources,
// leaving the element's background to show. UI thread only.
//
// Sources are confined here, before any hook sees them: a document loaded from the network never
// reaches local files, and its root-relative sources ("/img/a.png") resolve under that
// document's own base rather than the file system's root.

#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class PictureServices {
public:
    struct Hooks {
        /// The picture at `source` (already confined) painted to cover `size` (logical pixels),
        /// or null when it cannot be shown.
        std::function<toolkit::WidgetPtr(const std::string& source, toolkit::Size size)> cover;
    };

    static void setHooks(Hooks hooks);
    static const Hooks& hooks();

    /// The source as the current document may use it, or none when it is refused: resolved as
    /// media sources are (ChromeServices::resolveMediaSrc), except that in a remote document a
    /// source beginning with "/" (or a backslash) joins the base path with no ".." climbing
    /// above it, and is refused when there is no base.
    static std::optional<std::string> confinedSource(std::string_view source);

    /// The covering picture control for an element's source, or null when it is refused or
    /// cannot be shown.
    static toolkit::WidgetPtr cover(std::string_view source, toolkit::Size size);
};

} // namespace talvoapps
