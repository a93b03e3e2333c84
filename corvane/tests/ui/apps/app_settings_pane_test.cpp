/*
 * Checks the settings of one app at two levels. Plain tests pass a record to the pane's static
 * functions and compare what comes back. The fixture's tests create a real app in a temporary
 * folder and work the pane with taps and keys in a headless host. Saving takes several frames, so
 * these tests act, wait with settle until a condition holds, and then compare the session's
 * record, app.json on disk or the text on screen.
 */
#include "corvane/ui/apps/app_settings_pane.h"

#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/store/store_settings.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a table of single-field commits against one record. committed() returns a changed copy, so
// app stays the same from row to row and the rows do not affect one another.
TEST(AppSettingsCommit, OnlyTheCommittedFieldChanges) {
    RyxApp app;
    app.name = "Trailhead";
    app.bundleId = "com.you.trail";
    app.urls = {"http://10.0.0.2:8080", "https://staging.example.com", "https://example.com"};
    struct Row {
        SettingsField field;
        std::string text;
        std::function<bool(const RyxApp&)> holds;
    };
    // Text is trimmed first. A blank name is refused and the old one stays, while a blank bundle
    // id or address clears the field. "not a url" is kept as typed, because committed() does not
    // judge addresses.
    const std::vector<Row> rows = {
        {SettingsField::name, "  Trail ", [](const RyxApp& a) { return a.name == "Trail"; }},
        {SettingsField::name, "   ", [](const RyxApp& a) { return a.name == "Trailhead"; }},
        {SettingsField::bundleId, " com.me.x ", [](const RyxApp& a) { return a.bundleId == "com.me.x"; }},
        {SettingsField::bundleId, "", [](const RyxApp& a) { return a.bundleId.empty(); }},
        {SettingsField::develop, "", [](const RyxApp& a) { return a.urls.develop.empty(); }},
        {SettingsField::release, " not a url ", [](const RyxApp& a) { return a.urls.release == "not a url"; }},
    };
    for (const Row& row : rows) {
        const RyxApp changed = AppSettingsPane::committed(app, row.field, row.text);
        EXPECT_TRUE(row.holds(changed)) << row.text;
        // Every other field keeps what the record holds.
        RyxApp rest = changed;
        // Puts the three parts a row may touch back to their old values, so the comparison covers
        // the remainder of the record, including fields added later.
        rest.name = app.name;
        rest.bundleId = app.bundleId;
        rest.urls = app.urls;
        EXPECT_EQ(rest, app);
        if (row.field != SettingsField::name) {
            EXPECT_EQ(changed.name, app.name);
        }
        if (row.field != SettingsField::bundleId) {
            EXPECT_EQ(changed.bundleId, app.bundleId);
        }
        // The urls were put back as one group above, which would hide a stray change to release,
        // so it is compared here by itself.
        if (row.field != SettingsField::release) {
            EXPECT_EQ(changed.urls.release, app.urls.release);
        }
    }
}

TEST(AppSettingsCommit, TheLastKindCannotBeTurnedOff) {
    RyxApp app;
    // A new record has "phone" as its one target. Turning it off would leave an app for no device,
    // so toggled() returns no record instead of an empty set.
    EXPECT_FALSE(AppSettingsPane::toggled(app, "phone", false));
    EXPECT_EQ(AppSettingsPane::toggled(app, "watch", true)->targets, (std::set<std::string>{"phone", "watch"}));
}

TEST(AppSettingsPackaging, TheCardReadsTheRecordOrTalvoToml) {
    testing::TempFolder temp;
    RyxApp app;
    app.name = "Trail";
    app.dir = (temp / "Trail").string();
    // The folder must exist before the talvo.toml below can be written into it.
    fs::create_directories(app.dir);
    EXPECT_EQ(AppSettingsPane::packagingLine(app, storeTomlOf(app)),
              "Ship needs a bundle ID before it can build Trail.");
    EXPECT_FALSE(AppSettingsPane::packagingReady(storeTomlOf(app)));
    app.bundleId = "com.you.trail";
    EXPECT_EQ(AppSettingsPane::packagingLine(app, storeTomlOf(app)),
              "Ships as Trail (com.you.trail). Its files are built in.");
    // The address is stored with blanks around it, and the line shows it without them.
    app.urls.release = " https://trail.example.com ";
    EXPECT_EQ(AppSettingsPane::packagingLine(app, storeTomlOf(app)),
              "Ships as Trail (com.you.trail). It opens https://trail.example.com.");
    // A talvo.toml of its own governs: its id, not the record's.
    ASSERT_TRUE(
        base::writeFile(fs::path(app.dir) / "talvo.toml", "[app]\nname = \"Trail Pro\"\nid = \"com.pro.trail\"\n")
            .ok());
    // The record still holds its release address, yet the line says the files are built in,
    // because this talvo.toml gives no address. The name, too, comes from the file.
    EXPECT_EQ(AppSettingsPane::packagingLine(app, storeTomlOf(app)),
              "Ships as Trail Pro (com.pro.trail). Its files are built in.");
}

// Gives each test a controller over its own temporary folder with one open app, "Trailhead", made
// for a watch. Tests count on that start: the targets are just "watch" and there is no bundle id.
class AppSettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = testing::quietController(temp.path(), &preferences, std::make_shared<testing::QuietGit>());
        base::runTask(controller->refresh());
        session = base::runTask(
            controller->createApp("Trailhead", {{"home.ryx", "<p>x</p>"}}, "Apple Watch 45mm", {"watch"}));
    }
    // The pane holds a bare pointer to the controller, so an empty box replaces it first. The
    // session is let go next, and the controller closes the app last. The check on controller
    // covers a set-up that ended early.
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::make({}));
        session.reset();
        if (controller) base::runTask(controller->closeApp());
    }
    // The pane gets the session as it stands at this call, so a test that opens another app must
    // set session before showing. The Navigator is there for the dialogs the pane opens. The
    // callbacks just count or store, which shows what the pane reported.
    void show() {
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child =
                 toolkit::Navigator::make({.home = AppSettingsPane::make({
                                               .controller = controller.get(),
                                               .session = session,
                                               .onDeleted = [this] { ++deleted; },
                                               .onDuplicated = [this] { ++duplicated; },
                                               .onMessage = [this](const std::string& m) { messages.push_back(m); },
                                           })})})));
        host.pump(100ms);
    }
    // Pumps frames until the condition holds and returns false if it does not come true, so
    // callers assert the result.
    bool settle(const std::function<bool()>& done) { return testing::settleUntil(host, done); }
    void tap(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        // An ASSERT in a helper leaves the helper, not the test, so the calling test goes on after
        // a missing key.
        ASSERT_FALSE(found.empty()) << key;
        host.tapAt(found[0].rect.center());
        host.pump(400ms);
    }
    void selectAll() { testing::pressKey(host, toolkit::LogicalKeyboardKey::keyA, toolkit::KeyModifiers::control); }
    void type(const std::string& text) { testing::typeText(host, text); }
    void enter() {
        testing::pressKey(host, toolkit::LogicalKeyboardKey::enter);
        host.pump(100ms);
    }
    // Reads app.json anew on each call, so it shows what was really saved. A file that cannot be
    // read counts as "{}", which lets a waiting test see a missing field instead of failing on the
    // read.
    base::Value record() {
        return base::parseJson(base::readFile(fs::path(session->app().dir) / "app.json").valueOr("{}")).value();
    }
    // The tap gives the field focus, selecting everything makes the typed text replace the old
    // value, and Enter commits it.
    void replaceField(const std::string& key, const std::string& text) {
        tap(key);
        selectAll();
        type(text);
        enter();
    }

    // Must stand before preferences, whose path is built from it: members are initialised in the
    // order they are declared.
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    toolkit::HeadlessHost host{{1280, 1800}};
    // Takes the address of preferences, so it is declared after it and destroyed before it.
    std::unique_ptr<CorvaneController> controller;
    std::shared_ptr<AppSession> session;
    int deleted = 0;
    int duplicated = 0;
    std::vector<std::string> messages;
};

TEST_F(AppSettingsPaneTest, ANameWithBlanksIsSavedTrimmedAndABlankNameKeepsTheOld) {
    show();
    replaceField("settings-name", " Trail ");
    ASSERT_TRUE(settle([&] { return record().get("name").asString() == "Trail"; }));
    EXPECT_EQ(session->app().name, "Trail");
    replaceField("settings-name", "   ");
    // Nothing should change here, so there is no condition to wait for; time simply passes in
    // which a wrong save would show.
    host.pump(200ms);
    EXPECT_EQ(session->app().name, "Trail");
    EXPECT_EQ(toolkit::find::textContaining(host, "Who Trail is").size(), 1u);
}

// A commit of one field writes that field onto the session's record as it is then: a bundle id
// saved elsewhere since the pane was built stays.
TEST_F(AppSettingsPaneTest, ACommitWritesOnlyItsFieldOverTheCurrentRecord) {
    show();
    RyxApp::Changes elsewhere;
    elsewhere.bundleId = "com.elsewhere.trail";
    // Goes to the session directly, past the pane, which was built while the id was empty. If the
    // pane wrote back the record it was built with, this id would be lost.
    base::runTask(session->updateApp(session->app().copyWith(elsewhere)));
    replaceField("settings-develop", "http://10.0.0.5:8080");
    ASSERT_TRUE(settle([&] { return session->app().urls.develop == "http://10.0.0.5:8080"; }));
    EXPECT_EQ(session->app().bundleId, "com.elsewhere.trail");
    EXPECT_EQ(record().get("bundleId").asString(), "com.elsewhere.trail");
}

TEST_F(AppSettingsPaneTest, KindsToggleButTheLastStays) {
    show();
    // "watch" is the sole target after set-up, so turning it off must do nothing. Adding "phone"
    // afterwards gives two.
    tap("settings-kind-watch");
    host.pump(200ms);
    EXPECT_EQ(session->app().targets, std::set<std::string>{"watch"});
    tap("settings-kind-phone");
    ASSERT_TRUE(settle([&] { return session->app().targets.size() == 2; }));
    EXPECT_EQ(session->app().targets, (std::set<std::string>{"phone", "watch"}));
}

TEST_F(AppSettingsPaneTest, ABundleIdChangesThePackagingCardOnceItCommits) {
    show();
    EXPECT_EQ(toolkit::find::text(host, "Ship needs a bundle ID before it can build Trailhead.").size(), 1u);
    replaceField("settings-bundle", "com.you.trailhead");
    // Waits for the text on screen, not the record: the card must also be rebuilt after the
    // commit.
    ASSERT_TRUE(settle([&] {
        return !toolkit::find::text(host, "Ships as Trailhead (com.you.trailhead). Its files are built in.").empty();
    }));
}

// An id the stores refuse is not saved; the field names the rule until a good id commits.
TEST_F(AppSettingsPaneTest, ABundleIdTheStoresRefuseIsRefusedAtTheField) {
    const std::string rule = "The stores take a bundle ID of two or more parts joined by \".\", each a letter "
                             "followed by letters, digits or \"_\" (such as com.you.birdwatch).";
    struct Case {
        const char* id;
        bool refused;
    };
    // In turn: a blank and a "!", a single part, a hyphen, a part that begins with a digit, an
    // empty part between two dots, and at last a good id with "_" and a digit.
    const Case cases[] = {{"bird watch!", true},   {"birdwatch", true}, {"com.you.bird-watch", true},
                          {"com.1you.bird", true}, {"com..bird", true}, {"com.you.bird_watch2", false}};
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Read anew for each case. It stays empty through the five refused ids, since none of them
        // may reach the record.
        const std::string before = session->app().bundleId;
        replaceField("settings-bundle", c.id);
        host.pump(200ms);
        // The good id comes last, so the count of 0 also proves that the message left by the case
        // before it goes away.
        EXPECT_EQ(toolkit::find::text(host, rule).size(), c.refused ? 1u : 0u);
        EXPECT_EQ(session->app().bundleId, c.refused ? before : std::string(c.id));
    }
    ASSERT_TRUE(settle([&] { return record().get("bundleId").asString() == "com.you.bird_watch2"; }));
    // A blank id is no problem, because a blank is how the field is cleared.
    EXPECT_EQ(AppSettingsPane::bundleIdProblem("  "), std::nullopt);
}

TEST_F(AppSettingsPaneTest, DeleteAsksThenRemovesTheFolder) {
    show();
    // Copied before the delete, so the path can still be checked once the app is gone.
    const std::string dir = session->app().dir;
    tap("app-delete");
    EXPECT_EQ(toolkit::find::text(host, "Delete Trailhead?").size(), 1u);
    // Declining comes first, to prove that opening the dialog removes nothing by itself.
    tap("delete-keep");
    EXPECT_TRUE(fs::exists(dir));
    tap("app-delete");
    tap("delete-confirm");
    ASSERT_TRUE(settle([&] { return deleted == 1; }));
    EXPECT_FALSE(fs::exists(dir));
    // The fixture still holds its own shared pointer to the session; it is the controller that
    // must have let go.
    EXPECT_EQ(controller->session(), nullptr);
}

TEST_F(AppSettingsPaneTest, ALinkedFolderIsRemovedAndStaysOnDisk) {
    const fs::path outside = temp / "Outside";
    fs::create_directories(outside);
    ASSERT_TRUE(base::writeFile(outside / "home.ryx", "<p>x</p>").ok());
    // Replaces the app from set-up before show(), so the pane is about the linked folder. The app
    // takes its name from that folder, "Outside".
    session = base::runTask(controller->openPath(outside.string()));
    show();
    EXPECT_EQ(toolkit::find::text(host, "Remove from Corvane").size(), 1u);
    tap("app-delete");
    EXPECT_EQ(toolkit::find::text(host, "Remove Outside from Corvane?").size(), 1u);
    tap("delete-confirm");
    ASSERT_TRUE(settle([&] { return deleted == 1; }));
    EXPECT_TRUE(fs::exists(outside / "home.ryx"));
}

TEST_F(AppSettingsPaneTest, DuplicateOpensACopyWithoutAsking) {
    show();
    tap("app-duplicate");
    ASSERT_TRUE(settle([&] { return duplicated == 1; }));
    // The copy becomes the controller's open session, while the fixture's session is still the
    // original, so the copy is read through the controller.
    EXPECT_EQ(controller->session()->app().name, "Trailhead copy");
    EXPECT_EQ(controller->session()->app().previewDevice, "Apple Watch 45mm");
}

// A save that fails says what failed and why; the record stays as it was.
TEST_F(AppSettingsPaneTest, AFailedSaveSaysWhyAndKeepsTheRecord) {
    show();
    const fs::path manifest = fs::path(session->app().dir) / "app.json";
    fs::remove(manifest);
    // With a folder inside it, app.json can neither be opened for writing as a file nor be
    // replaced by renaming a file onto it.
    fs::create_directories(manifest / "blocker"); // a folder where the record belongs
    replaceField("settings-bundle", "com.you.x");
    ASSERT_TRUE(settle([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages[0].starts_with("Could not save the settings of Trailhead: ")) << messages[0];
    // The record in memory must not run ahead of the disk: after a failed save it still has no id.
    EXPECT_EQ(session->app().bundleId, "");
}

} // namespace
} // namespace corvane
