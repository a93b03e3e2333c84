// The code field's undo stack: bursts of typing, the step limit, rewrites as steps, selection-only
// changes and re-syncing a file's text, over a fake clock.

#include "corvane/ui/editor/edit_history.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::TextEditingValue;
using toolkit::TextSelection;

TextEditingValue caretAtEnd(const std::string& text) {
    return {text, TextSelection::collapsed(static_cast<int>(text.size()))};
}

struct HistoryRig {
    base::FakeClock clock;
    EditHistory history{EditHistory::kDefaultBurst, [this] { return clock.now(); }};
    TextEditingValue current;

    explicit HistoryRig(const std::string& text = "") {
        current = caretAtEnd(text);
        history.record(current);
    }
    void type(const std::string& more, base::Duration after = 0ms) {
        clock.advance(after);
        current = caretAtEnd(current.text + more);
        history.record(current);
    }
    bool undo() {
        auto value = history.undo(current);
        if (value) current = *value;
        return value.has_value();
    }
    bool redo() {
        auto value = history.redo(current);
        if (value) current = *value;
        return value.has_value();
    }
};

TEST(EditHistoryTest, QuickTypingIsOneStepAndAPauseStartsAnother) {
    HistoryRig rig("<box>");
    rig.type("a");
    rig.type("b", 100ms);
    rig.type("c", 100ms);
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, "<box>");

    HistoryRig paused("");
    paused.type("a");
    paused.type("b", 1s);
    ASSERT_TRUE(paused.undo());
    EXPECT_EQ(paused.current.text, "a");
    ASSERT_TRUE(paused.undo());
    EXPECT_EQ(paused.current.text, "");
    EXPECT_FALSE(paused.undo());
}

TEST(EditHistoryTest, ABurstEndsOnlyAfterMoreThan900Milliseconds) {
    struct Row {
        base::Duration pause;
        std::size_t steps;
    };
    for (Row row : {Row{900ms, 1}, Row{901ms, 2}}) {
        HistoryRig rig;
        rig.type("a");
        rig.type("b", row.pause);
        EXPECT_EQ(rig.history.undoCount(), row.steps) << row.pause.count();
    }
}

TEST(EditHistoryTest, KeepsTheNewest500Steps) {
    HistoryRig rig;
    for (int i = 0; i < 501; ++i) rig.type("x", 1s);
    EXPECT_EQ(rig.history.undoCount(), EditHistory::kMaxSteps);
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(rig.undo()) << i;
    EXPECT_FALSE(rig.undo());
    // The oldest step (the empty text) was dropped.
    EXPECT_EQ(rig.current.text, "x");
}

TEST(EditHistoryTest, CaretMovesKeepRedoAndTextChangesClearIt) {
    HistoryRig rig("ab");
    rig.type("c", 1s);
    ASSERT_TRUE(rig.undo());
    rig.history.record({rig.current.text, TextSelection::collapsed(0)});
    EXPECT_TRUE(rig.history.canRedo());
    rig.type("d", 1s);
    EXPECT_FALSE(rig.history.canRedo());
    EXPECT_FALSE(rig.redo());
}

TEST(EditHistoryTest, UndoAndRedoMirrorEachOther) {
    HistoryRig rig("a");
    rig.type("b", 1s);
    rig.type("c", 1s);
    ASSERT_TRUE(rig.undo());
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, "a");
    ASSERT_TRUE(rig.redo());
    ASSERT_TRUE(rig.redo());
    EXPECT_EQ(rig.current.text, "abc");
    EXPECT_FALSE(rig.redo());
}

// The tidy's rewrite in the middle of typing: undo takes back the rewrite alone, then the typing
// after it, then the typing before it.
TEST(EditHistoryTest, ARewriteIsAStepOfItsOwn) {
    HistoryRig rig("<box>");
    rig.type("a", 1s);
    rig.clock.advance(700ms);
    rig.current = caretAtEnd("<box> a");
    rig.history.record(rig.current, EditHistory::Step::own);
    rig.type("b", 100ms);
    EXPECT_EQ(rig.history.undoCount(), 3u);
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, "<box> a");
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, "<box>a");
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, "<box>");
    // Redo brings the rewrite back as one step.
    ASSERT_TRUE(rig.redo());
    ASSERT_TRUE(rig.redo());
    EXPECT_EQ(rig.current.text, "<box> a");
}

TEST(EditHistoryTest, BreakStepStartsANewStepWithinTheBurst) {
    HistoryRig rig;
    rig.type("a");
    rig.history.breakStep();
    rig.type("b", 100ms);
    EXPECT_EQ(rig.history.undoCount(), 2u);
    // After an undo the next change also starts a new step.
    ASSERT_TRUE(rig.undo());
    rig.type("c", 100ms);
    rig.type("d", 100ms);
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, "a");
}

TEST(EditHistoryTest, SyncToKeepsTheStacksOnlyForTheSameText) {
    HistoryRig rig("a");
    rig.type("b", 1s);
    rig.history.syncTo(caretAtEnd("ab"));
    EXPECT_TRUE(rig.history.canUndo());
    rig.history.syncTo(caretAtEnd("other"));
    EXPECT_FALSE(rig.history.canUndo());
    EXPECT_FALSE(rig.history.canRedo());
}

TEST(EditHistoryTest, ReadsTheCurrentClockByDefault) {
    base::FakeClock clock;
    base::ClockOverride use(clock);
    EditHistory history;
    history.record(caretAtEnd(""));
    history.record(caretAtEnd("a"));
    clock.advance(901ms);
    history.record(caretAtEnd("ab"));
    EXPECT_EQ(history.undoCount(), 2u);
}

} // namespace
} // namespace corvane
