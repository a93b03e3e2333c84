// The edit glow's painter: its figures, the look of a glowing character on either palette, the
// cache of looks, the levels at which it paints, and its picture over coloured code.

#include "corvane/services/edit_spark_settings.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/editor/edit_glow.h"
#include "corvane/ui/editor/edit_glow_layer.h"
#include "corvane/ui/editor/syntax_runs.h"
#include "corvane/ui/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using toolkit::Color;

TEST(GlowPainterTest, FiguresAndStrengths) {
    const GlowFigures figures = GlowPainter::figures(0.6);
    EXPECT_EQ(figures.kept, 272);
    EXPECT_EQ(figures.trail, 34);
    EXPECT_NEAR(figures.floor, 0.212, 1e-12);
    EXPECT_EQ(GlowPainter::figures(0).kept, 80);
    struct Case {
        int rank;
        double strength;
    };
    for (const Case& c :
         {Case{0, 1.0}, Case{17, 0.212 + 0.788 * std::pow(0.5, 1.6)}, Case{34, 0.212}, Case{271, 0.212}})
        EXPECT_NEAR(GlowPainter::strength(c.rank, figures), c.strength, 1e-9) << c.rank;
}

TEST(GlowPainterTest, OnlyTheDarkPaletteWhitensTheGlyph) {
    const Color green(0xFF2F913D);
    struct Case {
        const char* name;
        double light, share;
        GlowInk ink;
    };
    const Case cases[] = {
        {"dark, full", 0, 1, {Color::lerp(green, Color(0xFFFFFFFF), 0.41), green.withAlpha(191), 6.6}},
        {"light, full", 1, 1, {green, green.withAlpha(191), 6.6}},
        {"dark, subtle", 0, 0.3, {Color::lerp(green, Color(0xFFFFFFFF), 0.123), green.withAlpha(57), 6.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlowInk ink = GlowPainter::ink(green, 1, 0.6, c.light, c.share);
        EXPECT_EQ(ink.glyph, c.ink.glyph);
        EXPECT_EQ(ink.halo, c.ink.halo);
        EXPECT_NEAR(ink.blur, c.ink.blur, 1e-9);
    }
}

class GlowLayerTest : public testing::BundledFontsTest {
protected:
    void TearDown() override {
        EditSparkSettings::instance().set(SparkLevel::full);
        BundledFontsTest::TearDown();
    }
    toolkit::TextStyle codeStyle() {
        return {.fontSize = 13,
                .height = 1.45,
                .fontFamily = "JetBrains Mono",
                .fontFeatures = std::vector<toolkit::FontFeature>{{"liga", 0}}};
    }
    toolkit::Image paint(bool withGlow) {
        host.pumpWidget(Talvo::themed(toolkit::Container::make(
            {.color = Talvo::bg(),
             .child = toolkit::Stack::make(
                 {.children = {toolkit::EditableText::make({.key = fieldKey,
                                                            .controller = &code,
                                                            .style = codeStyle().merge({.color = Talvo::synText()}),
                                                            .maxLines = std::nullopt,
                                                            .padding = toolkit::EdgeInsets::all(10),
                                                            .showCursor = false}),
                               withGlow
                                   ? toolkit::Positioned::fill(EditGlowLayer::make(
                                         {.glow = &glow,
                                          .fieldKey = fieldKey,
                                          .textStyle = codeStyle(),
                                          .colorAt = [this](int offset) { return code.colorAt(std::size_t(offset)); }}))
                                   : nullptr}})})));
        host.pump();
        return host.renderToImage();
    }
    static int differing(const toolkit::Image& a, const toolkit::Image& b) { return testing::differingPixels(a, b); }
    void edit(const std::string& text) {
        code.setText(text);
        glow.track(text, false);
    }

    toolkit::HeadlessHost host{{360, 90}, 2};
    RyxSyntaxController code{"<box style=\"p-4\">\n  <p>Hello</p>\n</box>"};
    EditGlow glow;
    std::shared_ptr<toolkit::GlobalKey<>> fieldKey = toolkit::makeGlobalKey("editor-code");
};

TEST_F(GlowLayerTest, PaintsOnlyAtSubtleAndFull) {
    glow.track(code.text(), true);
    edit("<box style=\"p-4\">\n  <p>Hello world</p>\n</box>");
    const toolkit::Image plain = paint(false);
    struct Case {
        SparkLevel level;
        bool painted;
    };
    for (const Case& c : {Case{SparkLevel::off, false}, Case{SparkLevel::preview, false},
                          Case{SparkLevel::subtle, true}, Case{SparkLevel::full, true}}) {
        SCOPED_TRACE(sparkLevelText(c.level));
        EditSparkSettings::instance().set(c.level);
        const int changed = differing(plain, paint(true));
        if (c.painted) {
            EXPECT_GT(changed, 200);
        } else {
            EXPECT_EQ(changed, 0);
        }
    }
    EXPECT_EQ(glow.recent().size(), 5u) << "the glow keeps tracking whatever the level";
}

TEST_F(GlowLayerTest, GlowOverColouredCode) {
    Talvo::setColors(TalvoColors::dark());
    glow.track(code.text(), true);
    // A word typed into the text, then an attribute value changed: the newest glows strongest.
    edit("<box style=\"p-4\">\n  <p>Hello there</p>\n</box>");
    edit("<box style=\"p-8 gap-2\">\n  <p>Hello there</p>\n</box>");
    paint(true);
    testing::checkGolden(host, "edit_glow_dark");
}

TEST(GlowLooksTest, PastItsLimitTheCacheStartsAfresh) {
    testing::useBundledFonts();
    GlowLooks looks;
    const toolkit::TextStyle style{.fontSize = 13, .fontFamily = "JetBrains Mono"};
    for (std::uint32_t i = 0; i <= GlowLooks::kLimit; ++i)
        looks.find('a', style, Color(0xFF000000 | i), Color(0x80FF0000), 6, true);
    EXPECT_EQ(looks.size(), GlowLooks::kLimit + 1);
    looks.find('a', style, Color(0xFF000000), Color(0x80FF0000), 6, true);
    EXPECT_EQ(looks.size(), 1u) << "the 802nd lookup starts from an empty cache";
    looks.find('a', style, Color(0xFF000000), Color(0x80FF0000), 6.01, true);
    EXPECT_EQ(looks.size(), 1u) << "blurs within a quarter pixel share a look";
}

} // namespace
} // namespace corvane
