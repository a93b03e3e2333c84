/*
 * Drives the chapter and cue trackers without a screen, feeding them positions, durations, speeds
 * and commands by hand as a player would. A Recorder collects the events and seeks they send out,
 * while their published readings are looked up by name in MediaStateRegistry. Loads complete only
 * when the loop runs, so a test calls settle() or runs a command before it looks at loaded
 * entries. The cue tests also replace the clock, which makes the timer between position reports
 * exact. Trackers are disposed before the test ends, because their hooks point into local objects.
 */
#include "talvoapps/src/media/media_trackers.h"

#include "talvoapps/src/media/chapters/chapter_loader.h"

#include "base/clock.h"
#include "base/task.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

// The hooks capture this object's address, so a Recorder has to stay in place and outlive the
// trackers that use it. Events are kept as name and index, such as "chapter 2", with indices
// counted from 1.
struct Recorder {
    std::vector<std::string> events;
    std::vector<double> seeks;
    MediaTrackerHooks hooks() {
        return {.fire =
                    [this](const std::string& event, const base::Value& data) {
                        events.push_back(event + " " + std::to_string(data.get("index").asInt()));
                    },
                .seek = [this](double seconds) { seeks.push_back(seconds); }};
    }
};

/// Runs the loop until the pending loads and their completions have run.
void settle() {
    // The task itself does nothing; it is there to make runTask turn the loop.
    base::runTask([]() -> base::Task<void> { co_return; }());
}

// Reads 0 when no entry is current, as the check after unregistering shows, so 0 is never the
// first chapter.
std::int64_t indexOf(const char* key) { return MediaStateRegistry::get(key)->value().get("index").asInt(); }

TEST(TimedIndexTest, HintsAndBinarySearch) {
    const std::vector<double> starts = {0, 60, 120};
    const auto at = [&](std::size_t i) { return starts[i]; };
    struct Row {
        std::size_t hint;
        double position;
        double slack;
        std::size_t index;
    };
    // The result counts the starts at or before position plus slack, so 0 means before the first.
    // 59.96 + 0.05 reaches 60 and gives 2, while 59.97 + 0.02 stops at 59.99 and gives 1. The hint
    // may be behind, ahead or past the end, as 9 is with three entries, and must not change the
    // answer.
    for (const Row& row : {Row{0, -1, 0.05, 0}, Row{0, 59.96, 0.05, 2}, Row{1, 30, 0.05, 1}, Row{2, 30, 0.05, 1},
                           Row{3, 500, 0.05, 3}, Row{1, 121, 0.05, 3}, Row{2, 59.97, 0.02, 1}, Row{9, 61, 0.05, 2}})
        EXPECT_EQ(timedIndexAt(starts.size(), at, row.hint, row.position, row.slack), row.index)
            << row.hint << " " << row.position;
    EXPECT_EQ(timedIndexAt(0, at, 0, 5), 0u);
}

TEST(MediaChaptersTest, LoadsOnDemandAndFollowsThePosition) {
    Recorder recorder;
    int owner = 0;
    auto tracker = MediaChapters::create("0 One; 60 Two; 120 Three", false, recorder.hooks(), "a", &owner, "book.m4b");
    settle();
    EXPECT_TRUE(tracker->chapters().empty()); // nobody listens yet
    // Listening to one reading is what creates the demand, and the next turn of the loop then
    // loads. The handle has to stay alive, since it is the listener.
    base::ListenerHandle bound(*MediaStateRegistry::get("a.chapter"), [] {});
    settle();
    ASSERT_EQ(tracker->chapters().size(), 3u);
    EXPECT_EQ(indexOf("a.chapter"), 1);
    EXPECT_EQ(MediaStateRegistry::get("a.chapters")->value().size(), 3u);
    EXPECT_TRUE(recorder.events.empty()); // loading places without firing
    // Both first reports fall just short of 60, yet the pair enters chapter 2 and does so once.
    // The report at 30 then goes back to chapter 1.
    tracker->position(59.96);
    tracker->position(59.99);
    tracker->position(30);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"chapter 2", "chapter 1"}));
    // The third chapter has no successor whose start could end it, so its end comes from the
    // media's duration: 200, once a usable length follows the 0.
    tracker->duration(0);
    tracker->duration(200);
    EXPECT_EQ(MediaStateRegistry::get("a.chapters")->value().at(2).get("end"), base::Value(200));
    tracker->dispose();
    MediaStateRegistry::unregister("a", &owner);
    EXPECT_EQ(indexOf("a.chapter"), 0);
}

TEST(MediaChaptersTest, CommandsTable) {
    struct Row {
        double position;
        std::optional<std::string> argument;
        std::optional<double> seek; // none: nothing happens
    };
    // At 125, "prev" returns to the start of chapter 3, but at 122, only 2 seconds in, it goes to
    // chapter 2. Numbers may be fractional and padded: " 2.5 " rounds to chapter 3 and seeks to
    // 120. A missing argument acts as "next", and "4" is beyond the last chapter, so nothing
    // happens.
    const std::vector<Row> rows = {
        {125, "prev", 120},    {122, "prev", 60}, {2, "prev", std::nullopt}, {125, "next", std::nullopt},
        {0, "last", 120},      {0, " 2.5 ", 120}, {0, "abc", std::nullopt},  {0, "NaN", std::nullopt},
        {0, std::nullopt, 60}, {70, "FIRST", 0},  {0, "4", std::nullopt},    {61, "previous", 0},
    };
    for (const Row& row : rows) {
        Recorder recorder;
        int owner = 0;
        auto tracker = MediaChapters::create("0 One; 60 Two; 120 Three", true, recorder.hooks(), "c", &owner, "x.mp3");
        settle();
        tracker->position(row.position);
        // Dropping earlier seeks leaves just those of the command to be compared.
        recorder.seeks.clear();
        base::runTask(tracker->command(row.argument));
        EXPECT_EQ(recorder.seeks.empty() ? std::nullopt : std::optional<double>(recorder.seeks.back()), row.seek)
            << row.position << " " << row.argument.value_or("(none)");
        tracker->dispose();
        // The name "c" is used again by the next row, so this row's readings are removed under the
        // owner that registered them.
        MediaStateRegistry::unregister("c", &owner);
    }
}

TEST(MediaChaptersTest, ACommandBeforeTheLoadRunsAfterItAndOffLoadsNothing) {
    Recorder recorder;
    int owner = 0;
    auto tracker = MediaChapters::create("0 One; 60 Two", false, recorder.hooks(), "b", &owner, "x.mp3");
    base::runTask(tracker->command("next"));
    // The load placed the tracker in chapter 1 (position 0) before the command moved on.
    EXPECT_EQ(recorder.seeks, (std::vector<double>{60}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"chapter 2"}));

    const int before = ChapterLoader::uncachedLoads();
    // The word is matched without regard to case. Even with loading asked for at creation and a
    // command sent, "OFF" must not touch the loader.
    auto off = MediaChapters::create("OFF", true, recorder.hooks(), "d", &owner, "x.mp3");
    base::runTask(off->command("next"));
    EXPECT_EQ(ChapterLoader::uncachedLoads(), before);
    EXPECT_EQ(MediaStateRegistry::get("d.chapters")->value().size(), 0u);

    // A newer tracker under the same readings keeps its demand callback when the older goes.
    int newer = 0;
    // The two trackers share the name "b" but have different owners. If disposing the older one
    // removed the callback of the newer, the listener below would start no load and the chapter
    // list would stay empty.
    auto replacement = MediaChapters::create("0 New", false, recorder.hooks(), "b", &newer, "y.mp3");
    tracker->dispose();
    tracker.reset();
    base::ListenerHandle bound(*MediaStateRegistry::get("b.chapter"), [] {});
    settle();
    EXPECT_EQ(replacement->chapters().size(), 1u);
}

TEST(MediaChaptersTest, SourceChangesStartAgainWhenListenedTo) {
    Recorder recorder;
    int owner = 0;
    auto tracker = MediaChapters::create("0 One", false, recorder.hooks(), "s", &owner, "one.mp3");
    base::ListenerHandle bound(*MediaStateRegistry::get("s.chapters"), [] {});
    settle();
    EXPECT_EQ(tracker->chapters().size(), 1u);
    const int before = ChapterLoader::uncachedLoads();
    // The listener from before is still bound, so the new source is loaded without anybody
    // listening afresh. The counter proves the reload, as the chapter count is 1 both times.
    tracker->srcChanged("two.mp3");
    settle();
    EXPECT_EQ(ChapterLoader::uncachedLoads(), before + 1);
    EXPECT_EQ(tracker->chapters().size(), 1u);
    tracker->srcChanged("two.mp3"); // unchanged: nothing
    EXPECT_EQ(ChapterLoader::uncachedLoads(), before + 1);
    tracker->dispose();
}

// The clock is declared before the override that refers to it. Members are destroyed in reverse
// order, so the override ends while the clock still exists.
class MediaCuesTest : public ::testing::Test {
protected:
    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    Recorder recorder;
    int owner = 0;
    // An entry is start, end and text, with an optional list of words in the same form. The second
    // cue has no word list.
    const std::string wordCues = R"([[1,3,"one two three",[[1,1.5,"one"],[1.5,2,"two"],[2,3,"three"]]],[5,6,"later"]])";
};

TEST_F(MediaCuesTest, PositionsWordsAndTheBoundaryTimer) {
    auto tracker = MediaCues::create(wordCues, false, recorder.hooks(), "v", &owner);
    std::vector<std::string> words;
    // This listener has two jobs: it records the word at each change, and its presence makes the
    // tracker load the cues.
    base::ListenerHandle listening(*MediaStateRegistry::get("v.word"), [&] {
        words.push_back(MediaStateRegistry::get("v.word")->value().get("text").asString());
    });
    settle();
    ASSERT_EQ(tracker->cues().size(), 2u);
    tracker->playing(true);
    tracker->position(1.0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"cue 1"}));
    // Reports come only every 0.4 s; the timer moves the word at 1.5 and 2.
    clock.advance(std::chrono::milliseconds(400));
    tracker->position(1.4);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(words, (std::vector<std::string>{"one", "two"}));
    EXPECT_DOUBLE_EQ(tracker->trackedPosition(), 1.5);
    tracker->position(1.45); // behind by less than 0.4 s: the tracked position stays
    EXPECT_DOUBLE_EQ(tracker->trackedPosition(), 1.5);
    tracker->speed(2);
    tracker->position(1.8);
    clock.advance(std::chrono::milliseconds(100)); // (2 - 1.8) / 2
    EXPECT_EQ(words.back(), "three");
    tracker->position(1.0); // a jump back of 0.4 s or more is followed
    EXPECT_DOUBLE_EQ(tracker->trackedPosition(), 1.0);
    // A pause must cancel the boundary timer, or the words would go on moving while the media
    // stands still.
    tracker->playing(false);
    EXPECT_EQ(clock.pendingCount(), 0u);
    tracker->speed(0);
    // 4 lies in the gap between the first cue's end at 3 and the second's start at 5, so nobody is
    // speaking. "next" from there goes to 5.
    tracker->position(4);
    EXPECT_EQ(MediaStateRegistry::get("v.cue")->value().get("speaking"), base::Value(false));
    base::runTask(tracker->command("next"));
    EXPECT_EQ(recorder.seeks, (std::vector<double>{5}));
    EXPECT_EQ(recorder.events.back(), "cue 2");
    tracker->dispose();
}

TEST_F(MediaCuesTest, AttributeChangesAndOff) {
    auto tracker = MediaCues::create("off", true, recorder.hooks(), "w", &owner);
    settle();
    EXPECT_TRUE(tracker->cues().empty());
    // Created with true, the tracker loads the new cues although nothing listens to its readings.
    tracker->attrChanged(R"([[0,1,"x"]])");
    settle();
    EXPECT_EQ(tracker->cues().size(), 1u);
    EXPECT_EQ(MediaStateRegistry::get("w.cues")->value().size(), 1u);
    // Removing the attribute empties the published list at once, so no settle() is needed before
    // the check.
    tracker->attrChanged(std::nullopt);
    EXPECT_EQ(MediaStateRegistry::get("w.cues")->value().size(), 0u);
    tracker->dispose();
}

} // namespace
} // namespace talvoapps
