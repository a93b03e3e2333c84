#include "base/tests/test_paths.h"
#include "talvoapps/src/tags/builders/icon_builders.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/picture_services.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

class IconBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        PictureServices::setHooks({.cover = [this](const std::string& source, Size size) -> WidgetPtr {
            covered.push_back(source);
            coveredSize = size;
            return SizedBox::make({.key = makeKey("picture"), .width = size.width, .height = size.height});
        }});
    }

    void show(const BuiltBuilder& builder, std::vector<WidgetPtr> children = {}) {
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = builder(std::move(children))}));
    }
    const SymbolIconArgs& onlyIcon() {
        auto icons = find::byType<SymbolIcon>(host);
        EXPECT_EQ(icons.size(), 1u);
        static const SymbolIconArgs none;
        return icons.empty() ? none : static_cast<const SymbolIcon&>(icons.front().widget()).args;
    }
    const BoxDecoration& circleDecoration() {
        auto circles = find::byType<Container>(host);
        EXPECT_FALSE(circles.empty());
        const auto& args = static_cast<const Container&>(circles.front().widget()).args;
        EXPECT_EQ(args.decoration->shape, BoxShape::circle);
        return *args.decoration;
    }
    Rect circleRect() { return find::byType<Container>(host).front().rect; }
    void remoteDocument() { AppsProcessor::setDocumentSource({.remote = true}); }

    HeadlessHost host{{393, 852}};
    std::vector<std::string> covered;
    Size coveredSize;
};

IconGlyph glyph(std::string_view name) { return IconManager::glyphOf(name, IconStyle::rounded); }

// ---- Icon ------------------------------------------------------------------------------------

TEST_F(IconBuilders, IconNameSizeAndColour) {
    ASSERT_NE(glyph("help"), glyph("no_such_symbol_here")); // the font is there to tell them apart
    struct Row {
        TagAttributes attributes;
        std::string name;
        std::optional<double> size;
        std::optional<Color> colour;
    };
    const std::vector<Row> rows = {
        {{}, "help", std::nullopt, std::nullopt},
        {{{"icon", "home"}}, "home", std::nullopt, std::nullopt},
        {{{"name", "star"}, {"icon", "home"}}, "star", std::nullopt, std::nullopt},
        {{{"name", "home size-lg"}, {"size", "big"}}, "home", 30, std::nullopt},
        {{{"name", "home size-lg"}, {"size", " 20 "}}, "home", 20, std::nullopt},
        {{{"name", "home"}, {"style", "size-xs text-#00FF00"}}, "home", 12, Color(0xFF00FF00)},
        {{{"name", "home red-500"}, {"style", "text-#00FF00"}, {"color", "#0000FF"}},
         "home",
         std::nullopt,
         Color(0xFF0000FF)},
        {{{"name", "home"}, {"color", "nonsense"}}, "home", std::nullopt, Color(0xFF000000)},
        {{{"name", "home"}, {"size", "-5"}}, "home", 0, std::nullopt},
    };
    for (const Row& row : rows) {
        show(LayoutBuilders::buildIcon(record("icon", row.attributes), 0, 1, {}), {Text::plain("ignored")});
        EXPECT_TRUE(find::text(host, "ignored").empty());
        const SymbolIconArgs& icon = onlyIcon();
        EXPECT_EQ(icon.glyph, glyph(row.name)) << row.name;
        EXPECT_EQ(icon.size, row.size) << row.attributes.get("size");
        EXPECT_EQ(icon.color, row.colour) << row.attributes.get("color");
    }
}

// ---- Avatar ----------------------------------------------------------------------------------

TEST_F(IconBuilders, AvatarWithNothingIsAGreyCircleWithAPerson) {
    show(LayoutBuilders::buildAvatar(record("avatar"), 0, 1, {}));
    EXPECT_EQ(circleRect(), Rect::fromLTWH(0, 0, 40, 40));
    EXPECT_EQ(circleDecoration().color, Color(0xFFE0E0E0));
    const SymbolIconArgs& person = onlyIcon();
    EXPECT_EQ(person.glyph, glyph("person"));
    EXPECT_EQ(person.size, 22);
    EXPECT_EQ(person.color, Color(0xFFFFFFFF));
    EXPECT_EQ(find::byType<SymbolIcon>(host).front().rect.center(), Offset(20, 20));
}

TEST_F(IconBuilders, AvatarChoosesPictureThenIconThenTextThenChild) {
    auto child = [] { return SizedBox::make({.key = makeKey("child"), .width = 100, .height = 100}); };

    show(LayoutBuilders::buildAvatar(record("avatar", {{"text", "AB"}, {"size", "60"}}), 0, 1, {}), {child()});
    EXPECT_EQ(circleDecoration().color, Color(0xFF2196F3));
    auto text = find::byType<Text>(host);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(static_cast<const Text&>(text.front().widget()).args.text, "AB");
    EXPECT_EQ(static_cast<const Text&>(text.front().widget()).args.style.fontSize, 24);
    EXPECT_TRUE(find::byKey(host, makeKey("child")).empty());

    show(LayoutBuilders::buildAvatar(
        record("avatar", {{"icon", "star"}, {"text", "AB"}, {"size", "60"}, {"text-color", "#00FF00"}}), 0, 1, {}));
    EXPECT_EQ(circleDecoration().color, Color(0xFFE0E0E0));
    EXPECT_EQ(onlyIcon().size, 33);
    EXPECT_EQ(onlyIcon().color, Color(0xFF00FF00));
    EXPECT_TRUE(find::text(host, "AB").empty());

    show(LayoutBuilders::buildAvatar(
        record("avatar", {{"src", "/pics/me.png"}, {"icon", "star"}, {"color", "#FF0000"}}), 0, 1, {}));
    EXPECT_EQ(covered, std::vector<std::string>{"/pics/me.png"});
    EXPECT_EQ(coveredSize, Size(40, 40));
    EXPECT_TRUE(find::byType<SymbolIcon>(host).empty());
    EXPECT_EQ(circleDecoration().color, Color(0xFFFF0000));

    show(LayoutBuilders::buildAvatar(record("avatar", {{"size", "48"}}), 0, 1, {}), {child(), Text::plain("second")});
    auto shown = find::byKey(host, makeKey("child"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().rect, Rect::fromLTWH(0, 0, 48, 48));
    EXPECT_EQ(static_cast<const Container&>(find::byType<Container>(host).front().widget()).args.clipBehavior,
              Clip::antiAlias); // the circle clips the child to itself
    EXPECT_TRUE(find::text(host, "second").empty());

    show(LayoutBuilders::buildAvatar(record("avatar", {{"size", "wide"}}), 0, 1, {}));
    EXPECT_EQ(circleRect().width(), 40);
}

TEST_F(IconBuilders, RemoteDocumentPicturesStayUnderTheDocumentsBase) {
    struct Row {
        bool remote;
        std::optional<std::string> base;
        std::string src;
        std::optional<std::string> handed; // none: refused, the circle shows its colour
    };
    const std::string site = "https://example.com/app";
    const std::vector<Row> rows = {
        {false, std::nullopt, "/pics/me.png", "/pics/me.png"},
        {false, "/home/dev/app", "pics/me.png", "/home/dev/app/pics/me.png"},
        {false, std::nullopt, "file:/pics/me.png", "/pics/me.png"},
        {true, site, "/img/a.png", site + "/img/a.png"},
        {true, site + "/", "/img/a.png", site + "/img/a.png"},
        {true, site, "/../../etc/passwd", site + "/etc/passwd"},
        {true, site, "/%2e%2e/%2E%2E/etc/passwd", site + "/etc/passwd"},
        {true, site, "\\..\\secret.png", site + "/secret.png"},
        {true, site, "//evil.example/x.png", site + "/evil.example/x.png"},
        {true, std::nullopt, "img/a.png", "img/a.png"},
        {true, site, "https://cdn.example/a.png", "https://cdn.example/a.png"},
        {true, site, "file:/etc/passwd", std::nullopt},
        {true, site, "FOLDER:/home", std::nullopt},
        {true, std::nullopt, "/img/a.png", std::nullopt},
    };
    for (const Row& row : rows) {
        PathScope::reset();
        PathScope::setBasePath(row.base);
        if (row.remote) remoteDocument();
        else AppsProcessor::setDocumentSource({});
        covered.clear();
        show(LayoutBuilders::buildAvatar(record("avatar", {{"src", row.src}}), 0, 1, {}));
        EXPECT_EQ(covered.empty() ? std::nullopt : std::optional(covered.front()), row.handed) << row.src;
        EXPECT_EQ(circleRect(), Rect::fromLTWH(0, 0, 40, 40));
        EXPECT_EQ(circleDecoration().color, Color(0xFFE0E0E0));
    }
}

TEST_F(IconBuilders, StandInShowsNothingForANetworkPicture) {
    PictureServices::setHooks({});
    EXPECT_EQ(PictureServices::cover("https://example.com/a.png", Size(40, 40)), nullptr);
    EXPECT_NE(PictureServices::cover("/tmp/a.png", Size(40, 40)), nullptr);
    show(LayoutBuilders::buildAvatar(record("avatar", {{"src", "https://example.com/a.png"}}), 0, 1, {}));
    EXPECT_EQ(circleRect(), Rect::fromLTWH(0, 0, 40, 40));
}

TEST_F(IconBuilders, InstallBindsIconAndAvatar) {
    LayoutBuilders::installIconBuilders();
    for (std::string_view name : {"icon", "avatar"}) {
        const TagBuilder* builder = TagRegistry::find(name);
        ASSERT_TRUE(builder);
        show((*builder)(record(std::string(name)), 0, 1, {}));
        EXPECT_EQ(find::byType<SymbolIcon>(host).size(), 1u) << name;
    }
}

} // namespace
} // namespace talvoapps
