#include "talvo_core/src/language/ryx_vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

TEST(RyxVocabulary, StyleTokensSplitAtBlanksOutsideParentheses) {
    EXPECT_TRUE(styleTokens("").empty());
    EXPECT_TRUE(styleTokens(" \t\n ").empty());
    EXPECT_EQ(styleTokens("p-4  m-2"), (std::vector<StyleToken>{{0, "p-4"}, {5, "m-2"}}));
    EXPECT_EQ(styleTokens("w-(($n + 1) * 89) p-4"), (std::vector<StyleToken>{{0, "w-(($n + 1) * 89)"}, {18, "p-4"}}));
    EXPECT_EQ(styleTokens("w-($a p-4"), (std::vector<StyleToken>{{0, "w-($a p-4"}}));
    EXPECT_EQ(styleTokens(") p-4"), (std::vector<StyleToken>{{0, ")"}, {2, "p-4"}}));
    // Offsets count UTF-16 code units: "é" is one, "😀" two.
    EXPECT_EQ(styleTokens("é 😀 p-4"), (std::vector<StyleToken>{{0, "é"}, {2, "😀"}, {5, "p-4"}}));
}

TEST(RyxVocabulary, StyleTokenKnownFollowsTheEnginesRules) {
    const NameSet none;
    for (std::string_view token : {"", "dark:", "w-($x)", "bg-$accent", "press-scale-95", "press:color-red",
                                   "press:elevate-4", "font-roboto-slab", "font-inter", "muted", "md:dark:p-4", "w-1/2",
                                   "red", "blue-500", "flex", "rounded-3xl", "text-primary"})
        EXPECT_TRUE(styleTokenKnown(token)) << token;
    for (std::string_view token : {"color-red", "hover:bg-red", "font-md", "font-my-brand", "m--4", "w-half", "xyzzy"})
        EXPECT_FALSE(styleTokenKnown(token)) << token;
    for (std::string_view family : {"My Brand", "my_brand", "MY-BRAND"})
        EXPECT_TRUE(styleTokenKnown("font-my-brand", none, {std::string(family)})) << family;
    EXPECT_TRUE(styleTokenKnown("card-title", {"card-title"}));
}

TEST(RyxVocabulary, StyleValueHintsNameTheScaleAndNegativeSpacing) {
    EXPECT_EQ(styleValueHint("font-md"),
              "Not on the font size scale (xs, sm, base, lg, xl … 9xl); did you mean font-base?");
    EXPECT_EQ(styleValueHint("md:mt--4"), "Negative margins aren't supported; use offset-x-/offset-y-.");
    EXPECT_EQ(styleValueHint("px--2"), "Negative padding isn't supported.");
    EXPECT_EQ(styleValueHint("mt-4"), std::nullopt);
    EXPECT_EQ(styleValueHint("rotate--4"), std::nullopt);
}

TEST(RyxVocabulary, OffScaleFontSizes) {
    for (std::string_view token : {"font-md", "font-s", "font-3xs", "font-10xl"})
        EXPECT_TRUE(offScaleFont(token)) << token;
    for (std::string_view token : {"font-xs", "font-base", "font-9xl", "font-bold"})
        EXPECT_FALSE(offScaleFont(token)) << token;
}

TEST(RyxVocabulary, NearStyleTokensRankExactTokensByDistance) {
    const std::vector<std::string> near = nearStyleTokens("itallic");
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front(), "italic");
    EXPECT_TRUE(nearStyleTokens("xyzzy-frob").empty());
}

TEST(RyxVocabulary, NearFontTokensPreferPrefixesThenCloseKeys) {
    const std::vector<std::string> robo = nearFontTokens("robo");
    ASSERT_EQ(robo.size(), 3u);
    EXPECT_EQ(robo[0], "font-roboto");
    for (std::size_t i = 1; i < robo.size(); ++i) {
        EXPECT_EQ(robo[i].size(), std::string("font-roboto-flex").size()) << robo[i];
        EXPECT_TRUE(robo[i].starts_with("font-roboto-")) << robo[i];
    }
    const std::vector<std::string> typo = nearFontTokens("robtoo");
    EXPECT_NE(std::find(typo.begin(), typo.end(), "font-roboto"), typo.end());
    EXPECT_TRUE(nearFontTokens(" _- ").empty());
}

TEST(RyxVocabulary, FontFamiliesCompareInCompactForm) {
    for (std::string_view family : {"Roboto Slab", "roboto_slab", "ROBOTO-SLAB"}) EXPECT_TRUE(fontFamilyKnown(family));
    EXPECT_FALSE(fontFamilyKnown("My Brand"));
    EXPECT_TRUE(fontFamilyKnown("my-brand", {"My Brand"}));
}

TEST(RyxVocabulary, DeclaredFontFamiliesReadTheConfigLists) {
    const std::string text = R"(<app><CONFIG google_fonts="Inter:400;700, ,Roboto Slab:500"
        font_urls='My Brand=https://x/brand.ttf'><config google_fonts="Inter:300"></app>)";
    EXPECT_EQ(declaredFontFamilies(text), (std::vector<std::string>{"Inter", "Roboto Slab", "My Brand"}));
    EXPECT_TRUE(declaredFontFamilies(R"(<screen google_fonts="Inter">)").empty());
}

TEST(RyxVocabulary, ColorKnown) {
    for (std::string_view color : {"#A1B2C3", "a1b2c3", "#A1B2C3FF", "blue-500", "deep-orange-300", "grey", "bluegray",
                                   "255-128-0", "255-128-0-50", "primary", " red "})
        EXPECT_TRUE(colorKnown(color)) << color;
    for (std::string_view color : {"#abc", "Primary", "1-2", "blue-500/50", "rgb(1,2,3)", "", "notacolour"})
        EXPECT_FALSE(colorKnown(color)) << color;
}

TEST(RyxVocabulary, IconsNearAndByWords) {
    const std::vector<std::string> hom = nearIcons("hom");
    EXPECT_NE(std::find(hom.begin(), hom.end(), "home"), hom.end());
    const std::vector<std::string> cart = nearIcons("shopping cart");
    ASSERT_FALSE(cart.empty());
    EXPECT_EQ(cart.front(), "shopping_cart");
    const std::vector<std::string> words = nearIcons("cart shopping");
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], "shopping_cart");
    EXPECT_GT(words[1].size(), words[0].size());
    EXPECT_EQ(findIcons("").size(), 3u);
}

TEST(RyxVocabulary, AttributesKnownAnywhereAndOnATag) {
    for (std::string_view name : {"data-x", "var-n", "aria-label", "x-anything", "_private", "id"}) {
        EXPECT_EQ(attributeKnownOn("input", name), true) << name;
        EXPECT_EQ(attributeKnownOn("no-such-tag", name), true) << name;
    }
    EXPECT_EQ(attributeKnownOn("no-such-tag", "colspan"), std::nullopt);
    EXPECT_EQ(attributeKnownOn("input", "max_length"), true);
    EXPECT_EQ(attributeKnownOn("input", "frobnicate"), false);
    // Beyond the reference: what the tag's builder declares it reads.
    EXPECT_EQ(attributeKnownOn("app-bar", "title_style"), true);
    EXPECT_EQ(attributeKnownOn("app-bar", "title-style"), true); // either spelling reads the attribute
    EXPECT_EQ(attributeKnownOn("app-bar", "frobnicate"), false);
    EXPECT_EQ(attributeKnownOn("attr", "title_style"), false); // no builder renders <attr>
    for (std::string_view name :
         {"@click", "@show", "@text", "@template", "@opacity", "@@show", "@on.change", "@for-x"})
        EXPECT_TRUE(reactiveAttributeKnown(name)) << name;
    EXPECT_FALSE(reactiveAttributeKnown("@bogus"));
    EXPECT_TRUE(attributeKnown("placeholder"));
    EXPECT_TRUE(attributeKnown("actions"));
    EXPECT_FALSE(attributeKnown("frobnicate"));
}

TEST(RyxVocabulary, OwnAttributesAndNearAttributes) {
    const std::vector<std::string> own = ownAttributes("input");
    ASSERT_GE(own.size(), 3u);
    EXPECT_EQ(own[0], "type");
    // An own name two edits away ranks with an engine-wide name one edit away, and keeps its place.
    const std::vector<std::string> near = nearAttributes("placeholdr", {"placeholder"});
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front(), "placeholder");
    EXPECT_EQ(nearAttributes("typx", {"type"}).front(), "type");
    EXPECT_EQ(nearAttributes("styl", {"type"}).front(), "style");
}

TEST(RyxVocabulary, EngineIdentityNamesTheBuildAndTheSpecFormat) { EXPECT_EQ(kEngineIdentity(), "b246870/1"); }

} // namespace
} // namespace talvo_core
