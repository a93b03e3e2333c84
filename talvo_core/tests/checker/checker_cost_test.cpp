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
