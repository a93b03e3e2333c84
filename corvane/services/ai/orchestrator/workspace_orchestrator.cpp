/*
 * Drives one request from plan to finished turn. run takes a snapshot of the workspace, has the
 * planner turn it and the request into a plan, and reports that plan as the first step. A question
 * then goes to answer, while any other plan has its targets run one after another through the
 * agent. Errors of the tutor and of single targets stay inside the turn, as a reference answer or
 * a failed result. The running flag and the shared stop switch tie stop to the turn in progress,
 * so turns must not overlap.
 */
#include "corvane/services/ai/orchestrator/workspace_orchestrator.h"

#include "base/error.h"
#include "corvane/services/ai/grounding/ryx_grounding.h"
#include "corvane/services/ai/orchestrator/workspace_agent.h"
#include "corvane/services/ai/planner/agent_state.h"
#include "corvane/services/ai/runtime/embedded_ai.h"

#include <cassert>
#include <exception>
#include <set>

namespace corvane {

namespace {

AgentStep planStep(const Plan& plan) {
    return AgentStep{
        StepKind::plan, plan.fromBrain ? "Plan · brain model" : "Plan · offline router", plan.summary(), true, {}};
}

/// The result of a target whose run threw: not ok, with the error as its review.
FileResult failedTarget(const TargetFile& target, const std::string& error) {
    AgentStep review{StepKind::review, "Review", "Failed: " + error, false, {}};
    FileResult result;
    result.path = target.path;
    result.op = target.op;
    result.run = AgentRun{{review}, "", false, "Failed: " + error, PlanSource::model};
    return result;
}

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an unknown error";
    }
}

/// Clears the running flag however the turn ends.
struct RunningMark {
    explicit RunningMark(bool& flag) : flag(flag) { flag = true; }
    ~RunningMark() { flag = false; }
    bool& flag;
};

} // namespace

WorkspaceOrchestrator::WorkspaceOrchestrator(WorkspaceAgent& agent, EmbeddedTutor tutor, BrainWorkspacePlanner planner,
                                             StepSink onStep, std::shared_ptr<ModelStop> stop, std::size_t maxTargets)
    : agent_(&agent), tutor_(std::move(tutor)), planner_(std::move(planner)), onStep_(std::move(onStep)),
      stop_(std::move(stop)), maxTargets_(maxTargets) {
    assert(onStep_ && "the orchestrator needs a step callback");
}

void WorkspaceOrchestrator::stop() {
    if (running_ && stop_) stop_->stop();
}

base::Task<AgentTurn> WorkspaceOrchestrator::answer(std::string request, std::string openFile, std::string files) {
    std::optional<QaAnswer> answered;
    try {
        // The request is copied, not moved, because the fallback below still reads it when the
        // tutor throws.
        answered = co_await tutor_.answer(request, std::move(openFile), std::move(files));
    } catch (...) {
        answered.reset();
    }
    if (!answered) answered = QaAnswer::fromManual(RyxGrounding::fallback()(request));
    co_return AgentTurn::ofAnswer(std::move(*answered));
}

base::Task<AgentTurn> WorkspaceOrchestrator::run(std::string request) {
    RunningMark mark(running_);
    // A stop left over from an earlier turn would otherwise end this one before its first target.
    if (stop_) stop_->reset();
    Workspace& workspace = agent_->workspace();
    const AgentState snapshot = AgentState::snapshot(workspace);
    const Plan plan = co_await planner_.plan(request, workspace, snapshot);
    const AgentStep step = planStep(plan);
    onStep_(step);
    if (plan.question) co_return co_await answer(request, snapshot.activeClip(), snapshot.filesLine());

    std::vector<FileResult> results;
    std::set<std::string, std::less<>> seen;
    std::size_t taken = 0;
    for (const TargetFile& target : plan.targets) {
        if (taken == maxTargets_ || (stop_ && stop_->stopped())) break;
        // Counted before the repeat check, so a skipped repeat uses up one of the maxTargets_
        // places too.
        ++taken;
        const bool known = !seen.insert(target.path).second;
        // Only an edit may come back to a path already seen: create a, edit a, create a runs the
        // first two and skips the third.
        if (known && target.op != FileOp::edit) continue;
        std::exception_ptr failure;
        try {
            results.push_back(co_await agent_->runTarget(target));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) continue;
        FileResult failed = failedTarget(target, messageOf(failure));
        // The agent threw before it could return a result, so the failure step is shown from here;
        // failedTarget puts exactly one step in the run, which front() relies on.
        onStep_(failed.run.steps.front());
        results.push_back(std::move(failed));
    }
    co_return AgentTurn::ofEntry(ThreadEntry{std::move(request), std::move(results), {step}});
}

} // namespace corvane
