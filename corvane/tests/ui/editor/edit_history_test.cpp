// The code field's undo stack: bursts of typing, the step limit, rewrites as steps, selection-only
// changes and re-syncing a file's text, over a fake clock.

#include "corvane/ui/editor/edit_history.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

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

// The shared ends of two snapshots are found once per pair; snapshots let go and made anew (maybe
// at the same addresses) with other texts get answers of their own.
TEST(SharedTextTest, EndsAreKeptPerPairAndNeverOutliveIt) {
    struct Case {
        std::string before, after;
        std::size_t prefix, suffix;
    };
    const std::vector<Case> cases = {
        {"abcdef", "abXdef", 2, 3}, {"abc", "abc", 3, 0}, {"", "x", 0, 0},
        {"aaaa", "aaaaa", 4, 0},    {"xyz", "", 0, 0},    {"d\xC3\xA9j\xC3\xA0", "d\xC3\xA8j\xC3\xA0", 2, 3},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const SharedText before(c.before), after(c.after);
            for (int ask = 0; ask < 2; ++ask) {
                const SharedText::Ends ends = SharedText::ends(before, after);
                EXPECT_EQ(ends.prefix, c.prefix) << c.before << " → " << c.after;
                EXPECT_EQ(ends.suffix, c.suffix) << c.before << " → " << c.after;
            }
        }
    }
    // The other way round is another pair.
    const SharedText a("abcd"), b("abXcd");
    EXPECT_EQ(SharedText::ends(a, b).suffix, 2u);
    EXPECT_EQ(SharedText::ends(b, a).prefix, 2u);
    EXPECT_EQ(SharedText::ends(SharedText(), SharedText("q")).prefix, 0u);
}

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

/// The undo stack kept as whole values: what the history must answer, step for step.
struct WholeValues {
    std::vector<TextEditingValue> undo, redo;
    std::optional<TextEditingValue> last;
    std::optional<base::TimePoint> stepTime;

    void record(const TextEditingValue& value, EditHistory::Step step, base::TimePoint time) {
        std::optional<TextEditingValue> previous = std::exchange(last, value);
        if (!previous || previous->text == value.text) return;
        const bool starts = step == EditHistory::Step::own ||
                            (step == EditHistory::Step::typing && (!stepTime || time - *stepTime > 900ms));
        if (starts) {
            undo.push_back(*previous);
            if (undo.size() > EditHistory::kMaxSteps) undo.erase(undo.begin());
        }
        redo.clear();
        if (step == EditHistory::Step::typing) {
            stepTime = time;
        } else {
            stepTime.reset();
        }
    }
    std::optional<TextEditingValue> travel(std::vector<TextEditingValue>& from, std::vector<TextEditingValue>& to,
                                           const TextEditingValue& current) {
        if (from.empty()) return std::nullopt;
        to.push_back(current);
        TextEditingValue value = from.back();
        from.pop_back();
        stepTime.reset();
        last = value;
        return value;
    }
};

// Random edits of a text with multi-byte characters (typed, deleted, replaced, pasted, rewritten
// whole; quick or after a pause; as typing, own or joined steps), caret moves, undo and redo
// (sometimes from a value the history was not told of), against the whole values.
TEST(EditHistoryTest, KeepsTheValuesOfWholeTextsUnderRandomEditsUndoAndRedo) {
    const std::vector<std::string> pieces = {"a", "<box>", "\n", "é", "déjà", "🙂", " ", "\n  </box>\n", ""};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
        base::FakeClock clock;
        EditHistory history{EditHistory::kDefaultBurst, [&clock] { return clock.now(); }};
        WholeValues expected;
        TextEditingValue current = caretAtEnd("<app>\n  <screen>déjà vu</screen>\n</app>");
        history.record(current);
        expected.record(current, EditHistory::Step::typing, clock.now());
        for (int op = 0; op < 300; ++op) {
            const std::size_t kind = pick(10);
            if (kind < 2) {
                std::optional<TextEditingValue> got = kind == 0 ? history.undo(current) : history.redo(current);
                std::optional<TextEditingValue> want = kind == 0
                                                           ? expected.travel(expected.undo, expected.redo, current)
                                                           : expected.travel(expected.redo, expected.undo, current);
                ASSERT_EQ(got.has_value(), want.has_value()) << seed << " " << op;
                if (got) {
                    EXPECT_EQ(got->text, want->text) << seed << " " << op;
                    EXPECT_EQ(got->selection, want->selection) << seed << " " << op;
                    current = *got;
                }
            } else if (kind == 2) {
                // A caret move.
                current.selection = TextSelection::collapsed(int(pick(current.text.size() + 1)));
                history.record(current);
                expected.record(current, EditHistory::Step::typing, clock.now());
            } else {
                // An edit at a random byte range (on character boundaries: the field never cuts one).
                auto boundary = [&](std::size_t at) {
                    while (at > 0 && at < current.text.size() && (current.text[at] & 0xC0) == 0x80) --at;
                    return at;
                };
                std::size_t from = boundary(pick(current.text.size() + 1));
                std::size_t to = boundary(std::min(current.text.size(), from + pick(8)));
                std::string text = current.text;
                if (kind == 9 && pick(4) == 0) {
                    text = "<app>" + pieces[pick(pieces.size())] + "</app>"; // a rewrite of the whole text
                } else {
                    std::string inserted;
                    for (std::size_t n = pick(3); n > 0; --n) inserted += pieces[pick(pieces.size())];
                    text.replace(from, to - from, inserted);
                }
                clock.advance(pick(3) == 0 ? 1s : 100ms);
                const auto step = kind == 8   ? EditHistory::Step::own
                                  : kind == 9 ? EditHistory::Step::joined
                                              : EditHistory::Step::typing;
                current = {text, TextSelection::collapsed(int(pick(text.size() + 1)))};
                // Now and then the value is handed on as the field's shared text.
                if (pick(2) == 0) {
                    history.record(current, SharedText(current.text), step);
                } else {
                    history.record(current, step);
                }
                expected.record(current, step, clock.now());
            }
            if (pick(25) == 0) {
                // A value the history was not told of: the next undo or redo comes back from it.
                current = caretAtEnd(current.text + "?");
            }
            ASSERT_EQ(history.undoCount(), expected.undo.size()) << seed << " " << op;
            ASSERT_EQ(history.canRedo(), !expected.redo.empty()) << seed << " " << op;
        }
    }
}

// A step keeps what its edit replaced, not the text: a long file's many steps cost their edits.
TEST(EditHistoryTest, StepsOfALongTextKeepTheirEditsNotTheText) {
    HistoryRig rig(std::string(200'000, 'a'));
    for (int i = 0; i < 100; ++i) rig.type("é", 1s);
    EXPECT_EQ(rig.history.undoCount(), 100u);
    EXPECT_LT(rig.history.keptBytes(), 2'000u);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(rig.undo());
    EXPECT_EQ(rig.current.text, std::string(200'000, 'a'));
    EXPECT_LT(rig.history.keptBytes(), 2'000u);
}

} // namespace
} // namespace corvane
