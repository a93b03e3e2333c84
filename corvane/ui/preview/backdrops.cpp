/*
 * Paints what lies under the editor's preview and turns the stored backdrop value into something
 * that can be painted. A "preset:" value leads through fromValue to an entry of kBackdropPresets,
 * which PresetBackdrop hands to PresetPainter; any other value goes through backdropFileOf, whose
 * path ImageBackdrop can load. ImageBackdrop's state decodes the picture once per path and blurs
 * it once per size, since the blur is the costly step. Both widgets read the palette's lightness
 * while building, so a palette change shows only after a rebuild.
 */
#include "corvane/ui/preview/backdrops.h"

#include "base/log.h"
#include "corvane/services/projects/ryx_app.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/painting/box_fit.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;
using toolkit::Color;
using toolkit::WidgetPtr;

// Clamped because the result is the mixing factor of every dark-to-light blend here: 0 gives the
// dark colour, 1 the light one.
double lightFactor() { return std::clamp(Talvo::colors().lightness, 0.0, 1.0); }

class PresetPainter final : public toolkit::CustomPainter {
public:
    // Keeps the bare pointer, so the preset must outlive the painter; entries of kBackdropPresets
    // do.
    PresetPainter(const BackdropPreset* preset, double light) : preset_(preset), light_(light) {}

    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override {
        const double w = size.width, h = size.height;
        canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, w, h),
                        toolkit::Paint(Color::lerp(preset_->base, preset_->lightBase, light_)));
        // Blobs are sized by the longer side, so they stay circles and still reach across a very
        // wide or tall pane.
        const double longer = std::max(w, h);
        for (std::size_t i = 0; i < preset_->blobs.size(); ++i) {
            const BackdropBlob& blob = preset_->blobs[i];
            // Light colours pair with blobs by position; a blob without a partner keeps its dark
            // colour in both palettes.
            const Color lightColor = i < preset_->lightBlobs.size() ? preset_->lightBlobs[i] : blob.color;
            const Color color = Color::lerp(blob.color, lightColor, light_);
            // Maps −1 to 1 onto the full side: x = −0.7 gives 0.15 of the width, and y = 1.1 gives
            // 1.05 of the height, a centre just below the lower edge.
            const toolkit::Offset centre{w * (0.5 + 0.5 * blob.at.x), h * (0.5 + 0.5 * blob.at.y)};
            const double radius = longer * blob.size;
            if (radius <= 0) continue;
            toolkit::Paint light;
            // The gradient's radius of 0.5 is a share of the square around the circle, so the
            // colour reaches zero alpha exactly at the circle's edge. Fading to the same colour
            // with no alpha, not to black, keeps the rim from darkening.
            light.shader =
                toolkit::RadialGradient(toolkit::Alignment::center(), 0.5, {color, color.withAlpha(0)}, {0.0, 1.0})
                    .createShader(toolkit::Rect::fromCircle(centre, radius));
            light.maskBlurSigma = 40;
            canvas.drawCircle(centre, radius, light);
        }
    }

    bool shouldRepaint(const toolkit::CustomPainter& old) const override {
        const auto& before = static_cast<const PresetPainter&>(old);
        return before.preset_ != preset_ || before.light_ != light_;
    }

private:
    const BackdropPreset* preset_;
    double light_;
};

/// The picture scaled to cover `size`, centred, blurred with its edges mirrored. The blur works at a
/// quarter of the size (a blur this wide loses nothing there) and is drawn back stretched.
toolkit::Image blurredCover(const toolkit::Image& picture, toolkit::Size size) {
    constexpr double kWorkScale = 0.25;
    // Rounded up and at least 1, so even a pane under four pixels gets a valid image.
    const int w = std::max(1, int(std::ceil(size.width * kWorkScale)));
    const int h = std::max(1, int(std::ceil(size.height * kWorkScale)));
    const double sigma = ImageBackdrop::kBlurSigma * kWorkScale;
    // Three sigmas hold nearly all of a Gaussian's weight. With a sigma of 24 × 0.25 = 6 the
    // padding is 18 pixels on each side.
    const int pad = int(std::ceil(3 * sigma));
    const toolkit::FittedSizes fitted =
        toolkit::applyBoxFit(toolkit::BoxFit::cover, picture.size(), toolkit::Size{double(w), double(h)});
    // The centred part of the picture that fills the target shape. A 400 × 300 picture for a 200 ×
    // 100 target uses 400 × 200 of its pixels, starting 50 down.
    const toolkit::Rect source = toolkit::Rect::fromLTWH((picture.width() - fitted.source.width) / 2,
                                                         (picture.height() - fitted.source.height) / 2,
                                                         fitted.source.width, fitted.source.height);
    toolkit::Image padded = toolkit::Image::create(w + 2 * pad, h + 2 * pad);
    {
        toolkit::Canvas canvas(padded);
        toolkit::Paint blur;
        blur.imageBlurSigma = sigma;
        // One layer gathers all nine tiles and is blurred as a whole at the matching restore.
        // Blurring tile by tile would leave seams where they meet.
        canvas.saveLayer(std::nullopt, blur);
        // The picture and its eight mirror images around it, so the blur finds no empty edge.
        for (int row = -1; row <= 1; ++row) {
            for (int column = -1; column <= 1; ++column) {
                canvas.save();
                // A scale of −1 flips a tile to the other side of its origin, so mirrored tiles
                // are moved one extra tile. Column 1 starts at pad + 2w and runs back to pad + w,
                // meeting the middle tile edge to edge.
                canvas.translate(pad + column * w + (column != 0 ? w : 0), pad + row * h + (row != 0 ? h : 0));
                canvas.scale(column != 0 ? -1 : 1, row != 0 ? -1 : 1);
                canvas.drawImageRect(picture, source, toolkit::Rect::fromLTWH(0, 0, w, h));
                canvas.restore();
            }
        }
        canvas.restore();
    }
    // Cuts the padding off again: a 1000 × 800 pane works at 250 × 200, blurs 286 × 236 and
    // returns 250 × 200.
    toolkit::Image cropped = toolkit::Image::create(w, h);
    toolkit::Canvas(cropped).drawImage(padded, {double(-pad), double(-pad)});
    return cropped;
}

class ImageBackdropState final : public toolkit::State<ImageBackdrop> {
public:
    void initState() override { load(); }
    // A rebuild with the same path keeps the decoded picture and its blur.
    void didUpdateWidget(const toolkit::Widget& old) override {
        if (static_cast<const ImageBackdrop&>(old).args.path != widget().args.path) load();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        // From black at 40 % alpha in the dark palette to white at about 55 % in the light one.
        const Color veil = Color::lerp(Color(0x66000000), Color(0x8CFFFFFF), lightFactor());
        return toolkit::LayoutBuilder::make({.builder =
                                                 [this, veil](toolkit::BuildContext&,
                                                              const toolkit::BoxConstraints& constraints) -> WidgetPtr {
            const toolkit::Size size{constraints.maxWidth, constraints.maxHeight};
            WidgetList layers;
            // An unbounded or empty side has no usable pixel size, so the blur is skipped and just
            // the veil is laid.
            if (picture_ && std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
                size.height > 0) {
                // Layout can run often with nothing changed; the blur is redone only for a new
                // size or after load() has dropped the old one.
                if (!blurred_ || blurredFor_ != size) {
                    blurred_ = blurredCover(*picture_, size);
                    blurredFor_ = size;
                }
                // The quarter-size result is stretched with fill, as rounding up may have changed
                // its proportions slightly and another fit could leave a gap or crop.
                layers.push_back(toolkit::RawImage::make(
                    {.image = *blurred_, .width = size.width, .height = size.height, .fit = toolkit::BoxFit::fill}));
            }
            layers.push_back(toolkit::ColoredBox::make({.color = veil, .child = toolkit::SizedBox::expand()}));
            return toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)});
        }});
    }

private:
    using WidgetList = toolkit::WidgetList;

    // Both images are dropped before decoding, so after a failure the previous picture does not
    // linger and the backdrop is the veil alone.
    void load() {
        picture_.reset();
        blurred_.reset();
        auto decoded = toolkit::Image::loadFile(widget().args.path);
        if (!decoded.ok()) {
            base::log("Backdrop", "cannot show " + widget().args.path + ": " + decoded.error().message);
            return;
        }
        picture_ = std::move(*decoded);
    }

    std::optional<toolkit::Image> picture_;
    std::optional<toolkit::Image> blurred_;
    // The pane size blurred_ was made for, not the image's own smaller size; it counts only while
    // blurred_ is set.
    toolkit::Size blurredFor_;
};

} // namespace

// clang-format off
const std::array<BackdropPreset, 5> kBackdropPresets = {{
    {"deepsea", "Deep Sea", Color(0xFF0A1420),
     {{Color(0xFF1E4D7A), {-0.7, -0.6}, 0.9}, {Color(0xFF1B5E63), {0.8, 0.5}, 0.8}, {Color(0xFF0E2A48), {0.2, 1.1}, 0.7}},
     Color(0xFFF2F7FC), {Color(0xFFA9CDEB), Color(0xFFA8DCD9), Color(0xFFC9DDF2)}},
    {"dusk", "Dusk", Color(0xFF14101E),
     {{Color(0xFF4A2E7A), {-0.6, -0.8}, 0.9}, {Color(0xFF7A2E55), {0.9, 0.2}, 0.8}, {Color(0xFF1F2A5E), {0.0, 1.0}, 0.8}},
     Color(0xFFF7F3FB), {Color(0xFFD5C4EE), Color(0xFFEFC3D8), Color(0xFFC8CFEE)}},
    {"forest", "Forest", Color(0xFF0B1410),
     {{Color(0xFF1F4D33), {-0.8, 0.4}, 0.9}, {Color(0xFF2E5A2A), {0.7, -0.6}, 0.8}, {Color(0xFF0E2A2A), {0.3, 1.0}, 0.7}},
     Color(0xFFF3F8F4), {Color(0xFFB9DCC6), Color(0xFFC6E0BF), Color(0xFFBFDDD9)}},
    {"ember", "Ember", Color(0xFF15100E),
     {{Color(0xFF6A3A1E), {0.8, 0.8}, 0.9}, {Color(0xFF3A2A4A), {-0.8, -0.7}, 0.9}, {Color(0xFF5A2A2A), {-0.2, 0.9}, 0.6}},
     Color(0xFFFBF5F1), {Color(0xFFF2CDAE), Color(0xFFD6CBE3), Color(0xFFEDC2C0)}},
    {"graphite", "Graphite", Color(0xFF101113),
     {{Color(0xFF2A2D33), {-0.5, -0.5}, 1.0}, {Color(0xFF1C1F26), {0.8, 0.8}, 0.9}},
     Color(0xFFF5F6F8), {Color(0xFFDADDE3), Color(0xFFE6E8EC)}},
}};
// clang-format on

bool BackdropPreset::isPreset(std::string_view value) { return value.starts_with(kPrefix); }

const BackdropPreset* BackdropPreset::named(std::string_view id) {
    for (const BackdropPreset& preset : kBackdropPresets) {
        if (preset.id == id) return &preset;
    }
    return nullptr;
}

// "preset:dusk" looks up "dusk". An unknown id gives null, and backdropFileOf refuses the same
// value, so it is never taken for a path.
const BackdropPreset* BackdropPreset::fromValue(std::string_view value) {
    if (!isPreset(value)) return nullptr;
    return named(value.substr(kPrefix.size()));
}

// The extension must bring its dot: "jpg" would give ".corvane/backdropjpg", which
// isOwnBackdropPicture does not recognise.
std::string backdropRelFor(std::string_view extension) {
    return ".corvane/backdrop" + std::string(extension.empty() ? ".png" : extension);
}

// Judges the text alone, not the disk. Refusing separators and a further dot keeps the match to a
// single file name: ".corvane/backdrop.png" passes, ".corvane/backdrop.a/b" does not.
bool isOwnBackdropPicture(std::string_view value) {
    constexpr std::string_view kStem = ".corvane/backdrop.";
    if (!value.starts_with(kStem)) return false;
    const std::string_view extension = value.substr(kStem.size());
    return !extension.empty() && extension.find_first_of("/\\.") == std::string_view::npos;
}

std::optional<std::string> backdropFileOf(const RyxApp& app) {
    const std::string& value = app.previewBackdrop;
    if (app.dir.empty() || value.empty() || BackdropPreset::isPreset(value)) return std::nullopt;
    std::error_code error;
    // Both paths are made canonical, with links resolved, before they are compared; the error_code
    // forms turn a missing folder or file into "none" instead of an exception.
    const fs::path folder = fs::canonical(app.dir, error);
    if (error) return std::nullopt;
    const fs::path file = fs::canonical(fs::path(app.dir) / value, error);
    if (error || !fs::is_regular_file(file, error)) return std::nullopt;
    // A value that climbs out of the folder, or a link that leads out of it, shows nothing.
    const auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // The comparison goes by whole path components, so a folder "/work/app" does not count as
    // holding "/work/app2/x.png", as a plain text prefix would.
    if (inFolder != folder.end()) return std::nullopt;
    return file.string();
}

PresetBackdrop::~PresetBackdrop() = default;

WidgetPtr PresetBackdrop::build(toolkit::BuildContext&) const {
    if (!args.preset) return toolkit::SizedBox::expand();
    // The boundary gives the blurred lights a layer of their own, so repaints elsewhere need not
    // paint them again.
    return toolkit::RepaintBoundary::make(
        {.child = toolkit::CustomPaint::make({.painter = std::make_shared<PresetPainter>(args.preset, lightFactor()),
                                              .child = toolkit::SizedBox::expand()})});
}

ImageBackdrop::~ImageBackdrop() = default;

std::unique_ptr<toolkit::State<>> ImageBackdrop::createState() const { return std::make_unique<ImageBackdropState>(); }

} // namespace corvane
