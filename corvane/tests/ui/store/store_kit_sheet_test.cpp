// The store kit sheet and its Listing tab: the first locale, locales added, texts kept across
// locales and saved together, trimmed and blank fields, the counters against the stores' limits,
// drafts that succeed, come back empty or fail, saving before an upload, and the review start.

#include "corvane/ui/store/store_kit_sheet.h"

#include "base/files.h"
#include "base/json.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using talvo_core::StoreListing;

// Opens the whole sheet in a headless host and works it from outside, through controllers and
// buttons found by key. The AI and the store accounts are replaced: scripted() hands out queued
// answers, and noUploader() notes which store was asked for and returns only a reason. Edits go in
// through type() and stay in the sheet until Save, Close or an upload check writes them, so
// listingFile() is read after one of these. Each test has its own temp folder, which stands for
// the app folder. The locale cases call acceptsLocale() directly.
TEST(StoreKitLocales, WhatTheListingTakes) {
    StoreListing listing;
    listing.locales.push_back({"en-US", {}});
    for (const char* yes : {"fr-FR", "de", "zh-Hans", "es-419", "fil"})
        EXPECT_TRUE(StoreKitSheet::acceptsLocale(yes, listing)) << yes;
    for (const char* no : {"French", "EN-us", "fr_FR", "en-US", "f", "de-", "de-ABCDE", "fr-F!"})
        EXPECT_FALSE(StoreKitSheet::acceptsLocale(no, listing)) << no;
}

// Answers are used up from the front, one for each call, whatever the prompt says. An empty queue
// gives the same empty string as a model with nothing to suggest, and the entry "throw" becomes an
// exception. The queue is passed by pointer, so it has to outlive the task; here it is a member of
// the fixture.
base::Task<std::string> scripted(std::vector<std::string>* answers, std::string) {
    if (answers->empty()) co_return std::string();
    std::string next = answers->front();
    answers->erase(answers->begin());
    if (next == "throw") throw base::Exception("the model stopped");
    co_return next;
}

// Leaves the uploader itself unset and fills in only the reason, which is how a store without an
// account looks to the sheet.
base::Task<UploaderFor> noUploader(std::string* asked, std::string store) {
    *asked = store;
    UploaderFor answer;
    answer.why = "Connect App Store under Accounts first.";
    co_return answer;
}

class KitSheet : public ::testing::Test {
protected:
    void show(bool review = false, bool withDrafter = false) {
        Talvo::setColors(TalvoColors::dark());
        StoreKitSheetArgs args{.appFolder = temp.string(), .appName = "Pawprint", .entry = "home.ryx"};
        args.openForReview = review;
        // Without this the drafter stays unset. The callback captures the fixture and reads its
        // queue at the time of the call, so answers can be set before or after show().
        if (withDrafter)
            args.drafter = std::make_shared<ListingDrafter>(
                [this](std::string, std::string prompt, int, double) { return scripted(&answers, prompt); });
        args.uploader = [this](std::string store) { return noUploader(&asked, std::move(store)); };
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = StoreKitSheet::make(std::move(args))})));
        host.pump();
    }
    // Expects exactly one match, so fields of two locales built at the same time would be noticed.
    // What comes back is the field's own controller: setting its text edits the sheet.
    toolkit::TextEditingController& field(const std::string& name) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("store-kit-field-" + name));
        EXPECT_EQ(found.size(), 1u) << name;
        return *static_cast<const toolkit::TextFormField&>(found.at(0).widget()).args.controller;
    }
    // Sets the text without key events; the pump is needed for the counters and the Save button to
    // follow.
    void type(const std::string& name, const std::string& text) {
        field(name).setText(text);
        host.pump();
    }
    // Tells only two kinds apart: what is not a FilledButton is taken for a TextButton without a
    // check. The draft buttons are IconButtons, so their test does its own cast.
    const toolkit::ButtonArgs& button(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        EXPECT_FALSE(found.empty()) << key;
        if (const auto* filled = dynamic_cast<const toolkit::FilledButton*>(&found.at(0).widget())) return filled->args;
        return static_cast<const toolkit::TextButton&>(found.at(0).widget()).args;
    }
    const toolkit::Text& text(const std::string& key) {
        return static_cast<const toolkit::Text&>(toolkit::find::byKey(host, toolkit::makeKey(key)).at(0).widget());
    }
    void openTab(const std::string& key) {
        testing::tapKey(host, "store-kit-tab-" + key, std::chrono::milliseconds(400));
    }
    // The assertion inside ends only this helper, not the test that called it, so a dialog that
    // didn't open is followed by further failures there.
    void addLocale(const std::string& locale) {
        testing::tapKey(host, "store-kit-add-locale", std::chrono::milliseconds(300));
        auto found = toolkit::find::byKey(host, toolkit::makeKey("store-kit-locale-field"));
        ASSERT_FALSE(found.empty());
        static_cast<const toolkit::TextFormField&>(found.at(0).widget()).args.controller->setText(locale);
        testing::tapKey(host, "store-kit-locale-add", std::chrono::milliseconds(300));
    }
    // A missing file and broken JSON both come back as a default Value. A test that has to know
    // whether the file exists asks the file system instead.
    base::Value listingFile() {
        auto bytes = base::readFile(temp.path() / "store" / "listing.json");
        if (!bytes.ok()) return base::Value();
        return base::parseJson(bytes.value()).valueOr(base::Value());
    }

    testing::TempFolder temp;
    toolkit::HeadlessHost host{{900, 1400}};
    std::vector<std::string> answers;
    std::string asked;
};

TEST_F(KitSheet, WithoutAListingItStartsInEnglishWithTheName) {
    show();
    EXPECT_TRUE(testing::hasKey(host, "store-kit-page-icons"));
    openTab("listing");
    EXPECT_EQ(field("title").text(), "Pawprint");
    // The title is filled in from the app's name, but that does not count as an edit: Save stays
    // off, and closing the sheet writes no file.
    EXPECT_FALSE(button("store-kit-save").onPressed) << "nothing to save yet";
    testing::tapKey(host, "store-kit-close", std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(temp.path() / "store" / "listing.json"));
}

TEST_F(KitSheet, TwoLocalesReachTheFileInOneSave) {
    show();
    openTab("listing");
    addLocale("fr-FR");
    // The refused locale must leave fr-FR selected, because the title typed next is expected under
    // fr-FR.
    addLocale("French");
    type("title", "  Patte  ");
    // A field of blanks is left out of the file altogether, where "  Patte  " is kept without its
    // spaces.
    type("subtitle", "   ");
    // Save is never tapped here: closing writes both locales, including the English title that was
    // only filled in.
    testing::tapKey(host, "store-kit-close", std::chrono::milliseconds(400));
    const base::Value saved = listingFile();
    EXPECT_EQ(saved.get("en-US").get("title"), base::Value("Pawprint"));
    EXPECT_EQ(saved.get("fr-FR").get("title"), base::Value("Patte"));
    EXPECT_FALSE(saved.get("fr-FR").contains("subtitle"));
    EXPECT_FALSE(saved.contains("French"));
}

TEST_F(KitSheet, CountersFollowTheStoresLimits) {
    show();
    openTab("listing");
    // One character over the limit of 30 that both stores share for the title.
    type("title", std::string(31, 'N'));
    for (const char* store : {"app_store", "google_play"}) {
        const toolkit::Text& counter = text(std::string("store-kit-count-title-") + store);
        EXPECT_TRUE(counter.args.text.starts_with("31 / 30 ")) << counter.args.text;
        EXPECT_EQ(counter.args.style.color, Talvo::danger());
    }
    // A counter exists only for a store that has the field: keywords for the App Store, the short
    // text for Google Play.
    EXPECT_TRUE(testing::hasKey(host, "store-kit-count-keywords-app_store"));
    EXPECT_FALSE(testing::hasKey(host, "store-kit-count-keywords-google_play"));
    EXPECT_TRUE(testing::hasKey(host, "store-kit-count-short-google_play"));
    EXPECT_FALSE(testing::hasKey(host, "store-kit-count-short-app_store"));
    // Eight characters typed, four counted: the counter trims just as saving does.
    type("title", "  Paws  ");
    EXPECT_TRUE(text("store-kit-count-title-app_store").args.text.starts_with("4 / 30")) << "only the word counts";
    testing::tapKey(host, "store-kit-save");
    EXPECT_EQ(listingFile().get("en-US").get("title"), base::Value("Paws"));
    EXPECT_EQ(text("store-kit-note").args.text, "Saved in store/listing.json.");
}

TEST_F(KitSheet, DraftsFillTheFieldAndFailuresSaySo) {
    answers = {"A pet diary", "", "throw"};
    show(false, true);
    openTab("listing");
    testing::tapKey(host, "store-kit-draft-subtitle");
    ASSERT_TRUE(testing::settleUntil(host, [&] { return field("subtitle").text() == "A pet diary"; }));
    // A draft counts as an edit, so it can be saved like typed text.
    EXPECT_TRUE(button("store-kit-save").onPressed);
    testing::tapKey(host, "store-kit-draft-promo");
    ASSERT_TRUE(testing::settleUntil(host, [&] { return testing::hasKey(host, "store-kit-note"); }));
    EXPECT_EQ(text("store-kit-note").args.text, "The AI had nothing to suggest for that one. Try again, or write it.");
    // The note from the empty draft may still be showing, so this time the wait is for its wording
    // and not for its key.
    testing::tapKey(host, "store-kit-draft-promo");
    ASSERT_TRUE(testing::settleUntil(
        host, [&] { return text("store-kit-note").args.text == "The draft could not be made (the model stopped)."; }));
    EXPECT_TRUE(static_cast<const toolkit::IconButton&>(
                    toolkit::find::byKey(host, toolkit::makeKey("store-kit-draft-promo")).at(0).widget())
                    .args.onPressed)
        << "the field is out of the drafting set again";
}

TEST_F(KitSheet, TheUploadTabSavesPendingEditsFirst) {
    show();
    openTab("listing");
    type("keywords", "pets,diary");
    openTab("upload");
    // The save does not depend on an account: noUploader() gives no uploader, and the keywords are
    // in the file all the same.
    testing::tapKey(host, "store-upload-check-app_store");
    EXPECT_EQ(asked, "app_store");
    EXPECT_EQ(listingFile().get("en-US").get("keywords"), base::Value("pets,diary"));
}

TEST_F(KitSheet, OpenedForReviewItStartsThere) {
    // No tab is tapped; without the flag the sheet opens on the icons page, as the first sheet
    // test shows.
    show(true);
    EXPECT_TRUE(testing::hasKey(host, "store-kit-page-review"));
    EXPECT_TRUE(testing::hasKey(host, "store-review-check-app_store"));
}

} // namespace
} // namespace corvane
