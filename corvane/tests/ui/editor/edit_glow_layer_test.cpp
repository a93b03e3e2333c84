// The edit glow's painter: its figures, the look of a glowing character on either palette, the
// cache of looks, the levels at which it paints, and its picture over coloured code; with the
// phone caret, the areas a key repaints in a scrolled code column.

#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/editor/edit_glow.h"
#include "corvane/ui/editor/edit_glow_layer.h"
#include "corvane/ui/editor/phone_caret.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/paint_damage.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvane {
namespace {

using toolkit::Color;

// Pins the numbers the painter derives from one setting: how many characters it keeps, over how
// many the strength falls, and the floor where the fall ends. Even at a setting of 0 it keeps 80
// characters.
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
    // Strength falls from 1 at rank 0, the newest character, to the floor at the trail's end,
    // along a curve of power 1.6. Rank 17 is halfway through a trail of 34: 0.5 to the power 1.6
    // is about 0.33, times 0.788 is about 0.26, plus the floor 0.212 makes about 0.472. From rank
    // 34 to 271, the last of the 272 kept, the strength stays at the floor.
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
    // The share scales the whitening and the halo's alpha but not the blur: at 0.3 the mix with
    // white drops from 0.41 to 0.123 and the alpha from 191 to 57, while the blur stays 6.6. On
    // the light palette the glyph keeps its own colour and the halo is the same as on the dark
    // one.
    const Case cases[] = {
        {"dark, full", 0, 1, {Color::lerp(green, Color(0xFFFFFFFF), 0.41), green.withAlpha(191), 6.6}},
        {"light, full", 1, 1, {green, green.withAlpha(191), 6.6}},
        {"dark, subtle", 0, 0.3, {Color::lerp(green, Color(0xFFFFFFFF), 0.123), green.withAlpha(57), 6.6}},
    };
    // The green, 1 and 0.6 are the same for each case, so the inks differ by palette and share
    // alone. The blur is a computed double and is compared with a tolerance, the colours exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlowInk ink = GlowPainter::ink(green, 1, 0.6, c.light, c.share);
        EXPECT_EQ(ink.glyph, c.ink.glyph);
        EXPECT_EQ(ink.halo, c.ink.halo);
        EXPECT_NEAR(ink.blur, c.ink.blur, 1e-9);
    }
}

// Stacks the glow layer over a code field in a headless host. The two are tied together by
// fieldKey, a shared text style and the controller's colours, so a test can edit the text, feed
// the glow and compare pictures with and without the layer.
class GlowLayerTest : public testing::BundledFontsTest {
protected:
    void TearDown() override { BundledFontsTest::TearDown(); }
    // Shared by the field and the layer, since the glow has to fall on the field's own glyphs; a
    // change to one alone would shift them apart. It carries no colour: the field merges one in,
    // and the layer asks colorAt for each offset.
    toolkit::TextStyle codeStyle() {
        return {.fontSize = 13,
                .height = 1.45,
                .fontFamily = "JetBrains Mono",
                .fontFeatures = std::vector<toolkit::FontFeature>{{"liga", 0}}};
    }
    // Builds the same field with or without the layer, whose place in the stack is null when it is
    // left out. The field's cursor is off, so two pictures of the same text can differ by the glow
    // alone.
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
    // The controller takes the text first and the glow is then told of it, as one edit. A test
    // that calls this first tracks the starting text with true, so that the starting text itself
    // does not glow.
    void edit(const std::string& text) {
        code.setText(text);
        glow.track(text, false);
    }

    toolkit::HeadlessHost host{{360, 90}, 2};
    // The starting text for the tests of this fixture; their edits are whole new texts that differ
    // from it in a word or an attribute.
    RyxSyntaxController code{"<box style=\"p-4\">\n  <p>Hello</p>\n</box>"};
    EditGlow glow;
    std::shared_ptr<toolkit::GlobalKey<>> fieldKey = toolkit::makeGlobalKey("editor-code");
};

TEST_F(GlowLayerTest, PaintsOnlyAtSubtleAndFull) {
    // Sets the baseline. Without it the glow would have no earlier text to compare the edit with.
    glow.track(code.text(), true);
    edit("<box style=\"p-4\">\n  <p>Hello world</p>\n</box>");
    // Taken after the edit, so it shows the same text as the pictures it is compared with.
    const toolkit::Image plain = paint(false);
    struct Case {
        SparkLevel level;
        bool painted;
    };
    for (const Case& c : {Case{SparkLevel::off, false}, Case{SparkLevel::preview, false},
                          Case{SparkLevel::subtle, true}, Case{SparkLevel::full, true}}) {
        SCOPED_TRACE(sparkLevelText(c.level));
        // The level lives in one shared settings object and is not passed to the layer, so it has
        // to be set before the picture is painted.
        EditSparkSettings::instance().set(c.level);
        const int changed = differing(plain, paint(true));
        if (c.painted) {
            // A lower bound rather than an exact count: the glow must be plainly there even at the
            // subtle level, but its exact look is left to the golden picture.
            EXPECT_GT(changed, 200);
        } else {
            EXPECT_EQ(changed, 0);
        }
    }
    // The edit adds six characters, " world", and five are counted: the space does not glow, and
    // nothing of the starting text is among them.
    EXPECT_EQ(glow.recent().size(), 5u) << "the glow keeps tracking whatever the level";
}

TEST_F(GlowLayerTest, GlowOverColouredCode) {
    glow.track(code.text(), true);
    // A word typed into the text, then an attribute value changed: the newest glows strongest.
    edit("<box style=\"p-4\">\n  <p>Hello there</p>\n</box>");
    // This edit must come second: strength goes by rank, so swapping the two would change which
    // word is brightest and with it the golden picture.
    edit("<box style=\"p-8 gap-2\">\n  <p>Hello there</p>\n</box>");
    // The returned image is dropped; the call is here to put the widget tree into the host, which
    // checkGolden then pictures.
    paint(true);
    testing::checkGolden(host, "edit_glow_dark");
}

TEST(GlowLooksTest, PastItsLimitTheCacheStartsAfresh) {
    testing::useBundledFonts();
    GlowLooks looks;
    const toolkit::TextStyle style{.fontSize = 13, .fontFamily = "JetBrains Mono"};
    // The loop runs up to and including the limit, so it makes kLimit + 1 lookups. Each has its
    // own glyph colour, because i fills the low bits under an opaque alpha, and so each adds a
    // look. The cache may therefore stand one over its limit until the next lookup.
    for (std::uint32_t i = 0; i <= GlowLooks::kLimit; ++i)
        looks.find('a', style, Color(0xFF000000 | i), Color(0x80FF0000), 6, true);
    EXPECT_EQ(looks.size(), GlowLooks::kLimit + 1);
    // This look was the first one stored, yet the size drops to 1: the limit is checked before the
    // cache is searched, so even a known look starts it afresh.
    looks.find('a', style, Color(0xFF000000), Color(0x80FF0000), 6, true);
    EXPECT_EQ(looks.size(), 1u) << "the 802nd lookup starts from an empty cache";
    // Blurs of 6 and 6.01 fall on the same step, so this lookup finds the entry just made instead
    // of adding a second.
    looks.find('a', style, Color(0xFF000000), Color(0x80FF0000), 6.01, true);
    EXPECT_EQ(looks.size(), 1u) << "blurs within a quarter pixel share a look";
}

// A code column as the editor pane builds it: the field with the glow and the phone caret over
// it, scrolled, under a picture of its own.
struct CodeColumn {
    // At 13 x 1.45 = 18.85 pixels a line, the window shows about ten lines, so the tests' columns
    // of 60 and 600 lines reach far beyond it.
    static constexpr toolkit::Size kWindow{360, 200};

    /// `hearScroll`: the glow is told of the column's scrolling, as the editor pane tells it;
    /// `clip`: the scroll view clips the column to the window (else it shows through the window
    /// alone).
    explicit CodeColumn(const std::string& text, bool hearScroll = false, bool clip = true)
        : code(text), host(kWindow) {
        // The starting text is the baseline, so a new column shows no glow until its first edit is
        // tracked.
        glow.track(code.text(), true);
        const toolkit::TextStyle style{.fontSize = 13, .height = 1.45, .fontFamily = "JetBrains Mono"};
        // Each layer covers the whole field and lets pointer events through to it.
        auto over = [](toolkit::WidgetPtr layer) {
            return toolkit::Positioned::fill(toolkit::IgnorePointer::make({.child = std::move(layer)}));
        };
        // Holds this, and the widgets below hold pointers to code, glow and focus, so a column
        // must stay where it was built and not be copied or moved.
        auto colorAt = [this](int offset) { return code.colorAt(std::size_t(offset)); };
        host.pumpWidget(Talvo::themed(toolkit::Container::make(
            {.color = Talvo::bg(),
             .child = toolkit::RepaintBoundary::make(
                 {.child = toolkit::SingleChildScrollView::make(
                      {.controller = scroll,
                       .clipBehavior = clip ? toolkit::Clip::hardEdge : toolkit::Clip::none,
                       .child = toolkit::Stack::make(
                           {.children = {
                                toolkit::EditableText::make({.key = fieldKey,
                                                             .controller = &code,
                                                             .focusNode = &focus,
                                                             .style = style.merge({.color = Talvo::synText()}),
                                                             .maxLines = std::nullopt,
                                                             .padding = toolkit::EdgeInsets::all(10),
                                                             .showCursor = false}),
                                over(EditGlowLayer::make({.glow = &glow,
                                                          .fieldKey = fieldKey,
                                                          .textStyle = style,
                                                          .colorAt = colorAt,
                                                          .scroll = hearScroll ? scroll : nullptr})),
                                over(PhoneCaret::make({.colorAt = colorAt,
                                                       .fieldKey = fieldKey,
                                                       .controller = &code,
                                                       .focusNode = &focus,
                                                       .textStyle = style,
                                                       .charWidth = 7.8})),
                            }})})})})));
        // The field draws no cursor of its own, so the caret in the pictures is the one PhoneCaret
        // draws, and it is given this focus node. The frame that follows takes the change of focus
        // in before a test starts.
        focus.requestFocus();
        host.pump();
    }
    // Paints every picture afresh.
    void repaintWhole() {
        // Each repaint boundary has a picture of its own, so each is marked, and the root view
        // with them. The call runs one frame itself, which callers must match on a column they
        // compare with.
        for (toolkit::RenderBox* box :
             host.findRenderObjects([](const toolkit::RenderBox& b) { return b.isRepaintBoundary(); }))
            box->markNeedsPaint();
        host.renderView().markNeedsPaint();
        host.pumpFrame();
    }

    RyxSyntaxController code; // outlives the field
    EditGlow glow;
    toolkit::FocusNode focus;
    std::shared_ptr<toolkit::GlobalKey<>> fieldKey = toolkit::makeGlobalKey("editor-code");
    std::shared_ptr<toolkit::ScrollController> scroll = std::make_shared<toolkit::ScrollController>();
    // Declared last and so destroyed first: the widget tree goes while the code, glow and focus
    // node it points to are still alive.
    toolkit::HeadlessHost host;
};

// Runs the same steps on two columns. One repaints just the areas that a change marks, the other
// is painted whole after each step; a pixel that differs means that some area was not marked.
TEST(GlowAndCaretDamage, KeysInAScrolledColumnPaintWhatAWholeRepaintPaints) {
    testing::useBundledFonts();
    std::string text;
    for (int i = 0; i < 60; ++i) text += "  <p style=\"p-4\">line " + std::to_string(i) + "</p>\n";
    // `column` characters into line `line`.
    auto at = [&](int line, int column) {
        std::size_t start = 0;
        for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
        return int(start) + column;
    };
    // Uses the caret as an index into the string, which holds because the text is ASCII. Text and
    // caret are set in one value, and the glow is told afterwards.
    auto type = [](CodeColumn& c, const std::string& typed) {
        const int caret = c.code.selection().baseOffset;
        std::string edited = c.code.text();
        edited.insert(std::size_t(caret), typed);
        c.code.setValue({edited, toolkit::TextSelection::collapsed(caret + int(typed.size()))});
        c.glow.track(c.code.text(), false);
    };
    // Needs a caret past 0, since it removes the character before it; the step that calls it comes
    // after two typed ones.
    auto erase = [](CodeColumn& c) {
        const int caret = c.code.selection().baseOffset;
        std::string edited = c.code.text();
        edited.erase(std::size_t(caret - 1), 1);
        c.code.setValue({edited, toolkit::TextSelection::collapsed(caret - 1)});
        c.glow.track(c.code.text(), false);
    };
    struct Step {
        const char* name;
        std::function<void(CodeColumn&)> change;
    };
    const Step steps[] = {
        {"the caret placed far down",
         [&](CodeColumn& c) { c.code.setSelection(toolkit::TextSelection::collapsed(at(40, 6))); }},
        {"a character typed", [&](CodeColumn& c) { type(c, "x"); }},
        {"another one", [&](CodeColumn& c) { type(c, "y"); }},
        {"a character deleted", [&](CodeColumn& c) { erase(c); }},
        {"the caret moved a line down",
         [&](CodeColumn& c) { c.code.setSelection(toolkit::TextSelection::collapsed(at(41, 3))); }},
        {"a word typed there", [&](CodeColumn& c) { type(c, "abc"); }},
        {"a tag typed, recolouring the line", [&](CodeColumn& c) { type(c, "<i>"); }},
    };
    CodeColumn damaged(text), whole(text);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The frame of the change, the one that places the caret over its new layout and one
        // more, painted whole in `whole`: both hosts run the same frames.
        for (CodeColumn* column : {&damaged, &whole}) {
            step.change(*column);
            column->host.pumpFrame();
            column->host.pumpFrame();
        }
        damaged.host.pumpFrame();
        // This runs the third frame for the whole column, matching the extra pumpFrame on the
        // damaged one.
        whole.repaintWhole();
        const toolkit::ImageDifference difference =
            toolkit::compareImages(damaged.host.renderToImage(), whole.host.renderToImage(), 2);
        EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta;
    }
}

// The glow works out its characters only around the part of a tall column that shows (a column
// too tall for a picture of its own, whose glow is painted straight): scrolled anywhere, with or
// without being told of the scrolling, and edited there, the column paints what a whole repaint
// paints, and what the same column paints unclipped, its glow worked out everywhere.
TEST(GlowAndCaretDamage, ScrollingATallColumnPaintsWhatAWholeRepaintPaints) {
    testing::useBundledFonts();
    for (const int lines : {600}) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "  <p style=\"p-4\">line " + std::to_string(i) + "</p>\n";
        for (const bool hearScroll : {false, true}) {
            SCOPED_TRACE(::testing::Message() << lines << " lines, told of scrolling: " << hearScroll);
            // Three columns with the same text. The whole one shows areas that were not repainted,
            // but it limits its glow to the visible part just as the damaged one does, so a
            // character wrongly left out would be missing from both. The unclipped one is there to
            // show that.
            CodeColumn damaged(text, hearScroll), whole(text, hearScroll), unclipped(text, hearScroll, false);
            const std::vector<CodeColumn*> columns = {&damaged, &whole, &unclipped};
            for (CodeColumn* column : columns) {
                // Words typed at a few places along the column, near and far from each other.
                std::string edited = text;
                for (const int line : {lines - 1, lines / 2, 5, 3}) {
                    std::size_t start = 0;
                    for (int i = 0; i < line; ++i) start = edited.find('\n', start) + 1;
                    edited.insert(start + 6, "glow" + std::to_string(line));
                    column->code.setText(edited);
                    column->glow.track(column->code.text(), false);
                    column->host.pumpFrame();
                }
            }
            // Read after the frames above, since the extent comes from layout. One column's value
            // serves for the three because their text is the same.
            const double end = damaged.scroll->position().maxScrollExtent();
            struct Step {
                std::string name;
                std::function<void(CodeColumn&)> change;
            };
            std::vector<Step> steps;
            for (const double at : {40.0, 120.0, 300.0, 700.0, end / 2 - 90, end / 2 + 10, end - 30, end, 0.0})
                steps.push_back({"scrolled to " + std::to_string(at), [at](CodeColumn& c) { c.scroll->jumpTo(at); }});
            steps.push_back({"a character typed in view", [](CodeColumn& c) {
                                 std::string edited = c.code.text();
                                 // Offset 20 lies in the first line, inside the word "line", which
                                 // becomes "linze". The earlier words went in on later lines, so
                                 // this offset still means the same place, and the column is back
                                 // at the top, where it shows.
                                 edited.insert(20, "z");
                                 c.code.setText(edited);
                                 c.glow.track(c.code.text(), false);
                             }});
            for (const Step& step : steps) {
                SCOPED_TRACE(step.name);
                for (CodeColumn* column : columns) {
                    step.change(*column);
                    column->host.pumpFrame();
                    column->host.pumpFrame();
                }
                damaged.host.pumpFrame();
                // Each of the two runs its third frame here, level with the damaged column's,
                // before the pictures are taken.
                whole.repaintWhole();
                unclipped.repaintWhole();
                const toolkit::Image shown = damaged.host.renderToImage();
                // The same picture is held against both others, and the message names the one that
                // differs: "repainted whole" points to an area not repainted, "unclipped" alone to
                // glow left out of the visible part.
                for (CodeColumn* other : {&whole, &unclipped}) {
                    const toolkit::ImageDifference difference =
                        toolkit::compareImages(shown, other->host.renderToImage(), 2);
                    EXPECT_EQ(difference.differingPixels, 0) << (other == &whole ? "repainted whole" : "unclipped")
                                                             << ": largest difference " << difference.maxDelta;
                }
            }
        }
    }
}

} // namespace
} // namespace corvane
