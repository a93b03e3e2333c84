#pragma once

// SharedLoad: one load that several waiters share, pending or finished. The load's task is started
// at once (spawned); every `wait` yields its value, so a file asked for by many elements is read
// once. The task must not fail (loads guard their own failures). Loop thread only.

#include "base/task.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

template <typename T>
class SharedLoad : public std::enable_shared_from_this<SharedLoad<T>> {
public:
    /// Starts `task` for this load; call once. The task may finish before this returns.
    void run(base::Task<T> task, std::string name) {
        base::spawn(drive(this->shared_from_this(), std::move(task)), std::move(name));
    }

    bool finished() const { return value_.has_value(); }

    base::Task<T> wait() {
        if (value_) co_return *value_;
        base::Completer<T> waiter;
        waiters_.push_back(waiter);
        co_return co_await waiter.task();
    }

private:
    static base::Task<void> drive(std::shared_ptr<SharedLoad> self, base::Task<T> task) {
        T value = co_await std::move(task);
        self->value_ = value;
        std::vector<base::Completer<T>> waiting = std::move(self->waiters_);
        for (const base::Completer<T>& waiter : waiting) waiter.complete(value);
    }

    std::optional<T> value_;
    std::vector<base::Completer<T>> waiters_;
};

} // namespace talvoapps
