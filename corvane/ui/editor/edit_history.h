#pragma once

// EditHistory: the undo and redo stack of one file in the code field. It keeps whole field
// values (text, selection, composing range), groups quick runs of typing into one step (a
// burst), holds at most 500 steps and lets its owner mark where a new step must begin. It lives
// in memory only; saved versions on disk are the project history's business.

#include "base/clock.h"
#include "toolkit/text_input/text_editing.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class EditHistory {
public:
    /// The source of time; reads `base::Clock::current()` when empty.
    using ClockFn = std::function<base::TimePoint()>;
    using Value = toolkit::TextEditingValue;

    static constexpr std::chrono::milliseconds kDefaultBurst{900};
    static constexpr std::size_t kMaxSteps = 500;

    explicit EditHistory(base::Duration burst = kDefaultBurst, ClockFn clock = {});

    /// How a change of the text makes steps: typing joins the burst it belongs to; a rewrite of
    /// the whole text (the tidy) is a step of its own, and the change after it starts another; a
    /// joined change belongs to the step before it (the tidy that follows an insertion), and the
    /// change after it starts another.
    enum class Step { typing, own, joined };

    /// After every change of the field, except while undo or redo sets it and while a whole text
    /// is loaded. A selection-only change joins the current step: nothing is pushed and the redo
    /// list stays.
    void record(const Value& value, Step step = Step::typing);
    /// The value to show, or none when there is no step; `current` goes on the other list.
    std::optional<Value> undo(const Value& current);
    std::optional<Value> redo(const Value& current);
    /// The next recorded change starts a new step.
    void breakStep() { stepTime_.reset(); }
    /// A file's text put into the field: keeps both lists when it is the text last seen, else
    /// starts over from it.
    void syncTo(const Value& value);
    void reset(const Value& value);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::size_t undoCount() const { return undo_.size(); }

private:
    base::TimePoint now() const;
    /// Takes the newest value off `from`, puts `current` on `to`.
    std::optional<Value> travel(std::vector<Value>& from, std::vector<Value>& to, const Value& current);

    base::Duration burst_;
    ClockFn clock_;
    std::vector<Value> undo_; // newest last
    std::vector<Value> redo_; // newest last
    std::optional<Value> last_;
    std::optional<base::TimePoint> stepTime_;
};

} // namespace corvane
