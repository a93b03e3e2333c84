/*
 * Drives popup menus, a menu bar and tooltips through a headless host with taps, hovers and keys,
 * then looks at the texts, rectangles and pixels that result. Each test mounts a small page, opens
 * the popup from it and lets the host settle, since a popup's parts can be found only once frames
 * have been pumped. Callbacks write into locals of the test, which are compared after the last
 * input. Much of the geometry rests on the page being aligned to the top left corner of the
 * window.
 */
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

WidgetPtr menuBox(const std::string& name, double w, double h) {
    return SizedBox::make(
        {.key = makeKey(name), .width = w, .height = h, .child = ColoredBox::make({.color = Color(0xFF336699)})});
}

struct MenusFixture : ::testing::Test {
    // The navigator is what menus are pushed onto as routes. Aligning the page to the top left
    // puts its box at (0, 0), so tests can use plain coordinates.
    void pumpHome(WidgetPtr home) {
        host.pumpWidget(Navigator::make({.home = Align::make({.alignment = Alignment::topLeft(), .child = home})}));
    }
    // Takes the last match. A missing text fails the test and gives a point outside the window, so
    // the input that follows hits nothing and the test can go on.
    Offset centerOfText(const std::string& text) {
        auto found = find::text(host, text);
        EXPECT_FALSE(found.empty()) << text;
        return found.empty() ? Offset{-1, -1} : found.back().rect.center();
    }
    HeadlessHost host{{800, 600}};
};

// `selected` is what must have been reported after all taps, or nothing if no item was chosen.
// `stillOpen` says whether the menu survives them; if so, the test goes on to cancel it.
struct MenuCase {
    std::vector<std::string> taps; // item labels, in order
    std::optional<std::string> selected;
    bool stillOpen;
};

class MenuTest : public MenusFixture, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTest, ChoosesEnabledItemsOnlyAndOpensSubmenus) {
    pumpHome(menuBox("button", 100, 30));
    // The button's element serves as the context from which the menu is opened and its anchor
    // measured.
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    std::optional<std::string> selected;
    int canceled = 0;
    auto route = showMenu(
        button, {
                    .anchor = globalRectOf(button),
                    .items = {MenuItem{.label = "Copy", .value = "copy", .shortcut = "Ctrl+C"},
                              MenuItem{.label = "Paste", .value = "paste", .enabled = false},
                              MenuItem{.label = "Wrap", .value = "wrap", .checked = true},
                              MenuItem{.label = "Other", .value = "other", .checked = false}, MenuItem::divider(),
                              MenuItem{.label = "More", .submenu = {MenuItem{.label = "Deep", .value = "deep"}}}},
                    .onSelected = [&](const std::string& v) { selected = v; },
                    .onCanceled = [&] { ++canceled; },
                });
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_GE(find::text(host, "Copy").back().rect.top, 30); // below the anchor
    // Of the two items with a `checked` value, only the one set to true draws a tick.
    EXPECT_EQ(find::text(host, "✓").size(), 1u);
    // The submenu's items are not in the tree until it is opened.
    EXPECT_TRUE(find::text(host, "Deep").empty());
    for (const auto& label : GetParam().taps) {
        // The label is looked up anew for each tap, because "Deep" exists only after "More" has
        // been tapped and has settled.
        host.tapAt(centerOfText(label));
        ASSERT_TRUE(host.pumpAndSettle().ok());
    }
    EXPECT_EQ(selected, GetParam().selected);
    EXPECT_EQ(route->isActive(), GetParam().stillOpen);
    // Choosing an item must not count as cancelling, and neither must a tap that leaves the menu
    // open.
    EXPECT_EQ(canceled, 0);
    if (GetParam().stillOpen) {
        // Reached by the "Paste" and lone "More" cases. The point is far from the panel in the top
        // left corner.
        host.tapAt({700, 500}); // outside: cancels
        ASSERT_TRUE(host.pumpAndSettle().ok());
        EXPECT_FALSE(route->isActive());
        EXPECT_EQ(canceled, 1);
        EXPECT_EQ(selected, std::nullopt);
    }
}

// A disabled item neither chooses nor closes. An item with a submenu only opens it. An item inside
// the submenu reports through the top menu's callback and closes the whole menu.
INSTANTIATE_TEST_SUITE_P(Items, MenuTest,
                         ::testing::Values(MenuCase{{"Copy"}, "copy", false}, MenuCase{{"Paste"}, std::nullopt, true},
                                           MenuCase{{"More"}, std::nullopt, true},
                                           MenuCase{{"More", "Deep"}, "deep", false}));

struct MenuKeysCase {
    std::vector<LogicalKeyboardKey> keys;
    std::optional<std::string> selected;
    bool canceled;
};

class MenuKeysTest : public MenusFixture, public ::testing::WithParamInterface<MenuKeysCase> {};

// Starts with no item highlighted, which is why one arrow down chooses the first item and one
// arrow up reaches the last.
TEST_P(MenuKeysTest, ArrowsMoveOverEnabledItemsAndEnterChooses) {
    pumpHome(menuBox("button", 100, 30));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    std::optional<std::string> selected;
    bool canceled = false;
    showMenu(button, {.anchor = globalRectOf(button),
                      .items = {MenuItem{.label = "Copy", .value = "copy"},
                                MenuItem{.label = "Paste", .value = "paste", .enabled = false}, MenuItem::divider(),
                                MenuItem{.label = "Wrap", .value = "wrap"},
                                MenuItem{.label = "More",
                                         .submenu = {MenuItem{.label = "Deep", .value = "deep"},
                                                     MenuItem{.label = "Deeper", .value = "deeper"}}}},
                      .onSelected = [&](const std::string& v) { selected = v; },
                      .onCanceled = [&] { canceled = true; }});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // Settling after each key lets a submenu open or close before the next key is sent.
    for (auto key : GetParam().keys) {
        host.sendKeyEvent(KeyEvent{.logicalKey = key});
        ASSERT_TRUE(host.pumpAndSettle().ok());
    }
    EXPECT_EQ(selected, GetParam().selected);
    EXPECT_EQ(canceled, GetParam().canceled);
}

using K = LogicalKeyboardKey;
// Two arrows down go from "Copy" to "Wrap", past the disabled "Paste" and the divider. Up goes to
// "More"; right then opens its submenu with "Deep" highlighted, so one down reaches "Deeper". Left
// returns to "More", from where up is "Wrap", and space chooses just as enter does. Escape cancels
// even with an item highlighted.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeysTest,
    ::testing::Values(MenuKeysCase{{K::arrowDown, K::enter}, "copy", false},
                      MenuKeysCase{{K::arrowDown, K::arrowDown, K::enter}, "wrap", false},
                      MenuKeysCase{{K::arrowUp, K::arrowRight, K::arrowDown, K::enter}, "deeper", false},
                      MenuKeysCase{{K::arrowUp, K::arrowRight, K::arrowLeft, K::arrowUp, K::space}, "wrap", false},
                      MenuKeysCase{{K::arrowDown, K::escape}, std::nullopt, true}));

TEST_F(MenusFixture, MenuItemCarriesItsLeadingAndTrailingControlsAndItsOwnHeight) {
    pumpHome(menuBox("button", 100, 30));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    std::optional<std::string> selected;
    showMenu(button, {.anchor = globalRectOf(button),
                      .items = {MenuItem{.label = "Tall",
                                         .value = "tall",
                                         .leading = menuBox("lead", 18, 18),
                                         .trailing = menuBox("trail", 14, 14),
                                         .fontWeight = FontWeight::w700,
                                         .height = 40},
                                MenuItem{.label = "Plain", .value = "plain"}},
                      .onSelected = [&](const std::string& v) { selected = v; },
                      .width = 200});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    const Rect lead = find::byKey(host, makeKey("lead")).front().rect;
    const Rect trail = find::byKey(host, makeKey("trail")).front().rect;
    const Rect tall = find::text(host, "Tall").back().rect;
    // The leading control comes before the label and does not overlap it.
    EXPECT_LE(lead.right, tall.left);
    EXPECT_NEAR(trail.right, 200 - 12, 1); // at the end, inside the item's padding
    // Centres of neighbouring rows lie half of each height apart: (40 + 28) / 2 = 34, where 28 is
    // the height of an item that sets none.
    EXPECT_NEAR(find::text(host, "Plain").back().rect.center().dy - tall.center().dy, (40 + 28) / 2.0, 1);
    // A plain box used as leading control does not swallow the tap; it chooses the item.
    host.tapAt(lead.center());
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(selected, "tall");
}

TEST_F(MenusFixture, AMenuLabelTooLongForItsItemEndsWithAnEllipsis) {
    pumpHome(menuBox("button", 100, 30));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    const std::string label = "A label far too long to fit in a narrow menu item";
    // Width and maximum width are equal, so the panel cannot widen to fit the label as it
    // otherwise would.
    showMenu(button, {.anchor = globalRectOf(button),
                      .items = {MenuItem{.label = label, .value = "x"}},
                      .width = 120,
                      .maxWidth = 120});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    const FoundWidget found = find::text(host, label).back();
    EXPECT_LE(found.rect.right, 120);
    auto* paragraph = dynamic_cast<RenderParagraph*>(found.box);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->overflow(), TextOverflow::ellipsis);
    // The overflow setting alone would also hold for a label that fits; this shows that the text
    // really was cut.
    EXPECT_TRUE(paragraph->didExceedMaxLines());
}

// A menu carrying its own look paints its panel in it, whatever theme is above the navigator:
// the panel's colour inside, the back showing through its rounded corner, a shadow below it.
TEST_F(MenusFixture, AMenuOfItsOwnLookHasItsPanelCornersAndShadow) {
    // The green panel of the surrounding theme differs from the look passed to the menu, so a menu
    // that took the wrong one would fail the first colour check. The white page shows up both the
    // corner and the shadow.
    host.pumpWidget(MenuTheme::make(
        {.data = {.panel = Color(0xFF00FF00)},
         .child = ColoredBox::make(
             {.color = Color(0xFFFFFFFF),
              .child = Navigator::make(
                  {.home = Align::make({.alignment = Alignment::topLeft(), .child = menuBox("button", 100, 30)})})})}));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    const MenuThemeData look{.panel = Color(0xFF202020),
                             .border = Color(0xFF808080),
                             .radius = 8,
                             .shadows = {BoxShadow{.color = Color(0xFF000000), .offset = {0, 4}, .blurRadius = 6}}};
    // An anchor without size puts the panel's top left corner at (100, 100), which the sampled
    // points below rely on.
    showMenu(button, {.anchor = Rect::fromLTWH(100, 100, 0, 0),
                      .items = {MenuItem{.label = "One", .value = "1"}, MenuItem{.label = "Two", .value = "2"}},
                      .width = 200,
                      .theme = look});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    const Image image = host.renderToImage();
    EXPECT_EQ(image.colorAt(200, 120), Color(0xFF202020)) << "the panel";
    // This pixel is inside the panel's rectangle but outside its 8 px rounding, so the white page
    // shows through.
    EXPECT_GT(image.colorAt(100, 100).red(), 0xC0) << "the corner cut away (a little shadow shows there)";
    // Two items of 28 between paddings of 4 make 64, so the panel ends at y = 164. The sample at
    // 166 lies in the shadow, which is moved down by 4; the one at 194 lies beyond its blur.
    const double height = 4 + 28 * 2 + 4;
    const Color below = image.colorAt(200, static_cast<int>(100 + height + 2));
    EXPECT_LT(below.red(), 0xF0) << "the shadow under the panel";
    EXPECT_EQ(image.colorAt(200, static_cast<int>(100 + height + 30)), Color(0xFFFFFFFF)) << "and nothing further";
}

// A panel widens to its longest entry and its shortcut, so no label is cut at its least width.
TEST_F(MenusFixture, APanelWidensToShowItsLongestEntryWhole) {
    pumpHome(menuBox("button", 100, 30));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    const std::string label = "Download Updates in the Background";
    // Without a maximum, the width of 120 is only the least the panel may have.
    showMenu(button, {.anchor = globalRectOf(button),
                      .items = {MenuItem{.label = label, .value = "x"},
                                MenuItem{.label = "Comment / Uncomment", .value = "c", .shortcut = "Ctrl+/"}},
                      .width = 120});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // Both labels must fit: one is the longest by itself, the other shares its row with a
    // shortcut.
    for (const std::string& text : {label, std::string("Comment / Uncomment")}) {
        auto* paragraph = dynamic_cast<RenderParagraph*>(find::text(host, text).back().box);
        ASSERT_NE(paragraph, nullptr) << text;
        EXPECT_FALSE(paragraph->hasVisualOverflow()) << text;
    }
    // At least 24 px stay free between a label and its shortcut, with half a pixel allowed for
    // rounding.
    EXPECT_LE(find::text(host, "Comment / Uncomment").back().rect.right + 24,
              find::text(host, "Ctrl+/").back().rect.left + 0.5);
}

TEST_F(MenusFixture, MenuSubmenuOpensOnHoverBesideItsItem) {
    pumpHome(menuBox("button", 100, 30));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    showMenu(button, {.anchor = globalRectOf(button),
                      .items = {MenuItem{.label = "Open"},
                                MenuItem{.label = "Recent", .submenu = {MenuItem{.label = "a.ryx", .value = "a"}}}}});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // No tap is sent: hovering alone opens the submenu, and one frame is enough to build it.
    host.hoverAt(centerOfText("Recent"));
    host.pumpFrame();
    auto sub = find::text(host, "a.ryx");
    ASSERT_FALSE(sub.empty());
    EXPECT_GE(sub.back().rect.left, 220);
    // The submenu's first row is level with the item that opened it.
    EXPECT_NEAR(sub.back().rect.center().dy, centerOfText("Recent").dy, 1);
    // Moving to a neighbour that has no submenu closes the open one.
    host.hoverAt(centerOfText("Open"));
    host.pumpFrame();
    EXPECT_TRUE(find::text(host, "a.ryx").empty());
}

TEST_F(MenusFixture, MenuBarDropsItsMenusDownAndRunsTheChosenItem) {
    // Items in the bar carry their own callbacks, so a choice is counted here and not reported as
    // a value.
    int opened = 0;
    pumpHome(SizedBox::make(
        {.width = 800,
         .child = MenuBar::make(
             {.menus = {
                  {"File", {MenuItem{.label = "Open Folder…", .shortcut = "Ctrl+O", .onSelected = [&] { ++opened; }}}},
                  {"Edit", {MenuItem{.label = "Undo", .enabled = false}}},
              }})}));
    // Measured before the menu opens, to compare the drop-down's position with its title.
    Rect edit = find::text(host, "Edit").back().rect;
    host.tapAt(edit.center());
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // A disabled item is still listed.
    ASSERT_FALSE(find::text(host, "Undo").empty());
    EXPECT_GE(find::text(host, "Undo").back().rect.top, 28);
    EXPECT_GE(find::text(host, "Undo").back().rect.left, edit.left - 12);
    // Closes the "Edit" menu first, so that the next tap goes to the bar and not to an open menu.
    host.tapAt({700, 500});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    host.tapAt(centerOfText("File"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // The shortcut is shown beside the label; this bar menu is opened only to display it and then
    // choose its item.
    EXPECT_FALSE(find::text(host, "Ctrl+O").empty());
    host.tapAt(centerOfText("Open Folder…"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(opened, 1);
    // Choosing the item also closes the menu.
    EXPECT_TRUE(find::text(host, "Open Folder…").empty());
}

TEST_F(MenusFixture, TooltipShowsAfterItsHoverDelayAndGoesOnExit) {
    // With 50 of padding round a 40 px box, the target covers 50 to 90 on both axes and (70, 70)
    // is its centre.
    pumpHome(Padding::make(
        {.padding = EdgeInsets::all(50),
         .child = Tooltip::make({.message = "Save file", .waitDuration = 500ms, .child = menuBox("target", 40, 40)})}));
    host.hoverAt({70, 70});
    // 400 ms is short of the 500 ms delay; the 150 ms that follow bring the total to 550 ms and
    // pass it.
    host.pump(400ms);
    EXPECT_TRUE(find::text(host, "Save file").empty());
    host.pump(150ms);
    // One more frame, so that the tip asked for when the delay ran out is built and laid out.
    host.pumpFrame();
    auto tip = find::text(host, "Save file");
    ASSERT_FALSE(tip.empty());
    // The target ends at y = 90, so the tip's text starts at least 4 px below it.
    EXPECT_GE(tip.back().rect.top, 94);
    EXPECT_NEAR(tip.back().rect.left, 58, 1); // the padding inside the tip
    host.hoverAt({500, 500});
    host.pumpFrame();
    EXPECT_TRUE(find::text(host, "Save file").empty());
    // A new hover starts the delay from zero. Had leaving not called it off, the second that
    // follows would have been more than enough for the tip to appear.
    host.hoverAt({70, 70});
    host.pump(200ms);
    host.hoverAt({500, 500}); // left before the delay: never shows
    host.pump(1s);
    EXPECT_TRUE(find::text(host, "Save file").empty());
}

} // namespace
} // namespace toolkit
