/*
 * Tests the pane that lists the library's apps and the dialog that makes a new one. The first
 * tests call static functions for wording, device kinds and templates. The fixture then works the
 * pane in a headless host: apps live as folders with an app.json, the controller reads them on a
 * refresh, the pane draws the controller's list, and it reports opened apps and failures through
 * callbacks. Tests that need apps fill the library and refresh before showing the pane. The last
 * test compares the drawn grid with stored pictures.
 */
#include "corvane/ui/apps/apps_pane.h"

#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/apps/new_app_dialog.h"
#include "corvane/ui/kit/app_monogram.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/devices.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/image.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

RyxApp appOn(std::string device, std::string name = "A") {
    RyxApp app;
    // The id is copied before name is moved from on the next line; the other way round it would
    // take a moved-from string.
    app.id = name;
    app.name = std::move(name);
    app.previewDevice = std::move(device);
    return app;
}

TEST(AppsPaneWords, TheHeaderLineCountsAppsAndKinds) {
    struct Row {
        std::vector<std::string> devices;
        std::string line;
    };
    // A blank or unknown device counts as a phone, so the third row is one kind and the line
    // leaves kinds out. The last row has two phones, two tablets and a watch: 5 apps, 3 kinds.
    const std::vector<Row> rows = {
        {{}, "Make your first app — for a phone, a tablet, a watch or a desktop."},
        {{"iPhone 15 Pro"}, "1 app"},
        {{"iPhone 15 Pro", "", "No such phone"}, "3 apps"},
        {{"iPhone 15 Pro", "iPhone 15 Pro", "Apple Watch 45mm"}, "3 apps across 2 kinds of device"},
        {{"iPhone 15 Pro", "iPad mini", "Apple Watch 45mm", "iPad mini", ""}, "5 apps across 3 kinds of device"},
    };
    for (const Row& row : rows) {
        std::vector<RyxApp> apps;
        for (const std::string& device : row.devices) apps.push_back(appOn(device));
        EXPECT_EQ(AppsPane::headerLine(apps), row.line) << row.devices.size();
    }
}

TEST(AppsPaneWords, KindOfReadsThePreviewDeviceAndCountsTheUnknownAsAPhone) {
    EXPECT_EQ(AppsPane::kindOf(appOn("")), DeviceKind::phone);
    EXPECT_EQ(AppsPane::kindOf(appOn("Nokia 3310")), DeviceKind::phone);
    EXPECT_EQ(AppsPane::kindOf(appOn("iPad mini")), DeviceKind::tablet);
    EXPECT_EQ(AppsPane::kindOf(appOn("Apple Watch 45mm")), DeviceKind::watch);
    EXPECT_EQ(AppsPane::kindOf(appOn("MacBook Air 13")), DeviceKind::desktop);
}

TEST(AppsPaneWords, AgoWordsEachSpan) {
    // The system clock may tick finer than microseconds, and chrono does not drop precision by
    // itself, so the cast is spelled out.
    const RyxApp::Time now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    struct Row {
        std::chrono::seconds before;
        std::string words;
    };
    // Spans are rounded down: 59 min 59 s is still "59 min ago", and 45 h is one full day, hence
    // "yesterday", while 48 h makes two. The pairs around 60 s and 48 h pin where the wording
    // changes.
    const std::vector<Row> rows = {
        {59s, "just now"},   {60s, "1 min ago"},        {59min + 59s, "59 min ago"},
        {1h, "1 h ago"},     {23h + 59min, "23 h ago"}, {45h, "yesterday"},
        {48h, "2 days ago"}, {29 * 24h, "29 days ago"}, {-3600s, "just now"}, // a time to come
    };
    // A negative span puts the time after now, which a clock set back could cause.
    for (const Row& row : rows) EXPECT_EQ(AppsPane::ago(now - row.before, now), row.words) << row.before.count();
    // From 30 days on, the local date: noon of the first of March 2026, 30 and 400 days later.
    std::tm noon{};
    // std::tm counts years from 1900 and months from 0, so 126 and 2 stand for March 2026.
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    // -1 lets mktime work out whether summer time applies on that day.
    noon.tm_isdst = -1;
    const RyxApp::Time then = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(std::mktime(&noon)));
    // 29 days is the last span given in words and 30 days the first given as a date. The date is
    // that of the opening, so a later now leaves it the same.
    EXPECT_EQ(AppsPane::ago(then, then + 30 * 24h), "2026-03-01");
    EXPECT_EQ(AppsPane::ago(then, then + 400 * 24h), "2026-03-01");
}

TEST(AppsPaneWords, WhereTooltipAndDamagedNote) {
    RyxApp linked = appOn("", "Notes");
    linked.dir = "/home/ann/work/notes";
    linked.linked = true;
    linked.only = "main.ryx";
    const RyxApp::Time now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    linked.lastOpenedAt = now - 45h;
    // The folder and the one file the app is limited to are joined, and the home part of the path
    // becomes "~".
    EXPECT_EQ(AppsPane::where(linked, "/home/ann"), "~/work/notes/main.ryx");
    EXPECT_EQ(AppsPane::tooltipOf(linked, "/home/ann", now), "yesterday · ~/work/notes/main.ryx");
    RyxApp own = appOn("", "Mine");
    own.lastOpenedAt = now - 2min;
    // An app that is not linked shows just when it was opened, with "Opened" in front; a linked
    // one adds its place after the time.
    EXPECT_EQ(AppsPane::tooltipOf(own, "/home/ann", now), "Opened 2 min ago");
    // The note takes the app's name from the last part of the path, since the damaged settings
    // file cannot supply one.
    EXPECT_EQ(AppsPane::brokenNote("/home/ann/Documents/Talvo Apps/Old", "/home/ann"),
              "\"Old\" could not be opened: its settings file (app.json) is damaged. Its files are untouched, in "
              "~/Documents/Talvo Apps/Old.");
    EXPECT_EQ(AppsPane::brokenNote("/srv/Old", ""), "\"Old\" could not be opened: its settings file (app.json) is "
                                                    "damaged. Its files are untouched, in /srv/Old.");
}

// Every symbol the panes draw is in the fonts: an unknown name would draw a question mark.
TEST(AppsPaneWords, EverySymbolThePanesDrawIsInTheFonts) {
    using talvoapps::IconFontTable;
    using talvoapps::IconStyle;
    // The font folder is shared by the whole process, so it must be set before the first lookup
    // and is put back at the end of the test.
    IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    const std::vector<std::string> rounded = {"add",          "check",         "content_copy", "play_arrow",
                                              "unfold_more",  "east",          "animation",    "link_off",
                                              "auto_awesome", "crop_portrait", "tune"};
    const std::vector<std::string> outlined = {"content_copy", "folder_open", "folder",
                                               "inventory_2",  "storefront",  "delete"};
    for (const std::string& name : rounded) EXPECT_TRUE(IconFontTable::codePoint(name, IconStyle::rounded)) << name;
    for (const std::string& name : outlined) EXPECT_TRUE(IconFontTable::codePoint(name, IconStyle::outlined)) << name;
    for (DeviceKind kind : {DeviceKind::phone, DeviceKind::tablet, DeviceKind::watch, DeviceKind::desktop}) {
        std::string name = iconOf(kind);
        // For this one name the lookup asks for "mobile" instead, which is the name the check
        // expects in the font.
        if (name == "phone_iphone") name = "mobile";
        EXPECT_TRUE(IconFontTable::codePoint(name, IconStyle::rounded)) << name;
    }
    // Later tests in the same process would otherwise go on with this folder.
    IconFontTable::setFontDirectory({});
}

TEST(NewAppDialogCreate, NamesDevicesAndTemplates) {
    // A name of blanks counts as no name, so the template's own fallback is used.
    const NewAppChoice blank = NewAppDialog::create("   ", DeviceKind::phone, NewAppTemplate::blank);
    EXPECT_EQ(blank.name, "My app");
    // A blank name gives the name the sample is branded with, which the field's hint shows.
    const NewAppChoice sample = NewAppDialog::create("", DeviceKind::phone, NewAppTemplate::sample);
    EXPECT_EQ(sample.name, NewAppDialog::kSampleName);
    // Three places must agree on this name: the result of create(), kSampleName and the app_name
    // attribute in the sample's text. Changing one means changing the others.
    EXPECT_NE(NewAppDialog::templateText(NewAppTemplate::sample).find(std::string("app_name=\"") + sample.name + "\""),
              std::string_view::npos);
    EXPECT_EQ(NewAppDialog::templateText(NewAppTemplate::blank).find(NewAppDialog::kSampleName),
              std::string_view::npos);
    // The checks below read files[0], so the test stops here if there is no such entry.
    ASSERT_EQ(blank.files.size(), 1u);
    EXPECT_EQ(blank.files[0].first, "home.ryx");
    // The starter file is written out in full, so any change to its text, even to a comment or the
    // indentation, must be made here as well.
    const std::string expected = "<app>\n"
                                 "  <!-- ======================= HOME ======================= -->\n"
                                 "  <!-- Your first screen. Click a tag on the left to add one here;\n"
                                 "       comments like this render nothing and are yours to keep or cut. -->\n"
                                 "  <screen>\n"
                                 "    <app-bar title=\"Home\"></app-bar>\n"
                                 "    <main>\n"
                                 "      <!-- 01 · Start here -->\n"
                                 "      <box style=\"p-20\">\n"
                                 "        <h1>Hello</h1>\n"
                                 "        <p>Start here.</p>\n"
                                 "      </box>\n"
                                 "    </main>\n"
                                 "  </screen>\n"
                                 "</app>\n";
    EXPECT_EQ(blank.files[0].second, expected);
    // Each kind has one device that a new app starts with. The names must match the device table,
    // since create() returns an entry with its kind and not just a name.
    const std::pair<DeviceKind, const char*> kinds[] = {{DeviceKind::phone, "iPhone 15 Pro"},
                                                        {DeviceKind::tablet, "iPad mini"},
                                                        {DeviceKind::watch, "Apple Watch 45mm"},
                                                        {DeviceKind::desktop, "MacBook Air 13"}};
    for (const auto& [kind, device] : kinds) {
        // The blanks around the name are trimmed, whichever kind is chosen.
        const NewAppChoice choice = NewAppDialog::create(" Trailhead ", kind, NewAppTemplate::sample);
        EXPECT_EQ(choice.name, "Trailhead");
        EXPECT_EQ(choice.device->name, device);
        EXPECT_EQ(choice.device->kind, kind);
    }
    EXPECT_NE(NewAppDialog::templateText(NewAppTemplate::sample).find("Good morning, Biscuit"), std::string::npos);
}

// The engine's small-screen benchmarks measure the sample's home screen from a copy beside them,
// which follows the sample as it changes.
TEST(NewAppDialogCreate, TheSmallScreenBenchmarksMeasureTheSample) {
    // The copy is read from the source tree, so the test needs the sources at hand when it runs.
    auto copy = base::readFile(std::filesystem::path(base::testing::sourceDir()) / "talvoapps/bench/pet_blue.ryx");
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    // Compares the two texts as a whole. Whoever edits the sample must make the same edit in
    // pet_blue.ryx.
    EXPECT_EQ(copy.value(), NewAppDialog::templateText(NewAppTemplate::sample));
}

/// The pane over a fresh library, in a frame like the program's: snack bars and a navigator.
class AppsPaneTest : public ::testing::Test {
protected:
    // Starts without any app, so the controller has no session. Tests use this: a session that
    // appears later must come from the dialog.
    void SetUp() override {
        controller = testing::quietController(temp.path(), &preferences, std::make_shared<testing::QuietGit>());
        base::runTask(controller->refresh());
    }
    void TearDown() override {
        // The pane holds a bare pointer to the controller and callbacks into this fixture, so it
        // is taken off the screen before the app is closed.
        host.pumpWidget(toolkit::SizedBox::make({}));
        if (controller) base::runTask(controller->closeApp());
    }
    // Shows the library as the controller knows it, so apps written to disk need a refresh before
    // this call. The callbacks store names and messages, so opening an app here leaves just a
    // record that it was asked for.
    void show() {
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make(
                 {.home = AppsPane::make({
                      .controller = controller.get(),
                      .onOpen = [this](const RyxApp& app) { opened.push_back(app.name); },
                      .onMessage = [this](const std::string& said) { messages.push_back(said); },
                  })})})));
        host.pump(100ms);
    }
    bool settle(const std::function<bool()>& done) { return testing::settleUntil(host, done); }
    bool has(const std::string& key) { return testing::hasKey(host, key); }
    void tap(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        // Wants exactly one match, because a second widget with the same key would leave it open
        // which one is tapped.
        ASSERT_EQ(found.size(), 1u) << key;
        // Taps a place and not the widget itself, so the target must be in view and not covered.
        host.tapAt(found[0].rect.center());
        host.pump(400ms);
    }
    void type(const std::string& text) { testing::typeText(host, text); }
    void press(toolkit::LogicalKeyboardKey key) {
        testing::pressKey(host, key);
        host.pump(400ms);
    }

    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    // The width decides how many tiles fit in a row, and the test of a large library counts on 8.
    // The height decides how many rows are built, which its upper limits depend on.
    toolkit::HeadlessHost host{{1280, 720}};
    // Holds the address of preferences, so it must stay below it and be destroyed first.
    std::unique_ptr<CorvaneController> controller;
    std::vector<std::string> opened;
    std::vector<std::string> messages;
};

TEST_F(AppsPaneTest, AnEmptyLibraryShowsTheFirstLineAndOnlyTheFourSlots) {
    show();
    EXPECT_EQ(toolkit::find::text(host, "Make your first app — for a phone, a tablet, a watch or a desktop.").size(),
              1u);
    for (const char* kind : {"phone", "tablet", "watch", "desktop"}) EXPECT_TRUE(has(std::string("apps-new-") + kind));
    for (const char* label : {"New phone app", "New tablet app", "New watch app", "New desktop app"})
        EXPECT_EQ(toolkit::find::text(host, label).size(), 1u) << label;
    EXPECT_TRUE(toolkit::find::textContaining(host, "app-tile-").empty());
    EXPECT_TRUE(has("screen-apps"));
}

// The watch slot preselects Watch; the kind changed to Tablet in the dialog gives an iPad app; Enter
// in the name field creates it, and the pane opens it.
TEST_F(AppsPaneTest, ANewAppFromTheDialogIsCreatedWithItsKindAndOpened) {
    show();
    tap("apps-new-watch");
    ASSERT_TRUE(has("screen-newApp"));
    // The text is typed without a tap on the field, so the dialog must give the name field focus
    // as it opens.
    type("Trailhead");
    tap("new-app-template-blank");
    press(toolkit::LogicalKeyboardKey::enter);
    // The session and the callback may arrive in different frames, so the wait covers both before
    // either is read.
    ASSERT_TRUE(settle([&] { return controller->session() != nullptr && !opened.empty(); }));
    const RyxApp& app = controller->session()->app();
    EXPECT_EQ(app.name, "Trailhead");
    EXPECT_EQ(app.previewDevice, "Apple Watch 45mm");
    EXPECT_EQ(app.targets, std::set<std::string>{"watch"});
    // The file on disk must be the blank template byte for byte, which shows that the template
    // tapped was the one used.
    EXPECT_EQ(base::readFile(fs::path(app.dir) / "home.ryx").valueOr(""),
              NewAppDialog::templateText(NewAppTemplate::blank));
    EXPECT_EQ(opened, std::vector<std::string>{"Trailhead"});
    // Parsed from disk, so the device and targets must have been saved and not just set in memory.
    auto record = base::parseJson(base::readFile(fs::path(app.dir) / "app.json").valueOr("")).value();
    EXPECT_EQ(record.get("previewDevice").asString(), "Apple Watch 45mm");
    EXPECT_EQ(base::dumpJson(record.get("targets")), R"(["watch"])");
}

TEST_F(AppsPaneTest, TheKindChangedInTheDialogDecidesTheDevice) {
    show();
    tap("apps-new");
    auto tablet = toolkit::find::text(host, "Tablet");
    ASSERT_FALSE(tablet.empty());
    // The word may be found more than once; back() takes the last match.
    host.tapAt(tablet.back().rect.center());
    host.pump(200ms);
    // The field's hint is the name a blank field gives with the template chosen.
    auto hint = [&] {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("new-app-name"));
        return found.empty() ? std::string("(none)")
                             : static_cast<const toolkit::TextField&>(found[0].widget())
                                   .args.decoration.hintText.value_or("(none)");
    };
    // The sample is the template chosen when the dialog opens, so its name is the first hint.
    EXPECT_EQ(hint(), "petBlue");
    tap("new-app-template-blank");
    EXPECT_EQ(hint(), "My app");
    // Nothing was typed, so the app must get the name the hint has just shown.
    tap("new-app-create");
    ASSERT_TRUE(settle([&] { return controller->session() != nullptr; }));
    EXPECT_EQ(controller->session()->app().name, "My app");
    EXPECT_EQ(controller->session()->app().previewDevice, "iPad mini");
    EXPECT_EQ(controller->session()->app().targets, std::set<std::string>{"tablet"});
}

TEST_F(AppsPaneTest, ACancelledDialogChangesNothing) {
    show();
    tap("apps-new");
    // A name is typed first, so that there is something a wrong create could have used.
    type("Nope");
    tap("new-app-cancel");
    EXPECT_FALSE(has("screen-newApp"));
    // Reads the library from disk again; an app created in spite of the cancel would turn up in
    // the list.
    base::runTask(controller->refreshApps());
    EXPECT_TRUE(controller->apps().empty());
    // An app's folder bears its name inside "Talvo Apps", so this is where a stray one would be.
    EXPECT_FALSE(fs::exists(temp / "Talvo Apps/Nope"));
}

// A create that fails says so in one sentence, and the library stays as it was.
TEST_F(AppsPaneTest, AFailedCreateSaysWhyAndChangesNothing) {
    // A folder cannot be made beneath a plain file, so the create must fail. The file is written
    // after set-up has done its refresh.
    ASSERT_TRUE(base::writeFile(temp / "Talvo Apps", "a file where the library folder belongs").ok());
    show();
    tap("apps-new");
    type("Trailhead");
    tap("new-app-create");
    ASSERT_TRUE(settle([&] { return !messages.empty(); }));
    // Only the beginning is pinned; the reason after the colon comes from the failure itself.
    EXPECT_TRUE(messages[0].starts_with("Could not create Trailhead: ")) << messages[0];
    EXPECT_EQ(controller->session(), nullptr);
    EXPECT_TRUE(opened.empty());
}

TEST_F(AppsPaneTest, TilesStandMostRecentFirstWithBadgesAndDamagedNotes) {
    // "Older" is created first, so "Newer" has the later opening time and must come first in the
    // list.
    base::runTask(controller->createApp("Older", {{"home.ryx", "<p>a</p>"}}, "Apple Watch 45mm", {"watch"}));
    // No device is named here, so the app counts as a phone. That is why the badge count below is
    // 1 and the header still speaks of 2 kinds.
    base::runTask(controller->createApp("Newer", {{"home.ryx", "<p>b</p>"}}, "", {"phone"}));
    base::runTask(controller->closeApp());
    fs::create_directories(temp / "Talvo Apps/Broken");
    // The file exists but is not JSON. The app must be shown as damaged and not listed, so the
    // header counts 2 apps, not 3.
    ASSERT_TRUE(base::writeFile(temp / "Talvo Apps/Broken/app.json", "{oops").ok());
    base::runTask(controller->refreshApps());
    show();
    std::vector<double> lefts;
    // Walks the controller's order, so lefts[0] belongs to the first app in the list. Both tiles
    // stand in one row, where the smaller left edge comes first.
    for (const RyxApp& app : controller->apps()) {
        auto tile = toolkit::find::byKey(host, toolkit::makeKey("app-tile-" + app.id));
        ASSERT_EQ(tile.size(), 1u) << app.name;
        lefts.push_back(tile[0].rect.left);
    }
    ASSERT_EQ(controller->apps().front().name, "Newer");
    EXPECT_LT(lefts[0], lefts[1]);
    // Only the watch app carries a badge.
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("app-kind-badge")).size(), 1u);
    // The key carries the whole folder path, as there is no readable record to take an id from.
    EXPECT_TRUE(has("apps-broken-" + (temp / "Talvo Apps/Broken").string()));
    EXPECT_EQ(toolkit::find::text(host, "2 apps across 2 kinds of device").size(), 1u);
    tap("app-tile-" + controller->apps().back().id);
    EXPECT_EQ(opened, std::vector<std::string>{"Older"});
}

// A large library builds the rows on screen only; the wheel brings the last row, with the
// slots, into view and builds it then; the tiles keep their order across rows.
TEST_F(AppsPaneTest, OnlyTheRowsOnScreenAreBuilt) {
    const RyxApp::Time now = RyxApp::now();
    for (int i = 0; i < 150; ++i) {
        RyxApp app;
        app.id = "app" + std::to_string(i);
        app.name = "App " + std::to_string(i);
        // Each app was opened a minute before the one ahead of it, so the order in the list is the
        // order of the numbers: app0 first, app149 last.
        app.lastOpenedAt = now - std::chrono::minutes(i);
        const fs::path folder = temp / "Talvo Apps" / app.name;
        fs::create_directories(folder);
        // The records are written straight to disk in the form the controller reads, which avoids
        // creating and opening 150 apps through it.
        ASSERT_TRUE(base::writeFile(folder / "app.json", base::dumpJson(base::Value::map(app.toJson()))).ok());
    }
    base::runTask(controller->refreshApps());
    ASSERT_EQ(controller->apps().size(), 150u);
    show();
    // Far fewer than the 154 tiles and slots, the header's buttons besides.
    EXPECT_LT(toolkit::find::byType<toolkit::GestureDetector>(host).size(), 80u);
    EXPECT_LT(toolkit::find::textContaining(host, "App ").size(), 60u);
    // The slots follow the last app, so with 150 apps they are far below the screen and must not
    // exist yet.
    EXPECT_FALSE(has("apps-new-desktop"));
    // Eight tiles to a row at this width: the second row begins with the ninth app, under the first.
    const int perRow = AppsPane::tilesPerRow(1280 - 80);
    ASSERT_EQ(perRow, 8);
    auto first = toolkit::find::byKey(host, toolkit::makeKey("app-tile-app0"));
    auto ninth = toolkit::find::byKey(host, toolkit::makeKey("app-tile-app8"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(ninth.size(), 1u);
    // The same left edge and a top below the first tile's bottom prove that app8 starts a new row
    // and does not continue the first.
    EXPECT_DOUBLE_EQ(first[0].rect.left, ninth[0].rect.left);
    EXPECT_GT(ninth[0].rect.top, first[0].rect.bottom);

    // The list learns its length as it goes: a second turn of the wheel reaches the true end.
    for (int turn = 0; turn < 2; ++turn) {
        toolkit::PointerScrollEvent wheel;
        wheel.position = {640, 400};
        // Far more than the list can scroll, so each turn goes as far as the length known at that
        // moment allows.
        wheel.scrollDelta = {0, 100000};
        host.dispatchPointer(wheel);
        host.pump(100ms);
    }
    EXPECT_TRUE(has("app-tile-app149"));
    EXPECT_TRUE(has("apps-new-desktop"));
    // Rows that leave the view are taken down again, so the number of widgets stays bounded at the
    // end of the list as well as at its start.
    EXPECT_FALSE(has("app-tile-app0"));
    EXPECT_LT(toolkit::find::byType<toolkit::GestureDetector>(host).size(), 80u);
    // A slot built late, after scrolling, must react like one that was there from the first frame.
    tap("apps-new-desktop");
    EXPECT_TRUE(has("screen-newApp"));
}

// The grid's pixels, pinned exactly: monograms of several hues, a decoded icon, a badge, a name
// on two lines and one cut short, at pixel ratio 1 and 2 in both palettes. Any change to how the
// tiles are drawn or their names laid out must leave every pixel as it is.
TEST(AppsGridPictures, TilesPaintPixelForPixelAsPinned) {
    // The pictures hold text, so the fonts must not depend on what the machine has installed. This
    // is undone at the end of the test.
    testing::useBundledFonts();
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    toolkit::Image picture = toolkit::Image::create(64, 64);
    for (int y = 0; y < 64; ++y) {
        // Rows are stride() bytes apart, which may be more than 64 pixels' worth. The widening to
        // ptrdiff_t comes before the multiplication, so the offset is computed at full width.
        auto* row =
            reinterpret_cast<std::uint32_t*>(picture.data() + static_cast<std::ptrdiff_t>(y) * picture.stride());
        // A gradient in two directions, so a flipped or shifted icon would show. The largest value
        // is 63 * 4 = 252, which fits in its byte and does not spill into the next one.
        for (int x = 0; x < 64; ++x) row[x] = 0xFF000000u | (std::uint32_t(x * 4) << 16) | (std::uint32_t(y * 4) << 8);
    }
    // The pixels were written through the raw pointer, so the image has to be told that they
    // changed.
    picture.markDirty();
    struct Entry {
        const char* name;
        const char* device;
        bool icon;
    };
    // The long name is there to wrap and be cut, and "Pictured" is the one entry with an icon.
    // Changing a name, a device or the order changes the stored pictures.
    const Entry entries[] = {{"Weather", "iPhone 15 Pro", false},
                             {"Budget Tracker for the Whole Family and Friends", "iPad mini", false},
                             {"Pictured", "iPhone 15 Pro", true},
                             {"Steps", "Apple Watch 45mm", false},
                             {"Notes", "MacBook Air 13", false}};
    const RyxApp::Time now = RyxApp::now();
    int monograms = 0;
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        RyxApp app;
        app.id = "app" + std::to_string(i);
        app.name = entries[i].name;
        app.previewDevice = entries[i].device;
        // Each entry is a minute older than the one before, so the tiles stand in the order of the
        // table.
        app.lastOpenedAt = now - std::chrono::minutes(static_cast<int>(i));
        const fs::path folder = temp / "Talvo Apps" / app.name;
        fs::create_directories(folder);
        if (entries[i].icon) {
            // The icon is stored in the app's folder, and the record names it relative to that
            // folder.
            ASSERT_TRUE(picture.writePng((folder / "icon.png").string()).ok());
            app.icon = "icon.png";
        } else {
            // Counts the tiles that keep a monogram: 4 of the 5 entries.
            ++monograms;
        }
        ASSERT_TRUE(base::writeFile(folder / "app.json", base::dumpJson(base::Value::map(app.toJson()))).ok());
    }
    auto controller = testing::quietController(temp.path(), &preferences, std::make_shared<testing::QuietGit>());
    base::runTask(controller->refresh());
    // Makes sure the refresh has read the five folders before any picture is taken.
    ASSERT_EQ(controller->apps().size(), std::size(entries));
    for (const auto& [palette, shade] :
         {std::pair{&TalvoColors::light(), "light"}, std::pair{&TalvoColors::dark(), "dark"}}) {
        // The palette is set before the pane is built, so the tiles are drawn with its colours
        // from the first frame.
        Talvo::setColors(*palette);
        for (const int ratio : {1, 2}) {
            // The pixel ratio is given when the host is made, so each ratio gets a host of its
            // own.
            toolkit::HeadlessHost host({640, 420}, ratio);
            host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
                {.child = toolkit::Navigator::make({.home = AppsPane::make({.controller = controller.get()})})})));
            // The decoded icon takes the place of its monogram.
            ASSERT_TRUE(testing::settleUntil(
                host, [&] { return static_cast<int>(toolkit::find::byType<AppMonogram>(host).size()) == monograms; }));
            // The names combine palette and ratio, from apps_grid_light_1x to apps_grid_dark_2x,
            // four pictures in all.
            testing::checkGolden(host, std::string("apps_grid_") + shade + "_" + std::to_string(ratio) + "x", 0, 0);
            // Takes the pane down while the host and controller still exist, before the next round
            // changes the palette.
            host.pumpWidget(toolkit::SizedBox::make({}));
        }
    }
    // The palette is shared by the whole process, so it is set to dark again for the tests that
    // run afterwards.
    Talvo::setColors(TalvoColors::dark());
    testing::forgetBundledSymbols();
}

} // namespace
} // namespace corvane
