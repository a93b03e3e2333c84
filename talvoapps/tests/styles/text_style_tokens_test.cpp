#include "talvoapps/src/styles/text_style_tokens.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/keep_words.h"
#include "talvoapps/src/styles/size_tokens.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_manager.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/text_case.h"

#include "toolkit/animation/implicit_animations.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using toolkit::Color;
using toolkit::FontStyle;
using toolkit::FontWeight;
using toolkit::Shadow;
using toolkit::TextAlign;
using toolkit::TextDecoration;
using toolkit::TextOverflow;
using toolkit::TextStyle;

struct ElementRead {
    TextTokenState text;
    SizeTokenState size;
};

// Runs a style through the text families in the style container's dispatch order.
ElementRead readTextStyle(std::string_view style) {
    ElementRead r;
    for (const std::string& token : splitStyleTokens(style)) {
        TextStyleTokens::takeFontSize(r.text, token) || TextStyleTokens::takeTextStyle(r.text, token) ||
            TextStyleTokens::takeTextAlignment(r.text, r.size, token) ||
            TextStyleTokens::takeTextShadow(r.text, token) || TextStyleTokens::takeTextColor(r.text, token) ||
            TextStyleTokens::takeFontFamily(r.text, token) || TextStyleTokens::takeTextOverflow(r.text, token) ||
            TextStyleTokens::takeSpacing(r.text, token);
    }
    TextStyleTokens::finish(r.text);
    return r;
}

std::optional<TextStyle> fromTokens(std::string_view style) {
    auto tokens = splitStyleTokens(style);
    return TextStyleTokens::textStyleFromTokens(tokens);
}

// Keeps "font-<name>" tokens from reaching the real font cache and its diagnostics; the hooks
// installed before are put back after.
class TextTokensFixture {
public:
    TextTokensFixture() : saved_(TextStyleTokens::fontHooks()) {
        TextStyleTokens::setFontHooks({});
        TextStyleTokens::resetWarnedFontTokens();
    }
    ~TextTokensFixture() { TextStyleTokens::setFontHooks(saved_); }
    base::LogCapture log;

private:
    TextFontHooks saved_;
};

struct ElementRow {
    std::string style;
    std::function<void(const ElementRead&)> check;
};

class ElementTextTokens : public ::testing::TestWithParam<ElementRow> {};

TEST_P(ElementTextTokens, Reads) {
    TextTokensFixture fixture;
    SCOPED_TRACE(GetParam().style);
    GetParam().check(readTextStyle(GetParam().style));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ElementTextTokens,
    ::testing::Values(
        // sizes: scale words under three prefixes, numbers only after "font-size-"
        ElementRow{"text-lg font-bold",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontSize, 16);
                       EXPECT_EQ(r.text.fontWeight, FontWeight::w700);
                   }},
        ElementRow{"font-size-18", [](auto& r) { EXPECT_EQ(r.text.fontSize, 18); }},
        ElementRow{"font-size-xl", [](auto& r) { EXPECT_EQ(r.text.fontSize, 20); }},
        ElementRow{"text-9xl", [](auto& r) { EXPECT_EQ(r.text.fontSize, 128); }},
        ElementRow{"text-lg font-size-big",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontSize, 16);
                       EXPECT_FALSE(r.text.familyGiven);
                   }},
        ElementRow{"font-size-NaN font-size-1e999", [](auto& r) { EXPECT_EQ(r.text.fontSize, std::nullopt); }},
        // sizes, spacings and line heights past what text is laid out in stop at its bounds
        ElementRow{"font-size-1e12", [](auto& r) { EXPECT_EQ(r.text.fontSize, 1000); }},
        ElementRow{"font-size-2e11 letter-spacing-100000 word-spacing--1e9 line-height-1e9",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontSize, 1000);
                       EXPECT_EQ(r.text.letterSpacing, 1000);
                       EXPECT_EQ(r.text.wordSpacing, -1000);
                       EXPECT_EQ(r.text.lineHeight, 10);
                   }},
        // "text-18" is a colour (black), "font-18" a family
        ElementRow{"text-18",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontSize, std::nullopt);
                       EXPECT_EQ(r.text.color, toolkit::Colors::black);
                       EXPECT_TRUE(r.text.colorGiven);
                   }},
        ElementRow{"font-18",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontFamily, "18");
                       EXPECT_EQ(r.text.fontSize, std::nullopt);
                   }},
        ElementRow{"text-wrap", [](auto& r) { EXPECT_EQ(r.text.color, toolkit::Colors::black); }},
        // weights
        ElementRow{"font-weight-400", [](auto& r) { EXPECT_EQ(r.text.fontWeight, FontWeight::w400); }},
        ElementRow{"font-bold font-weight-450",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontWeight, FontWeight::w700);
                       EXPECT_EQ(r.text.fontFamily, std::nullopt);
                   }},
        ElementRow{"font-weight-0400", [](auto& r) { EXPECT_EQ(r.text.fontWeight, std::nullopt); }},
        ElementRow{"font-thin font-extralight font-semibold",
                   [](auto& r) { EXPECT_EQ(r.text.fontWeight, FontWeight::w600); }},
        // slant and decoration
        ElementRow{"italic not-italic", [](auto& r) { EXPECT_EQ(r.text.fontStyle, FontStyle::normal); }},
        ElementRow{"font-italic", [](auto& r) { EXPECT_EQ(r.text.fontStyle, FontStyle::italic); }},
        ElementRow{"underline no-underline", [](auto& r) { EXPECT_EQ(r.text.decoration, TextDecoration::none()); }},
        ElementRow{"line-through", [](auto& r) { EXPECT_EQ(r.text.decoration, TextDecoration::lineThrough()); }},
        // families
        ElementRow{"font-mono",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontFamily, "JetBrainsMono");
                       EXPECT_EQ(r.text.fontPackage, "talvoapps");
                   }},
        ElementRow{"font-serif font-handwriting font-display",
                   [](auto& r) { EXPECT_EQ(r.text.fontFamily, "AbrilFatface"); }},
        ElementRow{"font-mono font-sans",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontFamily, std::nullopt);
                       EXPECT_EQ(r.text.fontPackage, std::nullopt);
                       EXPECT_FALSE(r.text.familyGiven);
                   }},
        ElementRow{"font-mono font-open-sans",
                   [](auto& r) {
                       EXPECT_EQ(r.text.fontFamily, "OpenSans");
                       EXPECT_EQ(r.text.fontPackage, std::nullopt);
                   }},
        // line height: a bad value keeps the earlier one on an element
        ElementRow{"line-height-1.5 line-height-x", [](auto& r) { EXPECT_EQ(r.text.lineHeight, 1.5); }},
        ElementRow{"line-height-NaN", [](auto& r) { EXPECT_EQ(r.text.lineHeight, std::nullopt); }},
        // spacing: a value that does not read clears
        ElementRow{"tracking-wide tracking-normal", [](auto& r) { EXPECT_EQ(r.text.letterSpacing, std::nullopt); }},
        ElementRow{"tracking-tighter", [](auto& r) { EXPECT_EQ(r.text.letterSpacing, -0.8); }},
        ElementRow{"letter-spacing-2.5 word-spacing-4",
                   [](auto& r) {
                       EXPECT_EQ(r.text.letterSpacing, 2.5);
                       EXPECT_EQ(r.text.wordSpacing, 4);
                   }},
        ElementRow{"tracking--1", [](auto& r) { EXPECT_EQ(r.text.letterSpacing, -1); }},
        // alignment: the text and, except for justify, the content box
        ElementRow{"text-right",
                   [](auto& r) {
                       EXPECT_EQ(r.text.textAlign, TextAlign::right);
                       EXPECT_TRUE(r.size.alignmentGiven);
                       EXPECT_EQ(r.size.alignment, toolkit::Alignment::centerRight());
                       EXPECT_EQ(r.text.color, std::nullopt);
                   }},
        ElementRow{"text-justify",
                   [](auto& r) {
                       EXPECT_EQ(r.text.textAlign, TextAlign::justify);
                       EXPECT_FALSE(r.size.alignmentGiven);
                   }},
        // overflow, line limits, wrapping
        ElementRow{"whitespace-nowrap",
                   [](auto& r) {
                       EXPECT_TRUE(r.text.noWrap);
                       EXPECT_EQ(r.text.overflow, TextOverflow::ellipsis);
                   }},
        ElementRow{"whitespace-nowrap overflow-clip", [](auto& r) { EXPECT_EQ(r.text.overflow, TextOverflow::clip); }},
        ElementRow{"whitespace-nowrap whitespace-normal",
                   [](auto& r) {
                       EXPECT_FALSE(r.text.noWrap);
                       EXPECT_EQ(r.text.overflow, std::nullopt);
                   }},
        ElementRow{"overflow-fade lines-2",
                   [](auto& r) {
                       EXPECT_EQ(r.text.overflow, TextOverflow::fade);
                       EXPECT_EQ(r.text.maxLines, 2);
                   }},
        ElementRow{"lines-3 lines-x", [](auto& r) { EXPECT_EQ(r.text.maxLines, std::nullopt); }},
        ElementRow{"lines-0", [](auto& r) { EXPECT_EQ(r.text.maxLines, std::nullopt); }},
        ElementRow{"lines-99999999999999999999", [](auto& r) { EXPECT_EQ(r.text.maxLines, std::nullopt); }}));

TEST(TextShadowSpec, ShadowsOfTheSizesAndColours) {
    struct Case {
        std::string style;
        std::optional<std::vector<Shadow>> expected;
    };
    Color red = ColorManager::getColor("red-500");
    const Case cases[] = {
        {"", std::nullopt},
        {"text-shadow", std::vector<Shadow>{{Color(0x66000000), {0, 1}, 3}}},
        {"text-shadow-sm", std::vector<Shadow>{{Color(0x3F000000), {0, 1}, 2}}},
        {"text-shadow-lg text-shadow-red-500", std::vector<Shadow>{{red.withOpacity(0.7), {0, 4}, 12}}},
        {"text-shadow-md text-shadow-ff000080", std::vector<Shadow>{{Color(0x80FF0000), {0, 2}, 6}}},
        {"text-shadow text-shadow-none", std::vector<Shadow>{}},
        {"text-shadow-none text-shadow-sm", std::vector<Shadow>{{Color(0x3F000000), {0, 1}, 2}}},
        {"text-shadow-xyz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        TextShadowSpec spec;
        for (const std::string& token : splitStyleTokens(c.style)) EXPECT_TRUE(spec.take(token));
        EXPECT_EQ(spec.shadows(), c.expected);
    }
    TextShadowSpec spec;
    EXPECT_FALSE(spec.take("text-shadowy"));
    EXPECT_FALSE(spec.take("shadow-lg"));
}

struct StandAloneRow {
    std::string style;
    std::optional<TextStyle> expected;
};

class StandAloneTextStyle : public ::testing::TestWithParam<StandAloneRow> {};

TEST_P(StandAloneTextStyle, Reads) {
    TextTokensFixture fixture;
    SCOPED_TRACE(GetParam().style);
    EXPECT_EQ(fromTokens(GetParam().style), GetParam().expected);
}

TextStyle styleWith(std::function<void(TextStyle&)> set) {
    TextStyle s;
    set(s);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, StandAloneTextStyle,
    ::testing::Values(StandAloneRow{"", std::nullopt}, StandAloneRow{"p-4 rounded", std::nullopt},
                      StandAloneRow{"text-center", std::nullopt}, StandAloneRow{"font-sans", std::nullopt},
                      StandAloneRow{"font-mono font-sans", std::nullopt},
                      StandAloneRow{"lines-2 overflow-ellipsis whitespace-nowrap", std::nullopt},
                      StandAloneRow{"text-lg font-bold", styleWith([](auto& s) {
                                        s.fontSize = 16;
                                        s.fontWeight = FontWeight::w700;
                                    })},
                      // any multiple of 100 in range, however written
                      StandAloneRow{"font-weight-0400", styleWith([](auto& s) { s.fontWeight = FontWeight::w400; })},
                      StandAloneRow{"font-weight-450", std::nullopt},
                      // a bad line height clears the earlier one here
                      StandAloneRow{"line-height-1.5 line-height-x", std::nullopt},
                      StandAloneRow{"line-height-1.25", styleWith([](auto& s) { s.height = 1.25; })},
                      StandAloneRow{"font-mono", styleWith([](auto& s) { s.fontFamily = "JetBrainsMono"; })},
                      StandAloneRow{"text-white underline tracking-wide", styleWith([](auto& s) {
                                        s.color = toolkit::Colors::white;
                                        s.decoration = TextDecoration::underline();
                                        s.letterSpacing = 0.8;
                                    })},
                      StandAloneRow{"text-shadow-none", styleWith([](auto& s) { s.shadows = std::vector<Shadow>{}; })},
                      StandAloneRow{"font-size-2e11 tracking-1e9 word-spacing-5e5 line-height-200",
                                    styleWith([](auto& s) {
                                        s.fontSize = 1000;
                                        s.letterSpacing = 1000;
                                        s.wordSpacing = 1000;
                                        s.height = 10;
                                    })}));

TEST(AutomaticTextColor, FollowsTheBackgroundLuminance) {
    struct Case {
        std::string background;
        std::optional<Color> expected;
    };
    const Color page = toolkit::Colors::white;
    const Case cases[] = {
        {"yellow-300", Color(0xFF212121)},
        {"blue-900", Color(0xFFFFFFFF)},
        {"white", Color(0xFF212121)},
        {"black", Color(0xFFFFFFFF)},
        {"transparent", std::nullopt},
        // a translucent black over a white page is light grey: dark text
        {"00000020", Color(0xFF212121)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        EXPECT_EQ(TextStyleTokens::automaticTextColor(ColorManager::getColor(c.background), page), c.expected);
    }
    // Over a black page the same translucent black stays dark: white text.
    EXPECT_EQ(TextStyleTokens::automaticTextColor(Color(0x20000000), toolkit::Colors::black), Color(0xFFFFFFFF));

    // An explicit colour wins and the automatic one never counts as given.
    auto explicitRed = readTextStyle("text-red-500");
    TextStyleTokens::applyAutomaticColor(explicitRed.text, ColorManager::getColor("blue-900"), page);
    EXPECT_EQ(explicitRed.text.color, ColorManager::getColor("red-500"));
    TextTokenState automatic;
    TextStyleTokens::applyAutomaticColor(automatic, ColorManager::getColor("blue-900"), page);
    EXPECT_EQ(automatic.color, Color(0xFFFFFFFF));
    EXPECT_FALSE(automatic.colorGiven);
}

TEST(DynamicFontFamily, WarnsOncePerNameAndFollowsTheLoadedFamilies) {
    TextTokensFixture fixture;
    std::vector<std::string> loads;
    std::vector<std::string> loaded;
    TextStyleTokens::setFontHooks({
        .resolveFamily = [&](std::string_view name) -> std::optional<std::string> {
            if (!loaded.empty() && name == "open-sans") return loaded.front();
            return std::nullopt;
        },
        .loadOnDemand = [&](std::string_view name) { loads.emplace_back(name); },
        .loadedFamilies = [&] { return loaded; },
    });

    EXPECT_EQ(readTextStyle("font-open-sans").text.fontFamily, "OpenSans");
    EXPECT_EQ(readTextStyle("font-open-sans").text.fontFamily, "OpenSans");
    ASSERT_EQ(fixture.log.lines().size(), 1u);
    EXPECT_EQ(fixture.log.lines().front(),
              "[Style] WARNING: font-open-sans matches no runtime-loaded font family — guessing fontFamily "
              "\"OpenSans\". If that family is not bundled with the app, text will silently fall back to the "
              "default sans. Loaded families: (none)");
    EXPECT_EQ(loads, (std::vector<std::string>{"open-sans", "open-sans"}));

    loaded = {"Lobster"};
    fromTokens("font-pacifico");
    EXPECT_TRUE(fixture.log.contains("Loaded families: Lobster"));

    loaded = {"Open Sans", "Lobster"};
    fixture.log.clear();
    EXPECT_EQ(fromTokens("font-open-sans")->fontFamily, "Open Sans");
    EXPECT_TRUE(fixture.log.lines().empty());
}

TEST(StyleManager, OlderReaders) {
    EXPECT_EQ(StyleManager::extractFontSize("text-lg p-4 font-size-30"), 30);
    EXPECT_EQ(StyleManager::extractFontSize("text-18"), std::nullopt);
    EXPECT_EQ(StyleManager::extractFontWeight("font-bold font-weight-300"), FontWeight::w300);
    EXPECT_EQ(StyleManager::extractFontWeight("font-semibold"), std::nullopt);
    EXPECT_EQ(StyleManager::extractColor("text-center"), toolkit::Colors::black);
    EXPECT_EQ(StyleManager::extractColor("bg-red-500"), std::nullopt);
    EXPECT_EQ(StyleManager::extractColor("p-2 text-Red text-blue"), Color(0xFFF44336));
    EXPECT_EQ(StyleManager::extractColor("text-transparent"), Color(0x00000000));
}

// ---- the text layers in a host ------------------------------------------------------------------

using toolkit::HeadlessHost;
using toolkit::WidgetPtr;

// Builds `wrap(context, child)` under a known ambient text style.
WidgetPtr underAmbient(std::function<WidgetPtr(toolkit::BuildContext&)> wrap) {
    return toolkit::DefaultTextStyle::make({
        .style = styleWith([](auto& s) {
            s.fontSize = 14;
            s.color = Color(0xFF101010);
        }),
        .textAlign = TextAlign::center,
        .child = toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(), .child = toolkit::Builder::make(std::move(wrap))}),
    });
}

const toolkit::DefaultTextStyleArgs* innermostDefault(HeadlessHost& host) {
    auto found = toolkit::find::byType<toolkit::DefaultTextStyle>(host);
    if (found.empty()) return nullptr;
    return &static_cast<const toolkit::DefaultTextStyle&>(found.back().widget()).args;
}

TEST(TextWrapper, PublishesTheMergedStyleAndTheTextBehaviour) {
    HeadlessHost host({400, 300});
    ElementRead r = readTextStyle("text-lg font-bold lines-2 whitespace-nowrap");
    host.pumpWidget(underAmbient([&](toolkit::BuildContext& context) {
        auto tokenStyle = TextStyleTokens::tokenTextStyle(context, r.text);
        return TextStyleTokens::wrapDefaultTextStyle(context, r.text, tokenStyle, 0, toolkit::Text::plain("hello"));
    }));
    const auto* scope = innermostDefault(host);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->style.fontSize, 16);
    EXPECT_EQ(scope->style.fontWeight, FontWeight::w700);
    EXPECT_EQ(scope->style.color, Color(0xFF101010)); // inherited
    EXPECT_EQ(scope->maxLines, 2);
    EXPECT_FALSE(scope->softWrap);
    EXPECT_EQ(scope->overflow, TextOverflow::ellipsis);
    EXPECT_EQ(scope->textAlign, TextAlign::center); // the ambient alignment
}

TEST(TextWrapper, ResetsBehaviourForAnElementWithOnlyAnAlignment) {
    HeadlessHost host({400, 300});
    ElementRead outer = readTextStyle("lines-2");
    ElementRead inner = readTextStyle("text-justify");
    host.pumpWidget(underAmbient([&](toolkit::BuildContext& context) {
        WidgetPtr innerText = toolkit::Builder::make([&](toolkit::BuildContext& c) {
            return TextStyleTokens::wrapDefaultTextStyle(c, inner.text, std::nullopt, 0, toolkit::Text::plain("x"));
        });
        return TextStyleTokens::wrapDefaultTextStyle(context, outer.text, std::nullopt, 0, innerText);
    }));
    const auto* scope = innermostDefault(host);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->maxLines, std::nullopt);
    EXPECT_EQ(scope->overflow, TextOverflow::clip);
    EXPECT_EQ(scope->textAlign, TextAlign::justify);
}

TEST(TextWrapper, NothingToWrapGivesTheChild) {
    HeadlessHost host({400, 300});
    ElementRead r = readTextStyle("p-4");
    WidgetPtr child = toolkit::Text::plain("plain");
    WidgetPtr result;
    host.pumpWidget(underAmbient([&](toolkit::BuildContext& context) {
        result = TextStyleTokens::wrapIconColor(
            context, r.text,
            TextStyleTokens::wrapDefaultTextStyle(context, r.text, TextStyleTokens::tokenTextStyle(context, r.text), 0,
                                                  child));
        return result;
    }));
    EXPECT_EQ(result, child);
}

TEST(TextWrapper, AnimatesOverATransition) {
    HeadlessHost host({400, 300});
    ElementRead r = readTextStyle("text-xl");
    host.pumpWidget(underAmbient([&](toolkit::BuildContext& context) {
        return TextStyleTokens::wrapDefaultTextStyle(context, r.text, TextStyleTokens::tokenTextStyle(context, r.text),
                                                     300, toolkit::Text::plain("t"));
    }));
    auto animated = toolkit::find::byType<toolkit::AnimatedDefaultTextStyle>(host);
    ASSERT_EQ(animated.size(), 1u);
    const auto& args = static_cast<const toolkit::AnimatedDefaultTextStyle&>(animated.front().widget()).args;
    EXPECT_EQ(args.animation.duration, std::chrono::microseconds(300000));
    EXPECT_EQ(args.style.fontSize, 20);
}

TEST(TextWrapper, IconsTakeOnlyAnExplicitTextColour) {
    struct Case {
        std::string style;
        std::optional<Color> iconColor;
    };
    const Case cases[] = {
        {"text-red-500", ColorManager::getColor("red-500")},
        {"font-bold", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        HeadlessHost host({200, 100});
        ElementRead r = readTextStyle(c.style);
        // The automatic colour of a dark background never tints icons.
        TextStyleTokens::applyAutomaticColor(r.text, ColorManager::getColor("blue-900"), toolkit::Colors::white);
        std::optional<Color> seen;
        host.pumpWidget(underAmbient([&](toolkit::BuildContext& context) {
            return TextStyleTokens::wrapIconColor(context, r.text,
                                                  toolkit::Builder::make([&](toolkit::BuildContext& c) {
                                                      seen = IconTheme::of(c).color;
                                                      return toolkit::SizedBox::shrink();
                                                  }));
        }));
        EXPECT_EQ(seen, c.iconColor);
    }
}

TEST(RestyledText, KeepsTheTextsOwnPropertiesOverTheTokens) {
    ElementRead r = readTextStyle("text-lg font-bold text-red-500 whitespace-nowrap text-right");
    auto key = std::make_shared<toolkit::ValueKey<std::string>>("k");
    WidgetPtr child = toolkit::Text::make({.key = key,
                                           .text = "Hello",
                                           .style = styleWith([](auto& s) { s.fontWeight = FontWeight::w300; }),
                                           .maxLines = 4});
    ASSERT_NE(TextStyleTokens::plainTextOf(child), nullptr);
    TextStyle tokenStyle = styleWith([](auto& s) { s.fontSize = 14; }).merge(*TextStyleTokens::ownTextStyle(r.text));
    WidgetPtr result = TextStyleTokens::restyledText(r.text, tokenStyle, child);
    const auto& args = static_cast<const toolkit::Text&>(*result).args;
    EXPECT_EQ(args.text, "Hello");
    EXPECT_EQ(args.key, key);
    EXPECT_EQ(args.style.fontSize, 16);
    EXPECT_EQ(args.style.fontWeight, FontWeight::w300);
    EXPECT_EQ(args.style.color, ColorManager::getColor("red-500"));
    EXPECT_EQ(args.textAlign, TextAlign::right);
    EXPECT_EQ(args.softWrap, false);
    EXPECT_EQ(args.overflow, TextOverflow::ellipsis);
    EXPECT_EQ(args.maxLines, 4);

    // Rich text and other controls are not plain text.
    EXPECT_EQ(TextStyleTokens::plainTextOf(toolkit::Text::rich(toolkit::TextSpan("a"))), nullptr);
    EXPECT_EQ(TextStyleTokens::plainTextOf(toolkit::SizedBox::shrink()), nullptr);
    EXPECT_EQ(TextStyleTokens::plainTextOf(nullptr), nullptr);
}

TEST(RestyledText, NoWrapEndsTheLineInAnEllipsis) {
    HeadlessHost host({120, 100});
    ElementRead r = readTextStyle("whitespace-nowrap text-sm");
    WidgetPtr text = toolkit::Text::plain("a long line of words that does not fit");
    host.pumpWidget(underAmbient([&](toolkit::BuildContext& context) {
        return TextStyleTokens::restyledText(r.text, *TextStyleTokens::tokenTextStyle(context, r.text), text);
    }));
    auto found = toolkit::find::text(host, "a long line of words that does not fit");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LE(found.front().rect.width(), 120);
    EXPECT_LT(found.front().rect.height(), 20); // one line
}

// ---- the text tokens inside the style container ------------------------------------------------

const std::string kLongText = "a long line of words that keeps going well past the width of the box it is in";

WidgetPtr textStyled(std::string style, WidgetPtr child) {
    return toolkit::Align::make({
        .alignment = toolkit::Alignment::topLeft(),
        .child = toolkit::SizedBox::make(
            {.width = 300, .child = StyleContainer::make({.style = std::move(style), .child = std::move(child)})}),
    });
}

toolkit::RenderParagraph* paragraphWith(HeadlessHost& host, const std::string& text) {
    auto found = toolkit::find::text(host, text);
    if (found.size() != 1) return nullptr;
    return dynamic_cast<toolkit::RenderParagraph*>(found.front().box);
}

TEST(StyleContainerText, AutomaticColourAndIconColour) {
    struct Case {
        std::string style;
        Color textColor;
        std::optional<Color> iconColor;
    };
    const Case cases[] = {
        {"bg-yellow-300", Color(0xFF212121), std::nullopt},
        {"bg-white p-2", Color(0xFF212121), std::nullopt},
        {"bg-blue-900", Color(0xFFFFFFFF), std::nullopt},
        {"bg-blue-900 text-red-500", ColorManager::getColor("red-500"), ColorManager::getColor("red-500")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        HeadlessHost host({400, 300});
        std::optional<Color> icon;
        host.pumpWidget(
            textStyled(c.style, toolkit::Column::make({.children = {
                                                           toolkit::Text::plain("label"),
                                                           toolkit::Builder::make([&](toolkit::BuildContext& context) {
                                                               icon = IconTheme::of(context).color;
                                                               return toolkit::SizedBox::shrink();
                                                           }),
                                                       }})));
        auto* paragraph = paragraphWith(host, "label");
        ASSERT_NE(paragraph, nullptr);
        EXPECT_EQ(paragraph->text().style().color, c.textColor);
        EXPECT_EQ(icon, c.iconColor);
    }
}

TEST(StyleContainerText, PlainTextStaysOneControl) {
    HeadlessHost host({400, 300});
    host.pumpWidget(textStyled("text-lg font-bold", toolkit::Text::plain("bold")));
    EXPECT_TRUE(toolkit::find::byType<toolkit::DefaultTextStyle>(host).empty());
    auto* paragraph = paragraphWith(host, "bold");
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text().style().fontSize, 16);
    EXPECT_EQ(paragraph->text().style().fontWeight, FontWeight::w700);
}

TEST(StyleContainerText, NoWrapEndsInAnEllipsisOrClips) {
    for (std::string style : {"whitespace-nowrap p-1", "whitespace-nowrap overflow-clip p-1"}) {
        SCOPED_TRACE(style);
        HeadlessHost host({400, 300});
        host.pumpWidget(textStyled(style, toolkit::Text::plain(kLongText)));
        auto* paragraph = paragraphWith(host, kLongText);
        ASSERT_NE(paragraph, nullptr);
        EXPECT_EQ(paragraph->lineMetrics().size(), 1u);
        EXPECT_EQ(paragraph->overflow(),
                  style.find("overflow-clip") == std::string::npos ? TextOverflow::ellipsis : TextOverflow::clip);
    }
}

TEST(StyleContainerText, LineLimitHoldsUntilADescendantSetsItsOwnText) {
    HeadlessHost host({400, 600});
    const std::string inner = kLongText + " (inner)";
    const std::string reset = kLongText + " (reset)";
    host.pumpWidget(textStyled(
        "lines-2 p-1",
        toolkit::Column::make(
            {.children = {
                 toolkit::Text::plain(kLongText + " " + kLongText),
                 StyleContainer::make({.style = "p-1", .child = toolkit::Text::plain(inner + " " + inner)}),
                 StyleContainer::make({.style = "text-sm p-1", .child = toolkit::Text::plain(reset + " " + reset)}),
             }})));
    auto lines = [&](const std::string& text) {
        auto* paragraph = paragraphWith(host, text);
        return paragraph ? paragraph->lineMetrics().size() : 0u;
    };
    EXPECT_EQ(lines(kLongText + " " + kLongText), 2u);
    EXPECT_EQ(lines(inner + " " + inner), 2u);
    EXPECT_GT(lines(reset + " " + reset), 2u);
}

TEST(StyleContainerText, AlignmentTokensMoveTheBoxExceptJustify) {
    struct Case {
        std::string style;
        bool atRight;
    };
    for (const Case& c : {Case{"text-right p-2", true}, Case{"text-justify p-2", false}}) {
        SCOPED_TRACE(c.style);
        HeadlessHost host({400, 300});
        host.pumpWidget(textStyled(c.style, toolkit::Text::plain("x")));
        auto found = toolkit::find::text(host, "x");
        ASSERT_EQ(found.size(), 1u);
        if (c.atRight) EXPECT_NEAR(found.front().rect.right, 298, 0.5);
        else EXPECT_NEAR(found.front().rect.left, 2, 0.5);
    }
}

// Text kept whole right inside a style's text scopes takes them in itself: the paragraph it shows
// is the one the scopes give the same text when it keeps its own control (a keyed text).
TEST(StyleContainerText, KeptTextTakesTheScopesAsTheyWouldShowIt) {
    const std::string text = "Incomprehensibilities of a line long enough to wrap in the box";
    const std::vector<std::string> styles = {"font-bold",
                                             "text-sm text-gray-500",
                                             "text-center text-red-500 font-semibold",
                                             "lines-1",
                                             "whitespace-nowrap",
                                             "overflow-ellipsis lines-2 text-right",
                                             "w-32 text-lg",
                                             "w-32 lines-2",
                                             "p-2 font-bold",
                                             "italic transition-200",
                                             "break-anywhere"};
    struct Ambient {
        std::string name;
        toolkit::DefaultTextStyleArgs scope;
        double textScale = 1;
    };
    const Ambient ambients[] = {
        {"none", {}},
        {"limited",
         {.style = styleWith([](auto& s) { s.fontSize = 18; }),
          .textAlign = TextAlign::right,
          .softWrap = false,
          .overflow = TextOverflow::ellipsis,
          .maxLines = 2}},
        {"scaled", {.style = styleWith([](auto& s) { s.color = Color(0xFF336699); })}, 1.5},
    };
    struct Shown {
        std::string dump;
        toolkit::TextSpan span;
        TextOverflow overflow = TextOverflow::clip;
        std::vector<std::pair<double, double>> lines; // left and width of each line
        std::size_t texts = 0;                        // text controls in the tree
    };
    auto show = [&](const std::string& style, const Ambient& ambient, toolkit::KeyPtr key) {
        HeadlessHost host({400, 300});
        host.setTextScaleFactor(ambient.textScale);
        toolkit::DefaultTextStyleArgs scope = ambient.scope;
        scope.child =
            textStyled(style, KeepWords::make({.child = toolkit::Text::make({.key = std::move(key), .text = text})}));
        host.pumpWidget(toolkit::DefaultTextStyle::make(std::move(scope)));
        Shown shown;
        shown.dump = host.dumpRenderTree();
        shown.texts = toolkit::find::byType<toolkit::Text>(host).size();
        if (auto* paragraph = paragraphWith(host, text)) {
            shown.span = paragraph->text();
            shown.overflow = paragraph->overflow();
            for (const auto& line : paragraph->lineMetrics()) shown.lines.emplace_back(line.left, line.width);
        }
        return shown;
    };
    std::size_t taken = 0;
    for (const std::string& style : styles) {
        for (const Ambient& ambient : ambients) {
            SCOPED_TRACE(style + " under " + ambient.name);
            const Shown own = show(style, ambient, toolkit::makeKey("own"));
            const Shown kept = show(style, ambient, nullptr);
            ASSERT_EQ(own.texts, 1u);
            EXPECT_EQ(kept.dump, own.dump);
            EXPECT_EQ(kept.span, own.span);
            EXPECT_EQ(kept.overflow, own.overflow);
            EXPECT_EQ(kept.lines, own.lines);
            if (kept.texts == 0) ++taken;
        }
    }
    // The styles without layers inside the scopes or a transition take them, under every ambient.
    EXPECT_EQ(taken, 9u * std::size(ambients));
}

TEST(StyleContainerText, DropCapReplacesThePlainText) {
    HeadlessHost host({400, 300});
    host.pumpWidget(textStyled("drop-cap text-red-500", toolkit::Text::plain("Hi")));
    auto cap = toolkit::find::text(host, "H");
    auto rest = toolkit::find::text(host, "i");
    ASSERT_EQ(cap.size(), 1u);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(paragraphWith(host, "i")->text().style().color, ColorManager::getColor("red-500"));
}

} // namespace
} // namespace talvoapps
