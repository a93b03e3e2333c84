#pragma once

// DrawLayer: one of a drawing surface's layers (at most 8, numbered from 1 at the bottom), with its
// settings, its base image and, on a raster surface, its pixels; the 17 blend words; and how a text
// names a layer.

#include "talvoapps/src/drawing/raster/raster_image.h"

#include "base/value.h"
#include "toolkit/painting/paint.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

inline constexpr int kDrawMaxLayers = 8;

struct DrawLayer {
    bool visible = true;
    double opacity = 1; ///< 0..1
    toolkit::BlendMode blend = toolkit::BlendMode::srcOver;
    std::string blendName = "normal";
    std::optional<std::string> id;   ///< the declaring child's id, else its name
    std::optional<std::string> name; ///< the declaring child's name
    bool locked = false;
    RasterImage base; ///< the base image (its `src`, or "initial" for layer 1)
    std::optional<std::string> baseSrc;
    bool declaredVisible = true;
    double declaredOpacity = 1;
    std::string declaredBlend = "normal";
    RasterImage raster; ///< raster surface: the layer's pixels (one RasterRefs reference)
    bool rasterDirty = false;
};

class DrawLayers {
public:
    DrawLayers() = delete;

    /// The blend mode of one of the 17 blend words, or none.
    static std::optional<toolkit::BlendMode> blendOf(std::string_view word);
    /// Layers declared by `layer` children: bottom-positioned first, then unpositioned, then
    /// top-positioned ones, at most 8.
    static std::vector<DrawLayer> declare(const std::vector<std::map<std::string, std::string>>& specs);
    /// The layer a text names: a whole number within 1..count, else the first layer whose id is the
    /// text exactly; none otherwise. A number is never looked up as an id.
    static std::optional<int> numberOf(const std::vector<DrawLayer>& layers, std::string_view text);
    /// The layer's name, else its id, else "Layer " and the number.
    static std::string label(const std::vector<DrawLayer>& layers, int number);
    /// The lower-cased id of a layer with a non-empty id.
    static std::optional<std::string> key(const DrawLayer& layer);
    /// Applies a document's layer settings; layers beyond them go back to what they declared.
    static void applySettings(std::vector<DrawLayer>& layers, const std::vector<base::ValueMap>& settings);
    /// The settings of the layers as a document keeps them.
    static std::vector<base::ValueMap> settingsOf(const std::vector<DrawLayer>& layers);
};

} // namespace talvoapps
