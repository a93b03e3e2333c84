#pragma once

// EditHistory: the undo and redo stack of one file in the code field. Each step keeps what its
// edit replaced (one range of bytes, the selection and composing range), not the whole text, so
// a step costs the size of its edit however long the file; the text of the newest value is the
// one it shares with the field. It groups quick runs of typing into one step (a burst), holds at
// most 500 steps and lets its owner mark where a new step must begin. It lives in memory only;
// saved versions on disk are the project history's business.

#include "base/clock.h"
#include "corvane/services/editor/shared_text.h"
#include "toolkit/text_input/text_editing.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    /// The same, with the value's text as the field's shared snapshot (`text` is `value.text`):
    /// the history keeps that snapshot rather than a copy.
    void record(const Value& value, const SharedText& text, Step step = Step::typing);
    /// The same, given of the value only its ranges beside the snapshot of its text, so that the
    /// field's text is never joined into one string for it.
    void record(toolkit::TextSelection selection, toolkit::TextRange composing, const SharedText& text,
                Step step = Step::typing);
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
    /// The bytes of text the steps keep (what their edits replaced).
    std::size_t keptBytes() const;

    /// One range of a text replaced: `removed` put in place of the `inserted` bytes at byte `at`.
    struct TextChange {
        std::size_t at = 0;
        std::size_t inserted = 0;
        std::string removed;

        /// `text` with the change made.
        std::string appliedTo(std::string_view text) const;
        /// The change that turns `from` into `to` (their differing middle).
        static TextChange between(std::string_view from, std::string_view to);
    };

private:
    /// A step: the change that turns the text of the value above it (the newest value for the
    /// top step) into its own, and its selection and composing range.
    struct Entry {
        TextChange change;
        toolkit::TextSelection selection;
        toolkit::TextRange composing{-1, -1};
    };

    base::TimePoint now() const;
    void recordShared(toolkit::TextSelection selection, toolkit::TextRange composing, SharedText text, Step step);
    /// Takes the newest step off `from`, puts `current` on `to`.
    std::optional<Value> travel(std::vector<Entry>& from, std::vector<Entry>& to, const Value& current);

    base::Duration burst_;
    ClockFn clock_;
    std::vector<Entry> undo_; // newest last
    std::vector<Entry> redo_; // newest last
    // The newest value: its text shared with the field, its selection and composing range.
    std::optional<SharedText> lastText_;
    toolkit::TextSelection lastSelection_;
    toolkit::TextRange lastComposing_{-1, -1};
    std::optional<base::TimePoint> stepTime_;
};

} // namespace corvane
