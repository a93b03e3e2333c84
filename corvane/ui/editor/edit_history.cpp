#include "corvane/ui/editor/edit_history.h"

#include <utility>

namespace corvane {

EditHistory::EditHistory(base::Duration burst, ClockFn clock) : burst_(burst), clock_(std::move(clock)) {}

base::TimePoint EditHistory::now() const { return clock_ ? clock_() : base::Clock::current().now(); }

void EditHistory::record(const Value& value, Step step) {
    std::optional<Value> previous = std::exchange(last_, value);
    if (!previous) return;
    if (previous->text == value.text) return;
    base::TimePoint time = now();
    // The step time moves with every change, so a burst lasts while no pause exceeds `burst_`.
    const bool startsStep = step == Step::own || (step == Step::typing && (!stepTime_ || time - *stepTime_ > burst_));
    if (startsStep) {
        undo_.push_back(std::move(*previous));
        if (undo_.size() > kMaxSteps) undo_.erase(undo_.begin());
    }
    redo_.clear();
    if (step != Step::typing) {
        stepTime_.reset();
    } else {
        stepTime_ = time;
    }
}

std::optional<EditHistory::Value> EditHistory::travel(std::vector<Value>& from, std::vector<Value>& to,
                                                      const Value& current) {
    if (from.empty()) return std::nullopt;
    to.push_back(current);
    Value value = std::move(from.back());
    from.pop_back();
    // The next typed change after an undo or redo always starts a new step.
    stepTime_.reset();
    last_ = value;
    return value;
}

std::optional<EditHistory::Value> EditHistory::undo(const Value& current) { return travel(undo_, redo_, current); }

std::optional<EditHistory::Value> EditHistory::redo(const Value& current) { return travel(redo_, undo_, current); }

void EditHistory::syncTo(const Value& value) {
    if (!last_ || last_->text != value.text) reset(value);
}

void EditHistory::reset(const Value& value) {
    undo_.clear();
    redo_.clear();
    last_ = value;
    stepTime_.reset();
}

} // namespace corvane
