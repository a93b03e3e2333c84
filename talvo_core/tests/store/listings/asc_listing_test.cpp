/*
 * Drives an App Store listing uploader from a temporary kit folder through to the requests it
 * sends, with a fake store on the other end. A test writes listing.json, app.json and pictures,
 * scripts the fake's answers or hands it a set of records, asks for a plan, and checks the plan's
 * changes, blocks and notes. Tests that go on move the plan into apply on the same uploader and
 * compare the recorded requests word for word. Planning has to stay read-only, and apply runs the
 * steps in order and stops at the first failure. Picture bytes go to a separate local server.
 */
#include "talvo_core/src/store/listings/asc_listing.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/tests/test_keys.h"
#include "talvo_core/tests/store/listings/listing_lines.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::AscListing;
using talvo_core::ListingPlan;
using talvo_core::ListingResult;
using talvo_core::StoreListing;
using talvo_core::testing::changeLines;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ok;
using talvo_core::testing::TempFolder;
using Lines = std::vector<std::string>;

// The eight-byte PNG signature. Tests append a few letters to it, which is enough for a file to
// pass as a picture here and gives easy sizes: kPng + "a" is 9 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

// The asset storage the screenshots' upload operations point at, on a port of its own.
class AssetStorage {
public:
    // One received request, copied out whole so a test can inspect it after the exchange is over.
    struct Upload {
        std::string method;
        std::string path;
        base::HttpHeaders headers;
        std::string body;
    };
    AssetStorage() {
        // The handler captures this, so the object has to stay where it was built. It reads status
        // and location at the time of each request, which lets a test change them after
        // construction. The single "/" route also receives deeper paths such as /a/s1/0.
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            uploads.push_back({request.method, request.path, request.headers, request.body});
            response.status = status;
            if (!location.empty()) response.headers.set("Location", location);
        });
        // Port 0 asks the system for a free port, so url() has to read the real one back from the
        // server. EXPECT is used because the fatal ASSERT macros return from the function, which a
        // constructor doesn't allow.
        EXPECT_TRUE(server_.listen(0).ok());
    }
    // Builds a plain http address on the loopback host. The uploader accepts that here, while it
    // refuses plain http to another host, as ScreenshotComparisonAndBadFiles shows.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }

    // Requests in order of arrival, refused and redirected ones included, since the handler
    // records before it sets the status.
    std::vector<Upload> uploads;
    int status = 200;
    std::string location; // sent with every answer when set

private:
    // Declared last so that it is destroyed first: the handler writes into the members above, and
    // they have to outlive the server.
    base::HttpServer server_;
};

// Shared setup for the tests. The small helpers script fixed answers for one app (app-1), one app
// information record (info-1) and one version (ver-1); storeHolds instead fills records that
// change as writes arrive. A test picks one of the two styles, and may queue single answers on
// top. The order of a test is: kit files, store answers, uploader, plan, then apply.
class AscListingTest : public talvo_core::testing::StoreTaskTest {
protected:
    // Builds a fresh uploader for each planning round. It signs with the private half of the key
    // whose public half fake_ holds, and its clock is fixed so that no result depends on the time
    // of the run. The env argument stands in for environment variables that app.json may name,
    // such as the demo password's.
    AscListing uploader(talvo_core::StoreAppInfo::Environment env = {}) {
        return AscListing(talvo_core::AscClient({"issuer-7", "KEY7", base::testing::p256TestKey().privatePem},
                                                fake_.base(), [] { return std::int64_t{1'760'000'000}; }),
                          "com.example.notes", std::move(env));
    }
    // The attributes are pasted into the answer as raw JSON, so they have to be a complete object.
    // Leaving out primaryLocale is how tests reach the en-US fallback.
    void app(const std::string& attributes = R"({"bundleId":"com.example.notes","primaryLocale":"en-US"})") {
        fake_.always("/v1/apps", ok(R"({"data":[{"id":"app-1","attributes":)" + attributes + "}]}"));
    }
    // Registers two linked answers: the id info-1 in the first one is what makes the uploader ask
    // for the second path. By default the record has no localizations, so any app information text
    // counts as new.
    void appInfo(const std::string& localizations = "[]") {
        fake_.always("/v1/apps/app-1/appInfos",
                     ok(R"({"data":[{"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"));
        fake_.always("/v1/appInfos/info-1/appInfoLocalizations", ok(R"({"data":)" + localizations + "}"));
    }
    // Takes the localizations as a JSON array and the version's own attributes as a JSON object.
    // The defaults give a version that exists but holds nothing, which is different from
    // noVersion(), where the list itself is empty.
    void version(const std::string& localizations = "[]", const std::string& attributes = "{}") {
        fake_.always("/v1/apps/app-1/appStoreVersions",
                     ok(R"({"data":[{"id":"ver-1","attributes":)" + attributes + "}]}"));
        fake_.always("/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                     ok(R"({"data":)" + localizations + "}"));
    }
    // An empty listing file and app.json, and a version being prepared with an en-US localization.
    void emptyKitWithAnEnglishVersion() {
        kit_.write("store/listing.json", "{}");
        appJson("{}");
        app();
        appInfo();
        version(R"([{"id":"vl-en","attributes":{"locale":"en-US"}}])");
    }
    // An empty list rather than an error: the store answered, and nothing is being prepared.
    void noVersion() { fake_.always("/v1/apps/app-1/appStoreVersions", ok(R"({"data":[]})")); }
    // Writes the text untouched, so a test can also put invalid JSON in the file.
    void appJson(const std::string& json) { kit_.write("store/app.json", json); }
    // Loads listing.json again on each call, so files changed between two plans are seen. The
    // uploader is taken by reference because the tests later call apply on the same object that
    // made the plan.
    ListingPlan plan(AscListing& listing) { return run(listing.plan(StoreListing::load(kit_.path()), kit_.path())); }
    // The folder name is the display size and the file names carry the order: tests prefix them
    // with 01-, 02- and so on, and expect uploads in that order.
    std::string shot(const std::string& size, const std::string& name, const std::string& bytes) {
        return kit_.write("store/screenshots/" + size + "/" + name, bytes);
    }
    // Keeps the recorded calls that are not GETs, each as method, path and body in one string. The
    // list grows over the whole test, so a test that applies several plans looks at front() or
    // back() instead of the full list.
    Lines writes() const {
        Lines lines;
        for (const std::string& call : fake_.calls())
            if (!call.starts_with("GET ")) lines.push_back(call);
        return lines;
    }

    // An app whose primary locale is fr-FR, with a live and an edited app information and a version
    // being prepared that has an en-US localization.
    void storeHolds() {
        // The primary locale differs from the only localization the version has. That separates
        // rules about the primary locale from rules about locales already on the store.
        store_.put("apps", "app-1", R"({"bundleId":"com.example.notes","primaryLocale":"fr-FR"})");
        // The live record comes first in the list on purpose: the uploader has to pick info-1 by
        // its state, and taking the first entry would lead it to edit the live one.
        store_.put("appInfos", "info-0", R"({"appStoreState":"READY_FOR_SALE"})", {{"app", "app-1"}});
        store_.put("appInfos", "info-1", R"({"state":"PREPARE_FOR_SUBMISSION"})", {{"app", "app-1"}});
        store_.put("appInfoLocalizations", "il-en",
                   R"({"locale":"en-US","name":"Notes","subtitle":"Jot","privacyPolicyUrl":"https://n.example/p"})",
                   {{"appInfo", "info-1"}});
        // A localization with nothing but its locale, so a value planned for fr-FR shows up as a
        // change from an empty text.
        store_.put("appInfoLocalizations", "il-fr", R"({"locale":"fr-FR"})", {{"appInfo", "info-1"}});
        store_.put("appStoreVersions", "ver-1",
                   R"({"platform":"IOS","versionString":"1.2.0","appStoreState":"PREPARE_FOR_SUBMISSION"})",
                   {{"app", "app-1"}});
        store_.put("appStoreVersionLocalizations", "vl-en",
                   R"({"locale":"en-US","description":"Old words","keywords":"k"})", {{"appStoreVersion", "ver-1"}});
        // From here the fake answers from store_ and writes into it. The link is live: records put
        // or changed after this call are served too, and a test can read from store_ what apply
        // wrote.
        fake_.holding(store_);
    }

    // Checks against the public half of the key uploader() signs with; the two have to come from
    // the same pair.
    talvo_core::testing::AscFake fake_{base::testing::p256TestKey().publicPem};
    talvo_core::testing::AscRecords store_;
    TempFolder kit_;
};

TEST_F(AscListingTest, EveryLocalesTextsAreComparedAndSentPerLocalization) {
    // en-US repeats the store's title, subtitle and keywords, so only its description may appear
    // as a change. de-DE is on neither the app information nor the version. fr-FR is not in the
    // file at all.
    kit_.write("store/listing.json",
               R"({"en-US":{"title":"Notes","subtitle":"Jot","description":"New words","keywords":"k"},
        "de-DE":{"title":"Notizen","description":"Worte"}})");
    // The privacy address sits in app.json, once for the app, yet the store keeps it per
    // localization. It therefore reaches de-DE and fr-FR, while en-US already has the same value.
    appJson(R"({"privacy_url":"https://n.example/p"})");
    storeHolds();
    AscListing listing = uploader();
    ListingPlan planned = plan(listing);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(planned.blocked.empty()) << planned.blocked.front();
    EXPECT_EQ(changeLines(planned),
              (Lines{"en-US description: \"Old words\" → \"New words\"", "de-DE title: \"\" → \"Notizen\"",
                     "de-DE privacyUrl: \"\" → \"https://n.example/p\"", "de-DE description: \"\" → \"Worte\"",
                     "fr-FR privacyUrl: \"\" → \"https://n.example/p\""}));
    // Five changes make four steps, because de-DE's title and privacy address belong to the same
    // new localization and go out in one POST. A step stands for one write here, not for one
    // changed field.
    ASSERT_EQ(planned.steps.size(), 4u);
    // Planning has read the store but must not have written to it.
    EXPECT_TRUE(writes().empty());

    // The third write is refused: the two before it stay, nothing after it runs.
    fake_.queue("POST /v1/appStoreVersionLocalizations", {409, R"({"errors":[{"detail":"Locale not allowed."}]})", {}});
    // The queued refusal is used up by this one POST; the writes around it are still answered from
    // store_. The plan is moved in, so planned must not be read afterwards.
    const ListingResult result = run(listing.apply(std::move(planned)));
    EXPECT_FALSE(result.ok);
    // Counts finished steps. The refused third step is not included, and the fourth was never
    // started.
    EXPECT_EQ(result.done, 2);
    EXPECT_EQ(result.message, "App Store Connect (409): Locale not allowed.");
    // The five GETs belong to planning and the three writes to apply, which reads nothing again
    // before it writes. The PATCH carries the changed description alone, so unchanged fields such
    // as the keywords are not sent.
    EXPECT_EQ(
        fake_.calls(),
        (Lines{
            "GET /v1/apps?filter[bundleId]=com.example.notes&limit=200",
            "GET /v1/apps/app-1/appInfos?limit=200",
            "GET /v1/appInfos/info-1/appInfoLocalizations?limit=200",
            "GET /v1/apps/app-1/appStoreVersions?filter[appStoreState]=PREPARE_FOR_SUBMISSION,DEVELOPER_REJECTED,"
            "REJECTED,METADATA_REJECTED,INVALID_BINARY&filter[platform]=IOS&limit=200",
            "GET /v1/appStoreVersions/ver-1/appStoreVersionLocalizations?limit=200",
            R"(PATCH /v1/appStoreVersionLocalizations/vl-en {"data":{"type":"appStoreVersionLocalizations","id":"vl-en","attributes":{"description":"New words"}}})",
            R"(POST /v1/appInfoLocalizations {"data":{"type":"appInfoLocalizations","attributes":{"locale":"de-DE","name":"Notizen","privacyPolicyUrl":"https://n.example/p"},"relationships":{"appInfo":{"data":{"type":"appInfos","id":"info-1"}}}}})",
            R"(POST /v1/appStoreVersionLocalizations {"data":{"type":"appStoreVersionLocalizations","attributes":{"locale":"de-DE","description":"Worte"},"relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-1"}}}}})",
        }));

    // The two writes stay on the store; the fourth step never ran.
    EXPECT_EQ(store_.attribute("appStoreVersionLocalizations", "vl-en", "description"), "\"New words\"");
    const auto infos = store_.ofType("appInfoLocalizations");
    // il-en and il-fr were put in first, so the record created by the POST is the third, at index
    // 2.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(base::dumpJson(infos[2]->attributes),
              R"({"locale":"de-DE","name":"Notizen","privacyPolicyUrl":"https://n.example/p"})");
    EXPECT_EQ(infos[2]->parents.at("appInfo"), "info-1");
    // A missing attribute reads as the text null. It shows that the fr-FR step after the failure
    // did not run.
    EXPECT_EQ(store_.attribute("appInfoLocalizations", "il-fr", "privacyPolicyUrl"), "null");

    // A new plan picks up what was written and lists only what is left.
    AscListing again = uploader();
    // This is what makes a stopped upload safe to repeat: the plan is worked out from the store's
    // present state, so the two finished steps drop out and the refused one returns.
    EXPECT_EQ(changeLines(plan(again)),
              (Lines{"de-DE description: \"\" → \"Worte\"", "fr-FR privacyUrl: \"\" → \"https://n.example/p\""}));
}

TEST_F(AscListingTest, WithoutAVersionOnlyTheAppInformationIsPlannedAndANoteSaysWhatWaits) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes","description":"D","keywords":"k"}})");
    // A false third_party_content is an answer of its own, not a missing one, and becomes
    // DOES_NOT_USE_THIRD_PARTY_CONTENT.
    appJson(R"({"copyright":"2026 Ada","third_party_content":false})");
    shot("ios-6.9", "01-home.png", kPng + "one");
    app(R"({"bundleId":"com.example.notes"})");
    appInfo(R"([{"id":"il-en","attributes":{"locale":"en-US","name":"Notes"}}])");
    noVersion();
    AscListing listing = uploader();
    const ListingPlan planned = plan(listing);
    EXPECT_EQ(changeLines(planned), (Lines{"content rights: \"\" → \"DOES_NOT_USE_THIRD_PARTY_CONTENT\""}));
    ASSERT_FALSE(planned.notes.empty());
    // The list inside the note is built from what this kit holds. A kit with other version-bound
    // values gets other words, as WithoutAVersionTheAppLevelAnswersAreStillPlanned shows.
    EXPECT_EQ(planned.notes.front(),
              "No App Store version is being prepared (the last one is with App Review, or live), so the description, "
              "keywords, copyright, screenshots wait for the next one: add it in App Store Connect (+ Version), or let "
              "talvo submit ios make it.");
}

TEST_F(AscListingTest, WhatBlocksAPlan) {
    // The two flags choose between a record and an empty list from the store. The blocked texts
    // are compared by their start, since the JSON case ends in the parser's own message.
    struct Case {
        const char* name;
        const char* listing;
        const char* appJson;
        bool appKnown;
        bool infoRecord;
        Lines blocked;
    };
    const std::vector<Case> cases = {
        {"no app",
         R"({"en-US":{"title":"Notes"}})",
         "{}",
         false,
         true,
         {"App Store Connect has no app for com.example.notes yet: make it there first (Apps → +)."}},
        {"no app information",
         R"({"en-US":{"title":"Notes"}})",
         "{}",
         true,
         false,
         {"App Store Connect lists no app information for com.example.notes: open the app in App Store Connect once, "
          "then check again."}},
        {"app.json not JSON",
         R"({"en-US":{"description":"D"}})",
         "{not json",
         true,
         true,
         {"store/app.json can't be read: "}},
    };
    // Each round registers its answers again, and the latest registration for a path replaces the
    // one from the round before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit_.write("store/listing.json", c.listing);
        appJson(c.appJson);
        if (c.appKnown) app();
        else fake_.always("/v1/apps", ok(R"({"data":[]})"));
        if (c.infoRecord) appInfo();
        else fake_.always("/v1/apps/app-1/appInfos", ok(R"({"data":[]})"));
        version();
        AscListing listing = uploader();
        ListingPlan planned = plan(listing);
        ASSERT_EQ(planned.blocked.size(), 1u);
        EXPECT_TRUE(planned.blocked.front().starts_with(c.blocked.front())) << planned.blocked.front();
        // Copied before the move below, because apply takes over the plan and its strings.
        const std::string first = planned.blocked.front();
        const std::size_t before = fake_.requests().size();
        const ListingResult result = run(listing.apply(std::move(planned)));
        // A blocked plan is refused as a whole: nothing runs, the first reason comes back as the
        // message, and the request count stays where planning left it.
        EXPECT_EQ(result.done, 0);
        EXPECT_EQ(result.message, first);
        EXPECT_EQ(fake_.requests().size(), before);
    }
}

TEST_F(AscListingTest, AnEmptyListingOnAnAppWithoutPrimaryLocaleUsesEnglish) {
    kit_.write("store/listing.json", "{}");
    appJson(R"({"privacy_url":"https://n.example/p"})");
    // Neither the listing nor the app names a locale, so nothing but the en-US fallback can supply
    // one for the privacy address.
    app(R"({"bundleId":"com.example.notes"})");
    appInfo();
    noVersion();
    AscListing listing = uploader();
    EXPECT_EQ(changeLines(plan(listing)), Lines{"en-US privacyUrl: \"\" → \"https://n.example/p\""});
}

TEST_F(AscListingTest, AgeRatingAnswers) {
    // The declaration is what the store holds now and the rating is what app.json asks for. An
    // empty body means there is nothing to apply in that case.
    struct Case {
        const char* name;
        const char* rating;
        const char* declaration;
        Lines changes;
        std::string body;
        Lines blocked;
        std::size_t notes;
    };
    // For "none", the plan looks at the questions the store returned. In the second case
    // violenceRealistic and gambling differ, contests is NONE already, and kidsAgeBand is left
    // alone though it is set, which gives 2 answers. A text question is reset to NONE and a yes/no
    // question to false. In the third case newQuestion is not known, so it is not sent and a note
    // is added instead.
    const std::vector<Case> cases = {
        {"none, already none",
         R"("none")",
         R"({"violenceRealistic":"NONE","gambling":false,"kidsAgeBand":null})",
         {},
         "",
         {},
         0},
        {"none, two differ",
         R"("none")",
         R"({"violenceRealistic":"INFREQUENT_OR_MILD","gambling":true,"contests":"NONE","kidsAgeBand":"FIVE_AND_UNDER"})",
         {"age rating: 2 answers set to None / No"},
         R"({"data":{"type":"ageRatingDeclarations","id":"age-1","attributes":{"violenceRealistic":"NONE","gambling":false}}})",
         {},
         0},
        {"none, one differs, one unknown",
         R"("none")",
         R"({"lootBox":true,"newQuestion":"X"})",
         {"age rating: 1 answer set to None / No"},
         R"({"data":{"type":"ageRatingDeclarations","id":"age-1","attributes":{"lootBox":false}}})",
         {},
         1},
        {"an object",
         R"({"violenceCartoonOrFantasy":"INFREQUENT_OR_MILD","madeUp":"NONE"})",
         R"({"violenceCartoonOrFantasy":"NONE"})",
         {"age rating: violenceCartoonOrFantasy → INFREQUENT_OR_MILD"},
         R"({"data":{"type":"ageRatingDeclarations","id":"age-1","attributes":{"violenceCartoonOrFantasy":"INFREQUENT_OR_MILD"}}})",
         {"app.json age_rating \"madeUp\" is not one of App Store Connect's questions."},
         0},
    };
    kit_.write("store/listing.json", "{}");
    app();
    appInfo();
    version();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appJson(std::string(R"({"age_rating":)") + c.rating + "}");
        fake_.always("/v1/appInfos/info-1/ageRatingDeclaration",
                     ok(std::string(R"({"data":{"id":"age-1","attributes":)") + c.declaration + "}}"));
        AscListing listing = uploader();
        ListingPlan planned = plan(listing);
        EXPECT_EQ(changeLines(planned), c.changes);
        EXPECT_EQ(planned.blocked, c.blocked);
        EXPECT_EQ(planned.notes.size(), c.notes);
        // The age rating is one step however many answers it changes, matching its single line in
        // the changes.
        ASSERT_EQ(planned.steps.size(), c.changes.size());
        if (c.body.empty()) continue;
        // The last case has both a valid answer and a made-up one. Its block is cleared by hand so
        // that apply gets past the refusal, and the body shows that the made-up question was left
        // out.
        planned.blocked.clear();
        fake_.queue("PATCH /v1/ageRatingDeclarations/age-1", ok("{}"));
        EXPECT_TRUE(run(listing.apply(std::move(planned))).ok);
        // writes() still holds the earlier cases' requests, so only the newest one is compared.
        EXPECT_EQ(writes().back(), "PATCH /v1/ageRatingDeclarations/age-1 " + c.body);
    }
}

TEST_F(AscListingTest, CategoriesReviewContactPriceAndAvailability) {
    kit_.write("store/listing.json", "{}");
    // Values that match the store (the category and the first name) are mixed with values that
    // don't, so the expected changes also show what is skipped. The password is given by the name
    // of an environment variable, not written in the file.
    appJson(R"({"category":"UTILITIES","secondary_category":"GAMES_PUZZLE","price":"free","availability":"all",
        "copyright":"2026 Ada","review":{"first_name":"Ada","email":"a@n.example","demo_required":true,
        "demo_user":"demo","demo_password_env":"TALVO_DEMO_PASSWORD"}})");
    app();
    appInfo();
    version("[]", R"({"copyright":"2025 Ada"})");
    // GAMES_PUZZLE appears only under "included", so sub-categories have to be collected from
    // there as well as the main ones from "data".
    fake_.always("/v1/appCategories", ok(R"({"data":[{"id":"UTILITIES"},{"id":"GAMES"},{"id":"BOOKS"}],)"
                                         R"("included":[{"id":"GAMES_PUZZLE"}]})"));
    fake_.always("/v1/appInfos/info-1/primaryCategory", ok(R"({"data":{"id":"UTILITIES"}})"));
    fake_.always("/v1/appInfos/info-1/secondaryCategory", ok(R"({"data":null})"));
    fake_.always(
        "/v1/appStoreVersions/ver-1/appStoreReviewDetail",
        ok(R"({"data":{"id":"rd-1","attributes":{"contactFirstName":"Ada","demoAccountPassword":"old-secret"}}})"));
    // A 404 on these two paths means the app has no price or availability yet. It is read as an
    // empty value and must not end the planning.
    fake_.always("/v1/apps/app-1/appPriceSchedule", {404, R"({"errors":[{"detail":"None."}]})", {}});
    fake_.always("/v1/apps/app-1/appAvailabilityV2", {404, R"({"errors":[{"detail":"None."}]})", {}});
    AscListing listing = uploader({{"TALVO_DEMO_PASSWORD", "hunter22"}});
    ListingPlan planned = plan(listing);
    EXPECT_TRUE(planned.blocked.empty()) << planned.blocked.front();
    // The changes show a password as dots on both sides, so the line says that there is one on
    // each side without revealing either.
    EXPECT_EQ(changeLines(planned),
              (Lines{"copyright: \"2025 Ada\" → \"2026 Ada\"", "secondary category: \"\" → \"GAMES_PUZZLE\"",
                     "App Review email: \"\" → \"a@n.example\"", "App Review sign-in required: \"\" → \"true\"",
                     "App Review demo user: \"\" → \"demo\"", "App Review demo password: \"••••\" → \"••••\"",
                     "price: \"\" → \"Free\"", "availability: \"\" → \"every country, and new ones\""}));
    // The plan's JSON is checked separately, since it may carry more than the change lines do:
    // neither the new password nor the old one may appear in it.
    EXPECT_EQ(base::dumpJson(planned.toJson()).find("hunter22"), std::string::npos);
    EXPECT_EQ(base::dumpJson(planned.toJson()).find("old-secret"), std::string::npos);

    // These answers are registered after planning because the price points and territories are
    // needed for the writes. The free point is listed second and written as "0.0", so it has to be
    // found by its numeric value, not by position or by comparing with "0".
    fake_.always(
        "/v1/apps/app-1/appPricePoints",
        ok(R"({"data":[{"id":"pp-1","attributes":{"customerPrice":"0.99"}},{"id":"pp-0","attributes":{"customerPrice":"0.0"}}]})"));
    fake_.always("/v1/territories", ok(R"({"data":[{"id":"USA"},{"id":"DEU"}]})"));
    for (const char* write :
         {"PATCH /v1/appStoreVersions/ver-1", "PATCH /v1/appInfos/info-1", "PATCH /v1/appStoreReviewDetails/rd-1",
          "POST /v1/appPriceSchedules", "POST /v2/appAvailabilities"})
        fake_.always(write, ok("{}"));
    const ListingResult result = run(listing.apply(std::move(planned)));
    EXPECT_TRUE(result.ok) << result.message.value_or("");
    // Eight changes become five writes: the four App Review fields share one PATCH. In the price
    // and availability bodies, ids such as ${free} and ${USA} are made up for the request, and tie
    // each entry in the relationships to its new record under "included"; the two spellings have
    // to match.
    EXPECT_EQ(
        writes(),
        (Lines{
            R"(PATCH /v1/appStoreVersions/ver-1 {"data":{"type":"appStoreVersions","id":"ver-1","attributes":{"copyright":"2026 Ada"}}})",
            R"(PATCH /v1/appInfos/info-1 {"data":{"type":"appInfos","id":"info-1","relationships":{"secondaryCategory":{"data":{"type":"appCategories","id":"GAMES_PUZZLE"}}}}})",
            R"(PATCH /v1/appStoreReviewDetails/rd-1 {"data":{"type":"appStoreReviewDetails","id":"rd-1","attributes":{"contactEmail":"a@n.example","demoAccountRequired":true,"demoAccountName":"demo","demoAccountPassword":"hunter22"}}})",
            R"(POST /v1/appPriceSchedules {"data":{"type":"appPriceSchedules","relationships":{"app":{"data":{"type":"apps","id":"app-1"}},"baseTerritory":{"data":{"type":"territories","id":"USA"}},"manualPrices":{"data":[{"type":"appPrices","id":"${free}"}]}}},"included":[{"type":"appPrices","id":"${free}","attributes":{"startDate":null},"relationships":{"appPricePoint":{"data":{"type":"appPricePoints","id":"pp-0"}}}}]})",
            R"(POST /v2/appAvailabilities {"data":{"type":"appAvailabilities","attributes":{"availableInNewTerritories":true},"relationships":{"app":{"data":{"type":"apps","id":"app-1"}},"territoryAvailabilities":{"data":[{"type":"territoryAvailabilities","id":"${USA}"},{"type":"territoryAvailabilities","id":"${DEU}"}]}}},"included":[{"type":"territoryAvailabilities","id":"${USA}","attributes":{"available":true},"relationships":{"territory":{"data":{"type":"territories","id":"USA"}}}},{"type":"territoryAvailabilities","id":"${DEU}","attributes":{"available":true},"relationships":{"territory":{"data":{"type":"territories","id":"DEU"}}}}]})",
        }));
}

TEST_F(AscListingTest, UnknownCategoriesBlockAndAPriceAlreadySetIsLeftAlone) {
    kit_.write("store/listing.json", "{}");
    // The wrong category blocks, while the price is meant to cause no change at all, because the
    // store already holds a manual price.
    appJson(R"({"category":"KITCHEN","price":"free"})");
    app();
    appInfo();
    version();
    fake_.always(
        "/v1/appCategories",
        ok(R"({"data":[{"id":"UTILITIES"},{"id":"BOOKS"},{"id":"GAMES"}],"included":[{"id":"GAMES_PUZZLE"}]})"));
    fake_.always("/v1/apps/app-1/appPriceSchedule", ok(R"({"data":{"id":"ps-1"}})"));
    fake_.always("/v1/appPriceSchedules/ps-1/manualPrices", ok(R"({"data":[{"id":"price-1"}]})"));
    AscListing listing = uploader();
    const ListingPlan planned = plan(listing);
    // The suggestions are the main categories in alphabetical order, not in the store's order.
    // GAMES_PUZZLE is left out, though it would be accepted as a category elsewhere.
    EXPECT_EQ(planned.blocked,
              Lines{"app.json category \"KITCHEN\" is not an App Store category. One of: BOOKS, GAMES, UTILITIES."});
    EXPECT_TRUE(planned.changes.empty());

    // A free price point that does not read as a number fails the price step cleanly.
    appJson(R"({"price":"free"})");
    // A null schedule counts as no price, just like the 404 in the test before, so the price is
    // planned again.
    fake_.always("/v1/apps/app-1/appPriceSchedule", ok(R"({"data":null})"));
    fake_.always("/v1/apps/app-1/appPricePoints",
                 ok(R"({"data":[{"id":"pp-x","attributes":{"customerPrice":"abc"}}]})"));
    AscListing second = uploader();
    ListingPlan priced = plan(second);
    // Planning succeeds even though the price point is unreadable; the failure appears when the
    // step runs and picks its point.
    EXPECT_EQ(changeLines(priced), Lines{"price: \"\" → \"Free\""});
    const ListingResult result = run(second.apply(std::move(priced)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "App Store Connect gave a price point whose customerPrice is not a number (abc).");
}

TEST_F(AscListingTest, ScreenshotsAreReplacedByReserveUploadAndCommit) {
    kit_.write("store/listing.json", "{}");
    appJson("{}");
    app();
    appInfo();
    // No localization for the primary locale yet: the step makes it, then the set.
    version();
    // 8 + 19 = 27 bytes, an odd size on purpose: it is cut into 13 and 14, so a wrong rounding or
    // offset would show in the uploaded parts.
    const std::string first = kPng + "first picture bytes";
    const std::string second = kPng + "second";
    shot("ios-6.9", "01-home.png", first);
    shot("ios-6.9", "02-list.png", second);
    AscListing listing = uploader();
    ListingPlan planned = plan(listing);
    // The version has no localizations, so there is no set to read and the count on the store is
    // 0.
    EXPECT_EQ(changeLines(planned), Lines{"en-US screenshots ios-6.9: replace 0 with 2"});

    AssetStorage storage;
    // Builds the answer to a reservation: two upload operations that together cover the file. The
    // second length is size - size / 2, so an odd byte is not lost: for 27 bytes the parts are
    // offset 0 with length 13 and offset 13 with length 14. Only the first part carries the
    // x-amz-meta header, to show that headers are kept per operation.
    const auto reserved = [&storage](const std::string& id, std::size_t size) {
        const std::string half = std::to_string(size / 2);
        return FakeAnswer{
            201,
            R"({"data":{"id":")" + id +
                R"(","attributes":{"uploadOperations":[)"
                R"({"method":"PUT","url":")" +
                storage.url("/a/" + id + "/0") + R"(","offset":0,"length":)" + half +
                R"(,"requestHeaders":[{"name":"Content-Type","value":"image/png"},{"name":"x-amz-meta","value":"m0"}]},)"
                R"({"method":"PUT","url":")" +
                storage.url("/a/" + id + "/1") + R"(","offset":)" + half + R"(,"length":)" +
                std::to_string(size - size / 2) +
                R"(,"requestHeaders":[{"name":"Content-Type","value":"image/png"}]}]}}})",
            {}};
    };
    fake_.queue("POST /v1/appStoreVersionLocalizations",
                {201, R"({"data":{"id":"vl-new","attributes":{"locale":"en-US"}}})", {}});
    fake_.queue("POST /v1/appScreenshotSets", {201, R"({"data":{"id":"set-9"}})", {}});
    // Queued answers are used in order, so s1 goes to the first picture and s2 to the second. If
    // apply reserved them in another order, the sizes would no longer fit the files.
    fake_.queue("POST /v1/appScreenshots", reserved("s1", first.size()));
    fake_.queue("POST /v1/appScreenshots", reserved("s2", second.size()));
    fake_.always("PATCH /v1/appScreenshots/s1", ok("{}"));
    fake_.always("PATCH /v1/appScreenshots/s2", ok("{}"));
    const ListingResult result = run(listing.apply(std::move(planned)));
    EXPECT_TRUE(result.ok) << result.message.value_or("");
    // Each id comes out of the answer before it: vl-new is the parent of the set, and set-9 is the
    // parent of both pictures. A picture is reserved, uploaded and committed before the next one
    // is reserved. The commit carries the checksum of the whole file, not of a part.
    EXPECT_EQ(
        writes(),
        (Lines{
            R"(POST /v1/appStoreVersionLocalizations {"data":{"type":"appStoreVersionLocalizations","attributes":{"locale":"en-US"},"relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-1"}}}}})",
            R"(POST /v1/appScreenshotSets {"data":{"type":"appScreenshotSets","attributes":{"screenshotDisplayType":"APP_IPHONE_67"},"relationships":{"appStoreVersionLocalization":{"data":{"type":"appStoreVersionLocalizations","id":"vl-new"}}}}})",
            R"(POST /v1/appScreenshots {"data":{"type":"appScreenshots","attributes":{"fileName":"01-home.png","fileSize":)" +
                std::to_string(first.size()) +
                R"(},"relationships":{"appScreenshotSet":{"data":{"type":"appScreenshotSets","id":"set-9"}}}}})",
            R"(PATCH /v1/appScreenshots/s1 {"data":{"type":"appScreenshots","id":"s1","attributes":{"uploaded":true,"sourceFileChecksum":")" +
                base::md5Checksum(first) + R"("}}})",
            R"(POST /v1/appScreenshots {"data":{"type":"appScreenshots","attributes":{"fileName":"02-list.png","fileSize":)" +
                std::to_string(second.size()) +
                R"(},"relationships":{"appScreenshotSet":{"data":{"type":"appScreenshotSets","id":"set-9"}}}}})",
            R"(PATCH /v1/appScreenshots/s2 {"data":{"type":"appScreenshots","id":"s2","attributes":{"uploaded":true,"sourceFileChecksum":")" +
                base::md5Checksum(second) + R"("}}})",
        }));
    // Two pictures with two parts each: entries 0 and 1 belong to s1, 2 and 3 to s2.
    ASSERT_EQ(storage.uploads.size(), 4u);
    const auto& part = storage.uploads[0];
    EXPECT_EQ(part.method, "PUT");
    EXPECT_EQ(part.path, "/a/s1/0");
    EXPECT_EQ(part.body, first.substr(0, first.size() / 2));
    EXPECT_EQ(part.headers.get("Content-Type"), "image/png");
    EXPECT_EQ(part.headers.get("x-amz-meta"), "m0");
    // The uploader's own sign-in must not travel to the asset storage, which is another host. The
    // parts carry the headers their operation asked for.
    EXPECT_EQ(part.headers.get("Authorization"), std::nullopt);
    EXPECT_EQ(storage.uploads[1].body, first.substr(first.size() / 2));
    EXPECT_EQ(storage.uploads[3].body, second.substr(second.size() / 2));
    EXPECT_EQ(storage.uploads[1].headers.get("x-amz-meta"), std::nullopt);
}

TEST_F(AscListingTest, ScreenshotComparisonAndBadFiles) {
    emptyKitWithAnEnglishVersion();
    const std::string a = kPng + "a", b = kPng + "b";
    shot("ios-6.9", "01-a.png", a);
    shot("ios-6.9", "02-b.png", b);
    fake_.always("/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets",
                 ok(R"({"data":[{"id":"set-1","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"));
    // Sets the checksums of the two pictures on the store, in display order. Calling it again
    // replaces the earlier answer.
    const auto onStore = [&](const std::string& x, const std::string& y) {
        fake_.always("/v1/appScreenshotSets/set-1/appScreenshots",
                     ok(R"({"data":[{"id":"o1","attributes":{"sourceFileChecksum":")" + x +
                        R"("}},{"id":"o2","attributes":{"sourceFileChecksum":")" + y + R"("}}]})"));
    };
    // Same pictures in the same order: the comparison goes by checksum, so no upload is planned.
    onStore(base::md5Checksum(a), base::md5Checksum(b));
    AscListing same = uploader();
    EXPECT_TRUE(plan(same).changes.empty());
    // The same two pictures the other way round. Order is part of what the store shows, so this
    // counts as a difference, and the whole set is replaced rather than moved around.
    onStore(base::md5Checksum(b), base::md5Checksum(a));
    AscListing swapped = uploader();
    ListingPlan reordered = plan(swapped);
    EXPECT_EQ(changeLines(reordered), Lines{"en-US screenshots ios-6.9: replace 2 with 2"});

    // The old ones go first; an upload operation that answers 403 fails naming the file.
    AssetStorage storage;
    // Set before apply, so the very first part is refused. One recorded upload afterwards means
    // that neither a retry nor the second picture followed.
    storage.status = 403;
    fake_.always("DELETE /v1/appScreenshots/o1", {204, "", {}});
    fake_.always("DELETE /v1/appScreenshots/o2", {204, "", {}});
    // This operation names no method, and the part is still sent to the storage.
    fake_.queue("POST /v1/appScreenshots",
                {201,
                 R"({"data":{"id":"s1","attributes":{"uploadOperations":[{"url":")" + storage.url("/up") +
                     R"(","offset":0,"length":3,"requestHeaders":[]}]}}})",
                 {}});
    ListingResult refused = run(swapped.apply(std::move(reordered)));
    EXPECT_EQ(refused.message, "App Store Connect (403): uploading 01-a.png failed");
    EXPECT_EQ(storage.uploads.size(), 1u);
    EXPECT_EQ(writes().front(), "DELETE /v1/appScreenshots/o1");

    // An operation past the end of the file, or to a plain address elsewhere, sends nothing there.
    const std::pair<std::string, std::string> bad[] = {
        {R"({"url":")" + storage.url("/up") + R"(","offset":2,"length":100})",
         "App Store Connect asked for bytes outside the file."},
        {R"({"url":"http://assets.example/up","offset":0,"length":1})",
         "App Store Connect gave an upload address that is not https."},
    };
    for (const auto& [operation, why] : bad) {
        SCOPED_TRACE(why);
        // The fake still lists o1 and o2 in swapped order, since its answers are fixed and the
        // deletions don't alter them. Each round therefore plans the same replacement again.
        AscListing again = uploader();
        ListingPlan planned = plan(again);
        fake_.queue("POST /v1/appScreenshots",
                    {201, R"({"data":{"id":"s1","attributes":{"uploadOperations":[)" + operation + "]}}}", {}});
        EXPECT_EQ(run(again.apply(std::move(planned))).message, "uploading 01-a.png failed: " + why);
        // Still the one upload from the 403 above; the refused operations added none.
        EXPECT_EQ(storage.uploads.size(), 1u);
    }

    // Eleven files, and a file that is no PNG, block the plan.
    for (int i = 3; i <= 11; ++i) shot("ios-6.9", (i < 10 ? "0" : "") + std::to_string(i) + "-x.png", kPng + "x");
    // An empty file has no signature to match, so it is reported as not being a PNG rather than
    // read past its end.
    shot("ios-6.5", "01-empty.png", "");
    AscListing crowded = uploader();
    // Both problems come back from one plan, so a user sees them together. The file names the
    // folder by size, but the message uses the display's name.
    EXPECT_EQ(plan(crowded).blocked,
              (Lines{"iPhone with Dynamic Island (large display): 11 screenshots; the App Store takes up to 10.",
                     "iPhone with Face ID (large display): 01-empty.png is not a PNG picture (store/screenshots)."}));
}

TEST_F(AscListingTest, AScreenshotStepUsesTheLocalizationATextStepMade) {
    // The version has no fr-FR localization; the text step makes it and the screenshots go into it.
    kit_.write("store/listing.json", R"({"fr-FR":{"description":"Des notes"}})");
    // Nothing in app.json, so the description and the picture are the only sources of change.
    appJson("{}");
    storeHolds();
    const std::string picture = kPng + "picture";
    // No locale is named in the path, and the picture lands on fr-FR, the app's primary locale,
    // not on en-US, which has a localization already.
    shot("ios-6.3", "01-home.png", picture);
    AscListing listing = uploader();
    ListingPlan planned = plan(listing);
    // The text comes before the picture, and the order matters: the first step creates the
    // localization that the second one needs.
    EXPECT_EQ(changeLines(planned),
              (Lines{"fr-FR description: \"\" → \"Des notes\"", "fr-FR screenshots ios-6.3: replace 0 with 1"}));
    const ListingResult result = run(listing.apply(std::move(planned)));
    EXPECT_TRUE(result.ok) << result.message.value_or("");
    // There is one POST for the localization, not two: the screenshot step has to learn the id
    // made during this same apply, which the plan could not know. The fake numbers new records
    // with one counter across types, hence the endings 1, 2 and 3.
    EXPECT_EQ(
        writes(),
        (Lines{
            R"(POST /v1/appStoreVersionLocalizations {"data":{"type":"appStoreVersionLocalizations","attributes":{"locale":"fr-FR","description":"Des notes"},"relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-1"}}}}})",
            R"(POST /v1/appScreenshotSets {"data":{"type":"appScreenshotSets","attributes":{"screenshotDisplayType":"APP_IPHONE_61"},"relationships":{"appStoreVersionLocalization":{"data":{"type":"appStoreVersionLocalizations","id":"appStoreVersionLocalizations-1"}}}}})",
            R"(POST /v1/appScreenshots {"data":{"type":"appScreenshots","attributes":{"fileName":"01-home.png","fileSize":)" +
                std::to_string(picture.size()) +
                R"(},"relationships":{"appScreenshotSet":{"data":{"type":"appScreenshotSets","id":"appScreenshotSets-2"}}}}})",
            R"(PATCH /v1/appScreenshots/appScreenshots-3 {"data":{"type":"appScreenshots","id":"appScreenshots-3","attributes":{"uploaded":true,"sourceFileChecksum":")" +
                base::md5Checksum(picture) + R"("}}})",
        }));
    // Checked again, the store matches the kit.
    AscListing again = uploader();
    // The commit left the picture's checksum on the store, so the comparison now finds the same
    // picture and the same text.
    EXPECT_TRUE(plan(again).changes.empty());
}

TEST_F(AscListingTest, WithoutAVersionTheAppLevelAnswersAreStillPlanned) {
    kit_.write("store/listing.json", "{}");
    appJson(R"({"copyright":"2026 Ada","third_party_content":true,"category":"UTILITIES","age_rating":"none",
        "price":"free","review":{"email":"a@n.example"}})");
    storeHolds();
    // These records are added after storeHolds() has connected store_ to the fake, and they are
    // served all the same.
    store_.put("appCategories", "UTILITIES");
    store_.put("ageRatingDeclarations", "age-1", R"({"gambling":true})", {{"appInfo", "info-1"}});
    store_.put("appPricePoints", "pp-0", R"({"customerPrice":"0"})", {{"app", "app-1"}});
    // The version went to review: nothing is being prepared.
    store_.change("appStoreVersions", "ver-1", R"({"appStoreState":"WAITING_FOR_REVIEW"})");
    AscListing listing = uploader();
    const ListingPlan planned = plan(listing);
    EXPECT_EQ(changeLines(planned),
              (Lines{"content rights: \"\" → \"USES_THIRD_PARTY_CONTENT\"", "category: \"\" → \"UTILITIES\"",
                     "age rating: 1 answer set to None / No", "price: \"\" → \"Free\""}));
    ASSERT_FALSE(planned.notes.empty());
    EXPECT_TRUE(planned.notes.front().find("so copyright, the App Review contact wait") != std::string::npos)
        << planned.notes.front();
}

// Feeds the planner answers that are well-formed, incomplete or broken, and separates three
// outcomes: a plan, a blocked plan with advice, and an error that ends planning.
TEST_F(AscListingTest, AnswersThatDoNotReadEndPlanningWithACleanError) {
    kit_.write("store/listing.json", R"({"en-US":{"title":"Notes"}})");
    appJson("{}");
    const std::string app = R"({"data":[{"id":"app-1","attributes":{"bundleId":"com.example.notes"}}]})";
    struct Case {
        const char* name;
        std::string apps;
        std::string versions;
        std::string failure; // the start of the error; empty when the plan is made
        Lines blocked;
    };
    // A missing "data" is treated like an empty list, and an app without attributes is still
    // accepted, but one without an id is an error, because later paths are built from it. In the
    // page loop each answer links to page 2, which gives the same link again, so reading on would
    // never end. The padded answer is 9 MiB, just over the limit.
    const std::vector<Case> cases = {
        {"no data",
         "{}",
         R"({"data":[]})",
         "",
         {"App Store Connect has no app for com.example.notes yet: make it there first (Apps → +)."}},
        {"no id",
         R"({"data":[{"attributes":{"bundleId":"com.example.notes"}}]})",
         R"({"data":[]})",
         "App Store Connect listed the app com.example.notes without an id.",
         {}},
        {"no attributes", R"({"data":[{"id":"app-1"}]})", R"({"data":[]})", "", {}},
        {"a version without an id",
         app,
         R"({"data":[{"attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION"}}]})",
         "App Store Connect listed a version without an id.",
         {}},
        {"not JSON",
         "<html>",
         R"({"data":[]})",
         "App Store Connect answered /v1/apps with something other than a JSON object.",
         {}},
        {"a page loop",
         R"({"data":[],"links":{"next":")" + fake_.base() + R"(/v1/apps?page=2"}})",
         R"({"data":[]})",
         "The list of /v1/apps from App Store Connect repeats a page; it was not read on.",
         {}},
        {"past the answer cap",
         R"({"data":[],"pad":")" + std::string(9 * 1024 * 1024, 'x') + "\"}",
         R"({"data":[]})",
         "The store's answer ran past 8",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.always("/v1/apps", ok(c.apps));
        appInfo();
        fake_.always("/v1/apps/app-1/appStoreVersions", ok(c.versions));
        AscListing listing = uploader();
        const std::size_t before = fake_.requests().size();
        // An error comes out of the task itself and leaves no plan to look at, so it has to be
        // fetched with failure() instead of run().
        if (c.failure.empty()) {
            const ListingPlan planned = plan(listing);
            EXPECT_EQ(planned.blocked, c.blocked);
        } else {
            const std::string error = failure(listing.plan(StoreListing::load(kit_.path()), kit_.path()));
            EXPECT_TRUE(error.starts_with(c.failure)) << error;
        }
        // The request list spans the whole test, so only those added in this round are checked.
        // However planning ends, it must not have written anything.
        for (std::size_t i = before; i < fake_.requests().size(); ++i)
            EXPECT_EQ(fake_.requests()[i].method, "GET") << fake_.requests()[i].path;
    }
}

TEST_F(AscListingTest, AnUploadOperationThatRedirectsIsNotFollowed) {
    emptyKitWithAnEnglishVersion();
    fake_.always("/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets", ok(R"({"data":[]})"));
    shot("ios-6.3", "01-a.png", kPng + "a");
    AscListing listing = uploader();
    ListingPlan planned = plan(listing);
    ASSERT_EQ(planned.steps.size(), 1u);
    AssetStorage storage;
    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would send the picture bytes somewhere the operation didn't name.
    storage.status = 307;
    // Points back at this same server, so a followed redirect would be seen as a second upload.
    storage.location = storage.url("/elsewhere");
    fake_.queue("POST /v1/appScreenshotSets", {201, R"({"data":{"id":"set-1"}})", {}});
    fake_.queue("POST /v1/appScreenshots",
                {201,
                 R"({"data":{"id":"s1","attributes":{"uploadOperations":[{"method":"PUT","url":")" +
                     storage.url("/up") + R"(","offset":0,"length":9,"requestHeaders":[]}]}}})",
                 {}});
    const ListingResult result = run(listing.apply(std::move(planned)));
    // The redirect is reported like any other answer that isn't a success, with its status code
    // and the file's name.
    EXPECT_EQ(result.message, "App Store Connect (307): uploading 01-a.png failed");
    ASSERT_EQ(storage.uploads.size(), 1u);
    EXPECT_EQ(storage.uploads[0].path, "/up");
    // The first address received the full 9 bytes, so the failure comes from the answer and not
    // from a part that was cut short.
    EXPECT_EQ(storage.uploads[0].body, kPng + "a");
    // The screenshot stays reserved, uncommitted.
    EXPECT_EQ(
        writes().back(),
        R"(POST /v1/appScreenshots {"data":{"type":"appScreenshots","attributes":{"fileName":"01-a.png","fileSize":9},"relationships":{"appScreenshotSet":{"data":{"type":"appScreenshotSets","id":"set-1"}}}}})");
}

} // namespace
