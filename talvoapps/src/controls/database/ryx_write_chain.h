#pragma once

// RyxWriteChain: steps that run one after another, in the order they were appended, each after
// the one before has ended (a failed step does not stop the next; each step reports its own
// failure). RyxPending: a one-time event that any number of tasks wait for, settled once with
// success or a failure text. The app database persists through the one, and shares its load and
// its sync start through the other.
//
// UI thread only.

#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class RyxPending {
public:
    RyxPending();
    bool settled() const;
    void succeed();
    void fail(std::string message);
    /// Completes when settled; rethrows the failure text.
    base::Task<void> wait() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class RyxWriteChain {
public:
    using Step = std::function<base::Task<void>()>;

    RyxWriteChain();
    /// Appends a step. The answer completes once the step has run (whatever its outcome); the step
    /// runs whether or not the answer is awaited.
    base::Task<void> append(Step step);
    /// Appends a step that nobody waits for.
    void push(Step step);
    /// Completes when every step appended so far has run.
    base::Task<void> idle();
    /// Steps appended and not yet ended.
    std::size_t pending() const;

private:
    struct State;
    static base::Task<void> drain(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace talvoapps
