#include "talvo_core/host/xcode.h"

#include "base/ascii.h"
#include "talvo_core/src/project/process_runner.h"

namespace talvo_core {

std::string XcodeProblem::hint() const {
    switch (issue) {
    case XcodeIssue::notInstalled:
        return "Install Xcode from the Mac App Store, then open it once to finish setting it up.";
    case XcodeIssue::onlyCommandLineTools:
        return "Install Xcode from the Mac App Store if it isn't there, then select it: `sudo xcode-select -s "
               "/Applications/Xcode.app`";
    case XcodeIssue::license:
        return "Open Xcode once and agree, or accept it in Terminal: `sudo xcodebuild -license accept`";
    case XcodeIssue::firstLaunch:
        return "Open Xcode once to finish it, or run in Terminal: `sudo xcodebuild -runFirstLaunch`";
    case XcodeIssue::noIosPlatform:
        return "Add it in Xcode → Settings → Components, or download it in Terminal: `xcodebuild -downloadPlatform "
               "iOS`";
    }
    return {};
}

XcodeProblem XcodeProblem::ofVersionOutput(std::string_view output) {
    std::string lower = base::toLowerAscii(output);
    if (lower.find("license") != std::string::npos) return {XcodeIssue::license};
    if (lower.find("commandlinetools") != std::string::npos ||
        lower.find("command line tools instance") != std::string::npos)
        return {XcodeIssue::onlyCommandLineTools};
    return {XcodeIssue::notInstalled};
}

base::Task<std::optional<XcodeProblem>> xcodeProblem(ProcessRunner& runner) {
    // Named arguments: braced lists of literals inside co_await trip the compiler.
    const std::string xcodebuild = "xcodebuild";
    const std::vector<std::string> versionQuery = {"-version"};
    const std::vector<std::string> firstLaunchQuery = {"-checkFirstLaunchStatus"};
    const std::vector<std::string> runtimesQuery = {"simctl", "list", "runtimes"};
    ProcessRunResult version = co_await runner.run(xcodebuild, versionQuery);
    if (version.exitCode != 0) co_return XcodeProblem::ofVersionOutput(version.output());
    ProcessRunResult firstLaunch = co_await runner.run(xcodebuild, firstLaunchQuery);
    if (firstLaunch.exitCode != 0) co_return XcodeProblem{XcodeIssue::firstLaunch};
    ProcessRunResult runtimes = co_await runner.run("xcrun", runtimesQuery);
    if (runtimes.standardOutput.find("iOS") != std::string::npos) co_return std::nullopt;
    co_return XcodeProblem{XcodeIssue::noIosPlatform};
}

} // namespace talvo_core
