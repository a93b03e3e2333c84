/*
 * Mounts list tiles and bottom navigation entries in a headless host and checks the resulting
 * widgets, rectangles, colours and pixels. Builders take a tag's attributes and return a callable
 * that takes the built children; the fixture's helpers wrap its result in a theme and a fixed-size
 * box, pump it, and then search the mounted tree. The host lives for a whole test, so a second
 * pump updates the tree already there. Picture hooks, document source, base path and tag registry
 * are static state outside the host, so tests that touch them depend on call order. The last test
 * takes the same tags through the document processor instead of calling builders directly.
 */
#include "talvoapps/src/tags/builders/tile_builders.h"

#include "base/task.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/tags/builders/box_layouts.h"
#include "talvoapps/src/tags/builders/carousel_builders.h"
#include "talvoapps/src/tags/builders/countdown_builders.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace talvoapps {
namespace {

using namespace toolkit;

// Shared by the list tile and navigation item suites through aliases. Pump with show, tile or
// navItem first, then query; the finders see only what the last pump mounted.
class TileFixture : public ::testing::Test {
protected:
    // A hook can capture a test's locals by reference, as the networkPicture one does with its
    // string, so hooks must be gone before the next test draws a picture.
    void TearDown() override { NavItemServices::resetHooks(); }
    // Align loosens the host's 400 by 400 constraints so the box can really be 360 wide, and pins
    // it at the origin. Position checks such as left above 300 or below 20 rely on both.
    void show(WidgetPtr child) {
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make({.alignment = Alignment::topLeft(),
                                  .child = SizedBox::make({.width = 360, .child = std::move(child)})}),
        }));
    }
    // Each string becomes one Text child in the given order, so a test can find a child's slot by
    // looking up its text.
    void tile(TagAttributes attributes, std::vector<std::string> children = {}) {
        WidgetList built;
        for (const std::string& text : children) built.push_back(Text::plain(text));
        show(LayoutBuilders::buildListTile(TagData::element("list-tile", std::move(attributes)), 0, 1,
                                           {})(std::move(built)));
    }
    // The index is passed on to the builder, where it ends up in the pill's key, for example
    // nav-pill-2. The 90 by 80 box stands for one slot of a bar.
    void navItem(TagAttributes attributes, int index = 0) {
        auto record = TagData::element("bottom-nav-item", std::move(attributes));
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make({.alignment = Alignment::topLeft(),
                                  .child = SizedBox::make(
                                      {.width = 90,
                                       .height = 80,
                                       .child = LayoutBuilders::buildCustomBottomNavItem(record, index, 3, {})({})})}),
        }));
    }
    // Expects exactly one match, so a bare call is itself a check that the text appears once. With
    // no match it records a failure and returns an empty Rect, which lets the test go on.
    Rect rectOf(const std::string& text) {
        auto found = find::text(host, text);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? Rect{} : found.front().rect;
    }
    // Returns raw pointers that own nothing, in the order the finder yields them. Fetch them again
    // after each pumpWidget.
    std::vector<const SymbolIcon*> icons() {
        std::vector<const SymbolIcon*> result;
        for (const FoundWidget& found : find::byType<SymbolIcon>(host))
            result.push_back(&static_cast<const SymbolIcon&>(found.widget()));
        return result;
    }
    // Gives a copy of the arguments, or nullopt unless exactly one toggle is mounted, so a false
    // result covers both none and several.
    std::optional<TileToggleArgs> toggle() {
        auto found = find::byType<TileToggle>(host);
        if (found.size() != 1) return std::nullopt;
        return static_cast<const TileToggle&>(found.front().widget()).args;
    }
    // The extra pump builds the frame in which the new state becomes visible. The ASSERT leaves
    // only this helper, not the calling test.
    void tapToggle() {
        auto found = find::byType<TileToggle>(host);
        ASSERT_EQ(found.size(), 1u);
        host.tapAt(found.front().rect.center());
        host.pump();
    }
    // Compares the widget's own text argument and returns the last match, or null when there is
    // none, so callers assert on the pointer before reading its style.
    const Text* textWidget(const std::string& text) {
        const Text* match = nullptr;
        for (const FoundWidget& found : find::byType<Text>(host))
            if (static_cast<const Text&>(found.widget()).args.text == text)
                match = &static_cast<const Text&>(found.widget());
        return match;
    }

    // Widget state survives from one pump to the next within a test. The toggle test uses this to
    // prove a value is kept, and pumps an empty box when it needs a fresh start.
    HeadlessHost host{{400, 400}};
};

using ListTileBuilder = TileFixture;

TEST_F(ListTileBuilder, PlainRowWithLabelSubtitleAndIcon) {
    tile({{"label", "Wi-Fi"}, {"subtitle", "Connected"}, {"icon", "wifi"}});
    Rect title = rectOf("Wi-Fi");
    Rect subtitle = rectOf("Connected");
    // The added 1 tolerates line boxes that touch or overlap by less than a pixel.
    EXPECT_LT(title.bottom, subtitle.top + 1);
    ASSERT_EQ(icons().size(), 1u);
    EXPECT_EQ(icons()[0]->args.glyph, IconManager::glyphOf("wifi", IconStyle::rounded));
    EXPECT_LT(find::byType<SymbolIcon>(host).front().rect.right, title.left);
    EXPECT_FALSE(toggle());
}

// Without a label the first child is the title, the last of several is the trailing control, and
// the rest stack below. A, B, C, D gives title A, trailing D, and B then C underneath; a single
// child is the title and leaves the trailing slot empty.
TEST_F(ListTileBuilder, UnlabelledChildrenFillTitleTrailingAndBelow) {
    struct Row {
        std::vector<std::string> children;
        std::string title;
        std::string trailing; // empty: none
        std::vector<std::string> below;
    };
    std::vector<Row> rows = {
        {{"A", "B", "C", "D"}, "A", "D", {"B", "C"}},
        {{"A", "B"}, "A", "B", {}},
        {{"A"}, "A", "", {}},
    };
    for (const Row& row : rows) {
        tile({}, row.children);
        Rect title = rectOf(row.title);
        if (!row.trailing.empty()) {
            Rect trailing = rectOf(row.trailing);
            // The row is 360 wide, so a left edge past 300 means the control sits at the right
            // end.
            EXPECT_GT(trailing.left, 300) << row.trailing;
            EXPECT_NEAR(trailing.center().dy, title.center().dy, 1);
        }
        // Moves down with each child, so the loop proves both that the children do not overlap and
        // that they keep their order.
        double last = title.bottom;
        for (const std::string& below : row.below) {
            Rect rect = rectOf(below);
            EXPECT_GE(rect.top, last) << below;
            EXPECT_LT(rect.left, 20) << below;
            last = rect.bottom;
        }
    }
}

// A label takes the title slot and a trailing icon takes the trailing slot, so both children go
// below. The single-match check in rectOf catches a child shown in two places.
TEST_F(ListTileBuilder, LabelledRowShowsChildrenBelowOnce) {
    tile({{"label", "Title"}, {"trailing", "chevron_right"}}, {"A", "B"});
    Rect title = rectOf("Title");
    EXPECT_GT(rectOf("A").top, title.bottom - 1);
    EXPECT_GT(rectOf("B").top, rectOf("A").bottom - 1);
    ASSERT_EQ(icons().size(), 1u);
    EXPECT_EQ(icons()[0]->args.glyph, IconManager::glyphOf("chevron_right", IconStyle::rounded));

    // Without a trailing icon the last child is the trailing control, shown only there.
    tile({{"label", "Title"}}, {"A", "B"});
    EXPECT_GT(rectOf("A").top, rectOf("Title").bottom - 1);
    EXPECT_GT(rectOf("B").left, 300);
}

// The checked or selected attribute sets only the starting value; after that the toggle holds its
// own state and taps change it.
TEST_F(ListTileBuilder, TogglesKeepTheirOwnState) {
    tile({{"type", "switch"}, {"checked", "true"}, {"label", "Dark"}});
    ASSERT_TRUE(toggle());
    EXPECT_EQ(toggle()->kind, TileToggleKind::toggleSwitch);
    EXPECT_TRUE(toggle()->on);
    tapToggle();
    EXPECT_FALSE(toggle()->on);
    tapToggle();
    EXPECT_TRUE(toggle()->on);

    // Pumping an empty box unmounts the toggle and drops its state. Without it the next tile could
    // inherit the previous value instead of reading its attributes.
    host.pumpWidget(SizedBox::make({}));
    tile({{"type", "checkbox"}, {"selected", "true"}}, {"Ticked"});
    EXPECT_EQ(toggle()->kind, TileToggleKind::checkbox);
    EXPECT_TRUE(toggle()->on);
    rectOf("Ticked");

    host.pumpWidget(SizedBox::make({}));
    tile({{"type", "radio"}, {"value", "x"}, {"label", "X"}});
    EXPECT_EQ(toggle()->kind, TileToggleKind::radio);
    EXPECT_FALSE(toggle()->on);
    // A radio goes from off to on, and a second tap leaves it on, where the switch above flips
    // back.
    tapToggle();
    EXPECT_TRUE(toggle()->on);
    tapToggle();
    EXPECT_TRUE(toggle()->on);

    // A rebuild with other attributes keeps the value.
    tile({{"type", "radio"}, {"value", "x"}, {"label", "X again"}});
    // This tile has no checked or selected attribute, so the true value can only come from state
    // kept across the rebuild.
    EXPECT_TRUE(toggle()->on);
}

TEST_F(ListTileBuilder, TypeIsCaseSensitiveAndColourTints) {
    // The capital S matches no toggle type, so the row is built as a plain one.
    tile({{"type", "Switch"}, {"label", "L"}});
    EXPECT_FALSE(toggle());

    Color red = ColorManager::getColor("red");
    tile({{"color", "red"}, {"icon", "home"}, {"trailing", "chevron_right"}, {"label", "L"}});
    ASSERT_EQ(icons().size(), 2u);
    // One colour attribute tints the leading and the trailing icon alike; on a toggle row it
    // becomes the active colour.
    for (const SymbolIcon* icon : icons()) EXPECT_EQ(icon->args.color, red);
    tile({{"type", "switch"}, {"color", "red"}, {"label", "L"}});
    ASSERT_TRUE(toggle());
    EXPECT_EQ(toggle()->activeColor, red);
}

using NavItemBuilder = TileFixture;

// Words prefixed with active: apply only while the entry is selected, and a separate active icon
// replaces the whole text.
TEST(NavIconText, ActiveWordsAndActiveIcon) {
    struct Row {
        std::string icon, activeIcon;
        bool selected;
        std::string expected;
    };
    // In the third row the plain words keep their order, extra spaces collapse, and the active
    // word moves to the end: home outlined fill. A blank active icon counts as unset, and an empty
    // icon stays empty even when an active icon is given.
    std::vector<Row> rows = {
        {"home active:fill", "", false, "home"},
        {"home active:fill", "", true, "home fill"},
        {"active:fill  home  outlined", "", true, "home outlined fill"},
        {"home", "house", true, "house"},
        {"home", "house", false, "home"},
        {"home", "   ", true, "home"},
        {"", "house", true, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LayoutBuilders::navIconText(row.icon, row.activeIcon, row.selected), row.expected)
            << row.icon << " | " << row.activeIcon;
}

TEST_F(NavItemBuilder, LabelOnlyEntryAnimatesColourAndWeight) {
    navItem({{"label", "Home"}, {"selected", "false"}});
    auto styles = find::byType<AnimatedDefaultTextStyle>(host);
    ASSERT_EQ(styles.size(), 1u);
    // This reference points into the widget found above, so its checks come before the next
    // navItem call replaces that widget.
    const auto& off = static_cast<const AnimatedDefaultTextStyle&>(styles.front().widget()).args;
    EXPECT_EQ(off.style.color, Color(0xFF9E9E9E));
    EXPECT_EQ(off.style.fontWeight, FontWeight::normal);
    EXPECT_EQ(off.style.fontSize, 12);

    // The colour is given as decimal digits: 4294198070 is 0xFFF44336.
    navItem({{"label", "Home"}, {"selected", "true"}, {"selected_color", "4294198070"}});
    styles = find::byType<AnimatedDefaultTextStyle>(host);
    ASSERT_EQ(styles.size(), 1u);
    const auto& on = static_cast<const AnimatedDefaultTextStyle&>(styles.front().widget()).args;
    EXPECT_EQ(on.style.color, Color(4294198070u));
    EXPECT_EQ(on.style.fontWeight, FontWeight::bold);
    EXPECT_EQ(on.animation.duration, std::chrono::milliseconds(150));
}

// When selected, home active:fill resolves to home fill, and the label format puts the label in
// place of %s, giving [Home]. The label keeps normal weight here, while a selected entry without
// an icon turns bold.
TEST_F(NavItemBuilder, SelectedIconUsesActiveWordsAndFormat) {
    navItem({{"label", "Home"},
             {"icon", "home active:fill"},
             {"selected", "true"},
             {"active-label-format", "[%s]"},
             {"selected_color", "0xFF00FF00"}});
    ASSERT_EQ(icons().size(), 1u);
    IconSymbol expected = IconManager::symbolOf("home fill");
    EXPECT_EQ(icons()[0]->args.glyph, expected.glyph);
    // An icon with no fill set counts as fill 0, so both sides compare as plain numbers.
    EXPECT_EQ(icons()[0]->args.fill.value_or(0), expected.fill);
    EXPECT_EQ(icons()[0]->args.color, Color(0xFF00FF00));
    const Text* label = textWidget("[Home]");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->args.style.fontWeight, FontWeight::normal);
}

// The value is trimmed before it is judged: three spaces count as empty, and a padded 3 is drawn
// as a bare 3.
TEST_F(NavItemBuilder, BadgeShowsUnlessEmptyZeroOrFalse) {
    for (const char* hidden : {"0", "false", "   "}) {
        navItem({{"icon", "mail"}, {"badge", hidden}});
        EXPECT_TRUE(find::byType<Positioned>(host).empty()) << hidden;
    }
    navItem({{"icon", "mail"}, {"badge", " 3 "}});
    // The badge is the only Positioned expected in an entry, which is why the hidden cases above
    // can simply look for none.
    Rect badge = find::byType<Positioned>(host).front().rect;
    Rect face = find::byType<SymbolIcon>(host).front().rect;
    // The badge hangs over the icon's top right corner, 4 above and 8 beyond its right edge. The
    // minimum width of 16 equals the height, so a single digit never gets a badge narrower than it
    // is tall.
    EXPECT_DOUBLE_EQ(badge.top, face.top - 4);
    EXPECT_DOUBLE_EQ(badge.right, face.right + 8);
    EXPECT_EQ(badge.height(), 16);
    EXPECT_GE(badge.width(), 16);
    ASSERT_NE(textWidget("3"), nullptr);
}

// With an icon present, selected shows the label only on the selected entry and none hides it even
// there. An unknown word behaves like all.
TEST_F(NavItemBuilder, LabelsRuleOnIconEntries) {
    struct Row {
        std::string labels;
        bool selected;
        bool shown;
    };
    std::vector<Row> rows = {
        {"all", false, true},  {"selected", false, false}, {"selected", true, true},
        {"none", true, false}, {"whatever", false, true},
    };
    for (const Row& row : rows) {
        navItem({{"icon", "home"},
                 {"label", "Home"},
                 {"labels", row.labels},
                 {"selected", row.selected ? "true" : "false"}});
        EXPECT_EQ(find::text(host, "Home").size(), row.shown ? 1u : 0u) << row.labels << row.selected;
    }
}

// A raised attribute that is present but empty turns the disc on, while false leaves an ordinary
// grey icon. The disc takes the selected colour although the entry is not selected.
TEST_F(NavItemBuilder, RaisedFaces) {
    navItem({{"icon", "add"}, {"raised", ""}, {"selected_color", "0xFF112233"}});
    // Other containers may be in the tree, so the loop looks for the circular one; the flag makes
    // the test fail if there is none.
    bool circle = false;
    for (const FoundWidget& found : find::byType<Container>(host)) {
        const auto& args = static_cast<const Container&>(found.widget()).args;
        if (args.decoration && args.decoration->shape == BoxShape::circle) {
            circle = true;
            EXPECT_EQ(args.width, 56);
            EXPECT_EQ(args.decoration->color, Color(0xFF112233));
            ASSERT_EQ(args.decoration->boxShadow.size(), 1u);
            EXPECT_EQ(args.decoration->boxShadow[0].blurRadius, 8);
        }
    }
    EXPECT_TRUE(circle);
    EXPECT_EQ(icons()[0]->args.color, Color(0xFFFFFFFF));

    navItem({{"icon", "add"}, {"raised", "false"}});
    EXPECT_EQ(icons()[0]->args.color, Color(0xFF9E9E9E));

    // The size becomes a whole number in the style classes, 60.4 giving w-60 h-60, and the custom
    // style is trimmed and appended after the built-in classes.
    navItem({{"icon", "add"}, {"raised", "true"}, {"raised-size", "60.4"}, {"raised-style", " bg-red-500 "}});
    auto styled = find::byType<StyleContainer>(host);
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(static_cast<const StyleContainer&>(styled.front().widget()).args.style,
              "w-60 h-60 rounded-full bg-red-500");
}

// The pill is 64 wide and at least 32 high, growing with the icon: size 24 gives 32, size 40 gives
// 40. The label starts 4 below it in both cases.
TEST_F(NavItemBuilder, PillBehindTheSelectedIcon) {
    struct Row {
        std::string iconSize;
        double height;
    };
    for (const Row& row : std::vector<Row>{{"24", 32}, {"40", 40}}) {
        navItem({{"icon", "home"},
                 {"label", "Home"},
                 {"indicator", "pill"},
                 {"selected", "true"},
                 {"icon_size", row.iconSize},
                 {"selected_color", "0xFF448AFF"}},
                2);
        auto pills = find::byKey(host, makeKey("nav-pill-2"));
        ASSERT_EQ(pills.size(), 1u);
        EXPECT_EQ(pills.front().rect.width(), 64);
        EXPECT_EQ(pills.front().rect.height(), row.height);
        const auto& args = static_cast<const AnimatedContainer&>(pills.front().widget()).args;
        EXPECT_EQ(args.decoration->color, Color(0xFF448AFF).withOpacity(0.16));
        EXPECT_NEAR(rectOf("Home").top - pills.front().rect.bottom, 4, 0.01);
    }
    // An unselected entry still mounts its pill, with a fully transparent colour, so the check is
    // on alpha and not on absence.
    navItem({{"icon", "home"}, {"indicator", "pill"}, {"selected", "false"}}, 1);
    auto pills = find::byKey(host, makeKey("nav-pill-1"));
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_EQ(static_cast<const AnimatedContainer&>(pills.front().widget()).args.decoration->color->alpha(), 0);
}

// A picture that cannot be loaded falls back to the icon, also for an SVG source with an
// upper-case extension and a query. With no icon to fall back to, neither an icon nor an image
// appears.
TEST_F(NavItemBuilder, PicturesFallBackAndSvgSourcesDraw) {
    navItem({{"icon", "home"}, {"icon_image", "missing/pic.SVG?v=2"}});
    EXPECT_EQ(icons().size(), 1u);
    navItem({{"icon_image", "missing/pic.png"}, {"icon_size", "30"}});
    EXPECT_TRUE(icons().empty());
    EXPECT_TRUE(find::byType<RawImage>(host).empty());

    // The process id keeps test processes that run at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane-tile-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::path svg = folder / "star.svg";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the builder reads it.
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                          "<rect width='10' height='10' fill='black'/></svg>";
    // Even an extreme icon size must still produce one image.
    navItem({{"icon_image", svg.string()}, {"icon_size", "1e7"}});
    EXPECT_EQ(find::byType<RawImage>(host).size(), 1u);
    navItem({{"icon", "home"}, {"icon_image", svg.string()}});
    // Removed before the checks, so a failing ASSERT cannot leave the folder behind. The image has
    // already been drawn by then.
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(icons().empty());
    ASSERT_EQ(find::byType<RawImage>(host).size(), 1u);
    // The drawing is black in the file, yet the image carries the unselected grey, so pictures
    // take the entry's colour as icons do.
    EXPECT_EQ(static_cast<const RawImage&>(find::byType<RawImage>(host).front().widget()).args.color,
              Color(0xFF9E9E9E));
}

TEST_F(NavItemBuilder, RootRelativeSourcesOfRemoteDocumentsStayUnderTheirBase) {
    // For a local document a rooted path is returned unchanged.
    EXPECT_EQ(NavItemServices::resolveSource("/pics/a.png")->resolved, "/pics/a.png");

    AppsProcessor::setDocumentSource({.remote = true});
    // A remote document must not reach the disk, so without a base path a rooted source resolves
    // to nothing. This check has to run before setBasePath.
    EXPECT_FALSE(NavItemServices::resolveSource("/pics/a.png"));
    PathScope::setBasePath("https://example.com/app");
    struct Row {
        std::string source;
        std::optional<std::string> resolved;
    };
    // Parent segments cannot climb above the base: /../../etc/passwd ends up as etc/passwd under
    // /app. Backslashes are treated as slashes, file sources are refused, and an absolute web
    // source keeps its own host.
    std::vector<Row> rows = {
        {"/pics/a.png", "https://example.com/app/pics/a.png"},
        {"/../../etc/passwd", "https://example.com/app/etc/passwd"},
        {"\\..\\secret.png", "https://example.com/app/secret.png"},
        {"file:///etc/passwd", std::nullopt},
        {"https://cdn.example.org/x.png", "https://cdn.example.org/x.png"},
    };
    for (const Row& row : rows) {
        auto resolved = NavItemServices::resolveSource(row.source);
        ASSERT_EQ(resolved.has_value(), row.resolved.has_value()) << row.source;
        if (resolved) {
            EXPECT_EQ(resolved->resolved, *row.resolved) << row.source;
            EXPECT_TRUE(resolved->network) << row.source;
        }
    }

    std::string asked;
    // Records the address and hands back the fallback, so no network is used and the single icon
    // counted below is that fallback.
    NavItemServices::setHooks(
        {.networkPicture = [&](const std::string& address, bool, double, std::optional<Color>, WidgetPtr fallback) {
            asked = address;
            return fallback;
        }});
    navItem({{"icon", "home"}, {"icon_image", "/../../etc/x.png"}});
    EXPECT_EQ(asked, "https://example.com/app/etc/x.png");
    EXPECT_EQ(icons().size(), 1u);

    // The source resolves while the remote document builds the item: a local document the engine
    // renders before the item is drawn opens no path to the disk.
    asked.clear();
    // Built by hand because navItem builds and pumps in one step, and here the document source has
    // to change between the two.
    WidgetPtr item = LayoutBuilders::buildCustomBottomNavItem(
        TagData::element("bottom-nav-item", {{"icon", "home"}, {"icon_image", "/../../etc/y.png"}}), 0, 3, {})({});
    AppsProcessor::setDocumentSource({});
    host.pumpWidget(
        Theme::make({.data = ThemeData::light(),
                     .child = Align::make({.alignment = Alignment::topLeft(),
                                           .child = SizedBox::make({.width = 90, .height = 80, .child = item})})}));
    EXPECT_EQ(asked, "https://example.com/app/etc/y.png");
}

TEST_F(NavItemBuilder, EntriesShowTheSameBuiltInPlaceAndInAnEntryControl) {
    // A label style that sets no text property keeps the entry in a control of its own, which
    // builds where it is shown; without one the entry is built in place.
    const std::vector<TagAttributes> rows = {
        {{"label", "Home"}},
        {{"label", "Home"}, {"selected", "true"}, {"style", "p-2"}},
        {{"icon", "home"}, {"label", "Home"}, {"selected", "true"}, {"font_size", "14.0"}},
        {{"icon", "mail"}, {"label", "Mail"}, {"badge", "3"}, {"labels", "selected"}},
        {{"icon", "add"}, {"raised", ""}, {"selected_color", "4294198070"}},
        {{"icon", "home"}, {"label", "Home"}, {"indicator", "pill"}, {"selected", "true"}, {"icon_size", "30.0"}},
    };
    for (const TagAttributes& row : rows) {
        navItem(row);
        // The render tree dump compares layout and the pixels compare painting, so a difference in
        // either one is caught.
        const std::string dump = host.dumpRenderTree();
        const std::vector<std::uint8_t> pixels = host.renderToImage().toRgba();
        TagAttributes styled = row;
        // The only change between the two renders; p-2 sets no text property, so it must not alter
        // the result.
        styled.set("label_style", "p-2");
        navItem(styled);
        EXPECT_EQ(host.dumpRenderTree(), dump) << row.get("icon") << row.get("label");
        EXPECT_TRUE(host.renderToImage().toRgba() == pixels) << row.get("icon") << row.get("label");
    }
}

TEST_F(NavItemBuilder, SizesAndColoursInTheBarsDigitsReadAsInAnyOtherForm) {
    // The bar writes whole sizes as digits and ".0" and colours as decimal digits; each pair
    // gives one value in the form read in place and in another form.
    struct Row {
        std::string name;
        std::string barForm;
        std::string otherForm;
    };
    // Each pair must render alike: 007 and 7. are both 7, and leading zeros do not make a number
    // octal, so 0016711935 is 0xFF00FF. The last row exceeds the largest 32-bit value by one and
    // is treated like text that is no colour.
    const std::vector<Row> rows = {
        {"font_size", "14.0", "1.4e1"},
        {"font_size", " 9.00 ", "+9"},
        {"icon_size", "30.0", "3e1"},
        {"icon_size", "007", "7."},
        {"pad_v", "2.", "2e0"},
        {"pad_h", "0.0", "-0"},
        {"selected_color", "4294198070", "0xFFF44336"},
        {"unselected_color", "0016711935", "0xFF00FF"},
        {"selected_color", "4294967296", "no colour"},
    };
    for (const Row& row : rows) {
        // The selected state follows the attribute under test, since unselected_color only affects
        // an entry that is not selected.
        TagAttributes attributes = {
            {"icon", "home"}, {"label", "Home"}, {"selected", row.name == "unselected_color" ? "false" : "true"}};
        attributes.set(row.name, row.barForm);
        navItem(attributes);
        const std::string dump = host.dumpRenderTree();
        const std::vector<std::uint8_t> pixels = host.renderToImage().toRgba();
        attributes.set(row.name, row.otherForm);
        navItem(attributes);
        EXPECT_EQ(host.dumpRenderTree(), dump) << row.name << " " << row.barForm;
        EXPECT_TRUE(host.renderToImage().toRgba() == pixels) << row.name << " " << row.barForm;
    }
}

TEST_F(NavItemBuilder, NavItemTakesNoSpace) {
    // The child is handed to the builder but must not be mounted, so its text cannot be found.
    show(LayoutBuilders::buildNavItem(TagData::element("nav-item", {{"label", "x"}}), 0, 1, {})({Text::plain("x")}));
    EXPECT_TRUE(find::text(host, "x").empty());
}

TEST_F(NavItemBuilder, InlineBarPageIsNeverNegativelyHigh) {
    // Insets taller than the screen leave the page above an inline bar no room, never less.
    MediaQueryData media = host.mediaQueryData();
    // Insets of 40 at top and bottom on a screen 60 high leave -20 even before the bar is
    // subtracted; the page height must come out as 0.
    media.size = {400, 60};
    media.padding = EdgeInsets::only(0, 40, 0, 40);
    WidgetPtr bar = LayoutBuilders::buildCustomBottomNavItem(TagData::element("bottom-nav-item", {{"label", "Home"}}),
                                                             0, 1, {})({});
    // This MediaQuery sits inside the host's tree, nearer to the layout, so the layout reads these
    // sizes and not the host's.
    show(MediaQuery::make({.data = media, .child = InlineBnbLayout::make(SizedBox::make({}), bar)}));
    auto pages = find::byType<InlineBnbLayout>(host);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.front().rect.height(), 0);
}

TEST(TileAndTimerTags, BuildThroughTheDocument) {
    // The builders must be registered before processContent runs, because the markup's tags are
    // turned into widgets there.
    LayoutBuilders::installCountdownBuilders();
    LayoutBuilders::installCarouselBuilders();
    LayoutBuilders::installTileBuilders();
    // Clears settings that earlier tests in the same process may have left in the shared instance.
    Config::instance().reset();
    WidgetPtr screen = base::runTask(AppsProcessor::processContent(R"(<column>
  <timer seconds="90"/>
  <swiper height="80"><p>one</p><p>two</p></swiper>
  <list-tile label="Wi-Fi" subtitle="On" icon="wifi"/>
  <bottom-nav-item label="Home" icon="home" selected="true"/>
  <nav-item label="gone">gone</nav-item>
</column>)"));
    ASSERT_TRUE(screen);
    {
        // Confined to a block so the host and its mounted widgets are gone before the registry
        // changes below.
        HeadlessHost host({400, 800});
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = screen}));
        // 90 seconds reads as 01:30, and of the swiper only its first page is expected.
        for (const char* text : {"01:30", "one", "Wi-Fi", "On", "Home"})
            EXPECT_EQ(find::text(host, text).size(), 1u) << text;
        EXPECT_TRUE(find::text(host, "gone").empty());
        // Advances the host's clock by one second instead of waiting, so the timer steps from
        // 01:30 to 01:29.
        host.pump(std::chrono::seconds(1));
        EXPECT_EQ(find::text(host, "01:29").size(), 1u);
    }
    // The registry is shared by the whole process, so the builders installed at the top are
    // replaced before other tests run.
    TagRegistry::restoreStandIns();
    LayoutBuilders::install();
}

} // namespace
} // namespace talvoapps
