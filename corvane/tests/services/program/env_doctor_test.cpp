#include "corvane/services/program/env_doctor.h"

#include "base/task.h"
#include "talvo_core/tests/tools/fake_process_runner.h"

#include <gtest/gtest.h>

namespace {

using corvane::EnvDoctor;
using corvane::ToolCheck;
using corvane::ToolStatus;
using talvo_core::ProcessRunResult;

const char* kJavaHint =
    "Install a JDK 17+ (`sudo apt install openjdk-17-jdk` or `sudo dnf install java-17-openjdk-devel`).";

std::vector<ToolCheck> check(talvo_core::testing::FakeProcessRunner& runner) {
    EnvDoctor doctor(runner, [] { return std::string("/jdk/bin/java"); });
    return base::runTask(doctor.check());
}

TEST(EnvDoctor, ReportsEachToolPresentMissingOrFailing) {
    struct Case {
        const char* label;
        std::optional<ProcessRunResult> java;
        std::optional<ProcessRunResult> git;
        ToolCheck javaRow;
        ToolCheck gitRow;
    };
    const ToolCheck javaOk{"Java (JDK)",   "Signs the Google Play build and makes its upload key.",
                           ToolStatus::ok, kJavaHint,
                           "17.0.2",       std::nullopt};
    const ToolCheck gitOk{"Git",          "Keeps each app's history, so Undo and Restore work across saves.",
                          ToolStatus::ok, "`sudo apt install git` or `sudo dnf install git`.",
                          "2.43.0",       std::nullopt};
    auto with = [](ToolCheck row, ToolStatus status, std::optional<std::string> version,
                   std::optional<std::string> detail) {
        row.status = status;
        row.version = std::move(version);
        row.detail = std::move(detail);
        return row;
    };
    const std::vector<Case> cases = {
        {"both present", ProcessRunResult{0, "", "openjdk version \"17.0.2\" 2022-01-18\nOpenJDK Runtime Environment"},
         ProcessRunResult{0, "git version 2.43.0.windows.1\n", ""}, javaOk, gitOk},
        {"no java, git still checked", std::nullopt, ProcessRunResult{0, "git version 2.43.0\n", ""},
         with(javaOk, ToolStatus::missing, std::nullopt, "Not found on PATH."), gitOk},
        {"java fails", ProcessRunResult{1, "", "  \nError: could not open `/jdk/lib/jvm.cfg'\nsecond line\n"},
         ProcessRunResult{0, "", ""},
         with(javaOk, ToolStatus::error, std::nullopt, "Error: could not open `/jdk/lib/jvm.cfg'"),
         with(gitOk, ToolStatus::ok, std::nullopt, std::nullopt)},
        {"fails without output", ProcessRunResult{2, "", ""}, std::nullopt,
         with(javaOk, ToolStatus::error, std::nullopt, std::nullopt),
         with(gitOk, ToolStatus::missing, std::nullopt, "Not found on PATH.")},
        {"a version despite a failing exit", ProcessRunResult{3, "java version 1.8.0_292", ""}, std::nullopt,
         with(javaOk, ToolStatus::ok, "1.8.0", std::nullopt),
         with(gitOk, ToolStatus::missing, std::nullopt, "Not found on PATH.")},
    };
    for (const auto& c : cases) {
        talvo_core::testing::FakeProcessRunner runner;
        if (c.java) runner.answers["/jdk/bin/java -version"] = *c.java;
        if (c.git) runner.answers["git --version"] = *c.git;
        auto rows = check(runner);
        ASSERT_EQ(rows.size(), 2u) << c.label;
        EXPECT_EQ(rows[0], c.javaRow) << c.label;
        EXPECT_EQ(rows[1], c.gitRow) << c.label;
        EXPECT_EQ(runner.commands, (std::vector<std::string>{"/jdk/bin/java -version", "git --version"})) << c.label;
    }
}

TEST(EnvDoctor, FirstLine) {
    EXPECT_EQ(EnvDoctor::firstLine("  one\ntwo  "), "one");
    EXPECT_EQ(EnvDoctor::firstLine(" \n\t "), std::nullopt);
}

} // namespace
