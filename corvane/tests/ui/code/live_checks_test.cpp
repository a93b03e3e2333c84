// Live checks of the open file on virtual time: the findings of the check 150 ms after an edit are
// shown, the full check follows 5 s after the last one, a result for an old text, another file or
// an older check is dropped, the tidy's rewrite leaves a waiting check alone and is checked at
// once, files that are not markup are not checked, and long texts go to a worker thread. Then the underline spans of
// findings and the zigzag drawn under them.

#include "corvane/ui/code/live_checks.h"

#include "base/loop.h"
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using talvo_core::RyxProblem;
using talvo_core::RyxReport;
using talvo_core::RyxSeverity;

class LiveChecksTest : public ::testing::Test {
protected:
    LiveChecks::Hooks hooks() {
        return {.target = [this]() -> std::optional<CheckRequest> {
                    if (!open) return std::nullopt;
                    return CheckRequest{path, text, {}, {}};
                },
                .tidying = [this] { return tidying; },
                .shownChanged = [this] { ++shownChanges; },
                .offerToPreview = [this](const std::string&, const std::string& t,
                                         const RyxReport&) { offered.push_back(t); }};
    }
    bool shown(const LiveChecks& checks) const { return checks.shownReport().has_value(); }

    base::FakeClock clock;
    bool open = true;
    std::string path = "home.ryx";
    std::string text = "<box>\n";
    bool tidying = false;
    int shownChanges = 0;
    std::vector<std::string> offered;
};

TEST_F(LiveChecksTest, TheCheckAHundredAndFiftyMillisecondsAfterAnEditShowsItsFindings) {
    LiveChecks checks(hooks(), clock);
    checks.checkSoon(true); // a file was loaded: no quick check first
    clock.advance(0us);
    ASSERT_TRUE(shown(checks));
    EXPECT_FALSE(checks.marks().empty());
    EXPECT_EQ(checks.checkedText(), text);
    EXPECT_EQ(offered.size(), 1u);

    // A keystroke keeps the problems line; the marks belong to the text before it until the
    // quick check of the new text answers.
    const std::string before = text;
    text = "<box>é\n";
    checks.checkSoon();
    ASSERT_TRUE(shown(checks));
    EXPECT_EQ(checks.checkedText(), before);
    clock.advance(149ms);
    EXPECT_EQ(checks.checkedText(), before);
    clock.advance(1ms);
    ASSERT_TRUE(shown(checks));
    EXPECT_EQ(checks.checkedText(), text) << "the quick check shows its findings";
    EXPECT_FALSE(checks.marks().empty());
    EXPECT_EQ(offered.size(), 2u);

    // Typing again postpones the full check, which answers 5 s after the last change.
    clock.advance(3s);
    text = "<box>éé\n";
    checks.checkSoon();
    clock.advance(150ms);
    EXPECT_EQ(checks.checkedText(), text);
    clock.advance(4849ms);
    EXPECT_EQ(offered.size(), 3u);
    clock.advance(1ms);
    EXPECT_EQ(offered.size(), 4u);

    // A bare caret move leaves the report as it is.
    checks.checkSoon();
    EXPECT_TRUE(shown(checks));
    EXPECT_EQ(checks.checkedText(), text);

    // The tidy's rewrite leaves the waiting full check alone, and its text is checked at once.
    text = "<box>é</box>\n";
    checks.checkSoon();
    clock.advance(1s);
    tidying = true;
    text = "<box>é</box>";
    checks.checkSoon();
    tidying = false;
    EXPECT_TRUE(checks.fullCheckPending());
    clock.advance(150ms);
    ASSERT_TRUE(shown(checks));
    EXPECT_EQ(checks.checkedText(), "<box>é</box>");
    const std::size_t offers = offered.size();
    clock.advance(3849ms);
    EXPECT_EQ(offered.size(), offers);
    clock.advance(1ms);
    EXPECT_EQ(offered.size(), offers + 1) << "the full check kept its time";
}

TEST_F(LiveChecksTest, FilesThatAreNotMarkupAreNotCheckedAndClearTheReport) {
    LiveChecks checks(hooks(), clock);
    checks.checkSoon(true);
    clock.advance(0us);
    ASSERT_TRUE(shown(checks));
    path = "data.json";
    text = "{\"a\": 1}";
    checks.checkSoon(true);
    EXPECT_FALSE(shown(checks));
    EXPECT_EQ(clock.pendingCount(), 0u);

    struct Row {
        const char* path;
        std::optional<std::string> templateId;
        bool checked;
    };
    const Row rows[] = {{"a.ryx", {}, true},          {"notes.md", {}, false},     {"page.html", {}, false},
                        {"page.html", "jinja", true}, {"v/x.blade.php", {}, true}, {"", {}, false}};
    for (const Row& row : rows) EXPECT_EQ(isCheckedFile(row.path, row.templateId), row.checked) << row.path;
}

// The check answers when the test says so.
struct PendingCheck {
    CheckRequest request;
    base::Completer<std::optional<RyxReport>> done;
};

TEST_F(LiveChecksTest, AResultForAnOldTextAnotherFileOrAnOlderCheckIsDropped) {
    std::vector<PendingCheck> pending;
    auto check = [&pending](CheckRequest request) {
        base::Completer<std::optional<RyxReport>> done;
        pending.push_back({std::move(request), done});
        return done.task();
    };
    LiveChecks checks(hooks(), clock, check);
    const RyxReport report({RyxProblem{.code = "RYX001", .message = "open", .offset = 0}});

    // The text changes while the check runs.
    checks.checkSoon(true);
    clock.advance(0us);
    ASSERT_EQ(pending.size(), 1u);
    text = "<box></box>";
    checks.checkSoon();
    pending[0].done.complete(report);
    EXPECT_FALSE(shown(checks));
    EXPECT_TRUE(offered.empty());

    // Another file is open when the answer comes.
    clock.advance(5s);
    ASSERT_EQ(pending.size(), 3u); // the quick check, then the full one
    path = "other.ryx";
    pending[2].done.complete(report);
    EXPECT_FALSE(shown(checks));
    path = "home.ryx";

    // A newer full check started: the older one's answer is dropped, the newer one's shown.
    checks.checkSoon(true);
    clock.advance(0us);
    checks.checkSoon(true);
    clock.advance(0us);
    ASSERT_EQ(pending.size(), 5u);
    pending[4].done.complete(report);
    ASSERT_TRUE(shown(checks));
    const int changes = shownChanges;
    pending[3].done.complete(RyxReport());
    EXPECT_EQ(checks.shownReport()->problems().size(), 1u);
    EXPECT_EQ(shownChanges, changes);

    // The quick check of the first change answers for a text long gone.
    const std::size_t offers = offered.size();
    text = "<box>x</box>";
    pending[1].done.complete(report);
    EXPECT_EQ(offered.size(), offers);

    // The pane went away while its check ran, and its timers with it.
    {
        LiveChecks gone(hooks(), clock, check);
        gone.checkSoon(true);
        clock.advance(0us);
        gone.checkSoon();
    }
    ASSERT_EQ(pending.size(), 6u);
    EXPECT_EQ(clock.pendingCount(), 0u);
    pending[5].done.complete(report);
    EXPECT_EQ(offered.size(), offers);
}

// A text of exactly `length` UTF-16 code units that the checker finds fault with.
std::string markupOfLength(std::size_t length) {
    std::string out = "<box>é😀";
    out.append(length - base::utf16Length(out), 'a');
    return out;
}

TEST(CheckOpenFileTest, LongTextsAreCheckedOnAWorkerThread) {
    struct Row {
        std::size_t length;
        bool onWorker;
    };
    for (const Row row : {Row{kWorkerCheckLength - 1, false}, Row{kWorkerCheckLength, true}}) {
        SCOPED_TRACE(row.length);
        const CheckRequest request{"home.ryx", markupOfLength(row.length), {}, {}};
        base::Task<std::optional<RyxReport>> task = checkOpenFile(request);
        task.start();
        // The short check answers before the caller goes on; the long one only through the loop.
        EXPECT_EQ(task.done(), !row.onWorker);
        ASSERT_TRUE(base::Loop::runUntil([&task] { return task.done(); }, 30000));
        std::optional<RyxReport> report = task.result();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->problems(), checkOpenFileNow(request)->problems());
        EXPECT_GT(report->errors(), 0u);
    }
    base::Task<std::optional<RyxReport>> json = checkOpenFile({"data.json", "{}", {}, {}});
    json.start();
    ASSERT_TRUE(json.done());
    EXPECT_EQ(json.result(), std::nullopt);
}

TEST(CheckQueueTest, AWaitingCheckIsReplacedByANewerOneAndTheRunningOneFinishes) {
    auto queue = std::make_shared<CheckQueue>();
    auto start = [&queue](std::size_t length) {
        base::Task<std::optional<RyxReport>> task =
            CheckQueue::check(queue, {"home.ryx", markupOfLength(length), {}, {}});
        task.start();
        return task;
    };
    base::Task<std::optional<RyxReport>> running = start(kWorkerCheckLength + 10);
    EXPECT_FALSE(running.done());
    EXPECT_FALSE(queue->waiting());
    base::Task<std::optional<RyxReport>> replaced = start(kWorkerCheckLength + 20);
    EXPECT_TRUE(queue->waiting());
    EXPECT_FALSE(replaced.done());
    base::Task<std::optional<RyxReport>> newest = start(kWorkerCheckLength + 30);
    // The replaced check answers none at once; the newest waits in its place.
    ASSERT_TRUE(base::Loop::runUntil([&replaced] { return replaced.done(); }, 30000));
    EXPECT_EQ(replaced.result(), std::nullopt);
    EXPECT_TRUE(queue->waiting());
    // A short text never waits.
    base::Task<std::optional<RyxReport>> shortText = start(10);
    EXPECT_TRUE(shortText.done());
    EXPECT_TRUE(queue->waiting());

    ASSERT_TRUE(base::Loop::runUntil([&] { return running.done() && newest.done(); }, 30000));
    for (auto [task, length] : {std::pair{&running, kWorkerCheckLength + 10}, {&newest, kWorkerCheckLength + 30}}) {
        std::optional<RyxReport> report = task->result();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->problems(), checkOpenFileNow({"home.ryx", markupOfLength(length), {}, {}})->problems());
    }
    EXPECT_FALSE(queue->waiting());
}

TEST(CheckQueueTest, AQueueThatGoesAwayDropsItsWaitingCheckAndTheRunningOneStillAnswers) {
    auto queue = std::make_shared<CheckQueue>();
    const CheckRequest first{"home.ryx", markupOfLength(kWorkerCheckLength + 10), {}, {}};
    base::Task<std::optional<RyxReport>> running = CheckQueue::check(queue, first);
    running.start();
    base::Task<std::optional<RyxReport>> waiting =
        CheckQueue::check(queue, {"home.ryx", markupOfLength(kWorkerCheckLength + 20), {}, {}});
    waiting.start();
    ASSERT_TRUE(queue->waiting());
    queue.reset();
    ASSERT_TRUE(base::Loop::runUntil([&] { return running.done() && waiting.done(); }, 30000));
    EXPECT_THROW(waiting.result(), std::exception) << "the waiting check never ran";
    std::optional<RyxReport> report = running.result();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->problems(), checkOpenFileNow(first)->problems());
}

RyxProblem liveFinding(std::size_t offset, RyxSeverity severity = RyxSeverity::error, std::string message = "m") {
    return RyxProblem{.code = "RYX100", .severity = severity, .message = std::move(message), .offset = offset};
}

TEST(ProblemMarksTest, UnderlinesCoverTheWordAFindingStandsOn) {
    struct Row {
        const char* text;
        std::size_t offset;
        std::size_t start;
        std::size_t end;
        std::size_t lineEnd;
    };
    const Row rows[] = {
        {"<box>\n</card>", 6, 6, 12, 13},     // "</" with the tag name
        {"< box>", 0, 0, 1, 6},               // "<" before a blank alone
        {"<b on-tap=x>", 3, 3, 9, 12},        // an attribute's name
        {"<t>$user.name!</t>", 3, 3, 13, 18}, // a variable reference
        {"a #ff00aa;", 2, 2, 9, 10},          // a colour value
        {"ab\ncd", 2, 1, 2, 2},               // on a line break: the character before
        {"ab\n", 3, 1, 2, 2},                 // past the end: the last character, off the break
        {"é😀<box", 99, 6, 7, 7},              // UTF-16 offsets
        {"é<box x>", 1, 1, 5, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::vector<ProblemMark> marks = problemMarks(RyxReport({liveFinding(row.offset)}), row.text);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].start, row.start);
        EXPECT_EQ(marks[0].end, row.end);
        EXPECT_EQ(marks[0].lineEnd, row.lineEnd);
    }
    EXPECT_TRUE(problemMarks(RyxReport({liveFinding(0)}), "").empty());
}

TEST(ProblemMarksTest, ErrorsComeFirstAndNotesAreNotUnderlined) {
    const RyxReport report({liveFinding(0, RyxSeverity::warning, "first warning"), liveFinding(1, RyxSeverity::info),
                            liveFinding(3, RyxSeverity::error, "the error")});
    const std::vector<ProblemMark> marks = problemMarks(report, "<a b>");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks[0].isError);
    EXPECT_EQ(marks[0].message, "the error");
    EXPECT_FALSE(marks[1].isError);
    EXPECT_EQ(marks[1].message, "first warning");
}

TEST(ProblemMarksTest, TheWaveStepsTwoPixelsAndStartsUp) {
    const std::vector<toolkit::Offset> points = wavePoints(10, 17, 20);
    const std::vector<toolkit::Offset> expected{{10, 20}, {12, 18.5}, {14, 20}, {16, 18.5}};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(wavePoints(5, 6, 0).size(), 1u);
}

} // namespace
} // namespace corvane
