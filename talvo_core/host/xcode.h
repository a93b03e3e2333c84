#pragma once

// Whether Xcode is ready to build for iOS, and the advice for each way it is not. On a computer
// without Xcode the version query cannot start (exit code 127), which reads as not installed.

#include "base/task.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

class ProcessRunner;

enum class XcodeIssue { notInstalled, onlyCommandLineTools, license, firstLaunch, noIosPlatform };

struct XcodeProblem {
    XcodeIssue issue = XcodeIssue::notInstalled;

    /// The issue's sentence, and for all but `notInstalled` the command that fixes it in backquotes.
    std::string hint() const;
    /// The problem the output of `xcodebuild -version` tells of.
    static XcodeProblem ofVersionOutput(std::string_view output);
    bool operator==(const XcodeProblem&) const = default;
};

/// Asks the Xcode tools in turn; none when Xcode is ready.
base::Task<std::optional<XcodeProblem>> xcodeProblem(ProcessRunner& runner);

} // namespace talvo_core
