#include "corvane/services/projects/project_history_changes.h"

#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using corvane::ChangeKind;
using corvane::FileChange;
using corvane::ProjectHistory;
using corvane::ProjectHistoryChanges;
using CoreTempFolder = talvo_core::testing::TempFolder;

TEST(ProjectHistoryChanges, ListTheFilesOfASnapshotWithTheirTextsBeforeAndAfter) {
    CoreTempFolder project;
    ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    EXPECT_TRUE(base::runTask(ProjectHistoryChanges::changes(history, "HEAD")).empty()); // no store yet
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, "HEAD", "home.ryx")), "");

    project.write("home.ryx", "<p>One</p>\n");
    project.write("pages/caf\xC3\xA9.ryx", "<p>Caf\xC3\xA9</p>");
    auto first = base::runTask(history.record("Opened", {"home.ryx", "pages/caf\xC3\xA9.ryx"}));
    project.write("home.ryx", "<p>Two</p>\n");
    std::filesystem::remove(project / "pages/caf\xC3\xA9.ryx");
    auto second = base::runTask(history.record("Edited", {"home.ryx", "pages/caf\xC3\xA9.ryx"}));
    ASSERT_TRUE(first && second);

    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, first->hash)),
              (std::vector<FileChange>{{"home.ryx", ChangeKind::added, "", "<p>One</p>\n"},
                                       {"pages/caf\xC3\xA9.ryx", ChangeKind::added, "", "<p>Caf\xC3\xA9</p>"}}));
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, second->hash)),
              (std::vector<FileChange>{{"home.ryx", ChangeKind::edited, "<p>One</p>\n", "<p>Two</p>\n"},
                                       {"pages/caf\xC3\xA9.ryx", ChangeKind::removed, "<p>Caf\xC3\xA9</p>", ""}}));
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, first->hash, "home.ryx")), "<p>One</p>\n");
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, second->hash, "pages/caf\xC3\xA9.ryx")), "");
    EXPECT_TRUE(base::runTask(ProjectHistoryChanges::changes(history, "no-such-commit")).empty());
}

} // namespace
