// The edit glow's marks: the edited characters in UTF-16 offsets, marks behind an edit moved with
// the text, accented and astral characters on either side of the change, over a fake clock.

#include "corvane/ui/editor/editor_services.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

std::vector<std::size_t> offsets(const EditGlow& glow) {
    std::vector<std::size_t> out;
    for (const auto& [offset, at] : glow.marks()) out.push_back(offset);
    return out;
}

TEST(EditGlowTest, MarksTheEditedCharactersInUtf16Offsets) {
    base::FakeClock clock;
    base::ClockOverride use(clock);
    struct Case {
        std::string before, after;
        std::vector<std::size_t> marked;
    };
    const std::vector<Case> cases = {
        {"abc", "abXc", {2}},   {"déjà vu", "déjàX vu", {4}}, {"a😀b", "a😀Xb", {3}}, // the emoji takes two units
        {"a😀b", "a😁b", {1, 2}}, // a changed astral character is marked whole
        {"é", "è", {0}},        // two-byte characters sharing their first byte
        {"x y", "x  a y", {3}}, // blanks are never marked
        {"hello", "", {}},      {"", "né", {0, 1}},
    };
    for (const Case& c : cases) {
        EditGlow glow;
        glow.track(c.before, true);
        glow.track(c.after, false);
        EXPECT_EQ(offsets(glow), c.marked) << c.before << " -> " << c.after;
    }
}

TEST(EditGlowTest, MarksAfterAnEditMoveWithTheText) {
    base::FakeClock clock;
    base::ClockOverride use(clock);
    EditGlow glow;
    glow.track("ab cd", true);
    glow.track("ab cdé", false);
    ASSERT_EQ(offsets(glow), (std::vector<std::size_t>{5}));
    clock.advance(10ms);
    glow.track("😀ab cdé", false);
    EXPECT_EQ(offsets(glow), (std::vector<std::size_t>{0, 1, 7}));
    EXPECT_EQ(glow.marks().at(7), base::TimePoint{0});
    EXPECT_EQ(glow.marks().at(0), base::TimePoint{10ms});
    glow.track("😀ab cd", false);
    EXPECT_EQ(offsets(glow), (std::vector<std::size_t>{0, 1})) << "a mark on a removed character goes";
}

} // namespace
} // namespace corvane
