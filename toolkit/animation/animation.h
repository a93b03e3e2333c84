#pragma once

// Animations: a value of type T that changes over time, with a status (running forward or
// in reverse, stopped at the beginning or the end). Value listeners hear every change (they
// are base::Listenable listeners, so listenable builders work with animations); status
// listeners hear status changes only.

#include "base/notifier.h"

#include <functional>
#include <memory>
#include <vector>

namespace toolkit {

enum class AnimationStatus {
    dismissed, ///< stopped at the beginning
    forward,   ///< running from the beginning towards the end
    reverse,   ///< running from the end towards the beginning
    completed, ///< stopped at the end
};

using AnimationStatusListener = std::function<void(AnimationStatus)>;

/// Status listeners with ids; removal during a notification is safe.
class AnimationStatusListeners {
public:
    base::ListenerId add(AnimationStatusListener listener);
    void remove(base::ListenerId id);
    void notify(AnimationStatus status);
    bool empty() const { return listeners_.empty(); }

private:
    struct Slot {
        base::ListenerId id;
        AnimationStatusListener fn;
        bool active = true;
    };
    std::vector<std::shared_ptr<Slot>> listeners_;
    base::ListenerId nextId_ = 1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // a round stops if we are destroyed
};

/// The value-independent part of an animation.
class AnimationBase : public virtual base::Listenable {
public:
    ~AnimationBase() override;
    virtual AnimationStatus status() const = 0;
    virtual base::ListenerId addStatusListener(AnimationStatusListener listener) = 0;
    virtual void removeStatusListener(base::ListenerId id) = 0;

    bool isDismissed() const { return status() == AnimationStatus::dismissed; }
    bool isCompleted() const { return status() == AnimationStatus::completed; }
    bool isAnimating() const { return status() == AnimationStatus::forward || status() == AnimationStatus::reverse; }
    bool isForwardOrCompleted() const {
        return status() == AnimationStatus::forward || status() == AnimationStatus::completed;
    }
};

template <typename T>
class Animation : public AnimationBase, public base::ValueListenable<T> {
public:
    ~Animation() override = default;
    /// The current value (computed values are cached in the object for the reference).
    const T& value() const override = 0;
};

template <typename T>
using AnimationPtr = std::shared_ptr<Animation<T>>;

/// An animation whose listeners live in the object (controllers and the like).
template <typename T>
class AnimationWithListeners : public Animation<T> {
public:
    base::ListenerId addListener(std::function<void()> listener) override {
        return listeners_.addListener(std::move(listener));
    }
    void removeListener(base::ListenerId id) override { listeners_.removeListener(id); }
    base::ListenerId addStatusListener(AnimationStatusListener listener) override {
        return statusListeners_.add(std::move(listener));
    }
    void removeStatusListener(base::ListenerId id) override { statusListeners_.remove(id); }

protected:
    void notifyListeners() { listeners_.notifyListeners(); }
    void notifyStatusListeners(AnimationStatus status) { statusListeners_.notify(status); }

private:
    base::ChangeNotifier listeners_;
    AnimationStatusListeners statusListeners_;
};

/// An animation that never changes.
template <typename T>
class AlwaysStoppedAnimation : public Animation<T> {
public:
    explicit AlwaysStoppedAnimation(T value) : value_(std::move(value)) {}
    const T& value() const override { return value_; }
    AnimationStatus status() const override { return AnimationStatus::forward; }
    base::ListenerId addListener(std::function<void()>) override { return nextId_++; }
    void removeListener(base::ListenerId) override {}
    base::ListenerId addStatusListener(AnimationStatusListener) override { return nextId_++; }
    void removeStatusListener(base::ListenerId) override {}

private:
    T value_;
    base::ListenerId nextId_ = 1;
};

/// An animation whose listeners are its parent's (curved, reversed, tweened views of it).
template <typename T>
class AnimationWithParent : public Animation<T> {
public:
    explicit AnimationWithParent(std::shared_ptr<AnimationBase> parent) : parent_(std::move(parent)) {}
    base::ListenerId addListener(std::function<void()> listener) override {
        return parent_->addListener(std::move(listener));
    }
    void removeListener(base::ListenerId id) override { parent_->removeListener(id); }
    base::ListenerId addStatusListener(AnimationStatusListener listener) override {
        return parent_->addStatusListener(std::move(listener));
    }
    void removeStatusListener(base::ListenerId id) override { parent_->removeStatusListener(id); }
    AnimationStatus status() const override { return parent_->status(); }
    const std::shared_ptr<AnimationBase>& parent() const { return parent_; }

private:
    std::shared_ptr<AnimationBase> parent_;
};

} // namespace toolkit
