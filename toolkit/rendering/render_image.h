#pragma once

// An image box: as big as `width`/`height` ask (else the image's size at its scale, kept in
// proportion within the constraints), the image fitted and aligned inside, optionally tinted
// with a colour in a blend mode.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_box.h"

namespace toolkit {

class RenderImage final : public RenderBox {
public:
    explicit RenderImage(std::optional<Image> image = std::nullopt, std::optional<double> width = std::nullopt,
                         std::optional<double> height = std::nullopt, double scale = 1,
                         std::optional<BoxFit> fit = std::nullopt, Alignment alignment = Alignment::center());
    ~RenderImage() override;

    const std::optional<Image>& image() const { return image_; }
    /// A new image relayouts only when its size differs.
    void setImage(std::optional<Image> image);
    void setWidth(std::optional<double> width);
    void setHeight(std::optional<double> height);
    /// The width and height asked for (none: from the image).
    std::optional<double> requestedWidth() const { return width_; }
    std::optional<double> requestedHeight() const { return height_; }
    /// Image pixels per logical pixel.
    void setScale(double scale);
    void setFit(std::optional<BoxFit> fit);
    void setAlignment(Alignment alignment);
    /// Tints the image: `color` drawn over it with `blendMode`, keeping its coverage.
    void setColor(std::optional<Color> color, BlendMode blendMode = BlendMode::srcIn);

    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderImage"; }

protected:
    void performLayout() override { setSize(sizeFor(boxConstraints())); }
    Size computeDryLayout(const BoxConstraints& constraints) override { return sizeFor(constraints); }
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    bool hitTestSelf(Offset) override { return true; }

private:
    Size sizeFor(const BoxConstraints& constraints) const;

    std::optional<Image> image_;
    std::optional<double> width_;
    std::optional<double> height_;
    double scale_;
    std::optional<BoxFit> fit_;
    Alignment alignment_;
    std::optional<Color> color_;
    BlendMode blendMode_ = BlendMode::srcIn;
};

} // namespace toolkit
