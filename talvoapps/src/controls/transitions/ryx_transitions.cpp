#include "talvoapps/src/controls/transitions/ryx_transitions.h"

#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/animations.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/foundation/key.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/visibility.h"

#include <cmath>
#include <numbers>

namespace talvoapps::RyxTransitions {

namespace {

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::string_view part : base::splitAt(base::trimAscii(text), " \t\n\r\f"))
        if (!part.empty()) out.push_back(part);
    return out;
}

toolkit::WidgetPtr slide(const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation,
                         toolkit::Offset from, toolkit::Offset to) {
    return toolkit::SlideTransition::make(
        {.position = std::make_shared<toolkit::OffsetTween>(from, to)->animate(animation), .child = child});
}

toolkit::WidgetPtr fade(const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation) {
    return toolkit::FadeTransition::make({.opacity = animation, .child = child});
}

toolkit::WidgetPtr flip(const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation,
                        std::pair<double, double> factors) {
    return toolkit::AnimatedBuilder::make({
        .animation = animation.get(),
        .builder =
            [animation, factors](toolkit::BuildContext&, const toolkit::WidgetPtr& inner) {
                return toolkit::Transform::make(
                    {.transform = flipTransform(factors.first, factors.second, animation->value()),
                     .alignment = toolkit::Alignment::center(),
                     .child = inner});
            },
        .child = child,
    });
}

} // namespace

EnterExit parseEnterExit(std::string_view transition, std::optional<std::string_view> enter,
                         std::optional<std::string_view> exit) {
    const std::vector<std::string_view> parts = words(transition);
    const std::string first = parts.empty() ? std::string() : std::string(parts[0]);
    EnterExit result;
    result.enter = enter ? std::string(*enter) : first;
    result.exit = exit ? std::string(*exit) : (parts.size() > 1 ? std::string(parts[1]) : first);
    return result;
}

std::pair<toolkit::Offset, toolkit::Offset> slideEndpoints(std::string_view name, bool exiting) {
    toolkit::Offset away;
    if (name == "slide-left") away = exiting ? toolkit::Offset{-1, 0} : toolkit::Offset{1, 0};
    else if (name == "slide-right") away = exiting ? toolkit::Offset{1, 0} : toolkit::Offset{-1, 0};
    else if (name == "slide-up") away = exiting ? toolkit::Offset{0, -1} : toolkit::Offset{0, 1};
    else if (name == "slide-down") away = exiting ? toolkit::Offset{0, 1} : toolkit::Offset{0, -1};
    if (exiting) return {toolkit::Offset::zero(), away};
    return {away, toolkit::Offset::zero()};
}

std::pair<double, double> flipFactors(std::string_view direction) {
    if (direction == "left") return {0, 1};
    if (direction == "right") return {0, -1};
    if (direction == "up") return {1, 0};
    if (direction == "down") return {-1, 0};
    if (std::optional<double> degrees = StyleNumbers::decimal(direction)) {
        const double theta = *degrees * std::numbers::pi / 180;
        return {-std::cos(theta), -std::sin(theta)};
    }
    return {0, 1};
}

toolkit::Matrix4 flipTransform(double ax, double ay, double v) {
    const double a = (1 - v) * std::numbers::pi / 2;
    toolkit::Matrix4 perspective = toolkit::Matrix4::identity();
    perspective.setEntry(3, 2, kFlipPerspective);
    const double x = ax * a, y = ay * a;
    toolkit::Matrix4 rx = toolkit::Matrix4::identity();
    rx.setEntry(1, 1, std::cos(x));
    rx.setEntry(1, 2, -std::sin(x));
    rx.setEntry(2, 1, std::sin(x));
    rx.setEntry(2, 2, std::cos(x));
    toolkit::Matrix4 ry = toolkit::Matrix4::identity();
    ry.setEntry(0, 0, std::cos(y));
    ry.setEntry(0, 2, std::sin(y));
    ry.setEntry(2, 0, -std::sin(y));
    ry.setEntry(2, 2, std::cos(y));
    return perspective * rx * ry;
}

toolkit::AnimatedSwitcherTransitionBuilder singleTransitionBuilder(std::string_view name) {
    const std::string n(name);
    if (n == "slide-left" || n == "slide-right" || n == "slide-up" || n == "slide-down") {
        const toolkit::Offset from = slideEndpoints(n, false).first;
        return [from](const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation) {
            return slide(child, animation, from, toolkit::Offset::zero());
        };
    }
    if (n == "scale")
        return [](const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation) {
            return toolkit::ScaleTransition::make({.scale = animation, .child = child});
        };
    if (n.starts_with("flip-")) {
        const auto factors = flipFactors(std::string_view(n).substr(5));
        return [factors](const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation) {
            return flip(child, animation, factors);
        };
    }
    return fade;
}

} // namespace talvoapps::RyxTransitions

namespace talvoapps {

namespace {

class EnterExitSwitcherState final : public toolkit::TickerProviderStateMixin<EnterExitSwitcher> {
public:
    void initState() override {
        const auto duration = widget().args.duration;
        current_ = widget().args.child;
        enter_ = std::make_shared<toolkit::AnimationController>(duration, this, 1.0);
        exit_ = std::make_shared<toolkit::AnimationController>(duration, this, 0.0);
        enterAnim_ = std::make_shared<toolkit::CurvedAnimation>(enter_, toolkit::Curves::easeOut);
        exitAnim_ = std::make_shared<toolkit::CurvedAnimation>(exit_, toolkit::Curves::easeOut);
        exitStatus_ = exit_->addStatusListener([this](toolkit::AnimationStatus status) {
            if (status == toolkit::AnimationStatus::completed && mounted()) setState([this] { outgoing_ = nullptr; });
        });
    }
    void didUpdateWidget(const toolkit::Widget&) override {
        const toolkit::WidgetPtr& next = widget().args.child;
        if (current_ && next && !toolkit::Widget::canUpdate(*current_, *next)) {
            outgoing_ = current_;
            current_ = next;
            exit_->forward(0.0);
            enter_->forward(0.0);
        } else {
            current_ = next;
        }
    }
    void dispose() override {
        exit_->removeStatusListener(exitStatus_);
        enterAnim_.reset();
        exitAnim_.reset();
        enter_.reset();
        exit_.reset();
        TickerProviderStateMixin::dispose();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        toolkit::WidgetList layers;
        if (outgoing_) layers.push_back(buildChild(outgoing_, exitAnim_, widget().args.exit, true));
        if (current_) layers.push_back(buildChild(current_, enterAnim_, widget().args.enter, false));
        return toolkit::ClipRect::make({.child = toolkit::Stack::make({.children = std::move(layers)})});
    }

private:
    toolkit::WidgetPtr buildChild(const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation,
                                  const std::string& name, bool exiting) {
        toolkit::AnimationPtr<double> driven =
            exiting ? std::make_shared<toolkit::Tween<double>>(1.0, 0.0)->animate(animation) : animation;
        if (name == "scale") return toolkit::ScaleTransition::make({.scale = driven, .child = child});
        if (name.starts_with("slide-")) {
            auto [from, to] = RyxTransitions::slideEndpoints(name, exiting);
            return toolkit::SlideTransition::make(
                {.position = std::make_shared<toolkit::OffsetTween>(from, to)->animate(animation), .child = child});
        }
        return toolkit::FadeTransition::make({.opacity = driven, .child = child});
    }

    toolkit::WidgetPtr current_;
    toolkit::WidgetPtr outgoing_;
    std::shared_ptr<toolkit::AnimationController> enter_, exit_;
    toolkit::AnimationPtr<double> enterAnim_, exitAnim_;
    base::ListenerId exitStatus_ = 0;
};

} // namespace

EnterExitSwitcher::~EnterExitSwitcher() = default;

std::unique_ptr<toolkit::State<>> EnterExitSwitcher::createState() const {
    return std::make_unique<EnterExitSwitcherState>();
}

} // namespace talvoapps
