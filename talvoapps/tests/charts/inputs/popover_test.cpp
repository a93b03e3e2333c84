// The popover: where the box goes beside its anchor (flips, kept on screen, the arrow), and its
// commands, reading and closing on a tap outside.

#include "talvoapps/src/charts/inputs/popover_builders.h"

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace talvoapps {
namespace {

using toolkit::Offset;
using toolkit::Rect;

TEST(PopoverBuilders, TheBoxFlipsWhenThereIsNoRoomAndStaysOnScreen) {
    toolkit::Size screen{400, 800};
    toolkit::Size box{100, 50};
    struct Case {
        Rect anchor;
        std::string side;
        toolkit::EdgeInsets safe;
        std::string chosen;
        Offset at;
    };
    const Case cases[] = {
        // Near the top, "top" opens below.
        {Rect::fromLTWH(150, 20, 100, 30), "top", {}, "bottom", {150, 58}},
        // Near the bottom, "bottom" opens above when that side has room.
        {Rect::fromLTWH(150, 760, 100, 30), "bottom", {}, "top", {150, 702}},
        // A box that fits on neither side stays below.
        {Rect::fromLTWH(150, 30, 100, 740), "bottom", {}, "bottom", {150, 778}},
        // "left" without room opens on the right; "right" without room opens on the left anyway.
        {Rect::fromLTWH(20, 300, 30, 30), "left", {}, "right", {58, 290}},
        {Rect::fromLTWH(350, 300, 30, 30), "right", {}, "left", {242, 290}},
        {Rect::fromLTWH(0, 300, 400, 30), "left", {}, "left", {-108, 290}},
        // Kept 8 pixels from the left edge, and below the safe area beside the anchor.
        {Rect::fromLTWH(0, 300, 20, 20), "bottom", {}, "bottom", {8, 328}},
        {Rect::fromLTWH(200, 0, 20, 20), "right", toolkit::EdgeInsets::only(0, 24), "right", {228, 32}},
        // Any other word is placed as "top".
        {Rect::fromLTWH(150, 400, 100, 30), "diagonal", {}, "diagonal", {150, 342}},
    };
    for (const Case& c : cases) {
        PopoverBuilders::Placement placed = PopoverBuilders::place(screen, c.anchor, box, c.side, 8, false, c.safe);
        EXPECT_EQ(placed.side, c.chosen) << c.side;
        EXPECT_EQ(placed.box, c.at) << c.side;
    }
}

TEST(PopoverBuilders, TheArrowFillsTheGapsLastEightPixels) {
    PopoverBuilders::Placement above =
        PopoverBuilders::place({400, 800}, Rect::fromLTWH(150, 400, 100, 30), {100, 50}, "top", 8, true, {});
    // The box's edge 16 pixels above the anchor, the arrow's tip 8.
    EXPECT_EQ(above.box.dy + 50, 400 - 16);
    EXPECT_EQ(above.arrow, Rect::fromLTWH(192, 384, 16, 8));
    PopoverBuilders::Placement right =
        PopoverBuilders::place({400, 800}, Rect::fromLTWH(100, 400, 20, 20), {100, 60}, "right", 8, true, {});
    EXPECT_EQ(right.box.dx, 136);
    EXPECT_EQ(right.arrow, Rect::fromLTWH(128, 402, 8, 16));
}

class PopoverTest : public ::testing::Test {
protected:
    void show(TagAttributes attributes, std::optional<toolkit::ThemeData> theme = std::nullopt) {
        auto record = std::make_shared<TagData>();
        record->tag = "popover";
        record->attributes = std::move(attributes);
        toolkit::WidgetPtr popover = PopoverBuilders::buildPopover(record, 0, 1, {})({toolkit::SizedBox::make(
            {.width = 120.0, .height = 40.0, .child = toolkit::Text::make({.text = "Hello"})})});
        auto page = std::make_shared<toolkit::OverlayEntry>(
            [popover](toolkit::BuildContext&) { return toolkit::Align::make({.child = popover}); });
        toolkit::WidgetPtr overlay = toolkit::Overlay::make({.initialEntries = {page}});
        if (theme) overlay = toolkit::Theme::make({.data = *theme, .child = overlay});
        host.pumpWidget(overlay);
        host.pump();
    }
    bool reading() {
        RyxVariablePtr value = MediaStateRegistry::get("tip.open");
        return value && value->value().isBool() && value->value().asBool();
    }
    void command(const std::string& verb) {
        MediaCommandRegistry::dispatch("tip", verb, std::nullopt);
        host.pump();
    }
    bool shown() { return !toolkit::find::text(host, "Hello").empty(); }

    toolkit::HeadlessHost host{{400, 800}, 1};
};

TEST_F(PopoverTest, ToggleTwiceComesBackAndTheReadingFollows) {
    show({{"id", "tip"}});
    EXPECT_FALSE(shown());
    command("toggle");
    EXPECT_TRUE(shown());
    EXPECT_TRUE(reading());
    command("toggle");
    EXPECT_FALSE(shown());
    EXPECT_FALSE(reading());
    command("close");
    EXPECT_FALSE(reading());
}

TEST_F(PopoverTest, ATapOutsideClosesUnlessDismissIsNone) {
    for (auto [dismiss, staysOpen] : {std::pair{"outside", false}, {"none", true}}) {
        show({{"id", "tip"}, {"open", "true"}, {"dismiss", dismiss}});
        host.pump();
        EXPECT_TRUE(shown()) << dismiss;
        host.tapAt({10, 790});
        host.pump();
        EXPECT_EQ(shown(), staysOpen) << dismiss;
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(PopoverTest, AnAnchorThatDoesNotExistFloatsAtThePopoversPlace) {
    show({{"id", "tip"}, {"anchor", "#nowhere"}, {"placement", "bottom"}});
    command("open");
    ASSERT_TRUE(shown());
    auto texts = toolkit::find::text(host, "Hello");
    auto* box = dynamic_cast<toolkit::RenderBox*>(texts.front().element->findRenderObject());
    Offset at = box->localToGlobal({0, 0});
    // The popover's own place is the centre of the screen: the box opens just below it.
    EXPECT_NEAR(at.dy, 400 + 8 + 8, 1);
}

TEST_F(PopoverTest, TheCardEasesIntoANewThemeColourOverTwoHundredMilliseconds) {
    auto theme = [](std::uint32_t surface) {
        toolkit::ThemeData data = toolkit::ThemeData::light();
        data.colorScheme.surfaceContainerHigh = toolkit::Color(surface);
        return data;
    };
    const TagAttributes open{{"id", "tip"}, {"open", "true"}};
    show(open, theme(0xFFFF0000));
    ASSERT_TRUE(shown());
    auto texts = toolkit::find::text(host, "Hello");
    auto* text = dynamic_cast<toolkit::RenderBox*>(texts.front().element->findRenderObject());
    // Inside the card's 8-pixel padding, left of its content.
    const Offset at = text->localToGlobal({0, 0}) + Offset{-4, 4};
    auto redAt = [&] { return (host.renderToImage().pixel(int(at.dx), int(at.dy)) >> 16) & 0xFF; };
    EXPECT_EQ(redAt(), 0xFFu);
    show(open, theme(0xFF0000FF));
    host.pump(std::chrono::milliseconds(100));
    const std::uint32_t halfway = redAt();
    EXPECT_GT(halfway, 0x10u) << "not there at once";
    EXPECT_LT(halfway, 0xF0u) << "under way";
    host.pump(std::chrono::milliseconds(150));
    EXPECT_EQ(redAt(), 0u);
}

class PlacedPopoverTest : public ::testing::TestWithParam<toolkit::testing::Placing> {};

// The card's overlay is drawn away from the window's origin and at another scale (a navigator
// inside a drawn device): the card still opens just below the popover's place on screen.
TEST_P(PlacedPopoverTest, TheCardOpensAtItsAnchorOnScreen) {
    const toolkit::testing::Placing& p = GetParam();
    toolkit::HeadlessHost host{{800, 600}, 1};
    auto record = std::make_shared<TagData>();
    record->tag = "popover";
    record->attributes = {{"id", "tip"}, {"placement", "bottom"}};
    toolkit::WidgetPtr popover = PopoverBuilders::buildPopover(record, 0, 1, {})(
        {toolkit::SizedBox::make({.width = 120.0, .height = 40.0, .child = toolkit::Text::make({.text = "Hello"})})});
    auto page = std::make_shared<toolkit::OverlayEntry>([popover](toolkit::BuildContext&) {
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(100, 80, 0, 0),
             .child =
                 toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(),
                                       .child = toolkit::KeyedSubtree::make(toolkit::makeKey("place"), popover)})});
    });
    host.pumpWidget(toolkit::testing::placedArea(p, {320, 480}, toolkit::Overlay::make({.initialEntries = {page}})));
    MediaCommandRegistry::dispatch("tip", "open", std::nullopt);
    host.pump();
    host.pump();
    const Rect anchor = toolkit::globalRectOf(*toolkit::find::byKey(host, toolkit::makeKey("place")).front().element);
    auto texts = toolkit::find::text(host, "Hello");
    ASSERT_FALSE(texts.empty()) << p.name;
    const Rect text = toolkit::globalRectOf(*texts.front().element);
    // Below the 8-point gap and inside the card's 8-point padding, centred under the place.
    EXPECT_NEAR(text.top, anchor.bottom + 16 * p.scale, 1) << p.name;
    EXPECT_NEAR(text.center().dx, anchor.center().dx, 1) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Placings, PlacedPopoverTest, ::testing::ValuesIn(toolkit::testing::kPlacings),
                         toolkit::testing::placingName);

} // namespace
} // namespace talvoapps
