// The colour picker: attribute limits, swatches, the recent row, changes told to the change scope
// and readings published through it, and a bound variable moving it without being told back.

#include "talvoapps/src/charts/inputs/color_picker_builders.h"

#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/notifier.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

// Mounts real pickers in a headless host and judges them by their keyed parts, the changes they
// report and the readings they publish. After a plain check of the colour conversions, the tests
// share a fixture: show() builds a picker inside a TalvoChangeScope, tapKey() or a drag acts on
// it, and the scope's callbacks write into changes and readings. GoogleTest makes a fresh fixture
// for each test, but within one test both records carry on across steps and repeated show() calls.
// A test that looks at a single gesture therefore has to clear changes first.
TEST(ColorPickerBuilders, HexAndHsvRoundTrip) {
    // The alpha byte 0x80 is left out of the text, so a half-transparent colour and its opaque
    // twin give the same hex.
    EXPECT_EQ(ColorPickerBuilders::hex(toolkit::Color(0x80C8553D)), "#C8553D");
    // Black and white have no hue of their own, so they check that the conversion copes with equal
    // channels. The comparison is on hex text, so small floating-point errors pass as long as each
    // channel rounds back to the same byte.
    for (std::uint32_t argb : {0xFFC8553Du, 0xFF000000u, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF123456u}) {
        toolkit::Color color(argb);
        EXPECT_EQ(ColorPickerBuilders::hex(ColorPickerBuilders::Hsv::of(color).color()),
                  ColorPickerBuilders::hex(color));
    }
    ColorPickerBuilders::Hsv green = ColorPickerBuilders::Hsv::of(toolkit::Color(0xFF00FF00));
    EXPECT_EQ(green.hue, 120);
    EXPECT_EQ(green.saturation, 1);
}

class ColorPickerTest : public ::testing::Test {
protected:
    void show(TagAttributes attributes) {
        auto record = std::make_shared<TagData>();
        record->tag = "color-picker";
        record->attributes = std::move(attributes);
        // Logs the new value and the one before it, such as "#FF0000 from #000000", so one string
        // checks both arguments and the order of the vector checks the order of reports.
        auto onChange = std::make_shared<const TalvoChangeScope::ChangeCallback>(
            [this](std::string_view value, const base::Value& previous, const base::Value&) {
                changes.push_back(std::string(value) + " from " + previous.asString());
            });
        auto setReading = std::make_shared<const TalvoChangeScope::ReadingPublisher>(
            [this](std::string_view key, const base::Value& value) { readings[std::string(key)] = value; });
        // Align lets the picker take its own size in the corner. Filling the 800 by 1000 surface
        // instead would make the size checks meaningless.
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = TalvoChangeScope::make({.onChange = onChange,
                                              .boundVar = bound,
                                              .setReading = setReading,
                                              .child = ColorPickerBuilders::buildColorPicker(record, 0, 1, {})({})})}));
        host.pump();
    }
    // Matches by prefix, so "palette-" counts the whole row while a full key such as
    // "palette-#00FF00" picks out one swatch. Widgets without a string key fail the cast and are
    // skipped.
    std::vector<toolkit::FoundWidget> keyed(const std::string& prefix) {
        return toolkit::find::where(host, [&prefix](const toolkit::Element& element) {
            auto* key = dynamic_cast<const toolkit::ValueKey<std::string>*>(element.widget().key().get());
            return key && key->value().starts_with(prefix);
        });
    }
    // Taps the centre of the first match. A failed ASSERT here leaves this helper but not the
    // calling test, which goes on to its own checks.
    void tapKey(const std::string& key) {
        std::vector<toolkit::FoundWidget> found = keyed(key);
        ASSERT_FALSE(found.empty()) << key;
        auto* box = dynamic_cast<toolkit::RenderBox*>(found.front().element->findRenderObject());
        ASSERT_NE(box, nullptr);
        host.tapAt(box->localToGlobal({box->size().width / 2, box->size().height / 2}));
        host.pump();
    }

    toolkit::HeadlessHost host{{800, 1000}, 1};
    // Handed to the scope by show() and kept here, so a test can write to it after mounting and
    // act as the page's side of the binding.
    RyxVariablePtr bound = std::make_shared<RyxVariable>(base::Value());
    std::vector<std::string> changes;
    // Holds just the latest value for each key, unlike changes, which keeps the whole sequence.
    std::map<std::string, base::Value> readings;
};

TEST_F(ColorPickerTest, SizesAreClampedAndModesRead) {
    struct Case {
        TagAttributes attributes;
        std::string key;
        toolkit::Size size;
    };
    // Sizes 20 and 900 are pulled to the limits 80 and 600. Without a size the width is 240, and
    // the classic square is three quarters as high: 240 × 3 / 4 = 180. The first case also shows
    // that the disc appears when no mode is given, and "CLASSIC" that case does not matter.
    const Case cases[] = {
        {{{"size", "20"}}, "color-disc", {80, 80}},
        {{{"size", "900"}, {"mode", "wheel"}}, "color-disc", {600, 600}},
        {{{"mode", "CLASSIC"}}, "color-square", {240, 180}},
        {{{"mode", "classic"}}, "color-hue-bar", {240, 20}},
    };
    for (const Case& c : cases) {
        show(c.attributes);
        std::vector<toolkit::FoundWidget> found = keyed(c.key);
        ASSERT_EQ(found.size(), 1u) << c.key;
        auto* box = dynamic_cast<toolkit::RenderBox*>(found.front().element->findRenderObject());
        EXPECT_EQ(box->size(), c.size) << c.key;
        // Takes the picker out of the tree so that the next case does not build on the previous
        // one.
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
    // Palette mode shows neither disc, square nor hue bar, so no key with this prefix may remain.
    show({{"mode", "PALETTE"}, {"palette", "red"}});
    EXPECT_TRUE(keyed("color-").empty());
}

TEST_F(ColorPickerTest, PaletteItemsThatAreNoColoursAreDropped) {
    show({{"palette", "red,,nope,#00FF00"}});
    // Of the four items the empty one and "nope" go, leaving red and green.
    EXPECT_EQ(keyed("palette-").size(), 2u);
    EXPECT_EQ(keyed("palette-#00FF00").size(), 1u);
}

TEST_F(ColorPickerTest, ATapIsToldOnceAndRecentColoursAreKeptNewestFirst) {
    show({{"palette", "#FF0000,#00FF00,#0000FF,#FFFF00"}, {"recent", "3"}, {"id", "pick"}});
    tapKey("palette-#FF0000");
    tapKey("palette-#00FF00");
    tapKey("palette-#FF0000");
    // With no value set, the first report names black as the previous colour.
    EXPECT_EQ(changes,
              (std::vector<std::string>{"#FF0000 from #000000", "#00FF00 from #FF0000", "#FF0000 from #00FF00"}));
    // Red was tapped twice but is listed once: its second tap moved it ahead of green.
    EXPECT_EQ(readings["recent"].asString(), "[\"#FF0000\",\"#00FF00\"]");
    // Tapping the current colour tells nothing but moves it to the front.
    tapKey("palette-#FF0000");
    EXPECT_EQ(changes.size(), 3u);
    tapKey("palette-#0000FF");
    tapKey("palette-#FFFF00");
    // Blue gives blue, red, green; yellow then makes four, so green, the oldest, falls off the
    // limit of 3.
    EXPECT_EQ(readings["recent"].asString(), "[\"#FFFF00\",\"#0000FF\",\"#FF0000\"]");
    EXPECT_EQ(keyed("recent-").size(), 3u);
    // Yellow has full red and green and no blue, which gives hue 60 and brightness 1.
    EXPECT_EQ(readings["hue"].asDouble(), 60);
    EXPECT_EQ(readings["brightness"].asDouble(), 1);
}

TEST_F(ColorPickerTest, RecentIsClampedToTwentyFour) {
    std::string palette;
    for (int i = 0; i < 30; ++i) {
        char hex[16];
        // Gives thirty different reds, from #640000 (100) to #810000 (129), with a comma before
        // each but the first. Repeats would be merged in the recent row and never reach the cap.
        std::snprintf(hex, sizeof hex, "%s#%02X0000", i ? "," : "", 100 + i);
        palette += hex;
    }
    // 100 is cut to 24, while a negative number and a word both turn the row off.
    for (auto [recent, kept] : {std::pair{"100", 24u}, {"-3", 0u}, {"abc", 0u}}) {
        show({{"palette", palette}, {"recent", recent}, {"size", "80"}});
        for (int i = 0; i < 30; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "palette-#%02X0000", 100 + i);
            tapKey(key);
        }
        EXPECT_EQ(keyed("recent-").size(), kept) << recent;
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(ColorPickerTest, ADiscDragKeepsTheZoneItStartedIn) {
    show({{"size", "240"}, {"value", "#FF0000"}});
    std::vector<toolkit::FoundWidget> found = keyed("color-disc");
    ASSERT_EQ(found.size(), 1u);
    auto* disc = dynamic_cast<toolkit::RenderBox*>(found.front().element->findRenderObject());
    // The disc is 240 wide, so (120, 120) is its middle and a point 110 pixels out lies on the
    // ring.
    toolkit::Offset centre = disc->localToGlobal({120, 120});
    // From the middle of the disc out across the ring: saturation and brightness, never the hue.
    host.dragFrom(centre, {110, 0}, 8);
    host.pump();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(readings["hue"].asDouble(), 0);
    EXPECT_EQ(readings["saturation"].asDouble(), 1);
    // From the ring inwards: the hue follows the angle and saturation stays.
    changes.clear();
    // Starts straight below the centre and stops 10 pixels short of it. The angle stays at 90
    // degrees throughout, with y growing downwards, so the hue must read 90.
    host.dragFrom(centre + toolkit::Offset{0, 110}, {0, -100}, 8);
    host.pump();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(readings["hue"].asDouble(), 90);
    EXPECT_EQ(readings["saturation"].asDouble(), 1);
}

TEST_F(ColorPickerTest, ABoundVariableMovesThePickerWithoutAChangeReport) {
    show({{"palette", "#008080"}});
    // Set after mounting, so the picker has to follow the variable while live and not merely read
    // it when built. Equal green and blue without red give hue 180.
    bound->setValue(base::Value("#008080"));
    host.pump();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(readings["hue"].asDouble(), 180);
    // The swatch shows as the current one.
    EXPECT_EQ(keyed("palette-#008080").size(), 1u);
    // Text that does not read as a colour leaves the current one standing.
    bound->setValue(base::Value("#GGG"));
    host.pump();
    EXPECT_EQ(readings["hue"].asDouble(), 180);
}

} // namespace
} // namespace talvoapps
