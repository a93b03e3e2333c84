#include "talvoapps/src/controls/transitions/persist_transition.h"

#include "talvoapps/src/controls/transitions/persist_hero.h"

#include "base/hook.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/visibility.h"

#include <chrono>
#include <cmath>
#include <map>

namespace talvoapps {

namespace {

struct Registry {
    std::map<std::string, std::weak_ptr<toolkit::GlobalKeyBase>, std::less<>> activeKeys;
    std::map<std::string, PersistSnapshot, std::less<>> snapshots;
    std::uint64_t capture = 0; // counts captures, so a clear left by an older one spares a newer one
};

Registry& registry() {
    static Registry instance;
    static const std::uint64_t joined =
        base::ResettableState::join("PersistTransitionRegistry", [] { PersistTransitionRegistry::reset(); });
    (void)joined;
    return instance;
}

/// The laid-out box on screen under a key, or null.
toolkit::RenderBox* boxOf(const toolkit::GlobalKeyBase& key) {
    toolkit::Element* element = key.currentElement();
    auto* box = element ? dynamic_cast<toolkit::RenderBox*>(element->findRenderObject()) : nullptr;
    if (!box || !box->attached() || !box->hasSize()) return nullptr;
    return box;
}

/// Where the box's centre is drawn in the window, through every transform above it.
toolkit::Offset centreOf(const toolkit::RenderBox& box) {
    return box.localToGlobal({box.size().width / 2, box.size().height / 2});
}

constexpr std::chrono::milliseconds kGlide{300};

enum class Phase { waiting, animating, done };

class PersistTransitionWidgetState final : public toolkit::SingleTickerProviderStateMixin<PersistTransitionWidget> {
public:
    void initState() override {
        // The copy drawn during a page flight is not the element: it neither registers nor glides.
        if (PersistFlight::under(context())) return;
        registeredId_ = widget().args.id;
        PersistTransitionRegistry::registerKey(registeredId_, boundaryKey_);
        snapshot_ = PersistTransitionRegistry::consume(registeredId_);
        if (!snapshot_) return;
        phase_ = Phase::waiting;
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (!scheduler) {
            phase_ = Phase::done;
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback(std::function<void()>([this, alive] {
            if (auto live = alive.lock(); live && *live) startGlide();
        }));
    }

    void didUpdateWidget(const toolkit::Widget&) override {
        if (registeredId_.empty() || widget().args.id == registeredId_) return;
        PersistTransitionRegistry::unregisterKey(registeredId_, boundaryKey_.get());
        registeredId_ = widget().args.id;
        PersistTransitionRegistry::registerKey(registeredId_, boundaryKey_);
    }

    void dispose() override {
        *alive_ = false;
        if (!registeredId_.empty()) PersistTransitionRegistry::unregisterKey(registeredId_, boundaryKey_.get());
        if (controller_) controller_->dispose();
        controller_.reset();
        TickerProviderStateMixin::dispose();
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        // The child always sits under the boundary key, so its state outlives the phases.
        toolkit::WidgetPtr child = toolkit::KeyedSubtree::make(boundaryKey_, widget().args.child);
        if (phase_ == Phase::waiting) return toolkit::Opacity::make({.opacity = 0, .child = child});
        if (phase_ != Phase::animating || !controller_) return child;
        return toolkit::AnimatedBuilder::make({
            .animation = controller_.get(),
            .builder =
                [this](toolkit::BuildContext&, const toolkit::WidgetPtr& inner) {
                    const double t = toolkit::Curves::easeInOut.transform(controller_->value());
                    const double s = scale_ + (1 - scale_) * t;
                    toolkit::Matrix4 transform =
                        toolkit::Matrix4::translationValues(offset_.dx * (1 - t), offset_.dy * (1 - t)) *
                        toolkit::Matrix4::diagonal3Values(s, s);
                    return toolkit::Transform::make(
                        {.transform = transform, .alignment = toolkit::Alignment::center(), .child = inner});
                },
            .child = child,
        });
    }

private:
    void startGlide() {
        if (!mounted()) return;
        toolkit::RenderBox* box = boxOf(*boundaryKey_);
        if (!box) {
            setState([this] { phase_ = Phase::done; });
            return;
        }
        // The glide moves the element in its own coordinates, where its transform applies: a page
        // drawn scaled (a device drawn smaller) gives window distances that are not the element's.
        const toolkit::Offset from = box->globalToLocal(snapshot_->center);
        const toolkit::Size visual = PersistTransitionRegistry::findVisualSize(*box);
        offset_ = {from.dx - box->size().width / 2, from.dy - box->size().height / 2};
        const double newSide = std::max(visual.width, visual.height);
        scale_ = newSide > 0 ? std::max(snapshot_->size.width, snapshot_->size.height) / newSide : 1;
        if (std::hypot(offset_.dx, offset_.dy) < 2 && std::abs(scale_ - 1) < 0.02) {
            setState([this] { phase_ = Phase::done; });
            return;
        }
        controller_ = std::make_shared<toolkit::AnimationController>(kGlide, this);
        std::weak_ptr<bool> alive = alive_;
        controller_->addStatusListener([this, alive](toolkit::AnimationStatus status) {
            auto live = alive.lock();
            if (!live || !*live || status != toolkit::AnimationStatus::completed) return;
            // The controller goes after the frame: it is the one calling now.
            setState([this] { phase_ = Phase::done; });
            toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
            if (!scheduler) return;
            scheduler->addPostFrameCallback(std::function<void()>([this, alive] {
                auto stillLive = alive.lock();
                if (!stillLive || !*stillLive || phase_ != Phase::done || !controller_) return;
                controller_->dispose();
                controller_.reset();
            }));
        });
        setState([this] { phase_ = Phase::animating; });
        controller_->forward(0.0);
    }

    std::shared_ptr<toolkit::GlobalKeyBase> boundaryKey_ = toolkit::makeGlobalKey<>("persist");
    std::string registeredId_;
    std::shared_ptr<toolkit::AnimationController> controller_;
    std::optional<PersistSnapshot> snapshot_;
    toolkit::Offset offset_{0, 0};
    double scale_ = 1;
    Phase phase_ = Phase::done;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

void PersistTransitionRegistry::captureAll() {
    Registry& r = registry();
    r.snapshots.clear();
    for (auto it = r.activeKeys.begin(); it != r.activeKeys.end();) {
        std::shared_ptr<toolkit::GlobalKeyBase> key = it->second.lock();
        if (!key) {
            it = r.activeKeys.erase(it);
            continue;
        }
        if (toolkit::RenderBox* box = boxOf(*key)) r.snapshots[it->first] = {centreOf(*box), findVisualSize(*box)};
        ++it;
    }
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    const std::uint64_t capture = ++r.capture;
    scheduler->addPostFrameCallback(std::function<void()>([capture] {
        if (registry().capture == capture) registry().snapshots.clear();
    }));
    scheduler->scheduleFrame();
}

void PersistTransitionRegistry::registerKey(const std::string& id, const std::shared_ptr<toolkit::GlobalKeyBase>& key) {
    registry().activeKeys[id] = key;
}

void PersistTransitionRegistry::unregisterKey(const std::string& id, const toolkit::GlobalKeyBase* key) {
    auto& keys = registry().activeKeys;
    auto it = keys.find(id);
    if (it == keys.end()) return;
    std::shared_ptr<toolkit::GlobalKeyBase> registered = it->second.lock();
    if (!registered || registered.get() == key) keys.erase(it);
}

std::optional<PersistSnapshot> PersistTransitionRegistry::consume(std::string_view id) {
    auto& snapshots = registry().snapshots;
    auto it = snapshots.find(id);
    if (it == snapshots.end()) return std::nullopt;
    PersistSnapshot snapshot = it->second;
    snapshots.erase(it);
    return snapshot;
}

toolkit::Size PersistTransitionRegistry::findVisualSize(const toolkit::RenderBox& box) {
    const toolkit::Size outer = box.size();
    const toolkit::RenderObject* current = &box;
    for (int depth = 0; depth < 8; ++depth) {
        const toolkit::RenderObject* first = nullptr;
        const_cast<toolkit::RenderObject*>(current)->visitChildren([&](toolkit::RenderObject& candidate) {
            if (!first) first = &candidate;
        });
        const auto* child = dynamic_cast<const toolkit::RenderBox*>(first);
        if (!child || !child->hasSize()) break;
        const toolkit::Size size = child->size();
        if (size.width < 0.9 * outer.width || size.height < 0.9 * outer.height) return size;
        current = child;
    }
    return outer;
}

void PersistTransitionRegistry::reset() {
    registry().activeKeys.clear();
    registry().snapshots.clear();
}

PersistTransitionWidget::~PersistTransitionWidget() = default;

std::unique_ptr<toolkit::State<>> PersistTransitionWidget::createState() const {
    return std::make_unique<PersistTransitionWidgetState>();
}

} // namespace talvoapps
