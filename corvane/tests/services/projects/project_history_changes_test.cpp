/*
 * Checks what a project's history reports about a recorded version: which files it changed, with
 * their texts before and after, and the content of one file at that version. Most tests record
 * versions of a temporary project with real git, then ask ProjectHistoryChanges about the returned
 * hashes. The cache that spares repeated git runs is tested both through a history and alone.
 * Other tests alter the store behind the history's back, with a merge, a lock, damage or no git to
 * run, and check that reads stay calm and that a failed save explains itself.
 */
#include "corvane/services/projects/project_history_changes.h"

#include "base/files.h"
#include "base/tests/scoped_env.h"
#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace {

using corvane::ChangeKind;
using corvane::FileChange;
using corvane::ProjectHistory;
using corvane::ProjectHistoryChanges;
using CoreTempFolder = talvo_core::testing::TempFolder;

TEST(ProjectHistoryChanges, ListTheFilesOfASnapshotWithTheirTextsBeforeAndAfter) {
    CoreTempFolder project;
    ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    // Asking before the first record must not fail: with no store there are simply no changes and
    // an empty text.
    EXPECT_TRUE(base::runTask(ProjectHistoryChanges::changes(history, "HEAD")).empty()); // no store yet
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, "HEAD", "home.ryx")), "");

    project.write("home.ryx", "<p>One</p>\n");
    project.write("pages/caf\xC3\xA9.ryx", "<p>Caf\xC3\xA9</p>");
    auto first = base::runTask(history.record("Opened", {"home.ryx", "pages/caf\xC3\xA9.ryx"}));
    project.write("home.ryx", "<p>Two</p>\n");
    std::filesystem::remove(project / "pages/caf\xC3\xA9.ryx");
    // The deleted file is named as well, so that its removal becomes part of this version.
    auto second = base::runTask(history.record("Edited", {"home.ryx", "pages/caf\xC3\xA9.ryx"}));
    ASSERT_TRUE(first && second);

    // The first version has nothing before it, so its files count as added with an empty text
    // before. The list is in path order.
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, first->hash)),
              (std::vector<FileChange>{{"home.ryx", ChangeKind::added, "", "<p>One</p>\n"},
                                       {"pages/caf\xC3\xA9.ryx", ChangeKind::added, "", "<p>Caf\xC3\xA9</p>"}}));
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, second->hash)),
              (std::vector<FileChange>{{"home.ryx", ChangeKind::edited, "<p>One</p>\n", "<p>Two</p>\n"},
                                       {"pages/caf\xC3\xA9.ryx", ChangeKind::removed, "<p>Caf\xC3\xA9</p>", ""}}));
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, first->hash, "home.ryx")), "<p>One</p>\n");
    // A file that the version no longer has reads as an empty text, the same answer as for a
    // history without a store.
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

    // Reading a full commit id fills the cache. A commit's content cannot change under its id, so
    // the answer can be kept without ever going stale.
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
    // The id is a full one and would qualify for the cache, so the empty cache below shows that
    // the failure itself was not stored. Otherwise one bad moment would hide the changes for as
    // long as the history lives.
    EXPECT_TRUE(base::runTask(ProjectHistoryChanges::changes(broken, first->hash)).empty());
    EXPECT_EQ(broken.store().changesCache().size(), 0u);
}

TEST(ChangesCache, KeepsTheMostRecentlyUsedWithinItsBytes) {
    corvane::ChangesCache cache;
    // Makes an entry whose weight is set by the length of one text.
    auto texts = [](std::size_t bytes) {
        return std::make_shared<const std::vector<FileChange>>(
            std::vector<FileChange>{{"a.ryx", ChangeKind::edited, std::string(bytes, 'x'), ""}});
    };
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd');
    // Three texts of this length add up to no more than the budget, so it is what the cache counts
    // besides them that tips the third one over.
    const std::size_t third = corvane::ChangesCache::kByteBudget / 3;
    cache.put(a, texts(third));
    cache.put(b, texts(third));
    // This lookup is a step of the test and not just a check: without it, a would be the oldest
    // and would go in place of b.
    ASSERT_NE(cache.find(a), nullptr); // a is now the most recently used
    cache.put(c, texts(third));        // past the budget: b, the least recently used, goes
    EXPECT_NE(cache.find(a), nullptr);
    EXPECT_EQ(cache.find(b), nullptr);
    EXPECT_NE(cache.find(c), nullptr);
    EXPECT_LE(cache.bytes(), corvane::ChangesCache::kByteBudget);
    cache.put(d, texts(corvane::ChangesCache::kByteBudget)); // alone past the budget: not kept
    EXPECT_EQ(cache.find(d), nullptr);
    // Refusing d must not push out others first: a and c are still there.
    EXPECT_EQ(cache.size(), 2u);

    struct Row {
        std::string name;
        bool id;
    };
    // An id is 40 or 64 lower-case hex digits. Capitals, 39 digits or a suffix such as "^" make it
    // a name that has to be resolved again.
    const Row rows[] = {{a, true},
                        {std::string(64, 'f'), true},
                        {"HEAD", false},
                        {std::string(40, 'A'), false},
                        {std::string(39, 'a'), false},
                        {a + "^", false}};
    for (const Row& row : rows) EXPECT_EQ(corvane::ChangesCache::isCommitId(row.name), row.id) << row.name;

    corvane::ChangesCache many;
    // Runs one past the limit, with distinct keys padded to 40 digits and texts of one byte, so
    // that the number of entries is what forces one out.
    for (std::size_t i = 0; i <= corvane::ChangesCache::kMostEntries; ++i) {
        std::string name = std::to_string(i);
        many.put(std::string(40 - name.size(), '0') + name, texts(1));
    }
    EXPECT_EQ(many.size(), corvane::ChangesCache::kMostEntries);
}

// Runs git on the history's store and returns what it printed. A failure is noted with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string out(ProjectHistory& history, std::vector<std::string> arguments,
                std::map<std::string, std::string> environment = {}) {
    auto result = base::runTask(history.git(std::move(arguments), std::move(environment)));
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // Git ends an id with a newline. It has to go, since the callers pass the result on as an
    // argument of the next command.
    std::string text = std::move(result.standardOutput);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

/// A merge made with plain git on top of the newest version: its own side line and `merged` as the
/// text of `path`.
void mergeFromOutside(CoreTempFolder& project, ProjectHistory& history, const std::string& path,
                      const std::string& merged) {
    // The merge is put together from git's low-level commands, so no branch is checked out and the
    // history's own recording code takes no part in it.
    const std::string tip = out(history, {"rev-parse", ProjectHistory::kMainRef});
    const std::string first = out(history, {"rev-list", "--max-parents=0", tip});
    // commit-tree needs an author, and the machine running the test may have none configured.
    // These options belong before the git command, which is why run() puts them in front.
    const std::vector<std::string> who = {"-c", "user.name=Someone", "-c", "user.email=someone@example.com"};
    auto run = [&](std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
        std::vector<std::string> all = who;
        all.insert(all.end(), arguments.begin(), arguments.end());
        return out(history, std::move(all), std::move(environment));
    };
    // The side commit reuses the first version's tree, so it changes no file; it exists to give
    // the merge a second parent.
    const std::string side = run({"commit-tree", first + "^{tree}", "-p", first, "-m", "Side work"});
    project.write(path, merged);
    // A separate index file keeps the history's own index out of this.
    const std::map<std::string, std::string> index = {{"GIT_INDEX_FILE", project / "outside-index"}};
    // Loading the newest version first keeps its other files in the merge; starting from an empty
    // index, the tree would hold nothing but path.
    run({"read-tree", tip}, index);
    run({"add", "--", path}, index);
    const std::string tree = run({"write-tree"}, index);
    // The order of the parents matters: the newest version comes first, which makes it the main
    // line that the timeline and undo follow, and the side commit second.
    const std::string merge = run({"commit-tree", tree, "-p", tip, "-p", side, "-m", "Merge branch 'side'"});
    // Both references have to move. With the main one alone, the current position would stay on
    // the version before the merge.
    run({"update-ref", ProjectHistory::kMainRef, merge});
    run({"update-ref", ProjectHistory::kPositionRef, merge});
    std::filesystem::remove(project / "outside-index");
}

TEST(ProjectHistoryChanges, BadInputShowsTheFilesDiffOrNothingAndNeverHangs) {
    std::string big;
    for (int i = 0; big.size() < (20u << 20); ++i) big += "<p>Line " + std::to_string(i) + " of a very long page</p>\n";
    std::string bigEdited = big;
    // Four characters are replaced by four others in the middle, so both versions have the same
    // size and differ deep inside the text.
    bigEdited.replace(bigEdited.size() / 2, 4, "<b>>");
    using Spoil = std::function<void(CoreTempFolder&, ProjectHistory&)>;
    struct Row {
        std::string name;
        std::string path;
        std::string before, after;
        Spoil spoil;         // what happens to the store once both versions are recorded
        std::size_t entries; // the timeline's length then; 0: the empty state
        std::string newest;  // the text of `path` the newest version shows; empty with no timeline
        std::string reason;  // how a later save's failure begins; "-": that save gets its version
    };
    const Spoil merge = [](CoreTempFolder& project, ProjectHistory& history) {
        mergeFromOutside(project, history, "home.ryx", "<p>Merged</p>\n");
    };
    // index.lock is the file git itself creates while it changes the index. Reading versions does
    // not need the index, so the timeline still shows both, but a save cannot go through.
    const Spoil lock = [](CoreTempFolder&, ProjectHistory& history) {
        EXPECT_TRUE(base::writeFile(history.gitDir() + "/index.lock", "").ok());
    };
    // Without a valid HEAD git no longer takes the folder for a repository, so reads fail along
    // with saves and the timeline is empty.
    const Spoil damage = [](CoreTempFolder&, ProjectHistory& history) {
        EXPECT_TRUE(base::writeFile(history.gitDir() + "/HEAD", "not a reference\n").ok());
    };
    // An empty function, like the {} in other rows, so the test below skips the call.
    const Spoil noGit = nullptr; // the reads run with an empty PATH
    // The names with blanks, quotes, an arrow, a backslash, a tab or non-ASCII letters are ones
    // that git quotes in its usual listings or that resemble its notation for a rename. The path
    // has to come back exactly as it was written.
    const std::vector<Row> rows = {
        {"20 MB", "big.ryx", big, bigEdited, {}, 2, bigEdited, "-"},
        {"blanks", "my page .ryx", "<p>A</p>", "<p>B</p>", {}, 2, "<p>B</p>", "-"},
        {"quotes", "say \"hi\" 'there'.ryx", "<p>A</p>", "<p>B</p>", {}, 2, "<p>B</p>", "-"},
        {"arrow", "a -> b.ryx", "<p>A</p>", "<p>B</p>", {}, 2, "<p>B</p>", "-"},
        {"backslash and tab", "back\\slash\ttab.ryx", "<p>A</p>", "<p>B</p>", {}, 2, "<p>B</p>", "-"},
        {"non-ASCII", "pages/caf\xC3\xA9 \xE2\x98\x95.ryx", "<p>A</p>", "<p>B</p>", {}, 2, "<p>B</p>", "-"},
        {"merge made outside", "home.ryx", "<p>A</p>\n", "<p>B</p>\n", merge, 3, "<p>Merged</p>\n", "-"},
        {"locked by another program", "home.ryx", "<p>A</p>", "<p>B</p>", lock, 2, "<p>B</p>",
         "History is locked by another program: close it and save again, or delete "},
        {"damaged", "home.ryx", "<p>A</p>", "<p>B</p>", damage, 0, "", "History in "},
        {"git missing", "home.ryx", "<p>A</p>", "<p>B</p>", noGit, 0, "",
         "History needs git, which is not installed: "},
    };
    for (const Row& row : rows) {
        // Adds the row's name to any failure below, which would otherwise not tell which case it
        // belongs to.
        SCOPED_TRACE(row.name);
        CoreTempFolder project;
        ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
        project.write(row.path, row.before);
        ASSERT_TRUE(base::runTask(history.record("Opened", {row.path})));
        project.write(row.path, row.after);
        ASSERT_TRUE(base::runTask(history.record("Edited", {row.path})));
        if (row.spoil) row.spoil(project, history);
        // Set after both versions are recorded, because recording needs git. The optional ends
        // with the loop's turn and gives PATH back before the next row.
        std::optional<base::testing::ScopedEnv> emptyPath;
        if (row.name == "git missing") emptyPath.emplace("PATH", "");

        const auto entries = base::runTask(history.timeline());
        ASSERT_EQ(entries.size(), row.entries);
        if (!entries.empty()) {
            const auto changes = base::runTask(ProjectHistoryChanges::changes(history, entries.front().hash));
            // One change is expected for the merge as well: it is compared with its first parent,
            // where home.ryx was "<p>B</p>", and not with the side commit.
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].path, row.path);
            EXPECT_EQ(changes[0].kind, ChangeKind::edited);
            // Compared inside EXPECT_TRUE so that a mismatch prints a size and not two texts of 20
            // MB.
            EXPECT_TRUE(changes[0].after == row.newest) << changes[0].after.size() << " bytes";
            EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, entries.front().hash, row.path)),
                      row.newest);
        } else {
            EXPECT_TRUE(base::runTask(ProjectHistoryChanges::changes(history, "HEAD")).empty());
        }
        project.write(row.path, "<p>Later</p>");
        // Tries a save on the store as it now is: it must either produce a version or leave a
        // reason in lastError().
        const auto later = base::runTask(history.record("Later", {row.path}));
        EXPECT_EQ(later.has_value(), row.reason == "-");
        if (row.reason != "-") {
            const std::string reason = history.lastError().value_or("");
            EXPECT_TRUE(reason.starts_with(row.reason)) << reason;
            // One sentence of ours, never git's own lines.
            EXPECT_EQ(reason.find("fatal:"), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
    }
}

TEST(ProjectHistoryChanges, BinaryFilesAreMarkedAndTextsComeByteForByte) {
    CoreTempFolder project;
    ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    // The length is given because the bytes contain zeros, at which a plain literal would end.
    // They add up to 8 + 4 + 4 + 2 = 18.
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\x01", 18);
    // The accented letters are single bytes, which is not valid UTF-8. The file must still count
    // as text, and its bytes must come back without being replaced or converted.
    const std::string latin = "<p>caf\xE9 cr\xE8me</p>\n";
    const std::string latinEdited = "<p>caf\xE9 br\xFBl\xE9e</p>\n";
    project.write("icon.png", png);
    project.write("latin.ryx", latin);
    project.write("home.ryx", "<p>A</p>\n");
    auto first = base::runTask(history.record("Opened", {"icon.png", "latin.ryx", "home.ryx"}));
    std::string pngEdited = png;
    // Changes the last byte alone, so the picture keeps its size and its zeros and is still
    // recognized as binary.
    pngEdited.back() = '\x02';
    project.write("icon.png", pngEdited);
    project.write("latin.ryx", latinEdited);
    project.write("home.ryx", "<p>B</p>\n");
    auto second = base::runTask(history.record("Edited", {"icon.png", "latin.ryx", "home.ryx"}));
    ASSERT_TRUE(first && second);

    // For a binary file the list carries the mark and the kind of change, but leaves both texts
    // empty.
    FileChange icon{"icon.png", ChangeKind::edited, "", "", true};
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, second->hash)),
              (std::vector<FileChange>{{"home.ryx", ChangeKind::edited, "<p>A</p>\n", "<p>B</p>\n"},
                                       icon,
                                       {"latin.ryx", ChangeKind::edited, latin, latinEdited}}));
    icon.kind = ChangeKind::added;
    // Index 1 because the list is sorted: home.ryx, icon.png, latin.ryx.
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, first->hash))[1], icon);
    // The mark applies to the list of changes; asking for the file itself still returns its bytes.
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, second->hash, "icon.png")), pngEdited);
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, first->hash, "latin.ryx")), latin);
}

TEST(ProjectHistoryChanges, AMergeMadeOutsideIsOneVersionAndTheNextSaveKeepsAllItBrought) {
    CoreTempFolder project;
    ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    project.write("home.ryx", "<p>A</p>\n");
    project.write("other.ryx", "<p>Other</p>\n");
    ASSERT_TRUE(base::runTask(history.record("Opened", {"home.ryx", "other.ryx"})));
    project.write("home.ryx", "<p>B</p>\n");
    ASSERT_TRUE(base::runTask(history.record("Edited", {"home.ryx"})));
    // The merge brings another file than the one saved next.
    mergeFromOutside(project, history, "other.ryx", "<p>Merged</p>\n");

    std::vector<std::string> messages;
    // "Side work" must not appear, and "Opened", which both parents lead back to, must appear
    // once.
    for (const auto& entry : base::runTask(history.timeline())) messages.push_back(entry.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Merge branch 'side'", "Edited", "Opened"}));

    project.write("home.ryx", "<p>C</p>\n");
    // Only home.ryx is named here. The new version has to build on the merge's tree, or the merged
    // text of other.ryx would be lost from it.
    auto later = base::runTask(history.record("Later", {"home.ryx"}));
    ASSERT_TRUE(later);
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::fileAt(history, later->hash, "other.ryx")), "<p>Merged</p>\n");
    EXPECT_EQ(base::runTask(ProjectHistoryChanges::changes(history, later->hash)),
              (std::vector<FileChange>{{"home.ryx", ChangeKind::edited, "<p>B</p>\n", "<p>C</p>\n"}}));

    // Undo and redo walk the same line: back to "Opened", then forward to "Edited", not to the side.
    EXPECT_TRUE(base::runTask(history.undo()));
    EXPECT_TRUE(base::runTask(history.undo()));
    EXPECT_TRUE(base::runTask(history.undo()));
    EXPECT_TRUE(base::runTask(history.redo()));
    const auto entries = base::runTask(history.timeline());
    auto current = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.isCurrent; });
    ASSERT_NE(current, entries.end());
    EXPECT_EQ(current->message, "Edited");
    // Moving through the versions also rewrites the project's files: at "Edited" home.ryx is B
    // again, and other.ryx has its text from before the merge.
    EXPECT_EQ(base::readFile(project / "home.ryx").valueOr(""), "<p>B</p>\n");
    EXPECT_EQ(base::readFile(project / "other.ryx").valueOr(""), "<p>Other</p>\n");
}

} // namespace
