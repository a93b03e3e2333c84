#pragma once

// ChromeServices: what the app bar and the drawers need of the network layer, the picture tags
// and the screen scaffolding, until those subsystems supply their own:
//
// - resolveMediaSrc: where a media source points (network address or local path). The stand-in
//   treats "http://", "https://" and "blob:" sources as network addresses and resolves every
//   other source through PathScope, confined to the document's base when the document came
//   from the network.
// - networkPicture: a picture read from a network address through the engine's image cache.
//   The stand-in has none, so a network title image shows the title text instead.
// - The drawer opener: a process-wide callback a screen sets while it is the one holding it,
//   which opens that screen's drawer.
//
// UI thread only.

#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// Where a media source resolved to.
struct MediaSrc {
    bool localAbsolute = false; ///< `resolved` is a local absolute path
    bool network = false;       ///< `resolved` is a network address
    std::string resolved;       ///< empty when the source was refused
};

class ChromeServices {
public:
    struct Hooks {
        std::function<MediaSrc(std::string_view source)> resolveMediaSrc;
        /// A picture of `address` at its original size, `height` logical pixels high with fit
        /// contain; `fallback` stands in while it cannot be shown. Null when none can be made.
        std::function<toolkit::WidgetPtr(const std::string& address, bool svg, double height,
                                         toolkit::WidgetPtr fallback)>
            networkPicture;
    };

    /// Replaces the hooks; a hook left empty keeps the stand-in.
    static void setHooks(Hooks hooks);
    static void resetHooks();

    static MediaSrc resolveMediaSrc(std::string_view source);
    /// Null when no picture can be made of the address.
    static toolkit::WidgetPtr networkPicture(const std::string& address, bool svg, double height,
                                             toolkit::WidgetPtr fallback);

    /// A root-relative source ("/img/logo.png") of a document from the network, held to the
    /// document's own base: joined to the base path with no ".." climbing above it (backslashes
    /// read as "/"). None when there is no base.
    static std::optional<std::string> confineToBase(std::string_view source);

    /// The source, lower-cased and cut at the first "?", ends in ".svg".
    static bool isSvgSrc(std::string_view source);
    /// Whether a media source is a network address: "http://", "https://" or "blob:".
    static bool isNetworkSource(std::string_view source);

    /// The screen's drawer opener; an empty function clears it.
    static void setDrawerOpener(std::function<void()> opener);
    static const std::function<void()>& drawerOpener();
};

} // namespace talvoapps
