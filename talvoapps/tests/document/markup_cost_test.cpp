/*
 * Guards the cost and the input check of the document parse. One test hands every listed markup
 * shape to a helper that expects linear cost; the other feeds long runs of bytes that are no text
 * and expects an empty result with one warning.
 */
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"

#include "ryx_markup/tests/doubling_cost.h"
#include "ryx_markup/tests/markup_shapes.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {
namespace {

TEST(MarkupCost, TheDocumentParseOfEveryShapeIsLinearInItsSize) {
    for (const ryx_markup::testing::MarkupShape& shape : ryx_markup::testing::kMarkupShapes) {
        ryx_markup::testing::expectLinearCost(
            shape.name, shape.make, 400, [](const std::string& input) { (void)TagManager::parseHtmlToTagData(input); });
    }
}

TEST(MarkupCost, BytesThatAreNotTextAreRefusedWithASentence) {
    RyxWarnings::setEnabled(true);
    for (const std::string& bytes : {std::string("<screen>") + std::string(4096, '\0') + "</screen>",
                                     std::string("<screen>") + std::string(4096, '\xFF') + "</screen>"}) {
        // Warnings pile up in a shared list, so it is emptied for each input before its size is
        // checked.
        RyxWarnings::clear();
        EXPECT_TRUE(TagManager::parseHtmlToTagData(bytes).empty());
        ASSERT_EQ(RyxWarnings::list().size(), 1u);
        EXPECT_TRUE(RyxWarnings::list()[0].message.starts_with("This markup is not text ("))
            << RyxWarnings::list()[0].message;
    }
    // A stray byte or two is still text.
    RyxWarnings::clear();
    // The single byte 0xE9 is not valid UTF-8 either, yet the parse accepts it.
    EXPECT_EQ(TagManager::parseHtmlToTagData("<screen><text>caf\xE9</text></screen>").size(), 1u);
}

} // namespace
} // namespace talvoapps
