// Damaged areas: a frame that repaints only what a change damaged must hold the same pixels as
// one painted whole, and the damage it reports must stay near the change.

#include "toolkit/controls/ink_well.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/paint_damage.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/tests/tools/gallery/gallery_page.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

constexpr Size kDamageWindow{1280, 720};

// A boundary painted into its own image and copied differs from one painted in place by a level
// of rounding at the edges of what it draws; a stale or missing area differs by far more.
constexpr int kRounding = 2;

// Paints the whole frame afresh: every repaint boundary, and the frame, painted whole.
void repaintWhole(HeadlessHost& host) {
    for (RenderBox* box : host.findRenderObjects([](const RenderBox& b) { return b.isRepaintBoundary(); }))
        box->markNeedsPaint();
    host.renderView().markNeedsPaint();
    host.pumpFrame();
}

// After the same change in both hosts: `damaged` paints it by areas and `whole` afresh, and their
// frames must match. Returns the area `damaged` painted (device pixels).
double paintBothWays(HeadlessHost& damaged, HeadlessHost& whole) {
    damaged.pumpFrame();
    repaintWhole(whole);
    const ImageDifference difference = compareImages(damaged.renderToImage(), whole.renderToImage(), kRounding);
    EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta;
    return damaged.pipelineOwner().lastRootRepaint().area();
}

std::vector<Offset> controlCentres(HeadlessHost& host) {
    std::vector<Offset> centres;
    for (RenderBox* box :
         host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderInk*>(&b); })) {
        const Offset centre = box->localToGlobal({box->size().width / 2, box->size().height / 2});
        if (Rect::fromLTWH(0, 0, kDamageWindow.width, kDamageWindow.height).contains(centre)) centres.push_back(centre);
    }
    return centres;
}

TEST(PaintDamage, HoveringEachControlInTurnPaintsWhatAWholeRepaintPaints) {
    HeadlessHost damaged(kDamageWindow);
    HeadlessHost whole(kDamageWindow);
    damaged.pumpWidget(gallery::page(ThemeData::light()));
    whole.pumpWidget(gallery::page(ThemeData::light()));
    const std::vector<Offset> centres = controlCentres(damaged);
    ASSERT_GT(centres.size(), 10u);
    // Every control, then a few again: the second time meets the images the first left.
    std::vector<Offset> path = centres;
    path.insert(path.end(), centres.begin(), centres.begin() + 10);
    for (Offset centre : path) {
        damaged.hoverAt(centre);
        damaged.pumpFrame();
        whole.hoverAt(centre);
        repaintWhole(whole);
        const ImageDifference difference = compareImages(damaged.renderToImage(), whole.renderToImage(), kRounding);
        ASSERT_EQ(difference.differingPixels, 0)
            << "largest difference " << difference.maxDelta << " after hovering " << centre.dx << "," << centre.dy;
    }
    // The keyboard focus ring, drawn in the margin a control's picture keeps around its box.
    for (int step = 0; step < 12; ++step) {
        for (HeadlessHost* host : {&damaged, &whole}) {
            host->sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::tab));
            host->sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::tab));
        }
        damaged.pump(HeadlessHost::kFrameInterval * 20);
        whole.pump(HeadlessHost::kFrameInterval * 20);
        repaintWhole(whole);
        const ImageDifference difference = compareImages(damaged.renderToImage(), whole.renderToImage(), kRounding);
        ASSERT_EQ(difference.differingPixels, 0)
            << "largest difference " << difference.maxDelta << " after " << step + 1 << " Tab presses";
    }
    EXPECT_GT(damaged.pipelineOwner().damageRepaints(), 0);
}

// A frame handed out (a test keeping the picture of a frame) keeps its pixels: the next hover
// repaints on pixels of its own instead of over the kept ones.
TEST(PaintDamage, AFrameHandedOutKeepsItsPixelsThroughTheNextRepaint) {
    HeadlessHost host(kDamageWindow);
    host.pumpWidget(gallery::page(ThemeData::light()));
    const std::vector<Offset> centres = controlCentres(host);
    ASSERT_GT(centres.size(), 2u);
    host.hoverAt(centres[0]);
    host.pumpFrame();
    const Image kept = host.renderToImage();
    const Image before = kept.clone();
    host.hoverAt(centres[1]);
    host.pumpFrame();
    const Image next = host.renderToImage();
    EXPECT_EQ(compareImages(kept, before, 0).differingPixels, 0) << "the kept frame changed under its holder";
    EXPECT_GT(compareImages(next, before, 0).differingPixels, 0) << "the hover shows in the next frame";
}

// A white page with one control at its centre, its shadow reaching `reach` past its box: only
// the control rebuilds when the reach changes.
WidgetPtr shadowedControl(base::ValueNotifier<double>& reach) {
    return Container::make({
        .alignment = Alignment::center(),
        .color = Color(0xffffffff),
        .child = ValueListenableBuilder<double>::make({
            .valueListenable = &reach,
            .builder = [](BuildContext&, const double& r, const WidgetPtr&) -> WidgetPtr {
                BoxDecoration decoration;
                decoration.color = Color(0xff3366cc);
                decoration.boxShadow.push_back(BoxShadow{.color = Color(0xff000000), .blurRadius = r});
                return Ink::make({
                    .spec = {.outset = r},
                    .child = Container::make({.decoration = decoration, .width = 60, .height = 30}),
                });
            },
        }),
    });
}

// One page shown twice, driven by one value: `damaged` paints each change by areas, `whole`
// paints every frame afresh.
struct BothWays {
    BothWays(Size window, const std::function<WidgetPtr(base::ValueNotifier<double>&)>& page, double initial)
        : damagedValue(initial), wholeValue(initial), damaged(window), whole(window) {
        damaged.pumpWidget(page(damagedValue));
        whole.pumpWidget(page(wholeValue));
    }
    // Shows `value` both ways and compares the frames.
    ImageDifference show(double value) {
        damagedValue.setValue(value);
        wholeValue.setValue(value);
        damaged.pumpFrame();
        whole.pumpFrame();
        repaintWhole(whole);
        return compareImages(damaged.renderToImage(), whole.renderToImage(), kRounding);
    }

    base::ValueNotifier<double> damagedValue, wholeValue;
    HeadlessHost damaged, whole;
};

TEST(PaintDamage, ABoundaryWhosePictureGrowsIsPaintedWhereItNowReaches) {
    BothWays page({300, 200}, shadowedControl, 0);
    const int before = page.damaged.pipelineOwner().damageRepaints();
    for (double reach : {24.0, 4.0, 30.0}) {
        const ImageDifference difference = page.show(reach);
        EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta << " at " << reach;
    }
    EXPECT_GT(page.damaged.pipelineOwner().damageRepaints(), before);
}

TEST(PaintDamage, AHoverChangeRepaintsAreasOfTheFrameNearTheControls) {
    HeadlessHost host(kDamageWindow);
    host.pumpWidget(gallery::page(ThemeData::light()));
    const std::vector<Offset> centres = controlCentres(host);
    ASSERT_GE(centres.size(), 2u);
    host.hoverAt(centres[0]);
    host.pumpFrame();
    host.hoverAt(centres[1]);
    host.pumpFrame();
    const DamageRects& painted = host.pipelineOwner().lastRootRepaint();
    ASSERT_FALSE(painted.empty());
    EXPECT_LT(painted.area(), 0.1 * kDamageWindow.width * kDamageWindow.height);
    // A frame with nothing changed paints nothing.
    host.pumpFrame();
    EXPECT_TRUE(host.pipelineOwner().lastRootRepaint().empty());
}

// A panel beside a tall code field (too tall for an image of its own) in a scrolled column.
struct CodeColumn {
    static constexpr Size kWindow{400, 300};

    explicit CodeColumn(const std::string& text) : controller(text), host(kWindow) {
        host.pumpWidget(Row::make({
            .crossAxisAlignment = CrossAxisAlignment::stretch,
            .children = {Container::make(
                             {.color = Color(0xffeeeeee), .width = 100, .child = Text::make({.text = "panel"})}),
                         Expanded::make({.child = RepaintBoundary::make({.child = SingleChildScrollView::make({
                                                                             .child = RepaintBoundary::make({
                                                                                 .child = EditableText::make({
                                                                                     .controller = &controller,
                                                                                     .maxLines = std::nullopt,
                                                                                     .autofocus = true,
                                                                                     .cursorBlink = false,
                                                                                 }),
                                                                             }),
                                                                         })})})},
        }));
        host.pump();
    }

    TextEditingController controller; // outlives the field
    HeadlessHost host;
};

TEST(PaintDamage, AnEditOrCaretMoveInATallFieldRepaintsItsLinesAsAWholeRepaintWould) {
    std::string text;
    for (int i = 0; i < 700; ++i) text += "line " + std::to_string(i) + (i < 699 ? "\n" : "");
    // Where "line N" starts.
    auto lineStart = [&](int line) { return int(text.find("line " + std::to_string(line) + "\n")); };
    auto typeAt = [](TextEditingController& c, int at, const char* typed) {
        std::string edited = c.text();
        edited.insert(std::size_t(at), typed);
        c.setValue({edited, TextSelection::collapsed(at + 1)});
    };
    struct Case {
        const char* name;
        int line; // the caret starts there, and the edit is made there
        std::function<void(TextEditingController&, int lineStart)> change;
        // By areas, whole, or either (a scrolled column is painted whole for now): the pixels
        // match a whole repaint in every case.
        enum class Painted { areas, whole, either } painted;
    };
    const Case cases[] = {
        {"a character typed in a line", 5, [&](TextEditingController& c, int at) { typeAt(c, at + 4, "x"); },
         Case::Painted::areas},
        {"a character typed far down, the column scrolled to it", 600,
         [&](TextEditingController& c, int at) { typeAt(c, at + 4, "x"); }, Case::Painted::either},
        {"the caret moved to another line", 5,
         [](TextEditingController& c, int) { c.setSelection(TextSelection::collapsed(3)); }, Case::Painted::areas},
        {"a selection in a line", 5,
         [](TextEditingController& c, int at) {
             c.setSelection({at, at + 4});
         },
         Case::Painted::areas},
        {"a line break typed", 5, [&](TextEditingController& c, int at) { typeAt(c, at + 4, "\n"); },
         Case::Painted::whole},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CodeColumn damaged(text), whole(text);
        const int at = lineStart(test.line);
        for (CodeColumn* column : {&damaged, &whole}) column->controller.setSelection(TextSelection::collapsed(at));
        damaged.host.pumpFrame();
        whole.host.pumpFrame();
        test.change(damaged.controller, at);
        test.change(whole.controller, at);
        const double painted = paintBothWays(damaged.host, whole.host);
        const double window = CodeColumn::kWindow.width * CodeColumn::kWindow.height;
        if (test.painted == Case::Painted::areas) {
            EXPECT_GT(painted, 0);
            EXPECT_LT(painted, 0.15 * window);
        } else if (test.painted == Case::Painted::whole) {
            EXPECT_GT(painted, 0.5 * window);
        }
    }
}

// A form's multi-line field, plain or decorated, holding one long paragraph that wraps over many
// rows and a short one under it.
struct FormField {
    static constexpr Size kWindow{420, 360};
    static const std::string& text() {
        static const std::string kText = [] {
            std::string words;
            for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
            return words + "end\nA short line.";
        }();
        return kText;
    }

    FormField(bool decorated, const TextStyle& style) : controller(text()), host(kWindow) {
        EditableTextArgs args{.controller = &controller,
                              .style = style,
                              .maxLines = std::nullopt,
                              .autofocus = true,
                              .cursorBlink = false};
        WidgetPtr field =
            decorated
                ? WidgetPtr(TextField::make({.field = std::move(args), .decoration = {.labelText = "Description"}}))
                : WidgetPtr(EditableText::make(std::move(args)));
        host.pumpWidget(Container::make({
            .alignment = Alignment::topLeft(),
            .color = Color(0xffffffff),
            .child = SizedBox::make({.width = 380, .child = field}),
        }));
        host.pump();
    }

    TextEditingController controller; // outlives the field
    HeadlessHost host;
};

TEST(PaintDamage, AnEditInAWrappedParagraphRepaintsTheRowsThatChangeAsAWholeRepaintWould) {
    const std::size_t paragraphEnd = FormField::text().find(" end\n");
    auto edit = [](TextEditingController& c, std::size_t at, std::size_t cut, const char* typed) {
        std::string edited = c.text();
        edited.replace(at, cut, typed);
        c.setValue({edited, TextSelection::collapsed(int(at + std::strlen(typed)))});
    };
    TextStyle sans;
    sans.fontSize = 14;
    // Glyphs taller than their rows: what they paint reaches into the rows around them.
    TextStyle squeezed = sans;
    squeezed.height = 0.6;
    struct Case {
        const char* name;
        bool decorated;
        TextStyle style;
        std::function<void(TextEditingController&)> change;
        bool fewRows; // only the rows around the edit are painted
    };
    const Case cases[] = {
        {"a character typed at the end of the paragraph", false, sans,
         [&](TextEditingController& c) { edit(c, paragraphEnd, 0, "x"); }, true},
        // The decoration is built again with each key and repaints the field whole.
        {"the same in a decorated field", true, sans, [&](TextEditingController& c) { edit(c, paragraphEnd, 0, "x"); },
         false},
        {"a character deleted there", false, sans, [&](TextEditingController& c) { edit(c, paragraphEnd - 1, 1, ""); },
         true},
        {"a word typed at the paragraph's start, the rows after it wrapped anew", false, sans,
         [&](TextEditingController& c) { edit(c, 0, 0, "new "); }, false},
        {"glyphs taller than their rows", false, squeezed,
         [&](TextEditingController& c) { edit(c, paragraphEnd, 0, "\xC3\x85g"); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FormField damaged(test.decorated, test.style), whole(test.decorated, test.style);
        for (FormField* form : {&damaged, &whole}) {
            form->controller.setSelection(TextSelection::collapsed(int(paragraphEnd)));
            form->host.pumpFrame();
        }
        test.change(damaged.controller);
        test.change(whole.controller);
        const double painted = paintBothWays(damaged.host, whole.host);
        EXPECT_GT(painted, 0);
        // A row of the field and the ink's reach above and below it: well under four rows.
        if (test.fewRows) EXPECT_LT(painted, FormField::kWindow.width * 4 * 17.0);
    }
}

// A page of text with a small picture of its own over it, placed at `left`.
WidgetPtr movingPicture(base::ValueNotifier<double>& left) {
    return Stack::make({
        .fit = StackFit::expand,
        .children = {Container::make(
                         {.color = Color(0xffffffff), .child = Text::make({.text = "a page of text under the caret"})}),
                     ValueListenableBuilder<double>::make({
                         .valueListenable = &left,
                         .builder = [](BuildContext&, const double& x, const WidgetPtr& picture) -> WidgetPtr {
                             return Positioned::make({.left = x, .top = 4, .child = picture});
                         },
                         .child = RepaintBoundary::make(
                             {.child = Container::make({.color = Color(0xffcc3333), .width = 9, .height = 18})}),
                     })},
    });
}

// The same far down a tall page, scrolled to it.
WidgetPtr scrolledPicture(base::ValueNotifier<double>& left) {
    auto controller = std::make_shared<ScrollController>();
    controller->jumpTo(1500);
    return RepaintBoundary::make(
        {.child = SingleChildScrollView::make({
             .controller = controller,
             .child = SizedBox::make(
                 {.height = 3000,
                  .child = Padding::make({.padding = EdgeInsets::only(0, 1550), .child = movingPicture(left)})}),
         })});
}

TEST(PaintDamage, APictureMovedInAStackRepaintsWhereItWasAndIs) {
    // Scrolled, the page is painted whole for now; the pixels match either way.
    for (const auto& make : {movingPicture, scrolledPicture}) {
        BothWays page({300, 200}, make, 10);
        for (double left : {60.0, 61.5, 200.0, 0.0}) {
            const ImageDifference difference = page.show(left);
            EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta << " at " << left;
            if (make == movingPicture) {
                EXPECT_LT(page.damaged.pipelineOwner().lastRootRepaint().area(), 0.1 * 300 * 200) << "at " << left;
            }
        }
    }
}

// A rounded card of its own with a line of text and a small picture of its own over a white
// page: the picture is placed at `left`'s whole part and takes another colour when it has a
// fraction.
WidgetPtr cardWithMovingPicture(base::ValueNotifier<double>& left) {
    BoxDecoration card;
    card.color = Color(0xff1e1e1e);
    card.borderRadius = BorderRadius::circular(12);
    return Container::make({
        .alignment = Alignment::center(),
        .color = Color(0xffffffff),
        .child = RepaintBoundary::make(
            {.child = Container::make({
                 .padding = EdgeInsets::all(8),
                 .decoration = card,
                 .width = 240,
                 .height = 80,
                 .child = Stack::make({
                     .fit = StackFit::expand,
                     .children = {Text::make({.text = "a card of its own"}),
                                  ValueListenableBuilder<double>::make({
                                      .valueListenable = &left,
                                      .builder = [](BuildContext&, const double& x, const WidgetPtr&) -> WidgetPtr {
                                          const uint32_t shade = x != std::floor(x) ? 0x80 : 0;
                                          return Positioned::make(
                                              {.left = std::floor(x),
                                               .top = 30,
                                               .child = RepaintBoundary::make({.child = Container::make({
                                                                                   .color = Color(0xffcc0000 | shade),
                                                                                   .width = 9,
                                                                                   .height = 18,
                                                                               })})});
                                      },
                                  })},
                 }),
             })}),
    });
}

TEST(PaintDamage, ACardChangingAtEveryFrameIsPaintedOnceIntoTheFrameAsAWholeRepaintPaints) {
    BothWays page({300, 200}, cardWithMovingPicture, 10);
    const PipelineOwner& owner = page.damaged.pipelineOwner();
    auto showBothWays = [&](double left) {
        const ImageDifference difference = page.show(left);
        EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta << " at " << left;
    };
    // The picture changes colour in place, then moves: the card is damaged where it changed. The
    // first change repairs the card's image; from the second on the card is painted straight. A
    // frame handed out is painted whole next time, so the counts are taken between looks.
    auto counted = [&](std::initializer_list<double> lefts) {
        const int surfaces = owner.surfaceAllocations(), whole = owner.boundaryRepaints();
        const int damage = owner.damageRepaints();
        for (double left : lefts) {
            page.damagedValue.setValue(left);
            page.damaged.pumpFrame();
        }
        EXPECT_EQ(owner.surfaceAllocations(), surfaces) << "no new surface while the card keeps changing";
        EXPECT_EQ(owner.boundaryRepaints(), whole) << "no layer painted whole while the card keeps changing";
        EXPECT_GE(owner.damageRepaints(), damage + static_cast<int>(lefts.size())) << "the frame's areas painted";
    };
    showBothWays(20.5);
    page.damagedValue.setValue(20);
    page.damaged.pumpFrame();
    counted({20.5, 20, 20.5, 20});
    showBothWays(20.5);
    // The picture, unchanged, takes an image at its first move.
    page.damagedValue.setValue(46.5);
    page.damaged.pumpFrame();
    counted({120.5, 0.5, 200.5});
    for (double left : {0.0, 200.0, 200.5}) showBothWays(left);
    // Unchanged, the card takes an image again when the frame is painted over it, and a change
    // after that repairs the image as before.
    const int whole = owner.boundaryRepaints();
    page.damaged.renderView().markNeedsPaint();
    page.damaged.pumpFrame();
    EXPECT_GE(owner.boundaryRepaints(), whole + 2) << "the frame and the card, into images";
    for (double left : {200.0, 70.0, 70.5, 90.5}) showBothWays(left);
}

TEST(PaintDamage, RectanglesMergeWhereTheyMeetAndStayFew) {
    DamageRects rects;
    rects.add(Rect::fromLTWH(0.5, 0.5, 9, 9)); // rounded out to 0,0 → 10,10
    rects.add(Rect::fromLTWH(10, 0, 10, 10));  // shares an edge: one rectangle
    ASSERT_EQ(rects.rects().size(), 1u);
    EXPECT_EQ(rects.rects()[0], Rect::fromLTRB(0, 0, 20, 10));
    rects.add(Rect::zero());
    EXPECT_EQ(rects.rects().size(), 1u);
    for (int i = 1; i <= 10; ++i) rects.add(Rect::fromLTWH(i * 100, i * 100, 5, 5));
    EXPECT_LE(rects.rects().size(), DamageRects::kMaxRects);
    // Joined or not, everything added stays covered.
    const Rect box = rects.bounds();
    EXPECT_EQ(box, Rect::fromLTRB(0, 0, 1005, 1005));
}

} // namespace
} // namespace toolkit
