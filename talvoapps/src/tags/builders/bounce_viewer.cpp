#include "talvoapps/src/tags/builders/bounce_viewer.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/simulation.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"

#include <cmath>
#include <optional>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr SpringDescription kSpring{.mass = 1.0, .stiffness = 200.0, .damping = 15.0};

/// The spring back to rest, landing exactly at its end once it is done: a viewer left a
/// fraction of a pixel off centre would count as moved at the next release.
class SpringToRest final : public SpringSimulation {
public:
    explicit SpringToRest(double from) : SpringSimulation(kSpring, from, 0.0, 0.0) {}
    double x(double time) const override { return isDone(time) ? end_ : SpringSimulation::x(time); }
};

class BounceViewerState final : public TickerProviderStateMixin<BounceViewer> {
public:
    void initState() override
    {
        m_animX = AnimationController::unbounded(0, this);
        m_animY = AnimationController::unbounded(0, this);
        m_animX->addListener([this] { sync(); });
        m_animY->addListener([this] { sync(); });
    }

    void dispose() override
    {
        m_animX->dispose();
        m_animY->dispose();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext&) override
    {
        return Listener::make({
            .onPointerDown = [this](const PointerEvent& event) { onPointerDown(event); },
            .onPointerMove = [this](const PointerEvent& event) { onPointerMove(event); },
            .onPointerUp = [this](const PointerEvent&) { onPointerUp(); },
            .onPointerCancel = [this](const PointerEvent&) { onPointerUp(); },
            // The whole screen-sized area takes the drag, not only the painted parts of the content.
            .behavior = HitTestBehavior::translucent,
            .child = Transform::translate(m_offset, widget().child),
        });
    }

private:
    void onPointerDown(const PointerEvent& event)
    {
        m_animX->stop();
        m_animY->stop();
        m_press = event.position;
        m_offsetAtPress = m_offset;
        m_dragging = false;
    }

    void onPointerMove(const PointerEvent& event)
    {
        if (!m_press)
            return;
        Offset delta = event.position - *m_press;
        if (!m_dragging) {
            if (std::hypot(delta.dx, delta.dy) < BounceViewer::kDragSlop)
                return;
            m_dragging = true;
        }
        Offset shown = BounceViewer::resisted(m_offsetAtPress + delta, widget().bounce);
        setState([&] { m_offset = shown; });
    }

    // Lifting or losing the pointer always ends at rest: content left off centre by an
    // interrupted spring goes back too, even when this press never became a drag.
    void onPointerUp()
    {
        m_press.reset();
        m_dragging = false;
        if (m_offset.dx == 0 && m_offset.dy == 0)
            return;
        springBack(*m_animX, m_offset.dx);
        springBack(*m_animY, m_offset.dy);
    }

    void springBack(AnimationController& controller, double from)
    {
        controller.setValue(from);
        controller.animateWith(std::make_shared<SpringToRest>(from));
    }

    void sync()
    {
        if (!mounted())
            return;
        setState([&] { m_offset = Offset{m_animX->value(), m_animY->value()}; });
    }

    Offset m_offset{0, 0};
    std::optional<Offset> m_press;
    Offset m_offsetAtPress{0, 0};
    bool m_dragging = false;
    std::shared_ptr<AnimationController> m_animX;
    std::shared_ptr<AnimationController> m_animY;
};

} // namespace

BounceViewer::~BounceViewer() = default;

std::unique_ptr<State<>> BounceViewer::createState() const { return std::make_unique<BounceViewerState>(); }

Offset BounceViewer::resisted(Offset raw, double bounce)
{
    double factorX = 1 / (1 + std::abs(raw.dx) / bounce);
    double factorY = 1 / (1 + std::abs(raw.dy) / bounce);
    return {raw.dx * factorX, raw.dy * factorY};
}

} // namespace talvoapps
