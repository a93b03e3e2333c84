#include "toolkit/host/widget_keys.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/align.h"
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

} // namespace
} // namespace toolkit
