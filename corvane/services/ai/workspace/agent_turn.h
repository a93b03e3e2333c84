#pragma once

// The records of one AI turn: the planner's plan and its targets, the steps shown while the turn
// runs, each file's run and result, the entry the AI thread keeps, and the turn the orchestrator
// returns. All are plain records built with every field at once and not changed afterwards.

#include "corvane/services/ai/workspace/agent_operations.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// What a target does to its file.
enum class FileOp { create, edit };

/// One planned target of a request. The planners set at most one exact operation, though a data
/// operation may join a target that carries no style or replace operation.
struct TargetFile {
    std::string path;                                    // workspace path of the file
    FileOp op = FileOp::edit;                            // write the file new, or change it
    std::string instruction;                             // what the writer is told; may be empty for data only
    std::optional<StyleOp> style;                        // exact style change
    std::optional<ReplaceOp> replace;                    // exact replacement or removal of one element
    std::optional<DataOp> data;                          // rows for the app's database
    std::optional<std::vector<std::string>> removeWords; // exact words to delete from the shown text
    std::optional<MoveOp> move;                          // exact move of one element next to a sibling

    /// A target without exact operations.
    static TargetFile of(std::string path, FileOp op, std::string instruction) {
        TargetFile target;
        target.path = std::move(path);
        target.op = op;
        target.instruction = std::move(instruction);
        return target;
    }
};

/// The most targets one turn runs; later ones are dropped.
inline constexpr std::size_t kMaxTurnTargets = 8;

/// What the planner decided for one request.
struct Plan {
    bool question = false;           // the request is a question; `targets` is then empty
    std::vector<TargetFile> targets; // in order; a path may occur more than once
    bool fromBrain = false;          // the planner model made it, not the offline router

    /// "answer a question" for a question; else "create a.ryx, b.ryx · edit c.ryx" naming every
    /// target (duplicates and those past the eighth too); empty without targets.
    std::string summary() const;
};

/// The kinds of progress line, in the order the editor picks their icons by.
enum class StepKind { plan, tool, check, repair, review };

/// One line of progress in the AI thread.
struct AgentStep {
    StepKind kind = StepKind::plan;
    std::string title;                 // "Plan · brain model", a tool name, "part edit", "Review"
    std::string detail;                // one line
    bool ok = true;                    // whether the step succeeded
    std::vector<std::string> problems; // the problems of a failed check; empty otherwise
};

/// Who planned a run; recorded only, nothing branches on it.
enum class PlanSource { model, heuristic };

/// The work done on one file.
struct AgentRun {
    std::vector<AgentStep> steps; // in order
    std::string text;             // the final markup; may be empty when nothing usable came
    bool ok = false;              // whether the run succeeded
    std::string summary;          // one sentence on the outcome
    PlanSource source = PlanSource::model;
};

/// The outcome for one target.
struct FileResult {
    std::string path; // after any redirection by target execution
    FileOp op = FileOp::edit;
    AgentRun run;
    std::vector<std::string> alsoWrote; // other paths the target wrote (the entry file a page's data moved into)
};

/// One change request as the AI thread keeps it.
struct ThreadEntry {
    std::string request;             // as submitted, trimmed
    std::vector<FileResult> results; // one per target run, in plan order
    std::vector<AgentStep> steps;    // the turn's own steps: the plan step
};

/// The tutor's answer: written by the planner model, or taken from the reference alone.
struct QaAnswer {
    std::string text;
    bool byModel = false;

    /// The reference's `excerpts` as the answer, saying they come from the built-in manual, after
    /// `lead` (a whole sentence: why no model answered) when there is one.
    static QaAnswer fromManual(const std::string& excerpts, const std::string& lead = {}) {
        return {(lead.empty() ? std::string("From the built-in RYX manual:\n\n")
                              : lead + " This answer is from the built-in RYX manual:\n\n") +
                    excerpts,
                false};
    }
};

/// The result of one request: exactly one of the answer to a question and the entry of a change.
class AgentTurn {
public:
    static AgentTurn ofAnswer(QaAnswer answer) { return AgentTurn(std::move(answer), std::nullopt); }
    static AgentTurn ofEntry(ThreadEntry entry) { return AgentTurn(std::nullopt, std::move(entry)); }

    const std::optional<QaAnswer>& answer() const { return answer_; }
    const std::optional<ThreadEntry>& entry() const { return entry_; }

private:
    AgentTurn(std::optional<QaAnswer> answer, std::optional<ThreadEntry> entry)
        : answer_(std::move(answer)), entry_(std::move(entry)) {}

    std::optional<QaAnswer> answer_;
    std::optional<ThreadEntry> entry_;
};

} // namespace corvane
