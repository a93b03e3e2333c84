#pragma once

// Image widgets: RawImage shows a decoded Image; ImageWidget decodes one from a file or from
// bytes (once per source) and shows it, or an empty box with the decoding error logged.

#include "toolkit/foundation/alignment.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace toolkit {

struct RawImageArgs {
    KeyPtr key;
    std::optional<Image> image;
    std::optional<double> width; ///< logical pixels; the image's size at `scale` when absent
    std::optional<double> height;
    double scale = 1; ///< image pixels per logical pixel
    std::optional<BoxFit> fit;
    Alignment alignment = Alignment::center();
    std::optional<Color> color; ///< tint drawn with `colorBlendMode`
    BlendMode colorBlendMode = BlendMode::srcIn;
};

class RawImage final : public LeafRenderObjectWidget {
public:
    using Args = RawImageArgs;
    explicit RawImage(Args a) : LeafRenderObjectWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const RawImage>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    const Args args;
};

struct ImageWidgetArgs {
    KeyPtr key;
    std::string path;  ///< a file to decode (when `bytes` is empty)
    std::string bytes; ///< encoded image bytes (PNG, JPEG, WebP, GIF…)
    std::optional<double> width;
    std::optional<double> height;
    double scale = 1;
    std::optional<BoxFit> fit;
    Alignment alignment = Alignment::center();
    std::optional<Color> color;
    BlendMode colorBlendMode = BlendMode::srcIn;
};

/// An image from a file or from bytes (named apart from the painting Image it shows).
class ImageWidget final : public StatefulWidgetOf<ImageWidget, ImageWidgetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    static WidgetPtr file(std::string path, Args a = {});
    static WidgetPtr memory(std::string bytes, Args a = {});
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
