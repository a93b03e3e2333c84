#pragma once

// ProcessRunner: how every outside program is run (waiting for its end with the whole output) or
// started (a live stream of output lines and the exit code later). `SystemProcessRunner` is the real
// one; code that starts programs takes a `ProcessRunner&` so that tests can hand it a fake. Programs
// are always an argument vector, never a shell text, and every start passes `ProcessGuard` first.
// The system runner starts them with posix_spawn, with no copy of this (large) process, their three
// standard streams on pipes and, under a time limit, in a process group of their own.
// `findOnPath` searches PATH for a program.

#include "base/clock.h"
#include "base/task.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

/// Exit code of a program that could not be started.
inline constexpr int kCannotStartExitCode = 127;
/// Exit code of a program stopped at its time limit.
inline constexpr int kTimedOutExitCode = 124;

struct ProcessRunResult {
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;

    /// Standard output and standard error, each left out when it is only white space, joined by a
    /// line feed; neither is trimmed.
    std::string output() const;
};

struct ProcessLine {
    std::string line; // without its line ending
    bool operator==(const ProcessLine&) const = default;
};

struct ProcessOptions {
    std::optional<std::string> workingFolder;       // none: the program's current folder
    std::map<std::string, std::string> environment; // added to the inherited environment
    std::optional<base::Duration> timeLimit;        // killed with its group after it, exit code 124
    std::optional<std::string> standardInput;       // written to the program's standard input, then closed
    bool rawOutput = false; // `run` gives both outputs byte for byte (a file's bytes), not made valid UTF-8
};

/// A started program: its output lines, both streams interleaved as they arrive, and its exit code.
class ProcessHandle {
public:
    struct State;
    explicit ProcessHandle(std::shared_ptr<State> state);
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&&) noexcept;
    ProcessHandle& operator=(ProcessHandle&&) noexcept;

    /// A handle whose program has already written `lines` and ended with `exitCode`, for fakes.
    static ProcessHandle finished(std::vector<std::string> lines, int exitCode);

    /// The next line, or none once both streams have ended.
    base::Task<std::optional<ProcessLine>> nextLine();
    /// The exit code, once the program has ended.
    base::Task<int> exitCode();

    /// The writer's side, for runners: lines go to the reader in order.
    void pushLine(std::string line);
    void closeLines();
    void exited(int exitCode);

private:
    std::shared_ptr<State> state_;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner();

    /// Runs `program` to its end and gives its exit code and both outputs (malformed UTF-8 becomes
    /// U+FFFD unless `ProcessOptions::rawOutput`). A program that cannot be started gives exit code 127 with the reason
    /// as its standard error; the guard's refusal (`ProcessGuardError`) reaches the caller.
    virtual base::Task<ProcessRunResult> run(std::string program, std::vector<std::string> arguments,
                                             ProcessOptions options = {}) = 0;
    /// Starts `program` and answers at once; a failure to start throws.
    virtual ProcessHandle start(std::string program, std::vector<std::string> arguments,
                                ProcessOptions options = {}) = 0;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    base::Task<ProcessRunResult> run(std::string program, std::vector<std::string> arguments,
                                     ProcessOptions options = {}) override;
    ProcessHandle start(std::string program, std::vector<std::string> arguments, ProcessOptions options = {}) override;
};

/// The first PATH entry (else Path) holding a file `name`, joined with it; empty entries are
/// skipped, and an entry that cannot be tested counts as not holding it.
std::optional<std::string> findOnPath(const std::string& name);

} // namespace talvo_core
