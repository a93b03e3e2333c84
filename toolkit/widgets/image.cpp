/*
 * Decodes an image in the widget's state and hands it down to a render object. The state loads at
 * initState and again when the source changes, and build passes the decoded image with the size
 * and tint arguments to RawImage, which copies them into its RenderImage. Decoding finishes inside
 * load(), so the build that follows already has the result.
 */
#include "toolkit/widgets/image.h"

#include "base/log.h"
#include "toolkit/rendering/render_image.h"

namespace toolkit {
namespace {

class ImageWidgetState final : public State<ImageWidget> {
public:
    void initState() override { load(); }
    void didUpdateWidget(const Widget& oldWidget) override {
        const auto& old = static_cast<const ImageWidget&>(oldWidget).args;
        // Both strings are compared by content, so a change of size, fit or tint alone keeps the
        // decoded image.
        if (old.path != widget().args.path || old.bytes != widget().args.bytes) load();
    }
    WidgetPtr build(BuildContext&) override {
        const auto& a = widget().args;
        return RawImage::make({.image = image_,
                               .width = a.width,
                               .height = a.height,
                               .scale = a.scale,
                               .fit = a.fit,
                               .alignment = a.alignment,
                               .color = a.color,
                               .colorBlendMode = a.colorBlendMode});
    }

private:
    void load() {
        const auto& a = widget().args;
        // Dropped first, so an empty or undecodable source does not leave the previous image
        // showing.
        image_.reset();
        if (a.bytes.empty() && a.path.empty()) return;
        auto decoded = a.bytes.empty() ? Image::loadFile(a.path) : Image::decode(std::string_view(a.bytes));
        if (!decoded) {
            base::log("Image", decoded.error().message);
            return;
        }
        image_ = std::move(decoded.value());
    }

    std::optional<Image> image_;
};

} // namespace

std::unique_ptr<RenderObject> RawImage::createRenderObject(BuildContext&) const {
    auto box = std::make_unique<RenderImage>(args.image, args.width, args.height, args.scale, args.fit, args.alignment);
    box->setColor(args.color, args.colorBlendMode);
    return box;
}

void RawImage::updateRenderObject(BuildContext&, RenderObject& ro) const {
    // Holds because createRenderObject makes a RenderImage. An argument given to its constructor
    // needs a setter call here too, or rebuilds would keep the old value.
    auto& box = static_cast<RenderImage&>(ro);
    box.setImage(args.image);
    box.setWidth(args.width);
    box.setHeight(args.height);
    box.setScale(args.scale);
    box.setFit(args.fit);
    box.setAlignment(args.alignment);
    box.setColor(args.color, args.colorBlendMode);
}

WidgetPtr ImageWidget::file(std::string path, Args a) {
    // Replaces a path already in `a`. Bytes set in `a` would still win in load().
    a.path = std::move(path);
    return make(std::move(a));
}

WidgetPtr ImageWidget::memory(std::string bytes, Args a) {
    a.bytes = std::move(bytes);
    return make(std::move(a));
}

std::unique_ptr<State<>> ImageWidget::createState() const { return std::make_unique<ImageWidgetState>(); }

} // namespace toolkit
