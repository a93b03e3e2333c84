#include "toolkit/host/widget_keys.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <map>

namespace toolkit {
namespace {

WidgetPtr box(const std::string& key, double width = 10) {
    return SizedBox::make({.key = makeKey(key), .width = width, .height = 20});
}

// A scenario outside the process finds what the user sees by these keys: a widget laid out but
// hidden by an Offstage, by an IndexedStack or under a fully transparent opacity is not listed.
TEST(WidgetKeys, OnlyTheWidgetsThatAreSeenAreListedWithTheirRectangles) {
    HeadlessHost host({200, 100});
    host.pumpWidget(Row::make(
        {.crossAxisAlignment = CrossAxisAlignment::start,
         .children = {box("first", 30), Offstage::make({.child = box("offstage")}),
                      IndexedStack::make({.index = 1, .children = {box("hidden"), box("shown", 40)}}),
                      Opacity::make({.opacity = 0, .child = box("transparent")}),
                      Opacity::make({.opacity = 0.5, .child = box("faint")}),
                      SizedBox::make({.key = std::make_shared<ValueKey<int>>(7), .width = 5, .height = 5})}}));

    EXPECT_EQ(describeKeyedWidgets(host.size(), keyedWidgets(host.rootElement())), "size 200 100\n"
                                                                                   "0\t0\t30\t20\tfirst\n"
                                                                                   "30\t0\t40\t20\tshown\n"
                                                                                   "80\t0\t10\t20\tfaint\n");
    EXPECT_EQ(describeKeyedWidgets({10.4, 20.6}, {}, true), "size 10 21\nanimating\n");
}

// A widget inside a box drawn scaled (a device's screen in the preview) is listed where it is
// drawn: its corner and its size both through the scale.
class PlacedWidgetKeys : public ::testing::TestWithParam<testing::Placing> {};

TEST_P(PlacedWidgetKeys, AWidgetIsListedWithItsDrawnBounds) {
    const testing::Placing& p = GetParam();
    HeadlessHost host({800, 600});
    host.pumpWidget(testing::placedArea(
        p, {300, 400},
        Padding::make({.padding = EdgeInsets::only(40, 80, 0, 0),
                       .child = Align::make({.alignment = Alignment::topLeft(), .child = box("inside", 60)})})));
    const std::vector<KeyedWidget> listed = keyedWidgets(host.rootElement());
    ASSERT_EQ(listed.size(), 1u);
    testing::expectNearRect(listed.front().rect,
                            Rect::fromLTWH(p.at.dx + 40 * p.scale, p.at.dy + 80 * p.scale, 60 * p.scale, 20 * p.scale),
                            p.name);
}

INSTANTIATE_TEST_SUITE_P(Placings, PlacedWidgetKeys, ::testing::ValuesIn(testing::kPlacings), testing::placingName);

// A text that its box cuts (an ellipsis, or clipped) is marked, on its own key and on the keyed
// widgets around it; a text that fits is not.
TEST(WidgetKeys, ATextThatDoesNotFitItsBoxIsMarkedCut) {
    HeadlessHost host({400, 100});
    auto text = [](const std::string& key, double width) {
        return SizedBox::make({.key = makeKey(key + "-box"),
                               .width = width,
                               .child = Text::make({.key = makeKey(key),
                                                    .text = "Download Updates in the Background",
                                                    .softWrap = false,
                                                    .overflow = TextOverflow::ellipsis,
                                                    .maxLines = 1})});
    };
    host.pumpWidget(Column::make(
        {.crossAxisAlignment = CrossAxisAlignment::start, .children = {text("narrow", 60), text("wide", 390)}}));
    std::map<std::string, bool> cut;
    for (const KeyedWidget& widget : keyedWidgets(host.rootElement())) cut[widget.key] = widget.cut;
    EXPECT_EQ(cut, (std::map<std::string, bool>{
                       {"narrow", true}, {"narrow-box", true}, {"wide", false}, {"wide-box", false}}));
    EXPECT_NE(describeKeyedWidgets(host.size(), keyedWidgets(host.rootElement())).find("\tnarrow\tcut\n"),
              std::string::npos);
}

// Each painted paragraph is a run with its text, the nearest keyed widget around it, whether its
// box cuts it, and the size its letters are drawn at; the listing names the cut and the small ones.
TEST(WidgetKeys, TextRunsSayWhetherTheyAreCutAndTheSizeTheyAreDrawnAt) {
    struct Case {
        const char* key;
        double width;
        double fontSize;
        double scale;
        bool ellipsis;
        bool expectedCut;
        double expectedDrawnSize;
    };
    const Case cases[] = {
        {"fits", 390, 14, 1, true, false, 14},   {"ellipsised", 60, 14, 1, true, true, 14},
        {"clipped", 60, 14, 1, false, true, 14}, {"drawn-smaller", 390, 14, 0.5, true, false, 7},
        {"small", 390, 10, 1, true, false, 10},
    };
    WidgetList rows;
    for (const Case& c : cases) {
        WidgetPtr text = Text::make({.text = "Export the store kit",
                                     .style = {.fontSize = c.fontSize},
                                     .softWrap = false,
                                     .overflow = c.ellipsis ? TextOverflow::ellipsis : TextOverflow::clip,
                                     .maxLines = c.ellipsis ? std::optional<int>(1) : std::nullopt});
        WidgetPtr sized = SizedBox::make({.key = makeKey(c.key), .width = c.width, .height = 20, .child = text});
        rows.push_back(c.scale == 1 ? sized : Transform::scale(c.scale, sized));
    }
    // Icon glyphs alone are not text a reader reads.
    rows.push_back(SizedBox::make({.key = makeKey("icon"),
                                   .width = 10,
                                   .child = Text::make({.text = "\xee\xa2\xb6", .style = {.fontSize = 6}})}));
    HeadlessHost host({400, 200});
    host.pumpWidget(Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(rows)}));

    const std::vector<ShownTextRun> runs = shownTextRuns(host.rootElement());
    ASSERT_EQ(runs.size(), std::size(cases));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(runs[i].key, c.key);
        EXPECT_EQ(runs[i].text, "Export the store kit") << c.key;
        EXPECT_EQ(runs[i].cut, c.expectedCut) << c.key;
        EXPECT_NEAR(runs[i].drawnSize, c.expectedDrawnSize, 0.01) << c.key;
    }
    const std::string listing = describeKeyedWidgets(host.size(), {}, false, runs);
    for (const Case& c : cases) {
        const bool listed = listing.find("\t" + std::string(c.key) + "\tExport the store kit\n") != std::string::npos;
        EXPECT_EQ(listed, c.expectedCut || c.expectedDrawnSize < kSmallestReadableText) << c.key << "\n" << listing;
    }
    EXPECT_NE(listing.find("text\t0\t20\t60\t20\t140\tcut\tellipsised\t"), std::string::npos) << listing;
}

// A text its own box lets be whole but a clip around it cuts (a tab's title under the tab's clip)
// is cut, on its run and on the keyed widgets around it; the text's drawn lines count, not its box.
// A scroll view cuts a label only across its axis: what it cuts along it the user scrolls into view.
TEST(WidgetKeys, ATextAClipAroundItCutsIsMarkedCutButNotOneAScrollViewCutsAlongItsAxis) {
    enum class Around { clipRect, clipRRect, noClip, alongScrollView, acrossScrollView, clipInScrollView, scaledClip };
    struct Case {
        const char* key;
        Around around;
        double width; ///< of the clipped box
        const char* text;
        std::optional<double> textBox; ///< the text's own box width, when wider than its text
        bool expectedCut;
    };
    const Case cases[] = {
        {"in-tab", Around::clipRect, 60, "My tags and screens", {}, true},
        {"fits-tab", Around::clipRect, 390, "My tags and screens", {}, false},
        {"rounded-card", Around::clipRRect, 60, "My tags and screens", {}, true},
        {"unclipped", Around::noClip, 60, "My tags and screens", {}, false},
        {"short-in-wide-box", Around::clipRect, 60, "My", 300, false},
        {"scrolled-row", Around::alongScrollView, 60, "My tags and screens", {}, false},
        {"wider-than-list", Around::acrossScrollView, 60, "My tags and screens", {}, true},
        {"tab-in-list", Around::clipInScrollView, 60, "My tags and screens", {}, true},
        {"scaled-tab", Around::scaledClip, 60, "My tags and screens", {}, true},
        {"scaled-fits", Around::scaledClip, 390, "My tags and screens", {}, false},
    };
    WidgetList rows;
    for (const Case& c : cases) {
        WidgetPtr text = Text::make({.key = makeKey(std::string(c.key) + "-text"), .text = c.text, .softWrap = false});
        if (c.textBox) text = SizedBox::make({.width = *c.textBox, .child = text});
        // Its own box is as wide as the text needs: only the clip around can cut it.
        WidgetPtr loose = UnconstrainedBox::make({.alignment = Alignment::topLeft(), .child = text});
        WidgetPtr sized = SizedBox::make({.width = c.width, .height = 20, .child = loose});
        auto clipRect = [](WidgetPtr child) { return ClipRect::make({.child = std::move(child)}); };
        auto scrolled = [](WidgetPtr child, Axis axis = Axis::horizontal) {
            return SizedBox::make(
                {.width = 60,
                 .height = 20,
                 .child = SingleChildScrollView::make({.scrollDirection = axis, .child = std::move(child)})});
        };
        WidgetPtr around;
        switch (c.around) {
        case Around::clipRect: around = clipRect(sized); break;
        case Around::clipRRect:
            around = ClipRRect::make({.borderRadius = BorderRadius::circular(4), .child = sized});
            break;
        case Around::noClip: around = ClipRect::make({.clipBehavior = Clip::none, .child = sized}); break;
        case Around::alongScrollView: around = scrolled(text); break;
        case Around::acrossScrollView: around = scrolled(loose, Axis::vertical); break;
        case Around::clipInScrollView: around = scrolled(clipRect(sized)); break;
        case Around::scaledClip: around = Transform::scale(0.5, clipRect(sized)); break;
        }
        rows.push_back(SizedBox::make({.key = makeKey(c.key), .child = around}));
    }
    // Icon glyphs a clip cuts (one turned in a round button) are no text a reader misses.
    WidgetPtr icon =
        Text::make({.key = makeKey("clipped-icon-text"), .text = "\xee\xa2\xb6\xee\xa2\xb6", .softWrap = false});
    rows.push_back(SizedBox::make(
        {.key = makeKey("clipped-icon"),
         .child = ClipRect::make(
             {.child = SizedBox::make(
                  {.width = 4,
                   .height = 20,
                   .child = UnconstrainedBox::make({.alignment = Alignment::topLeft(), .child = icon})})})}));
    HeadlessHost host({400, 400});
    host.pumpWidget(Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(rows)}));

    std::map<std::string, bool> runCut;
    std::map<std::string, std::string> runText;
    for (const ShownTextRun& run : shownTextRuns(host.rootElement())) {
        runCut[run.key] = run.cut;
        runText[run.key] = run.text;
    }
    std::map<std::string, bool> widgetCut;
    for (const KeyedWidget& widget : keyedWidgets(host.rootElement())) widgetCut[widget.key] = widget.cut;
    for (const Case& c : cases) {
        const std::string textKey = std::string(c.key) + "-text";
        ASSERT_TRUE(runCut.contains(textKey)) << c.key;
        EXPECT_EQ(runCut[textKey], c.expectedCut) << c.key;
        EXPECT_EQ(runText[textKey], c.text) << c.key;
        EXPECT_EQ(widgetCut[textKey], c.expectedCut) << c.key;
        EXPECT_EQ(widgetCut[c.key], c.expectedCut) << c.key << ": the widget around";
    }
    EXPECT_FALSE(runCut.contains("clipped-icon-text"));
    ASSERT_TRUE(widgetCut.contains("clipped-icon-text"));
    EXPECT_FALSE(widgetCut["clipped-icon-text"]);
    EXPECT_FALSE(widgetCut["clipped-icon"]);
}

} // namespace
} // namespace toolkit
