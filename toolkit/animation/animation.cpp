/*
 * Stores status listeners in shared slots and calls them in the order they were added, so that a
 * listener may add, remove or destroy listeners during a round.
 */
#include "toolkit/animation/animation.h"

#include <algorithm>

namespace toolkit {

AnimationBase::~AnimationBase() = default;

base::ListenerId AnimationStatusListeners::add(AnimationStatusListener listener) {
    base::ListenerId id = nextId_++;
    listeners_.push_back(std::make_shared<Slot>(Slot{id, std::move(listener)}));
    return id;
}

void AnimationStatusListeners::remove(base::ListenerId id) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [id](const std::shared_ptr<Slot>& s) { return s->id == id; });
    if (it == listeners_.end()) return;
    (*it)->active = false; // a round in progress skips it; the snapshot keeps it alive
    listeners_.erase(it);
}

// A listener added during the round waits for the next one; alive_ expires when a listener
// destroys this object, which ends the round.
void AnimationStatusListeners::notify(AnimationStatus status) {
    std::vector<std::shared_ptr<Slot>> snapshot = listeners_;
    std::weak_ptr<int> alive = alive_;
    for (const auto& slot : snapshot) {
        if (alive.expired()) return;
        if (slot->active && slot->fn) slot->fn(status);
    }
}

} // namespace toolkit
