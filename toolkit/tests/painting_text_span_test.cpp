// Spans share their style objects: copies hold the same one, an edit reaches the edited span
// alone, and spans compare by their styles' values whether or not the objects are shared. Styles
// merge property by property and are empty when they set none.

#include "toolkit/painting/text_span.h"

#include "toolkit/tests/text_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace toolkit {
namespace {

TEST(TextSpanStyle, CopiesShareTheStyleAndAnEditReachesTheEditedSpanAlone) {
    TextSpan original("a", testing::coloured(0xFFFF0000));
    TextSpan copy = original;
    EXPECT_EQ(copy.sharedStyle(), original.sharedStyle());

    copy.editStyle().fontSize = 20;
    EXPECT_EQ(copy.style().fontSize, 20.0);
    EXPECT_EQ(copy.style().color, Color(0xFFFF0000));
    EXPECT_FALSE(original.style().fontSize.has_value());

    // A style handed over is never changed through the span, even when no other span holds it.
    auto shared = std::make_shared<const TextStyle>(testing::coloured(0xFF00FF00));
    TextSpan given("b", shared);
    given.editStyle().color = Color(0xFF0000FF);
    EXPECT_EQ(shared->color, Color(0xFF00FF00));
    EXPECT_EQ(given.style().color, Color(0xFF0000FF));

    // Nor one handed over after the span had made a style of its own.
    TextSpan restyled("b", testing::coloured(0xFFFF0000));
    restyled.setStyle(std::make_shared<const TextStyle>(testing::coloured(0xFF00FF00)));
    const TextStyle* handedOver = restyled.sharedStyle().get();
    restyled.editStyle().fontSize = 20;
    EXPECT_NE(restyled.sharedStyle().get(), handedOver) << "the handed-over style is copied, not changed";
    EXPECT_EQ(restyled.style().color, Color(0xFF00FF00));

    // A span with no style reads the empty one, and an empty style keeps no object.
    TextSpan plain("c", TextStyle{});
    EXPECT_EQ(plain.sharedStyle(), nullptr);
    EXPECT_TRUE(plain.style().isEmpty());
    plain.editStyle().color = Color(0xFF000000);
    EXPECT_EQ(plain.style().color, Color(0xFF000000));
    EXPECT_TRUE(TextSpan("d").style().isEmpty());
}

TEST(TextSpanStyle, SpansCompareByTheirStylesValues) {
    const auto red = std::make_shared<const TextStyle>(testing::coloured(0xFFFF0000));
    struct Case {
        const char* name;
        TextSpan a;
        TextSpan b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"one shared object", TextSpan("x", red), TextSpan("x", red), true},
        {"equal styles made apart", TextSpan("x", red), TextSpan("x", testing::coloured(0xFFFF0000)), true},
        {"no style and an empty one", TextSpan("x"), TextSpan("x", std::make_shared<const TextStyle>()), true},
        {"other colours", TextSpan("x", red), TextSpan("x", testing::coloured(0xFF00FF00)), false},
        {"other texts", TextSpan("x", red), TextSpan("y", red), false},
        {"children's styles", TextSpan("", TextStyle{}, {TextSpan("x", red)}),
         TextSpan("", TextStyle{}, {TextSpan("x", testing::coloured(0xFF0000FF))}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}

// Each property alone makes a style non-empty, and merging takes it from whichever style sets it
// (the merged-in one when both do).
TEST(TextStyleProperties, EachCountsForEmptinessAndTheMergedInOneWins) {
    struct Property {
        const char* name;
        void (*set)(TextStyle&, int variant);
    };
    const std::vector<Property> properties = {
        {"color", [](TextStyle& s, int v) { s.color = Color(0xFF000000u + v); }},
        {"backgroundColor", [](TextStyle& s, int v) { s.backgroundColor = Color(0xFF000000u + v); }},
        {"fontSize", [](TextStyle& s, int v) { s.fontSize = 10 + v; }},
        {"fontWeight", [](TextStyle& s, int v) { s.fontWeight = v == 1 ? FontWeight::bold : FontWeight::light; }},
        {"fontStyle", [](TextStyle& s, int v) { s.fontStyle = v == 1 ? FontStyle::italic : FontStyle::normal; }},
        {"letterSpacing", [](TextStyle& s, int v) { s.letterSpacing = v; }},
        {"wordSpacing", [](TextStyle& s, int v) { s.wordSpacing = v; }},
        {"height", [](TextStyle& s, int v) { s.height = 1 + v; }},
        {"fontFamily", [](TextStyle& s, int v) { s.fontFamily = "Family " + std::to_string(v); }},
        {"fontFamilyFallback",
         [](TextStyle& s, int v) { s.fontFamilyFallback = std::vector<std::string>{"Fallback " + std::to_string(v)}; }},
        {"decoration",
         [](TextStyle& s, int v) { s.decoration = v == 1 ? TextDecoration::underline() : TextDecoration::none(); }},
        {"decorationColor", [](TextStyle& s, int v) { s.decorationColor = Color(0xFF000000u + v); }},
        {"decorationStyle",
         [](TextStyle& s, int v) {
             s.decorationStyle = v == 1 ? TextDecorationStyle::wavy : TextDecorationStyle::dotted;
         }},
        {"decorationThickness", [](TextStyle& s, int v) { s.decorationThickness = v; }},
        {"shadows", [](TextStyle& s, int v) { s.shadows = std::vector<Shadow>{Shadow{.blurRadius = double(v)}}; }},
        {"fontVariations",
         [](TextStyle& s, int v) {
             s.fontVariations = std::vector<FontVariation>{{"wght", 100.0 * v}};
         }},
        {"fontFeatures",
         [](TextStyle& s, int v) {
             s.fontFeatures = std::vector<FontFeature>{{"tnum", v}};
         }},
        {"locale", [](TextStyle& s, int v) { s.locale = v == 1 ? "tr" : "en"; }},
    };
    EXPECT_TRUE(TextStyle{}.isEmpty());
    for (const Property& property : properties) {
        TextStyle one;
        property.set(one, 1);
        TextStyle two;
        property.set(two, 2);
        ASSERT_FALSE(one == two) << property.name;
        EXPECT_FALSE(one.isEmpty()) << property.name;
        EXPECT_TRUE(one.merge(TextStyle{}) == one) << property.name;
        EXPECT_TRUE(TextStyle{}.merge(one) == one) << property.name;
        EXPECT_TRUE(two.merge(one) == one) << property.name;
        // The others' properties stay through a merge that does not set them.
        TextStyle rest;
        for (const Property& other : properties)
            if (&other != &property) other.set(rest, 2);
        TextStyle expected = rest;
        property.set(expected, 1);
        EXPECT_TRUE(rest.merge(one) == expected) << property.name;
        EXPECT_TRUE(one.merge(rest) == expected) << property.name;
    }
}

} // namespace
} // namespace toolkit
