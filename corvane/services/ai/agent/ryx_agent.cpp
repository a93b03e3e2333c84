#include "corvane/services/ai/agent/ryx_agent.h"

#include "corvane/services/ai/generator/ryx_auto_fix.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <exception>
#include <optional>

namespace corvane {

namespace {

constexpr const char* kGenerate = "generate_ryx";

AgentStep stepOf(StepKind kind, std::string title, std::string detail, bool ok,
                 std::vector<std::string> problems = {}) {
    AgentStep step;
    step.kind = kind;
    step.title = std::move(title);
    step.detail = std::move(detail);
    step.ok = ok;
    step.problems = std::move(problems);
    return step;
}

/// A validator that throws has not judged the text: it counts as failed with its reason.
base::Task<RyxValidationResult> validated(const RyxValidator& validator, std::string text) {
    std::optional<std::string> failure;
    try {
        co_return co_await validator(std::move(text));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    std::vector<std::string> problems;
    problems.push_back("the markup could not be checked: " + failure.value_or(""));
    co_return RyxValidationResult::failed(std::move(problems));
}

base::ValueMap generateArguments(const std::string& description, std::optional<double> temperature) {
    base::ValueMap arguments;
    arguments.set("description", description);
    if (temperature) arguments.set("temperature", *temperature);
    return arguments;
}

base::Task<ToolResult> runTool(const AgentTool& tool, base::ValueMap arguments, AgentContext& context) {
    std::optional<std::string> failure;
    try {
        co_return co_await tool.run(std::move(arguments), context);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    ToolResult result;
    result.message = failure->empty() ? tool.name() + " failed" : *failure;
    co_return result;
}

/// Why the writer left no markup: the failure of its last generation, without a closing full stop.
std::string writerStop(const std::vector<AgentStep>& steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->ok || (step->title != kGenerate && step->kind != StepKind::repair)) continue;
        std::string reason = step->detail;
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
        if (!reason.empty()) return reason;
    }
    return "it gave no answer";
}

} // namespace

struct RyxAgent::Run {
    AgentContext context;
    std::vector<AgentStep> steps;
    const StepSink* onStep = nullptr;

    void emit(AgentStep step) {
        steps.push_back(step);
        if (onStep && *onStep) (*onStep)(steps.back());
    }
};

RyxAgent::RyxAgent(EmbeddedOrchestrator planner, EmbeddedRyxGenerator writer, EmbeddedRyxGenerator escalation,
                   StepSink onStep)
    : RyxAgent(std::move(planner), writer, std::move(escalation), std::move(onStep), defaultAgentTools(writer)) {}

RyxAgent::RyxAgent(EmbeddedOrchestrator planner, EmbeddedRyxGenerator writer, EmbeddedRyxGenerator escalation,
                   StepSink onStep, AgentTools tools)
    : planner_(std::move(planner)), writer_(std::move(writer)), escalation_(std::move(escalation)),
      onStep_(std::move(onStep)), tools_(std::move(tools)) {}

std::size_t RyxAgent::score(const RyxValidationResult& result) {
    const std::size_t base = result.valid() ? 0 : result.warningsOnly() ? 1000 : 2000;
    return base + result.problems().size();
}

base::Task<AgentRun> RyxAgent::run(std::string request, std::string prompt, RyxValidator validator) const {
    Run run;
    run.context.request = request;
    run.onStep = &onStep_;

    AgentPlan plan;
    try {
        plan = co_await planner_.plan(request);
    } catch (const std::exception&) {
        plan = HeuristicOrchestrator::planOf(request);
    }
    std::vector<std::string> names;
    for (const ToolCall& call : plan.calls) names.push_back(call.name);
    run.emit(stepOf(StepKind::plan, "Plan · offline planner", joinTexts(names, " → "), true));

    bool generates = false;
    for (const ToolCall& call : plan.calls) {
        if (call.name == kGenerate) generates = true;
        const auto found = tools_.find(call.name);
        if (found == tools_.end() || !found->second) {
            run.emit(stepOf(StepKind::tool, call.name, "unknown tool — skipped", false));
            continue;
        }
        base::ValueMap arguments = call.name == kGenerate ? generateArguments(prompt, std::nullopt) : call.arguments;
        ToolResult result = co_await runTool(*found->second, std::move(arguments), run.context);
        run.emit(stepOf(StepKind::tool, call.name, result.message, result.ok));
        if (call.name == kGenerate && result.ok) {
            co_await checkAndRepair(run, prompt, validator);
            co_await escalate(run, prompt, validator);
        }
    }

    std::optional<RyxValidationResult> final;
    if (!run.context.markup.empty()) final = co_await validated(validator, run.context.markup);
    const bool good = final && (final->valid() || final->warningsOnly());
    std::size_t failedSteps = 0;
    for (const AgentStep& step : run.steps) {
        if (step.kind == StepKind::tool && !step.ok) ++failedSteps;
    }

    std::string sentence;
    bool ok = good;
    if (!generates) {
        ok = failedSteps == 0;
        sentence = ok ? "Plan ready: " + joinTexts(names, " → ") +
                            ". Build, upload and credential steps run from Deploy & Credentials."
                      : std::to_string(failedSteps) + " step(s) need attention before shipping.";
    } else if (good && final->warningsOnly()) {
        sentence = "Built RYX with " + std::to_string(final->problems().size()) +
                   " warning(s) left: " + joinTexts(final->problems(), "; ", 3) + ".";
    } else if (good) {
        const auto& report = run.context.disclosures;
        std::string capabilities = "no gated capabilities";
        if (report && !report->isEmpty()) {
            std::vector<std::string> titles;
            for (const auto& match : report->capabilities) titles.push_back(match.disclosure.title);
            capabilities = "capabilities: " + joinTexts(titles, ", ");
        }
        sentence = "Built valid RYX; " + capabilities + ".";
    } else if (!run.context.markup.empty()) {
        sentence = "Could not produce valid RYX — left the best attempt for manual fixing.";
    } else {
        sentence = "The writer produced no RYX: " + writerStop(run.steps) + ".";
    }
    run.emit(stepOf(StepKind::review, "Review", sentence, ok));

    AgentRun out;
    out.steps = std::move(run.steps);
    out.text = std::move(run.context.markup);
    out.ok = ok;
    out.summary = std::move(sentence);
    out.source = PlanSource::heuristic;
    co_return out;
}

base::Task<void> RyxAgent::checkAndRepair(Run& run, const std::string& prompt, const RyxValidator& validator) const {
    const auto found = tools_.find(kGenerate);
    if (found == tools_.end() || !found->second) co_return;
    const AgentTool& generate = *found->second;
    std::optional<std::string> bestText;
    std::optional<RyxValidationResult> bestResult;
    const auto keepBest = [&run, &bestText, &bestResult] {
        if (!bestText || run.context.markup == *bestText) return;
        run.emit(stepOf(StepKind::repair, "repair",
                        "kept an earlier attempt: " + std::to_string(bestResult->problems().size()) +
                            " problem(s) instead of more",
                        bestResult->valid() || bestResult->warningsOnly()));
        run.context.markup = *bestText;
    };

    for (int i = 0; i <= 2;) {
        RyxValidationResult result = co_await validated(validator, run.context.markup);
        if (!bestResult || score(result) < score(*bestResult)) {
            bestText = run.context.markup;
            bestResult = result;
        }
        const std::string detail = result.valid() ? std::string("RYX is valid and preserves the rest of the file")
                                                  : "invalid — " + joinTexts(result.problems(), "; ");
        run.emit(stepOf(StepKind::check, "check", detail, result.valid(), result.problems()));
        if (result.valid()) break;
        if (i == 2) {
            keepBest();
            const std::string ending =
                bestResult->warningsOnly()
                    ? "kept with " + std::to_string(bestResult->problems().size()) + " warning(s) after " +
                          std::to_string(kRepairLimit) + " repair attempt(s)"
                    : "did not converge after " + std::to_string(kRepairLimit) + " repair attempt(s)";
            run.emit(stepOf(StepKind::repair, "repair", ending, bestResult->warningsOnly()));
            break;
        }
        const std::string previous = run.context.markup;
        const std::string description = prompt + "\n\nThe previous RYX was invalid (" +
                                        joinTexts(result.problems(), "; ") + "). Here is what was produced:\n" +
                                        previous + "\n\nReturn corrected RYX only.";
        ToolResult regenerated =
            co_await runTool(generate, generateArguments(description, i == 0 ? 0.6 : 0.9), run.context);
        if (result.warningsOnly() && regenerated.ok) {
            // A regeneration never replaces a warnings-only attempt with one that has errors.
            RyxValidationResult fresh = co_await validated(validator, run.context.markup);
            if (fresh.isFailed()) run.context.markup = previous;
        }
        run.emit(stepOf(StepKind::repair, "repair",
                        regenerated.ok ? std::string("regenerated RYX after validator feedback") : regenerated.message,
                        regenerated.ok));
        ++i;
        if (!regenerated.ok) {
            keepBest();
            break;
        }
    }
}

base::Task<void> RyxAgent::escalate(Run& run, const std::string& prompt, const RyxValidator& validator) const {
    if (!escalation_.isAvailable()) co_return;
    std::optional<RyxValidationResult> earlier;
    if (!run.context.markup.empty()) earlier = co_await validated(validator, run.context.markup);
    if (earlier && earlier->valid()) co_return;
    std::string request = prompt;
    if (earlier && !earlier->problems().empty()) {
        request += "\n\nA first attempt still has these problems: " + joinTexts(earlier->problems(), "; ") +
                   ". Here it is:\n" + run.context.markup + "\n\nReturn the corrected full RYX only.";
    }
    RyxGeneration generation;
    EmbeddedRyxGenerator escalation = escalation_;
    try {
        generation = co_await escalation.generate(std::move(request), 0.3);
    } catch (const std::exception&) {
        co_return;
    }
    if (!generation.ok) co_return;
    std::string candidate = autoFixRyx(generation.text).second;
    RyxValidationResult result = co_await validated(validator, candidate);
    const bool better =
        result.valid() || (result.warningsOnly() &&
                           (!earlier || earlier->isFailed() || result.problems().size() < earlier->problems().size()));
    std::string detail = "the bigger model did no better; kept the specialist's attempt";
    if (better) {
        detail = result.valid()
                     ? std::string("the bigger model got it right")
                     : "the bigger model did better (" + std::to_string(result.problems().size()) + " warning(s))";
    }
    run.emit(stepOf(StepKind::repair, "escalate", detail, better));
    if (better) run.context.markup = std::move(candidate);
}

} // namespace corvane
