#include "corvane/ui/editor/edit_history.h"

#include "base/utf16.h"

#include <algorithm>
#include <utility>

namespace corvane {

std::string EditHistory::TextChange::appliedTo(std::string_view text) const {
    const std::size_t from = std::min(at, text.size());
    const std::size_t to = std::min(text.size(), from + inserted);
    std::string out;
    out.reserve(text.size() - (to - from) + removed.size());
    out.append(text.substr(0, from));
    out.append(removed);
    out.append(text.substr(to));
    return out;
}

EditHistory::TextChange EditHistory::TextChange::between(std::string_view from, std::string_view to) {
    const std::size_t prefix = base::commonPrefixLength(from, to);
    const std::size_t suffix = base::commonSuffixLength(from, to, std::min(from.size(), to.size()) - prefix);
    return {prefix, from.size() - prefix - suffix, std::string(to.substr(prefix, to.size() - prefix - suffix))};
}

EditHistory::EditHistory(base::Duration burst, ClockFn clock) : burst_(burst), clock_(std::move(clock)) {}

base::TimePoint EditHistory::now() const { return clock_ ? clock_() : base::Clock::current().now(); }

void EditHistory::record(const Value& value, Step step) {
    recordShared(value.selection, value.composing, SharedText(value.text), step);
}

void EditHistory::record(const Value& value, const SharedText& text, Step step) {
    recordShared(value.selection, value.composing, text, step);
}

void EditHistory::record(toolkit::TextSelection selection, toolkit::TextRange composing, const SharedText& text,
                         Step step) {
    recordShared(selection, composing, text, step);
}

void EditHistory::recordShared(toolkit::TextSelection selection, toolkit::TextRange composing, SharedText text,
                               Step step) {
    if (!lastText_) {
        lastText_ = std::move(text);
        lastSelection_ = selection;
        lastComposing_ = composing;
        return;
    }
    // The old text is read only where the edit changed it: a snapshot in pieces is never joined.
    const SharedText& before = *lastText_;
    const std::size_t afterSize = text.size();
    const SharedText::Ends ends =
        before.shares(text) ? SharedText::Ends{before.size(), 0} : SharedText::ends(before, text);
    const bool same = ends.prefix == before.size() && ends.prefix == afterSize;
    const toolkit::TextSelection selectionBefore = std::exchange(lastSelection_, selection);
    const toolkit::TextRange composingBefore = std::exchange(lastComposing_, composing);
    if (same) {
        lastText_ = std::move(text);
        return;
    }
    base::TimePoint time = now();
    // The step time moves with every change, so a burst lasts while no pause exceeds `burst_`.
    const bool startsStep = step == Step::own || (step == Step::typing && (!stepTime_ || time - *stepTime_ > burst_));
    // The edit, in the old text: bytes [b, b + m) of it became the new text's [b, afterSize − suffix).
    const std::size_t b = ends.prefix;
    const std::size_t suffix = ends.suffix;
    const std::size_t m = before.size() - b - suffix;
    const std::size_t added = afterSize - b - suffix;
    if (startsStep) {
        undo_.push_back({{b, added, std::string(before.substr(b, m))}, selectionBefore, composingBefore});
        if (undo_.size() > kMaxSteps) undo_.erase(undo_.begin());
    } else if (!undo_.empty()) {
        // The burst's step gave back its value from the old text; it now does so from the new
        // one, over both ranges the two edits touched.
        TextChange& top = undo_.back().change;
        const std::size_t lo = std::min(top.at, b);
        const std::size_t hi = std::max(top.at + top.inserted, b + m);
        std::string removed;
        removed.reserve(hi - lo - top.inserted + top.removed.size());
        removed.append(before.substr(lo, top.at - lo));
        removed.append(top.removed);
        removed.append(before.substr(top.at + top.inserted, hi - top.at - top.inserted));
        top = {lo, hi - lo - m + added, std::move(removed)};
    }
    lastText_ = std::move(text);
    redo_.clear();
    if (step != Step::typing) {
        stepTime_.reset();
    } else {
        stepTime_ = time;
    }
}

std::optional<EditHistory::Value> EditHistory::travel(std::vector<Entry>& from, std::vector<Entry>& to,
                                                      const Value& current) {
    if (from.empty()) return std::nullopt;
    const std::string_view last = lastText_ ? std::string_view(lastText_->str()) : std::string_view();
    Entry entry = std::move(from.back());
    from.pop_back();
    Value value{entry.change.appliedTo(last), entry.selection, entry.composing};
    // The step below the one pushed now gives back its value from `current`'s text.
    if (!to.empty() && current.text != last) {
        const std::string below = to.back().change.appliedTo(last);
        to.back().change = TextChange::between(current.text, below);
    }
    to.push_back({TextChange::between(value.text, current.text), current.selection, current.composing});
    // The next typed change after an undo or redo always starts a new step.
    stepTime_.reset();
    lastText_ = SharedText(value.text);
    lastSelection_ = value.selection;
    lastComposing_ = value.composing;
    return value;
}

std::optional<EditHistory::Value> EditHistory::undo(const Value& current) { return travel(undo_, redo_, current); }

std::optional<EditHistory::Value> EditHistory::redo(const Value& current) { return travel(redo_, undo_, current); }

std::size_t EditHistory::keptBytes() const {
    std::size_t bytes = 0;
    for (const std::vector<Entry>* steps : {&undo_, &redo_})
        for (const Entry& entry : *steps) bytes += entry.change.removed.size();
    return bytes;
}

void EditHistory::syncTo(const Value& value) {
    if (!lastText_ || lastText_->str() != value.text) reset(value);
}

void EditHistory::reset(const Value& value) {
    undo_.clear();
    redo_.clear();
    lastText_ = SharedText(value.text);
    lastSelection_ = value.selection;
    lastComposing_ = value.composing;
    stepTime_.reset();
}

} // namespace corvane
