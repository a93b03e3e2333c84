#include "talvo_core/src/checker/ryx_report.h"

#include "base/json.h"
#include "base/value.h"
#include "talvo_core/src/checker/ryx_checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvo_core {
namespace {

struct Place {
    std::size_t line;
    std::size_t column;
    std::size_t offset;
};

// Records one finding at byte offset `at` of `text` and answers where it landed.
Place placeOf(std::string_view text, std::size_t at) {
    Checker checker(text, {}, nullptr);
    checker.add("RYX999", RyxSeverity::info, "here", at);
    const RyxProblem& problem = checker.problems.back();
    return {problem.line, problem.column, problem.offset};
}

TEST(RyxReport, AddPlacesAnOffsetOnItsLineAndColumnInCodeUnits) {
    struct Case {
        std::string_view text;
        std::size_t at; // bytes
        Place expected;
    };
    const Case cases[] = {
        {"", 0, {1, 1, 0}},
        {"ab\ncd", 2, {1, 3, 2}},   // the line feed is the last column of its line
        {"ab\ncd", 3, {2, 1, 3}},   // just behind it is the next line
        {"ab\ncd", 5, {2, 3, 5}},   // the end of the text: one behind the last character
        {"ab\r\ncd", 2, {1, 3, 2}}, // a carriage return is a column of its line
        {"ab\r\ncd", 4, {2, 1, 4}},
        {"\xC3\xA9t\xC3\xA9\nx", 6, {2, 1, 4}}, // "été\nx": two-byte letters are one code unit each
        {"\xF0\x9F\x98\x80<b>", 4, {1, 3, 2}},  // an emoji is two code units
    };
    for (const auto& c : cases) {
        const Place place = placeOf(c.text, c.at);
        EXPECT_EQ(place.line, c.expected.line) << c.text << " @" << c.at;
        EXPECT_EQ(place.column, c.expected.column) << c.text << " @" << c.at;
        EXPECT_EQ(place.offset, c.expected.offset) << c.text << " @" << c.at;
    }
}

TEST(RyxReport, AFixIsCountedInCodeUnitsToo) {
    Checker checker("\xC3\xA9<b>", {}, nullptr);
    checker.add("RYX999", RyxSeverity::info, "here", 2, std::nullopt, Checker::fix(2, 5, "", "remove", true));
    EXPECT_EQ(checker.problems.back().fix, (RyxFix{1, 4, "", "remove", true}));
}

TEST(RyxReport, JsonFormsHaveTheirKeysInOrderAndOmitAbsentHintAndFix) {
    RyxProblem bare{"RYX101", RyxSeverity::warning, "Unknown tag <x>: the engine renders it as nothing.", 4, 2, 3};
    EXPECT_EQ(base::dumpJson(bare.toJson()),
              R"({"code":"RYX101","severity":"warning","message":"Unknown tag <x>: the engine renders it as )"
              R"(nothing.","line":2,"column":3,"offset":4})");
    RyxProblem full = bare;
    full.hint = "Did you mean <b>?";
    full.fix = RyxFix{5, 6, "b", "rename to <b>", false};
    EXPECT_EQ(base::dumpJson(full.toJson()),
              R"({"code":"RYX101","severity":"warning","message":"Unknown tag <x>: the engine renders it as )"
              R"(nothing.","line":2,"column":3,"offset":4,"hint":"Did you mean <b>?","fix":{"start":5,"end":6,)"
              R"("text":"b","label":"rename to <b>","safe":false}})");
}

TEST(RyxReport, TextFormAndErrorCount) {
    RyxProblem warning{"RYX321", RyxSeverity::warning, "x is given twice on <b>: only the first counts.", 9, 1, 10};
    EXPECT_EQ(warning.toString(), "1:10 warning RYX321 x is given twice on <b>: only the first counts.");
    RyxProblem info{"RYX002", RyxSeverity::info, "i", 0, 1, 1};
    EXPECT_EQ(RyxReport({warning, info}).errors(), 0u);
    RyxProblem error{"RYX001", RyxSeverity::error, "e", 0, 1, 1};
    EXPECT_EQ(RyxReport({warning, error, info, error}).errors(), 2u);
}

TEST(RyxReport, FindingsAreSortedByOffsetKeepingTheOrderOfEqualOnes) {
    Checker checker("0123456789", {}, nullptr);
    checker.add("RYX003", RyxSeverity::info, "c", 7);
    checker.add("RYX001", RyxSeverity::info, "a", 2);
    checker.add("RYX004", RyxSeverity::info, "d", 7);
    checker.add("RYX002", RyxSeverity::info, "b", 2);
    std::vector<std::string> codes;
    for (const auto& problem : checker.report().problems()) codes.push_back(problem.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"RYX001", "RYX002", "RYX003", "RYX004"}));
}

} // namespace
} // namespace talvo_core
