#include "talvo_core/src/language/style_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

struct ValueCase {
    std::string_view token;
    std::optional<bool> known;
};

class StyleValueKnown : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StyleValueKnown, JudgesTheValueByItsPrefix) { EXPECT_EQ(styleValueKnown(GetParam().token), GetParam().known); }

INSTANTIATE_TEST_SUITE_P(Cases, StyleValueKnown,
                         ::testing::Values(
                             // Fractions, evaluated by shape only.
                             ValueCase{"w-1/2", true}, ValueCase{"h-2/3", true}, ValueCase{"aspect-16/9", true},
                             ValueCase{"mt-screen-1/3", true}, ValueCase{"w-1/0", true},
                             // Keywords of a numeric prefix.
                             ValueCase{"w-full", true}, ValueCase{"w-fit", true}, ValueCase{"w-half", false},
                             ValueCase{"h-safe", true}, ValueCase{"max-h-safe", false},
                             // Negative values where the prefix allows them.
                             ValueCase{"m--4", false}, ValueCase{"p--4", false}, ValueCase{"rotate--45", true},
                             ValueCase{"offset-x--4", true}, ValueCase{"left--8", true},
                             // Numbers.
                             ValueCase{"opacity-60", true}, ValueCase{"gap-1.5", true},
                             ValueCase{"font-weight-600", true}, ValueCase{"gap-1.", false}, ValueCase{"gap-.5", false},
                             // Keyword-only prefixes.
                             ValueCase{"font-size-lg", true}, ValueCase{"size-md", true},
                             ValueCase{"font-size-huge", false}, ValueCase{"align-center", true},
                             ValueCase{"cursor-pointer", true}, ValueCase{"align-middle", false},
                             // The longest numeric prefix decides alone.
                             ValueCase{"mb-screen-5", false},
                             // No prefix these tables know.
                             ValueCase{"bg-red", std::nullopt}, ValueCase{"text-lg", std::nullopt},
                             ValueCase{"rounded-xl", std::nullopt}, ValueCase{"flex", std::nullopt}));

TEST(StyleValues, UniversalPrefixesAreTheWildcardNamesInSpecOrder) {
    EXPECT_EQ(universalPrefixes(),
              (std::vector<std::string>{"@for-", "@each-", "@on.", "action-", "confirm:", "data-", "global-", "var-"}));
}

TEST(StyleValues, NumberPatternTakesAnOptionalMinusAndFraction) {
    for (std::string_view text : {"0", "-4", "1.5", "-0.25"}) EXPECT_TRUE(isStyleNumber(text)) << text;
    for (std::string_view text : {"", "-", "1.", ".5", "1e3", "+1", "1.2.3"}) EXPECT_FALSE(isStyleNumber(text)) << text;
}

} // namespace
} // namespace talvo_core
