#include "base/tests/test_paths.h"
#include "talvoapps/src/tags/builders/card_builders.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/regex.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;

WidgetPtr box(double width, double height) { return SizedBox::make({.width = width, .height = height}); }

/// The element at the top left, offered at most 200 across, in a light or dark theme.
WidgetPtr cardPlaced(WidgetPtr element, Brightness brightness = Brightness::light) {
    return Theme::make(
        {.data = brightness == Brightness::dark ? ThemeData::dark() : ThemeData::light(),
         .child = Align::make({.alignment = Alignment::topLeft(),
                               .child = ConstrainedBox::make(
                                   {.constraints = BoxConstraints(0, 200, 0, kInfinity), .child = element})})});
}

const BoxDecoration* decorationOf(const FoundWidget& found) {
    const auto& container = static_cast<const Container&>(found.widget());
    return container.args.decoration ? &*container.args.decoration : nullptr;
}

class CardBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    }

    void show(const BuiltBuilder& builder, std::vector<WidgetPtr> children = {},
              Brightness brightness = Brightness::light) {
        host.pumpWidget(cardPlaced(builder(std::move(children)), brightness));
    }
    std::vector<FoundWidget> containers() { return find::byType<Container>(host); }

    HeadlessHost host{{393, 852}};
};

// ---- Card ------------------------------------------------------------------------------------

struct CardStyleRow {
    TagAttributes attributes;
    std::string style;
};

TEST_F(CardBuilders, PlainCardStyleFromItsAttributes) {
    const std::vector<CardStyleRow> rows = {
        {{}, "bg-#FFFFFFFF"},
        {{{"variant", "outlined"}, {"elevation", "5"}, {"radius", "12"}},
         "bg-#FFFFFFFF border border-gray-300 shadow-none shadow-md rounded-12"},
        {{{"variant", "filled"}, {"color", "blue-500"}}, "bg-blue-500 shadow-none"},
        {{{"variant", "filled"}}, "bg-gray-100 shadow-none"},
        {{{"variant", "glossy"}, {"color", "red"}}, "bg-red"},
        {{{"style", "dark:bg-gray-800 p-2"}}, "dark:bg-gray-800 p-2"},
        {{{"style", "hover:dark:bg-gray-800"}}, "hover:dark:bg-gray-800"},
        {{{"style", "text-bg-x"}}, "bg-#FFFFFFFF text-bg-x"},
        {{{"style", "Dark:bg-red :bg-red"}}, "bg-#FFFFFFFF Dark:bg-red :bg-red"},
        {{{"style", "p-2\tmd:x-1:bg-red"}}, "p-2\tmd:x-1:bg-red"},
        {{{"style", "p-2\u00A0bg-red"}}, "p-2\u00A0bg-red"},
        {{{"elevation", "0.5"}}, "bg-#FFFFFFFF shadow-sm"},
        {{{"elevation", "3"}}, "bg-#FFFFFFFF shadow"},
        {{{"elevation", "6"}}, "bg-#FFFFFFFF shadow-md"},
        {{{"elevation", "7"}}, "bg-#FFFFFFFF shadow-lg"},
        {{{"elevation", "0"}}, "bg-#FFFFFFFF shadow-none"},
        {{{"elevation", "high"}}, "bg-#FFFFFFFF shadow"},
        {{{"radius", "10.5"}}, "bg-#FFFFFFFF rounded-11"},
        {{{"radius", "round"}}, "bg-#FFFFFFFF rounded-12"},
        {{{"radius", "1e300"}}, "bg-#FFFFFFFF rounded-100000"},
    };
    for (const CardStyleRow& row : rows)
        EXPECT_EQ(LayoutBuilders::plainCardStyle(*record("card", row.attributes), Color(0xFFFFFFFF)), row.style);
}

TEST_F(CardBuilders, ThemeColourTokenIsRedGreenBlueAlpha) {
    EXPECT_EQ(LayoutBuilders::plainCardStyle(*record("card"), Color(0xFF000000)), "bg-#000000FF");
    EXPECT_EQ(LayoutBuilders::plainCardStyle(*record("card"), Color(0x80000000)), "bg-#00000080");
    EXPECT_EQ(LayoutBuilders::plainCardStyle(*record("card"), Color(0x0A1B2C3D)), "bg-#1B2C3D0A");
}

TEST_F(CardBuilders, ReactiveStylesAreVariablesAndReadings) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", false},           {"bg-red-500 p-4", false}, {"bg-$tone", true}, {"$", true},
        {"text-#box.x", true}, {"bg-#fff", false},        {"#a.", true},      {"# a.b", false},
    };
    for (const auto& [style, reactive] : rows) EXPECT_EQ(LayoutBuilders::cardStyleIsReactive(style), reactive) << style;
}

TEST_F(CardBuilders, ReadingsAreFoundWhereThePatternFindsThem) {
    const base::Regex reading = base::Regex::compile(R"(#\w+\.)").value();
    const std::vector<std::string> styles = {
        "",          "#a.",   "# a.",     "#.",          "#a",        "a.#b.",          "##a.",
        "#a#b.",     "#ab",   "#_.",      "#A9_z.x",     "#a-b.",     "p-2 #box.value", "text-#fff",
        "bg-#abc.5", "#a\t.", "#\u00E9.", "x #\u00E9.b", "#a\u00E9.", "\u00A0#a.",      "#",
    };
    for (const std::string& style : styles)
        EXPECT_EQ(LayoutBuilders::cardStyleIsReactive(style), reading.contains(style)) << style;
}

TEST_F(CardBuilders, ACardThatSetsItsOwnBackgroundStylesItselfAsInAnyTheme) {
    // Its tokens set the background, so the theme's card colour is never read: the style is the
    // one the theme's path would make, in a light theme and a dark one.
    const std::vector<TagAttributes> rows = {
        {{"style", "bg-red-500 p-2"}},
        {{"color", "blue-100"}},
        {{"variant", "filled"}, {"radius", "6"}},
        {{"style", "dark:bg-black"}},
        {{"defaults", "none"}, {"style", "bg-white"}},
        {{"variant", "outlined"}, {"style", "md:bg-white rounded-4"}, {"elevation", "3"}},
    };
    for (const TagAttributes& row : rows) {
        TagDataPtr card = record("card", row);
        const std::optional<std::string> defaults = row.text("defaults");
        const std::string expected =
            TagDefaults::resolve("card", LayoutBuilders::plainCardStyle(*card, Color(0xFF123456)), defaults);
        for (Brightness brightness : {Brightness::light, Brightness::dark}) {
            show(LayoutBuilders::buildCard(card, 0, 1, {}), {box(50, 20)}, brightness);
            auto styled = find::byType<StyleContainer>(host);
            ASSERT_EQ(styled.size(), 1u) << row.get("style");
            EXPECT_EQ(static_cast<const StyleContainer&>(styled.front().widget()).args.style, expected)
                << row.get("style");
        }
    }
}

TEST_F(CardBuilders, PlainCardStylesItselfFromTheThemeAndTheCardDefault) {
    auto builder = LayoutBuilders::buildCard(record("card"), 0, 1, {});
    show(builder, {box(50, 20)});
    auto styled = find::byType<StyleContainer>(host);
    ASSERT_EQ(styled.size(), 1u);
    const auto& args = static_cast<const StyleContainer&>(styled.front().widget()).args;
    EXPECT_EQ(args.style, "p-16 rounded-xl shadow-sm bg-#FFFFFFFF");
    EXPECT_FALSE(args.index.has_value());
    EXPECT_FALSE(args.bendHeight);

    show(builder, {box(50, 20)}, Brightness::dark);
    styled = find::byType<StyleContainer>(host);
    ASSERT_EQ(styled.size(), 1u);
    ASSERT_NE(ThemeData::dark().surfaceColor, Color(0xFFFFFFFF));
    EXPECT_EQ(static_cast<const StyleContainer&>(styled.front().widget()).args.style,
              "p-16 rounded-xl shadow-sm " +
                  LayoutBuilders::plainCardStyle(*record("card"), ThemeData::dark().surfaceColor));

    // The element's own defaults replace the tag's.
    show(LayoutBuilders::buildCard(record("card", {{"defaults", "none"}, {"style", "p-2"}}), 0, 1, {}), {box(50, 20)});
    EXPECT_EQ(static_cast<const StyleContainer&>(find::byType<StyleContainer>(host).front().widget()).args.style,
              "bg-#FFFFFFFF p-2");
}

TEST_F(CardBuilders, DocumentBuildLeavesAPlainCardToStyleItself) {
    LayoutBuilders::installCardBuilders();
    host.pumpWidget(cardPlaced(AppsProcessor::tagToWidget(record("card", {{"style", "p-2 flex"}}))));
    auto styled = find::byType<StyleContainer>(host);
    ASSERT_EQ(styled.size(), 1u); // the card's own, not a second one round it
    EXPECT_EQ(static_cast<const StyleContainer&>(styled.front().widget()).args.style,
              "rounded-xl shadow-sm bg-#FFFFFFFF p-2 flex");
}

TEST_F(CardBuilders, ReactiveCardIsASurfaceWithItsOwnPadding) {
    struct Row {
        TagAttributes attributes;
        double inset; // of the first child from the card's outer corner: margin and padding
        std::optional<Color> colour;
        std::optional<Color> text;
        bool border;
    };
    const std::vector<Row> rows = {
        {{{"style", "text-$tone"}}, 20, std::nullopt, std::nullopt, false},
        {{{"style", "p-4 bg-$tone"}}, 4, std::nullopt, std::nullopt, false},
        {{{"style", "px-2 #item.value"}}, 4, std::nullopt, std::nullopt, false},
        {{{"style", "$x"}, {"variant", "filled"}}, 20, Color(0xFFF5F5F5), Color(0xFF212121), false},
        {{{"style", "$x"}, {"variant", "outlined"}, {"color", "blue-900"}},
         21,
         Color(0xFF0D47A1),
         Color(0xFFFFFFFF),
         true},
    };
    for (const Row& row : rows) {
        auto builder = LayoutBuilders::buildCard(record("card", row.attributes), 0, 1, {});
        show(builder, {SizedBox::make({.key = makeKey("child"), .width = 30, .height = 10})});
        EXPECT_TRUE(find::byType<StyleContainer>(host).empty());
        auto child = find::byKey(host, makeKey("child"));
        ASSERT_EQ(child.size(), 1u);
        EXPECT_EQ(child.front().rect.topLeft(), Offset(row.inset, row.inset)) << row.attributes.get("style");
        auto surface = containers();
        ASSERT_FALSE(surface.empty());
        const BoxDecoration* decoration = decorationOf(surface.front());
        ASSERT_TRUE(decoration);
        if (row.colour) EXPECT_EQ(decoration->color, row.colour);
        else EXPECT_EQ(decoration->color, ThemeData::light().surfaceColor);
        EXPECT_EQ(decoration->border.has_value(), row.border);
        auto styles = find::byType<DefaultTextStyle>(host);
        if (row.text) {
            ASSERT_FALSE(styles.empty());
            EXPECT_EQ(static_cast<const DefaultTextStyle&>(styles.back().widget()).args.style.color, row.text);
        }
    }
}

// ---- Badge -----------------------------------------------------------------------------------

TEST_F(CardBuilders, BadgeHidesOnlyANumericZero) {
    struct Row {
        TagAttributes attributes;
        std::optional<std::string> pill; // the text shown, none when hidden
    };
    const std::vector<Row> rows = {
        {{{"count", "3"}}, "3"},
        {{{"count", "0"}}, std::nullopt},
        {{{"count", " 0.0 "}}, std::nullopt},
        {{{"count", "0"}, {"show-zero", ""}}, "0"},
        {{{"count", "0"}, {"show-zero", "yes"}}, "0"},
        {{{"count", "0"}, {"show-zero", "false"}}, std::nullopt},
        {{{"count", "new"}}, "new"},
        {{{"count", "00"}}, std::nullopt},
    };
    for (const Row& row : rows) {
        show(LayoutBuilders::buildBadge(record("badge", row.attributes), 0, 1, {}), {Text::plain("Inbox")});
        EXPECT_EQ(find::text(host, "Inbox").size(), 1u);
        std::string count = row.attributes.get("count");
        EXPECT_EQ(find::text(host, row.pill.value_or(count)).size(), row.pill ? 1u : 0u) << count;
        if (!row.pill) {
            EXPECT_TRUE(find::byType<Stack>(host).empty());
        }
    }
}

TEST_F(CardBuilders, BadgeMarkOverhangsTheChildsTopRightCorner) {
    show(LayoutBuilders::buildBadge(record("badge", {{"color", "#0000FF"}}), 0, 1, {}),
         {SizedBox::make({.key = makeKey("child"), .width = 40, .height = 40})});
    auto stack = find::byType<Stack>(host);
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.front().rect, Rect::fromLTWH(0, 0, 48, 44));
    EXPECT_EQ(find::byKey(host, makeKey("child")).front().rect, Rect::fromLTWH(0, 4, 40, 40));
    auto dot = containers();
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot.front().rect, Rect::fromLTWH(40, 0, 8, 8));
    EXPECT_EQ(decorationOf(dot.front())->shape, BoxShape::circle);
    EXPECT_EQ(decorationOf(dot.front())->color, Color(0xFF0000FF));

    show(LayoutBuilders::buildBadge(record("badge", {{"count", "7"}}), 0, 1, {}),
         {SizedBox::make({.width = 40, .height = 40})});
    auto pill = containers();
    ASSERT_EQ(pill.size(), 1u);
    EXPECT_EQ(pill.front().rect.width(), 18); // the minimum width round a single digit
    EXPECT_EQ(pill.front().rect.right, 48);
    EXPECT_EQ(pill.front().rect.top, 0);
    EXPECT_EQ(decorationOf(pill.front())->color, Color(0xFFF44336));
    auto label = find::text(host, "7");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_NEAR(label.front().rect.center().dx, pill.front().rect.center().dx, 0.5);

    // Without a child the mark sits over an empty box.
    show(LayoutBuilders::buildBadge(record("badge"), 0, 1, {}));
    EXPECT_EQ(find::byType<Stack>(host).front().rect, Rect::fromLTWH(0, 0, 8, 4));
    EXPECT_EQ(containers().front().rect, Rect::fromLTWH(0, 0, 8, 8));
}

// ---- Tooltip ---------------------------------------------------------------------------------

TEST_F(CardBuilders, TooltipShowsOnHoverAndOnLongPress) {
    auto tooltip = [&](TagAttributes attributes) {
        auto built = LayoutBuilders::buildTooltip(record("tooltip", std::move(attributes)), 0, 1, {});
        host.pumpWidget(Navigator::make({.home = cardPlaced(built({box(40, 40), Text::plain("second")}))}));
    };
    tooltip({{"message", "Saves the file"}});
    EXPECT_TRUE(find::text(host, "second").empty()); // only the first child shows
    host.hoverAt({20, 20});
    host.pump(600ms);
    EXPECT_EQ(find::text(host, "Saves the file").size(), 1u);
    host.hoverAt({300, 600});
    host.pumpFrame();
    EXPECT_TRUE(find::text(host, "Saves the file").empty());

    PointerDownEvent down;
    down.pointer = 7;
    down.deviceKind = PointerDeviceKind::touch;
    down.position = {20, 20};
    host.dispatchPointer(down);
    host.pump(700ms);
    EXPECT_EQ(find::text(host, "Saves the file").size(), 1u);
    PointerUpEvent up;
    up.pointer = 7;
    up.deviceKind = PointerDeviceKind::touch;
    up.position = {20, 20};
    host.dispatchPointer(up);
    host.pumpFrame();

    // A tap still reaches the child: the long press only wins when the pointer stays down.
    int taps = 0;
    host.pumpWidget(cardPlaced(LayoutBuilders::buildTooltip(record("tooltip"), 0, 1, {})({GestureDetector::make(
        {.onTap = [&] { ++taps; }, .behavior = HitTestBehavior::opaque, .child = box(40, 40)})})));
    host.tapAt({20, 20});
    host.pump(100ms);
    EXPECT_EQ(taps, 1);
    auto tips = find::byType<Tooltip>(host);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(static_cast<const Tooltip&>(tips.front().widget()).args.message, "");
}

// ---- Skeleton --------------------------------------------------------------------------------

struct SkeletonRow {
    std::string tag;
    TagAttributes attributes;
    std::vector<Rect> shapes; // the painted shapes, top to bottom
    BoxShape shape = BoxShape::rectangle;
};

TEST_F(CardBuilders, SkeletonShapes) {
    auto bars = [](int count, double height) {
        std::vector<Rect> rects;
        for (int i = 0; i < count; ++i)
            rects.push_back(Rect::fromLTWH(0, i * (height + 8), i == count - 1 ? 120 : 200, height));
        return rects;
    };
    const std::vector<SkeletonRow> rows = {
        {"skeleton", {}, {Rect::fromLTWH(0, 0, 200, 16)}},
        {"shimmer", {}, {Rect::fromLTWH(0, 0, 200, 16)}},
        {"placeholder", {{"width", "80"}, {"height", "x"}}, {Rect::fromLTWH(0, 0, 80, 16)}},
        {"skeleton", {{"lines", "3"}, {"height", "12"}}, bars(3, 12)},
        {"skeleton", {{"lines", "3"}, {"height", "12"}, {"width", "50"}, {"type", "text"}}, bars(3, 12)},
        {"skeleton", {{"lines", "0"}}, {Rect::fromLTWH(0, 0, 200, 16)}},
        {"skeleton", {{"lines", "-4"}}, {Rect::fromLTWH(0, 0, 200, 16)}},
        {"skeleton", {{"lines", "2.5"}}, {Rect::fromLTWH(0, 0, 200, 16)}},
        {"skeleton", {{"type", "circle"}, {"height", "40"}}, {Rect::fromLTWH(0, 0, 40, 40)}, BoxShape::circle},
        {"skeleton",
         {{"type", "circle"}, {"height", "40"}, {"width", "56"}, {"lines", "4"}},
         {Rect::fromLTWH(0, 0, 56, 56)},
         BoxShape::circle},
        {"skeleton", {{"height", "-10"}, {"width", "1e999"}}, {Rect::fromLTWH(0, 0, 200, 0)}},
    };
    for (const SkeletonRow& row : rows) {
        show(LayoutBuilders::buildSkeleton(record(row.tag, row.attributes), 0, 1, {}), {Text::plain("hidden")});
        EXPECT_TRUE(find::text(host, "hidden").empty());
        auto shapes = containers();
        ASSERT_EQ(shapes.size(), row.shapes.size()) << row.attributes.get("lines");
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i].rect, row.shapes[i]) << row.tag << " " << i;
            EXPECT_EQ(decorationOf(shapes[i])->shape, row.shape);
            EXPECT_EQ(decorationOf(shapes[i])->color, Color(0xFFE0E0E0));
        }
    }
}

TEST_F(CardBuilders, SkeletonLinesAreCapped) {
    show(LayoutBuilders::buildSkeleton(record("skeleton", {{"lines", "1000000"}, {"height", "2"}}), 0, 1, {}));
    EXPECT_EQ(containers().size(), std::size_t(LayoutBuilders::kSkeletonMaxLines));
    show(LayoutBuilders::buildSkeleton(record("skeleton", {{"lines", "99999999999999999999"}}), 0, 1, {}));
    EXPECT_EQ(containers().size(), 1u); // not a 64-bit number: the default
}

TEST_F(CardBuilders, SkeletonColourFollowsTheTheme) {
    show(LayoutBuilders::buildSkeleton(record("skeleton"), 0, 1, {}), {}, Brightness::dark);
    EXPECT_EQ(decorationOf(containers().front())->color, Color(0xFF424242));
    show(LayoutBuilders::buildSkeleton(record("skeleton", {{"color", "#FF0000"}}), 0, 1, {}), {}, Brightness::dark);
    EXPECT_EQ(decorationOf(containers().front())->color, Color(0xFFFF0000));
}

TEST_F(CardBuilders, SkeletonInAnOpenWidthTakesTheScreenWidth) {
    auto built = LayoutBuilders::buildSkeleton(record("skeleton", {{"lines", "2"}}), 0, 1, {});
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = Row::make({.children = {built({})}})}));
    auto shapes = containers();
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].rect.width(), 393);
}

TEST_F(CardBuilders, ShimmerBandSweepsOverTheShapesOnly) {
    host.pumpWidget(ColoredBox::make(
        {.color = Color(0xFFFFFFFF),
         .child = cardPlaced(LayoutBuilders::buildSkeleton(record("skeleton", {{"height", "20"}}), 0, 1, {})({}))}));
    auto brightness = [&](int x, int y) {
        Color c = host.renderToImage().colorAt(x, y);
        return c.red() + c.green() + c.blue();
    };
    int plain = 3 * 0xE0;
    host.pump(750ms); // the band's middle crosses the bar's middle
    EXPECT_GT(brightness(100, 10), plain + 15);
    EXPECT_EQ(brightness(100, 30), 3 * 255); // the page beside the bar is untouched
    EXPECT_LT(brightness(10, 10), brightness(100, 10));
    host.pump(850ms); // a new pass has started at the left edge
    EXPECT_LT(brightness(100, 10), plain + 10);
    EXPECT_GT(brightness(20, 10), brightness(100, 10));
}

// ---- Empty state -----------------------------------------------------------------------------

TEST_F(CardBuilders, EmptyStateStacksIconTitleSubtitleAndChildren) {
    show(LayoutBuilders::buildEmptyState(record("empty-state"), 0, 1, {}));
    auto icons = find::byType<SymbolIcon>(host);
    ASSERT_EQ(icons.size(), 1u);
    const auto& icon = static_cast<const SymbolIcon&>(icons.front().widget()).args;
    EXPECT_EQ(icon.size, 64);
    EXPECT_EQ(icon.color, Color(0xFFBDBDBD));
    EXPECT_EQ(icon.glyph.codePoint, IconFontTable::codePoint("inbox", IconStyle::rounded).value_or(0));

    auto built = LayoutBuilders::buildEmptyState(
        record("empty",
               {{"title", "Nothing here"}, {"subtitle", "Add a note"}, {"icon", "note"}, {"icon-color", "#FF0000"}}),
        0, 1, {});
    host.pumpWidget(cardPlaced(SizedBox::make(
        {.height = 600, .child = built({SizedBox::make({.key = makeKey("button"), .width = 80, .height = 30})})})));
    Rect iconRect = find::byType<SymbolIcon>(host).front().rect;
    Rect title = find::text(host, "Nothing here").front().rect;
    Rect subtitle = find::text(host, "Add a note").front().rect;
    Rect button = find::byKey(host, makeKey("button")).front().rect;
    EXPECT_EQ(static_cast<const SymbolIcon&>(find::byType<SymbolIcon>(host).front().widget()).args.color,
              Color(0xFFFF0000));
    EXPECT_NEAR(title.top - iconRect.bottom, 16, 0.01);
    EXPECT_NEAR(subtitle.top - title.bottom, 8, 0.01);
    EXPECT_NEAR(button.top - subtitle.bottom, 20, 0.01);
    EXPECT_NEAR(button.center().dx, 100, 0.01);
    // Centred in the offered height: equal room above the icon and below the button.
    EXPECT_NEAR(iconRect.top, 600 - button.bottom, 0.01);
}

// ---- Blockquote ------------------------------------------------------------------------------

TEST_F(CardBuilders, BlockquoteBarBackgroundAndItsOwnTextStyle) {
    struct Row {
        Brightness brightness;
        TagAttributes attributes;
        Color bar, background, text;
        double barWidth;
    };
    const std::vector<Row> rows = {
        {Brightness::light, {}, Color(0xFFBDBDBD), Color(0xFFFAFAFA), Color(0xFF616161), 4},
        {Brightness::dark, {}, Color(0xFF757575), Color(0x0FFFFFFF), Color(0xFFE0E0E0), 4},
        {Brightness::light,
         {{"color", "#0000FF"}, {"border-width", "2"}},
         Color(0xFF0000FF),
         Color(0xFFFAFAFA),
         Color(0xFF616161),
         2},
        {Brightness::light, {{"border-width", "-3"}}, Color(0xFFBDBDBD), Color(0xFFFAFAFA), Color(0xFF616161), 0},
    };
    for (const Row& row : rows) {
        auto built = LayoutBuilders::buildBlockquote(record("blockquote", row.attributes), 0, 1, {});
        WidgetPtr bold = DefaultTextStyle::make(
            {.style = {.fontWeight = FontWeight::w700, .letterSpacing = 3}, .child = built({Text::plain("Quoted")})});
        host.pumpWidget(cardPlaced(bold, row.brightness));
        EXPECT_TRUE(find::byType<Column>(host).empty()); // a single child shows directly
        auto surface = containers();
        ASSERT_EQ(surface.size(), 1u);
        const BoxDecoration* decoration = decorationOf(surface.front());
        EXPECT_EQ(decoration->color, row.background);
        EXPECT_EQ(decoration->border->left.color, row.bar);
        EXPECT_EQ(decoration->border->left.width, row.barWidth);
        EXPECT_FALSE(decoration->border->top.visible());
        Rect text = find::text(host, "Quoted").front().rect;
        EXPECT_NEAR(text.left, 16 + row.barWidth, 0.01);
        EXPECT_NEAR(text.top, 10, 0.01);
        auto styles = find::byType<DefaultTextStyle>(host);
        ASSERT_EQ(styles.size(), 2u);
        EXPECT_EQ(static_cast<const DefaultTextStyle&>(styles.back().widget()).args.style,
                  (TextStyle{.color = row.text, .fontSize = 14, .fontStyle = FontStyle::italic}));
    }

    show(LayoutBuilders::buildBlockquote(record("quote"), 0, 1, {}), {Text::plain("a"), Text::plain("b")});
    EXPECT_EQ(find::byType<Column>(host).size(), 1u);
    EXPECT_LT(find::text(host, "a").front().rect.top, find::text(host, "b").front().rect.top);
}

TEST_F(CardBuilders, InstallBindsEveryServedName) {
    LayoutBuilders::installCardBuilders();
    for (std::string_view name : {"card", "badge", "tooltip", "skeleton", "shimmer", "placeholder", "empty-state",
                                  "empty", "blockquote", "quote"}) {
        const TagBuilder* builder = TagRegistry::find(name);
        ASSERT_TRUE(builder) << name;
        auto built = (*builder)(record(std::string(name)), 0, 1, {});
        ASSERT_TRUE(built) << name;
        host.pumpWidget(cardPlaced(built({})));
        bool shimmers = host.dumpWidgetTree().find("SkeletonShimmer") != std::string::npos;
        EXPECT_EQ(shimmers, name == "skeleton" || name == "shimmer" || name == "placeholder") << name;
    }
}

} // namespace
} // namespace talvoapps
