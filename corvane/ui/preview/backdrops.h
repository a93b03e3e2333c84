#pragma once

// What the editor pane can lay under its whole working area, behind the drawn device: one of five
// preset backdrops (a base colour and a few large blurred lights, each with a light-palette twin)
// or a picture the developer chose, blurred and veiled. The app record keeps the choice as a
// backdrop value: empty for none, "preset:" and a preset id, or the path of a picture inside the
// app folder (the program writes only ".corvane/backdrop" and an extension there).

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct RyxApp;

struct BackdropBlob {
    toolkit::Color color;
    toolkit::Alignment at; ///< −1 to 1 over the backdrop; beyond 1 lies outside
    double size = 0;       ///< a fraction of the backdrop's longer side
};

struct BackdropPreset {
    static constexpr std::string_view kPrefix = "preset:";

    std::string id;
    std::string label;
    toolkit::Color base; ///< the fill in the dark palette
    std::vector<BackdropBlob> blobs;
    toolkit::Color lightBase;
    std::vector<toolkit::Color> lightBlobs; ///< each blob's colour in the light palette, by position

    /// Whether `value` begins with "preset:".
    static bool isPreset(std::string_view value);
    /// The preset with exactly `id`, or none.
    static const BackdropPreset* named(std::string_view id);
    /// The preset a "preset:" value names, or none.
    static const BackdropPreset* fromValue(std::string_view value);
    /// "preset:" and the id.
    std::string value() const { return std::string(kPrefix) + id; }
};

extern const std::array<BackdropPreset, 5> kBackdropPresets;

/// ".corvane/backdrop" and `extension` (with its dot), or ".png" when it is empty.
std::string backdropRelFor(std::string_view extension);
/// Whether `value` names a picture the program wrote: ".corvane/backdrop" and an extension.
bool isOwnBackdropPicture(std::string_view value);
/// The picture file of `app`'s backdrop: an existing file inside the app folder (links followed)
/// named by a value that is neither empty nor a preset; none otherwise.
std::optional<std::string> backdropFileOf(const RyxApp& app);

struct PresetBackdropArgs {
    toolkit::KeyPtr key;
    const BackdropPreset* preset = nullptr;
};

/// A preset painted over all the space it is given, between its dark and light colours by the
/// palette's light factor.
class PresetBackdrop final : public toolkit::StatelessWidgetOf<PresetBackdrop, PresetBackdropArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~PresetBackdrop() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct ImageBackdropArgs {
    toolkit::KeyPtr key;
    std::string path;
};

/// A picture covering all the space it is given, blurred (its edges mirrored) under a veil that
/// goes from dark to light with the palette.
class ImageBackdrop final : public toolkit::StatefulWidgetOf<ImageBackdrop, ImageBackdropArgs> {
public:
    static constexpr double kBlurSigma = 24;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~ImageBackdrop() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
