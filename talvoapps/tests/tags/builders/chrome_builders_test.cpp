#include "talvoapps/src/tags/builders/chrome_builders.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/builders/bounce_viewer.h"
#include "talvoapps/src/tags/builders/chrome_controls.h"
#include "talvoapps/src/tags/builders/chrome_services.h"
#include "talvoapps/src/tags/builders/sticky_header.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/files.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talvoapps {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;

WidgetPtr themed(WidgetPtr child, Brightness brightness = Brightness::light) {
    return Theme::make({.data = brightness == Brightness::dark ? ThemeData::dark() : ThemeData::light(),
                        .child = Align::make({.alignment = Alignment::topLeft(), .child = std::move(child)})});
}

WidgetPtr keyed(std::string name, double height = 40) {
    return SizedBox::make({.key = makeKey(name), .width = 100, .height = height});
}

Rect rectOf(HeadlessHost& host, const std::string& name) {
    auto found = find::byKey(host, makeKey(name));
    return found.empty() ? Rect{} : found.front().rect;
}

const RyxTopBar* topBar(HeadlessHost& host) {
    auto bars = find::byType<RyxTopBar>(host);
    return bars.empty() ? nullptr : &static_cast<const RyxTopBar&>(bars.front().widget());
}

WidgetPtr appBar(TagAttributes attributes, std::vector<WidgetPtr> actions = {}) {
    return LayoutBuilders::buildAppBar(record("app-bar", std::move(attributes)), 0, 1, {})(std::move(actions));
}

// ---- Background tokens ------------------------------------------------------------------------

TEST(ChromeStyleTokens, BackgroundTokensMoveOutOfTheStyle) {
    struct Row {
        std::optional<std::string> style;
        std::optional<std::string> background;
        std::string rest;
    };
    const std::vector<Row> rows = {
        {"dark:bg-gray-900 bg-white p-2", "dark:gray-900 white", "p-2"},
        {"bg- p-2", std::nullopt, "bg- p-2"},
        {"md:dark:bg-blue-500", "md:dark:blue-500", ""},
        {"  shadow   bg-red-100  ", "red-100", "shadow"},
        {"", std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LayoutBuilders::appBarBgFromStyle(row.style), row.background) << row.style.value_or("(none)");
        EXPECT_EQ(LayoutBuilders::appBarStyleWithoutBg(row.style.value_or("")), row.rest)
            << row.style.value_or("(none)");
    }
}

// ---- App bar ----------------------------------------------------------------------------------

class AppBarTest : public ::testing::Test {
protected:
    void TearDown() override {
        ChromeServices::setDrawerOpener({});
        std::filesystem::remove_all(folder);
    }
    /// An SVG file of the given size in the test's own folder.
    std::string svgFile(const std::string& name, int width, int height) {
        std::filesystem::create_directories(folder);
        std::string path = (folder / name).string();
        std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
                            << "\"><rect width=\"" << width << "\" height=\"" << height << "\" fill=\"red\"/></svg>";
        return path;
    }
    /// The width of the shown title picture, or none when none is shown.
    std::optional<double> pictureWidth() {
        auto images = find::byType<RawImage>(host);
        if (images.empty()) return std::nullopt;
        return images.front().rect.width();
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("chrome-test-" + std::to_string(::getpid()));
    HeadlessHost host{{393, 852}};
};

TEST_F(AppBarTest, ForegroundFollowsTheBackground) {
    struct Row {
        TagAttributes attributes;
        std::optional<Color> foreground;
        std::optional<Color> background;
    };
    const std::vector<Row> rows = {
        {{{"bg-color", "gray-900"}}, Color(0xFFFFFFFF), ColorManager::getColor("gray-900")},
        {{{"bg-color", "white"}}, std::nullopt, Color(0xFFFFFFFF)},
        {{{"bg-color", "gray-900"}, {"text-color", "red-500"}},
         ColorManager::getColor("red-500"),
         ColorManager::getColor("gray-900")},
        {{{"style", "bg-gray-900 p-2"}}, Color(0xFFFFFFFF), ColorManager::getColor("gray-900")},
        {{{"bg-color", "no-such-colour"}}, std::nullopt, std::nullopt},
        {{{"bg-color", "dark:gray-900"}}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        host.pumpWidget(themed(appBar(row.attributes)));
        const RyxTopBar* bar = topBar(host);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->args.foregroundColor, row.foreground) << row.attributes.get("bg-color");
        EXPECT_EQ(bar->args.backgroundColor.has_value(), row.background.has_value());
        if (row.background && bar->args.backgroundColor) {
            EXPECT_EQ(bar->args.backgroundColor->value, row.background->value) << row.attributes.get("bg-color");
        }
    }
}

TEST_F(AppBarTest, BarHasTheToolbarHeightAndShowsItsActions) {
    host.pumpWidget(themed(
        SizedBox::make({.width = 393, .child = appBar({{"title", "Inbox"}}, {keyed("a", 24), keyed("b", 24)})})));
    auto bars = find::byType<RyxTopBar>(host);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars.front().rect, Rect::fromLTWH(0, 0, 393, kToolbarHeight));
    EXPECT_EQ(static_cast<const RyxTopBar&>(bars.front().widget()).preferredSize().height, kToolbarHeight);
    EXPECT_FALSE(find::text(host, "Inbox").empty());
    Rect a = rectOf(host, "a");
    Rect b = rectOf(host, "b");
    EXPECT_LT(a.left, b.left);
    EXPECT_LE(b.right, 393);
    EXPECT_EQ(a.top, (kToolbarHeight - 24) / 2);
}

TEST_F(AppBarTest, ElevationOfTransparentAndPlainBars) {
    struct Row {
        TagAttributes attributes;
        std::optional<double> elevation;
    };
    const std::vector<Row> rows = {
        {{{"transparent", "true"}}, 0.0},
        {{{"transparent", "true"}, {"elevation", "4"}}, 4.0},
        {{{"transparent", "true"}, {"elevation", "high"}}, 0.0},
        {{}, std::nullopt},
        {{{"elevation", "2.5"}}, 2.5},
    };
    for (const Row& row : rows) {
        host.pumpWidget(themed(appBar(row.attributes)));
        ASSERT_NE(topBar(host), nullptr);
        EXPECT_EQ(topBar(host)->args.elevation, row.elevation);
    }
    host.pumpWidget(themed(appBar({{"transparent", "true"}, {"bg-color", "gray-900"}})));
    EXPECT_EQ(topBar(host)->args.backgroundColor, Colors::transparent);
    EXPECT_NE(topBar(host)->args.flexibleSpace, nullptr);
}

TEST_F(AppBarTest, MenuButtonOpensTheScreensDrawer) {
    int opened = 0;
    ChromeServices::setDrawerOpener([&] { ++opened; });
    auto scaffold = makeGlobalKey<ScaffoldState>();
    host.pumpWidget(
        Theme::make({.data = ThemeData::light(),
                     .child = Scaffold::make({.key = scaffold,
                                              .appBar = appBar({{"leading_icon", "menu"}, {"title", "Home"}}),
                                              .body = SizedBox::expand(),
                                              .drawer = keyed("drawer")})}));
    ASSERT_NE(topBar(host)->args.leading, nullptr);
    host.tapAt({28, 28});
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(scaffold->currentState()->isDrawerOpen());

    host.pumpWidget(themed(appBar({{"title", "Home"}})));
    EXPECT_EQ(topBar(host)->args.leading, nullptr);
}

TEST_F(AppBarTest, TitleImageIsChosenByTheme) {
    std::string narrow = svgFile("narrow.svg", 34, 34);
    std::string wide = svgFile("wide.svg", 68, 34);
    PathScope::setBasePath(folder.string());
    TagAttributes attributes{{"title", "Brand"}, {"title_image", "light:" + narrow + " dark:" + wide}};
    host.pumpWidget(themed(appBar(attributes), Brightness::dark));
    EXPECT_EQ(pictureWidth(), 68);
    host.pumpWidget(themed(appBar(attributes), Brightness::light));
    EXPECT_EQ(pictureWidth(), 34);

    host.pumpWidget(themed(appBar({{"title", "Brand"}, {"title-image", wide}})));
    EXPECT_EQ(pictureWidth(), 68);
    EXPECT_TRUE(find::text(host, "Brand").empty());

    // A picture that cannot be read shows the title text in its place.
    host.pumpWidget(themed(appBar({{"title", "Brand"}, {"title_image", (folder / "missing.png").string()}})));
    EXPECT_EQ(pictureWidth(), std::nullopt);
    EXPECT_FALSE(find::text(host, "Brand").empty());
}

TEST_F(AppBarTest, ATitlePictureEditedOnDiskShowsAtTheNextBuild) {
    std::string logo = svgFile("logo.svg", 68, 34);
    const auto moment = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(logo, moment);
    PathScope::setBasePath(folder.string());
    host.pumpWidget(themed(appBar({{"title", "Brand"}, {"title_image", logo}})));
    EXPECT_EQ(pictureWidth(), 68);

    svgFile("logo.svg", 34, 34);
    std::filesystem::last_write_time(logo, moment + std::chrono::seconds(5));
    host.pumpWidget(themed(appBar({{"title", "Brand"}, {"title-image", logo}})));
    EXPECT_EQ(pictureWidth(), 34) << "the edited picture, not the one decoded before";
}

TEST_F(AppBarTest, RemoteDocumentKeepsAbsoluteImagePathsInsideItsBase) {
    std::string logo = svgFile("logo.svg", 34, 34);
    struct Row {
        bool remote;
        bool base;
        std::string source;
        bool shown;
    };
    const std::vector<Row> rows = {
        {false, false, logo, true},      // a local document reads its own files
        {true, true, "/logo.svg", true}, // a remote one finds "/" under its base …
        {true, true, "\\logo.svg", true},
        {true, true, logo, false},  // … so a full local path lands under the base: no such file
        {true, false, logo, false}, // no base: nothing to hold the path to
        {true, true, "/../../../../../.." + logo, false},
        {true, true, "file:" + logo, false},
    };
    for (const Row& row : rows) {
        AppsProcessor::setDocumentSource({.remote = row.remote});
        PathScope::setBasePath(row.base ? std::optional<std::string_view>(folder.string()) : std::nullopt);
        host.pumpWidget(themed(appBar({{"title", "Brand"}, {"title_image", row.source}})));
        EXPECT_EQ(pictureWidth().has_value(), row.shown) << row.source << " remote " << row.remote;
        EXPECT_EQ(find::text(host, "Brand").empty(), row.shown) << row.source;
    }

    // A picture the theme picks at build time was resolved when the remote document made its bar:
    // a local document the engine renders in between opens no path to the disk.
    AppsProcessor::setDocumentSource({.remote = true});
    PathScope::setBasePath(folder.string());
    WidgetPtr bar = appBar({{"title", "Brand"}, {"title_image", "light:file:" + logo + " dark:file:" + logo}});
    AppsProcessor::setDocumentSource({});
    host.pumpWidget(themed(bar));
    EXPECT_EQ(pictureWidth(), std::nullopt);
    EXPECT_FALSE(find::text(host, "Brand").empty());
}

TEST(RevealOnScroll, OpacityOverTheDistance) {
    struct Row {
        double distance;
        double offset;
        double opacity;
    };
    const std::vector<Row> rows = {
        {160, 0, 0},   {160, 48, 0}, {160, 104, 0.5}, {160, 160, 1}, {160, 400, 1},
        {160, -20, 0}, {0, 0, 1},    {0, 50, 1},      {-5, 0, 1},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(RevealOnScrollTitle::opacityAt(row.distance, row.offset), row.opacity)
            << row.distance << " at " << row.offset;
}

class RevealTest : public ::testing::Test {
protected:
    void show(TagAttributes attributes) {
        attributes.set("title", "Reveal");
        host.pumpWidget(themed(ScrollNotificationObserver::make(Column::make({
            .children = {appBar(attributes), Expanded::make({.child = SingleChildScrollView::make({
                                                                 .controller = controller,
                                                                 .child = SizedBox::make({.height = 3000}),
                                                             })})},
        }))));
    }
    std::optional<double> titleOpacity() {
        auto layers = find::byType<Opacity>(host);
        if (layers.empty()) return std::nullopt;
        return static_cast<const Opacity&>(layers.front().widget()).args.opacity;
    }
    void scrollTo(double offset) {
        controller->jumpTo(offset);
        host.pump();
    }

    HeadlessHost host{{393, 852}};
    std::shared_ptr<ScrollController> controller = std::make_shared<ScrollController>();
};

TEST_F(RevealTest, TitleFadesInAsThePageScrolls) {
    show({{"title_reveal", "true"}});
    EXPECT_EQ(titleOpacity(), 0.0);
    scrollTo(48);
    EXPECT_EQ(titleOpacity(), 0.0);
    scrollTo(104);
    EXPECT_DOUBLE_EQ(*titleOpacity(), 0.5);
    scrollTo(200);
    EXPECT_EQ(titleOpacity(), 1.0);
    scrollTo(0);
    EXPECT_EQ(titleOpacity(), 0.0);
}

TEST_F(RevealTest, DistanceOfZeroOrBelowShowsTheTitleAtOnce) {
    for (std::string distance : {"0", "-30"}) {
        show({{"title_reveal", distance}});
        EXPECT_EQ(titleOpacity(), 1.0) << distance;
        scrollTo(10);
        EXPECT_EQ(titleOpacity(), 1.0) << distance;
        scrollTo(0);
    }
    show({{"title_reveal", "none"}});
    EXPECT_EQ(titleOpacity(), std::nullopt);
    EXPECT_FALSE(find::text(host, "Reveal").empty());
}

// ---- Drawers ----------------------------------------------------------------------------------

TEST(Drawers, BackgroundAndShape) {
    struct Row {
        std::string tag;
        TagAttributes attributes;
        Brightness brightness;
        std::optional<Color> background;
        bool square;
    };
    const std::vector<Row> rows = {
        {"drawer-left", {}, Brightness::light, ColorManager::getColor("gray-100"), false},
        {"drawer", {}, Brightness::dark, ColorManager::getColor("gray-900"), false},
        {"drawer-left", {{"mode", "slide"}, {"bg-color", "red-500"}}, Brightness::light, std::nullopt, true},
        {"drawer-right",
         {{"mode", "slide"}, {"bg_color", "red-500"}},
         Brightness::light,
         ColorManager::getColor("red-500"),
         false},
        {"drawer-left", {{"background-color", "no-such-colour"}}, Brightness::light, Color(0xFF000000), false},
    };
    for (const Row& row : rows) {
        HeadlessHost host{{393, 852}};
        auto builder = row.tag == "drawer-right" ? &LayoutBuilders::buildDrawerRight : &LayoutBuilders::buildDrawerLeft;
        host.pumpWidget(themed(builder(record(row.tag, row.attributes), 0, 1, {})({keyed("item")}), row.brightness));
        auto panels = find::byType<RyxDrawerPanel>(host);
        ASSERT_EQ(panels.size(), 1u) << row.tag;
        const auto& panel = static_cast<const RyxDrawerPanel&>(panels.front().widget());
        EXPECT_EQ(panel.args.backgroundColor.has_value(), row.background.has_value()) << row.tag;
        if (row.background && panel.args.backgroundColor) {
            EXPECT_EQ(panel.args.backgroundColor->value, row.background->value) << row.tag;
        }
        EXPECT_EQ(panel.args.square, row.square) << row.tag;
        EXPECT_EQ(panels.front().rect.width(), RyxDrawerPanel::kWidth);
        EXPECT_EQ(rectOf(host, "item").width(), RyxDrawerPanel::kWidth); // children stretch across
    }
}

TEST(Drawers, HeaderShowsOnlyItsFirstChild) {
    HeadlessHost host{{393, 852}};
    host.pumpWidget(themed(
        LayoutBuilders::buildDrawerHeader(record("drawer-header"), 0, 1, {})({keyed("first"), keyed("second")})));
    EXPECT_FALSE(find::byKey(host, makeKey("first")).empty());
    EXPECT_TRUE(find::byKey(host, makeKey("second")).empty());
    host.pumpWidget(themed(LayoutBuilders::buildDrawerHeader(record("drawer-header"), 0, 1, {})({})));
    EXPECT_TRUE(find::byKey(host, makeKey("first")).empty());
}

// ---- Fullscreen viewer ------------------------------------------------------------------------

WidgetPtr fullscreen(TagAttributes attributes, std::vector<WidgetPtr> children) {
    return themed(
        LayoutBuilders::buildFullscreen(record("fullscreen", std::move(attributes)), 0, 1, {})(std::move(children)));
}

TEST(Fullscreen, BounceDistanceFromTheAttribute) {
    struct Row {
        TagAttributes attributes;
        std::optional<double> bounce;
    };
    const std::vector<Row> rows = {
        {{}, std::nullopt},           {{{"bounce", ""}}, 20.0},          {{{"bounce", "soft"}}, 20.0},
        {{{"bounce", " 35 "}}, 35.0}, {{{"bounce", "0"}}, std::nullopt}, {{{"bounce", "-5"}}, std::nullopt},
    };
    for (const Row& row : rows) {
        HeadlessHost host{{393, 852}};
        host.pumpWidget(fullscreen(row.attributes, {keyed("content")}));
        auto viewers = find::byType<BounceViewer>(host);
        ASSERT_EQ(viewers.size(), row.bounce ? 1u : 0u) << row.attributes.get("bounce");
        if (row.bounce) EXPECT_EQ(static_cast<const BounceViewer&>(viewers.front().widget()).bounce, *row.bounce);
        else EXPECT_EQ(find::byType<ClipRect>(host).size(), 1u);
    }
}

TEST(Fullscreen, ContentFillsExactlyTheScreen) {
    HeadlessHost host{{393, 852}};
    // Inside a page that scrolls, below another element: still exactly the screen's size.
    host.pumpWidget(themed(SingleChildScrollView::make(
        {.child = Column::make({
             .children = {keyed("above", 40),
                          LayoutBuilders::buildFullscreen(record("fullscreen"), 0, 1, {})({keyed("a"), keyed("b")})},
         })})));
    auto boxes = find::byKey(host, ValueKey<std::string>("fullscreen"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().rect, Rect::fromLTWH(0, 40, 393, 852));
    // Several children stand in a column centred on the main axis.
    EXPECT_EQ(rectOf(host, "a").top, 40 + (852 - 80) / 2.0);
    EXPECT_EQ(rectOf(host, "b").top, rectOf(host, "a").bottom);
}

TEST(Fullscreen, ScrollingContentStopsAtItsEnds) {
    HeadlessHost host{{393, 852}};
    host.pumpWidget(fullscreen({{"scroll", "true"}}, {keyed("tall", 2000)}));
    auto views = find::byType<SingleChildScrollView>(host);
    ASSERT_EQ(views.size(), 1u);
    auto physics = static_cast<const SingleChildScrollView&>(views.front().widget()).args.physics;
    EXPECT_NE(dynamic_cast<const ClampingScrollPhysics*>(physics.get()), nullptr);
    host.dragFrom({200, 400}, {0, 300});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(rectOf(host, "tall").top, 0); // no overscroll past the top
}

class BounceTest : public ::testing::Test {
protected:
    void SetUp() override { host.pumpWidget(fullscreen({{"bounce", "20"}}, {keyed("content")})); }
    /// Where the content is drawn, relative to its rest position.
    Offset shown() {
        auto moved = find::byType<Transform>(host);
        EXPECT_EQ(moved.size(), 1u);
        return moved.empty() ? Offset{-1, -1}
                             : static_cast<const Transform&>(moved.front().widget()).args.transform.getTranslation();
    }
    void down(Offset at) { host.dispatchPointer(makePointerEvent(PointerEventKind::down, 1, at)); }
    void moveTo(Offset at) {
        host.dispatchPointer(makePointerEvent(PointerEventKind::move, 1, at));
        host.pump();
    }
    void up(Offset at) { host.dispatchPointer(makePointerEvent(PointerEventKind::up, 1, at)); }
    void cancel(Offset at) { host.dispatchPointer(makePointerEvent(PointerEventKind::cancel, 1, at)); }

    HeadlessHost host{{393, 852}};
};

TEST_F(BounceTest, DragIsResistedOnEachAxis) {
    ASSERT_EQ(shown(), Offset::zero());
    down({100, 100});
    moveTo({110, 100});
    moveTo({120, 100});
    EXPECT_EQ(shown(), (Offset{10, 0}));
    moveTo({160, 100});
    EXPECT_EQ(shown(), (Offset{15, 0}));
    moveTo({160, 40});
    EXPECT_EQ(shown(), (Offset{15, -15}));
    up({160, 40});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(shown(), Offset::zero());
}

TEST_F(BounceTest, SmallMoveNeitherDragsNorSprings) {
    down({100, 100});
    moveTo({105, 104});
    EXPECT_EQ(shown(), Offset::zero());
    up({105, 104});
    host.pump();
    EXPECT_EQ(shown(), Offset::zero());
    EXPECT_FALSE(host.scheduler().hasScheduledFrame());
}

TEST_F(BounceTest, ReleaseAfterAnInterruptedSpringStillGoesBack) {
    down({100, 100});
    moveTo({160, 100});
    up({160, 100});
    host.pump(30ms);
    Offset midway = shown();
    ASSERT_GT(midway.dx, 0);
    down({100, 100}); // stops the spring where it is
    host.pump(50ms);
    EXPECT_EQ(shown(), midway);
    up({100, 100}); // never moved: the content still returns to rest
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(shown(), Offset::zero());
}

TEST_F(BounceTest, CancelledPointerSpringsBack) {
    down({100, 100});
    moveTo({100, 160});
    EXPECT_EQ(shown(), (Offset{0, 15}));
    cancel({100, 160});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(shown(), Offset::zero());
    moveTo({100, 200}); // moves after the cancel belong to no press
    EXPECT_EQ(shown(), Offset::zero());
}

// ---- Sticky and navigate ----------------------------------------------------------------------

TEST(Sticky, HeaderAndContentSplitAtTheFirstNestedSticky) {
    auto nested = [] { return LayoutBuilders::buildSticky(record("sticky"), 0, 1, {})({keyed("inner")}); };
    WidgetPtr heading = keyed("heading");
    struct Row {
        std::string name;
        std::vector<WidgetPtr> children;
        bool headerIsFirst;
        bool headerEmpty;
        std::size_t content;
    };
    const std::vector<Row> rows = {
        {"one heading", {heading}, true, false, 0},
        {"heading then two nested", {heading, nested(), nested()}, true, false, 2},
        {"nested first", {nested(), heading, nested()}, false, true, 3},
        {"two headings", {heading, keyed("more")}, false, false, 0},
    };
    for (const Row& row : rows) {
        WidgetPtr built = LayoutBuilders::buildSticky(record("sticky"), 0, 1, {})(row.children);
        const StickyHeader* sticky = StickyHeader::cast(built);
        ASSERT_NE(sticky, nullptr) << row.name;
        EXPECT_EQ(sticky->args.header == heading, row.headerIsFirst) << row.name;
        EXPECT_EQ(sticky->args.content.size(), row.content) << row.name;
        if (!row.content) continue;
        EXPECT_NE(StickyHeader::cast(sticky->args.content.front()), nullptr) << row.name;
        if (row.headerEmpty) {
            const auto* empty = dynamic_cast<const SizedBox*>(sticky->args.header.get());
            ASSERT_NE(empty, nullptr) << row.name;
            EXPECT_EQ(empty->args.width, 0.0);
            EXPECT_EQ(empty->args.height, 0.0);
        }
    }
}

TEST(Sticky, HeightsAndMode) {
    struct Row {
        TagAttributes attributes;
        double minHeight;
        double maxHeight;
        StickyMode mode;
    };
    const std::vector<Row> rows = {
        {{}, 50, 50, StickyMode::replace},
        {{{"min-height", "30"}, {"max-height", "80"}, {"mode", "stack"}}, 30, 80, StickyMode::stack},
        {{{"min-height", "tall"}, {"mode", "Stack"}}, 50, 50, StickyMode::replace},
    };
    for (const Row& row : rows) {
        WidgetPtr built = LayoutBuilders::buildSticky(record("sticky", row.attributes), 0, 1, {})({keyed("h")});
        const StickyHeader* sticky = StickyHeader::cast(built);
        ASSERT_NE(sticky, nullptr);
        EXPECT_EQ(sticky->args.minHeight, row.minHeight);
        EXPECT_EQ(sticky->args.maxHeight, row.maxHeight);
        EXPECT_EQ(toString(sticky->args.mode), toString(row.mode));
    }
}

TEST(Navigate, ShowsOnlyItsFirstChild) {
    HeadlessHost host{{393, 852}};
    host.pumpWidget(
        themed(LayoutBuilders::buildNavigate(record("navigate"), 0, 1, {})({keyed("first"), keyed("second")})));
    EXPECT_EQ(rectOf(host, "first"), Rect::fromLTWH(0, 0, 100, 40));
    EXPECT_TRUE(find::byKey(host, makeKey("second")).empty());
}

// ---- Through the document build ---------------------------------------------------------------

TEST(ChromeDocument, TagsThroughTheDocumentBuild) {
    LayoutBuilders::installChromeBuilders();
    HeadlessHost host{{393, 852}};
    auto build = [&](std::string_view markup) {
        auto records = TagManager::parseHtmlToTagData(markup);
        ASSERT_EQ(records.size(), 1u) << markup;
        host.pumpWidget(themed(AppsProcessor::tagToWidget(records.front())));
    };

    build(R"(<navigate><p>one</p><p>two</p></navigate>)");
    EXPECT_FALSE(find::textContaining(host, "one").empty());
    EXPECT_TRUE(find::textContaining(host, "two").empty());

    build(R"(<app-bar title="Mail" bg-color="gray-900"></app-bar>)");
    ASSERT_NE(topBar(host), nullptr);
    EXPECT_EQ(topBar(host)->args.foregroundColor, Color(0xFFFFFFFF));
    EXPECT_FALSE(find::text(host, "Mail").empty());

    build(R"(<sticky max-height="60"><h2>Head</h2><sticky><p>inner</p></sticky></sticky>)");
    auto headers = find::byType<StickyHeader>(host);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(static_cast<const StickyHeader&>(headers.front().widget()).args.maxHeight, 60);
    // Standing alone, the header keeps its full height above the nested section.
    Rect head = find::textContaining(host, "Head").front().rect;
    Rect inner = find::textContaining(host, "inner").front().rect;
    EXPECT_GE(inner.top, headers.front().rect.top + 60);
    EXPECT_LT(head.top, inner.top);

    build(R"(<fullscreen bounce="12"><p>poster</p></fullscreen>)");
    auto viewers = find::byType<BounceViewer>(host);
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_EQ(viewers.front().rect.size(), (Size{393, 852}));
}

} // namespace
} // namespace talvoapps
