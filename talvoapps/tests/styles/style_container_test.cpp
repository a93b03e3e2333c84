#include "talvoapps/src/styles/style_container.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/styles/style_conditions.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_program.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using toolkit::HeadlessHost;
using toolkit::Size;
using toolkit::WidgetPtr;

struct Place {
    std::optional<int> index;
    std::optional<int> total;
    bool dark = false;
    bool bendHeight = false;
    bool hug = false;
};

WidgetPtr containerThemed(bool dark, WidgetPtr child) {
    return toolkit::Theme::make(
        {.data = dark ? toolkit::ThemeData::dark() : toolkit::ThemeData::light(), .child = child});
}

WidgetPtr styled(std::string style, WidgetPtr child, const Place& place = {}) {
    return containerThemed(place.dark, StyleWidget::make({.style = std::move(style),
                                                          .child = std::move(child),
                                                          .index = place.index,
                                                          .total = place.total,
                                                          .bendHeight = place.bendHeight,
                                                          .hug = place.hug}));
}

// The kinds of the render boxes from the view down the chain of single children.
std::vector<std::string> chain(HeadlessHost& host) {
    std::vector<std::string> kinds;
    toolkit::RenderObject* node = &host.renderView();
    for (;;) {
        std::vector<toolkit::RenderObject*> children;
        node->visitChildren([&](toolkit::RenderObject& child) { children.push_back(&child); });
        if (children.size() != 1) break;
        node = children.front();
        std::string name = node->debugName();
        if (name.starts_with("Render")) name.erase(0, 6);
        kinds.push_back(name);
    }
    return kinds;
}

std::vector<std::string> only(const std::vector<std::string>& kinds, const std::set<std::string>& wanted) {
    std::vector<std::string> kept;
    for (const auto& kind : kinds)
        if (wanted.contains(kind)) kept.push_back(kind);
    return kept;
}

toolkit::RenderBox* boxOf(HeadlessHost& host, const toolkit::KeyPtr& key) {
    auto found = toolkit::find::byKey(host, key);
    return found.empty() ? nullptr : found.front().box;
}

// ---- condition prefixes ---------------------------------------------------------------------

struct ConditionRow {
    std::string token;
    std::optional<std::string> expected;
    bool dark = false;
    double width = 400;
    bool wear = false;
    std::optional<bool> focused;  ///< a RyxFocusState above, with this flag
    std::optional<bool> selected; ///< a SelectionScope above, with this flag
    std::optional<bool> activeOverride;
};

class ConditionPrefixTest : public ::testing::TestWithParam<ConditionRow> {};

TEST_P(ConditionPrefixTest, Resolves) {
    const ConditionRow& row = GetParam();
    SCOPED_TRACE(row.token);
    if (row.wear) WearPlatform::setWatchMode(true);
    HeadlessHost host({row.width, 700});
    std::optional<std::string> result = "unset";
    WidgetPtr probe = toolkit::Builder::make([&](toolkit::BuildContext& context) {
        result = StyleContainer::resolveConditionalPrefixes(context, row.token, row.activeOverride);
        return toolkit::SizedBox::shrink();
    });
    if (row.selected) probe = SelectionScope::make(*row.selected, probe);
    if (row.focused) probe = RyxFocusState::make(*row.focused, probe);
    host.pumpWidget(containerThemed(row.dark, probe));
    EXPECT_EQ(result, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConditionPrefixTest,
    ::testing::Values(
        ConditionRow{.token = "p-4", .expected = "p-4"},
        ConditionRow{.token = "dark:md:bg-blue-500", .expected = "bg-blue-500", .dark = true, .width = 900},
        ConditionRow{.token = "md:dark:bg-blue-500", .expected = std::nullopt, .dark = true, .width = 899},
        ConditionRow{.token = "dark:bg-red", .expected = std::nullopt},
        ConditionRow{.token = "light:bg-red", .expected = "bg-red"},
        ConditionRow{.token = "sm:p-1", .expected = "p-1", .width = 600},
        ConditionRow{.token = "lg:p-1", .expected = std::nullopt, .width = 1199},
        ConditionRow{.token = "ios:p-4", .expected = std::nullopt},
        ConditionRow{.token = "linux:p-4", .expected = "p-4"},
        ConditionRow{.token = "desktop:linux:p-4", .expected = "p-4"},
        ConditionRow{.token = "watch:p-4", .expected = std::nullopt},
        ConditionRow{.token = "watch:p-4", .expected = "p-4", .wear = true},
        ConditionRow{.token = "wear:p-2", .expected = std::nullopt},
        ConditionRow{.token = "wear:p-2", .expected = "p-2", .wear = true},
        ConditionRow{.token = "hover:bg-red", .expected = "hover:bg-red"},
        ConditionRow{.token = ":bg-red", .expected = ":bg-red"},
        ConditionRow{.token = "dark:first:x", .expected = "first:x", .dark = true},
        ConditionRow{.token = "focus:ring", .expected = std::nullopt},
        ConditionRow{.token = "focus:ring", .expected = std::nullopt, .focused = false},
        ConditionRow{.token = "focus:ring", .expected = "ring", .focused = true},
        ConditionRow{.token = "active:bg-red", .expected = std::nullopt},
        ConditionRow{.token = "active:bg-red", .expected = "bg-red", .selected = true},
        ConditionRow{.token = "active:bg-red", .expected = std::nullopt, .selected = true, .activeOverride = false},
        ConditionRow{.token = "active:bg-red", .expected = "bg-red", .activeOverride = true}));

// ---- position prefixes and the press rewrite, through the container --------------------------

struct PositionRow {
    std::string style;
    Place place;
    double expectedSide; ///< the element's width and height
};

class PositionPrefixTest : public ::testing::TestWithParam<PositionRow> {};

TEST_P(PositionPrefixTest, KeepsOrDropsTheToken) {
    const PositionRow& row = GetParam();
    SCOPED_TRACE(row.style);
    HeadlessHost host({400, 400});
    auto key = toolkit::makeKey("styled");
    host.pumpWidget(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child = toolkit::KeyedSubtree::make(key, styled(row.style, toolkit::SizedBox::shrink(), row.place))}));
    auto* box = boxOf(host, key);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), (Size{row.expectedSide, row.expectedSide}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PositionPrefixTest,
    ::testing::Values(PositionRow{"first:size-10", {.index = 0, .total = 3}, 10},
                      PositionRow{"first:size-10", {.index = 1, .total = 3}, 0}, PositionRow{"first:size-10", {}, 0},
                      PositionRow{"last:size-10", {.index = 2, .total = 3}, 10},
                      PositionRow{"last:size-10", {.index = 1, .total = 3}, 0},
                      PositionRow{"last:size-10", {.index = 0}, 0},
                      PositionRow{"last:size-10", {.index = -1, .total = 0}, 0},
                      PositionRow{"skip-first:size-10", {.index = 1, .total = 3}, 10},
                      PositionRow{"skip-first:size-10", {.index = 0, .total = 3}, 0},
                      PositionRow{"skip-last:size-10", {.index = 0, .total = 3}, 10},
                      PositionRow{"skip-last:size-10", {.index = 2, .total = 3}, 0},
                      PositionRow{"first:dark:size-10", {.index = 0, .total = 1, .dark = true}, 10},
                      PositionRow{"first:dark:size-10", {.index = 0, .total = 1}, 0},
                      PositionRow{"dark:first:size-10", {.index = 0, .total = 1, .dark = true}, 0},
                      PositionRow{"size-20 first:size-10", {.index = 0, .total = 2}, 10},
                      PositionRow{"size-20 first:size-10", {.index = 1, .total = 2}, 20},
                      PositionRow{"hidden md:show size-10", {}, 0}, PositionRow{"  \t ", {}, 0}));

TEST(StyleProgramTest, PressRewriteOnlyAtTheStartOfTheRawToken) {
    StyleProgram::clearCache();
    auto program = StyleProgram::forStyle("press-scale-95 dark:press-scale-95 first:press-opacity-50");
    ASSERT_EQ(program->tokens().size(), 3u);
    EXPECT_EQ(program->tokens()[0].rest, "press:scale-95");
    EXPECT_EQ(program->tokens()[1].rest, "press-scale-95");
    EXPECT_EQ(program->tokens()[2].rest, "press-opacity-50");
    EXPECT_EQ(program->tokens()[2].position, PositionPrefix::first);
    // The same text gives the same program; the cache is bounded.
    EXPECT_EQ(StyleProgram::forStyle("press-scale-95 dark:press-scale-95 first:press-opacity-50"), program);
    for (std::size_t i = 0; i <= StyleProgram::kCacheLimit; ++i) StyleProgram::forStyle("p-" + std::to_string(i));
    EXPECT_NE(StyleProgram::forStyle("press-scale-95 dark:press-scale-95 first:press-opacity-50"), program);
}

TEST(StyleProgramTest, TheMemoFollowsThePrimaryColour) {
    auto program = StyleProgram::forStyle("bg-primary p-1");
    const std::vector<bool> kept(program->tokens().size(), true);
    auto& primary = TagConfig::instance().primaryColor;
    const auto saved = primary;
    primary = 0xFF112233;
    EXPECT_EQ(program->states(kept, {}).decoration.backgroundColor, toolkit::Color(0xFF112233));
    primary = 0xFF445566;
    EXPECT_EQ(program->states(kept, {}).decoration.backgroundColor, toolkit::Color(0xFF445566));
    primary = saved;
}

// The finished states kept per style follow the theme they were finished under: the default
// border colour its brightness, the automatic text colour of a translucent background its page.
TEST(StyleProgramTest, FinishedStatesFollowTheTheme) {
    const std::string style = "bg-#FFFFFF80 border p-1";
    toolkit::ThemeData deepPage = toolkit::ThemeData::light();
    deepPage.backgroundColor = toolkit::Color(0xFF000000);
    struct Read {
        toolkit::Color border;
        std::optional<toolkit::Color> text;
        std::optional<toolkit::TextStyle> own;
    };
    auto read = [&](const toolkit::ThemeData& theme) {
        HeadlessHost host({200, 100});
        Read got{};
        host.pumpWidget(toolkit::Theme::make(
            {.data = theme,
             .child = toolkit::Builder::make([&](auto& context) {
                 auto program = StyleProgram::forStyle(style);
                 auto finished = program->finishedStates(program->allKept(), {}, context);
                 got = {finished->states.decoration.borderColor, finished->states.text.color, finished->ownTextStyle};
                 return toolkit::SizedBox::shrink();
             })}));
        return got;
    };
    const toolkit::ThemeData themes[] = {toolkit::ThemeData::light(), toolkit::ThemeData::dark(), deepPage,
                                         toolkit::ThemeData::light(), deepPage};
    for (const toolkit::ThemeData& theme : themes) {
        Read kept = read(theme);
        StyleProgram::clearCache();
        Read fresh = read(theme);
        EXPECT_EQ(kept.border, fresh.border);
        EXPECT_EQ(kept.text, fresh.text);
        EXPECT_EQ(kept.own, fresh.own);
        ASSERT_TRUE(fresh.text);
        EXPECT_EQ(fresh.own->color, fresh.text);
    }
    EXPECT_NE(read(toolkit::ThemeData::light()).border, read(toolkit::ThemeData::dark()).border);
    EXPECT_NE(read(toolkit::ThemeData::light()).text, read(deepPage).text);
}

// ---- dispatch order: the first family that takes a token wins --------------------------------

struct DispatchRow {
    std::string token;
    std::optional<std::string> family;
};

class DispatchTest : public ::testing::TestWithParam<DispatchRow> {};

TEST_P(DispatchTest, FirstFamilyWins) {
    StyleTokenStates states;
    auto family = StyleProgram::dispatch(states, GetParam().token, ScreenMetrics{400, 800, 0, 0});
    EXPECT_EQ(family ? std::optional<std::string>(*family) : std::nullopt, GetParam().family) << GetParam().token;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DispatchTest,
    ::testing::Values(
        DispatchRow{"cursor-pointer", "visibility"},
        DispatchRow{"pointer-events-none", "visibility"}, // not padding ("p-")
        DispatchRow{"hidden", "visibility"},              // not a height ("h-")
        DispatchRow{"bleed-top", "visibility"}, DispatchRow{"aspect-16/9", "aspect"},
        DispatchRow{"min-w-10", "size-limit"}, // not a margin
        DispatchRow{"max-h-screen", "size-limit"}, DispatchRow{"size-4", "size"}, DispatchRow{"w-1/2", "size"},
        DispatchRow{"align-tr", "alignment"}, DispatchRow{"p-4", "padding"}, DispatchRow{"px-2", "padding"},
        DispatchRow{"m-auto", "auto-margin"}, // before the margins
        DispatchRow{"mt-screen-1/4", "margin"}, DispatchRow{"m-2", "margin"}, DispatchRow{"clip-circle", "clip"},
        DispatchRow{"bg-img-fit-contain", "background"}, DispatchRow{"bg-overlay-black", "background"},
        DispatchRow{"bg-opacity-50", "background"},                                       // not opacity
        DispatchRow{"opacity-50", "opacity"}, DispatchRow{"text-lg", "font-size"},        // a size, not a colour
        DispatchRow{"font-size-18", "font-size"}, DispatchRow{"font-bold", "text-style"}, // not a family
        DispatchRow{"font-weight-400", "text-style"}, DispatchRow{"text-center", "text-align"},
        DispatchRow{"text-shadow-red", "text-shadow"}, // not a text colour
        DispatchRow{"text-18", "text-color"}, DispatchRow{"font-open-sans", "font-family"},
        DispatchRow{"drop-cap", "text-flow"}, DispatchRow{"border-outside", "border-stroke"}, // not a border colour
        DispatchRow{"outline-offset-2", "outline"}, DispatchRow{"border-red", "border"},
        DispatchRow{"rounded-lg", "corners"}, DispatchRow{"grayscale", "color-filter"},
        DispatchRow{"blur-2", "blur-dim"}, DispatchRow{"offset-x--20", "offset"},
        DispatchRow{"shadow-blur-4", "shadow"},                                                 // not a blur
        DispatchRow{"gradient-l-red-blue-r", "gradient"}, DispatchRow{"press:bg-red", "press"}, // not a background
        DispatchRow{"animate-fade", "animate"}, DispatchRow{"transition-200", "transition"},
        DispatchRow{"glass-8", "glass"}, DispatchRow{"overflow-ellipsis", "text-overflow"},
        DispatchRow{"tracking-wide", "spacing"}, DispatchRow{"scale-90", "transform"},
        DispatchRow{"rotate-10", "transform"}, DispatchRow{"whatever-token", std::nullopt},
        DispatchRow{"hover:bg-red", std::nullopt}));

// ---- wrapper order ------------------------------------------------------------------------------

TEST(StyleContainerTest, WrappersFromInnermostToOutermost) {
    HeadlessHost host({400, 400});
    host.pumpWidget(toolkit::Column::make(
        {.children = {styled(
             "pointer-events-none cursor-pointer mx-auto min-w-10 w-100 aspect-2/1 clip-circle w-1/2 w-min bleed-top",
             toolkit::SizedBox::make({.width = 30, .height = 30}))}}));
    const std::set<std::string> mine = {"IgnorePointer",      "MouseRegion",  "PositionedBox",
                                        "ConstrainedBox",     "ExplicitSize", "SafeFraction",
                                        "ContainAspectRatio", "ClipOval",     "MinContentWidth"};
    // Outermost first, as the tree shows them; the innermost ConstrainedBox is the child.
    const std::vector<std::string> expected = {
        "IgnorePointer", "MouseRegion",        "PositionedBox", "ConstrainedBox",  "ConstrainedBox",
        "SafeFraction",  "ContainAspectRatio", "ClipOval",      "MinContentWidth", "ConstrainedBox"};
    EXPECT_EQ(only(chain(host), mine), expected) << host.dumpRenderTree();
}

TEST(StyleContainerTest, TheFamiliesLayersFollowTheWrapperOrder) {
    HeadlessHost host({400, 400});
    host.pumpWidget(
        styled("m-2 p-1 bg-red-500 shadow rounded glass opacity-50 rotate-10 cursor-pointer pointer-events-none "
               "grayscale blur-2 aspect-1/1 clip-oval text-lg animate-fade press-scale-95",
               toolkit::SizedBox::make({.width = 20, .height = 20})));
    const std::set<std::string> layers = {"IgnorePointer", "MouseRegion",   "PointerListener",    "Opacity",
                                          "BlurDim",       "ColorFiltered", "ContainAspectRatio", "ClipOval",
                                          "BackdropBlur",  "DecoratedBox"};
    // Outermost first: pointer events off, cursor, press, fade-in, opacity, blur, colour filter,
    // aspect ratio, clip, glass, the box.
    const std::vector<std::string> expected = {"IgnorePointer", "MouseRegion",  "PointerListener", "Opacity",
                                               "Opacity",       "BlurDim",      "ColorFiltered",   "ContainAspectRatio",
                                               "ClipOval",      "BackdropBlur", "DecoratedBox"};
    EXPECT_EQ(only(chain(host), layers), expected) << host.dumpRenderTree();
}

TEST(StyleContainerTest, AFixedSizeIsRecordedAsExplicitUnlessAnAutoMarginIsSet) {
    HeadlessHost host({400, 400});
    host.pumpWidget(styled("w-100 h-20", toolkit::SizedBox::shrink()));
    EXPECT_EQ(only(chain(host), {"ExplicitSize", "ConstrainedBox"}),
              (std::vector<std::string>{"ExplicitSize", "ConstrainedBox", "ConstrainedBox"}));
    host.pumpWidget(styled("w-100 h-20 ml-auto", toolkit::SizedBox::shrink()));
    EXPECT_EQ(only(chain(host), {"ExplicitSize", "PositionedBox"}), (std::vector<std::string>{"PositionedBox"}));
}

TEST(StyleContainerTest, InlineContentLaysARowsChildrenOutAsAFlow) {
    HeadlessHost host({100, 400});
    toolkit::WidgetList items;
    for (int i = 0; i < 3; ++i) items.push_back(toolkit::SizedBox::make({.width = 40, .height = 10}));
    auto key = toolkit::makeKey("flow");
    host.pumpWidget(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child =
             toolkit::KeyedSubtree::make(key, styled("inline-content-8-4", toolkit::Row::make({.children = items})))}));
    auto* box = boxOf(host, key);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(only(chain(host), {"Wrap", "Flex"}), (std::vector<std::string>{"Wrap"}));
    // Two items of 40 and a gap of 8 fit in 100; the third wraps, 4 below the first line.
    EXPECT_EQ(box->size(), (Size{88, 24}));
    // A row without children and any other control are left alone.
    host.pumpWidget(styled("inline-content", toolkit::Row::make({})));
    EXPECT_EQ(only(chain(host), {"Wrap", "Flex"}), (std::vector<std::string>{"Flex"}));
}

TEST(StyleContainerTest, ConditionsAreTestedAgainAtEveryBuild) {
    HeadlessHost host({400, 400});
    auto key = toolkit::makeKey("styled");
    auto root = [&] {
        return toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(),
                                     .child = toolkit::KeyedSubtree::make(
                                         key, styled("size-5 sm:size-10 lg:size-20", toolkit::SizedBox::shrink()))});
    };
    host.pumpWidget(root());
    EXPECT_EQ(boxOf(host, key)->size(), (Size{5, 5}));
    host.setSize({700, 400});
    host.pump();
    EXPECT_EQ(boxOf(host, key)->size(), (Size{10, 10}));
    host.setSize({1300, 400});
    host.pump();
    EXPECT_EQ(boxOf(host, key)->size(), (Size{20, 20}));
    host.setSize({400, 400});
    host.pump();
    EXPECT_EQ(boxOf(host, key)->size(), (Size{5, 5}));
}

// ---- size, spacing and alignment tokens through the container ------------------------------

struct LayoutRow {
    std::string style;
    bool stretch = false; ///< inside a column that stretches its children
    Place place;
    Size childSize{30, 30};      ///< the styled control
    toolkit::Rect expectedChild; ///< where the styled control ends up (global)
};

class StyledLayoutTest : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(StyledLayoutTest, PlacesTheChild) {
    const LayoutRow& row = GetParam();
    SCOPED_TRACE(row.style);
    HeadlessHost host({400, 800});
    auto key = toolkit::makeKey("child");
    auto child = toolkit::SizedBox::make({.key = key, .width = row.childSize.width, .height = row.childSize.height});
    host.pumpWidget(toolkit::Column::make(
        {.crossAxisAlignment = row.stretch ? toolkit::CrossAxisAlignment::stretch : toolkit::CrossAxisAlignment::start,
         .children = {styled(row.style, child, row.place)}}));
    auto found = toolkit::find::byKey(host, key);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().rect, row.expectedChild) << host.dumpRenderTree();
}

using toolkit::Rect;
INSTANTIATE_TEST_SUITE_P(
    Rows, StyledLayoutTest,
    ::testing::Values(
        // A fixed width in a stretching column keeps its box at the left.
        LayoutRow{.style = "w-100", .stretch = true, .expectedChild = Rect::fromLTWH(0, 0, 100, 30)},
        LayoutRow{.style = "size-48", .expectedChild = Rect::fromLTWH(0, 0, 48, 48)},
        LayoutRow{.style = "w-1/2", .stretch = true, .expectedChild = Rect::fromLTWH(0, 0, 200, 30)},
        LayoutRow{.style = "w-full", .stretch = true, .expectedChild = Rect::fromLTWH(0, 0, 400, 30)},
        LayoutRow{.style = "w-200 w-1/2", .stretch = true, .expectedChild = Rect::fromLTWH(0, 0, 100, 30)},
        LayoutRow{.style = "h-full", .expectedChild = Rect::fromLTWH(0, 0, 30, 800)},
        LayoutRow{.style = "mx-auto w-200", .stretch = true, .expectedChild = Rect::fromLTWH(100, 0, 200, 30)},
        LayoutRow{.style = "ml-auto w-100", .stretch = true, .expectedChild = Rect::fromLTWH(300, 0, 100, 30)},
        LayoutRow{.style = "min-w-100 min-h-50", .expectedChild = Rect::fromLTWH(0, 0, 100, 50)},
        LayoutRow{.style = "max-w-10", .expectedChild = Rect::fromLTWH(0, 0, 10, 30)},
        LayoutRow{.style = "min-w-200 max-w-100", .expectedChild = Rect::fromLTWH(0, 0, 200, 30)},
        LayoutRow{.style = "aspect-2/1 aspect-16 aspect-16/0 aspect-a/b",
                  .stretch = true,
                  .expectedChild = Rect::fromLTWH(0, 0, 400, 200)},
        LayoutRow{.style = "align-right", .stretch = true, .expectedChild = Rect::fromLTWH(370, 0, 30, 30)},
        // Inline (hug): the alignment box is only as wide as the content.
        LayoutRow{.style = "align-right",
                  .stretch = false,
                  .place = {.hug = true},
                  .expectedChild = Rect::fromLTWH(0, 0, 30, 30)},
        LayoutRow{.style = "w-40 align-right", .place = {.hug = true}, .expectedChild = Rect::fromLTWH(10, 0, 30, 30)},
        // Heights that bend: content taller than the token grows the element, unless it clips.
        LayoutRow{.style = "h-40",
                  .place = {.bendHeight = true},
                  .childSize = {30, 60},
                  .expectedChild = Rect::fromLTWH(0, 0, 30, 60)},
        LayoutRow{.style = "h-40",
                  .place = {.bendHeight = true},
                  .childSize = {30, 20},
                  .expectedChild = Rect::fromLTWH(0, 0, 30, 40)},
        LayoutRow{.style = "h-40 overflow-hidden",
                  .place = {.bendHeight = true},
                  .childSize = {30, 60},
                  .expectedChild = Rect::fromLTWH(0, 0, 30, 40)},
        LayoutRow{.style = "h-40", .childSize = {30, 60}, .expectedChild = Rect::fromLTWH(0, 0, 30, 40)},
        LayoutRow{.style = "size-48",
                  .place = {.bendHeight = true},
                  .childSize = {30, 60},
                  .expectedChild = Rect::fromLTWH(0, 0, 48, 48)},
        // Numbers that are not finite count as absent.
        LayoutRow{.style = "w-NaN h-Infinity size-1e999 min-w-NaN max-h-1e999 aspect-NaN/1",
                  .expectedChild = Rect::fromLTWH(0, 0, 30, 30)},
        LayoutRow{.style = "w-1/0 h-0/0", .expectedChild = Rect::fromLTWH(0, 0, 30, 30)}));

// ---- the families' layers in the container's order ---------------------------------------------

TEST(StyleContainerTest, PaddingAndMarginsSitInsideAndOutsideTheBox) {
    HeadlessHost host({400, 400});
    auto key = toolkit::makeKey("child");
    auto outer = toolkit::makeKey("outer");
    host.pumpWidget(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child = toolkit::KeyedSubtree::make(
             outer, styled("p-4 m-2 w-40 mt--20", toolkit::SizedBox::make({.key = key, .width = 10, .height = 10})))}));
    // The fixed width holds the left and right margins too: 2 + 40 + 2.
    EXPECT_EQ(boxOf(host, outer)->size().width, 44);
    auto found = toolkit::find::byKey(host, key);
    ASSERT_EQ(found.size(), 1u);
    // A negative margin counts as 0: the content starts at margin + padding on the left, padding on top.
    EXPECT_EQ(found.front().rect.left, 6);
    EXPECT_EQ(found.front().rect.top, 4);
}

TEST(StyleContainerTest, MarginsStayOutsideTheTransforms) {
    HeadlessHost host({400, 400});
    host.pumpWidget(styled("mt-4 rotate-10", toolkit::SizedBox::make({.width = 10, .height = 10})));
    auto kinds = only(chain(host), {"Padding", "Transform"});
    ASSERT_FALSE(kinds.empty()) << host.dumpRenderTree();
    EXPECT_EQ(kinds.front(), "Padding") << host.dumpRenderTree();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "Transform"), kinds.end()) << host.dumpRenderTree();
}

TEST(StyleContainerTest, AStyledRunOfTextStaysOneTextControl) {
    HeadlessHost host({400, 400});
    host.pumpWidget(styled("text-lg font-bold", toolkit::Text::make({.text = "Hello"})));
    EXPECT_EQ(chain(host), (std::vector<std::string>{"Paragraph"})) << host.dumpRenderTree();
    // The shortcut does not test the size limits: they have no effect on such an element.
    host.pumpWidget(styled("text-lg min-w-100", toolkit::Text::make({.text = "Hello"})));
    EXPECT_EQ(chain(host), (std::vector<std::string>{"Paragraph"})) << host.dumpRenderTree();
    // A box is more than a run of text.
    host.pumpWidget(styled("text-lg p-2", toolkit::Text::make({.text = "Hello"})));
    EXPECT_GT(chain(host).size(), 1u);
}

TEST(StyleContainerTest, TextOnABackgroundTakesTheAutomaticColour) {
    struct Row {
        const char* style;
        toolkit::Color expected;
    };
    for (Row row : {Row{"bg-white p-1", toolkit::Color(0xFF212121)}, Row{"bg-blue-900 p-1", toolkit::Color(0xFFFFFFFF)},
                    Row{"bg-blue-900 text-red-500 p-1", *ColorManager::getColorOrNull("red-500")}}) {
        HeadlessHost host({300, 300});
        host.pumpWidget(styled(row.style, toolkit::Text::make({.text = "Hello"})));
        auto found = host.findRenderObjects([](const toolkit::RenderBox& box) {
            return dynamic_cast<const toolkit::RenderParagraph*>(&box) != nullptr;
        });
        ASSERT_EQ(found.size(), 1u) << row.style;
        EXPECT_EQ(static_cast<toolkit::RenderParagraph*>(found.front())->text().style().color, row.expected)
            << row.style;
    }
}

TEST(StyleContainerTest, AnOpacityBelowOneIsALayer) {
    for (const char* style : {"opacity-50", "opacity-0.5"}) {
        HeadlessHost host({200, 200});
        host.pumpWidget(styled(style, toolkit::SizedBox::make({.width = 20, .height = 20})));
        auto layers = host.findRenderObjects(
            [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderOpacity*>(&box) != nullptr; });
        ASSERT_EQ(layers.size(), 1u) << style;
        EXPECT_DOUBLE_EQ(static_cast<toolkit::RenderOpacity*>(layers.front())->opacity(), 0.5) << style;
    }
}

// ---- faults -------------------------------------------------------------------------------------

TEST(StyleContainerTest, NumbersThatAreNotFiniteNeverReachLayoutOrPaint) {
    const std::string style =
        "rotate-1e999 scale-NaN offset-x-1e999 offset-y-Infinity shadow shadow-blur-1e999 shadow-x-NaN "
        "shadow-spread-Infinity shadow-angle-1e999 rounded-99999999999999999999 border-99999999999999999999 "
        "outline-1e999 outline-offset-99999999999999 blur-1e999 dim-NaN opacity-NaN bg-opacity-NaN bg-red "
        "glass-1e999 font-size-1e999 line-height-NaN tracking-1e999 lines-99999999999999 p-1e999 m-NaN "
        "w-99999999999 h-1e999 min-h-Infinity max-w-1e999 aspect-1e300/1e-300 clip-rounded-1e999 transition-1e999";
    HeadlessHost host({300, 300});
    auto key = toolkit::makeKey("outer");
    host.pumpWidget(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child = toolkit::KeyedSubtree::make(key, styled(style, toolkit::Text::make({.text = "x"})))}));
    host.pump(std::chrono::milliseconds(100));
    host.renderToImage();
    for (auto* box : host.findRenderObjects([](const toolkit::RenderBox&) { return true; })) {
        EXPECT_TRUE(std::isfinite(box->size().width) && std::isfinite(box->size().height)) << box->debugName();
        EXPECT_LE(box->size().width, 300) << box->debugName();
    }
}

TEST(StyleContainerTest, OpacityAboveOneMakesNoLayer) {
    for (const char* style : {"opacity-150", "opacity-1.5", "opacity-1e999", "opacity-NaN"}) {
        HeadlessHost host({200, 200});
        host.pumpWidget(styled(style, toolkit::SizedBox::make({.width = 20, .height = 20})));
        auto layers = host.findRenderObjects(
            [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderOpacity*>(&box) != nullptr; });
        EXPECT_TRUE(layers.empty()) << style;
    }
}

TEST(StyleContainerTest, OpacityLayersStayWithinZeroToOne) {
    HeadlessHost host({200, 200});
    host.pumpWidget(styled("opacity--0.5", toolkit::SizedBox::make({.width = 20, .height = 20})));
    for (auto* box : host.findRenderObjects([](const toolkit::RenderBox& box) {
             return dynamic_cast<const toolkit::RenderOpacity*>(&box) != nullptr;
         })) {
        double opacity = static_cast<toolkit::RenderOpacity*>(box)->opacity();
        EXPECT_GE(opacity, 0);
        EXPECT_LE(opacity, 1);
    }
}

TEST(StyleContainerTest, HiddenIsAnEmptyBoxAndMakesNoRequest) {
    HeadlessHost host({200, 200});
    auto top = std::make_shared<BleedCounter>(0);
    host.pumpWidget(EdgeBleed::make(
        top, nullptr, styled("hidden bleed-top p-4", toolkit::SizedBox::make({.width = 20, .height = 20}))));
    host.pump();
    EXPECT_EQ(top->value(), 0);
    EXPECT_TRUE(toolkit::find::byType<TopBleedRequest>(host).empty());
}

// ---- bleeding -------------------------------------------------------------------------------------

TEST(EdgeBleedTest, RequestsAreCountedFromTheFrameAfterMountToTheFrameAfterRemoval) {
    HeadlessHost host({200, 400});
    auto top = std::make_shared<BleedCounter>(0);
    auto bottom = std::make_shared<BleedCounter>(0);
    auto page = [&](std::vector<std::string> styles) {
        toolkit::WidgetList children;
        for (auto& style : styles)
            children.push_back(styled(style, toolkit::SizedBox::make({.width = 10, .height = 10})));
        return EdgeBleed::make(top, bottom, BodyInsets::make(24, 16, toolkit::Column::make({.children = children})));
    };
    host.pumpWidget(page({"bleed-top", "bleed-top bleed-bottom", "p-2"}));
    host.pump();
    EXPECT_EQ(top->value(), 2);
    EXPECT_EQ(bottom->value(), 1);
    host.pumpWidget(page({"p-2"}));
    host.pump();
    EXPECT_EQ(top->value(), 0);
    EXPECT_EQ(bottom->value(), 0);
}

TEST(EdgeBleedTest, ARequestOutlivingItsCounterLeavesItAlone) {
    HeadlessHost host({200, 400});
    auto top = std::make_shared<BleedCounter>(0);
    std::weak_ptr<BleedCounter> watch = top;
    host.pumpWidget(EdgeBleed::make(top, nullptr, styled("bleed-top", toolkit::SizedBox::shrink())));
    host.pump();
    ASSERT_EQ(top->value(), 1);
    // The scope and its counter go in the same frame as the requesting element; the request's
    // end-of-frame release must find the counter gone rather than touch freed memory.
    top.reset();
    host.pumpWidget(toolkit::SizedBox::shrink());
    host.pump();
    EXPECT_TRUE(watch.expired());
}

TEST(EdgeBleedTest, TheInsetPadsTheTopAndIsPublishedInside) {
    HeadlessHost host({200, 400});
    auto key = toolkit::makeKey("child");
    double published = -1;
    auto probe = toolkit::Builder::make([&](toolkit::BuildContext& context) {
        published = BleedInset::topOf(context);
        return toolkit::SizedBox::make({.key = key, .width = 10, .height = 10});
    });
    auto outer = toolkit::makeKey("outer");
    host.pumpWidget(BodyInsets::make(
        24, 0,
        toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(),
                              .child = toolkit::KeyedSubtree::make(outer, styled("bleed-top h-50", probe))})));
    EXPECT_EQ(published, 24);
    // The inset is added to the height (and to the top padding of the box).
    auto* box = boxOf(host, outer);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size().height, 74);
}

// ---- layout objects -----------------------------------------------------------------------------

TEST(ContainAspectRatioTest, WithoutABoundedAxisTakesTheChildsIntrinsicSize) {
    RenderContainAspectRatio box(2);
    box.setChild(std::make_unique<toolkit::RenderConstrainedBox>(toolkit::BoxConstraints::tightFor(80, 10)));
    box.layout(toolkit::BoxConstraints(), toolkit::ParentUsesSize::yes);
    EXPECT_EQ(box.size(), (Size{80, 40}));
    EXPECT_EQ(box.child()->size(), (Size{80, 40}));

    RenderContainAspectRatio empty(2);
    empty.layout(toolkit::BoxConstraints(), toolkit::ParentUsesSize::yes);
    EXPECT_EQ(empty.size(), (Size{0, 0}));
}

TEST(ContainAspectRatioTest, TakesAnUnboundedAxisFromTheNearestBoundedAncestor) {
    HeadlessHost host({300, 400});
    auto key = toolkit::makeKey("ratio");
    // A row gives its children an unbounded width; the view above it bounds it at 300.
    host.pumpWidget(toolkit::Row::make(
        {.children = {toolkit::KeyedSubtree::make(
             key, ContainAspectRatio::make({.aspectRatio = 3, .child = toolkit::SizedBox::shrink()}))}}));
    auto* box = boxOf(host, key);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), (Size{300, 100}));
}

TEST(SafeFractionTest, AnUnboundedAxisKeepsTheChildsSizeAndWarnsOnce) {
    RyxWarnings::setEnabled(true);
    RenderSafeFraction::resetWarnedForTesting();
    HeadlessHost host({300, 400});
    auto key = toolkit::makeKey("child");
    host.pumpWidget(toolkit::Row::make(
        {.children = {styled("w-1/2", toolkit::SizedBox::make({.key = key, .width = 40, .height = 10}))}}));
    auto found = toolkit::find::byKey(host, key);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().rect.width(), 40);
    // A height fraction in a column (unbounded height) later gives no second warning.
    host.pumpWidget(
        toolkit::Column::make({.children = {styled("h-1/2", toolkit::SizedBox::make({.width = 40, .height = 10}))}}));
    EXPECT_EQ(RyxWarnings::list(), (std::vector<RyxWarning>{{"style", RenderSafeFraction::kWidthWarning}}));
}

TEST(BendHeightTest, GrowsForTallerContentUpToTheCapInAnUnboundedHeight) {
    struct Row {
        toolkit::BoxConstraints childWants; ///< the child's own extra constraints
        double expectedHeight;
    };
    const Row rows[] = {
        {toolkit::BoxConstraints::tightFor(std::nullopt, 100), 100}, // taller content bends the height
        {toolkit::BoxConstraints::tightFor(std::nullopt, 10), 40},   // shorter content stays at the height
        {toolkit::BoxConstraints::expand(), 40},                     // all it is offered: held at the height
        {toolkit::BoxConstraints::tightFor(std::nullopt, 5000), 40}, // past the cap: held at the height
    };
    for (const Row& row : rows) {
        RenderBendHeight box(40, 1600);
        box.setChild(std::make_unique<toolkit::RenderConstrainedBox>(row.childWants));
        box.layout(toolkit::BoxConstraints(0, 300, 0, toolkit::kInfinity), toolkit::ParentUsesSize::yes);
        EXPECT_EQ(box.size().height, row.expectedHeight) << row.childWants.toString();
        EXPECT_EQ(box.getMinIntrinsicHeight(300), 40);
    }
}

TEST(BlockWidthTest, FillsTheLineUnlessItHugs) {
    struct Row {
        bool hug;
        double expected;
    };
    for (Row row : {Row{false, 300}, Row{true, 40}}) {
        HeadlessHost host({300, 400});
        auto key = toolkit::makeKey("block");
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = ShrinkWrapScope::make(
                 row.hug, toolkit::KeyedSubtree::make(key, BlockWidth::make({.child = toolkit::SizedBox::make(
                                                                                 {.width = 40, .height = 10})})))}));
        auto* box = boxOf(host, key);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->size().width, row.expected) << row.hug;
    }
    RenderBlockWidth empty(false);
    empty.layout(toolkit::BoxConstraints(0, toolkit::kInfinity, 0, 100), toolkit::ParentUsesSize::yes);
    EXPECT_EQ(empty.size(), (Size{0, 0}));
}

TEST(MinContentWidthTest, LaysTextOutAsNarrowAsItsLongestWord) {
    HeadlessHost host({400, 400});
    auto key = toolkit::makeKey("text");
    auto text = [&] { return toolkit::Text::make({.key = key, .text = "one two three four five"}); };
    host.pumpWidget(toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(), .child = text()}));
    const double oneLine = toolkit::find::byKey(host, key).front().rect.width();
    const double lineHeight = toolkit::find::byKey(host, key).front().rect.height();
    host.pumpWidget(
        toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(), .child = styled("w-min", text())}));
    const Rect narrow = toolkit::find::byKey(host, key).front().rect;
    EXPECT_LT(narrow.width(), oneLine * 0.6);
    EXPECT_GE(narrow.height(), 2.5 * lineHeight);
}

} // namespace
} // namespace talvoapps
