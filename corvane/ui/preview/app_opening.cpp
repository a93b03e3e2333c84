#include "corvane/ui/preview/app_opening.h"

#include "base/clock.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/lottie_view.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <memory>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

class AppOpeningState final : public toolkit::State<AppOpening> {
public:
    void initState() override {
        const AppOpeningArgs& a = widget().args;
        std::weak_ptr<bool> alive = alive_;
        if (a.animation) return; // the animation says when it has played
        if (a.splash) {
            timer_ = base::Timer::once(AppOpening::kSplashTime, [this, alive] {
                if (!alive.expired()) fade();
            });
            return;
        }
        // Nothing to play: the opening ends as soon as it is shown.
        if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
            scheduler->addPostFrameCallback(std::function<void()>([this, alive] {
                if (!alive.expired()) end();
            }));
        }
    }

    void dispose() override {
        alive_.reset();
        timer_.cancel();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        const AppOpeningArgs& a = widget().args;
        std::weak_ptr<bool> alive = alive_;
        WidgetPtr shown;
        if (a.animation) {
            shown = toolkit::LottieView::make({.path = *a.animation,
                                               .onEnded =
                                                   [this, alive] {
                                                       if (!alive.expired()) fade();
                                                   },
                                               .onFailed =
                                                   [this, alive](const std::string&) {
                                                       if (!alive.expired()) fade();
                                                   }});
        } else if (a.splash) {
            shown = toolkit::ImageWidget::file(*a.splash, {.fit = toolkit::BoxFit::cover});
        }
        if (!shown || ended_) return toolkit::SizedBox::make({});
        return toolkit::IgnorePointer::make(
            {.ignoring = fading_,
             .child = toolkit::AnimatedOpacity::make(
                 {.opacity = fading_ ? 0.0 : 1.0,
                  .animation = {.duration = AppOpening::kFadeTime,
                                .onEnd =
                                    [this, alive] {
                                        if (!alive.expired() && fading_) end();
                                    }},
                  .child = toolkit::ColoredBox::make(
                      {.color = toolkit::Color(0xFF000000), .child = toolkit::SizedBox::expand(shown)})})});
    }

private:
    void fade() {
        if (fading_ || !mounted()) return;
        setState([&] { fading_ = true; });
    }

    void end() {
        if (ended_ || !mounted()) return;
        ended_ = true;
        if (widget().args.onEnded) widget().args.onEnded();
    }

    bool fading_ = false;
    bool ended_ = false;
    base::Timer timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

AppOpening::~AppOpening() = default;

std::unique_ptr<toolkit::State<>> AppOpening::createState() const { return std::make_unique<AppOpeningState>(); }

} // namespace corvane
