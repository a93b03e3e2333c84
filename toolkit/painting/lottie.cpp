/*
 * Parses Lottie text through rlottie and draws single frames of it into images. loadFile reads a
 * file and hands its text to parse, which turns away unusable documents and copies the frame
 * count, rate and size into Impl for the getters. duration, frameAt and render ask the kept
 * animation itself.
 */
#include "toolkit/painting/lottie.h"

#include "base/files.h"

#include <rlottie.h>

#include <algorithm>
#include <cmath>

namespace toolkit {

struct LottieComposition::Impl {
    std::unique_ptr<rlottie::Animation> animation;
    std::size_t frames = 0;
    double rate = 0;
    Size size;
};

LottieComposition::LottieComposition(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LottieComposition::~LottieComposition() = default;

base::Result<std::shared_ptr<LottieComposition>> LottieComposition::parse(std::string json) {
    // The model cache is keyed by text; a key of the document's own text would copy it, and the
    // callers keep their compositions themselves, so nothing is cached.
    auto animation = rlottie::Animation::loadFromData(std::move(json), "", "", /*cachePolicy=*/false);
    if (!animation) return base::Error("The animation is not a Lottie document.");
    auto impl = std::make_unique<Impl>();
    impl->frames = animation->totalFrame();
    impl->rate = animation->frameRate();
    std::size_t width = 0, height = 0;
    animation->size(width, height);
    // The rate test is negated so that a NaN rate is refused along with zero and negative ones.
    if (impl->frames == 0 || !(impl->rate > 0) || width == 0 || height == 0) {
        return base::Error("The animation has no frames to show.");
    }
    impl->size = {double(width), double(height)};
    impl->animation = std::move(animation);
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    return std::shared_ptr<LottieComposition>(new LottieComposition(std::move(impl)));
}

base::Result<std::shared_ptr<LottieComposition>> LottieComposition::loadFile(const std::string& path) {
    auto text = base::readFile(path);
    if (!text.ok()) return text.error();
    auto parsed = parse(std::move(text.value()));
    // parse sees only the text, so the path is put before its message here; a read error passes on
    // unchanged.
    if (!parsed.ok()) return base::Error(path + ": " + parsed.error().message);
    return parsed;
}

Size LottieComposition::size() const { return impl_->size; }
double LottieComposition::frameRate() const { return impl_->rate; }
std::size_t LottieComposition::frameCount() const { return impl_->frames; }

base::Duration LottieComposition::duration() const {
    return std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(impl_->animation->duration()));
}

std::size_t LottieComposition::frameAt(double progress) const {
    return impl_->animation->frameAtPos(std::clamp(progress, 0.0, 1.0));
}

Image LottieComposition::render(std::size_t frame, int width, int height) const {
    Image image = Image::create(width, height);
    // Leaves before the surface is made, so rlottie is not handed a null image's pixels.
    if (image.isNull()) return image;
    // rlottie draws premultiplied ARGB32 in native byte order, the form Cairo keeps.
    rlottie::Surface surface(reinterpret_cast<std::uint32_t*>(image.data()), std::size_t(width), std::size_t(height),
                             std::size_t(image.stride()));
    impl_->animation->renderSync(frame, surface, /*keepAspectRatio=*/true);
    // rlottie wrote straight into the pixel memory, so the image is told that its contents
    // changed.
    image.markDirty();
    return image;
}

} // namespace toolkit
