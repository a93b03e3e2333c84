#include "talvo_core/src/checker/ryx_checker.h"

#include "ryx_markup/tests/doubling_cost.h"
#include "ryx_markup/tests/markup_shapes.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo_core {
namespace {

TEST(CheckerCost, CheckingEveryShapeIsLinearInItsSize) {
    for (const ryx_markup::testing::MarkupShape& shape : ryx_markup::testing::kMarkupShapes) {
        // The report itself holds a finding, with its sentence and fix, for each repeated attribute
        // (six input bytes each): the reading stays under 64 bytes an input byte, its report not.
        const std::size_t bound = shape.make == ryx_markup::testing::repeatedAttribute ? 256 : 64;
        ryx_markup::testing::expectLinearCost(
            shape.name, shape.make, 400, [](const std::string& input) { (void)checkRyx(input); }, bound);
    }
}

TEST(CheckerCost, EachUnknownAttributeCostsTheSameWhateverTheVocabulary) {
    // Each attribute the engine never reads is a finding with its sentence, hint and nearest
    // names: the work it takes (bytes handed out) is bounded for each input byte, not for each
    // name of the engine's vocabulary it is compared with.
    constexpr std::size_t kHandedOutPerInputByte = 2048;
    const ryx_markup::testing::MarkupShape shapes[] = {
        {"many attributes", ryx_markup::testing::manyAttributes},
        {"one attribute repeated", ryx_markup::testing::repeatedAttribute},
        {"boxes of unknown attributes", ryx_markup::testing::boxesOfAttributes},
    };
    for (const ryx_markup::testing::MarkupShape& shape : shapes) {
        const auto costs = ryx_markup::testing::doublingCosts(shape.make, 400,
                                                              [](const std::string& input) { (void)checkRyx(input); });
        for (const ryx_markup::testing::ReadCost& cost : costs) {
            EXPECT_LE(cost.totalBytes, kHandedOutPerInputByte * cost.inputBytes + ryx_markup::testing::kConstantBytes)
                << shape.name << ": " << cost.inputBytes << " input bytes took " << cost.totalBytes;
        }
        EXPECT_LE(double(costs[4].totalBytes) / double(costs[1].totalBytes),
                  2 * double(costs[4].inputBytes) / double(costs[1].inputBytes))
            << shape.name;
    }
    ryx_markup::testing::expectLinearCost(
        "boxes of unknown attributes", ryx_markup::testing::boxesOfAttributes, 400,
        [](const std::string& input) { (void)checkRyx(input); }, 256);
}

TEST(CheckerCost, BytesThatAreNotTextAreRefusedBeforeAnyPass) {
    for (const std::string& bytes :
         {std::string("<screen>") + std::string(4096, '\0') + "</screen>", std::string(4096, '\xFF')}) {
        const RyxReport report = checkRyx(bytes);
        ASSERT_EQ(report.problems().size(), 1u);
        EXPECT_EQ(report.problems()[0].code, "RYX003");
        EXPECT_TRUE(report.problems()[0].message.starts_with("This markup is not text ("))
            << report.problems()[0].message;
    }
}

} // namespace
} // namespace talvo_core
