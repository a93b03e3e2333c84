#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/path.h"
#include "toolkit/tests/painting_test_support.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace toolkit {
namespace {

constexpr int kWidth = 240, kHeight = 720;
constexpr double kRatio = 3;

// A target holding stale pixels, as a reused buffer does.
Image staleTarget() {
    Image image = Image::create(kWidth, kHeight);
    Canvas canvas(image);
    canvas.drawColor(Color(0xff13579b));
    return image;
}

void setUp(cairo_t* cr) { cairo_scale(cr, kRatio, kRatio); }

Image paintAtOnce(const std::function<void(Canvas&)>& scene) {
    Image image = staleTarget();
    cairo_t* cr = cairo_create(image.cairoSurface());
    setUp(cr);
    {
        Canvas canvas(cr, TargetPixels::clearFirst);
        scene(canvas);
    }
    cairo_destroy(cr);
    return image;
}

DisplayList record(const std::function<void(Canvas&)>& scene) {
    return testing::recordScene(kWidth, kHeight, setUp, scene);
}

Image paintInBands(const std::function<void(Canvas&)>& scene) {
    DisplayList list = record(scene);
    EXPECT_TRUE(list.isComplete());
    Image image = staleTarget();
    list.playInBands(image, setUp, TargetPixels::clearFirst);
    return image;
}

std::unique_ptr<Paragraph> text(const std::string& words, double size) {
    ParagraphStyle style;
    style.textStyle.fontFamily = "Liberation Sans";
    style.textStyle.fontSize = size;
    style.textStyle.color = Color(0xff202020);
    auto p = Paragraph::create(TextSpan(words), style);
    p->layout(70);
    return p;
}

// Text in many runs: translucent and coloured, bold and slanted, right to left; with
// `pangoOnly`, also spaced letters, a character no font has and an underline, which are drawn
// through Pango.
std::unique_ptr<Paragraph> mixedText(bool pangoOnly) {
    ParagraphStyle style;
    style.textStyle.fontFamily = "Liberation Sans";
    style.textStyle.fontSize = 12;
    style.textStyle.color = Color(0xff202020);
    auto run = [](std::string text, auto&& change) {
        TextStyle s;
        change(s);
        return TextSpan(std::move(text), s);
    };
    TextSpan root("Plain ", {},
                  {run("faded ", [](TextStyle& s) { s.color = Color(0x80c02040); }),
                   run("bold ", [](TextStyle& s) { s.fontWeight = FontWeight::w700; }),
                   run("slanted ", [](TextStyle& s) { s.fontStyle = FontStyle::italic; }),
                   TextSpan("\u05e9\u05dc\u05d5\u05dd")});
    if (pangoOnly) {
        root.children.push_back(run(" spaced", [](TextStyle& s) { s.letterSpacing = 2.5; }));
        root.children.push_back(TextSpan(" \U000f0000 "));
        root.children.push_back(run("underlined", [](TextStyle& s) { s.decoration = TextDecoration::underline(); }));
    }
    auto p = Paragraph::create(root, style);
    p->layout(70);
    return p;
}

struct Scene {
    const char* name;
    std::function<void(Canvas&)> draw;
    int tolerance = 0;
};

class PaintingDisplayList : public ::testing::Test {
protected:
    void SetUp() override { DisplayList::setMaxThreads(4); }
    void TearDown() override { DisplayList::setMaxThreads(0); }
};

// Bands are 96 rows or more (32 logical pixels here): every scene puts drawings across the
// seams between them.
TEST_F(PaintingDisplayList, BandsPaintTheSamePixelsAsPaintingAtOnce) {
    auto words = text("Bands of rows painted side by side", 13);
    auto mixed = mixedText(false), mixedForPango = mixedText(true);
    auto big = text("Wg", 40);
    Image picture = Image::create(30, 50);
    {
        Canvas c(picture);
        c.drawColor(Color(0xff40a040));
        c.drawCircle({15, 25}, 12, Paint(Color(0x80ff0000)));
    }
    BoxDecoration card;
    card.color = Color(0xffffffff);
    card.borderRadius = BorderRadius::circular(12);
    card.boxShadow = {BoxShadow{Color(0x40000000), {0, 2}, 6, 1}};
    BoxDecoration small = card; // small enough to be copied from the decoration cache
    Paint stroke(Color(0xff0000ff));
    stroke.style = PaintingStyle::stroke;
    stroke.strokeWidth = 2.5;
    const Scene scenes[] = {
        {"nothing: the stale pixels are cleared", [](Canvas&) {}},
        {"a background, cards with shadows, text and a cached decoration",
         [&](Canvas& c) {
             c.drawRect(Rect::fromLTWH(0, 0, 80, 240), Paint(Color(0xfff0f0f0)));
             for (int i = 0; i < 7; ++i) {
                 Rect box = Rect::fromLTWH(6.3, 4.7 + i * 33.1, 67.5, 27.4);
                 paintBoxDecoration(c, box, card, RasterCache::bypass);
                 c.save();
                 c.clipRRect(RRect::fromRectXY(box, 12, 12));
                 c.drawParagraph(*words, {box.left + 2, box.top + 1});
                 c.restore();
             }
             paintBoxDecoration(c, Rect::fromLTWH(50.2, 28.9, 20, 9), small);
         }},
        // Pixels that a later opaque box covers are neither cleared nor shadowed first: where a
        // rounded clip, a layer, a rotation or a path clip keeps a box from covering them, the
        // stale pixels must not show.
        {"stale pixels under opaque boxes that cover them, and boxes that do not",
         [&](Canvas& c) {
             for (int i = 0; i < 6; ++i)
                 paintBoxDecoration(c, Rect::fromLTWH(3.4, 2.2 + i * 20.3, 70.1, 20.3), card, RasterCache::bypass);
             c.save();
             c.clipRRect(RRect::fromRectXY(Rect::fromLTWH(5, 130, 60, 30), 10, 10));
             c.drawRect(Rect::fromLTWH(0, 125, 80, 40), Paint(Color(0xffa0e0a0)));
             c.restore();
             c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
             c.drawRect(Rect::fromLTWH(5, 170, 60, 20), Paint(Color(0xffe0a0a0)));
             c.restore();
             c.save();
             c.translate(40, 205);
             c.rotate(0.3);
             c.drawRect(Rect::fromLTWH(-20, -8, 40, 16), Paint(Color(0xff2040c0)));
             c.restore();
             c.save();
             Path round;
             round.addOval(Rect::fromLTWH(50, 190, 28, 28));
             c.clipPath(round);
             c.drawRect(Rect::fromLTWH(45, 185, 40, 40), Paint(Color(0xffc0c020)));
             c.restore();
         }},
        {"the same over an opaque background",
         [&](Canvas& c) {
             c.drawRect(Rect::fromLTWH(0, 0, 80, 240), Paint(Color(0xfff0f0f0)));
             for (int i = 0; i < 6; ++i)
                 paintBoxDecoration(c, Rect::fromLTWH(3.4, 2.2 + i * 20.3, 70.1, 20.3), card, RasterCache::bypass);
             c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
             c.drawRRect(RRect::fromRectXY(Rect::fromLTWH(5, 170, 60, 20), 6, 6), Paint(Color(0xffe0a0a0)));
             c.restore();
         }},
        {"text in runs of every kind, across the seams, plain and in a layer",
         [&](Canvas& c) {
             for (int i = 0; i < 4; ++i) c.drawParagraph(i % 2 ? *mixedForPango : *mixed, {4.3, 20.7 + i * 55.1});
             c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
             c.drawParagraph(*mixed, {6, 150});
             c.restore();
         }},
        {"transforms, strokes and a translucent layer",
         [&](Canvas& c) {
             c.save();
             c.translate(40, 120);
             c.rotate(0.4);
             c.drawRect(Rect::fromLTWH(-30, -60, 60, 120), Paint(Color(0xffe0c020)));
             c.restore();
             Path wave;
             wave.moveTo(2, 20);
             for (int i = 1; i < 12; ++i) wave.lineTo(2 + i * 6.5, 20 + (i % 2 ? 170 : 0));
             c.drawPath(wave, stroke);
             c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
             c.drawOval(Rect::fromLTWH(10, 25, 60, 50), Paint(Color(0xff00c0c0)));
             c.drawParagraph(*big, {12, 20});
             c.restore();
         }},
        // A scaled image is sampled stepping from where each band's part of it starts: a sample
        // may round the other way.
        {"images scaled to the device, one rotated",
         [&](Canvas& c) {
             c.drawImage(picture, {45.3, 90});
             c.translate(40, 120);
             c.rotate(0.4);
             c.drawImage(picture, {-15, -25});
         },
         1},
        // The bands stop at each backdrop blur, read the whole target and write their own
        // rows; pixels covered after a blur are painted (not left stale) before it reads them.
        {"backdrop blurs across the seams, over pixels that a later box covers",
         [&](Canvas& c) {
             for (int i = 0; i < 12; ++i)
                 c.drawRect(Rect::fromLTWH(0, i * 20, 40, 10),
                            Paint(Color(0xff000000 | (0x1f3d5b * (i + 1) & 0xffffff))));
             c.drawRect(Rect::fromLTWH(40, 0, 40, 240), Paint(Color(0xffffffff)));
             c.backdropBlur(Rect::fromLTWH(10, 15, 60, 200), 12);
             c.drawRect(Rect::fromLTWH(0, 100, 80, 50), Paint(Color(0xff336699)));
             c.save();
             c.clipRRect(RRect::fromRectXY(Rect::fromLTWH(8, 160, 64, 70), 12, 12));
             c.backdropBlur(Rect::fromLTWH(8, 160, 64, 70), 0.5);
             c.restore();
             c.drawRect(Rect::fromLTWH(30, 180, 20, 20), Paint(Color(0xffc02020)));
         }},
        {"a backdrop blur and a blurred layer across the seams",
         [&](Canvas& c) {
             c.drawRect(Rect::fromLTWH(0, 0, 40, 240), Paint(Color(0xff000000)));
             c.drawRect(Rect::fromLTWH(40, 0, 40, 240), Paint(Color(0xffffffff)));
             c.backdropBlur(Rect::fromLTWH(20, 20, 40, 40), 4);
             Paint blur;
             blur.imageBlurSigma = 3;
             c.saveLayer(std::nullopt, blur);
             c.drawRect(Rect::fromLTWH(10, 90, 60, 8), Paint(Color(0xffff0000)));
             c.restore();
         }},
    };
    for (const Scene& scene : scenes) {
        // At once first: each scene's own text is painted through Pango there, before recording
        // turns it into glyphs that the bands paint through Cairo alone.
        Image once = paintAtOnce(scene.draw);
        ImageDifference d = compareImages(once, paintInBands(scene.draw), scene.tolerance);
        EXPECT_EQ(d.differingPixels, 0) << scene.name << " (max delta " << d.maxDelta << ")";
    }
}

// Text in more faces than Cairo's FreeType backend keeps open, played by four bands at once:
// a band that opens a face closes another, which a second band may be reading glyphs from. Each
// round takes new sizes, so no glyph is cached and every band goes to its faces.
TEST_F(PaintingDisplayList, TextInManyFacesPaintsInBandsAsAtOnce) {
    struct Face {
        const char* family;
        FontWeight weight;
        FontStyle style;
    };
    std::vector<Face> faces;
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono"})
        for (FontWeight weight : {FontWeight::w400, FontWeight::w700})
            for (FontStyle style : {FontStyle::normal, FontStyle::italic}) faces.push_back({family, weight, style});
    for (FontWeight weight :
         {FontWeight::w100, FontWeight::w200, FontWeight::w300, FontWeight::w500, FontWeight::w600, FontWeight::w800})
        for (FontStyle style : {FontStyle::normal, FontStyle::italic})
            faces.push_back({"JetBrains Mono", weight, style});
    for (int round = 0; round < 6; ++round) {
        std::vector<std::unique_ptr<Paragraph>> paragraphs;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            ParagraphStyle style;
            style.textStyle.fontFamily = faces[i].family;
            style.textStyle.fontWeight = faces[i].weight;
            style.textStyle.fontStyle = faces[i].style;
            style.textStyle.fontSize = 7 + round * 0.25 + double(i % 4) * 0.5;
            style.textStyle.color = Color(0xff202020);
            paragraphs.push_back(Paragraph::create(
                TextSpan("The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"), style));
            // Narrow and tall: every paragraph reaches across the seams into each band.
            paragraphs.back()->layout(18);
        }
        auto scene = [&](Canvas& c) {
            for (std::size_t i = 0; i < paragraphs.size(); ++i)
                c.drawParagraph(*paragraphs[i], {double(i % 4) * 19, double(i / 4) * 3});
        };
        // The bands first, while no glyph of these sizes is cached.
        Image bands = paintInBands(scene);
        ImageDifference d = compareImages(paintAtOnce(scene), bands, 0);
        EXPECT_EQ(d.differingPixels, 0) << "round " << round << " (max delta " << d.maxDelta << ")";
    }
}

// A target played into again clears only the pixels its last play drew, the rest being
// transparent: unless something else drew there since, or the last play's reach was not its
// drawings' (a layer).
TEST_F(PaintingDisplayList, APlayIntoTheSameTargetAgainLeavesNothingOfTheLastOne) {
    auto words = text("Old words, wide", 13);
    auto fresh = text("New", 13);
    auto first = [&](Canvas& c) {
        c.drawRect(Rect::fromLTWH(4, 10, 30, 30), Paint(Color(0xff2080c0)));
        c.drawParagraph(*words, {10, 100});
        c.drawCircle({60, 200}, 12, Paint(Color(0x80ff0000)));
    };
    auto layered = [&](Canvas& c) {
        Paint faded;
        faded.color = Color(0x80000000);
        c.saveLayer(std::nullopt, faded);
        first(c);
        c.restore();
    };
    auto second = [&](Canvas& c) {
        c.drawRect(Rect::fromLTWH(40, 60, 20, 20), Paint(Color(0xff20c040)));
        c.drawParagraph(*fresh, {30, 150});
    };
    auto opaque = [&](Canvas& c) {
        c.drawColor(Color(0xfff0f0f0));
        second(c);
    };
    struct Case {
        const char* name;
        std::function<void(Canvas&)> before;
        bool strayDrawing; // drawn straight onto the target between the plays
        std::function<void(Canvas&)> after;
    };
    const Case cases[] = {
        {"a second scene", first, false, second},
        {"the same scene again", first, false, first},
        {"an opaque background over the last scene", first, false, opaque},
        {"a drawing past the last scene's ink", first, true, second},
        {"after a layer", layered, false, second},
        {"after a layer, the same", layered, false, layered},
    };
    for (const Case& c : cases) {
        Image once = paintAtOnce(c.after);
        Image image = staleTarget();
        record(c.before).playInBands(image, setUp, TargetPixels::clearFirst);
        if (c.strayDrawing) {
            Canvas stray(image);
            stray.drawRect(Rect::fromLTWH(200, 600, 30, 30), Paint(Color(0xff000000)));
        }
        record(c.after).playInBands(image, setUp, TargetPixels::clearFirst);
        ImageDifference d = compareImages(once, image);
        EXPECT_EQ(d.differingPixels, 0) << c.name << " (max delta " << d.maxDelta << ")";
    }
}

TEST_F(PaintingDisplayList, TheRecordingKeepsTheTransformAndClipItReports) {
    DisplayList list = record([](Canvas& c) {
        c.translate(10, 20);
        c.clipRect(Rect::fromLTWH(0, 0, 30, 40));
        Rect clip = c.getLocalClipBounds();
        EXPECT_NEAR(clip.left, 0, 1e-9);
        EXPECT_NEAR(clip.bottom, 40, 1e-9);
        EXPECT_NEAR(c.getTransform().storage()[12], 30, 1e-9); // 10 logical pixels at ratio 3
        EXPECT_TRUE(c.isRecording());
    });
    EXPECT_TRUE(list.isComplete());
    EXPECT_FALSE(list.empty());
}

TEST_F(PaintingDisplayList, DrawingStraightThroughTheContextMakesTheRecordingIncomplete) {
    DisplayList list = record([](Canvas& c) {
        c.drawRect(Rect::fromLTWH(0, 0, 10, 10), Paint(Color(0xffff0000)));
        cairo_paint(c.raw());
    });
    EXPECT_FALSE(list.isComplete());
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

// A forked child that exits without exec (as GLib's test bus watcher does) has none of the band
// threads: its exit must neither join them nor wait on the condition variables they sleep on.
TEST(PaintingBandThreads, AForkedChildThatExitsDoesNotWaitForThePaintersThreads) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator is not safe across fork: a child forked while another thread
    // holds its lock waits on that lock for ever, whatever the painters' threads do.
    GTEST_SKIP() << "a forked child of a threaded process can hang in AddressSanitizer's allocator";
#endif
    ASSERT_GT(DisplayList::threads(), 0); // the painters' threads are running
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(0);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child's exit waited for the painters' threads";
    }
    // How it ended is not this test's business: other objects of a test binary that ran many
    // tests may fail in a child that has none of their threads; it must only not wait.
    EXPECT_EQ(ended, child);
}

} // namespace
} // namespace toolkit
