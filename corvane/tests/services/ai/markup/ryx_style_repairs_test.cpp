/*
 * Runs style tokens and icon tags through their repairs and compares the results with fixed
 * tables. fixStyleTokens renames colour families and joins split gradients, while gradientStops,
 * isWholeGradient and styleTokenSound are checked on how a single token is taken apart and judged.
 * foldIconTag is checked on its own: it returns the new tag and adds a line to the caller's list
 * when it changed something.
 */
#include "corvane/services/ai/markup/ryx_style_repairs.h"

#include "talvo_core/src/language/ryx_vocabulary.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Words = std::vector<std::string>;

struct FixCase {
    Words in;
    Words out;
};

class FixStyleTokensTest : public ::testing::TestWithParam<FixCase> {};

TEST_P(FixStyleTokensTest, RepairsColourFamiliesAndGradients) {
    const Words in = GetParam().in;
    EXPECT_EQ(fixStyleTokens(in), GetParam().out);
    EXPECT_EQ(in, GetParam().in);
}

// Two half gradients become one at the place of the first, so gradient-t-red-500 and
// gradient-b-blue-300 give gradient-t-red-500-blue-300-b with p-2 after it; three are left as they
// are. An empty stop, as in red--blue, is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixStyleTokensTest,
    ::testing::Values(
        FixCase{{"bg-sky-500", "text-slate-700", "p-4"}, {"bg-lightblue-500", "text-bluegrey-700", "p-4"}},
        FixCase{{"border-zinc-200", "bg-stone-100", "text-neutral"}, {"border-grey-200", "bg-grey-100", "text-grey"}},
        FixCase{{"bg-red-500"}, {"bg-red-500"}}, FixCase{{"border-t-2"}, {"border-t-2"}},
        FixCase{{"gradient-radial-sky-slate"}, {"gradient-radial-sky-slate"}},
        FixCase{{"gradient-t-sky-400-slate-100-b"}, {"gradient-t-lightblue-400-bluegrey-100-b"}},
        FixCase{{"gradient-red--blue"}, {"gradient-red-blue"}},
        FixCase{{"gradient-t-red-500", "p-2", "gradient-b-blue-300"}, {"gradient-t-red-500-blue-300-b", "p-2"}},
        FixCase{{"gradient-t-red", "gradient-t-blue"}, {"gradient-t-red-blue-t"}},
        FixCase{{"gradient-t-red", "gradient-t-blue", "gradient-b-green"},
                {"gradient-t-red", "gradient-t-blue", "gradient-b-green"}},
        FixCase{{}, {}}));

// The direction letters are not stops. One shade joins its colour, so 500 goes with red and the
// 700 after it stands alone; a hex colour takes no shade.
TEST(GradientStops, ShadesJoinTheirColourOnce) {
    EXPECT_EQ(gradientStops("gradient-t-red-500-700-blue-b"), (Words{"red-500", "700", "blue"}));
    EXPECT_EQ(gradientStops("gradient-#ff0000-50-blue"), (Words{"#ff0000", "50", "blue"}));
    EXPECT_EQ(gradientStops("gradient-"), Words{});
    // Whole means a direction at both ends with at least two colours between them.
    EXPECT_FALSE(isWholeGradient("gradient-red-blue"));
    EXPECT_FALSE(isWholeGradient("gradient-t-red-b"));
    EXPECT_TRUE(isWholeGradient("gradient-t-red-blue-b"));
    EXPECT_FALSE(isWholeGradient("gradient"));
}

TEST(StyleTokenSound, JudgesColoursGradientsAndKnownWords) {
    ASSERT_TRUE(talvo_core::colorKnown("blue-500"));
    EXPECT_TRUE(styleTokenSound("dark:bg-blue-500"));
    EXPECT_TRUE(styleTokenSound("text-center"));
    EXPECT_FALSE(styleTokenSound("gradient-t-red-blue"));
    EXPECT_TRUE(styleTokenSound("gradient-t-red-blue-b"));
    EXPECT_FALSE(styleTokenSound("bg-blu"));
    EXPECT_FALSE(styleTokenSound("gradient-t-red-notacolour-b"));
}

struct FoldCase {
    std::string in;
    std::string out;
    bool repaired;
};

class FoldIconTagTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldIconTagTest, MovesSizeAndColourIntoTheName) {
    std::vector<std::string> repairs;
    EXPECT_EQ(foldIconTag(GetParam().in, &repairs), GetParam().out);
    EXPECT_EQ(repairs.size(), GetParam().repaired ? 1u : 0u);
    if (GetParam().repaired) {
        EXPECT_EQ(repairs[0], "moved an icon's size/colour attribute into its name");
    }
}

// A size of 24 is dropped rather than moved and still counts as a repair, as does a colour already
// in the name. Without a name there is nothing to move into, so the tag stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldIconTagTest,
    ::testing::Values(FoldCase{R"x(<icon name="home" size="lg" color="red-500"/>)x",
                               R"x(<icon name="home size-lg red-500"/>)x", true},
                      FoldCase{R"x(<icon name="star" size="24"/>)x", R"x(<icon name="star"/>)x", true},
                      FoldCase{R"x(<icon name="star red" colour="red"/>)x", R"x(<icon name="star red"/>)x", true},
                      FoldCase{R"x(<icon size="lg"/>)x", R"x(<icon size="lg"/>)x", false},
                      FoldCase{R"x(<icon name="home"/>)x", R"x(<icon name="home"/>)x", false}));

} // namespace
} // namespace corvane
