#include "talvo_core/src/store/listings/play_listing.h"

#include "base/crypto.h"
#include "talvo_core/tests/store/listings/listing_lines.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::ListingPlan;
using talvo_core::ListingResult;
using talvo_core::PlayListing;
using talvo_core::StoreListing;
using talvo_core::testing::changeLines;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ok;
using talvo_core::testing::TempFolder;
using Lines = std::vector<std::string>;

const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8);

class PlayListingTest : public talvo_core::testing::StoreTaskTest {
protected:
    PlayListing uploader() {
        return PlayListing(tokens_, "com.example.notes", {fake_.base() + "/api", fake_.base() + "/upload"});
    }
    ListingPlan plan(PlayListing& listing) { return run(listing.plan(StoreListing::load(kit_.path()), kit_.path())); }
    // A store listing in scratch edit "e1": en-US as the listing file has it, no pictures.
    void store() {
        fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e1"})"));
        fake_.always(
            "GET " + app_ + "/edits/e1/listings",
            ok(R"({"listings":[{"language":"en-US","title":"Notes","shortDescription":"Short","fullDescription":"Long"}]})"));
        fake_.always("DELETE " + app_ + "/edits/e1", {204, "", {}});
    }
    void images(const std::string& type, const std::string& json) {
        fake_.always("GET " + app_ + "/edits/e1/listings/en-US/" + type, ok(json));
    }
    std::string picture(const std::string& relative, const std::string& bytes) {
        return kit_.write("store/" + relative, bytes);
    }
    Lines writes() const {
        Lines lines;
        for (const std::string& call : fake_.described())
            if (!call.starts_with("GET ")) lines.push_back(call);
        return lines;
    }

    talvo_core::testing::FakePlayTokens tokens_;
    talvo_core::testing::PlayFake fake_;
    TempFolder kit_;
    const std::string app_ = "/api/applications/com.example.notes";
    const std::string upload_ = "/upload/applications/com.example.notes";
};

TEST_F(PlayListingTest, TextsAndPicturesAreComparedInAScratchEditThatIsDeleted) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes","short":"Short","description":"Long","keywords":"k"},
        "de-DE":{"title":"Notizen","short":"Kurz","description":"Lang"}})");
    const std::string one = kPicture + "one", two = kPicture + "two";
    picture("screenshots/play-phone/01-a.png", one);
    picture("screenshots/play-phone/02-b.png", two);
    picture("play/icon.png", kPicture + "icon");
    store();
    // The store holds the same screenshots in the other order, and another icon.
    images("phoneScreenshots",
           R"({"images":[{"sha256":")" + base::sha256Hex(two) + R"("},{"sha256":")" + base::sha256Hex(one) + R"("}]})");
    images("icon", R"({"images":[{"sha256":"0000"}]})");
    PlayListing listing = uploader();
    const ListingPlan planned = plan(listing);
    EXPECT_TRUE(planned.blocked.empty());
    EXPECT_EQ(
        changeLines(planned),
        (Lines{"de-DE title: \"\" → \"Notizen\"", "de-DE short: \"\" → \"Kurz\"", "de-DE description: \"\" → \"Lang\"",
               "en-US phoneScreenshots: replace 2 with 2", "en-US icon: replace 1 with 1"}));
    EXPECT_EQ(planned.steps.size(), 3u);
    EXPECT_EQ(fake_.calls(), (Lines{"POST " + app_ + "/edits", "GET " + app_ + "/edits/e1/listings",
                                    "GET " + app_ + "/edits/e1/listings/en-US/phoneScreenshots",
                                    "GET " + app_ + "/edits/e1/listings/en-US/icon", "DELETE " + app_ + "/edits/e1"}));

    // Planning again opens and deletes another scratch edit.
    store();
    EXPECT_EQ(changeLines(plan(listing)).size(), 5u);
    EXPECT_EQ(fake_.calls().back(), "DELETE " + app_ + "/edits/e1");
}

TEST_F(PlayListingTest, ApplyingWritesInOneEditAndCommitsIt) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes 2"}})");
    const std::string icon = kPicture + "icon";
    picture("play/icon.png", icon);
    store();
    images("icon", R"({"images":[]})");
    PlayListing listing = uploader();
    ListingPlan planned = plan(listing);
    EXPECT_EQ(changeLines(planned), (Lines{"en-US title: \"Notes\" → \"Notes 2\"", "en-US icon: replace 0 with 1"}));

    fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e2"})"));
    fake_.queue("PATCH " + app_ + "/edits/e2/listings/en-US", ok("{}"));
    fake_.queue("DELETE " + app_ + "/edits/e2/listings/en-US/icon", ok("{}"));
    fake_.queue("POST " + upload_ + "/edits/e2/listings/en-US/icon",
                ok(R"({"image":{"id":"i1","sha256":")" + base::sha256Hex(icon) + R"("}})"));
    fake_.queue("POST " + app_ + "/edits/e2:commit", ok(R"({"id":"e2"})"));
    const std::size_t before = fake_.requests().size();
    const ListingResult result = run(listing.apply(std::move(planned)));
    EXPECT_TRUE(result.ok) << result.message.value_or("");
    EXPECT_EQ(result.done, 2);
    const Lines described = fake_.described();
    EXPECT_EQ(Lines(described.begin() + static_cast<std::ptrdiff_t>(before), described.end()),
              (Lines{"POST " + app_ + "/edits",
                     "PATCH " + app_ + R"(/edits/e2/listings/en-US {"language":"en-US","title":"Notes 2"})",
                     "DELETE " + app_ + "/edits/e2/listings/en-US/icon",
                     "POST " + upload_ + "/edits/e2/listings/en-US/icon?uploadType=media " + icon,
                     "POST " + app_ + "/edits/e2:commit"}));
    const auto& upload = fake_.requests()[fake_.requests().size() - 2];
    EXPECT_EQ(upload.headers.get("Content-Type"), "image/png");
    EXPECT_EQ(upload.headers.get("Authorization"), "Bearer access-2");
}

TEST_F(PlayListingTest, AFailureAfterTheFirstPictureDeletesTheEdit) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes 2"}})");
    const std::string one = kPicture + "one", two = kPicture + "two";
    picture("screenshots/play-phone/01-a.png", one);
    picture("screenshots/play-phone/02-b.png", two);
    images("phoneScreenshots", R"({"images":[]})");
    struct Case {
        const char* name;
        FakeAnswer second;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"refused",
         {500, R"({"error":{"message":"Backend error."}})", {}},
         "PlayApiException: uploading 02-b.png failed (500): Backend error."},
        {"other bytes", ok(R"({"image":{"sha256":"ffff"}})"),
         "PlayApiException: uploading 02-b.png failed: Google Play received other bytes than were sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store();
        PlayListing listing = uploader();
        ListingPlan planned = plan(listing);
        ASSERT_EQ(planned.steps.size(), 2u);
        fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e2"})"));
        fake_.queue("PATCH " + app_ + "/edits/e2/listings/en-US", ok("{}"));
        fake_.queue("DELETE " + app_ + "/edits/e2/listings/en-US/phoneScreenshots", ok("{}"));
        fake_.queue("POST " + upload_ + "/edits/e2/listings/en-US/phoneScreenshots",
                    ok(R"({"image":{"sha256":")" + base::sha256Hex(one) + R"("}})"));
        fake_.queue("POST " + upload_ + "/edits/e2/listings/en-US/phoneScreenshots", c.second);
        fake_.queue("DELETE " + app_ + "/edits/e2", {204, "", {}});
        const ListingResult result = run(listing.apply(std::move(planned)));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.done, 1);
        EXPECT_EQ(result.message, c.message);
        const Lines calls = fake_.calls();
        EXPECT_EQ(calls.back(), "DELETE " + app_ + "/edits/e2");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "POST " + app_ + "/edits/e2:commit"), 0);
    }
}

TEST_F(PlayListingTest, ARefusedReadFailsThePlanInsteadOfLookingEmpty) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes"}})");
    picture("play/feature.png", kPicture + "feature");
    struct Case {
        const char* name;
        std::optional<FakeAnswer> open;
        std::optional<FakeAnswer> listings;
        std::optional<FakeAnswer> feature;
        const char* failure;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"opening 401",
         FakeAnswer{401, R"({"error":{"message":"Unauthorized."}})", {}},
         {},
         {},
         "PlayApiException: opening an edit failed (401): Unauthorized.",
         false},
        {"listings 403",
         {},
         FakeAnswer{403, R"({"error":{"message":"Forbidden."}})", {}},
         {},
         "PlayApiException: reading the listings failed (403): Forbidden.",
         true},
        {"feature graphic 500",
         {},
         {},
         FakeAnswer{500, "not json", {}},
         "PlayApiException: reading the featureGraphic failed (500): no detail",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.open) fake_.queue("POST " + app_ + "/edits", *c.open);
        else store();
        images("featureGraphic", R"({"images":[]})");
        if (c.listings) fake_.queue("GET " + app_ + "/edits/e1/listings", *c.listings);
        if (c.feature) fake_.queue("GET " + app_ + "/edits/e1/listings/en-US/featureGraphic", *c.feature);
        PlayListing listing = uploader();
        const std::size_t before = fake_.requests().size();
        EXPECT_EQ(failure(listing.plan(StoreListing::load(kit_.path()), kit_.path())), c.failure);
        const Lines calls = fake_.calls();
        EXPECT_EQ(calls.back() == "DELETE " + app_ + "/edits/e1", c.deleted);
        EXPECT_GT(calls.size(), before);
    }
}

TEST_F(PlayListingTest, BlockedPlans) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes"}})");
    for (int i = 1; i <= 9; ++i) picture("screenshots/play-phone/0" + std::to_string(i) + "-x.png", kPicture + "x");
    store();
    PlayListing listing = uploader();
    EXPECT_EQ(plan(listing).blocked, Lines{"Phone screenshots: 9 images; Google Play takes up to 8."});
    fake_.queue("POST " + app_ + "/edits", {404, R"({"error":{"message":"No app."}})", {}});
    ListingPlan none = plan(listing);
    EXPECT_EQ(none.blocked, Lines{"Google Play has no app com.example.notes yet: create it in Play Console first."});
    const std::size_t before = fake_.requests().size();
    EXPECT_EQ(run(listing.apply(std::move(none))).message,
              "Google Play has no app com.example.notes yet: create it in Play Console first.");
    EXPECT_EQ(fake_.requests().size(), before);
}

} // namespace

namespace {

TEST_F(PlayListingTest, AnApplyFailingAfterItsFirstPictureLeavesTheStoreAsItWas) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes 2","short":"Short"}})");
    const std::string one = kPicture + "one", two = kPicture + "two";
    picture("screenshots/play-phone/01-a.png", one);
    picture("screenshots/play-phone/02-b.png", two);
    talvo_core::testing::PlayRecords store("com.example.notes");
    store.store.listings.set(
        "en-US",
        base::Value::map(
            {{"language", "en-US"}, {"title", "Notes"}, {"shortDescription", "Short"}, {"fullDescription", "Long"}}));
    store.store.images["en-US/phoneScreenshots"] = {"old-digest"};
    const std::string before = base::dumpJson(store.store.listings);
    fake_.holding(store);
    store.refuseUpload = 2;

    PlayListing listing = uploader();
    ListingPlan planned = plan(listing);
    EXPECT_EQ(changeLines(planned),
              (Lines{"en-US title: \"Notes\" → \"Notes 2\"", "en-US phoneScreenshots: replace 1 with 2"}));
    EXPECT_TRUE(store.openEdits().empty());
    const ListingResult result = run(listing.apply(std::move(planned)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.message, "PlayApiException: uploading 02-b.png failed (500): Backend error.");
    const std::string shots = upload_ + "/edits/edit-2/listings/en-US/phoneScreenshots?uploadType=media ";
    EXPECT_EQ(fake_.described(),
              (Lines{"POST " + app_ + "/edits", "GET " + app_ + "/edits/edit-1/listings",
                     "GET " + app_ + "/edits/edit-1/listings/en-US/phoneScreenshots",
                     "DELETE " + app_ + "/edits/edit-1", "POST " + app_ + "/edits",
                     "PATCH " + app_ + R"(/edits/edit-2/listings/en-US {"language":"en-US","title":"Notes 2"})",
                     "DELETE " + app_ + "/edits/edit-2/listings/en-US/phoneScreenshots", "POST " + shots + one,
                     "POST " + shots + two, "DELETE " + app_ + "/edits/edit-2"}));
    // The edit is gone and with it every write: the store's listing and pictures are as they were.
    EXPECT_TRUE(store.openEdits().empty());
    EXPECT_EQ(store.commits, 0);
    EXPECT_EQ(base::dumpJson(store.store.listings), before);
    EXPECT_EQ(store.store.images["en-US/phoneScreenshots"], std::vector<std::string>{"old-digest"});

    // Checked and sent again, everything lands in one commit, and the next check finds nothing to do.
    PlayListing second = uploader();
    const ListingResult sent = run(second.apply(plan(second)));
    EXPECT_TRUE(sent.ok) << sent.message.value_or("");
    EXPECT_EQ(store.commits, 1);
    EXPECT_EQ(store.store.listings.get("en-US").get("title").asString(), "Notes 2");
    EXPECT_EQ(store.store.images["en-US/phoneScreenshots"],
              (std::vector<std::string>{base::sha256Hex(one), base::sha256Hex(two)}));
    PlayListing third = uploader();
    EXPECT_TRUE(plan(third).changes.empty());
    EXPECT_TRUE(store.openEdits().empty());
}

} // namespace
