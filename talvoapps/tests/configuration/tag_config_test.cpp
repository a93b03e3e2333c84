#include "talvoapps/src/configuration/tag_config.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

TEST(TagConfigTest, SnakeCaseColourWinsAndCamelCaseIsNoVariable) {
    TagConfig& config = TagConfig::instance();
    config.loadFromMap({{"primary_color", "#FF0000"}, {"primaryColor", "#0000FF"}, {"bg_color", "000000"}});
    EXPECT_EQ(config.primaryColor, 0xFFFF0000u);
    EXPECT_EQ(config.bgColor, 0xFF000000u);
    EXPECT_EQ(config.getCustomVariable("primary_color"), "#FF0000");
    EXPECT_EQ(config.getCustomVariable("primaryColor"), std::nullopt);

    // A later load without colours puts every colour back and empties the variables.
    config.basePath = "/apps/one";
    config.loadFromMap({});
    EXPECT_EQ(config.primaryColor, TagConfig::kDefaultPrimary);
    EXPECT_EQ(config.navSelectedColor, TagConfig::kDefaultNavSelected);
    EXPECT_EQ(config.navUnselectedColor, TagConfig::kDefaultNavUnselected);
    EXPECT_EQ(config.bgColor, TagConfig::kDefaultBg);
    EXPECT_EQ(config.defaultTextColor, TagConfig::kDefaultText);
    EXPECT_TRUE(config.customVariables.empty());
    EXPECT_TRUE(config.typedVariables.empty());
    EXPECT_EQ(config.basePath, "/apps/one");
}

TEST(TagConfigTest, UnknownColourWordFallsBackToTheDefault) {
    TagConfig::instance().loadFromMap({{"selected_color", "sparkly"}});
    EXPECT_EQ(TagConfig::instance().navSelectedColor, TagConfig::kDefaultNavSelected);
}

TEST(TagConfigTypedValue, Conversions) {
    struct Row {
        std::string text;
        base::Value expected;
    };
    const std::vector<Row> rows = {
        {"42", base::Value(42)},
        {"4.5", base::Value(4.5)},
        {"int:x", base::Value()},
        {"INT: 7", base::Value(7)},
        {"bool:TRUE", base::Value(true)},
        {"Bool:YES", base::Value(false)},
        {"json:{", base::Value("{")},
        {"hello", base::Value("hello")},
        {"string:42", base::Value("42")},
        {"0x10", base::Value(16)},
        {" 12 ", base::Value(12)},
        {"1e3", base::Value(1000.0)},
        {"07", base::Value(7)},
        {"number:2.5", base::Value(2.5)},
        {"float:nope", base::Value()},
        {"int:5\nmore", base::Value("int:5\nmore")},
        {"json:[1,2", base::Value("[1,2")},
        {"url:x", base::Value("url:x")},
        {"", base::Value("")},
    };
    for (const Row& row : rows) {
        base::Value got = TagConfig::parseTypedValue(row.text);
        EXPECT_TRUE(deepEquals(got, row.expected)) << row.text << " gave " << got;
        EXPECT_EQ(got.kind(), row.expected.kind()) << row.text;
    }
    base::Value list = TagConfig::parseTypedValue("json:[1,2]");
    ASSERT_TRUE(list.isList());
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(std::isinf(TagConfig::parseTypedValue("Infinity").asDouble()));
    EXPECT_TRUE(std::isnan(TagConfig::parseTypedValue("NaN").asDouble()));
}

} // namespace
} // namespace talvoapps
