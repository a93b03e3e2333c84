// Spans share their style objects: copies hold the same one, an edit reaches the edited span
// alone, and spans compare by their styles' values whether or not the objects are shared.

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

} // namespace
} // namespace toolkit
