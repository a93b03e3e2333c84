#include "talvo_core/src/checker/ryx_report.h"

#include "base/json.h"
#include "base/utf16.h"
#include "base/value.h"
#include "talvo_core/src/checker/ryx_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// Texts of long lines, characters of every width and bytes that are no UTF-8: every byte offset
// lands where a whole-text index of the text places it, on the line its code point starts.
TEST(RyxReport, OffsetsCountedFromCheckpointsLandAsTheWholeTextIndexPlacesThem) {
    const std::string pieces[] = {"a",
                                  "<b>",
                                  "\n",
                                  "\xC3\xA9",
                                  "\xE2\x80\x94",
                                  "\xF0\x9F\x98\x80",
                                  "\xFF",
                                  "\xE2\x80",
                                  "\xC3",
                                  std::string(300, 'x'),
                                  "\r\n"};
    std::mt19937 random(16);
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        const base::Utf16Index index(text);
        std::vector<std::size_t> lineStarts{0};
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') lineStarts.push_back(index.utf16Offset(i + 1));
        for (std::size_t at = 0; at <= text.size() + 2; ++at) {
            const std::size_t units = index.utf16Offset(at);
            const std::size_t line = static_cast<std::size_t>(
                std::upper_bound(lineStarts.begin(), lineStarts.end(), units) - lineStarts.begin());
            const Place place = placeOf(text, at);
            ASSERT_EQ(place.offset, units) << "round " << round << ", byte " << at;
            ASSERT_EQ(place.line, line) << "round " << round << ", byte " << at;
            ASSERT_EQ(place.column, units - lineStarts[line - 1] + 1) << "round " << round << ", byte " << at;
        }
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
