/*
 * Keeps one current entry and a list of outgoing ones, each pairing a child with its own
 * controller, curve and cached transition widget. didUpdateWidget decides whether a new child
 * updates the current entry, replaces it or revives an outgoing one; build then only lays out the
 * cached transitions. A replaced entry runs its controller in reverse, and the dismissed status
 * leads through retire to a setState that rebuilds without it. Entries are moved between current_,
 * previous_ and retired_, so each has one owner at a time.
 */
#include "toolkit/animation/animated_switcher.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/animations.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/visibility.h"

#include <memory>
#include <vector>

namespace toolkit {

namespace {

class AnimatedSwitcherState final : public TickerProviderStateMixin<AnimatedSwitcher> {
public:
    void initState() override {
        if (const WidgetPtr& child = widget().args.child) addEntry(child, /*animate=*/false);
    }

    void didUpdateWidget(const Widget&) override {
        const WidgetPtr& child = widget().args.child;
        Entry* current = current_ ? current_.get() : nullptr;
        // A child appearing or vanishing counts as a replacement, as does one that canUpdate
        // rejects; null to null does not.
        bool replace = (child != nullptr) != (current != nullptr) ||
                       (child && current && !Widget::canUpdate(*current->child, *child));
        // Outgoing entries are rewrapped even if the child stays, so a changed transitionBuilder
        // reaches them too.
        for (auto& e : previous_) rebuildTransition(*e);
        if (!replace) {
            if (current) {
                current->child = child;
                rebuildTransition(*current);
            }
            return;
        }
        if (current_) {
            // Built again by the new widget's builder, which can tell it from the new child by key.
            Entry& old = *current_;
            // The same key on a child of another type: the outgoing one goes under a key of its own.
            if (child && Key::same(old.key, child->key())) old.key = std::make_shared<UniqueKey>();
            rebuildTransition(old);
            // Both durations are set before reverse(), which works out the length of the run from
            // them when called.
            old.controller->reverseDuration = widget().args.reverseDuration;
            old.controller->duration = widget().args.duration;
            old.controller->reverse();
            previous_.push_back(std::move(current_));
        }
        if (child && child->key()) {
            for (auto it = previous_.begin(); it != previous_.end(); ++it) {
                // Both tests are needed: a matching key alone does not make the old element fit a
                // child of another type.
                if (!Key::same((*it)->key, child->key()) || !Widget::canUpdate(*(*it)->child, *child)) continue;
                // A child coming back while it fades out fades in again from where it is, keeping
                // its element: two entries under one key would be siblings sharing it.
                std::unique_ptr<Entry> back = std::move(*it);
                previous_.erase(it);
                back->child = child;
                back->controller->duration = widget().args.duration;
                rebuildTransition(*back);
                // Only the remaining distance is timed: from 0.3 with a duration of 200 ms the run
                // takes 140 ms.
                back->controller->forward();
                current_ = std::move(back);
                return;
            }
        }
        if (child) addEntry(child, /*animate=*/true);
    }

    // These controllers hold tickers obtained from this state, so they are stopped and released
    // with it.
    void dispose() override {
        for (auto& e : previous_) e->controller->dispose();
        if (current_) current_->controller->dispose();
    }

    WidgetPtr build(BuildContext&) override {
        retired_.clear();
        WidgetList previous;
        for (auto& e : previous_) previous.push_back(e->transition);
        const auto& a = widget().args;
        WidgetPtr current = current_ ? current_->transition : nullptr;
        return a.layoutBuilder ? a.layoutBuilder(current, previous)
                               : AnimatedSwitcher::defaultLayoutBuilder(current, previous);
    }

private:
    struct Entry {
        WidgetPtr child;
        std::shared_ptr<AnimationController> controller;
        std::shared_ptr<CurvedAnimation> animation;
        // Key of the wrapper around the transition: the child's own, or a unique one so that
        // keyless siblings stay distinct.
        KeyPtr key;
        // Result of the last rebuildTransition; build reads it as is, so a change to child or key
        // shows only after another rebuild.
        WidgetPtr transition;
    };

    void addEntry(const WidgetPtr& child, bool animate) {
        const auto& a = widget().args;
        auto entry = std::make_unique<Entry>();
        entry->child = child;
        entry->controller = std::make_shared<AnimationController>(a.duration, this);
        entry->controller->reverseDuration = a.reverseDuration;
        entry->animation = std::make_shared<CurvedAnimation>(entry->controller, a.switchInCurve, a.switchOutCurve);
        // The subtree keeps its element (and state) while it moves from current to previous.
        entry->key = child->key() ? child->key() : std::make_shared<UniqueKey>();
        // The listener is stored inside the controller, so capturing the shared_ptr would make a
        // cycle and the controller would never be freed.
        AnimationController* raw = entry->controller.get();
        entry->controller->addStatusListener([this, raw](AnimationStatus status) {
            if (status == AnimationStatus::dismissed) retire(raw);
        });
        rebuildTransition(*entry);
        // Without animation, setting 1 reports completed and not dismissed, so the listener above
        // does nothing and the child is fully in at once.
        if (animate) entry->controller->forward();
        else entry->controller->setValue(1);
        current_ = std::move(entry);
    }

    void retire(AnimationController* controller) {
        for (auto it = previous_.begin(); it != previous_.end(); ++it) {
            if ((*it)->controller.get() != controller) continue;
            // Kept alive until the next build: we are inside this controller's notification.
            retired_.push_back(std::move(*it));
            previous_.erase(it);
            setState();
            return;
        }
    }

    // Wraps the child again under the entry's key and animation, so its element and the progress
    // of the transition carry over.
    void rebuildTransition(Entry& e) {
        const auto& builder = widget().args.transitionBuilder;
        AnimationPtr<double> animation = e.animation;
        WidgetPtr wrapped =
            builder ? builder(e.child, animation) : AnimatedSwitcher::defaultTransitionBuilder(e.child, animation);
        e.transition = KeyedSubtree::make(e.key, std::move(wrapped));
    }

    std::unique_ptr<Entry> current_;
    std::vector<std::unique_ptr<Entry>> previous_;
    std::vector<std::unique_ptr<Entry>> retired_;
};

} // namespace

std::unique_ptr<State<>> AnimatedSwitcher::createState() const { return std::make_unique<AnimatedSwitcherState>(); }

WidgetPtr AnimatedSwitcher::defaultTransitionBuilder(const WidgetPtr& child, const AnimationPtr<double>& animation) {
    return FadeTransition::make({.opacity = animation, .child = child});
}

WidgetPtr AnimatedSwitcher::defaultLayoutBuilder(const WidgetPtr& currentChild, const WidgetList& previousChildren) {
    // The current child goes last, which puts it above the outgoing ones in the Stack.
    WidgetList children = previousChildren;
    if (currentChild) children.push_back(currentChild);
    return Stack::make({.alignment = Alignment::center(), .children = std::move(children)});
}

} // namespace toolkit
