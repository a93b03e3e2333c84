/*
 * Checks the replay that shows a project's history as if someone were typing it. opsFor turns file
 * changes into editing operations, buildReplay makes one step for each version with the oldest
 * first, and ReplayController performs the steps on timer ticks. Tests of playing put a
 * base::FakeClock in place before play(), so waits can be measured or skipped without real time
 * passing. The controller draws its random numbers from a function it is given, and passing
 * `largest` makes each wait a fixed number.
 */
#include "corvane/services/projects/replay.h"

#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using corvane::ChangeKind;
using corvane::FileChange;
using corvane::HistoryEntry;
using corvane::opsFor;
using corvane::ReplayController;
using corvane::ReplayOp;
using corvane::ReplayStep;

using Type = ReplayOp::Type;
using Delete = ReplayOp::Delete;
using MoveCaret = ReplayOp::MoveCaret;
using SwitchFile = ReplayOp::SwitchFile;
using RemoveFile = ReplayOp::RemoveFile;
using Ops = std::vector<ReplayOp>;

// An added file has empty text before the change, so all of its text is typed.
FileChange added(std::string path, std::string after) { return {std::move(path), ChangeKind::added, "", after}; }
FileChange edited(std::string path, std::string before, std::string after) {
    return {std::move(path), ChangeKind::edited, std::move(before), std::move(after)};
}
// The old text does not matter here: a removal becomes a switch to the file and a RemoveFile.
FileChange removed(std::string path) { return {std::move(path), ChangeKind::removed, "gone", ""}; }

HistoryEntry entry(std::string hash) { return HistoryEntry{std::move(hash), "Snapshot " + hash, {}, false}; }

/// Always the largest value: no rare long pause, the longest ordinary ones.
int largest(int n) { return n - 1; }

// An edit keeps what both texts share at the start: "hello world" and "hello there" agree on 6
// characters, so the caret goes to 6, 5 are deleted and "there" is typed. Offsets count UTF-16
// units: "café" and a space make 5, the emoji 2 and the next space 1, which puts the changed
// letter at 8.
TEST(Replay, OpsForCases) {
    // An element spread over lines gets both its tags first, then the caret returns to fill it.
    // For the box, the caret goes to 5, just after "<box>", and ends at 26, the length of the
    // whole text. An element on one line is typed straight through. Its closing tag is found by
    // counting nested tags of the same name, where a self-closed one does not count as open.
    struct Case {
        const char* name;
        std::vector<FileChange> changes;
        Ops expected;
    } cases[] = {
        {"a deleted file", {removed("old.ryx")}, {SwitchFile{"old.ryx"}, RemoveFile{"old.ryx"}}},
        {"plain text", {added("a.ryx", "hi there")}, {SwitchFile{"a.ryx"}, MoveCaret{0}, Type{"hi there"}}},
        {"an empty new file", {added("a.ryx", "")}, {SwitchFile{"a.ryx"}, MoveCaret{0}}},
        {"a changed word",
         {edited("a.ryx", "hello world", "hello there")},
         {SwitchFile{"a.ryx"}, MoveCaret{0}, MoveCaret{6}, Delete{5}, Type{"there"}}},
        {"offsets count UTF-16 units",
         {edited("a.ryx", "caf\xC3\xA9 \xF0\x9F\x98\x80 x", "caf\xC3\xA9 \xF0\x9F\x98\x80 y")},
         {SwitchFile{"a.ryx"}, MoveCaret{0}, MoveCaret{8}, Delete{1}, Type{"y"}}},
        {"a box holding a p on its own line",
         {added("home.ryx", "<box>\n  <p>word</p>\n</box>")},
         {SwitchFile{"home.ryx"}, MoveCaret{0}, Type{"<box>"}, Type{"\n"}, Type{"</box>"}, MoveCaret{5}, Type{"\n  "},
          Type{"<p>"}, Type{"word"}, Type{"</p>"}, MoveCaret{26}}},
        {"an element on one line, with text around it",
         {added("a.ryx", "x <b class=\"k\">bold</b> y")},
         {SwitchFile{"a.ryx"}, MoveCaret{0}, Type{"x "}, Type{"<b class=\"k\">"}, Type{"bold"}, Type{"</b>"},
          Type{" y"}}},
        {"self-closed and unclosed tags are plain text",
         {added("a.ryx", "<img src=\"a\"/><br /><div>open")},
         {SwitchFile{"a.ryx"}, MoveCaret{0}, Type{"<img src=\"a\"/><br /><div>open"}}},
        {"a nested tag of the same name, and a self-closed one inside",
         {added("a.ryx", "<box><box/><box>in</box></box>")},
         {SwitchFile{"a.ryx"}, MoveCaret{0}, Type{"<box>"}, Type{"<box/><box>in</box>"}, Type{"</box>"}}},
    };
    for (const Case& row : cases) EXPECT_EQ(opsFor(row.changes), row.expected) << row.name;
}

TEST(Replay, BuildReplayReadsTheSnapshotsOldestFirst) {
    std::vector<std::string> asked;
    // Notes the order of the requests, and names each version's file after its hash, so the
    // operations show which version they came from.
    auto changesOf = [&](const HistoryEntry& of) -> base::Task<std::vector<FileChange>> {
        asked.push_back(of.hash);
        co_return std::vector<FileChange>{added(of.hash + ".ryx", "x")};
    };
    // The versions go in newest first, as a timeline lists them, and come out oldest first.
    std::vector<ReplayStep> steps = base::runTask(corvane::buildReplay({entry("b"), entry("a")}, changesOf));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(steps[0].entry.hash, "a");
    EXPECT_EQ(steps[1].ops, opsFor({added("b.ryx", "x")}));
    EXPECT_EQ(steps[1].work(), 3u); // a switch, a caret move and one character

    // Built again with a newer version: the known commits are not read again, and take the entry
    // as the timeline gives it now.
    asked.clear();
    HistoryEntry now = entry("b");
    now.isCurrent = true;
    // The earlier steps are the last argument. They cover a and b, so only c is asked for.
    std::vector<ReplayStep> again =
        base::runTask(corvane::buildReplay({entry("c"), now, entry("a")}, changesOf, steps));
    EXPECT_EQ(asked, std::vector<std::string>{"c"});
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].ops, opsFor({added("b.ryx", "x")}));
    EXPECT_TRUE(again[1].entry.isCurrent);
}

TEST(ReplayController, AnEmptyHistoryIsDoneAndPlayEndsOnItsFirstTick) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    ReplayController replay({}, largest);
    // With no work at all the progress is defined as complete.
    EXPECT_EQ(replay.progress(), 1.0);
    EXPECT_EQ(replay.currentEntry(), nullptr);
    EXPECT_EQ(replay.shownEntry(), nullptr);
    replay.play();
    EXPECT_TRUE(replay.playing());
    // Playing starts even with nothing to show; the first tick finds the end, stops and sets no
    // further tick.
    clock.flush();
    EXPECT_FALSE(replay.playing());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// The first version adds two files and leaves about.ryx active. The second edits home.ryx, with
// characters of two and four UTF-8 bytes to expose wrong offsets, and then removes about.ryx while
// that file is the active one.
std::vector<ReplayStep> twoSnapshots() {
    return {ReplayStep{entry("1"), opsFor({added("home.ryx", "<box>\n  <p>Hi</p>\n</box>"), added("about.ryx", "A")})},
            ReplayStep{entry("2"), opsFor({edited("home.ryx", "<box>\n  <p>Hi</p>\n</box>",
                                                  "<box>\n  <p>Hello \xC3\xA9\xF0\x9F\x98\x80</p>\n</box>"),
                                           removed("about.ryx")})}};
}

TEST(ReplayController, SeekingToTheEndShowsTheNewestState) {
    ReplayController replay(twoSnapshots(), largest);
    // seek(n) shows the state after n whole versions, so 2 is the end here.
    replay.seek(2);
    EXPECT_TRUE(replay.done());
    EXPECT_EQ(replay.files(), (std::vector<std::pair<std::string, std::string>>{
                                  {"home.ryx", "<box>\n  <p>Hello \xC3\xA9\xF0\x9F\x98\x80</p>\n</box>"}}));
    EXPECT_EQ(replay.activePath(), "home.ryx"); // the removed file was active: the first remaining one is
    EXPECT_EQ(replay.previewText(), replay.activeText());
    EXPECT_EQ(replay.shownEntry()->hash, "2");
    EXPECT_EQ(replay.progress(), 1.0);

    // Going back must bring the removed about.ryx back. Between versions, shownEntry() is the one
    // whose state is visible and currentEntry() the one to be typed next.
    replay.seek(1);
    EXPECT_EQ(replay.files().size(), 2u);
    EXPECT_EQ(replay.shownEntry()->hash, "1");
    EXPECT_EQ(replay.currentEntry()->hash, "2");
}

TEST(ReplayController, PlayingTypesEverySnapshotThroughTheClock) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    // A fixed seed repeats the same draws, so a failure can be run again.
    std::mt19937 engine(7);
    ReplayController replay(twoSnapshots(),
                            [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); });
    // Jumps straight to the end, to give the files that typing one character at a time must also
    // reach.
    ReplayController newest(twoSnapshots(), largest);
    newest.finish();

    int notified = 0;
    base::ListenerHandle listening(replay, [&] { ++notified; });
    std::vector<double> progress;
    bool previewLagged = false;
    base::ListenerHandle watching(replay, [&] {
        progress.push_back(replay.progress());
        // The preview may trail the typed text while playing, but the two must be equal at the
        // end. The flag remembers whether they ever differed.
        previewLagged |= replay.previewText() != replay.activeText();
    });
    replay.play();
    // Runs tick after tick until none is pending, which ends the replay.
    clock.flush();
    EXPECT_FALSE(replay.playing());
    EXPECT_TRUE(replay.done());
    EXPECT_EQ(replay.files(), newest.files());
    EXPECT_EQ(replay.previewText(), replay.activeText());
    EXPECT_TRUE(previewLagged);
    EXPECT_GT(notified, 40);
    // Progress may stand still but never falls, not even while characters are being deleted.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
}

/// The wait until the next tick, in milliseconds.
long nextWait(const base::FakeClock& clock) {
    // Needs a pending tick, as nextDue() is dereferenced without a check.
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*clock.nextDue() - clock.now()).count());
}

// Walks through one operation of each kind. Each check reads the wait set by the tick that has
// just run.
TEST(ReplayController, WaitsFollowTheOperationAndTheSpeed) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    std::vector<ReplayStep> steps{ReplayStep{
        entry("1"), {SwitchFile{"a"}, Type{"a\n"}, MoveCaret{0}, Delete{2}, SwitchFile{"b"}, RemoveFile{"b"}}}};
    ReplayController replay(steps, largest);
    replay.play();
    clock.advance({});              // the first tick is due at once
    EXPECT_EQ(nextWait(clock), 80); // switching with no file active
    clock.advanceToNext();
    // 268 ms in all: 110 and the largest draw of 119 for starting to type, then 18 and 21 as for
    // any character with none before it.
    EXPECT_EQ(nextWait(clock), 110 + 119 + 18 + 21); // the first character, after nothing typed
    EXPECT_EQ(replay.activeText(), "a");
    EXPECT_EQ(replay.previewText(), "");
    clock.advanceToNext();
    EXPECT_EQ(nextWait(clock), 18 + 21);    // the pause follows the character typed before
    EXPECT_EQ(replay.previewText(), "a\n"); // a line feed brings the preview along at once
    // Every wait from here on is divided by 2.
    replay.setSpeed(2);
    clock.advanceToNext();          // the caret move waits nothing: the first deletion follows at once
    EXPECT_EQ(nextWait(clock), 11); // (12 + 9) / 2, to the nearest millisecond
    EXPECT_EQ(replay.activeText(), "\n");
    clock.advanceToNext();
    EXPECT_EQ(nextWait(clock), 45); // after the last character deleted: 90 whatever the draw, halved
    EXPECT_EQ(replay.activeText(), "");
    clock.advanceToNext();
    EXPECT_EQ(nextWait(clock), 260); // switching to another file: 520 halved
    clock.advanceToNext();
    // 400 halved. The removed file was active, so the remaining one takes its place.
    EXPECT_EQ(nextWait(clock), 200); // a removal
    EXPECT_EQ(replay.activePath(), "a");
    EXPECT_EQ(replay.shownEntry()->hash, "1");
    clock.flush();
    EXPECT_TRUE(replay.done());
    EXPECT_FALSE(replay.playing());
}

TEST(ReplayController, HumanDelaysAddUpByCharacter) {
    struct Case {
        std::optional<char32_t> c;
        int expected;
    } cases[] = {{std::nullopt, 18 + 21}, {U'a', 18 + 21},      {U'\n', 18 + 21 + 140 + 89}, {U' ', 18 + 21 + 20},
                 {U'>', 18 + 21 + 40},    {U'"', 18 + 21 + 40}, {U';', 18 + 21 + 40}};
    // The draws add up: a line feed costs 18 + 21 as usual, then 140 + 89 more, 268 ms in all. A
    // space adds 20 and the listed punctuation 40.
    for (const Case& row : cases) EXPECT_EQ(ReplayController::humanDelayMs(row.c, largest), row.expected);
    // A draw of 0 selects the long pause and also adds nothing to the base of 18, which gives 138.
    // `largest` avoids that pause because it returns the top of the range.
    EXPECT_EQ(ReplayController::humanDelayMs(U'a', [](int) { return 0; }), 18 + 120); // the rare long pause
}

TEST(ReplayController, PausingKeepsThePlaceAndPlayingAfterTheEndStartsAgain) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    ReplayController replay(twoSnapshots(), largest);
    replay.play();
    for (int i = 0; i < 5; ++i) clock.advanceToNext();
    // Pausing must cancel the tick already set, or the replay would move on once more.
    replay.toggle();
    EXPECT_FALSE(replay.playing());
    EXPECT_EQ(clock.pendingCount(), 0u);
    const std::size_t op = replay.opIndex();
    const double progress = replay.progress();
    EXPECT_GT(progress, 0.0);
    EXPECT_EQ(replay.shownEntry()->hash, "1");

    replay.toggle();
    clock.advanceToNext();
    // The place is an operation and a character within it. One tick may move only the second, so
    // both are added.
    EXPECT_GT(replay.opIndex() + replay.charIndex(), op);
    replay.finish();
    EXPECT_FALSE(replay.playing());
    EXPECT_TRUE(replay.done());
    // At the end, play() goes back to the first version and clears the files at once, before any
    // tick.
    replay.play();
    EXPECT_EQ(replay.stepIndex(), 0u);
    EXPECT_TRUE(replay.files().empty());
    // play() has just set a tick; dispose() must drop it, so that it cannot reach a controller
    // that is gone.
    replay.dispose();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(ReplayController, AVersionAddingAFileOverAMegabyteTypesAtItsPaceAndSkipsAtOnce) {
    talvo_core::testing::TempFolder project;
    corvane::ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    project.write("home.ryx", "<p>Hi</p>\n");
    ASSERT_TRUE(base::runTask(history.record("Opened", {"home.ryx"})));
    std::string big;
    // Adds lines until the text passes 1,048,576 bytes.
    for (int i = 0; big.size() <= (1u << 20); ++i) big += "<p>Line " + std::to_string(i) + "</p>\n";
    project.write("big.ryx", big);
    // The length is given because the data holds a zero byte, at which a plain C string would end
    // after four bytes.
    project.write("icon.png", std::string("\x89PNG\0\x01", 6));
    ASSERT_TRUE(base::runTask(history.record("Added big.ryx", {"big.ryx", "icon.png"})));
    // Reads the real store before the fake clock is set, since under that clock waits for git
    // would run into their time limit.
    std::vector<ReplayStep> steps =
        base::runTask(corvane::buildReplay(base::runTask(history.timeline()), corvane::changesReader(&history)));
    ASSERT_EQ(steps.size(), 2u);

    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    ReplayController replay(std::move(steps), largest);
    // Skips the version that adds home.ryx, so playing begins with the large file.
    replay.seek(1);
    replay.play();
    clock.advance(std::chrono::seconds(10));
    // At most one character for each 18 ms: ten seconds type a few hundred of the megabyte.
    EXPECT_TRUE(replay.playing());
    EXPECT_EQ(replay.activePath(), "big.ryx");
    EXPECT_GT(replay.activeText().size(), 0u);
    // 10,000 ms at 18 ms or more a character allows at most 555 characters, so 600 leaves a
    // margin.
    EXPECT_LT(replay.activeText().size(), 600u);
    // Applies the rest of the megabyte at once, without a tick for each character.
    replay.finish();
    EXPECT_TRUE(replay.done());
    EXPECT_EQ(clock.pendingCount(), 0u);
    // The binary file has no text to type.
    EXPECT_EQ(replay.files(),
              (std::vector<std::pair<std::string, std::string>>{{"home.ryx", "<p>Hi</p>\n"}, {"big.ryx", big}}));
}

} // namespace
