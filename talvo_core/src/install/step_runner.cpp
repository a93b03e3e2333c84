#include "talvo_core/src/install/step_runner.h"

#include "base/ascii.h"

namespace talvo_core {

std::string_view stepStateName(StepState state) {
    switch (state) {
    case StepState::pending: return "pending";
    case StepState::running: return "running";
    case StepState::success: return "success";
    case StepState::failed: return "failed";
    case StepState::skipped: return "skipped";
    }
    return "";
}

StepRunner::StepRunner(ProcessRunner& runner, std::vector<BuildStep> steps, LogCallback log, StepCallback step,
                       Options options)
    : runner_(runner), steps_(std::move(steps)), log_(std::move(log)), step_(std::move(step)),
      options_(std::move(options)) {}

BuildStep& StepRunner::begin(std::string_view id) {
    for (BuildStep& step : steps_) {
        if (step.id != id) continue;
        step.state = StepState::running;
        if (step_) step_(step);
        return step;
    }
    throw base::Exception("No step \"" + std::string(id) + "\" in this operation.");
}

void StepRunner::log(const std::string& text) const {
    if (log_) log_(ProcessLine{text});
}

void StepRunner::done(BuildStep& step) const {
    step.state = StepState::success;
    if (step_) step_(step);
}

StepFailure StepRunner::fail(BuildStep& step, std::string reason) const {
    step.state = StepState::failed;
    if (step_) step_(step);
    log(reason);
    return {step.id, std::move(reason)};
}

void StepRunner::skip() {
    for (BuildStep& step : steps_) {
        if (step.id != "sign") continue;
        step.state = StepState::skipped;
        if (step_) step_(step);
        return;
    }
}

void StepRunner::echo(const std::string& program, const std::vector<std::string>& arguments) const {
    std::string line = "$ " + program;
    for (const std::string& argument : arguments) line += " " + argument;
    log(line);
}

void StepRunner::emit(const std::string& line) {
    if (options_.collectOutput) collected_ += line + "\n";
    log(line);
}

base::Task<bool> StepRunner::run(std::string program, std::vector<std::string> arguments) {
    return run(std::move(program), std::move(arguments), {});
}

base::Task<bool> StepRunner::run(std::string program, std::vector<std::string> arguments,
                                 std::map<std::string, std::string> environment) {
    if (options_.onlyProgram) program = *options_.onlyProgram;
    echo(program, arguments);
    ProcessOptions process = options_.process;
    for (auto& [name, value] : environment) process.environment[name] = std::move(value);
    process.timeLimit = options_.timeLimit;
    ProcessHandle handle = runner_.start(program, std::move(arguments), std::move(process));
    while (std::optional<ProcessLine> line = co_await handle.nextLine()) emit(line->line);
    co_return co_await handle.exitCode() == 0;
}

base::Task<ProcessRunResult> StepRunner::capture(std::string program, std::vector<std::string> arguments) {
    echo(program, arguments);
    ProcessOptions process = options_.process;
    process.timeLimit = options_.timeLimit;
    ProcessRunResult result = co_await runner_.run(program, std::move(arguments), std::move(process));
    const std::string output = result.output();
    for (std::string_view line : base::splitAt(output, '\n'))
        if (!base::trimAscii(line).empty()) emit(std::string(line));
    co_return result;
}

} // namespace talvo_core
