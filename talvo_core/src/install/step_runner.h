#pragma once

// The steps of a long operation (an install, a store build, an upload) and the runner that drives
// them: it marks steps running, done, failed or skipped, reports each change, echoes every command
// as "$ program arguments" and streams the command's output lines to the log.

#include "base/task.h"
#include "talvo_core/src/project/process_runner.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

enum class StepState { pending, running, success, failed, skipped };

/// "pending", "running", "success", "failed", "skipped": the state's name as logs show it.
std::string_view stepStateName(StepState state);

struct BuildStep {
    std::string id;
    std::string title;
    StepState state = StepState::pending;
};

using LogCallback = std::function<void(const ProcessLine&)>;
using StepCallback = std::function<void(const BuildStep&)>;

/// Why an operation stopped: the failed step's id and the sentence for the user.
struct StepFailure {
    std::string step;
    std::string reason;
};

/// How long one command may take unless its caller says otherwise.
inline constexpr auto kStepCommandTime = std::chrono::minutes(10);

class StepRunner {
public:
    struct Options {
        ProcessOptions process;                 // working folder and environment of every `run`
        std::optional<std::string> onlyProgram; // `run` always starts this program (the upload's xcrun)
        bool collectOutput = false;             // keeps every output line, each with "\n"
        base::Duration timeLimit = kStepCommandTime;
    };

    StepRunner(ProcessRunner& runner, std::vector<BuildStep> steps, LogCallback log, StepCallback step,
               Options options);
    StepRunner(ProcessRunner& runner, std::vector<BuildStep> steps, LogCallback log, StepCallback step)
        : StepRunner(runner, std::move(steps), std::move(log), std::move(step), Options()) {}

    /// The first step of that id becomes running. An id that is not in the list throws.
    BuildStep& begin(std::string_view id);
    void log(const std::string& text) const;
    void done(BuildStep& step) const;
    /// The step fails and the reason is logged.
    StepFailure fail(BuildStep& step, std::string reason) const;
    /// The "sign" step is skipped.
    void skip();

    /// Echoes and runs the program with its output streamed to the log; true on exit code 0.
    base::Task<bool> run(std::string program, std::vector<std::string> arguments);
    /// As `run`, with `environment` added to the options' environment for this command alone (its
    /// values are never echoed).
    base::Task<bool> run(std::string program, std::vector<std::string> arguments,
                         std::map<std::string, std::string> environment);
    /// Echoes and runs the program to its end; its non-blank output lines go to the log.
    base::Task<ProcessRunResult> capture(std::string program, std::vector<std::string> arguments);

    const std::vector<BuildStep>& steps() const { return steps_; }
    const std::string& collected() const { return collected_; }

private:
    void echo(const std::string& program, const std::vector<std::string>& arguments) const;
    void emit(const std::string& line);
    ProcessRunner& runner_;
    std::vector<BuildStep> steps_;
    LogCallback log_;
    StepCallback step_;
    Options options_;
    std::string collected_;
};

} // namespace talvo_core
