#pragma once

// ImageBuilders: the `img` and `image` elements, one picture from the network (through the image
// cache, in the variant that suits the width shown), an app asset, a local file, the media folder,
// a drawing document's thumbnail, or a source with `$` references that follows its variables.
// Sources ending ".svg" draw as vector pictures, kept decoded by source, size and pixel ratio.
// Raster pictures decode at the size they are shown. Every source is confined first
// (`PictureServices::confinedSource`): a document from the network never reaches local files.
// The element also serves the avatar's covering picture (`PictureServices::Hooks`).

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/media/image_cache.h"

#include "toolkit/painting/box_fit.h"
#include "toolkit/painting/paint.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ImageBuilders {
public:
    ImageBuilders() = delete;

    static BuiltBuilder buildImage(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    /// Installs the builder and the covering picture of `PictureServices`.
    static void install();

    /// The text, lower-cased and cut at the first "?", ends in ".svg".
    static bool isSvgSrc(std::string_view source);
    /// The image source of a text: resolved as media sources are, then by its form (network
    /// addresses through the cache's original variant, "blob:", local paths, "file:/" assets,
    /// other assets). None when the source is refused.
    static toolkit::ImageProviderPtr providerFor(std::string_view source);
    /// The source of an already resolved text.
    static toolkit::ImageProviderPtr resolveImageProvider(const std::string& resolved);
    /// "contain", "fill", "fitWidth", "fitHeight" and "none" (exactly); anything else is cover.
    static toolkit::BoxFit parseFit(const std::string* text);
    /// An SVG picture drawn from a local file, fit contain, `height` high (and `width` wide when
    /// given, else as wide as its parent allows), optionally through a colour matrix; `errorView`
    /// stands in when the file cannot be read or drawn. Other elements' local SVG icons use it.
    static toolkit::WidgetPtr svgFromFile(const std::string& path, const std::function<toolkit::WidgetPtr()>& errorView,
                                          double height, std::optional<double> width = std::nullopt,
                                          std::optional<toolkit::ColorMatrix> colorFilter = std::nullopt);

    /// The cache variant for a width shown: small up to the cache's small width, medium up to its
    /// medium width, else (and for an unbounded or unreadable width) the original.
    static ImageCacheSize pickCacheSize(double width);
};

} // namespace talvoapps
