#pragma once

// A ProcessRunner for tests: records every command line and answers from a table (a command that
// is not in it cannot start: exit code 127).

#include "talvo_core/src/project/process_runner.h"

#include <map>
#include <string>
#include <vector>

namespace talvo_core::testing {

class FakeProcessRunner final : public ProcessRunner {
public:
    /// The answer to the command line `program` + " " + the arguments joined by blanks.
    std::map<std::string, ProcessRunResult> answers;
    std::vector<std::string> commands;

    base::Task<ProcessRunResult> run(std::string program, std::vector<std::string> arguments,
                                     ProcessOptions = {}) override {
        std::string line = commandLine(program, arguments);
        commands.push_back(line);
        auto found = answers.find(line);
        co_return found != answers.end() ? found->second
                                         : ProcessRunResult{kCannotStartExitCode, "", "No such file or directory"};
    }
    ProcessHandle start(std::string program, std::vector<std::string> arguments, ProcessOptions = {}) override {
        std::string line = commandLine(program, arguments);
        commands.push_back(line);
        auto found = answers.find(line);
        if (found == answers.end()) throw base::Exception("Could not start " + program + ".");
        return ProcessHandle::finished({found->second.standardOutput}, found->second.exitCode);
    }

private:
    static std::string commandLine(const std::string& program, const std::vector<std::string>& arguments) {
        std::string line = program;
        for (const auto& argument : arguments) line += " " + argument;
        return line;
    }
};

} // namespace talvo_core::testing
