// The app pages sheet: the draft its fields make, the problems that block publishing, and a
// publish through a fake operation. Also the draft's own problems.

#include "corvane/ui/apps/app_pages_sheet.h"

#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/switch.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// The base draft has no problems, so a test spoils only the fields it is about. The order of the
// data rows matters: tests reach them by index and by keys such as "app-pages-data-1". supportUrl
// is left unset here.
AppPageDraft goodDraft() {
    return {.appName = "Weather",
            .developerName = "Ada Lovelace",
            .contactEmail = "ada@example.com",
            .serverHost = "api.weather.example",
            .data = {{"Email address", {"Accounts"}, {}, false},
                     {"Photos", {"Uploads"}, {"Printer"}, true},
                     {"Location", {"Forecast"}, {}, false}},
            .onDevice = {{"Camera", "Photos stay on the phone"}},
            .security = "Encrypted connections only.",
            .retention = "Until you delete your account."};
}

// Five faults are set at once, and comparing the whole vector pins both the wording and the order
// of the messages.
TEST(AppPageDraft, ProblemsInTheirOrder) {
    EXPECT_TRUE(goodDraft().problems().empty());
    AppPageDraft d = goodDraft();
    d.appName = "  ";
    d.contactEmail = "not an email";
    d.supportUrl = "http://example.com";
    // One blank label among three rows gives one message, which does not say which row it is.
    d.data[1].label = " ";
    d.retention = "";
    EXPECT_EQ(d.problems(),
              (std::vector<std::string>{
                  "The app needs a name.", "A contact email is needed: both stores ask for a way to reach you.",
                  "The support site must start with https://.", "Each collected item needs a name.",
                  "Say how long information is kept and how it is deleted."}));
    // Starting again from a good draft clears the five faults, so the empty supportUrl is the one
    // thing tested.
    d = goodDraft();
    d.supportUrl = "";
    EXPECT_TRUE(d.problems().empty()) << "an empty support address is no address";
}

TEST(AppPagesSheetList, UsedForSplitsAtCommasAndDropsEmptyPieces) {
    // Cut at the commas, the text gives " Accounts ", " " and " support ". Trimming leaves the
    // middle piece empty, and it is dropped.
    EXPECT_EQ(AppPagesSheet::list(" Accounts , , support "), (std::vector<std::string>{"Accounts", "support"}));
    EXPECT_TRUE(AppPagesSheet::list("  ").empty());
}

// Shows the sheet in a headless host with a publish that stores the draft it is given and replies
// with a prepared answer. A test can thus check what was sent and what the sheet shows afterwards.
class Sheet : public ::testing::Test {
protected:
    void show(AppPageDraft draft, std::optional<AppPageAnswer> published = std::nullopt) {
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(
            Talvo::themed(toolkit::Navigator::make({.home = AppPagesSheet::make({
                                                        .draft = std::move(draft),
                                                        .publish = [this](AppPageDraft d) -> base::Task<AppPageAnswer> {
                                                            // The draft is stored before the reply, so sent
                                                            // holds it even when the answer is a refusal. The
                                                            // answer is read at this moment, so a test may
                                                            // change it up to the tap.
                                                            sent.push_back(d);
                                                            co_return answer;
                                                        },
                                                        .published = std::move(published),
                                                    })})));
        host.pump();
    }
    // Reaches the field's controller through its widget, so tests read and set text without focus
    // or key events. The cast is unchecked: the key must belong to a TextFormField.
    toolkit::TextEditingController& field(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        EXPECT_EQ(found.size(), 1u) << key;
        return *static_cast<const toolkit::TextFormField&>(found.at(0).widget()).args.controller;
    }
    void type(const std::string& key, const std::string& text) {
        field(key).setText(text);
        // The sheet needs a frame to rebuild from the new text before the next lookup reads it.
        host.pump();
    }
    std::string textOf(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        // "(none)" tells a missing widget from a Text that is there but empty.
        if (found.empty()) return "(none)";
        return static_cast<const toolkit::Text&>(found[0].widget()).args.text;
    }
    // Finds the button anew on each call, because a rebuild may have replaced the widget. at(0)
    // throws if the key is missing.
    const toolkit::FilledButton& publishButton() {
        return static_cast<const toolkit::FilledButton&>(
            toolkit::find::byKey(host, toolkit::makeKey("app-pages-publish")).at(0).widget());
    }
    // A button without an onPressed handler is disabled, so the handler itself tells whether
    // publishing is open.
    bool canPublish() { return static_cast<bool>(publishButton().args.onPressed); }

    void tapKey(const std::string& key) { testing::tapKey(host, key); }
    toolkit::HeadlessHost host{{900, 2000}};
    std::vector<AppPageDraft> sent;
    // isPublic is false here, which is what leads to the "Your links are reserved." line in the
    // success test.
    AppPageAnswer answer{.ok = true,
                         .privacyUrl = "https://talvoapps.com/p/weather/privacy",
                         .supportUrl = "https://talvoapps.com/p/weather/support",
                         .isPublic = false};
};

TEST_F(Sheet, ADraftWithoutCollectedDataSaysNothingAndSendsNone) {
    AppPageDraft d = goodDraft();
    d.data.clear();
    show(d);
    EXPECT_NE(textOf("app-pages-nothing"), "(none)");
    tapKey("app-pages-confirm");
    // Stops the test if the tick did not open publishing, since the tap below would then send
    // nothing.
    ASSERT_TRUE(canPublish());
    tapKey("app-pages-publish");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].data.empty());
}

TEST_F(Sheet, TheFieldsMakeTheDraftThatIsSent) {
    show(goodDraft());
    // The number in the key is the row's index, so this edits the purposes of "Email address".
    type("app-pages-purposes-0", " Accounts , , support ");
    type("app-pages-feature-0", "  ");
    // The draft names a server host, so the switch starts on; this tap turns it off, and the host
    // is left out of what is sent.
    tapKey("app-pages-server");
    // Blanks in this field must arrive as no value at all, not as an empty string.
    type("app-pages-support", "  ");
    tapKey("app-pages-confirm");
    tapKey("app-pages-publish");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data[0].purposes, (std::vector<std::string>{"Accounts", "support"}));
    EXPECT_TRUE(sent[0].onDevice.empty()) << "a feature without a name is left out";
    EXPECT_FALSE(sent[0].serverHost);
    EXPECT_FALSE(sent[0].supportUrl);
    EXPECT_EQ(sent[0].appName, "Weather");
}

TEST_F(Sheet, AnHttpSupportSiteBlocksPublishing) {
    show(goodDraft());
    tapKey("app-pages-confirm");
    // Publishing is open after the tick, so the later refusal can come only from the address typed
    // next.
    EXPECT_TRUE(canPublish());
    type("app-pages-support", "http://weather.example");
    EXPECT_EQ(textOf("app-pages-problem"), "The support site must start with https://.");
    EXPECT_FALSE(canPublish());
}

TEST_F(Sheet, ABlankEmailNamesTheProblemAndTheRetentionNoteFallsBack) {
    show(goodDraft());
    EXPECT_EQ(textOf("app-pages-retention-note"),
              "The page adds: \"To see, correct or delete your information, or to withdraw "
              "your consent, email ada@example.com.\"");
    // With no email to quote, the note puts the words "your contact email" in its place instead of
    // leaving a gap.
    type("app-pages-email", " ");
    EXPECT_EQ(textOf("app-pages-problem"), "A contact email is needed: both stores ask for a way to reach you.");
    EXPECT_EQ(textOf("app-pages-retention-note"),
              "The page adds: \"To see, correct or delete your information, or to withdraw "
              "your consent, email your contact email.\"");
}

TEST_F(Sheet, ADraftWithoutAServerShowsNoSwitch) {
    AppPageDraft d = goodDraft();
    // reset() leaves the optional without a value, so there is no server for a switch to turn off.
    d.serverHost.reset();
    show(d);
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("app-pages-server")).empty());
}

TEST_F(Sheet, ASuccessfulPublishUnticksAndShowsTheLinks) {
    show(goodDraft());
    // The links must be absent before publishing; otherwise finding them afterwards would prove
    // nothing.
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("app-pages-links")).empty());
    EXPECT_EQ(publishButton().args.label, "Publish the pages");
    tapKey("app-pages-confirm");
    tapKey("app-pages-publish");
    EXPECT_EQ(publishButton().args.label, "Update the pages");
    EXPECT_FALSE(canPublish()) << "the next publish needs a fresh tick";
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("app-pages-links")).size(), 1u);
    EXPECT_TRUE(textOf("app-pages-public").starts_with("Your links are reserved."));
    EXPECT_EQ(toolkit::find::text(host, "https://talvoapps.com/p/weather/privacy").size(), 1u);
}

TEST_F(Sheet, ARefusedPublishShowsItsMessageAndKeepsTheFields) {
    answer = AppPageAnswer{.ok = false, .message = "Talvo Apps could not be reached. Try again."};
    show(goodDraft());
    tapKey("app-pages-confirm");
    tapKey("app-pages-publish");
    EXPECT_EQ(textOf("app-pages-error"), "Talvo Apps could not be reached. Try again.");
    // The key "app-pages-name" belongs to the developer's name; the app's name is a different
    // value in the draft.
    EXPECT_EQ(field("app-pages-name").text(), "Ada Lovelace");
    EXPECT_TRUE(canPublish()) << "still ticked: the user may try again";
}

TEST_F(Sheet, RemovingARowRenumbersTheRest) {
    show(goodDraft());
    // Row 1 is "Photos". Once it is gone, "Location" moves from key 2 to key 1 and must bring its
    // text along; text tied to the index would still read "Photos" there.
    tapKey("app-pages-remove-1");
    EXPECT_EQ(field("app-pages-data-0").text(), "Email address");
    EXPECT_EQ(field("app-pages-data-1").text(), "Location");
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("app-pages-data-2")).empty());
}

} // namespace
} // namespace corvane
