/*
 * Drives shipToStore, uploadToStore and the checks before them with a real process runner and
 * temporary projects, while the store servers are local fakes. The fixture fills ShipDeps with
 * lambdas that read its switches when they are asked, so a test sets a switch, makes a plan and
 * ships it. Progress flows into a Recorder, which turns events into short texts, and the tests
 * compare their order as well as their content. An Android run asks for the sync key, configures,
 * signs, then opens an edit, uploads, sets the track and commits. TMPDIR points into the test's
 * own folder, so staged files left behind are seen.
 */
#include "talvo_core/src/store/ship/ship_pipeline.h"

#include "base/crypto.h"
#include "base/tests/test_keys.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/src/store/build/ios_store_build.h"
#include "talvo_core/src/store/build/system_signing.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/tests/tools/bundle_reader.h"
#include "talvo_core/tests/tools/ios_fixtures.h"
#include "talvo_core/tests/tools/memory_secret_store.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/store_player.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "talvo_core/tests/tools/upload_keystore.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using talvo_core::PlanResult;
using talvo_core::ShipDeps;
using talvo_core::ShipResult;
using talvo_core::StoreBuildPlan;
using talvo_core::StoreTarget;
using talvo_core::TalvoToml;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;
using Events = std::vector<std::string>;

// Texts that will not turn up by chance: the Android ship test searches events, log lines, the
// store message and files for them, and a common word could match something harmless.
constexpr const char* kUploadPassword = "Canary-Upload-Password-7";
constexpr const char* kSyncKey = "Canary-Sync-Key-7";

class StaticTokens final : public talvo_core::PlayTokenSource {
public:
    // The secrets check looks for the tail Canary-Token-7. If this text changes without that one,
    // the check still passes but no longer looks for the token.
    base::Task<std::string> accessToken() override { co_return "access-Canary-Token-7"; }
    std::string label() const override { return "ship@proj.iam.gserviceaccount.com"; }
};

// Made outside the coroutines: GCC 12 cannot hold a brace list of texts in a coroutine frame.
std::pair<std::optional<std::string>, std::string> syncAnswer(bool signedIn) {
    if (!signedIn) return {std::nullopt, "Not signed in."};
    return {std::string(kSyncKey), ""};
}

// Each event in a word or two: "step sign success", "note sync-shares", "problem no-player", "done"; log
// lines are kept apart.
struct Recorder {
    // The fixture's sync key lambda writes here too, so "sync key asked" stands in its true place
    // among the pipeline's own events.
    Events events;
    std::vector<std::string> lines;
    std::vector<std::string> messages; // of steps, notes and problems
    // Kept apart from messages so that a test can pick a note by its position, with no step titles
    // in between.
    std::vector<std::string> noteMessages;
    talvo_core::ShipEvents callback() {
        // The callback holds a pointer to this Recorder, which must therefore outlive the run.
        // Assigning a fresh Recorder to the same variable is fine, as the address stays the same.
        return [this](const talvo_core::ShipEvent& event) {
            if (const auto* step = std::get_if<talvo_core::ShipStep>(&event)) {
                // Indexed by the numeric value of the step's state, so the words must stand in the
                // order of that enum and cover all its values.
                const char* states[] = {"pending", "running", "success", "failed", "skipped"};
                events.push_back("step " + step->step.id + " " + states[static_cast<int>(step->step.state)]);
                messages.push_back(step->step.title);
            } else if (const auto* log = std::get_if<talvo_core::ShipLog>(&event)) {
                lines.push_back(log->line.line);
            } else if (const auto* note = std::get_if<talvo_core::ShipNote>(&event)) {
                events.push_back("note " + note->note.code);
                messages.push_back(note->note.message);
                noteMessages.push_back(note->note.message);
            } else if (const auto* problem = std::get_if<talvo_core::ShipProblem>(&event)) {
                events.push_back("problem " + problem->problem.code);
                messages.push_back(problem->problem.message);
            } else {
                // Whatever is not a step, log, note or problem counts as done, so a new kind of
                // event would show up in the tests as an extra "done".
                events.push_back("done");
            }
        };
    }
    // The non-step events only.
    Events milestones() const {
        Events kept;
        for (const std::string& event : events)
            if (!event.starts_with("step ")) kept.push_back(event);
        return kept;
    }
};

// Public: the table's rows arrange the fixture's switches.
class ShipPipelineTest : public talvo_core::testing::StoreTaskTest {
public:
    // The keystore and the store player are made once and shared by the whole suite, so tests must
    // treat the files under keys_ as read-only.
    static void SetUpTestSuite() {
        keys_ = new TempFolder();
        const talvo_core::ProcessRunResult made =
            talvo_core::testing::makeUploadKeystore(*keys_ / "upload.jks", kUploadPassword);
        // A failed ASSERT returns from this function at once, so the player is then not written;
        // the tool's output says why the keystore could not be made.
        ASSERT_EQ(made.exitCode, 0) << made.output();
        talvo_core::testing::writeStorePlayer(*keys_ / "player.aab");
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override {
        // tmpdir_ has already pointed TMPDIR at this folder when the fixture was built, but the
        // folder itself does not exist until this line.
        temp_.mkdir("tmp");
        // Standing answers for a Play upload that goes well. A test that needs a failure queues a
        // single answer for the same call, which is used first and then gives way to these.
        api_.always("POST " + edits_, {200, R"({"id":"e1"})"});
        api_.always("PUT " + edits_ + "/e1/tracks/internal", {200, "{}"});
        api_.always("PUT " + edits_ + "/e1/tracks/wear:qa", {200, "{}"});
        api_.always("POST " + edits_ + "/e1:commit", {200, "{}"});
        // These lambdas are coroutines that reach the fixture through their captures. The captures
        // live in the lambda object and not in the coroutine frame, so deps_ must keep the lambdas
        // until the task has finished.
        deps_.player = [this](talvo_core::PlayerFlavor flavor) -> base::Task<std::optional<std::string>> {
            // Noted before the switch is read, so a request shows up even when no player is given.
            // An empty askedPlayers_ thus means that the pipeline did not get as far as asking.
            askedPlayers_.push_back(flavor);
            if (!havePlayer_) co_return std::nullopt;
            co_return *keys_ / "player.aab";
        };
        deps_.appleKey = [this]() -> base::Task<std::optional<talvo_core::AscCredentials>> { co_return appleKey_; };
        deps_.playTokens = [this]() -> base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> {
            if (!playConnected_) co_return nullptr;
            co_return std::make_unique<StaticTokens>();
        };
        deps_.androidKey = [this]() -> base::Task<std::optional<talvo_core::AndroidUploadKey>> {
            if (!uploadKey_) co_return std::nullopt;
            // File, alias and password must fit the keystore made in SetUpTestSuite, or signing
            // fails.
            co_return talvo_core::AndroidUploadKey{*keys_ / "upload.jks", "upload", kUploadPassword};
        };
        // deps_ keeps plain addresses of the engine, the auditor and the uploader. They are
        // members declared before deps_, so they are destroyed after it.
        deps_.androidEngine = &androidEngine_;
        deps_.auditor = &audit_;
        deps_.uploader = &uploader_;
        deps_.syncKeyFor = [this](std::string) -> base::Task<std::pair<std::optional<std::string>, std::string>> {
            recorder_.events.push_back("sync key asked");
            co_return syncAnswer(syncKey_);
        };
        deps_.secrets = &secrets_;
        // The same two fake addresses that uploader_ was built with. Both places must agree, so
        // that checks and uploads talk to the same fakes.
        deps_.play = {api_.base() + "/api", uploads_.base()};
    }

    // The extra text comes after the [app] keys: a plain "key = value" line joins [app], while
    // text that starts with "[android]" opens a table of its own. Each call writes to the same
    // folder p, so a later project replaces the two files but leaves p/build and other files
    // alone.
    std::string project(const std::string& extra = "", const std::string& markup = "<screen><text>Hi</text></screen>") {
        const std::string toml = "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\nversion = \"1.2\"\n" + extra;
        temp_.write("p/talvo.toml", toml);
        temp_.write("p/index.ryx", markup);
        return temp_ / "p";
    }
    StoreBuildPlan plan(StoreTarget target, std::int64_t build, const std::string& extra = "",
                        const std::string& markup = "<screen><text>Hi</text></screen>") {
        const std::string folder = project(extra, markup);
        // Read back from disk, so the plan is resolved from the same text that lies in the project
        // folder.
        const std::string toml = talvo_core::testing::contentOf(folder + "/talvo.toml");
        PlanResult resolved = run(StoreBuildPlan::resolve(
            TalvoToml(folder + "/talvo.toml", talvo_core::parseTalvoToml(toml)), target, build, nullptr));
        EXPECT_TRUE(resolved.ok()) << (resolved.problems.empty() ? "" : resolved.problems[0].message);
        return *resolved.plan;
    }
    // One limit of 120 seconds covers the whole run, from building to the commit.
    ShipResult ship(const StoreBuildPlan& plan, bool upload) {
        return base::runTask(talvo_core::shipToStore(plan, deps_, recorder_.callback(), upload),
                             std::chrono::seconds(120));
    }
    // Lists the names directly inside TMPDIR. An empty list after a run means the pipeline removed
    // its staged folder, whether it succeeded, stopped or threw.
    std::vector<std::string> leftInTmp() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temp_ / "tmp")) left.push_back(entry.path().filename());
        return left;
    }

    static inline TempFolder* keys_ = nullptr;
    // Must be declared before tmpdir_, which takes its path from it. Members are destroyed in
    // reverse, so TMPDIR is put back before the folder goes.
    TempFolder temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_ / "tmp"};
    talvo_core::testing::PlayFake api_;
    talvo_core::testing::PlayUploadFake uploads_;
    const std::string edits_ = "/api/applications/org.acme.app/edits";
    // Declared before the engines, the auditor and the uploader, because these are built from
    // runner_ and codec_ and must not outlive them.
    talvo_core::SystemProcessRunner runner_;
    toolkit::PixbufImageCodec codec_;
    talvo_core::AndroidStoreBuildEngine androidEngine_{runner_, codec_};
    talvo_core::StoreAudit audit_{runner_};
    talvo_core::UploadEngine uploader_{runner_, {api_.base() + "/api", uploads_.base()}};
    talvo_core::testing::MemorySecretStore secrets_;
    ShipDeps deps_;
    Recorder recorder_;
    std::vector<talvo_core::PlayerFlavor> askedPlayers_;
    // Empty unless a test fills it, which is why the row for a missing App Store Connect key has
    // nothing to arrange.
    std::optional<talvo_core::AscCredentials> appleKey_;
    bool playConnected_ = true;
    bool uploadKey_ = true;
    bool havePlayer_ = true;
    bool syncKey_ = true;
};

// Steps of a build and of a Play upload in the order they must be reported, each running before it
// succeeds. They are separate lists because a run without upload has the first part alone.
const Events kAndroidBuild = {"step configure running", "step configure success", "step sign running",
                              "step sign success"};
const Events kPlayUpload = {"step auth running",   "step auth success",   "step edit running",  "step edit success",
                            "step upload running", "step upload success", "step track running", "step track success",
                            "step commit running", "step commit success"};

Events joined(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(ShipPipelineTest, AnAndroidShipBuildsSignsAuditsAndPutsTheBundleOnTheInternalTrack) {
    const StoreBuildPlan android = plan(StoreTarget::android, 3);
    const ShipResult result = ship(android, true);
    ASSERT_FALSE(result.problem) << result.problem->message;
    // The sync key is asked for before the first build step, and "done" comes after the commit, so
    // the caller hears of the end when the store has accepted the edit.
    EXPECT_EQ(recorder_.events, joined({{"sync key asked"}, kAndroidBuild, kPlayUpload, {"done"}}));
    EXPECT_EQ(result.version, "1.2");
    EXPECT_EQ(result.buildNumber, 3);
    // The file name is made of app name, version and build number: Acme, 1.2 and 3 give
    // Acme-1.2-3.aab. A watch build adds "-wear" before the extension.
    EXPECT_EQ(result.artifact, temp_ / "p/build/Acme-1.2-3.aab");
    ASSERT_TRUE(result.audit.has_value());
    EXPECT_TRUE(result.uploaded);
    EXPECT_EQ(result.track, "internal");
    // The message does not repeat the plan's build number: here it says 42 where the plan said 3.
    EXPECT_EQ(result.storeMessage, "versionCode 42");
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(askedPlayers_, (std::vector<talvo_core::PlayerFlavor>{talvo_core::PlayerFlavor::storeAndroidNoAds}));

    EXPECT_EQ(api_.calls().back(), "POST " + edits_ + "/e1:commit");
    // What was sent must be the finished artifact byte for byte, not an earlier stage of it.
    EXPECT_EQ(uploads_.bytes(), talvo_core::testing::contentOf(*result.artifact));
    const talvo_core::ProcessRunResult verified =
        base::runTask(runner_.run("jarsigner", {"-verify", *result.artifact}), std::chrono::seconds(60));
    EXPECT_EQ(verified.exitCode, 0) << verified.output();
    EXPECT_TRUE(leftInTmp().empty()) << "the staged folder is gone";

    // The sync key reaches only the bundle's player configuration; no secret reaches an event, a
    // line, the result or a leftover file.
    const auto entries = talvo_core::testing::readZip(talvo_core::testing::contentOf(*result.artifact));
    const auto* config = talvo_core::testing::entryNamed(entries, talvo_core::kBundlePlayerConfigEntry);
    ASSERT_NE(config, nullptr);
    EXPECT_NE(config->bytes.find(kSyncKey), std::string::npos);
    for (const std::string& secret :
         {std::string(kUploadPassword), std::string(kSyncKey), std::string("Canary-Token-7")}) {
        for (const auto& texts : {recorder_.lines, recorder_.messages, recorder_.events})
            for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(result.storeMessage->find(secret), std::string::npos);
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
            // The artifact is left out because it holds the sync key on purpose, as checked above.
            // The keystore lies in keys_, outside this folder, so the walk does not meet it.
            if (!entry.is_regular_file() || entry.path() == *result.artifact) continue;
            EXPECT_EQ(talvo_core::testing::contentOf(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
}

TEST_F(ShipPipelineTest, AWatchBundleGoesToWearQa) {
    const StoreBuildPlan wear = plan(StoreTarget::wear, 2, "[android]\nwear = \"true\"\n");
    const ShipResult result = ship(wear, true);
    ASSERT_FALSE(result.problem) << result.problem->message;
    EXPECT_EQ(result.track, "wear:qa");
    EXPECT_EQ(result.artifact, temp_ / "p/build/Acme-1.2-2-wear.aab");
    EXPECT_EQ(askedPlayers_, (std::vector<talvo_core::PlayerFlavor>{talvo_core::PlayerFlavor::storeWear}));
    // Index 0 is the POST that opens the edit. The bundle itself goes to uploads_, a separate
    // fake, so the track is the next call that api_ sees.
    EXPECT_EQ(api_.calls()[1], "PUT " + edits_ + "/e1/tracks/wear:qa");
}

// One way for a run to end without an upload. The arrange function gets the fixture itself and
// flips its switches or queues a bad answer just before the run.
struct StopCase {
    const char* name;
    std::function<void(ShipPipelineTest&)> arrange;
    StoreTarget target;
    bool upload;
    Events events; // milestones: notes, problems, done
    std::string problem;
    // True also for rows with a problem when the stop comes after the build: a store that refuses
    // the upload does not take the artifact away.
    bool built; // whether an artifact was made
};

TEST_F(ShipPipelineTest, EachStopEndsWithItsProblemThenDoneAndRemovesTheStagedFiles) {
    // The rows show three places to stop. Missing store credentials end the run before the sync
    // key is asked for, a missing player ends it after that, and a refusal by Play ends it once
    // the bundle is built.
    const std::vector<StopCase> cases = {
        {"no upload: no key asked, nothing sent",
         [](ShipPipelineTest& test) {
             // Play is not connected, yet no problem is expected, because a run without upload has
             // no use for the connection.
             test.playConnected_ = false;
             test.uploadKey_ = true;
         },
         StoreTarget::android,
         false,
         {"sync key asked", "done"},
         "",
         true},
        {"no App Store Connect key",
         [](ShipPipelineTest&) {},
         StoreTarget::ios,
         true,
         {"problem no-apple-key", "done"},
         "Uploading needs your App Store Connect API key: connect App Store under Accounts.",
         false},
        {"neither upload key nor Play",
         [](ShipPipelineTest& test) {
             // Both are missing, but a run reports the upload key alone and stops there;
             // shipBlockers, tested below, lists both.
             test.playConnected_ = false;
             test.uploadKey_ = false;
         },
         StoreTarget::android,
         true,
         {"problem no-upload-key", "done"},
         "A Play build is signed with your upload key: make one, or connect yours, under Accounts.",
         false},
        {"no Play connection",
         [](ShipPipelineTest& test) { test.playConnected_ = false; },
         StoreTarget::android,
         true,
         {"problem no-google-key", "done"},
         "Uploading needs Google Play connected: connect Google Play under Accounts.",
         false},
        {"no store player",
         [](ShipPipelineTest& test) { test.havePlayer_ = false; },
         StoreTarget::android,
         false,
         {"sync key asked", "problem no-player", "done"},
         "No store player to build from. Check the connection, then try again.",
         false},
        {"no release player",
         [](ShipPipelineTest& test) { test.havePlayer_ = false; },
         StoreTarget::ios,
         false,
         {"sync key asked", "problem no-player", "done"},
         "No release player to build from. Check the connection, then try again.",
         false},
        {"a Play app that does not exist",
         [](ShipPipelineTest& test) {
             // Queued for one request, so the next row can open its edit again and get as far as
             // the commit.
             test.api_.queue("POST " + test.edits_, {404, R"({"error":{"message":"Package not found."}})"});
         },
         StoreTarget::android,
         true,
         {"sync key asked", "problem no-play-app", "done"},
         "Could not open an edit on org.acme.app: PlayApiException: create edit failed (404): Package not found.. A "
         "brand-new app must be created — and its first bundle uploaded — in the Play Console before the API can "
         "publish to it. Google Play has no app org.acme.app yet, or it has never had a bundle: make the app in Play "
         "Console and upload its first .aab there by hand (Play's rule). After that, uploads from here do the rest.",
         true},
        {"404 inside a message is no sign",
         [](ShipPipelineTest& test) {
             // The status is 409 and "404" stands only in the text. The code must stay "upload"; a
             // search for the digits in the message would wrongly report a missing Play app.
             test.api_.queue("POST " + test.edits_ + "/e1:commit",
                             {409, R"({"error":{"message":"Version code 404 is taken."}})"});
         },
         StoreTarget::android,
         true,
         {"sync key asked", "problem upload", "done"},
         "Commit failed: PlayApiException: commit edit failed (409): Version code 404 is taken.",
         true},
    };
    for (const StopCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Reset in place for each row, since the fixture and its recorder_ are shared by all rows
        // of the table.
        recorder_ = Recorder();
        askedPlayers_.clear();
        // Undoes the switches of the row before. syncKey_ and appleKey_ are not reset, because no
        // row changes them; a row that does must have them added here.
        playConnected_ = uploadKey_ = havePlayer_ = true;
        row.arrange(*this);
        const StoreBuildPlan built = plan(row.target, 2);
        const ShipResult result = ship(built, row.upload);
        EXPECT_EQ(recorder_.milestones(), row.events);
        // An empty problem text in the table means that no problem is expected at all.
        EXPECT_EQ(result.problem.has_value(), !row.problem.empty());
        if (result.problem) {
            EXPECT_EQ(result.problem->message, row.problem);
        }
        EXPECT_FALSE(result.uploaded);
        EXPECT_EQ(result.track, std::nullopt);
        // Asks the result and not the disk: the rows share one project and build number 2, so
        // p/build may still hold the file of an earlier row.
        EXPECT_EQ(result.artifact.has_value(), row.built);
        if (row.built) {
            EXPECT_TRUE(result.audit.has_value());
        }
        // The row is found by the start of its name, so renaming it would switch this check off
        // without a failure.
        if (std::string(row.name).starts_with("no upload")) {
            EXPECT_EQ(result.storeMessage, std::nullopt);
        }
        // Reads the first event, so each row must list at least one. A row that does not begin
        // with the sync key stopped at the credentials, before a player was wanted.
        if (row.events.front() != "sync key asked") {
            EXPECT_TRUE(askedPlayers_.empty()) << "nothing was built";
        }
        EXPECT_TRUE(leftInTmp().empty());
    }
}

TEST_F(ShipPipelineTest, AFailedBuildEndsWithItsSentenceAndAnErrorStillRemovesTheStagedFiles) {
    // The player is a real file but no bundle, so the failure happens inside the build and is
    // reported as a problem of the run.
    deps_.player = [this](talvo_core::PlayerFlavor) -> base::Task<std::optional<std::string>> {
        co_return temp_.write("broken.aab", "not a bundle");
    };
    const ShipResult failed = ship(plan(StoreTarget::android, 2), false);
    ASSERT_TRUE(failed.problem.has_value());
    EXPECT_EQ(failed.problem->code, "build");
    EXPECT_EQ(recorder_.milestones(), (Events{"sync key asked", "problem build", "done"}));
    EXPECT_TRUE(leftInTmp().empty());

    // An error from a dependency reaches the caller, with no ShipDone and no staged folder left.
    recorder_ = Recorder();
    deps_.player = [](talvo_core::PlayerFlavor) -> base::Task<std::optional<std::string>> {
        throw base::Exception("The player folder is gone.");
        // Not reached, but needed: without a co_return this would be a plain function, and the
        // error would come out of the call itself instead of out of the awaited task.
        co_return std::nullopt;
    };
    // The plan is a temporary that lives to the end of this statement, and failure() finishes the
    // task within it.
    EXPECT_EQ(failure(talvo_core::shipToStore(plan(StoreTarget::android, 2), deps_, recorder_.callback(), false)),
              "The player folder is gone.");
    EXPECT_EQ(recorder_.milestones(), (Events{"sync key asked"}));
    EXPECT_TRUE(leftInTmp().empty());
}

TEST_F(ShipPipelineTest, ASyncingAppSettlesItsDataKeyAsTheBuildNumberSays) {
    // sync="on" makes this a syncing app, which brings in the data key on top of the sync key that
    // the other builds ask for as well.
    const std::string markup = R"(<database name="notes" sync="on"></database><screen/>)";
    const ShipResult first = ship(plan(StoreTarget::android, 1, "", markup), false);
    ASSERT_FALSE(first.problem) << first.problem->message;
    // At build 1 there can be no earlier synced data, so the new data key is announced with no
    // warning and no note about sharing.
    EXPECT_EQ(recorder_.milestones(), (Events{"sync key asked", "note sync-data-key-made", "done"}));
    ASSERT_TRUE(fs::exists(temp_ / "p/talvo-sync.key"));
    const auto entries = talvo_core::testing::readZip(talvo_core::testing::contentOf(*first.artifact));
    // The data key file belongs to the project and must not be packed into the bundle under any
    // folder, hence the check on the end of the name.
    for (const auto& entry : entries) EXPECT_FALSE(entry.name.ends_with("talvo-sync.key")) << entry.name;

    // Above build 1 the sharing note comes before the sync key is asked for, and a key made anew
    // says that data synced before cannot be read.
    fs::remove(temp_ / "p/talvo-sync.key");
    // Both places that could hold the data key are emptied, the file and the keychain copy; with
    // either one left, the key would not count as missing.
    secrets_.entries.clear();
    recorder_ = Recorder();
    syncKey_ = false;
    const ShipResult second = ship(plan(StoreTarget::android, 2, "", markup), false);
    ASSERT_FALSE(second.problem) << second.problem->message;
    // Without a sign-in the run goes on: the missing sync key becomes a note, and the build still
    // ends without a problem.
    EXPECT_EQ(recorder_.milestones(), (Events{"note sync-shares", "sync key asked", "note sync-key",
                                              "note sync-data-key", "note sync-data-key-made", "done"}));
    // Four notes but six milestones, as "sync key asked" and "done" carry no note text. Index 1 is
    // therefore sync-key and index 2 sync-data-key.
    ASSERT_EQ(recorder_.noteMessages.size(), 4u);
    EXPECT_EQ(recorder_.noteMessages[1], "Not signed in.");
    EXPECT_TRUE(recorder_.noteMessages[2].starts_with("talvo-sync.key is missing and the keychain has no copy"))
        << recorder_.noteMessages[2];
}

TEST_F(ShipPipelineTest, BlockersAreThePlanProblemElseTheUploadNeeds) {
    TempFolder other;
    other.write("talvo.toml", "[app]\nname = \"A\"\nid = \"com.example.demo\"\n");
    other.write("index.ryx", "<screen/>");
    // Set by the lambda below, to prove that a plan which cannot be resolved ends the check before
    // any credentials are asked for.
    bool asked = false;
    deps_.androidKey = [&asked]() -> base::Task<std::optional<talvo_core::AndroidUploadKey>> {
        asked = true;
        co_return std::nullopt;
    };
    const auto placeholder = run(talvo_core::shipBlockers(
        TalvoToml(other / "talvo.toml",
                  talvo_core::parseTalvoToml(talvo_core::testing::contentOf(other / "talvo.toml"))),
        StoreTarget::android, deps_));
    ASSERT_EQ(placeholder.size(), 1u);
    EXPECT_EQ(placeholder[0].code, "placeholder-id");
    EXPECT_FALSE(asked);

    // The androidKey lambda above is still in place and answers with nothing, so now both the
    // upload key and the Play connection are missing.
    playConnected_ = false;
    const std::string folder = project();
    // Deploy readiness asks through the same check.
    const talvo_core::StoreNeeds storeNeeds = talvo_core::shipStoreNeeds(
        TalvoToml(folder + "/talvo.toml",
                  talvo_core::parseTalvoToml(talvo_core::testing::contentOf(folder + "/talvo.toml"))),
        deps_);
    const auto needs = run(storeNeeds(StoreTarget::android));
    ASSERT_EQ(needs.size(), 2u);
    EXPECT_EQ(needs[0].code, "no-upload-key");
    EXPECT_EQ(needs[1].code, "no-google-key");
    // Tells needs that matter for uploading alone from those that stop the build too. A missing
    // Play connection is of the first kind; a missing upload key and a placeholder id are of the
    // second.
    EXPECT_FALSE(talvo_core::onlyStopsUpload(needs[0])) << "a Play build is signed with the upload key";
    EXPECT_TRUE(talvo_core::onlyStopsUpload(needs[1])) << "a build without upload needs no Play connection";
    EXPECT_FALSE(talvo_core::onlyStopsUpload(placeholder[0]));
}

TEST_F(ShipPipelineTest, AnIosUploadChecksTheAppRecordAndGoesToTestFlight) {
    const base::testing::TestKeyPair& key = base::testing::p256TestKey();
    talvo_core::testing::AscFake asc(key.publicPem);
    deps_.ascBase = asc.base();
    const talvo_core::AscCredentials credentials{"69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34", key.privatePem};
    appleKey_ = credentials;
    // The fakes' folder comes first, so a tool started by its bare name is found there before an
    // installed one.
    ScopedEnv path("PATH", talvo_core::testing::appleToolFakes() + ":" + std::getenv("PATH"));
    // Two letters are enough, since uploadToStore is called directly here and no build or audit
    // reads the file.
    const std::string ipa = temp_.write("App.ipa", "PK");

    // An empty list is a successful answer that says there is no such app. It must lead to the
    // advice on making one, not to a general upload error.
    asc.queue("/v1/apps", {200, R"({"data":[]})"});
    Recorder missing;
    const talvo_core::UploadOutcome none =
        run(talvo_core::uploadToStore(StoreTarget::ios, ipa, deps_, std::nullopt, "org.acme.app", missing.callback()));
    ASSERT_TRUE(none.problem.has_value());
    EXPECT_EQ(none.problem->code, "no-app-record");
    EXPECT_EQ(none.problem->message,
              "App Store Connect has no app for org.acme.app yet. Make it there first (the "
              "API can't): Apps → + → New App, with the bundle id org.acme.app. Then try again.");

    // A refused key is told apart from a missing app: the server's own detail is passed on,
    // followed by where to look at the key again.
    asc.queue("/v1/apps", {401, R"({"errors":[{"status":"401","detail":"The key was revoked."}]})"});
    const talvo_core::UploadOutcome refused =
        run(talvo_core::uploadToStore(StoreTarget::ios, ipa, deps_, std::nullopt, "org.acme.app", missing.callback()));
    ASSERT_TRUE(refused.problem.has_value());
    EXPECT_EQ(refused.problem->message, "App Store Connect: The key was revoked.. Accounts checks the key again.");

    asc.queue("/v1/apps", {200, R"({"data":[{"id":"1234","type":"apps"}]})"});
    Recorder sent;
    const talvo_core::UploadOutcome uploaded =
        run(talvo_core::uploadToStore(StoreTarget::ios, ipa, deps_, std::nullopt, "org.acme.app", sent.callback()));
    EXPECT_TRUE(uploaded.uploaded) << uploaded.message.value_or("");
    EXPECT_EQ(uploaded.message, "Processing");
    // uploadToStore reports its steps but no "done"; that comes from shipToStore, which would
    // otherwise send it twice.
    EXPECT_EQ(sent.milestones(), Events{});
    EXPECT_EQ(sent.events,
              (Events{"step key running", "step key success", "step upload running", "step upload success"}));
    // The words come from the header line of a PEM key, so this catches the private key if a
    // tool's output or command line reaches the log.
    for (const std::string& line : sent.lines) EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
    EXPECT_TRUE(leftInTmp().empty());
}

} // namespace

namespace {

// The iOS run end to end with the stand-ins of Apple's tools: build, audit, the app-record check
// against the App Store Connect stand-in and `xcrun altool`.
TEST_F(ShipPipelineTest, AnIosShipBuildsWithTheAppleToolStandInsAndGoesToTestFlight) {
    using talvo_core::testing::appleToolFakes;
    // A player for iOS is an app folder and not a single file: the property list, the main binary
    // and one framework are written here.
    temp_.write("player/Runner.app/Info.plist", talvo_core::testing::playerInfoPlist());
    temp_.write("player/Runner.app/Runner", "main binary");
    temp_.write("player/Runner.app/Frameworks/App.framework/App", "flutter app");
    // The text the fake security tool reads as its list of signing identities. The team AB12CD34EF
    // must be the one in the profile below.
    temp_.write("keychain.txt",
                "  1) " + talvo_core::testing::kIdentityHash +
                    " \"Apple Distribution: Example Developer (AB12CD34EF)\"\n     1 valid identities found\n");
    // The profile has to fit the plan: its id is the team followed by org.acme.app, the bundle id
    // in talvo.toml. Its expiry lies far ahead so that the test does not start failing with time.
    temp_.write("home/Library/MobileDevice/Provisioning Profiles/store.mobileprovision",
                talvo_core::testing::profile("Acme Store", "AB12CD34EF.org.acme.app", "2099-01-31T10:00:00Z", false,
                                             talvo_core::testing::kCertificate, "production"));
    // HOME decides where the profiles are looked up, so the test sees the one written above and
    // none from the machine it runs on.
    ScopedEnv home("HOME", temp_ / "home");
    ScopedEnv keychain("FAKE_KEYCHAIN", temp_ / "keychain.txt");
    ScopedEnv log("APPLE_TOOLS_LOG", temp_ / "tools.log");
    // uploader_ and audit_ are given a runner but no tool paths, so PATH is what leads them to the
    // fakes. The build engine gets full paths through tools instead.
    ScopedEnv path("PATH", appleToolFakes() + ":" + std::getenv("PATH"));
    const talvo_core::AppleTools tools{.ditto = appleToolFakes() + "/ditto",
                                       .plutil = appleToolFakes() + "/plutil",
                                       .plistBuddy = appleToolFakes() + "/PlistBuddy",
                                       .xcrun = appleToolFakes() + "/xcrun",
                                       .codesign = appleToolFakes() + "/codesign",
                                       .xcodeSelect = appleToolFakes() + "/xcode-select"};
    talvo_core::SystemSigningService signing(runner_, appleToolFakes() + "/security");
    talvo_core::StoreBuildEngine ios(runner_, signing, codec_, tools);
    // A bare pointer to a local engine: ship() has to finish before this test returns, which it
    // does, as it waits for the task.
    deps_.iosEngine = &ios;
    deps_.player = [this](talvo_core::PlayerFlavor flavor) -> base::Task<std::optional<std::string>> {
        // This lambda replaces the one from SetUp, so it has to note the flavor itself for the
        // check below.
        askedPlayers_.push_back(flavor);
        co_return temp_ / "player/Runner.app";
    };
    const base::testing::TestKeyPair& key = base::testing::p256TestKey();
    talvo_core::testing::AscFake asc(key.publicPem);
    // A standing answer, so the run may look up the app more than once.
    asc.always("/v1/apps", {200, R"({"data":[{"id":"1234","type":"apps"}]})"});
    deps_.ascBase = asc.base();
    appleKey_ = talvo_core::AscCredentials{"69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34", key.privatePem};

    const ShipResult result = ship(plan(StoreTarget::ios, 4), true);
    ASSERT_FALSE(result.problem) << result.problem->message;
    EXPECT_TRUE(result.uploaded);
    EXPECT_EQ(result.track, "testflight");
    EXPECT_EQ(result.storeMessage, "Processing");
    EXPECT_EQ(result.artifact, temp_ / "p/build/Acme-1.2-4.ipa");
    EXPECT_EQ(askedPlayers_, (std::vector<talvo_core::PlayerFlavor>{talvo_core::PlayerFlavor::deviceNoAds}));
    EXPECT_EQ(recorder_.milestones(), (Events{"sync key asked", "done"}));
    // The last event is "done", so the one before it is the last step; the run must end right
    // after the upload succeeds.
    EXPECT_EQ(recorder_.events[recorder_.events.size() - 2], "step upload success");
    for (const std::string& line : recorder_.lines) EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
    EXPECT_TRUE(leftInTmp().empty());
}

} // namespace
