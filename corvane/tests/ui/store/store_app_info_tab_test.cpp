// The store kit's App info tab: what it writes into store/app.json and store/private.json at each
// change, its problem lines, unreadable files, and the demo password that goes to the saver only,
// once typing pauses, one save at a time.

#include "corvane/ui/store/store_app_info_tab.h"

#include "base/files.h"
#include "base/json.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Shows the tab over a temporary kit folder and stands in for the password store. The saves list
// records each text when its save starts, while stored changes when the save ends, so tests can
// tell a running save from a finished one. With hold set, a save waits at a gate until letGo.
class AppInfoTab : public ::testing::Test {
protected:
    void show() {
        Talvo::setColors(TalvoColors::dark());
        // The key differs at each call, tab-0 and then tab-1, so a second show in one test makes a
        // new tab that loads the files again instead of updating the old one.
        host.pumpWidget(Talvo::themed(StoreAppInfoTab::make({
            .key = toolkit::makeKey("tab-" + std::to_string(shows++)),
            .kit = kit.string(),
            .loadPassword = [this] { return load(this); },
            .savePassword = [this](std::string text) { return save(this, std::move(text)); },
        })));
        host.pump();
    }
    // The loader and saver are static coroutines given the fixture as a parameter. Parameters live
    // in the coroutine's frame, while the captures of a lambda coroutine would go away with the
    // lambda.
    static base::Task<std::optional<std::string>> load(AppInfoTab* self) { co_return self->stored; }
    static base::Task<void> save(AppInfoTab* self, std::string text) {
        // Recorded before the gate, so a held save already counts as started.
        self->saves.push_back(text);
        if (self->hold) {
            base::Completer<void> gate;
            self->gates.push_back(gate);
            co_await gate.task();
        }
        // An empty text means that no password is kept.
        self->stored = text.empty() ? std::nullopt : std::optional(text);
    }
    // Clears hold first, so saves started from now on pass without a gate. The gates are moved out
    // before they are completed, which completes each one once and leaves the member free to
    // change while the saves resume.
    void letGo() {
        hold = false;
        for (auto& gate : std::exchange(gates, {})) gate.complete();
        host.pump();
        host.pump();
    }
    // Gives the controller behind a field. The cast is unchecked, so the key must belong to a
    // TextFormField. The count check doesn't stop the test, as a fatal assertion can't be used in
    // a function that returns a value; at(0) then throws if nothing was found.
    toolkit::TextEditingController& field(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        EXPECT_EQ(found.size(), 1u) << key;
        return *static_cast<const toolkit::TextFormField&>(found.at(0).widget()).args.controller;
    }
    // A field that isn't there counts as not enabled.
    bool enabled(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        return !found.empty() && static_cast<const toolkit::TextFormField&>(found.at(0).widget()).args.enabled;
    }
    // Replaces the whole text at once through the controller, not key by key, and pumps without
    // letting the password pause go by.
    void type(const std::string& key, const std::string& text) {
        field(key).setText(text);
        host.pump();
    }
    const toolkit::CheckboxListTile& box(const std::string& key) {
        return static_cast<const toolkit::CheckboxListTile&>(
            toolkit::find::byKey(host, toolkit::makeKey(key)).at(0).widget());
    }
    // Calls the box's callback directly instead of tapping, so the box must have one. A disabled
    // box has none.
    void tick(const std::string& key, bool on) {
        box(key).args.onChanged(on);
        host.pump();
    }
    // Problem lines are keyed from 0 without gaps, so the first missing number ends the list: with
    // keys 0 and 1 present, the look at 2 finds nothing and two lines are returned.
    std::vector<std::string> problems() {
        std::vector<std::string> lines;
        for (int i = 0;; ++i) {
            auto found = toolkit::find::byKey(host, toolkit::makeKey("store-app-problem-" + std::to_string(i)));
            if (found.empty()) return lines;
            lines.push_back(static_cast<const toolkit::Text&>(found[0].widget()).args.text);
        }
    }
    // Tells two failures apart: a file that can't be read gives an empty Value, and one that
    // doesn't parse gives the string "not JSON".
    base::Value file(const std::string& name) {
        auto text = base::readFile(kit / "store" / name);
        if (!text.ok()) return base::Value();
        return base::parseJson(text.value()).valueOr(base::Value("not JSON"));
    }
    void write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(kit / "store");
        ASSERT_TRUE(base::writeFile(kit / "store" / name, text).ok());
    }

    testing::TempFolder temp;
    // Taken from temp, so it has to be declared after it.
    std::filesystem::path kit = temp.path();
    toolkit::HeadlessHost host{{900, 2400}};
    std::optional<std::string> stored;
    std::vector<std::string> saves;
    bool hold = false;
    std::vector<base::Completer<void>> gates;
    int shows = 0;
};

TEST_F(AppInfoTab, WithoutFilesNothingIsSetUntilTheFirstKeystroke) {
    show();
    EXPECT_EQ(field("store-app-privacy_url").text(), "");
    for (const char* key : {"store-app-age-none", "store-app-free", "store-app-everywhere", "store-app-demo-required"})
        EXPECT_EQ(box(key).args.value, false) << key;
    EXPECT_TRUE(testing::hasKey(host, "store-app-third-party-not said"));
    EXPECT_FALSE(testing::hasKey(host, "store-app-demo-password"));
    EXPECT_TRUE(problems().empty());
    // Showing the tab must not create the file; the first edit does.
    EXPECT_FALSE(std::filesystem::exists(kit / "store" / "app.json"));
    type("store-app-copyright", " 2026 Ann ");
    // The file gets the trimmed text, "2026 Ann", while the editor keeps the spaces around it.
    EXPECT_EQ(file("app.json").get("copyright"), base::Value("2026 Ann"));
    EXPECT_EQ(field("store-app-copyright").text(), " 2026 Ann ") << "the editor keeps what was typed";
    type("store-app-copyright", "   ");
    EXPECT_FALSE(file("app.json").contains("copyright")) << "a blank field is no member";
}

TEST_F(AppInfoTab, TheSignInNeedsAUserAndAPasswordThatStaysOutOfTheFiles) {
    show();
    tick("store-app-demo-required", true);
    ASSERT_TRUE(testing::hasKey(host, "store-app-demo-password"));
    ASSERT_FALSE(problems().empty());
    type("store-app-review.demo_user", "reviewer");
    // Two edits with no pause between them. The first, "pa", must not reach the saver at all, as
    // the later text replaces it before the pause has passed.
    type("store-app-demo-password", "pa");
    type("store-app-demo-password", "pass word");
    EXPECT_TRUE(saves.empty()) << "nothing is kept while typing goes on";
    host.pump(StoreAppInfoTab::kPasswordPause);
    host.pump();
    EXPECT_EQ(saves, (std::vector<std::string>{"pass word"}));
    EXPECT_TRUE(problems().empty());
    const base::Value review = file("app.json").get("review");
    EXPECT_EQ(review.get("demo_required"), base::Value(true));
    EXPECT_EQ(review.get("demo_user"), base::Value("reviewer"));
    // The file names the environment variable that carries the password, not the password itself.
    EXPECT_EQ(review.get("demo_password_env"), base::Value("TALVO_DEMO_PASSWORD"));
    EXPECT_EQ(base::readFile(kit / "store" / "app.json").valueOr("").find("pass word"), std::string::npos);

    // Clearing the field is saved like any other edit, after the pause. The saver gets an empty
    // text, and the variable's name leaves the file.
    type("store-app-demo-password", "");
    host.pump(StoreAppInfoTab::kPasswordPause);
    host.pump();
    EXPECT_EQ(saves.back(), "");
    EXPECT_EQ(stored, std::nullopt);
    EXPECT_FALSE(file("app.json").get("review").contains("demo_password_env"));
    EXPECT_FALSE(problems().empty()) << "the demo line is back while sign-in is ticked";
}

// The save of "first" is held at its gate while "second" and "third" each outlast the pause. When
// it ends, the newest text is saved and "second" is skipped, so saves holds "first" and "third".
TEST_F(AppInfoTab, OneSaveRunsAtATimeAndTheLastTextWins) {
    show();
    tick("store-app-demo-required", true);
    hold = true;
    type("store-app-demo-password", "first");
    host.pump(StoreAppInfoTab::kPasswordPause);
    host.pump();
    ASSERT_EQ(saves.size(), 1u);
    type("store-app-demo-password", "second");
    host.pump(StoreAppInfoTab::kPasswordPause);
    type("store-app-demo-password", "third");
    host.pump(StoreAppInfoTab::kPasswordPause);
    host.pump();
    EXPECT_EQ(saves.size(), 1u) << "no save starts while one runs";
    letGo();
    host.pump();
    // The first letGo has cleared hold, so the save of "third" meets no gate. This call has none
    // to complete and just gives the host more pumps to finish.
    letGo();
    EXPECT_EQ(saves, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(stored, "third");
}

TEST_F(AppInfoTab, ALongPasswordWithLineFeedsIsKeptAsTypedAndLeavingTheTabKeepsIt) {
    show();
    tick("store-app-demo-required", true);
    // 10,000 letters, a line feed and 8 more characters: a field that cuts its text or takes one
    // line only would change it.
    const std::string password = std::string(10000, 'p') + "\nline two";
    type("store-app-demo-password", password);
    // The tab is replaced before the pause has passed, so the save has to come from leaving the
    // tab.
    host.pumpWidget(Talvo::themed(toolkit::SizedBox::make({})));
    host.pump();
    EXPECT_EQ(saves, (std::vector<std::string>{password}));
    EXPECT_EQ(stored, password);
}

TEST_F(AppInfoTab, AKeptPasswordIsShownAndNotSavedAgain) {
    stored = "kept";
    write("app.json", R"({"review":{"demo_required":true,"demo_user":"r","demo_password_env":"TALVO_DEMO_PASSWORD"}})");
    show();
    host.pump();
    EXPECT_EQ(field("store-app-demo-password").text(), "kept");
    EXPECT_TRUE(problems().empty());
    // Filling the field with the loaded password must not count as typing. A full pause goes by to
    // show that no save was scheduled.
    host.pump(StoreAppInfoTab::kPasswordPause);
    EXPECT_TRUE(saves.empty());
}

TEST_F(AppInfoTab, ClearingTheReviewRemovesItAndThePrivateFileTakesTheContact) {
    write("app.json", R"({"privacy_url":"https://a.example/p","review":{"first_name":"Ann"}})");
    show();
    type("store-app-privacy_url", "");
    EXPECT_FALSE(file("app.json").contains("privacy_url"));
    // The first name was the review's last member, so the empty review goes with it.
    type("store-app-review.first_name", "");
    EXPECT_FALSE(file("app.json").contains("review"));

    // Once private.json exists, the contact goes there and stays out of app.json. The tab is shown
    // again so that it starts with that file in place.
    write("private.json", "{}\n");
    show();
    type("store-app-review.email", "ann@example.com");
    EXPECT_EQ(file("private.json").get("review").get("email"), base::Value("ann@example.com"));
    EXPECT_FALSE(file("app.json").get("review").contains("email"));
}

TEST_F(AppInfoTab, AnAgeRatingAnsweredByHandDisablesTheBox) {
    write("app.json", R"({"age_rating":{"violence":"none"}})");
    show();
    EXPECT_FALSE(box("store-app-age-none").args.tile.enabled);
    // Besides being drawn as disabled, the box has no callback, so it can't replace the answers
    // written by hand.
    EXPECT_FALSE(box("store-app-age-none").args.onChanged);
    EXPECT_EQ(static_cast<const toolkit::Text&>(*box("store-app-age-none").args.tile.subtitle).args.text,
              "Answered one by one in store/app.json.");
    // An edit elsewhere in the tab rewrites app.json, and the age answers have to survive it.
    tick("store-app-free", true);
    EXPECT_EQ(file("app.json").get("price"), base::Value("free"));
    EXPECT_TRUE(file("app.json").get("age_rating").isMap()) << "the answers stay as written";
}

TEST_F(AppInfoTab, TheExportComplianceAnswerIsKeptForTheReview) {
    show();
    EXPECT_TRUE(testing::hasKey(host, "store-app-encryption-not said"));
    testing::tapKey(host, "store-app-encryption-no");
    // "No" is an answer and is written as false, whereas "not said" removes the member.
    EXPECT_EQ(file("app.json").get("non_exempt_encryption"), base::Value(false));
    testing::tapKey(host, "store-app-encryption-not said");
    EXPECT_FALSE(file("app.json").contains("non_exempt_encryption"));
}

TEST_F(AppInfoTab, UnreadableFilesAreNeverSavedOver) {
    // One text is valid JSON but not a map, the other doesn't parse. Both must be treated as
    // unreadable.
    for (const char* text : {"[1, 2]", "not json {"}) {
        write("app.json", text);
        show();
        EXPECT_TRUE(testing::hasKey(host, "store-app-load-note")) << text;
        EXPECT_FALSE(enabled("store-app-copyright"));
        // Setting the controller's text gets past the disabled field, so this checks that the
        // write itself is held back and not just the typing.
        type("store-app-copyright", "2026");
        EXPECT_EQ(base::readFile(kit / "store" / "app.json").valueOr(""), text);
    }
}

} // namespace
} // namespace corvane
