#include "talvoapps/src/controls/element/ryx_visibility.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/rendering/render_box.h"

#include <memory>

namespace talvoapps {

namespace {

class RenderVisibility final : public toolkit::RenderProxyBox {
public:
    void configure(const RyxVisibilityDetectorArgs& args) {
        screen_ = args.screen;
        *onVisible_ = args.onVisible;
    }

    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override {
        RenderProxyBox::paint(context, offset);
        const double area = size().width * size().height;
        double fraction = 0;
        if (area > 0) {
            const toolkit::Offset origin = localToGlobal({0, 0});
            const toolkit::Rect box = toolkit::Rect::fromLTWH(origin.dx, origin.dy, size().width, size().height);
            const toolkit::Rect screen = toolkit::Rect::fromLTWH(0, 0, screen_.width, screen_.height);
            if (box.overlaps(screen)) {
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
    std::shared_ptr<std::function<void(double)>> onVisible_ = std::make_shared<std::function<void(double)>>();
    double reported_ = -1;
};

} // namespace

RyxVisibilityDetector::~RyxVisibilityDetector() = default;

std::unique_ptr<toolkit::RenderObject> RyxVisibilityDetector::createRenderObject(toolkit::BuildContext&) const {
    auto box = std::make_unique<RenderVisibility>();
    box->configure(args);
    return box;
}

void RyxVisibilityDetector::updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const {
    toolkit::detail::as<RenderVisibility>(renderObject).configure(args);
}

} // namespace talvoapps
