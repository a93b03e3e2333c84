#pragma once

// EditorProblems: the strip below the code field with the findings of the last full check. A
// one-line summary ("No problems", "1 problem", "2 notes") folds open into one row per finding
// (position, code, message, hint); a click on a row puts the caret on the finding, and a finding
// whose fix is safe (or a host-template clash, RYX060) has a button that applies the fix.
//
// How the pane uses it: while `LiveChecks::shownReport` holds a report it builds
// `EditorProblems` under the code field with that report, `onGoTo` = `_goToProblem` and
// `onApplyFix` = `_applyFix`. `fixedValue` and `problemCaret` are those two operations on the
// field's value: the pane sets the value it returns (through its normal edit pipeline) and, after
// a fix, calls `LiveChecks::checkSoon(true)`; after going to a problem it focuses the field and
// follows the caret after the next frame. The strip keeps its folded or open state while it stays
// shown; it starts folded whenever it appears again.
//
// Offsets count UTF-16 code units.

#include "talvo_core/src/checker/ryx_report.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/widget_of.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

/// "No problems"; else the count of errors and warnings ("1 problem", "3 problems"); with only
/// info findings the count of notes ("1 note", "2 notes").
std::string problemsSummary(const talvo_core::RyxReport& report);

/// Whether a finding's row offers its fix: a safe fix, or the host-template clash's.
bool fixOffered(const talvo_core::RyxProblem& problem);

/// The field's value with `fix` applied and the caret behind the inserted text; none when the text
/// has become shorter than the fix's end.
std::optional<toolkit::TextEditingValue> fixedValue(const toolkit::TextEditingValue& value,
                                                    const talvo_core::RyxFix& fix);

/// A caret at `offset`, clamped to the text.
toolkit::TextSelection problemCaret(const toolkit::TextEditingValue& value, std::size_t offset);

struct EditorProblemsArgs {
    toolkit::KeyPtr key;
    talvo_core::RyxReport report;
    std::function<void(std::size_t offset)> onGoTo;
    std::function<void(const talvo_core::RyxFix& fix)> onApplyFix;
};

class EditorProblems final : public toolkit::StatefulWidgetOf<EditorProblems, EditorProblemsArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~EditorProblems() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
