#pragma once

// Starting outside programs: GIO subprocesses from an argument vector, never a shell string.

#include "base/task.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace base {

struct ProcessResult {
    int exitCode = -1;  // the exit status; -1 when the program ended by a signal
    std::string output; // standard output
    std::string errors; // standard error
};

struct ProcessOptions {
    std::optional<std::string> workingDirectory;
    std::map<std::string, std::string> environment; // added to (and overriding) the inherited one
    std::optional<std::string> input;               // written to standard input, then closed
};

/// Runs `argv[0]` (looked up on PATH) with the rest as its arguments and waits for it to end.
/// Fails only when the program cannot be started ("Could not start git: …").
Task<ProcessResult> runProcess(std::vector<std::string> argv, ProcessOptions options = {});

} // namespace base
