/*
 * Turns the attribute maps of declared layers into an ordered list, finds a layer by the number or
 * id a text gives, and moves layer settings to and from the value maps a document keeps. The order
 * set by declare fixes each layer's number, which is its index plus one. declare also keeps a
 * second copy of visibility, opacity and blend, and applySettings falls back on that copy for
 * layers the document has no map for. settingsOf writes the same three keys that applySettings
 * reads, and the two match by position, not by id.
 */
#include "talvoapps/src/drawing/surface/draw_layers.h"

#include "talvoapps/src/drawing/surface/draw_settings.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace talvoapps {

namespace {

// Each blend word is also what settingsOf stores, so a renamed word would no longer be found when
// an older document is applied. The array size must match the entries, as a missing one would
// leave an empty word that blendOf matches.
constexpr std::array<std::pair<std::string_view, toolkit::BlendMode>, 17> kBlendWords = {{
    {"normal", toolkit::BlendMode::srcOver},
    {"multiply", toolkit::BlendMode::multiply},
    {"screen", toolkit::BlendMode::screen},
    {"overlay", toolkit::BlendMode::overlay},
    {"darken", toolkit::BlendMode::darken},
    {"lighten", toolkit::BlendMode::lighten},
    {"color-dodge", toolkit::BlendMode::colorDodge},
    {"color-burn", toolkit::BlendMode::colorBurn},
    {"hard-light", toolkit::BlendMode::hardLight},
    {"soft-light", toolkit::BlendMode::softLight},
    {"difference", toolkit::BlendMode::difference},
    {"exclusion", toolkit::BlendMode::exclusion},
    {"hue", toolkit::BlendMode::hue},
    {"saturation", toolkit::BlendMode::saturation},
    {"color", toolkit::BlendMode::color},
    {"luminosity", toolkit::BlendMode::luminosity},
    {"add", toolkit::BlendMode::plus},
}};

// Null means the attribute is absent, which differs from present but empty; the test of "hidden"
// depends on that. The pointer is into the map and lasts only as long as its entry.
const std::string* specValue(const std::map<std::string, std::string>& spec, std::string_view name) {
    auto it = spec.find(std::string(name));
    return it == spec.end() ? nullptr : &it->second;
}

} // namespace

std::optional<toolkit::BlendMode> DrawLayers::blendOf(std::string_view word) {
    for (const auto& [name, mode] : kBlendWords)
        if (name == word) return mode;
    return std::nullopt;
}

// Three passes keep the declared order within each group: a top layer A, a plain B and a bottom C
// come out as C, B, A, numbered 1, 2, 3. An unknown position word counts as none.
std::vector<DrawLayer> DrawLayers::declare(const std::vector<std::map<std::string, std::string>>& specs) {
    std::vector<const std::map<std::string, std::string>*> ordered;
    auto positionOf = [](const std::map<std::string, std::string>& spec) {
        const std::string* position = specValue(spec, "position");
        return position ? *position : std::string();
    };
    for (const auto& spec : specs)
        if (positionOf(spec) == "bottom") ordered.push_back(&spec);
    for (const auto& spec : specs)
        if (positionOf(spec) != "bottom" && positionOf(spec) != "top") ordered.push_back(&spec);
    for (const auto& spec : specs)
        if (positionOf(spec) == "top") ordered.push_back(&spec);
    // The cut takes layers off the end, so with nine declared the uppermost one is dropped.
    if (ordered.size() > std::size_t(kDrawMaxLayers)) ordered.resize(kDrawMaxLayers);
    std::vector<DrawLayer> layers;
    for (const auto* spec : ordered) {
        DrawLayer layer;
        const std::string* id = specValue(*spec, "id");
        const std::string* name = specValue(*spec, "name");
        if (id) layer.id = *id;
        else if (name) layer.id = *name;
        if (name) layer.name = *name;
        layer.locked = DrawSettings::flag(specValue(*spec, "locked"));
        const std::string* visible = specValue(*spec, "visible");
        const std::string* hidden = specValue(*spec, "hidden");
        // Either attribute is enough to hide the layer. A bare "hidden" counts as true, while
        // hidden="false" has no effect.
        layer.visible = !((visible && *visible == "false") || (hidden && (hidden->empty() || *hidden == "true")));
        if (const std::string* opacity = specValue(*spec, "opacity"))
            if (std::optional<double> value = DrawSettings::number(*opacity))
                layer.opacity = std::clamp(*value, 0.0, 1.0);
        // The mode and its word change together or not at all, so an unknown word leaves the
        // normal pair.
        if (const std::string* blend = specValue(*spec, "blend"))
            if (std::optional<toolkit::BlendMode> mode = blendOf(*blend)) {
                layer.blend = *mode;
                layer.blendName = *blend;
            }
        layer.declaredVisible = layer.visible;
        layer.declaredOpacity = layer.opacity;
        layer.declaredBlend = layer.blendName;
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::optional<int> DrawLayers::numberOf(const std::vector<DrawLayer>& layers, std::string_view text) {
    if (std::optional<std::int64_t> whole = DrawSettings::integer(text)) {
        // The range is checked in 64 bits before narrowing, so a huge number cannot wrap into a
        // valid one. With three layers "9" gives none, even if some id is "9".
        if (*whole >= 1 && *whole <= std::int64_t(layers.size())) return int(*whole);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id && *layers[i].id == text) return int(i + 1);
    return std::nullopt;
}

std::string DrawLayers::label(const std::vector<DrawLayer>& layers, int number) {
    if (number >= 1 && number <= int(layers.size())) {
        const DrawLayer& layer = layers[std::size_t(number - 1)];
        if (layer.name) return *layer.name;
        if (layer.id) return *layer.id;
    }
    return "Layer " + std::to_string(number);
}

// Ids that differ only in ASCII case share a key, whereas numberOf compares ids exactly.
std::optional<std::string> DrawLayers::key(const DrawLayer& layer) {
    if (!layer.id || layer.id->empty()) return std::nullopt;
    return base::toLowerAscii(*layer.id);
}

void DrawLayers::applySettings(std::vector<DrawLayer>& layers, const std::vector<base::ValueMap>& settings) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        DrawLayer& layer = layers[i];
        if (i >= settings.size()) {
            layer.visible = layer.declaredVisible;
            layer.opacity = layer.declaredOpacity;
            if (std::optional<toolkit::BlendMode> mode = blendOf(layer.declaredBlend)) {
                layer.blend = *mode;
                layer.blendName = layer.declaredBlend;
            }
            continue;
        }
        const base::ValueMap& s = settings[i];
        const base::Value* visible = s.find("visible");
        // Only a real boolean false hides the layer. A missing visibility or opacity here means
        // shown and 1, not the declared value.
        layer.visible = !(visible && visible->isBool() && !visible->asBool());
        const base::Value* opacity = s.find("opacity");
        double value = opacity && opacity->isNumber() ? opacity->asDouble() : 1.0;
        // Clamping would let a NaN through, so non-finite values are replaced by 1 first.
        layer.opacity = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
        // A missing or unknown word keeps the blend the layer has at this moment.
        if (std::optional<std::string> blend = s.textAt("blend"))
            if (std::optional<toolkit::BlendMode> mode = blendOf(*blend)) {
                layer.blend = *mode;
                layer.blendName = *blend;
            }
    }
}

std::vector<base::ValueMap> DrawLayers::settingsOf(const std::vector<DrawLayer>& layers) {
    std::vector<base::ValueMap> settings;
    for (const DrawLayer& layer : layers) {
        base::ValueMap map;
        map.set("visible", base::Value(layer.visible));
        map.set("opacity", base::Value(layer.opacity));
        map.set("blend", base::Value(layer.blendName));
        settings.push_back(std::move(map));
    }
    return settings;
}

} // namespace talvoapps
