#include "talvoapps/src/controls/element/ryx_visibility.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/render_box.h"

#include <memory>

namespace talvoapps {

namespace {

class RenderVisibility final : public toolkit::RenderProxyBox {
public:
    void configure(const RyxVisibilityDetectorArgs& args, const toolkit::RenderObject* overlay) {
        screen_ = args.screen;
        overlay_ = overlay;
        *onVisible_ = args.onVisible;
    }

    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override {
        RenderProxyBox::paint(context, offset);
        double fraction = 0;
        if (size().width * size().height > 0) {
            // The screen is the page stack's overlay, in its own coordinates: a page drawn scaled
            // or away from the window's corner (a device drawn in a preview) measures in its points.
            const toolkit::Rect box = toolkit::boundsInOverlay(*this, overlay_);
            const toolkit::Rect screen = toolkit::Rect::fromLTWH(0, 0, screen_.width, screen_.height);
            const double area = box.width() * box.height();
            if (area > 0 && box.overlaps(screen)) {
                const toolkit::Rect seen = box.intersect(screen);
                fraction = seen.width() * seen.height() / area;
            }
        }
        if (fraction == reported_) return;
        reported_ = fraction;
        // Reported after the frame: the callback may change state that would need a new build.
        std::weak_ptr<std::function<void(double)>> callback = onVisible_;
        if (auto* binding = toolkit::SchedulerBinding::instance())
            binding->addPostFrameCallback([callback, fraction] {
                if (auto fn = callback.lock(); fn && *fn) (*fn)(fraction);
            });
    }

    std::string debugName() const override { return "RenderVisibility"; }

private:
    toolkit::Size screen_;
    const toolkit::RenderObject* overlay_ = nullptr; // compared with the ancestors only
    std::shared_ptr<std::function<void(double)>> onVisible_ = std::make_shared<std::function<void(double)>>();
    double reported_ = -1;
};

} // namespace

RyxVisibilityDetector::~RyxVisibilityDetector() = default;

std::unique_ptr<toolkit::RenderObject> RyxVisibilityDetector::createRenderObject(toolkit::BuildContext& context) const {
    auto box = std::make_unique<RenderVisibility>();
    box->configure(args, toolkit::overlayBoxOf(context));
    return box;
}

void RyxVisibilityDetector::updateRenderObject(toolkit::BuildContext& context,
                                               toolkit::RenderObject& renderObject) const {
    toolkit::detail::as<RenderVisibility>(renderObject).configure(args, toolkit::overlayBoxOf(context));
}

} // namespace talvoapps
