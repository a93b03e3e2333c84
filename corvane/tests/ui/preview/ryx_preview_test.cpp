#include "corvane/ui/preview/ryx_preview.h"

#include "base/files.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/turn_clock.h"
#include "corvane/tests/ui/preview/preview_test_support.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/tags/user_tags.h"
#include "talvoapps/src/tags/user_tags_state.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/rendering/render_image.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

using talvoapps::NetworkManager;
using namespace std::chrono_literals;

class RyxPreviewTest : public testing::PreviewTest {
protected:
    void show(std::string text, const DeviceSpec& device = kDevices.front(),
              std::optional<std::string> folder = std::nullopt, PreviewOrigin origin = PreviewOrigin::local) {
        host.pumpWidget(RyxPreview::make({.key = toolkit::makeKey("preview"),
                                          .text = std::move(text),
                                          .device = device,
                                          .filesFolder = std::move(folder),
                                          .origin = origin}));
        settle();
    }
    /// The rendered app's own widget: the same one while the preview has not rendered again.
    const toolkit::Widget* shownApp() {
        auto themes = toolkit::find::byType<toolkit::Theme>(host);
        if (themes.empty()) return nullptr;
        // Below the theme's default text and icon colours.
        toolkit::Element* element = themes.front().element;
        const toolkit::Widget* app = nullptr;
        while (element) {
            toolkit::Element* next = nullptr;
            element->visitChildren([&](toolkit::Element& child) { next = &child; });
            element = next;
            app = next ? &next->widget() : nullptr;
            if (!dynamic_cast<const toolkit::DefaultTextStyle*>(app) && !dynamic_cast<const talvoapps::IconTheme*>(app))
                break;
        }
        return app;
    }
    bool dot() { return showsKey(std::string(RyxPreview::kEditingDotKey)); }
    /// The theme the preview keyed `key` gives its app: the first one below it.
    const toolkit::ThemeData* themeUnder(const std::string& key) {
        const toolkit::ThemeData* found = nullptr;
        std::function<void(toolkit::Element&)> visit = [&](toolkit::Element& element) {
            if (found) return;
            if (const auto* theme = dynamic_cast<const toolkit::Theme*>(&element.widget())) {
                found = &theme->data;
                return;
            }
            element.visitChildren(visit);
        };
        for (const toolkit::FoundWidget& preview : toolkit::find::byKey(host, toolkit::makeKey(key)))
            visit(*preview.element);
        return found;
    }
    /// Previews "a" and "b" side by side under one navigator, each of files from its own folder
    /// under `temp`, each showing one element ("open-a", "open-b") that opens "page.ryx".
    void showTwoOpeners() {
        toolkit::WidgetList children;
        for (const char* name : {"a", "b"})
            children.push_back(toolkit::Expanded::make(
                {.child = RyxPreview::make({.key = toolkit::makeKey(name),
                                            .text = std::string("<navigate id=\"open-") + name +
                                                    "\" action=\"page.ryx\"><text>go</text></navigate>",
                                            .device = kDevices.front(),
                                            .filesFolder = (temp / name).string()})}));
        host.pumpWidget(toolkit::Navigator::make({.key = talvoapps::NavigationManager::navigatorKey(),
                                                  .home = toolkit::Column::make({.children = std::move(children)})}));
        settle();
    }
};

TEST_F(RyxPreviewTest, BlankTextShowsTheEmptyNote) {
    for (const char* text : {"", "  \n\t "}) {
        host.pumpWidget(toolkit::SizedBox::make({}));
        show(text);
        EXPECT_TRUE(shows("empty")) << '"' << text << '"';
    }
}

// A new tag's template previews with its prop's value in place, not the reference's own text.
TEST_F(RyxPreviewTest, ANewTagsTemplatePreviewsItsTitle) {
    TagDraft draft(std::nullopt, {}, std::nullopt);
    show(draft.preview().value());
    EXPECT_TRUE(shows("Title"));
    EXPECT_FALSE(shows("$title"));
}

TEST_F(RyxPreviewTest, RendersAgainOnlyWhenTheStructureOrTheDeviceChanges) {
    show("<text>Hello</text>");
    ASSERT_TRUE(shows("Hello"));
    const toolkit::Widget* first = shownApp();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(dot());

    // Blanks between tags leave the parsed structure as it was.
    show("<text>Hello</text>\n\n  ");
    EXPECT_EQ(shownApp(), first);

    // Text without an element keeps the old screen, marked; not even another device renders it.
    show("Hello there, no tags");
    EXPECT_EQ(shownApp(), first);
    EXPECT_TRUE(dot());
    show("Hello there, no tags", deviceNamed("Pixel 8"));
    EXPECT_EQ(shownApp(), first);
    EXPECT_TRUE(dot());

    // Restoring the very text of the last render takes the mark away without a render.
    show("<text>Hello</text>");
    EXPECT_FALSE(dot());
    EXPECT_EQ(shownApp(), first);

    show("<text>Hello</text>", deviceNamed("Pixel 8"));
    const toolkit::Widget* onPixel = shownApp();
    EXPECT_NE(onPixel, first);
    show("<text>Hello</text>", deviceNamed("Pixel 8"));
    EXPECT_EQ(shownApp(), onPixel);

    show("<text>Hello again</text>", deviceNamed("Pixel 8"));
    EXPECT_TRUE(shows("Hello again"));
}

TEST_F(RyxPreviewTest, TextWithoutAnElementShowsNoRootTagUntilSomethingRendered) {
    show("just words");
    EXPECT_TRUE(shows("No root tag found."));
    EXPECT_FALSE(dot());
}

TEST_F(RyxPreviewTest, GivesTheAppTheDevicesSizeRatioAndInsets) {
    toolkit::MediaQueryData seen;
    const DeviceSpec& pixel = deviceNamed("Pixel 8");
    show("<text>Hello</text>", pixel);
    auto found = toolkit::find::text(host, "Hello");
    ASSERT_FALSE(found.empty());
    seen = toolkit::MediaQuery::of(*found.front().element);
    EXPECT_EQ(seen.size, (toolkit::Size{412, 915}));
    EXPECT_DOUBLE_EQ(seen.devicePixelRatio, 2.625);
    EXPECT_EQ(seen.padding, toolkit::EdgeInsets::only(0, 28, 0, 24));
    EXPECT_EQ(seen.viewPadding, seen.padding);
    EXPECT_EQ(seen.viewInsets, toolkit::EdgeInsets{});
}

TEST_F(RyxPreviewTest, TheTextsConfigChoosesLightOrDark) {
    const toolkit::Color light = talvoapps::AppsProcessor::ryxTheme(toolkit::Brightness::light).backgroundColor;
    const toolkit::Color dark = talvoapps::AppsProcessor::ryxTheme(toolkit::Brightness::dark).backgroundColor;
    ASSERT_NE(light, dark);
    struct Row {
        std::string value;
        toolkit::Brightness desktop;
        toolkit::Color expected;
    };
    const std::vector<Row> rows = {
        {"true", toolkit::Brightness::light, dark},    {"FALSE", toolkit::Brightness::dark, light},
        {"Dark", toolkit::Brightness::light, dark},    {"system", toolkit::Brightness::dark, dark},
        {"system", toolkit::Brightness::light, light},
    };
    for (const Row& row : rows) {
        host.pumpWidget(toolkit::SizedBox::make({}));
        host.setPlatformBrightness(row.desktop);
        show("<box style=\"w-20 h-20\"></box><config dark-mode=\"" + row.value + "\"></config>");
        host.pump(300ms);
        const toolkit::Image image = host.renderToImage();
        EXPECT_EQ(image.pixel(200, 800), row.expected.value) << row.value;
    }
}

// Consecutive apps, as switching apps in the editor shows them: the second app has no <config>,
// and none of the first app's settings reaches its preview.
TEST_F(RyxPreviewTest, AnAppWithoutConfigPreviewsWithNoneOfThePreviousAppsSettings) {
    host.setPlatformBrightness(toolkit::Brightness::light);
    const std::string body = "<screen><main><box style=\"w-20 h-20\"></box></main></screen></app>";
    auto preview = [&](const std::string& key, const std::string& text) {
        host.pumpWidget(RyxPreview::make({.key = toolkit::makeKey(key), .text = text, .device = kDevices.front()}));
        settle();
        host.pump(300ms);
        return host.renderToImage().pixel(200, 800);
    };
    const std::uint32_t dark = preview("dark", "<app><config dark-mode=\"dark\" default_text_color=\"#FF0000\" "
                                               "selected_color=\"#00FF00\" my_setting=\"7\"></config>" +
                                                   body);
    EXPECT_EQ(dark, talvoapps::AppsProcessor::ryxTheme(toolkit::Brightness::dark).backgroundColor.value);
    ASSERT_EQ(talvoapps::TagConfig::instance().getCustomVariable("my_setting"), std::optional<std::string>("7"));

    const std::uint32_t plain = preview("plain", "<app>" + body);
    EXPECT_EQ(plain, 0xFFFFFFFFu);
    EXPECT_EQ(talvoapps::Config::instance().darkMode, "light");
    EXPECT_EQ(talvoapps::TagConfig::instance().defaultTextColor, talvoapps::TagConfig::kDefaultText);
    EXPECT_EQ(talvoapps::TagConfig::instance().navSelectedColor, talvoapps::TagConfig::kDefaultNavSelected);
    EXPECT_EQ(talvoapps::TagConfig::instance().getCustomVariable("my_setting"), std::nullopt);
}

TEST_F(RyxPreviewTest, AChainOfPreviewsGivesBackTheSettingsFromBeforeTheFirst) {
    NetworkManager::setBaseUrl("http://127.0.0.1:9/app/");
    const std::string a = (temp / "a").string();
    const std::string b = (temp / "b").string();
    auto previews = [&](std::vector<std::string> folders) {
        toolkit::WidgetList children;
        for (const std::string& folder : folders)
            children.push_back(toolkit::Expanded::make({.child = RyxPreview::make({.key = toolkit::makeKey(folder),
                                                                                   .text = "<text>x</text>",
                                                                                   .device = kDevices.front(),
                                                                                   .filesFolder = folder})}));
        host.pumpWidget(toolkit::Column::make({.children = std::move(children)}));
        settle();
    };
    previews({a});
    EXPECT_TRUE(NetworkManager::runningFromFiles);
    EXPECT_EQ(NetworkManager::filesFolder, a);
    EXPECT_EQ(NetworkManager::baseUrl, "");
    // Each app stores into a scope of its own, so no two share a media folder.
    const talvoapps::RyxScope scopeOfA = talvoapps::RyxScope::current();
    EXPECT_FALSE(scopeOfA.isDefault());
    previews({a, b});
    EXPECT_EQ(NetworkManager::filesFolder, b);
    EXPECT_NE(talvoapps::RyxScope::current(), scopeOfA);
    EXPECT_EQ(talvoapps::RyxScope::current(), EngineFileSettings::scopeOfFolder(b));
    // The first goes while the second owns the engine: nothing comes back.
    previews({b});
    EXPECT_EQ(NetworkManager::filesFolder, b);
    EXPECT_TRUE(NetworkManager::runningFromFiles);
    // The last one gives back what was there before the first.
    previews({});
    EXPECT_FALSE(NetworkManager::runningFromFiles);
    EXPECT_EQ(NetworkManager::filesFolder, "");
    EXPECT_EQ(NetworkManager::baseUrl, "http://127.0.0.1:9/app/");
    EXPECT_TRUE(talvoapps::RyxScope::current().isDefault());
}

TEST_F(RyxPreviewTest, ANewFilesFolderIsFollowedAtOnce) {
    show("<text>x</text>", kDevices.front(), (temp / "a").string());
    EXPECT_EQ(NetworkManager::filesFolder, (temp / "a").string());
    show("<text>x</text>", kDevices.front(), (temp / "b").string());
    EXPECT_EQ(NetworkManager::filesFolder, (temp / "b").string());
}

TEST_F(RyxPreviewTest, AnAppServedFromAnotherFolderWithinItsRunKeepsStoringUnderItsOwnFolder) {
    const std::string app = (temp / "app").string();
    auto shown = [&](std::string folder) {
        host.pumpWidget(RyxPreview::make({.key = toolkit::makeKey("preview"),
                                          .text = "<text>x</text>",
                                          .device = kDevices.front(),
                                          .filesFolder = std::move(folder),
                                          .scopeFolder = app}));
        settle();
    };
    // First from the app's folder, then from the copy the preview made of it: one scope throughout,
    // so what the app kept on its first page is there on its next.
    shown(app);
    EXPECT_EQ(talvoapps::RyxScope::current(), EngineFileSettings::scopeOfFolder(app));
    shown((temp / "copy").string());
    EXPECT_EQ(NetworkManager::filesFolder, (temp / "copy").string());
    EXPECT_EQ(talvoapps::RyxScope::current(), EngineFileSettings::scopeOfFolder(app));
}

TEST_F(RyxPreviewTest, MarkupFromAServerReadsNothingOfTheDisk) {
    ASSERT_TRUE(base::writeFileAtomic((temp / "secret.ryx").string(), "<text>SECRET</text>").ok());
    // The app's own preview runs from this folder while a server's markup is shown beside it (the
    // URL viewer over the editor).
    auto preview = [&](std::string key, std::string text, std::optional<std::string> folder, PreviewOrigin origin) {
        return toolkit::Expanded::make({.child = RyxPreview::make({.key = toolkit::makeKey(key),
                                                                   .text = std::move(text),
                                                                   .device = kDevices.front(),
                                                                   .filesFolder = std::move(folder),
                                                                   .origin = origin})});
    };
    host.pumpWidget(toolkit::Column::make(
        {.children = {
             preview("editor", "<box><include file=\"secret.ryx\"/></box>", temp.string(), PreviewOrigin::local),
             preview("served", "<box><include file=\"secret.ryx\"/><text>served</text></box>", std::nullopt,
                     PreviewOrigin::remote),
         }}));
    settle();
    EXPECT_EQ(toolkit::find::text(host, "SECRET").size(), 1u);
    EXPECT_TRUE(shows("served"));
    for (const char* source : {"file", "folder"}) {
        std::string answer = base::runTask(NetworkManager::fetcher({.url = "secret.ryx", .source = source}));
        EXPECT_EQ(answer.find("SECRET"), std::string::npos) << source;
        EXPECT_NE(answer.find("Couldn't load this."), std::string::npos) << source << ": " << answer;
    }
}

TEST_F(RyxPreviewTest, TwoPreviewsSideBySideKeepTheirOwnFolders) {
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(base::ensureDirectory(temp / name).ok());
        ASSERT_TRUE(base::writeFile(temp / name / "part.ryx", std::string("<text>part of ") + name + "</text>").ok());
    }
    auto both = [&](const std::string& extra) {
        toolkit::WidgetList children;
        for (const char* name : {"a", "b"})
            children.push_back(toolkit::Expanded::make(
                {.child = RyxPreview::make(
                     {.key = toolkit::makeKey(name),
                      .text = "<box action=\"get:part.ryx\"><include file=\"part.ryx\"/>" + extra + "</box>",
                      .device = kDevices.front(),
                      .filesFolder = (temp / name).string()})}));
        host.pumpWidget(toolkit::Column::make({.children = std::move(children)}));
        settle();
    };
    both("");
    EXPECT_EQ(toolkit::find::text(host, "part of a").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "part of b").size(), 1u);
    both("<text>again</text>");
    EXPECT_EQ(toolkit::find::text(host, "part of a").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "part of b").size(), 1u);

    // Each one's element views fetch from its own folder, whichever claimed the engine last.
    for (const char* name : {"a", "b"}) {
        const auto fetchers = fetchersUnder(name);
        ASSERT_FALSE(fetchers.empty()) << name;
        for (const auto& fetcher : fetchers) {
            talvoapps::RyxFetchRequest request{.url = "part.ryx"};
            EXPECT_NE(base::runTask(fetcher->fetch(std::move(request))).find(std::string("part of ") + name),
                      std::string::npos)
                << name;
        }
    }
}

TEST_F(RyxPreviewTest, TwoPreviewsSideBySideOpenPagesFromTheirOwnFolders) {
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(base::ensureDirectory(temp / name).ok());
        ASSERT_TRUE(base::writeFile(temp / name / "part.ryx", std::string("<text>part of ") + name + "</text>").ok());
        ASSERT_TRUE(base::writeFile(temp / name / "page.ryx", std::string("<box><text>page of ") + name +
                                                                  "</text><include file=\"part.ryx\"/></box>")
                        .ok());
    }
    showTwoOpeners();
    // "b" claimed the engine last; each still opens its own page, with its own include.
    for (const char* name : {"a", "b"}) {
        talvoapps::TalvoWidgetState* opener = talvoapps::TalvoWidgetRegistry::byId(std::string("open-") + name);
        ASSERT_NE(opener, nullptr) << name;
        ASSERT_FALSE(opener->config().actions().empty());
        talvoapps::HypermediaRun::handleTrigger(*opener, opener->config().actions().front());
        ASSERT_TRUE(settle([&] { return shows(std::string("page of ") + name); })) << name;
        EXPECT_TRUE(shows(std::string("part of ") + name)) << name;
        talvoapps::NavigationManager::goBack();
        settle();
    }
}

TEST_F(RyxPreviewTest, APageOpenedBesideAnotherPreviewLoadsItsTagFilesFromItsOwnFolder) {
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(base::ensureDirectory(temp / name).ok());
        ASSERT_TRUE(base::writeFile(temp / name / "tags.ryx",
                                    std::string("<tag name=\"own-card\"><text>card of ") + name + "</text></tag>")
                        .ok());
    }
    ASSERT_TRUE(
        base::writeFile(temp / "a" / "page.ryx", "<box><config tags=\"tags.ryx\"></config><text>page of a</text></box>")
            .ok());
    showTwoOpeners();
    // "b" claimed the engine last; the page "a" opens takes its tag file from "a".
    talvoapps::TalvoWidgetState* opener = talvoapps::TalvoWidgetRegistry::byId("open-a");
    ASSERT_NE(opener, nullptr);
    ASSERT_FALSE(opener->config().actions().empty());
    talvoapps::HypermediaRun::handleTrigger(*opener, opener->config().actions().front());
    ASSERT_TRUE(settle([&] { return shows("page of a"); }));
    const talvoapps::UserTagDef* card = talvoapps::UserTags::lookup("own-card");
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->html.find("card of a"), std::string::npos) << card->html;
}

TEST_F(RyxPreviewTest, TwoPreviewsSideBySideKeepTheirOwnConfigColoursThroughRebuilds) {
    // Each app's `<config>` names its own primary and page colours. The app rendered last colours
    // neither the other preview's theme nor its page, when both build again without a render and
    // when one renders again beside the other.
    struct App {
        std::string name;
        toolkit::Color primary;
        toolkit::Color page;
        int pageY; // a row of the page below the app's text, in the preview's half of the host
    };
    const std::vector<App> apps = {{"a", toolkit::Color(0xFFE53935), toolkit::Color(0xFFFFF3E0), 400},
                                   {"b", toolkit::Color(0xFF1E88E5), toolkit::Color(0xFFE3F2FD), 826}};
    auto hex = [](toolkit::Color colour) {
        char text[8];
        std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(colour.value & 0xFFFFFF));
        return std::string(text);
    };
    auto both = [&](const std::string& extraOfA) {
        toolkit::WidgetList children;
        for (const App& app : apps) {
            const std::string config =
                "<config primary_color=\"" + hex(app.primary) + "\" bg_color=\"" + hex(app.page) + "\"></config>";
            const std::string extra = app.name == "a" ? extraOfA : "";
            children.push_back(toolkit::Expanded::make(
                {.child = RyxPreview::make({.key = toolkit::makeKey(app.name),
                                            .text = "<box><text>" + app.name + "</text>" + extra + "</box>" + config,
                                            .device = kDevices.front()})}));
        }
        host.pumpWidget(toolkit::Column::make({.children = std::move(children)}));
        settle();
        host.pump(300ms); // the page colour's change
    };
    auto expectOwnColours = [&](const char* when) {
        const toolkit::Image image = host.renderToImage();
        for (const App& app : apps) {
            const toolkit::ThemeData* theme = themeUnder(app.name);
            ASSERT_NE(theme, nullptr) << app.name << " " << when;
            EXPECT_EQ(theme->primaryColor, app.primary) << app.name << " " << when;
            EXPECT_EQ(theme->backgroundColor, app.page) << app.name << " " << when;
            EXPECT_EQ(image.pixel(200, app.pageY), app.page.value) << app.name << " " << when;
        }
    };
    both("");
    expectOwnColours("after both rendered");
    both(""); // the same texts: both previews build again, neither renders
    expectOwnColours("after both built again");
    both("<text>again</text>"); // "a" renders again beside "b", which builds again
    ASSERT_TRUE(shows("again"));
    expectOwnColours("after one rendered again");
}

// A new preview opens another app: the app's folder and tables are its own before its text is
// parsed ahead, so its render takes that parse, and its first edit keeps the sections it leaves
// alone, as later edits do, though the app shown before spelled their style otherwise.
TEST_F(RyxPreviewTest, TheFirstEditAfterOpeningAnAppKeepsTheSectionsItLeavesAlone) {
    auto sections = [](const std::string& title) {
        std::string text = "<text>" + title + "</text>\n";
        for (int i = 1; i < 70; ++i)
            text += "<column style=\"card\"><text>Section " + std::to_string(i) + "</text></column>\n";
        return text;
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& title, const std::string& card)> text;
    };
    const Case cases[] = {
        {"styles of its own",
         [&](const std::string& title, const std::string& card) {
             return "<column>\n<styles card=\"" + card + "\"></styles>\n" + sections(title) + "</column>\n";
         }},
        {"an app's configuration and styles",
         [&](const std::string& title, const std::string& card) {
             return "<app>\n<config primary-color=\"#336699\" default-text=\"mb-1\"></config>\n<styles card=\"" + card +
                    "\"></styles>\n<screen><main>\n" + sections(title) + "</main></screen>\n</app>\n";
         }},
    };
    auto section = [&](const std::string& text) {
        auto found = toolkit::find::text(host, text);
        return found.empty() ? nullptr : &found.front().widget();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto show = [&](const std::string& app, const std::string& text) {
            host.pumpWidget(RyxPreview::make({.key = toolkit::makeKey(std::string(c.name) + app),
                                              .text = text,
                                              .device = kDevices.front(),
                                              .filesFolder = (temp / app).string()}));
            settle();
        };
        show("beta", c.text("Other", "p-8 bg-red-500"));
        show("alpha", c.text("First", "p-2 bg-blue-100"));
        for (const std::string& title : {"First, edited", "First, edited again"}) {
            SCOPED_TRACE(title);
            const toolkit::Widget* fifth = section("Section 5");
            ASSERT_NE(fifth, nullptr);
            show("alpha", c.text(title, "p-2 bg-blue-100"));
            EXPECT_TRUE(shows(title));
            EXPECT_EQ(section("Section 5"), fifth);
        }
    }
}

TEST_F(RyxPreviewTest, ALargeContainersLaterChildrenKeepTheirPreviewsOrigin) {
    // A container of many children builds most of them over the frames after its render. Beside a
    // preview of files, a served document's root-relative picture stays under its base (the disk's
    // "/face.png" is never opened), and the preview of files still shows its own picture.
    const std::string local = (temp / "face.png").string();
    ASSERT_TRUE(toolkit::Image::create(4, 4).writePng(local).ok());
    std::string many;
    for (int i = 0; i < 70; ++i) many += "<text>" + std::to_string(i) + "</text>";
    auto text = [&](const std::string& source) { return "<box>" + many + "<avatar src=\"" + source + "\"/></box>"; };
    host.pumpWidget(toolkit::Column::make(
        {.children = {toolkit::Expanded::make({.child = RyxPreview::make({.key = toolkit::makeKey("files"),
                                                                          .text = text(local),
                                                                          .device = kDevices.front(),
                                                                          .filesFolder = temp.string()})}),
                      toolkit::Expanded::make({.child = RyxPreview::make({.key = toolkit::makeKey("served"),
                                                                          .text = text("/face.png"),
                                                                          .device = kDevices.front(),
                                                                          .origin = PreviewOrigin::remote,
                                                                          .baseUrl = "http://127.0.0.1:9/app/"})})}}));
    // The pictures decoded and shown: the preview of files shows its own; the served one, refused
    // the disk, finds nothing at its base.
    auto pictures = [&] {
        return host
            .findRenderObjects([](const toolkit::RenderBox& box) {
                auto* image = dynamic_cast<const toolkit::RenderImage*>(&box);
                return image && image->image() && !image->image()->isNull();
            })
            .size();
    };
    EXPECT_TRUE(settle([&] { return toolkit::find::text(host, "69").size() == 2 && pictures() > 0; }));
    frames();
    EXPECT_EQ(pictures(), 1u);
}

// Keys come faster than the preview follows them: a key's frame shows the app the preview followed
// last, and the loop's next turn after the keys pause shows the newest text's, never an older
// one's, whichever of the texts between were followed. Text without an element keeps the app
// shown, marked.
TEST_F(RyxPreviewTest, RandomKeysAreFollowedOnceTheyPauseWithTheNewestText) {
    auto textOf = [](const std::vector<std::string>& words) {
        if (words.empty()) return std::string("just words, no element");
        std::string text = "<column>";
        for (const std::string& word : words) text += "<text>" + word + "</text>";
        return text + "</column>";
    };
    auto shownTexts = [&] {
        std::vector<std::string> texts;
        for (const toolkit::FoundWidget& found : toolkit::find::where(host, [](const toolkit::Element& e) {
                 return dynamic_cast<const toolkit::RichText*>(&e.widget()) != nullptr;
             }))
            texts.push_back(static_cast<const toolkit::RichText&>(found.widget()).args.text.toPlainText());
        return texts;
    };
    auto type = [&](const std::vector<std::string>& words) {
        host.pumpWidget(
            RyxPreview::make({.key = toolkit::makeKey("preview"), .text = textOf(words), .device = kDevices.front()}));
    };
    std::mt19937 random(17);
    std::vector<std::string> words = {"Alpha", "Beta", "Gamma"};
    show(textOf(words));
    ASSERT_EQ(shownTexts(), words);
    std::vector<std::vector<std::string>> typed = {words};
    std::vector<std::string> followed = words; // the words of the app shown
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int keys = 1 + static_cast<int>(random() % 4);
        for (int key = 0; key < keys; ++key) {
            std::vector<std::string> next = typed.back();
            switch (random() % 6) {
            case 0:
                if (!next.empty()) next[random() % next.size()] += std::to_string(round);
                break;
            case 1:
                if (next.size() < 8)
                    next.insert(next.begin() + random() % (next.size() + 1), "Put " + std::to_string(round));
                break;
            case 2:
                if (!next.empty()) next.erase(next.begin() + random() % next.size());
                break;
            case 3:
                if (next.size() > 1) std::swap(next[random() % next.size()], next[random() % next.size()]);
                break;
            case 4: next = typed[random() % typed.size()]; break; // undone or redone to an earlier text
            default: next.clear(); break;                         // no element left
            }
            typed.push_back(next);
            type(next);
            EXPECT_EQ(shownTexts(), followed) << "a key's frame";
        }
        // Now and then the keys go on without a pause.
        if (random() % 3 == 0) continue;
        host.pump(1ms);
        if (!typed.back().empty()) followed = typed.back();
        EXPECT_EQ(shownTexts(), followed) << "the loop's next turn";
        EXPECT_EQ(dot(), typed.back().empty());
    }
    settle();
    if (!typed.back().empty()) followed = typed.back();
    EXPECT_EQ(shownTexts(), followed);
}

// The catch-up parses in one turn of the loop and renders in the next, so a key may come between
// them, or during the wait before: the text parsed then is never shown, the app shown moves on
// only to the newest text, and once the keys stop the newest text is shown.
TEST_F(RyxPreviewTest, KeysBetweenTheTurnsOfACatchUpEndShowingTheNewestText) {
    auto textOf = [](int key) {
        std::string text = "<column>";
        for (int i = 0; i < 40; ++i) text += "<text>Line " + std::to_string(i) + "</text>";
        return text + "<text>Key " + std::to_string(key) + "</text></column>";
    };
    // The key whose text the preview shows.
    auto shownKey = [&] {
        for (int key = 0; key < 1000; ++key)
            if (shows("Key " + std::to_string(key))) return key;
        return -1;
    };
    show(textOf(0));
    ASSERT_EQ(shownKey(), 0);
    testing::TurnClock loop(host.clock());
    base::ClockOverride turns(loop);
    std::mt19937 random(23);
    int shown = 0;
    int typed = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        host.pumpWidget(RyxPreview::make(
            {.key = toolkit::makeKey("preview"), .text = textOf(++typed), .device = kDevices.front()}));
        // Some turns of the catch-up run, each with the frame it asks for, before the next key.
        const int steps = static_cast<int>(random() % 5);
        for (int step = 0; step < steps && loop.fireNext(); ++step) {
            host.pump();
            const int now = shownKey();
            EXPECT_TRUE(now == shown || now == typed) << "shown: key " << now << " of " << typed;
            shown = now;
        }
    }
    while (loop.fireNext()) host.pump();
    settle();
    EXPECT_EQ(shownKey(), typed);
}

TEST_F(RyxPreviewTest, AMouseDragScrollsAPreviewedList) {
    std::string items;
    for (int i = 0; i < 40; ++i) items += "<text style=\"h-40\">Item " + std::to_string(i) + "</text>";
    show("<screen><main>" + items + "</main></screen>");
    auto before = toolkit::find::text(host, "Item 3");
    ASSERT_FALSE(before.empty());
    host.dragFrom({200, 500}, {0, -300}, 10);
    host.pump(500ms);
    auto after = toolkit::find::text(host, "Item 3");
    ASSERT_FALSE(after.empty());
    EXPECT_LT(after.front().rect.top, before.front().rect.top - 200);
}

TEST(RyxPreviewSignatureTest, EqualStructuresGiveEqualSignatures) {
    EXPECT_EQ(RyxPreview::signature("<box><text>a</text></box>"),
              RyxPreview::signature("<box>\n  <text>a</text>\n</box>\n"));
    EXPECT_NE(RyxPreview::signature("<box><text>a</text></box>"), RyxPreview::signature("<box><text>b</text></box>"));
    EXPECT_EQ(RyxPreview::signature("   "), std::nullopt);
    EXPECT_EQ(RyxPreview::signature("words only"), std::nullopt);
    EXPECT_EQ(RyxPreview::configDarkMode("<CONFIG title='x' Dark-Mode = 'System'>"), "System");
    EXPECT_EQ(RyxPreview::configDarkMode("<box dark-mode=\"true\">"), std::nullopt);
}

// A build compares parsed structures, not their JSON text: the two must agree on every pair of
// texts, the ones a typist passes through included (half-typed tags, quotes and entities, blanks
// between tags, a text that stops holding an element).
TEST(RyxPreviewSignatureTest, StructuresCompareAsTheirSignaturesThroughRandomEdits) {
    const std::string start = "<app>\n  <config dark-mode=\"light\" title=\"T\"/>\n  <screen>\n    <main>\n"
                              "      <box style=\"p-4\" action=\"get:/a\">Item 1 &amp; caf&eacute;</box>\n"
                              "      <!-- note -->\n      <text>Two  words</text><image src=\"a.png\"/>\n"
                              "      <row><text>x</text> <text>y</text></row>\n    </main>\n  </screen>\n</app>\n";
    const std::string alphabet = "ab x\n<>/=\"'&;!-{}@#*_";
    std::mt19937 random(71);
    std::string text = start;
    std::vector<std::string> seen = {text};
    for (int step = 0; step < 400; ++step) {
        // Mostly one typed or deleted character, now and then a run, and back to the start at times.
        std::string next = text;
        const std::size_t at = random() % (next.size() + 1);
        if (random() % 3 == 0 && at < next.size()) {
            next.erase(at, 1 + random() % std::min<std::size_t>(4, next.size() - at));
        } else {
            const std::size_t count = random() % 5 == 0 ? 1 + random() % 4 : 1;
            for (std::size_t i = 0; i < count; ++i) next.insert(at, 1, alphabet[random() % alphabet.size()]);
        }
        if (random() % 40 == 0) next = start;
        for (const std::string& before : {text, seen[random() % seen.size()]}) {
            const std::optional<std::string> a = RyxPreview::signature(before);
            const std::optional<std::string> b = RyxPreview::signature(next);
            const std::optional<RyxPreview::Structure> x = RyxPreview::structure(before);
            const std::optional<RyxPreview::Structure> y = RyxPreview::structure(next);
            ASSERT_EQ(x.has_value(), a.has_value()) << before;
            ASSERT_EQ(y.has_value(), b.has_value()) << next;
            if (x && y) ASSERT_EQ(*x == *y, a == b) << before << "\n----\n" << next;
        }
        seen.push_back(next);
        text = std::move(next);
    }
}

// The render a changed structure starts takes the records the compare parsed: for each sample app
// they are the records a render of the text alone builds. (A first render after another app's
// parses again: the parse ahead read the other app's settings.)
TEST(RyxPreviewSignatureTest, SampleAppsRenderFromTheComparedRecordsAsFromTheirText) {
    for (const SampleApp& sample : sampleApps()) {
        SCOPED_TRACE(sample.name);
        (void)base::runTask(talvoapps::AppsProcessor::parseDocument(sample.home));
        talvoapps::detail::userTagsState().instanceCounter = 0;
        const std::optional<RyxPreview::Structure> structure = RyxPreview::structure(sample.home);
        ASSERT_TRUE(structure);
        std::vector<talvoapps::TagDataPtr> handed =
            base::runTask(talvoapps::AppsProcessor::parseDocument(sample.home, nullptr, structure->parsed));
        talvoapps::detail::userTagsState().instanceCounter = 0;
        std::vector<talvoapps::TagDataPtr> fresh = base::runTask(talvoapps::AppsProcessor::parseDocument(sample.home));
        EXPECT_EQ(talvoapps::dumpTagData(handed), talvoapps::dumpTagData(fresh));
        ASSERT_FALSE(handed.empty());
        EXPECT_EQ(handed.front(), structure->roots().front());
    }
}

} // namespace
} // namespace corvane
