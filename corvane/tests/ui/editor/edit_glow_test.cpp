// The edit glow's bookkeeping: which characters glow after each text of the code field, at which
// UTF-16 offsets and in which order, over a fake clock.

#include "corvane/ui/editor/edit_glow.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

std::vector<int> offsets(const EditGlow& glow) {
    std::vector<int> out;
    for (const EditGlow::Recent& entry : glow.recent()) out.push_back(entry.offset);
    return out;
}

class EditGlowTest : public ::testing::Test {
protected:
    base::FakeClock clock;
    base::ClockOverride use{clock};
};

// One edit after a file load: the offsets that glow, newest first.
TEST_F(EditGlowTest, OneEditLightsWhatItWrote) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<int> lit;
    };
    const std::vector<Case> cases = {
        {"a typed middle character", "abc", "abXc", {2}},
        {"blanks only", "<a>\n<b/>", "<a>\n\n    <b/>", {}},
        {"a pasted word, right-most first", "say hello now", "say world now", {8, 7, 6, 5, 4}},
        {"a repeated character is the last of its run", "aa", "aaa", {2}},
        {"an accented character before", "déjà vu", "déjàX vu", {4}},
        {"an astral character is one character", "a😀b", "a😁b", {1}},
        {"an astral character before", "a😀b", "a😀Xb", {3}},
        {"two-byte characters sharing their first byte", "é", "è", {0}},
        {"blanks typed with a character", "x y", "x  a y", {3}},
        {"everything removed", "hello", "", {}},
        {"a first text", "", "né", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditGlow glow;
        glow.track(c.before, true);
        glow.track(c.after, false);
        EXPECT_EQ(offsets(glow), c.lit);
    }
}

TEST_F(EditGlowTest, TheGlowFollowsItsCharacters) {
    EditGlow glow;
    glow.track("ab cd", true);
    glow.track("ab cdé", false);
    clock.advance(10ms);
    glow.track("😀ab cdé", false);
    ASSERT_EQ(offsets(glow), (std::vector<int>{0, 7}));
    EXPECT_EQ(glow.recent()[1].age, 10ms) << "the older glow keeps its time";

    clock.advance(10ms);
    glow.track("😀ab\n      cdé", false);
    EXPECT_EQ(offsets(glow), (std::vector<int>{0, 13})) << "re-indenting moves the glow and lights nothing";

    glow.track("😀ab\n      cd", false);
    EXPECT_EQ(offsets(glow), (std::vector<int>{0})) << "a removed character's glow goes";
}

TEST_F(EditGlowTest, TheSameTextChangesNothingAndTellsNobody) {
    EditGlow glow;
    int heard = 0;
    base::ListenerHandle listening(glow, [&] { ++heard; });
    glow.track("<p>hi</p>", false);
    EXPECT_EQ(heard, 1);
    glow.track("<p>hi</p>", false);
    glow.track("<p>hi</p>", true);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(glow.times().size(), 9u);
}

TEST_F(EditGlowTest, AFileLoadLeavesNothingGlowing) {
    EditGlow glow;
    glow.track("<p>hi</p>", false);
    glow.track("<p>other</p>", true);
    EXPECT_TRUE(glow.recent().empty());
    glow.track("<p>other!</p>", false);
    EXPECT_EQ(offsets(glow), (std::vector<int>{8}));
}

TEST_F(EditGlowTest, AFirstLongTextKeepsItsLast400Characters) {
    EditGlow glow;
    const std::string text(1000, 'x');
    glow.track(text, false);
    const auto recent = glow.recent();
    ASSERT_EQ(recent.size(), EditGlow::kKept);
    EXPECT_EQ(recent.front().offset, 999);
    EXPECT_EQ(recent.back().offset, 600);
}

TEST_F(EditGlowTest, After401EditsTheOldestIsForgotten) {
    EditGlow glow;
    std::string text;
    glow.track(text, true);
    for (int i = 0; i < 401; ++i) {
        clock.advance(1ms);
        text += char('a' + i % 26);
        glow.track(text, false);
    }
    ASSERT_EQ(glow.times().size(), EditGlow::kKept);
    const auto recent = glow.recent();
    EXPECT_EQ(recent.front().offset, 400);
    EXPECT_EQ(recent.front().age, 0ms);
    EXPECT_EQ(recent.back().offset, 1) << "the first character typed lost its glow";
}

} // namespace
} // namespace corvane
