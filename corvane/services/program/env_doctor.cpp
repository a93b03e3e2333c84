#include "corvane/services/program/env_doctor.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "talvo_core/host/java_tools.h"
#include "talvo_core/src/project/process_runner.h"

#include <chrono>
#include <iterator>

namespace corvane {

namespace {

struct ToolSpec {
    const char* id;
    const char* name;
    const char* purpose;
    const char* command;
    const char* argument;
    const char* versionPattern; // group 1 is the version
    const char* fixHint;
};

constexpr auto kToolTimeLimit = std::chrono::seconds(30);

constexpr ToolSpec kTools[] = {
    {"java", "Java (JDK)", "Signs the Google Play build and makes its upload key.", "java", "-version",
     R"(version "?(\d+(?:\.\d+)*))",
     "Install a JDK 17+ (`sudo apt install openjdk-17-jdk` or `sudo dnf install java-17-openjdk-devel`)."},
    {"git", "Git", "Keeps each app's history, so Undo and Restore work across saves.", "git", "--version",
     R"((\d+\.\d+\.\d+))", "`sudo apt install git` or `sudo dnf install git`."},
};

// The row before the run: ok, without version or detail. Built outside the coroutine: GCC 12
// cannot hold a braced aggregate initializer in a coroutine frame.
ToolCheck rowFor(const ToolSpec& tool) {
    ToolCheck row;
    row.name = tool.name;
    row.purpose = tool.purpose;
    row.fixHint = tool.fixHint;
    return row;
}

} // namespace

EnvDoctor::EnvDoctor(talvo_core::ProcessRunner& runner, JavaLocator findJava)
    : runner_(runner), findJava_(findJava ? std::move(findJava) : [] { return talvo_core::findJava(); }) {}

std::optional<std::string> EnvDoctor::firstLine(const std::string& text) {
    std::string_view trimmed = base::trimAscii(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed.substr(0, trimmed.find('\n')));
}

base::Task<std::vector<ToolCheck>> EnvDoctor::check() {
    std::vector<ToolCheck> rows;
    for (std::size_t i = 0; i < std::size(kTools); ++i) rows.push_back(co_await checkTool(i));
    co_return rows;
}

base::Task<ToolCheck> EnvDoctor::checkTool(std::size_t index) {
    const ToolSpec& tool = kTools[index];
    ToolCheck row = rowFor(tool);
    const std::string program = std::string_view(tool.id) == "java" ? findJava_() : tool.command;
    talvo_core::ProcessOptions options;
    options.timeLimit = kToolTimeLimit;
    // A program that cannot be started answers exit code 127 (no shell is involved).
    talvo_core::ProcessRunResult result =
        co_await runner_.run(program, std::vector<std::string>(1, tool.argument), options);
    if (result.exitCode == talvo_core::kCannotStartExitCode) {
        row.status = ToolStatus::missing;
        row.detail = "Not found on PATH.";
        co_return row;
    }
    const std::string output = result.output();
    if (auto pattern = base::Regex::compile(tool.versionPattern); pattern.ok()) {
        if (auto match = pattern->search(output)) row.version = std::string(match->text(output, 1));
    }
    if (!row.version && result.exitCode != 0) {
        row.status = ToolStatus::error;
        row.detail = firstLine(output);
    }
    co_return row;
}

} // namespace corvane
