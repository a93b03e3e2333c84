// The edit spark in the headless host: readings of a drawn preview and what differs between two,
// where an element's words show, where a landing shows on the preview, and the shot an edit
// publishes after the next frame: the element's tags in the code, or the line bar, and its landing.

#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/editor/edit_spark.h"
#include "corvane/ui/editor/edit_spark_layer.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::Rect;
using toolkit::WidgetList;
using toolkit::WidgetPtr;

// Takes the size from the rectangle itself, so a test row names a hash and a place and the two
// can't disagree.
SparkDrawn drawn(std::size_t hash, Rect rect) { return {hash, rect, {rect.width(), rect.height()}}; }

// Runs the comparison on hand-made readings, without a host or widgets, so a failure here lies in
// the rule that picks the landing and not in the measuring of a preview.
TEST(SparkScreenTest, WhatDiffersBetweenTwoReadings) {
    // Left, top, right, bottom. The first three are rows 20 high stacked on each other; x covers
    // the upper half of b, so the added element overlaps one that stays where it was.
    const Rect a{0, 0, 100, 20}, b{0, 20, 100, 40}, c{0, 40, 100, 60}, x{0, 20, 100, 30};
    struct Case {
        const char* name;
        std::vector<SparkDrawn> before, now;
        // Empty when the readings are equal. Otherwise the flag says whether the element is gone,
        // and its rectangle then comes from the earlier reading, since the later one no longer
        // holds it.
        std::optional<SparkLanding> landing;
    };
    // Hash and rectangle both count. In the changed row hash 2 disappears and 7 appears in its
    // place, and the answer is the new element, not a gone one. In the last row both hashes stay
    // while both bottoms move by 10, from 50 to 60 and from 30 to 40, and the enclosed box wins
    // over its parent.
    const Case cases[] = {
        {"nothing", {drawn(1, a), drawn(2, b)}, {drawn(1, a), drawn(2, b)}, std::nullopt},
        {"something added",
         {drawn(1, a), drawn(2, b)},
         {drawn(1, a), drawn(9, x), drawn(2, b)},
         SparkLanding{false, x}},
        {"something changed",
         {drawn(1, a), drawn(2, b), drawn(3, c)},
         {drawn(1, a), drawn(7, b), drawn(3, c)},
         SparkLanding{false, b}},
        {"something gone", {drawn(1, a), drawn(2, b), drawn(3, c)}, {drawn(1, a), drawn(3, c)}, SparkLanding{true, b}},
        {"all gone", {drawn(1, a)}, {}, SparkLanding{true, a}},
        {"a box and its parent resized: the innermost",
         {drawn(1, Rect{0, 0, 100, 50}), drawn(2, Rect{10, 10, 60, 30})},
         {drawn(1, Rect{0, 0, 100, 60}), drawn(2, Rect{10, 10, 60, 40})},
         SparkLanding{false, Rect{10, 10, 60, 40}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(SparkScreen::diff(test.before, test.now), test.landing);
    }
}

// Puts a code field and a preview into one headless host under the three keys the spark is built
// with. A test shows the text before, reports the edit, shows the result, fires and pumps a frame;
// the spark is handed no widget, just the keys, so what it measures is whatever the last show call
// laid out under them.
class SparkHostTest : public testing::BundledFontsTest {
protected:
    void TearDown() override { BundledFontsTest::TearDown(); }
    // The code field on the left, the preview's screen on the right, the spark layer over both.
    void show(const std::string& code, WidgetList preview, bool layer = false) {
        // A field that already holds the text is left alone, so a caller passing the field's own
        // text rebuilds the tree without causing an edit.
        if (field.text() != code) field.setText(code);
        // The column is 300 wide and the gap 60, so the preview runs from x = 360 to 560 in a host
        // 600 wide. The pixel test of the preview level counts on the code ending at x = 300.
        WidgetPtr row = toolkit::Row::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {
                 toolkit::SizedBox::make(
                     {.key = columnKey,
                      .width = 300,
                      .height = 200,
                      .child = toolkit::EditableText::make(
                          {.key = codeKey,
                           .controller = &field,
                           .style = {.color = Talvo::synText(), .fontSize = 13, .fontFamily = "JetBrains Mono"},
                           .maxLines = std::nullopt,
                           .padding = toolkit::EdgeInsets::all(8),
                           .showCursor = false})}),
                 toolkit::SizedBox::make({.width = 60}),
                 toolkit::Container::make(
                     {.key = previewKey,
                      .color = toolkit::Color(0xFFFFFFFF),
                      .width = 200,
                      .height = 200,
                      .child = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                      .children = std::move(preview)})})}});
        WidgetList layers = {row};
        // The layer goes last into the stack and so paints over the row. Tests that read just the
        // published shot leave it out, as the measuring doesn't depend on it.
        if (layer) layers.push_back(toolkit::Positioned::fill(EditSparkLayer::make({.spark = &spark})));
        host.pumpWidget(Talvo::themed(toolkit::Container::make(
            {.color = Talvo::bg(), .child = toolkit::Stack::make({.children = std::move(layers)})})));
    }
    static WidgetPtr words(const std::string& text) {
        return toolkit::Text::make({.text = text, .style = {.color = toolkit::Color(0xFF000000), .fontSize = 14}});
    }
    // The margin and the padding put the child 12 pixels inside the card's outer edge, and the
    // coloured box gives the preview something to record besides its text.
    static WidgetPtr card(WidgetPtr child) {
        return toolkit::Container::make({.padding = toolkit::EdgeInsets::all(6),
                                         .decoration = toolkit::BoxDecoration{.color = toolkit::Color(0xFFE8F0FE)},
                                         .margin = toolkit::EdgeInsets::all(6),
                                         .child = std::move(child)});
    }
    // Finds the code field's render object by its type in the tree as it stands now. The filter
    // lets nothing else through, which is what makes the static cast valid; without a field in the
    // tree, at(0) throws.
    toolkit::RenderEditable& editable() {
        auto boxes = host.findRenderObjects([](const toolkit::RenderBox& box) {
            return dynamic_cast<const toolkit::RenderEditable*>(&box) != nullptr;
        });
        return *static_cast<toolkit::RenderEditable*>(boxes.at(0));
    }
    // Gives the host rectangle of the characters from one offset up to, not including, another.
    // The field may answer with several boxes, one for each line for example, so they are joined
    // into the smallest rectangle around them all. The range has to cover some text.
    Rect onScreen(int from, int to) {
        std::optional<Rect> united;
        for (const toolkit::TextBox& box : editable().selectionBoxesFor({from, to}))
            united = united ? united->expandToInclude(box.rect) : box.rect;
        // The boxes are in the field's own coordinates, while a shot's rectangles are in the
        // host's; both corners are converted so the two can be compared.
        const toolkit::Offset tl = editable().localToGlobal({united->left, united->top});
        const toolkit::Offset br = editable().localToGlobal({united->right, united->bottom});
        return Rect{tl.dx, tl.dy, br.dx, br.dy};
    }
    // Equal texts are told apart by their place in the finder's answer, counted from 0; asking for
    // one that isn't there throws and fails the test.
    Rect textRect(const std::string& text, std::size_t nth = 0) { return toolkit::find::text(host, text).at(nth).rect; }

    toolkit::HeadlessHost host{{600, 240}};
    toolkit::TextEditingController field;
    std::shared_ptr<toolkit::GlobalKey<>> codeKey = toolkit::makeGlobalKey("editor-code");
    std::shared_ptr<toolkit::GlobalKey<>> columnKey = toolkit::makeGlobalKey("editor-code-column");
    std::shared_ptr<toolkit::GlobalKey<>> previewKey = toolkit::makeGlobalKey("preview-screen");
    // Stays below the three keys: members are built in the order they are declared, and the spark
    // takes the keys when it is built.
    EditSpark spark{codeKey, columnKey, previewKey};
};

TEST_F(SparkHostTest, AReadingRecordsTextsAndBoxesButNothingOffstage) {
    show("", {words("Hi"), card(words("In a card")),
              toolkit::Offstage::make({.offstage = true, .child = words("hidden")})});
    // Read again after the later show calls, so the test counts on the keyed container keeping its
    // render object while its children change.
    const toolkit::RenderObject* preview = previewKey->currentElement()->findRenderObject();
    const std::vector<SparkDrawn> reading = SparkScreen::read(preview);
    auto has = [&reading](const Rect& rect) {
        return std::any_of(reading.begin(), reading.end(), [&](const SparkDrawn& d) { return d.rect == rect; });
    };
    EXPECT_TRUE(has(textRect("Hi")));
    EXPECT_TRUE(has(textRect("In a card")));
    // Taken with the hidden text in the tree; the same preview without that widget has to give the
    // same number below.
    const std::size_t count = reading.size();
    EXPECT_EQ(SparkScreen::diff(reading, SparkScreen::read(preview)), std::nullopt) << "equal drawings hash alike";

    show("", {words("Hi"), card(words("In a card"))});
    EXPECT_EQ(SparkScreen::read(preview).size(), count) << "the offstage text was not read";
    // The longer text is no taller, so the card below stays in place and the text is the innermost
    // thing that differs.
    show("", {words("Hi there"), card(words("In a card"))});
    const auto landing = SparkScreen::diff(reading, SparkScreen::read(preview));
    ASSERT_TRUE(landing);
    EXPECT_FALSE(landing->gone);
    EXPECT_EQ(landing->rect, textRect("Hi there"));
    // A preview that isn't laid out yet gives an empty reading, so callers needn't test for null
    // first.
    EXPECT_TRUE(SparkScreen::read(nullptr).empty());
}

TEST_F(SparkHostTest, WordsLandOnTheirOwnOccurrence) {
    show("", {words("Hello"), words("World"), words("Hello")});
    const toolkit::RenderObject* preview = previewKey->currentElement()->findRenderObject();
    // Five elements, numbered from 0: Hello, World, Hello, the image and the unseen paragraph,
    // whose words the preview doesn't show.
    const SparkSource source = SparkSource::scan("<p>Hello</p><p>World</p><p>Hello</p><img/><p>unseen</p>");
    EXPECT_EQ(SparkScreen::byWords(source, source.elements[2], preview), textRect("Hello", 1))
        << "the second occurrence in the markup lands on the second match";
    EXPECT_EQ(SparkScreen::byWords(source, source.elements[0], preview), textRect("Hello", 0));
    const Rect screen = toolkit::find::byKey(host, previewKey).at(0).rect;
    const Rect hello = textRect("Hello", 1);
    // A strip 32 high, starting 2 below the text and kept 10 inside the screen on both sides. The
    // text before the image is the second Hello, so that is the one it hangs under.
    EXPECT_EQ(SparkScreen::byWords(source, source.elements[3], preview),
              (Rect{screen.left + 10, hello.bottom + 2, screen.right - 10, hello.bottom + 34}))
        << "an element without words lands below the text before it";
    EXPECT_EQ(SparkScreen::byWords(source, source.elements[0], nullptr), std::nullopt);
}

TEST_F(SparkHostTest, TheWordsKeptNearAnElementLandWhereTheWholeSourceLands) {
    show("", {words("Hello"), words("World"), words("Hello"), words("Hello World")});
    const toolkit::RenderObject* preview = previewKey->currentElement()->findRenderObject();
    // Repeated words before and inside, an element of more texts than are looked for, one
    // without words, and elements at both ends.
    std::string markup = "<p>Hello</p><p>World</p><box><p>Hello</p><img/>";
    // Three more than the limit, and the box holds another Hello besides, so a search through the
    // box's texts is sure to meet the limit.
    for (int i = 0; i < int(SparkSource::kTextsLookedFor) + 3; ++i) markup += "<b>Hello World</b>";
    markup += "</box><p>Hello</p><hr/>";
    const SparkSource source = SparkSource::scan(markup);
    // Without this a scan that found next to nothing would let the loop below pass with little or
    // nothing compared.
    ASSERT_GT(source.elements.size(), 6u);
    for (const SparkElement& element : source.elements) {
        // A shorter source with just the words needed to place this element. It is used below with
        // the element taken from the whole source, so the element's offsets must mean the same in
        // both.
        const SparkSource near = source.wordsNear(element);
        EXPECT_LE(near.texts.size(), SparkSource::kTextsLookedFor + 2);
        EXPECT_EQ(SparkScreen::byWords(near, element, preview), SparkScreen::byWords(source, element, preview))
            << "the element at " << element.start;
    }
}

TEST_F(SparkHostTest, WhereALandingShowsOnThePreview) {
    show("", {});
    const Rect screen = toolkit::find::byKey(host, previewKey).at(0).rect;
    struct Case {
        const char* name;
        Rect landing, shown;
    };
    // A landing in view grows by 3 on all sides: 20 to 17, 80 to 83, 30 to 27 and 50 to 53. One
    // scrolled out of view becomes a strip 6 high along the nearer edge, 10 in from both sides, so
    // the spark still has a place to go to.
    const Case cases[] = {
        {"inside", Rect{screen.left + 20, 30, screen.left + 80, 50}, Rect{screen.left + 17, 27, screen.left + 83, 53}},
        {"above", Rect{screen.left, -90, screen.right, -40},
         Rect{screen.left + 10, screen.top, screen.right - 10, screen.top + 6}},
        {"below", Rect{screen.left, 400, screen.right, 450},
         Rect{screen.left + 10, screen.bottom - 6, screen.right - 10, screen.bottom}},
    };
    for (const Case& c : cases) EXPECT_EQ(EditSpark::onScreen(c.landing, previewKey.get()), c.shown) << c.name;
    // Without a key there is no screen to fit the landing to, and it comes back as it was, not
    // even grown by the 3 pixels.
    EXPECT_EQ(EditSpark::onScreen(cases[0].landing, nullptr), cases[0].landing);
}

TEST_F(SparkHostTest, AnEditPublishesAShotAfterTheNextFrame) {
    const std::string before = "<box>\n  <p>Hello</p>\n</box>";
    show(before, {words("Hello")});
    // Hands over the text as it was before the run of typing; fire later compares its own text
    // with this one.
    spark.edited(before);
    spark.edited("<box>\n  <p>Hello!</p>\n</box>"); // a later edit of the same run changes nothing
    const std::string after = "<box>\n  <p>Hello there</p>\n</box>";
    show(after, {words("Hello there")});
    int heard = 0;
    // Counts notifications for as long as the handle lives, so a shot announced twice, or
    // announced before it is measured, shows in the count.
    base::ListenerHandle listening(spark, [&] { ++heard; });
    // Uses up the pending text at once but leaves the measuring to the next frame, when the field
    // and the preview have been laid out with the new text.
    spark.fire(after);
    EXPECT_FALSE(spark.pending());
    EXPECT_EQ(spark.shot(), nullptr) << "measured only after the next frame";
    host.pump();
    ASSERT_NE(spark.shot(), nullptr);
    EXPECT_EQ(heard, 1);
    const SparkShot& shot = *spark.shot();
    EXPECT_EQ(shot.seed, 1);
    // The line break is character 5 and two spaces follow, so the start tag covers 8 to 11. Eleven
    // typed characters bring the end tag to 22 to 26, and the whole element runs from 8 to 26.
    EXPECT_EQ(shot.open, onScreen(8, 11)) << "the <p> around the typed words";
    EXPECT_EQ(shot.close, onScreen(22, 26));
    EXPECT_EQ(shot.whole, onScreen(8, 26));
    // The landing isn't stored in the shot but worked out on this call, from how the preview looks
    // now compared with before the edit.
    const auto landing = shot.locate();
    ASSERT_TRUE(landing);
    EXPECT_EQ(*landing, (SparkLanding{false, textRect("Hello there")}));
}

TEST_F(SparkHostTest, RemovingALinesEndGivesTheLineBar) {
    // Removing abc leaves no changed character inside the paragraph, just a shorter line end, so
    // there are no tags to light up and the line gets a bar.
    const std::string before = "<box>\n  <p>hi</p>abc\n</box>";
    show(before, {words("hiabc")});
    spark.edited(before);
    const std::string after = "<box>\n  <p>hi</p>\n</box>";
    show(after, {words("hi")});
    spark.fire(after);
    host.pump();
    ASSERT_NE(spark.shot(), nullptr);
    const SparkShot& shot = *spark.shot();
    // The remaining paragraph has nine characters after the two spaces: 8 to 17.
    const Rect content = onScreen(8, 17);
    EXPECT_NEAR(shot.open.height(), 3, 1e-9);
    EXPECT_NEAR(shot.open.left, content.left, 1e-9);
    // As wide as the line's text but at least 48, so a line of one or two characters still gets a
    // bar that can be seen.
    EXPECT_NEAR(shot.open.width(), std::max(content.width(), 48.0), 1e-9);
    EXPECT_NEAR(shot.open.center().dy, content.bottom, 0.5) << "under the line's remaining text";
    // A bar has no second end; both rectangles hold the same value.
    EXPECT_EQ(shot.close, shot.open);
}

TEST_F(SparkHostTest, NoShotWithoutAnInkChangeOrWithTheAnimationOff) {
    const std::string text = "<p>hi</p>";
    show(text, {words("hi")});
    // Fired without an edit reported before, so there is no earlier text to compare with and
    // nothing is measured.
    spark.fire(text);
    spark.edited(text);
    spark.fire("<p>hi</p>\n\n");
    host.pump();
    EXPECT_EQ(spark.shot(), nullptr) << "blank lines are no change";
    EditSparkSettings::instance().set(SparkLevel::off);
    spark.edited(text);
    // This edit does change a visible character, so the level alone keeps the shot from being
    // published.
    spark.fire("<p>hi!</p>");
    host.pump();
    EXPECT_EQ(spark.shot(), nullptr);
    EXPECT_FALSE(spark.pending()) << "fire forgets the pending text either way";
}

// ---- the drawing ---------------------------------------------------------------------------------

TEST_F(SparkHostTest, TheLevelsTimes) {
    EXPECT_EQ(SparkPainter::duration(SparkLevel::full), std::chrono::milliseconds(938));
    EXPECT_EQ(SparkPainter::duration(SparkLevel::subtle), std::chrono::milliseconds(938));
    // Close to what is left of 938 after a launch at 0.2: 938 times 0.8 is 750.4. This level
    // starts at 0.0 and needs no time before the launch.
    EXPECT_EQ(SparkPainter::duration(SparkLevel::preview), std::chrono::milliseconds(750));
    EXPECT_EQ(SparkPainter::launchPoint(SparkLevel::full), 0.2);
    EXPECT_EQ(SparkPainter::launchPoint(SparkLevel::preview), 0.0);
}

// Adds the drawing layer to the fixture, with an edit already under way and a picture of the same
// screen without the layer to compare with.
class SparkLayerTest : public SparkHostTest {
protected:
    // An edit of the first card's words, fired and measured, the animation started.
    void launch() {
        const std::string before = "<box>\n  <card>Hello</card>\n  <card>World</card>\n</box>";
        // The layer is mounted before the edit, so it is already there when the shot is published.
        show(before, {card(words("Hello")), card(words("World"))}, true);
        spark.edited(before);
        const std::string after = "<box>\n  <card>Hello there</card>\n  <card>World</card>\n</box>";
        show(after, {card(words("Hello there")), card(words("World"))}, true);
        spark.fire(after);
        host.pump();
    }
    // Shows the preview launch() ends with, but without the layer, so the pictures differ by the
    // spark alone. This takes the layer out of the tree: render the picture with the spark first.
    toolkit::Image withoutSpark() {
        show(field.text(), {card(words("Hello there")), card(words("World"))}, false);
        return host.renderToImage();
    }
    static int differing(const toolkit::Image& a, const toolkit::Image& b) { return testing::differingPixels(a, b); }
};

TEST_F(SparkLayerTest, ASparkMidFlight) {
    launch();
    // 360 of 938 milliseconds is about 0.38 of the way, past the full level's launch at 0.2, so
    // the landing has been looked up and the spark is still in the air.
    host.pump(360ms);
    ASSERT_NE(spark.shot(), nullptr);
    EXPECT_TRUE(spark.shot()->located);
    ASSERT_TRUE(spark.shot()->target);
    testing::checkGolden(host, "edit_spark_mid_flight");
}

TEST_F(SparkLayerTest, AtPreviewOnlyTheLandingFlashesAtOnce) {
    // Set before the launch, since the level decides the length and the launch point of the
    // flight.
    EditSparkSettings::instance().set(SparkLevel::preview);
    launch();
    host.pump(20ms);
    ASSERT_NE(spark.shot(), nullptr);
    EXPECT_TRUE(spark.shot()->located) << "located at the first frame";
    const toolkit::Image flashing = host.renderToImage();
    // Nothing is drawn over the code column.
    const toolkit::Image plain = withoutSpark();
    int overCode = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < 300; ++x) overCode += plain.colorAt(x, y) != flashing.colorAt(x, y);
    EXPECT_EQ(overCode, 0);
    // Shows that something was drawn at all; without it the zero above would also pass for a layer
    // that paints nothing.
    EXPECT_GT(differing(plain, flashing), 100);
}

TEST_F(SparkLayerTest, TurningTheAnimationOffStopsTheDrawing) {
    launch();
    host.pump(300ms);
    EditSparkSettings::instance().set(SparkLevel::off);
    // One frame more, so the layer can paint itself empty before the picture is taken.
    host.pump(16ms);
    const toolkit::Image drawn = host.renderToImage();
    EXPECT_EQ(differing(withoutSpark(), drawn), 0);
}

TEST_F(SparkLayerTest, ASecondShotRestartsTheFlight) {
    launch();
    host.pump(500ms);
    const SparkShot* first = spark.shot().get();
    // The field still holds the first edit's result, which is the text before this second one.
    spark.edited(field.text());
    const std::string after = "<box>\n  <card>Hello there</card>\n  <card>World!</card>\n</box>";
    show(after, {card(words("Hello there")), card(words("World!"))}, true);
    spark.fire(after);
    host.pump();
    ASSERT_NE(spark.shot().get(), first);
    EXPECT_EQ(spark.shot()->seed, 2);
    // 16 milliseconds is under 0.02 of 938, well before the launch at 0.2. With the 300 below it
    // comes to 316, about 0.34, and the landing has been looked up by then.
    host.pump(16ms);
    EXPECT_FALSE(spark.shot()->located) << "the new flight starts again from the beginning";
    host.pump(300ms);
    EXPECT_TRUE(spark.shot()->located);
}

} // namespace
} // namespace corvane
