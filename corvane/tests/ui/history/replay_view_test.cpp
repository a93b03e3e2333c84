// The replay view's marks, seeking by the bar, titles and subtitles, and its parts in a headless
// window: an empty history, the caret steady while paused, and "Go back to this" only while paused.

#include "corvane/ui/history/replay_view.h"

#include "base/clock.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The message doubles as the hash, so the steps of one test need different messages. The hash is
// copied before the message is moved from, because a braced initialiser evaluates its members in
// the order written.
ReplayStep step(std::string message, std::vector<ReplayOp> ops, bool current = false) {
    return {HistoryEntry{.hash = message, .message = std::move(message), .isCurrent = current}, std::move(ops)};
}

// Three versions with unequal work, the last one marked current. The first types 9 characters
// after switching file, the second 5 after moving the caret, the third 2 with no other operation.
// The tests below lean on these counts and on the order, so a change here moves their fractions
// and expected titles.
std::vector<ReplayStep> threeSteps() {
    return {step("Opened", {ReplayOp::SwitchFile{"home.ryx"}, ReplayOp::Type{"<p>Hi</p>"}}),
            step("Edited", {ReplayOp::MoveCaret{3}, ReplayOp::Type{"Hello"}}),
            step("Named", {ReplayOp::Type{"ab"}}, true)};
}

TEST(ReplayViewWords, MarksStandByWorkAndABarPressSeeksToAVersionsStart) {
    // Work: 1 + 9, 1 + 5, 2: the versions start at 0, 10/18 and 16/18.
    const std::vector<double> starts = ReplayView::startFractions(threeSteps());
    ASSERT_EQ(starts.size(), 3u);
    // The first version's work is 10 out of 18 in all, so the second mark stands at about 0.556.
    EXPECT_DOUBLE_EQ(starts[1], 10.0 / 18);
    struct Row {
        double x;
        std::size_t version;
    };
    // A position exactly on a mark belongs to the version that starts there: 10/18 gives 1, while
    // 0.3 is still in version 0. The third mark is at 16/18, about 0.889, so 0.85 stays in version
    // 1 and 0.95 falls in version 2. The far end, 1, stays on the last version instead of running
    // past it.
    const Row rows[] = {{0, 0},    {0.3, 0}, {10.0 / 18, 1}, {0.85, 1}, {(10.0 / 18 + 16.0 / 18) / 2, 1},
                        {0.95, 2}, {1, 2}};
    for (const Row& row : rows) EXPECT_EQ(ReplayView::versionAt(starts, row.x), row.version) << row.x;
    // With no work every mark stands at the left.
    const std::vector<double> idle = ReplayView::startFractions({step("a", {}), step("b", {ReplayOp::Type{""}})});
    EXPECT_EQ(idle, (std::vector<double>{0, 0}));
    EXPECT_TRUE(ReplayView::startFractions({}).empty());
}

TEST(ReplayViewWords, TitlesSubtitlesAndTheWayBack) {
    // Declared before the override so that it outlives it: locals are destroyed in reverse order.
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    ReplayController none({});
    EXPECT_EQ(ReplayView::title(none), "Nothing to replay yet");
    EXPECT_EQ(ReplayView::subtitle(none), "");
    EXPECT_FALSE(ReplayView::offersRestore(none));

    ReplayController replay(threeSteps(), [](int) { return 0; });
    EXPECT_EQ(ReplayView::title(replay), "Opened");
    EXPECT_EQ(ReplayView::subtitle(replay), "Version 1 of 3");
    EXPECT_FALSE(ReplayView::offersRestore(replay)) << "nothing shown yet at version 0";
    // Seeking stops at the start of the third version, before its own typing. The subtitle counts
    // that version already, while the code is still what the second one left, and this is why
    // going back makes sense here.
    replay.seek(2);
    EXPECT_EQ(ReplayView::subtitle(replay), "Version 3 of 3");
    EXPECT_TRUE(ReplayView::offersRestore(replay)) << "the code shows \"Edited\", not the current version";
    replay.play();
    EXPECT_FALSE(ReplayView::offersRestore(replay)) << "hidden while playing";
    // Finishing plays the last version to its end, so the code now matches the current version and
    // there is nothing to go back to.
    replay.finish();
    EXPECT_EQ(ReplayView::title(replay), "Finished · Named");
    EXPECT_EQ(ReplayView::subtitle(replay), "Version 3 of 3");
    EXPECT_FALSE(ReplayView::offersRestore(replay)) << "the current version is not gone back to";
}

TEST(ReplayViewWords, AnEmptyHistoryShowsNothingYetAndScrubbingDoesNothing) {
    toolkit::HeadlessHost host({900, 500});
    auto replay = std::make_shared<ReplayController>(std::vector<ReplayStep>{});
    bool closed = false;
    host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
        {.home = ReplayView::make({.controller = replay, .onClose = [&closed] { closed = true; }})})));
    host.pump(16ms);
    EXPECT_TRUE(testing::hasKey(host, "screen-replay"));
    EXPECT_TRUE(testing::hasKey(host, "replay-nothing-yet"));
    EXPECT_FALSE(testing::hasKey(host, "replay-mark-0"));
    EXPECT_EQ(toolkit::find::text(host, "Nothing to replay yet").size(), 1u);
    // With no versions there is nothing to seek to, so the step index has to stay at 0 after a
    // press on the bar.
    testing::tapKey(host, "replay-scrub");
    EXPECT_EQ(replay->stepIndex(), 0u);
    testing::tapKey(host, "replay-close");
    EXPECT_TRUE(closed);
}

TEST(ReplayViewWords, PausedTheCaretIsSteadyAndGoBackIsOffered) {
    toolkit::HeadlessHost host({900, 500});
    auto replay = std::make_shared<ReplayController>(threeSteps(), [](int) { return 0; });
    std::vector<std::string> restored;
    host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
        {.home = ReplayView::make({.controller = replay, .onRestore = [&restored](const HistoryEntry& entry) {
                                       restored.push_back(entry.message);
                                   }})})));
    replay->play();
    // 40 frames of 50 ms let two seconds of the host's time pass, enough for the first step to
    // have opened the tab for home.ryx.
    for (int i = 0; i < 40; ++i) host.pump(50ms);
    EXPECT_FALSE(testing::hasKey(host, "replay-restore"));
    EXPECT_TRUE(testing::hasKey(host, "replay-tab-home.ryx"));
    replay->pause();
    // Pausing comes before seeking, and the seek puts the replay at a known place however far the
    // two seconds of playing had carried it.
    replay->seek(2);
    host.pump(16ms);
    // Paused: the caret is drawn whole whatever the blink had reached.
    auto caretAlpha = [&host] {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("replay-code-text"));
        if (found.empty()) return -1;
        const auto& span = *static_cast<const toolkit::Text&>(found[0].widget()).args.span;
        for (const toolkit::TextSpan& child : span.children)
            if (child.text == "\u258F") return child.style().color ? child.style().color->alpha() : -1;
        return -1;
    };
    // Four looks, at 300, 600, 900 and 1200 ms, so a caret that still blinked would be unlikely to
    // be whole at every one.
    for (int i = 0; i < 4; ++i) {
        host.pump(300ms);
        EXPECT_EQ(caretAlpha(), 255);
    }
    ASSERT_TRUE(testing::hasKey(host, "replay-restore"));
    testing::tapKey(host, "replay-restore");
    // At the start of version 3 the code shown is version 2's, so the entry handed over is
    // "Edited" and not "Named". Comparing the whole list also proves that one tap restores once.
    EXPECT_EQ(restored, std::vector<std::string>{"Edited"});
}

} // namespace
} // namespace corvane
