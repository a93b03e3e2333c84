// Raster surfaces: strokes burnt into layers with their undo patches, the cap on saved pixels,
// documents handing their pixels to the next surface, selections and their edits, the 17 blend
// words against the W3C formulas, and the pixel budget.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

#include "base/log.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace talvoapps {
namespace {

using toolkit::Color;
using toolkit::Offset;

// Checks surfaces whose strokes and edits are burnt into layer pixels, by reading back pixels,
// undo patches, history, selections and warnings. Tests mount a square pad whose helper adds an
// id, a size and no toolbar but leaves alone what the caller already set, then drive it with
// strokes and commands. The blend test holds its own reference formulas on channels from 0 to 1
// and compares them with the surface's composite. The budget tests set a limit kept in static
// state, so they work it out from what is in use at that moment.
DrawAttributes rasterPad(int size, DrawAttributes more = {}) {
    more.emplace("id", "pad");
    more.emplace("canvas-width", std::to_string(size));
    more.emplace("canvas-height", std::to_string(size));
    more.emplace("toolbar", "false");
    return more;
}

TEST_F(DrawSurfaceTest, AStrokeSavesOnlyItsGrownBounds) {
    DrawSurfaceState& surface = show(rasterPad(400, {{"pen-width", "10"}}));
    // At a scale of 1 the stroke's positions are also canvas pixels, which the numbers below
    // depend on.
    ASSERT_DOUBLE_EQ(surface.view().fitScale, 1);
    stroke({{100, 100}, {300, 100}});
    stroke({{100, 100}, {300, 100}});
    ASSERT_EQ(surface.rasterSteps().size(), 2u);
    const RasterPatch& patch = surface.rasterSteps()[1]->patches.at(0);
    // The stroke's line from 100 to 300 is grown by 12 on each side: 100 - 12 = 88 and 300 + 12 =
    // 312.
    EXPECT_EQ(patch.rect, (toolkit::Rect{88, 88, 312, 112}));
    // 312 - 88 = 224 wide and 112 - 88 = 24 high, at four bytes a pixel; the other pixels of the
    // 400 by 400 layer are not saved.
    EXPECT_EQ(patch.bytes, 224 * 24 * 4);
    EXPECT_EQ(surface.layers()[0].raster->pixel(200, 100), 0xff000000u);
    command("pad", "undo");
    EXPECT_EQ(surface.layers()[0].raster->pixel(200, 100), 0xff000000u); // the first stroke is still there
    command("pad", "undo");
    // Undoing the first stroke leaves the pixel fully transparent, as it was before any ink.
    EXPECT_EQ(surface.layers()[0].raster->pixel(200, 100), 0u);
    command("pad", "redo");
    EXPECT_EQ(surface.layers()[0].raster->pixel(200, 100), 0xff000000u);
}

TEST_F(DrawSurfaceTest, StepsOverTheCapAreFreedOldestFirst) {
    // The pen is as wide as the canvas, so each stroke's patch covers the whole layer: 2048 * 2048
    // * 4 bytes is 16 MiB.
    DrawSurfaceState& surface = show(rasterPad(2048, {{"pen-width", "2048"}}));
    for (int i = 0; i < 5; ++i) stroke({{0, 200}, {400, 200}});
    // Each full patch after the first holds 16 MiB; five steps are 64 MiB, over the 48 MiB cap.
    EXPECT_EQ(surface.undoFloor(), 2);
    // Freed steps stay in the list as null, so the later steps keep their indices.
    EXPECT_EQ(surface.rasterSteps()[0], nullptr);
    EXPECT_EQ(surface.rasterSteps()[1], nullptr);
    ASSERT_NE(surface.rasterSteps()[4], nullptr);
    command("pad", "undo");
    command("pad", "undo");
    command("pad", "undo");
    // Three undos go from 5 down to 2; this fourth one meets the floor and does nothing.
    command("pad", "undo");
    EXPECT_EQ(surface.historyIndex(), 2);
}

TEST_F(DrawSurfaceTest, ANewSurfaceOfTheSameDocumentTakesItsPixelsWithoutRendering) {
    DrawSurfaceState& first = show(rasterPad(200, {{"document", "a"}}));
    stroke({{10, 10}, {150, 150}});
    RasterImage pixels = first.layers()[0].raster;
    ASSERT_NE(pixels, nullptr);
    // Unmounting the first surface makes it hand over its pixels, which the next surface of
    // document a then finds.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    DrawSurfaceState& second = show(rasterPad(200, {{"document", "a"}}));
    // The images themselves are compared, so a fresh rendering with the same pixels would fail
    // here.
    EXPECT_EQ(second.layers()[0].raster, pixels);
    EXPECT_EQ(second.ops().size(), 1u);
    // The undo history has to come along with the pixels; 40,40 lies on the stroke's diagonal.
    command("pad", "undo");
    EXPECT_EQ(second.layers()[0].raster->pixel(40, 40), 0u);
}

TEST_F(DrawSurfaceTest, SwitchingDocumentsParksAndTakesBackPixels) {
    DrawSurfaceState& surface = show(rasterPad(200, {{"document", "a"}}));
    stroke({{10, 10}, {150, 150}});
    RasterImage a = surface.layers()[0].raster;
    // The surface is not unmounted this time: its document changes in place, so the pixels of a
    // must be put aside during the update.
    show(rasterPad(200, {{"document", "b"}}));
    // A layer that was never drawn on has no image at all, so code reading it must expect null.
    EXPECT_EQ(state().layers()[0].raster, nullptr);
    EXPECT_TRUE(state().ops().empty());
    show(rasterPad(200, {{"document", "a"}}));
    EXPECT_EQ(state().layers()[0].raster, a);
    EXPECT_EQ(state().ops().size(), 1u);
}

TEST_F(DrawSurfaceTest, RectangleSelectionsPublishTheirCorners) {
    DrawSurfaceState& surface = show(rasterPad(400));
    command("pad", "select.rect", "10,20,100,50");
    // The corners run clockwise from the top left: x ends at 10 + 100 = 110 and y at 20 + 50 = 70,
    // each with one decimal.
    EXPECT_EQ(reading("pad", "selection.path"), base::Value("10.0,20.0 110.0,20.0 110.0,70.0 10.0,70.0"));
    EXPECT_EQ(reading("pad", "selection.w"), base::Value(100.0));
    // A selection without width, and one with only three numbers, are refused and the earlier
    // selection stays.
    command("pad", "select.rect", "0,0,0,10");
    command("pad", "select.rect", "1,2,3");
    EXPECT_EQ(reading("pad", "selection.x"), base::Value(10.0));
    command("pad", "select.all");
    EXPECT_EQ(reading("pad", "selection.path"), base::Value("0.0,0.0 400.0,0.0 400.0,400.0 0.0,400.0"));
    EXPECT_TRUE(surface.selection().has_value());
}

TEST_F(DrawSurfaceTest, SelectionsAddSubtractAndInvert) {
    DrawSurfaceState& surface = show(rasterPad(100));
    // The selection is a mask whose alpha byte says how far a pixel is selected; only full alpha
    // counts as inside here.
    auto inside = [&](int x, int y) { return (surface.selectionIn()->pixel(x, y) >> 24) == 0xff; };
    command("pad", "select.rect", "0,0,40,40");
    command("pad", "select.add.rect", "60,60,40,40");
    EXPECT_TRUE(inside(10, 10));
    EXPECT_TRUE(inside(80, 80));
    EXPECT_FALSE(inside(50, 50));
    // Two separate pieces have no single outline, so the path is published empty although a
    // selection exists.
    EXPECT_EQ(reading("pad", "selection.path"), base::Value(""));
    command("pad", "select.subtract.rect", "0,0,20,20");
    EXPECT_FALSE(inside(10, 10));
    EXPECT_TRUE(inside(30, 30));
    command("pad", "select.invert");
    EXPECT_TRUE(inside(10, 10));
    EXPECT_TRUE(inside(50, 50));
    EXPECT_FALSE(inside(30, 30));
    // Inverting twice must give back the same mask, including the corner cut out before.
    command("pad", "select.invert");
    EXPECT_TRUE(inside(30, 30));
    EXPECT_FALSE(inside(50, 50));
    command("pad", "select.clear");
    // Subtracting from nothing leaves nothing, rather than creating an empty selection.
    command("pad", "select.subtract.rect", "0,0,10,10");
    EXPECT_FALSE(surface.selection().has_value());
}

TEST_F(DrawSurfaceTest, ASoftStrokeChangesNothingOutsideTheSelection) {
    DrawSurfaceState& surface = show(rasterPad(400, {{"pen-width", "40"}, {"pen-hardness", "0"}}));
    // The selection ends at x = 200, halfway along the stroke, so the soft edge crosses it.
    command("pad", "select.rect", "0,0,200,400");
    stroke({{100, 200}, {300, 200}});
    const RasterImage& layer = surface.layers()[0].raster;
    ASSERT_NE(layer, nullptr);
    EXPECT_GT(layer->pixel(150, 200) >> 24, 0u);
    // Starts at the first unselected column and looks at every third pixel, in a band wider than
    // the 40 px pen.
    for (int x = 200; x < 400; x += 3)
        for (int y = 150; y < 250; y += 3) ASSERT_EQ(layer->pixel(x, y), 0u) << x << "," << y;
}

TEST_F(DrawSurfaceTest, SelectionEditsWorkOnTheActiveLayer) {
    DrawSurfaceState& surface = show(rasterPad(100, {{"layers", "3"}}));
    command("pad", "select.rect", "10,10,20,20");
    command("pad", "selection.fill", "red");
    const RasterImage* layer = &surface.layers()[0].raster;
    EXPECT_EQ((*layer)->colorAt(20, 20), Color(0xfff44336));
    EXPECT_EQ((*layer)->pixel(50, 50), 0u);
    // The pixels from 10 to 30 land at 50 to 70, so the sample at 20,20 is now found at 60,20.
    command("pad", "selection.move", "40,0");
    EXPECT_EQ(surface.layers()[0].raster->pixel(20, 20), 0u);
    EXPECT_EQ(surface.layers()[0].raster->colorAt(60, 20), Color(0xfff44336));
    command("pad", "selection.copy");
    // The selection moved along with its pixels, so the copy, the delete and the paste all act at
    // the new place.
    command("pad", "selection.delete");
    EXPECT_EQ(surface.layers()[0].raster->pixel(60, 20), 0u);
    command("pad", "selection.paste");
    EXPECT_EQ(surface.layers()[0].raster->colorAt(60, 20), Color(0xfff44336));
    command("pad", "layer", "2");
    // Adds a fourth layer to the three and makes it active; layer numbers start at 1, while the
    // list's indices start at 0.
    command("pad", "selection.to-layer");
    EXPECT_EQ(surface.layers().size(), 4u);
    EXPECT_EQ(surface.activeLayer(), 4);
}

TEST_F(DrawSurfaceTest, SelectionsOnAVectorDocumentWarn) {
    // Turned on so that the refusal can be read from the list of warnings.
    RyxWarnings::setEnabled(true);
    DrawSurfaceState& surface = show({{"id", "pad"}});
    command("pad", "select.all");
    EXPECT_FALSE(surface.selection().has_value());
    ASSERT_FALSE(RyxWarnings::list().empty());
    EXPECT_EQ(RyxWarnings::list().back().message,
              "<canvas id=\"pad\">: #pad.select.all needs a raster document (canvas-width and canvas-height).");
}

TEST_F(DrawSurfaceTest, AHugeLassoDoesNotHang) {
    DrawSurfaceState& surface = show(rasterPad(200));
    std::string points;
    points.reserve(14'000'000);
    // The points go round a circle of radius 80, cut to whole numbers, so most of the million
    // repeat their neighbour.
    for (int i = 0; i < 1'000'000; ++i) {
        double a = i * 6.283185307179586 / 1'000'000;
        points += std::to_string(int(100 + 80 * std::cos(a))) + "," + std::to_string(int(100 + 80 * std::sin(a))) + " ";
    }
    command("pad", "select.path", points);
    EXPECT_TRUE(surface.selection().has_value());
}

// The W3C blend of one colour channel (0..1), for the separable modes.
double blendChannel(std::string_view mode, double cb, double cs) {
    // The two halves meet at 0.25, where both give 0.5.
    auto softLightD = [](double x) { return x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x); };
    if (mode == "normal") return cs;
    if (mode == "multiply") return cb * cs;
    if (mode == "screen") return cb + cs - cb * cs;
    if (mode == "overlay") return cb <= 0.5 ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);
    if (mode == "darken") return std::min(cb, cs);
    if (mode == "lighten") return std::max(cb, cs);
    // The black backdrop is tested first, so it stays black even under a full source; the test for
    // cs >= 1 then keeps the division away from zero.
    if (mode == "color-dodge") return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    // The mirror of dodge: a white backdrop stays white even under a black source, and only then
    // is cs = 0 caught before the division.
    if (mode == "color-burn") return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    // Overlay with the two colours swapped: here the source picks the branch.
    if (mode == "hard-light") return cs <= 0.5 ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);
    if (mode == "soft-light")
        return cs <= 0.5 ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (softLightD(cb) - cb);
    if (mode == "difference") return std::abs(cb - cs);
    if (mode == "exclusion") return cb + cs - 2 * cb * cs;
    if (mode == "add") return std::min(1.0, cb + cs);
    // Lies outside the range, so a word without a formula makes the comparison fail instead of
    // matching some colour by chance.
    return -1;
}

struct Rgb {
    double r, g, b;
};
// The weights add up to 1, so adding d to all three channels raises the result by exactly d;
// setLum relies on this.
double lum(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
Rgb clipColor(Rgb c) {
    double l = lum(c);
    double n = std::min({c.r, c.g, c.b});
    double x = std::max({c.r, c.g, c.b});
    auto f = [&](double v) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {f(c.r), f(c.g), f(c.b)};
}
Rgb setLum(Rgb c, double l) {
    double d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}
double sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
// Stretches the channels so that the smallest is 0 and the largest is s. With s = 0.8, the colour
// 0.2, 0.4, 0.6 becomes 0, 0.4, 0.8.
Rgb setSat(Rgb c, double s) {
    double* v[3] = {&c.r, &c.g, &c.b};
    // Sorts pointers and not values, so each result is written back to its own channel.
    std::sort(v, v + 3, [](double* a, double* b) { return *a < *b; });
    // A grey has no spread and would divide by zero, so it turns black. Otherwise the middle
    // channel must be set first, as it needs the old largest and smallest.
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}
// For the words handled here, saturation is set before luminosity, because setSat changes the
// luminosity. Other words are blended channel by channel.
Rgb blendColor(std::string_view mode, Rgb cb, Rgb cs) {
    if (mode == "hue") return setLum(setSat(cs, sat(cb)), lum(cb));
    if (mode == "saturation") return setLum(setSat(cb, sat(cs)), lum(cb));
    if (mode == "color") return setLum(cs, lum(cb));
    if (mode == "luminosity") return setLum(cb, lum(cs));
    return {blendChannel(mode, cb.r, cs.r), blendChannel(mode, cb.g, cs.g), blendChannel(mode, cb.b, cs.b)};
}

TEST_F(DrawSurfaceTest, EachBlendWordMatchesTheW3CFormula) {
    const char* words[] = {"normal",      "multiply",   "screen",     "overlay",    "darken",     "lighten",
                           "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
                           "hue",         "saturation", "color",      "luminosity", "add"};
    // Both colours of each pair are opaque, so the composite shows the blend alone, with no alpha
    // mixed in.
    const std::pair<Color, Color> pairs[] = {{Color(0xff336699), Color(0xffcc8844)},
                                             {Color(0xff80c020), Color(0xff2040e0)}};
    for (const char* word : words) {
        for (auto [backdrop, source] : pairs) {
            DrawSurfaceState& surface =
                show(rasterPad(4, {{"layers", "2"}}), {{{"blend", "normal"}}, {{"blend", word}}});
            // The fill works on a selection, so the whole canvas is selected once for both layers.
            command("pad", "select.all");
            command("pad", "selection.fill", DrawSettings::hex(backdrop));
            command("pad", "layer", "2");
            command("pad", "selection.fill", DrawSettings::hex(source));
            RasterImage composite = surface.buildComposite(false);
            ASSERT_NE(composite, nullptr);
            Color got = composite->colorAt(1, 1);
            auto unit = [](int v) { return v / 255.0; };
            Rgb want = blendColor(word, {unit(backdrop.red()), unit(backdrop.green()), unit(backdrop.blue())},
                                  {unit(source.red()), unit(source.green()), unit(source.blue())});
            // Allows 3 steps out of 255 for rounding to whole bytes.
            EXPECT_NEAR(got.red(), want.r * 255, 3) << word;
            EXPECT_NEAR(got.green(), want.g * 255, 3) << word;
            EXPECT_NEAR(got.blue(), want.b * 255, 3) << word;
            // Unmounts so that the next pair starts with a new surface state.
            host_.pumpWidget(toolkit::SizedBox::shrink());
        }
    }
}

TEST_F(DrawSurfaceTest, LayersBeyondThePixelBudgetAreNotMade) {
    RyxWarnings::setEnabled(true);
    // Counted from what is already in use, so images made elsewhere do not change the result:
    // there is room for three more, of which two become layers.
    RasterBudget::setLimit(RasterBudget::used() + 3 * RasterBudget::bytesFor(100, 100));
    DrawSurfaceState& surface = show(rasterPad(100, {{"layers", "8"}}));
    EXPECT_EQ(surface.layers().size(), 2u);
    ASSERT_FALSE(RyxWarnings::list().empty());
    EXPECT_NE(RyxWarnings::list().back().message.find("only 2 layers of this size fit"), std::string::npos);
    // Asking for a higher layer normally adds layers, but the budget holds here too.
    command("pad", "layer", "5");
    EXPECT_EQ(surface.layers().size(), 2u);
}

TEST_F(DrawSurfaceTest, AnEditThatCannotHaveItsPixelsIsRefused) {
    DrawSurfaceState& surface = show(rasterPad(100));
    // Lets the first frame finish, so the limit set next affects only the stroke.
    host_.pumpFrame();
    RasterBudget::setLimit(RasterBudget::used());
    base::LogCapture log;
    stroke({{10, 10}, {60, 60}});
    // A refused edit leaves neither an op nor a history step, so the document and its pixels still
    // agree.
    EXPECT_TRUE(surface.ops().empty());
    EXPECT_EQ(surface.historyIndex(), 0);
    bool said = false;
    for (const std::string& line : log.lines()) said = said || line.find("the change was refused") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(RasterRefs, AnUncountedReleaseLeavesTheImageAlone) {
    RasterImage image = DrawRaster::render(4, 4, {});
    base::LogCapture log;
    // Releasing an image that was never retained must not take the count below zero; it logs one
    // line and the image stays usable.
    RasterRefs::release(image);
    EXPECT_EQ(RasterRefs::count(image), 0);
    EXPECT_EQ(image->width(), 4);
    ASSERT_EQ(log.lines().size(), 1u);
    RasterRefs::retain(image);
    RasterRefs::retain(image);
    // Two retains need two releases, so after this one the image is still counted once.
    RasterRefs::release(image);
    EXPECT_EQ(RasterRefs::count(image), 1);
    RasterRefs::release(image);
    EXPECT_EQ(RasterRefs::count(image), 0);
}

} // namespace
} // namespace talvoapps
