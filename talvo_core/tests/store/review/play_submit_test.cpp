/*
 * Checks how a release gets from the internal track to production in two stages: a plan that reads
 * the app inside a temporary edit, and a submit that writes the production track, commits, and
 * then looks at the track again. The scripted tests start from complete answers for edit e1 and
 * queue what differs, while one test runs against a store that keeps state, so its contents can be
 * checked afterwards. Edit numbers show the phase: the first is planning, the second the run, the
 * third the closing look. The plan must finish before submit, which takes it by move.
 */
#include "talvo_core/src/store/review/play_submit.h"

#include "base/json.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::PlaySubmit;
using talvo_core::SubmitPlan;
using talvo_core::SubmitResult;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ok;
using Lines = std::vector<std::string>;

class PlaySubmitTest : public talvo_core::testing::StoreTaskTest {
protected:
    // Both addresses given to the client lie on the fake, so the requests stay in this process.
    // The "/api" part added here is why app_ begins with it: the fake matches on the full path.
    PlaySubmit submitter() {
        return PlaySubmit(talvo_core::PlayClient(tokens_, {fake_.base() + "/api", fake_.base() + "/upload"}),
                          "com.example.notes");
    }
    // An app whose listing and pictures are complete, planned in edit "e1".
    void storeReady(const std::string& internal) {
        // Opening an edit is queued for one use, because planning, the run and the closing look
        // post to this same path and need different ids. Later answers for it are served in the
        // order they were queued, so a test must queue e2 before e3. The reads below can stand,
        // since their paths contain e1.
        fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e1"})"));
        fake_.always("GET " + app_ + "/edits/e1/tracks/internal", ok(internal));
        // A track without a "releases" list: nothing is on production yet, so the release can be
        // planned.
        fake_.always("GET " + app_ + "/edits/e1/tracks/production", ok(R"({"track":"production"})"));
        fake_.always("GET " + app_ + "/edits/e1/details", ok(R"({"defaultLanguage":"de-DE"})"));
        // The listing and picture paths use de-DE because the details answer names it as the
        // default language. Change one without the other and planning asks for paths that have no
        // answer here.
        fake_.always("GET " + app_ + "/edits/e1/listings/de-DE",
                     ok(R"({"title":"Notizen","shortDescription":"Kurz","fullDescription":"Lang"})"));
        fake_.always("GET " + app_ + "/edits/e1/listings/de-DE/icon", ok(R"({"images":[{"sha256":"a"}]})"));
        fake_.always("GET " + app_ + "/edits/e1/listings/de-DE/featureGraphic", ok(R"({"images":[{"sha256":"b"}]})"));
        // Two pictures are the smallest complete set: with one, the plan reports the screenshots
        // as missing.
        fake_.always("GET " + app_ + "/edits/e1/listings/de-DE/phoneScreenshots",
                     ok(R"({"images":[{"sha256":"c"},{"sha256":"d"}]})"));
        fake_.always("DELETE " + app_ + "/edits/e1", {204, "", {}});
    }
    // Gives the header of the first request that matches, so ask for paths that contain an edit
    // id; "/edits" alone is posted once per phase. The query is not part of the path, so the
    // commit is found without its "?changesNotSentForReview". "not sent" keeps a request that
    // never happened apart from one sent without the header, which gives an empty string.
    std::string authOf(const std::string& methodAndPath) const {
        for (const auto& request : fake_.requests())
            if (request.method + " " + request.path == methodAndPath)
                return request.headers.get("Authorization").value_or("");
        return "not sent";
    }

    talvo_core::testing::FakePlayTokens tokens_;
    talvo_core::testing::PlayFake fake_;
    const std::string app_ = "/api/applications/com.example.notes";
};

TEST_F(PlaySubmitTest, AWholeReleaseCarriesTheChosenReleaseAndSendsItForReview) {
    // Of the codes 5, 7 and x7 the plan must take 7, with its name and notes. The last entry is
    // not a number and must be passed over, although it comes last.
    storeReady(
        R"J({"releases":[{"name":"1.0 (5)","versionCodes":["5"],"status":"completed"},)J"
        R"J({"name":"1.1 (7)","versionCodes":["7"],"status":"completed","releaseNotes":[{"language":"de-DE","text":"Neu"}]},)J"
        R"J({"name":"odd","versionCodes":["x7"]}]})J");
    PlaySubmit submit = submitter();
    SubmitPlan plan = run(submit.plan());
    EXPECT_EQ(plan.build, "7");
    EXPECT_EQ(plan.version, "1.1 (7)");
    // The streamed message is evaluated only when the check fails, so front() is not called on the
    // empty list of a passing run.
    EXPECT_TRUE(plan.missing.empty()) << plan.missing.front();
    EXPECT_EQ(plan.steps, (Lines{"Put version code 7 on production, rolled out to everyone once approved",
                                 "Send it for review (changesNotSentForReview=false)"}));
    EXPECT_EQ(fake_.calls().back(), "DELETE " + app_ + "/edits/e1");

    fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e2"})"));
    fake_.queue("PUT " + app_ + "/edits/e2/tracks/production", ok("{}"));
    fake_.queue("POST " + app_ + "/edits/e2:commit", ok(R"({"id":"e2"})"));
    fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e3"})"));
    fake_.queue("GET " + app_ + "/edits/e3/tracks/production",
                ok(R"({"releases":[{"versionCodes":["7"],"status":"inProgress"}]})"));
    fake_.queue("DELETE " + app_ + "/edits/e3", {204, "", {}});
    // Marks where planning's requests end, so the comparison below covers submit alone.
    const std::size_t planned = fake_.requests().size();
    const SubmitResult result = run(submit.submit(std::move(plan), {}));
    EXPECT_TRUE(result.ok) << result.problem.value_or("");
    EXPECT_EQ(result.done, 2);
    // The PUT wrote "completed" but the closing look is answered with "inProgress", so this value
    // can only come from reading the track again, not from what was sent.
    EXPECT_EQ(result.closing, "inProgress");

    const Lines described = fake_.described();
    const Lines sent(described.begin() + static_cast<std::ptrdiff_t>(planned), described.end());
    EXPECT_EQ(
        sent,
        (Lines{
            "POST " + app_ + "/edits",
            "PUT " + app_ +
                R"J(/edits/e2/tracks/production {"track":"production","releases":[{"name":"1.1 (7)","versionCodes":["7"],"status":"completed","releaseNotes":[{"language":"de-DE","text":"Neu"}]}]})J",
            "POST " + app_ + "/edits/e2:commit?changesNotSentForReview=false",
            "POST " + app_ + "/edits",
            "GET " + app_ + "/edits/e3/tracks/production",
            "DELETE " + app_ + "/edits/e3",
        }));
    // Planning, the run and the closing look each use a token of their own.
    EXPECT_EQ(authOf("GET " + app_ + "/edits/e1/details"), "Bearer access-1");
    EXPECT_EQ(authOf("PUT " + app_ + "/edits/e2/tracks/production"), "Bearer access-2");
    EXPECT_EQ(authOf("POST " + app_ + "/edits/e2:commit"), "Bearer access-2");
    EXPECT_EQ(authOf("GET " + app_ + "/edits/e3/tracks/production"), "Bearer access-3");
}

TEST_F(PlaySubmitTest, AReleaseWithoutNameOrNotesIsWrittenWithNeither) {
    // With no name to show, the version falls back to the version code, "9".
    storeReady(R"({"releases":[{"versionCodes":["9"]}]})");
    PlaySubmit submit = submitter();
    SubmitPlan plan = run(submit.plan());
    EXPECT_EQ(plan.version, "9");
    fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e2"})"));
    // A refusal at the first step leaves done at 0, and the problem text joins the step, the
    // status code and the message from the answer's body.
    fake_.queue("PUT " + app_ + "/edits/e2/tracks/production",
                {403, R"({"error":{"message":"The app content answers are incomplete."}})", {}});
    const SubmitResult result = run(submit.submit(std::move(plan), {}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(
        result.problem,
        "Google Play said no: put the release on production failed (403): The app content answers are incomplete.");
    // The refused PUT is also the last request: no commit and no closing look follow it. Its body
    // leaves out the name and notes keys instead of sending them empty, and sets "completed"
    // though the internal release had no status.
    const auto& put = fake_.requests().back();
    EXPECT_EQ(put.body, R"({"track":"production","releases":[{"versionCodes":["9"],"status":"completed"}]})");
}

TEST_F(PlaySubmitTest, PlanningCasesAndTheEditIsAlwaysDeleted) {
    // An unset production, listing or screenshots keeps the complete answer from storeReady, so
    // each case states only what differs. The last three fields are what the plan must then hold.
    struct Case {
        const char* name;
        std::string internal;
        std::optional<FakeAnswer> production;
        std::optional<FakeAnswer> listing;
        const char* screenshots;
        std::optional<std::string> already;
        Lines missing;
        std::size_t steps;
    };
    const std::string deListing = "store/listing.json and talvo listing, or Play Console → Main store listing.";
    // A draft on production does not count as already there, and a 404 for the track reads as
    // nothing released, so both still give two steps. A completed release, or no usable one on the
    // internal track, gives none. Missing listing parts do not empty the steps: the last case has
    // four gaps, three texts and the second screenshot, and still plans two.
    const Case cases[] = {
        {"no release",
         R"({"releases":[{"versionCodes":["beta"]}]})",
         {},
         {},
         nullptr,
         std::nullopt,
         {"The internal track has no release: talvo publish android puts one there."},
         0},
        {"a draft on production",
         R"({"releases":[{"versionCodes":["7"]}]})",
         ok(R"({"releases":[{"versionCodes":["7"],"status":"draft"}]})"),
         {},
         nullptr,
         std::nullopt,
         {},
         2},
        {"already completed",
         R"({"releases":[{"versionCodes":["7"]}]})",
         ok(R"({"releases":[{"versionCodes":["7"],"status":"completed"}]})"),
         {},
         nullptr,
         "Version code 7 is already on production (completed).",
         {},
         0},
        {"no production track",
         R"({"releases":[{"versionCodes":["7"]}]})",
         FakeAnswer{404, "", {}},
         {},
         nullptr,
         std::nullopt,
         {},
         2},
        {"no listing and one screenshot",
         R"({"releases":[{"versionCodes":["7"]}]})",
         {},
         FakeAnswer{404, "", {}},
         R"({"images":[{"sha256":"c"}]})",
         std::nullopt,
         {"An app name (de-DE): " + deListing, "A short description (de-DE): " + deListing,
          "A full description (de-DE): " + deListing,
          "Two phone screenshots (de-DE): store/play and talvo listing, or Play Console → Main store listing."},
         2},
    };
    // The cases share one fake. A queued answer is served ahead of the standing one for the same
    // path and then used up, so an override that planning never reads would stay behind for a
    // later case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeReady(c.internal);
        if (c.production) fake_.queue("GET " + app_ + "/edits/e1/tracks/production", *c.production);
        if (c.listing) fake_.queue("GET " + app_ + "/edits/e1/listings/de-DE", *c.listing);
        if (c.screenshots) fake_.queue("GET " + app_ + "/edits/e1/listings/de-DE/phoneScreenshots", ok(c.screenshots));
        // The temporary submitter lives until the end of this statement, and run() has finished
        // the task by then.
        const SubmitPlan plan = run(submitter().plan());
        EXPECT_EQ(plan.already, c.already);
        EXPECT_EQ(plan.missing, c.missing);
        EXPECT_EQ(plan.steps.size(), c.steps);
        EXPECT_EQ(fake_.calls().back(), "DELETE " + app_ + "/edits/e1");
    }

    // A failing read still deletes the edit, then fails the plan.
    storeReady(R"({"releases":[{"versionCodes":["7"]}]})");
    fake_.queue("GET " + app_ + "/edits/e1/details", {500, R"({"error":{"message":"Backend error."}})", {}});
    EXPECT_EQ(failure(submitter().plan()), "PlayApiException: read the app details failed (500): Backend error.");
    EXPECT_EQ(fake_.calls().back(), "DELETE " + app_ + "/edits/e1");

    // When opening the edit gives 404 there is no id and so nothing to delete: the POST stays the
    // last call. This is reported as a missing item in the plan, unlike the 500 above, which
    // throws.
    fake_.queue("POST " + app_ + "/edits", {404, R"({"error":{"message":"No app."}})", {}});
    const SubmitPlan none = run(submitter().plan());
    EXPECT_EQ(
        none.missing,
        Lines{
            "Google Play has no app com.example.notes yet: make it in Play Console, and upload a first build there."});
    EXPECT_EQ(fake_.calls().back(), "POST " + app_ + "/edits");
}

} // namespace

namespace {

TEST_F(PlaySubmitTest, AWholeReleaseAgainstAStoreLeavesOnlyTheCommittedRelease) {
    talvo_core::testing::PlayRecords store("com.example.notes");
    // Production is left unset, so what is found there at the end came from the commit. If this
    // text did not parse, the empty fallback would leave no release, and the checks on the plan
    // would fail.
    store.store.tracks.set("internal",
                           base::parseJson(R"J({"track":"internal","releases":[)J"
                                           R"J({"name":"1.0 (5)","versionCodes":["5"],"status":"completed"},)J"
                                           R"J({"name":"1.1 (7)","versionCodes":["7"],"status":"completed",)J"
                                           R"J("releaseNotes":[{"language":"en-US","text":"New"}]}]})J")
                               .valueOr({}));
    store.store.details = base::Value::map({{"defaultLanguage", "en-US"}});
    store.store.listings.set(
        "en-US",
        base::Value::map(
            {{"language", "en-US"}, {"title", "Notes"}, {"shortDescription", "Short"}, {"fullDescription", "Long"}}));
    store.store.images["en-US/icon"] = {"i"};
    store.store.images["en-US/featureGraphic"] = {"f"};
    store.store.images["en-US/phoneScreenshots"] = {"p1", "p2"};
    // The fake now answers from these records and changes them, so the checks below can read the
    // outcome from store itself.
    fake_.holding(store);

    PlaySubmit submit = submitter();
    SubmitPlan plan = run(submit.plan());
    EXPECT_TRUE(plan.missing.empty()) << plan.missing.front();
    ASSERT_TRUE(plan.canSubmit());
    EXPECT_TRUE(store.openEdits().empty());
    Lines started;
    // The callback gets the text of each step in plan order. It holds started by reference, which
    // works because run() returns before started goes away.
    const SubmitResult result =
        run(submit.submit(std::move(plan), [&started](const std::string& step) { started.push_back(step); }));
    EXPECT_TRUE(result.ok) << result.problem.value_or("");
    EXPECT_EQ(result.done, 2);
    EXPECT_EQ(result.closing, "completed");
    EXPECT_EQ(started, (Lines{"Put version code 7 on production, rolled out to everyone once approved",
                              "Send it for review (changesNotSentForReview=false)"}));

    const std::string edits = "POST " + app_ + "/edits";
    // The whole conversation in order: edit-1 is read and deleted, edit-2 is written and
    // committed, edit-3 is read once and deleted. A new, dropped or reordered request fails here.
    EXPECT_EQ(
        fake_.described(),
        (Lines{
            edits, "GET " + app_ + "/edits/edit-1/tracks/internal", "GET " + app_ + "/edits/edit-1/tracks/production",
            "GET " + app_ + "/edits/edit-1/details", "GET " + app_ + "/edits/edit-1/listings/en-US",
            "GET " + app_ + "/edits/edit-1/listings/en-US/icon",
            "GET " + app_ + "/edits/edit-1/listings/en-US/featureGraphic",
            "GET " + app_ + "/edits/edit-1/listings/en-US/phoneScreenshots", "DELETE " + app_ + "/edits/edit-1", edits,
            "PUT " + app_ +
                R"J(/edits/edit-2/tracks/production {"track":"production","releases":[{"name":"1.1 (7)","versionCodes":["7"],"status":"completed","releaseNotes":[{"language":"en-US","text":"New"}]}]})J",
            "POST " + app_ + "/edits/edit-2:commit?changesNotSentForReview=false", edits,
            "GET " + app_ + "/edits/edit-3/tracks/production", "DELETE " + app_ + "/edits/edit-3"}));
    // One commit, sent for review; no edit of the planning, the run or the closing look stays open.
    EXPECT_EQ(store.commitQueries, Lines{"false"});
    EXPECT_TRUE(store.openEdits().empty());
    EXPECT_EQ(
        base::dumpJson(store.store.tracks.get("production")),
        R"J({"track":"production","releases":[{"name":"1.1 (7)","versionCodes":["7"],"status":"completed","releaseNotes":[{"language":"en-US","text":"New"}]}]})J");
    // Planned again, the version code is on production.
    EXPECT_EQ(run(submitter().plan()).already, "Version code 7 is already on production (completed).");
    EXPECT_TRUE(store.openEdits().empty());
}

} // namespace

namespace {

TEST_F(PlaySubmitTest, AClosingLookThatFailsStillReportsTheReleaseSent) {
    // Here open answers the third edit, the one for the closing look, and deleted tells whether
    // that edit existed to be cleaned up. A refused opening gives no id, so no DELETE; a refused
    // read comes after e3 was opened, so the DELETE must still follow.
    struct Case {
        const char* name;
        FakeAnswer open;
        std::optional<FakeAnswer> production;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"its edit is refused", {500, R"({"error":{"message":"Backend error."}})", {}}, std::nullopt, false},
        {"its read is refused", ok(R"({"id":"e3"})"), FakeAnswer{503, R"({"error":{"message":"Busy."}})", {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeReady(R"({"releases":[{"versionCodes":["7"]}]})");
        PlaySubmit submit = submitter();
        SubmitPlan plan = run(submit.plan());
        ASSERT_TRUE(plan.canSubmit());
        fake_.queue("POST " + app_ + "/edits", ok(R"({"id":"e2"})"));
        fake_.queue("PUT " + app_ + "/edits/e2/tracks/production", ok("{}"));
        fake_.queue("POST " + app_ + "/edits/e2:commit", ok(R"({"id":"e2"})"));
        fake_.queue("POST " + app_ + "/edits", c.open);
        if (c.production) fake_.queue("GET " + app_ + "/edits/e3/tracks/production", *c.production);
        // Queued in both cases though the first never uses it. The one left over gives the same
        // 204, so it does not change the second case.
        fake_.queue("DELETE " + app_ + "/edits/e3", {204, "", {}});
        const SubmitResult result = run(submit.submit(std::move(plan), {}));
        // The release went to review: the developer must not be told to send it again.
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.done, 2);
        EXPECT_EQ(result.problem, std::nullopt);
        // With no status read, closing stays empty instead of repeating the "completed" that was
        // sent, and the failed look is not put into problem either.
        EXPECT_EQ(result.closing, std::nullopt);
        // Comparing the two truth values lets one check cover both cases: the DELETE must come
        // last when expected, and must not when it is not.
        EXPECT_EQ(fake_.calls().back() == "DELETE " + app_ + "/edits/e3", c.deleted);
    }
}

} // namespace
