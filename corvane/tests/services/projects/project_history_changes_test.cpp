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

TEST(ProjectHistoryChanges, ACommitReadOnceIsAnsweredWithoutGitAndAFailedReadIsNotKept) {
    CoreTempFolder project;
    ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    project.write("home.ryx", "<p>One</p>\n");
    auto first = base::runTask(history.record("Opened", {"home.ryx"}));
    project.write("home.ryx", "<p>Two</p>\n");
    auto second = base::runTask(history.record("Edited", {"home.ryx"}));
    ASSERT_TRUE(first && second);

    const auto once = base::runTask(ProjectHistoryChanges::changes(history, second->hash));
    const std::size_t runs = history.gitRuns();
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, second->hash)), once);
    EXPECT_EQ(history.gitRuns(), runs) << "the second read asks git nothing";
    // A name that is not a full commit id may move: it is read again every time.
    (void)base::runTask(ProjectHistoryChanges::changes(history, "HEAD"));
    EXPECT_GT(history.gitRuns(), runs);

    // A store git cannot read (locked, damaged) gives nothing, and nothing is kept of it.
    ProjectHistory broken(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>(),
                          "/nonexistent/git");
    EXPECT_TRUE(base::runTask(ProjectHistoryChanges::changes(broken, first->hash)).empty());
    EXPECT_EQ(broken.store().changesCache().size(), 0u);
}

TEST(ChangesCache, KeepsTheMostRecentlyUsedWithinItsBytes) {
    corvane::ChangesCache cache;
    auto texts = [](std::size_t bytes) {
        return std::make_shared<const std::vector<FileChange>>(
            std::vector<FileChange>{{"a.ryx", ChangeKind::edited, std::string(bytes, 'x'), ""}});
    };
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd');
    const std::size_t third = corvane::ChangesCache::kByteBudget / 3;
    cache.put(a, texts(third));
    cache.put(b, texts(third));
    ASSERT_NE(cache.find(a), nullptr); // a is now the most recently used
    cache.put(c, texts(third));        // past the budget: b, the least recently used, goes
    EXPECT_NE(cache.find(a), nullptr);
    EXPECT_EQ(cache.find(b), nullptr);
    EXPECT_NE(cache.find(c), nullptr);
    EXPECT_LE(cache.bytes(), corvane::ChangesCache::kByteBudget);
    cache.put(d, texts(corvane::ChangesCache::kByteBudget)); // alone past the budget: not kept
    EXPECT_EQ(cache.find(d), nullptr);
    EXPECT_EQ(cache.size(), 2u);

    struct Row {
        std::string name;
        bool id;
    };
    const Row rows[] = {{a, true},
                        {std::string(64, 'f'), true},
                        {"HEAD", false},
                        {std::string(40, 'A'), false},
                        {std::string(39, 'a'), false},
                        {a + "^", false}};
    for (const Row& row : rows) EXPECT_EQ(corvane::ChangesCache::isCommitId(row.name), row.id) << row.name;

    corvane::ChangesCache many;
    for (std::size_t i = 0; i <= corvane::ChangesCache::kMostEntries; ++i) {
        std::string name = std::to_string(i);
        many.put(std::string(40 - name.size(), '0') + name, texts(1));
    }
    EXPECT_EQ(many.size(), corvane::ChangesCache::kMostEntries);
}

} // namespace
