// The drawing surface's set-up, readings, commands, view and layout: attributes and their limits,
// kept tools, the readings a surface publishes by id, the view commands and the toolbar's size.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using toolkit::Offset;

// Checks how a drawing surface reads its attributes, obeys commands, publishes readings and takes
// its size. Tests mount a surface with given attributes, act on it with strokes or with commands
// sent to its id, and then compare its state or the readings found under that id. Where a test
// runs through several set-ups it unmounts the surface in between, so that each starts from a new
// state. A value may be brought within its limits or refused altogether, and many tests are about
// which of the two happens.
TEST_F(DrawSurfaceTest, AttributesAreClampedToTheirLimits) {
    struct Case {
        DrawAttributes attributes;
        std::size_t layers;
        double penAlpha;
        double fillThreshold;
        double fillGrow;
    };
    // A finite number out of range is clamped: 20 and 1e9 layers become 8, and 0 becomes 1. A
    // word, nan or inf is not taken as a number and gives the default, so an infinite threshold is
    // 19 and not 100.
    const Case cases[] = {
        {{{"layers", "20"}}, 8, 1, 19, 3},
        {{{"layers", "0"}}, 1, 1, 19, 3},
        {{{"layers", "many"}}, 1, 1, 19, 3},
        {{{"layers", "1e9"}}, 8, 1, 19, 3},
        {{{"pen-alpha", "0"}}, 1, 0.05, 19, 3},
        {{{"fill-threshold", "150"}, {"fill-grow", "40"}}, 1, 1, 100, 32},
        {{{"pen-alpha", "nan"}, {"fill-threshold", "inf"}}, 1, 1, 19, 3},
    };
    for (const Case& c : cases) {
        DrawSurfaceState& surface = show(c.attributes);
        EXPECT_EQ(surface.layers().size(), c.layers);
        EXPECT_DOUBLE_EQ(surface.tools().penAlpha, c.penAlpha);
        EXPECT_DOUBLE_EQ(surface.tools().fillThreshold, c.fillThreshold);
        EXPECT_DOUBLE_EQ(surface.tools().fillGrow, c.fillGrow);
        host_.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(DrawSurfaceTest, ARasterDocumentNeedsBothSizesAboveZero) {
    struct Case {
        DrawAttributes attributes;
        bool raster;
    };
    // 1e400 is too large for a double and counts as no size, while 20000 is a real number and
    // still makes a raster document.
    const Case cases[] = {
        {{{"canvas-width", "300"}}, false},
        {{{"canvas-width", "300"}, {"canvas-height", "0"}}, false},
        {{{"canvas-width", "1e400"}, {"canvas-height", "10"}}, false},
        {{{"canvas-width", "20000"}, {"canvas-height", "10"}}, true},
        {{{"canvas-width", "300"}, {"canvas-height", "200"}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(c.attributes).raster(), c.raster);
        host_.pumpWidget(toolkit::SizedBox::shrink());
    }
    DrawSurfaceState& wide = show({{"canvas-width", "20000"}, {"canvas-height", "10"}});
    // The oversized width is cut to 8192 rather than refused.
    EXPECT_EQ(wide.view().docSize->width, 8192);
}

TEST_F(DrawSurfaceTest, PaletteAndTwinsGiveThePenItsStartingColour) {
    DrawSurfaceState& red = show({{"colors", "red,blue"}});
    // Without an id there is nowhere to publish, so the colour is checked on the state instead.
    EXPECT_EQ(reading("", "pen.color"), std::nullopt);
    // With no pen colour in the markup the pen takes the first colour of the palette.
    EXPECT_EQ(red.tools().penColor, red.palette().front());
    host_.pumpWidget(toolkit::SizedBox::shrink());
    DrawSurfaceState& green = show({{"colors", "red,blue"}, {"pen-color", "green"}});
    // A pen colour in the markup wins over the palette.
    EXPECT_NE(green.tools().penColor, green.palette().front());
    host_.pumpWidget(toolkit::SizedBox::shrink());
    // When no entry of a list can be used, the list falls back to a single default, black or a
    // width of 3, so it is never empty.
    DrawSurfaceState& none = show({{"colors", "nothing,at,all"}, {"widths", "-1,0,x"}});
    ASSERT_EQ(none.palette().size(), 1u);
    EXPECT_EQ(none.palette().front(), toolkit::Color(0xff000000));
    EXPECT_EQ(none.widths(), std::vector<double>{3});
}

TEST_F(DrawSurfaceTest, HugeAttributeListsAreCut) {
    std::string colors;
    // Repeated colours are kept, so the palette's size below comes from the cut alone.
    for (int i = 0; i < 100000; ++i) colors += i ? ",red" : "red";
    DrawSurfaceState& surface = show({{"colors", colors}, {"widths", "nan,inf"}});
    EXPECT_EQ(surface.palette().size(), DrawSettings::kMaxPalette);
    EXPECT_EQ(surface.widths(), std::vector<double>{3});
}

TEST_F(DrawSurfaceTest, ASurfaceWithAnIdPublishesItsReadings) {
    show({{"id", "pad"}, {"pen-color", "red"}, {"layers", "2"}}, {{{"id", "Paint"}}});
    // Readings are published around a frame, so one has to pass before they are looked up.
    host_.pumpFrame();
    EXPECT_EQ(reading("pad", "layers"), base::Value(std::int64_t(2)));
    EXPECT_EQ(reading("pad", "pen.color"), base::Value("#F44336"));
    EXPECT_EQ(reading("pad", "layer.1.name"), base::Value("Paint"));
    // The name keeps its capital, but the key for looking the layer up is in lower case.
    EXPECT_EQ(reading("pad", "layer.paint.index"), base::Value(std::int64_t(1)));
    // The markup describes only the first layer, so the second gets a name from its number.
    EXPECT_EQ(reading("pad", "layer.2.name"), base::Value("Layer 2"));
    EXPECT_EQ(reading("pad", "canundo"), base::Value(false));
    stroke({{10, 10}, {50, 50}});
    EXPECT_EQ(reading("pad", "strokes"), base::Value(std::int64_t(1)));
    EXPECT_EQ(reading("pad", "canundo"), base::Value(true));
    EXPECT_EQ(reading("pad", "empty"), base::Value(false));
}

TEST_F(DrawSurfaceTest, WithoutAnIdNothingIsPublishedButItStillDraws) {
    DrawSurfaceState& surface = show({});
    stroke({{10, 10}, {60, 60}});
    EXPECT_EQ(surface.ops().size(), 1u);
    // The stroke is in the state, but no reading appears under an empty id either.
    EXPECT_EQ(reading("", "strokes"), std::nullopt);
}

TEST_F(DrawSurfaceTest, CommandsChangeToolsAndRejectBadArguments) {
    DrawSurfaceState& surface = show({{"id", "pad"}});
    command("pad", "eraser");
    // The colour cannot be read, so the command is dropped before it can switch the tool to the
    // pen.
    command("pad", "pen.color", "nocolour");
    EXPECT_EQ(surface.tools().tool, "eraser");
    // Plain width goes to the current tool, here the eraser, and leaves the pen's width alone.
    command("pad", "width", "10");
    EXPECT_EQ(surface.tools().eraserWidth, 10);
    EXPECT_EQ(surface.tools().penWidth, 3);
    // A colour that can be read also switches back to the pen.
    command("pad", "pen.color", "red");
    EXPECT_EQ(surface.tools().tool, "pen");
    // Another word for the fill; the state holds only the one name.
    command("pad", "tool", "bucket");
    EXPECT_EQ(surface.tools().tool, "fill");
    // A command without its argument changes nothing.
    command("pad", "tool");
    EXPECT_EQ(surface.tools().tool, "fill");
    // The capital letter makes this an unknown word, so the dynamics stay as they were.
    command("pad", "pen.dynamics", "Pressure");
    EXPECT_EQ(surface.tools().penDynamics, "none");
    // 0 is raised to the smallest alpha, 0.05, and below a grow of 99 is lowered to 32.
    command("pad", "pen.alpha", "0");
    EXPECT_DOUBLE_EQ(surface.tools().penAlpha, 0.05);
    command("pad", "fill.grow", "99");
    EXPECT_DOUBLE_EQ(surface.tools().fillGrow, 32);
    // Widths are stricter: an infinite or negative one is refused, so the pen keeps its 3.
    command("pad", "pen.width", "inf");
    command("pad", "pen.width", "-2");
    EXPECT_DOUBLE_EQ(surface.tools().penWidth, 3);
}

TEST_F(DrawSurfaceTest, KeptToolsComeBackUnlessTheMarkupChanged) {
    DrawSurfaceState& first = show({{"id", "pad"}, {"pen-width", "3"}});
    command("pad", "pen.width", "9");
    command("pad", "eraser");
    EXPECT_EQ(first.tools().penWidth, 9);
    // The state goes away here, so the 9 and the eraser found below must have been kept outside
    // it.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    DrawSurfaceState& again = show({{"id", "pad"}, {"pen-width", "3"}});
    EXPECT_EQ(again.tools().penWidth, 9);
    EXPECT_EQ(again.tools().tool, "eraser");
    host_.pumpWidget(toolkit::SizedBox::shrink());
    // The same id with another width in the markup: the new 6 wins over the kept 9.
    DrawSurfaceState& changed = show({{"id", "pad"}, {"pen-width", "6"}});
    EXPECT_EQ(changed.tools().penWidth, 6);
}

TEST_F(DrawSurfaceTest, LayerVerbsAddLayersAndRespectLocks) {
    RyxWarnings::setEnabled(true);
    DrawSurfaceState& surface =
        show({{"id", "pad"}, {"layers", "2"}}, {{{"id", "paint"}}, {{"id", "ink"}, {"locked", ""}}});
    // A locked layer cannot become active, so the first layer stays active and a warning is given.
    command("pad", "layer", "ink");
    EXPECT_EQ(surface.activeLayer(), 1);
    // Naming a layer past the end adds all those up to it: two become five.
    command("pad", "layer", "5");
    EXPECT_EQ(surface.layers().size(), 5u);
    EXPECT_EQ(surface.activeLayer(), 5);
    // 9 is above the limit of 8 layers, so nothing is added and the active layer stays.
    command("pad", "layer", "9");
    EXPECT_EQ(surface.activeLayer(), 5);
    command("pad", "layer.7.hide");
    // Opacity is clamped to 1, unlike the unknown blend word below, which is refused and leaves
    // the blend as it was.
    command("pad", "layer.paint.opacity", "1.7");
    EXPECT_EQ(surface.layers()[0].opacity, 1);
    command("pad", "layer.paint.blend", "screen");
    EXPECT_EQ(surface.layers()[0].blendName, "screen");
    command("pad", "layer.paint.blend", "glow");
    EXPECT_EQ(surface.layers()[0].blendName, "screen");
    // Looks through the whole list, as later commands may have added warnings of their own.
    bool warned = false;
    for (const RyxWarning& warning : RyxWarnings::list())
        warned = warned || warning.message == "#pad.layer:ink: that layer is locked, so it cannot be drawn on.";
    EXPECT_TRUE(warned);
}

TEST_F(DrawSurfaceTest, UndoRedoAndClearMoveThroughTheHistory) {
    DrawSurfaceState& surface = show({{"id", "pad"}});
    stroke({{10, 10}, {40, 40}});
    stroke({{20, 10}, {40, 80}});
    stroke({{30, 10}, {40, 90}});
    command("pad", "undo");
    command("pad", "undo");
    // Drawing after two undos throws away the two undone steps: the start, the first stroke and
    // this one make 3 snapshots.
    stroke({{50, 50}, {90, 90}});
    EXPECT_EQ(surface.snapshotCount(), 3u);
    EXPECT_EQ(reading("pad", "canredo"), base::Value(false));
    command("pad", "clear");
    EXPECT_TRUE(surface.ops().empty());
    // Clearing is a history step like a stroke, so one undo brings both strokes back.
    command("pad", "undo");
    EXPECT_EQ(surface.ops().size(), 2u);
    std::size_t count = surface.snapshotCount();
    // The first clear replaces the undone step, so the count stays at 4; the second finds the
    // layer already empty and adds no step.
    command("pad", "layer.1.clear");
    command("pad", "layer.1.clear");
    EXPECT_EQ(surface.snapshotCount(), count);
}

TEST_F(DrawSurfaceTest, ViewCommandsKeepTheirLimits) {
    DrawSurfaceState& surface = show({{"id", "pad"}});
    command("pad", "zoom", "20");
    EXPECT_DOUBLE_EQ(surface.view().zoom, 8);
    // Back at the smallest zoom the canvas fills the view again, so the pan must be zero too.
    command("pad", "zoom", "0.5");
    EXPECT_DOUBLE_EQ(surface.view().zoom, 1);
    EXPECT_EQ(surface.view().pan, (Offset{0, 0}));
    command("pad", "rotate", "190");
    // Angles are published between -180 and 180: 190 - 360 = -170.
    EXPECT_EQ(reading("pad", "rotation"), base::Value(-170.0));
    command("pad", "rotate", "inf");
    // The huge zoom is clamped to 8, but the point that is not a number must not reach the pan,
    // where it would spoil every later position.
    command("pad", "zoom", "1e308@nan,nan");
    EXPECT_DOUBLE_EQ(surface.view().zoom, 8);
    EXPECT_TRUE(std::isfinite(surface.view().pan.dx));
    command("pad", "pan", "5 , 6");
    // A pan takes two numbers, with spaces allowed around the comma; this one and the next have
    // the wrong count.
    command("pad", "pan", "5");
    command("pad", "pan", "1,2,3");
    command("pad", "reset-view");
    EXPECT_DOUBLE_EQ(surface.view().zoom, 1);
    EXPECT_EQ(reading("pad", "rotation"), base::Value(0.0));
}

TEST_F(DrawSurfaceTest, AZoomAboutAPointKeepsThatPointInPlace) {
    DrawSurfaceState& surface = show({{"id", "pad"}});
    Offset before = surface.view().toCanvas({100, 120});
    // The point after the @ is in surface units. What lay under it before must still lie under it,
    // so the same position is mapped to the canvas both times.
    command("pad", "zoom", "4@100,120");
    Offset after = surface.view().toCanvas({100, 120});
    EXPECT_NEAR(before.dx, after.dx, 1e-9);
    EXPECT_NEAR(before.dy, after.dy, 1e-9);
}

TEST_F(DrawSurfaceTest, ZoomAnimateGlidesForAtMostTenSeconds) {
    // The 20000 ms asked for are cut to 10000, so the glide is still under way at 5000 and over at
    // 10100.
    DrawSurfaceState& surface = show({{"id", "pad"}, {"zoom-animate", "20000"}});
    command("pad", "zoom", "4");
    host_.pump(std::chrono::milliseconds(5000));
    EXPECT_GT(surface.view().zoom, 1);
    EXPECT_LT(surface.view().zoom, 4);
    host_.pump(std::chrono::milliseconds(5100));
    // One more frame lets the animation settle on its exact end value.
    host_.pump(std::chrono::milliseconds(16));
    EXPECT_DOUBLE_EQ(surface.view().zoom, 4);
}

TEST_F(DrawSurfaceTest, AnUnboundedSurfaceIsSquareAboveItsToolbar) {
    struct Case {
        DrawAttributes attributes;
        double height;
    };
    // A width of 300 gives a height of 300 for the square, and the toolbar adds 48 to make 348.
    for (const Case& c : {Case{{}, 348}, Case{{{"toolbar", "false"}}, 300}}) {
        DrawSurfaceArgs args;
        args.attributes = c.attributes;
        // A column leaves its children's height open, so the surface has to choose one itself.
        host_.pumpWidget(toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {toolkit::SizedBox::make({.width = 300.0, .child = DrawSurface::make(args)})}}));
        auto found = toolkit::find::byType<DrawSurface>(host_);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().rect.width(), 300);
        EXPECT_EQ(found.front().rect.height(), c.height);
        host_.pumpWidget(toolkit::SizedBox::shrink());
    }
}

/// The toolbar marks the pen's colour while the pen or the fill paints with it and its width while
/// the pen or the eraser draws; a tool written in markup uses neither, so neither is marked.
TEST_F(DrawSurfaceTest, TheToolbarMarksOnlyWhatTheCurrentToolUses) {
    // Two colours and two widths, so a count of 1 also shows that the other choice is left
    // unmarked.
    show({{"id", "pad"}, {"colors", "black,blue"}, {"widths", "4,24"}});
    // Counts the marks by the border of the round containers: 2.5 wide around a colour, 1.5 around
    // a width. A change to those borders in the toolbar has to be repeated here.
    auto marked = [&] {
        int colours = 0, widths = 0;
        for (const toolkit::FoundWidget& found : toolkit::find::byType<toolkit::Container>(host_)) {
            const auto& decoration = static_cast<const toolkit::Container&>(found.widget()).args.decoration;
            if (!decoration || !decoration->border || decoration->shape != toolkit::BoxShape::circle) continue;
            if (decoration->border->top.width == 2.5) ++colours;
            if (decoration->border->top.width == 1.5) ++widths;
        }
        return std::pair{colours, widths};
    };
    struct Case {
        const char* tool;
        std::pair<int, int> marked;
    };
    for (const Case& c : {Case{"pen", {1, 1}}, Case{"fill", {1, 0}}, Case{"eraser", {0, 1}}, Case{"lasso", {0, 0}}}) {
        command("pad", "tool", c.tool);
        EXPECT_EQ(marked(), c.marked) << c.tool;
    }
}

TEST_F(DrawSurfaceTest, UndoIsDisabledAtTheFloor) {
    DrawSurfaceState& surface = show({{"id", "pad"}});
    stroke({{10, 10}, {40, 40}});
    command("pad", "undo");
    // No step has been freed, so the floor is the starting state, 0.
    EXPECT_EQ(surface.historyIndex(), surface.undoFloor());
    EXPECT_EQ(reading("pad", "canundo"), base::Value(false));
    // One undo too many must leave the index at 0 and not go below it.
    command("pad", "undo");
    EXPECT_EQ(surface.historyIndex(), 0);
}

TEST_F(DrawSurfaceTest, AReadingSetDuringAFrameWaitsForItsEnd) {
    show({{"id", "pad"}});
    // The variable is only there once the readings have been published, and the listener needs it.
    host_.pumpFrame();
    RyxVariablePtr tool = MediaStateRegistry::get("pad.tool");
    ASSERT_TRUE(tool);
    std::vector<std::string> seen;
    auto listener = tool->addListener([&] { seen.push_back(tool->value().asString()); });
    command("pad", "eraser");
    // The listener must run exactly once and already see the new value.
    EXPECT_EQ(seen, std::vector<std::string>{"eraser"});
    // The listener holds references to locals of this test, so it has to be removed before they
    // go.
    tool->removeListener(listener);
}

} // namespace
} // namespace talvoapps
