#include "ryx_sync/src/sync_session.h"

#include "base/crypto.h"
#include "base/json.h"
#include "ryx_sync/tests/tools/sync_test_drive.h"
#include "ryx_sync/tests/tools/sync_test_server.h"

#include <gtest/gtest.h>

namespace {

using ryx_sync::Replica;
using ryx_sync::ReplicaSchema;
using ryx_sync::SyncHttpError;
using ryx_sync::SyncSession;
using ryx_sync::testing::drive;
using ryx_sync::testing::SyncTestServer;

// Member order matters: the override refers to clock, so clock is declared before it, and the
// server is built with the override already in place. Destruction runs the other way round.
struct SessionTest : ::testing::Test {
    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    SyncTestServer server;

    // Each call makes a new install with a fresh key and an empty replica, so two calls in one
    // test act as two devices. Without a data key the session cannot open sealed entries.
    std::shared_ptr<SyncSession> session(std::optional<ryx_sync::SyncDataKey> dataKey = std::nullopt,
                                         std::string app = "com.example.todo") {
        auto key = ryx_sync::SyncInstallKey::generate();
        // The replica takes its id from the same key the session gets, so the author of its
        // entries and the install that signs in are one.
        auto replica = std::make_shared<Replica>(key.installId(), ReplicaSchema{}, 1);
        auto made =
            std::make_shared<SyncSession>(app, std::nullopt, server.baseUrl(), dataKey, "todo", key, false, replica);
        // With jitter held at 0.5 the back-off factor comes out as 1.0, so the live loop tests can
        // expect waits of exactly 1, 2 and 4 s.
        made->jitter = [] { return 0.5; };
        return made;
    }

    template <typename T>
    T run(base::Task<T> task) {
        // An exception from the task is rethrown here, so a failed round ends the test unless the
        // caller catches it.
        return drive(clock, std::move(task));
    }

    // Changes the local replica only; the server sees the row after a later round has pushed it.
    void write(SyncSession& s, const std::string& id, const std::string& title) {
        s.replica()->create("task", {{"title", title}}, id);
    }

    // Gives "none" for a missing row, so no test should use that word as a title.
    std::string titleOf(SyncSession& s, const std::string& id) {
        auto row = s.replica()->row("task", id);
        return row ? row->get("title").asString() : "none";
    }

    // Returns the text of a SyncHttpError, or an empty string when the round went through. Other
    // exceptions are not caught, so they fail the test instead of passing for an expected refusal.
    std::string failureOf(base::Task<ryx_sync::SyncRoundReport> task) {
        try {
            run(std::move(task));
        } catch (const SyncHttpError& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(SessionTest, TwoInstallsRegisterSignInAndConverge) {
    auto a = session(), b = session();
    // Nothing has been written yet, so this round only registers, signs in and pulls.
    auto first = run(a->round());
    EXPECT_EQ(a->status(), ryx_sync::SyncStatus::ok);
    EXPECT_EQ(first.pushed, 0);
    EXPECT_EQ(server.requestCount("POST", "/entries"), 0); // nothing pending, no push
    EXPECT_TRUE(a->registered());

    write(*a, "1", "from a");
    write(*b, "2", "from b");
    auto pushedA = run(a->round());
    EXPECT_EQ(pushedA.pushed, 1);
    EXPECT_TRUE(a->replica()->pending().empty());
    run(b->round());
    // The earlier round of a ran before b had pushed row 2, so a needs one more round to see it.
    run(a->round());
    EXPECT_EQ(titleOf(*a, "2"), "from b");
    EXPECT_EQ(titleOf(*b, "1"), "from a");
    EXPECT_EQ(a->replica()->epoch(), 1);
    EXPECT_TRUE(a->lastOk());
}

TEST_F(SessionTest, SealedEntriesLeaveAsCiphertextAndOpenOnTheOtherInstall) {
    // Both a and b get the same key bytes; keyless gets none, though it reads the same database.
    ryx_sync::SyncDataKey key(3, base::randomBytes(32));
    auto a = session(key), b = session(key), keyless = session();
    write(*a, "1", "secret title");
    run(a->round());
    ASSERT_EQ(server.db("todo").log.size(), 1u);
    base::Value stored = server.db("todo").log[0].entry;
    EXPECT_FALSE(stored.contains("ops"));
    // Searches the whole stored entry as text, so the title may not show up under any member name.
    EXPECT_EQ(base::dumpJson(stored).find("secret"), std::string::npos);
    run(b->round());
    EXPECT_EQ(titleOf(*b, "1"), "secret title");

    // A sealed entry without a key does not fail the round: it is counted as skipped and named in
    // a note.
    auto report = run(keyless->round());
    EXPECT_EQ(report.skipped, 1);
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0], "an entry by " + a->installId() + " is sealed and this install has no data key");

    // The key is the same and only the app id differs, yet authentication fails. An entry sealed
    // under one app id therefore cannot be opened under another.
    auto otherApp = session(key, "com.example.other");
    auto moved = run(otherApp->round());
    ASSERT_EQ(moved.notes.size(), 1u);
    EXPECT_EQ(moved.notes[0], "an entry by " + a->installId() +
                                  " is not readable: SyncSealError: a sealed entry failed authentication");
}

TEST_F(SessionTest, PagesEndOnTheSnapshotPeriod) {
    server.limits["snapshot_every"] = 3;
    server.features.erase("client_snapshots");
    auto a = session();
    // Seven changes become seqs 1 to 7, one more than two full pages of three.
    for (int i = 0; i < 7; ++i) write(*a, std::to_string(i), "t");
    run(a->round());
    auto b = session();
    run(b->round());
    EXPECT_EQ(b->replica()->seq(), 7);
    std::vector<std::string> limits;
    for (const std::string& line : server.requestLog())
        if (line == "GET /dbs/todo/entries") limits.push_back(line);
    // b read 3 + 3 + 1 entries and one empty page is not needed: the last page says no more.
    EXPECT_GE(limits.size(), 3u);

    // A period of 0 counts as 1000 instead of failing every pull.
    server.limits["snapshot_every"] = 0;
    auto c = session();
    run(c->round());
    EXPECT_EQ(c->replica()->seq(), 7);
    EXPECT_EQ(c->status(), ryx_sync::SyncStatus::ok);
}

TEST_F(SessionTest, OffersSnapshotsAndRestoresWhenTheServerAsks) {
    // Four entries with a period of 2 end on seq 4, a multiple of the period, and the round that
    // pushed them leaves a snapshot at that point.
    server.limits["snapshot_every"] = 2;
    auto a = session();
    for (int i = 0; i < 4; ++i) write(*a, std::to_string(i), "t" + std::to_string(i));
    run(a->round());
    EXPECT_EQ(server.db("todo").snapshotSeq, 4);

    auto b = session();
    // The log could still serve b, so this answer is what forces the restore. The row checked
    // below then comes from the snapshot.
    server.failNext({"GET", "/entries", 410, R"({"error": {"code": "snapshot_required", "message": "old"}})"});
    auto report = run(b->round());
    EXPECT_TRUE(report.restored);
    EXPECT_EQ(b->replica()->seq(), 4);
    EXPECT_EQ(titleOf(*b, "3"), "t3");

    // A session with a data key does not restore on the same answer: the round fails.
    auto sealed = session(ryx_sync::SyncDataKey(1, base::randomBytes(32)));
    server.failNext({"GET", "/entries", 410, R"({"error": {"code": "snapshot_required"}})"});
    EXPECT_EQ(failureOf(sealed->round()), "SyncHttpError(500 server_error: a snapshot of a sealed database)");
}

TEST_F(SessionTest, ASnapshotThatDisagreesWithItsHeaderIsRefused) {
    auto b = session();
    server.failNext({"GET", "/entries", 410, R"({"error": {"code": "snapshot_required"}})"});
    // Queued answers are matched by method and path, so the 410 goes to the log request and this
    // one to the snapshot request that follows. Its body says seq 9 and its header 8.
    server.failNext(
        {"GET", "/snapshot", 200, R"({"v": 2, "seq": 9, "state": {"models": {}}})", {{"ryx-sync-seq", "8"}}});
    EXPECT_EQ(failureOf(b->round()), "SyncHttpError(500 server_error: the snapshot says seq 9, the server 8)");

    auto c = session();
    // Holds one field stamped an hour (3,600,000 ms) ahead. Body and header agree on seq 3, so the
    // seq check passes and the stamp check is the one that refuses.
    std::string future = R"({"v": 2, "seq": 3, "state": {"models": {"task": {"1": {"f": {"a": [1, ")" +
                         ryx_sync::Hlc{ryx_sync::HlcClock::systemMillis() + 3'600'000, 0, "x"}.toString() +
                         R"("]}}}}}})";
    server.failNext({"GET", "/entries", 410, R"({"error": {"code": "snapshot_required"}})"});
    server.failNext({"GET", "/snapshot", 200, future, {{"ryx-sync-seq", "3"}}});
    std::string failure = failureOf(c->round());
    // The stamp is built from the current time, so only the fixed start of the message is
    // compared.
    EXPECT_NE(failure.find("the snapshot is not readable: a snapshot stamp from the future: "), std::string::npos)
        << failure;
}

TEST_F(SessionTest, RefusedPushesAreReissuedOnceAboveTheServersNumber) {
    auto a = session();
    write(*a, "1", "x");
    server.failNext(
        {"POST", "/entries", 409, R"({"error": {"code": "conflict", "reason": "stale_entry", "last_n": 40}})"});
    auto report = run(a->round());
    EXPECT_EQ(report.pushed, 1);
    // The server said its last number was 40, so the same change goes out again as 41.
    EXPECT_EQ(server.db("todo").log.at(0).entry.get("n").asInt(), 41);

    write(*a, "2", "y");
    // Two refusals in a row: the first leads to a reissue, the second ends the round. The error
    // ends in an empty message because these bodies carry none.
    server.failNext({"POST", "/entries", 409, R"({"error": {"code": "conflict", "reason": "stale_entry"}})"});
    server.failNext({"POST", "/entries", 409, R"({"error": {"code": "conflict", "reason": "stale_entry"}})"});
    EXPECT_EQ(failureOf(a->round()), "SyncHttpError(409 conflict: )");
    EXPECT_EQ(a->status(), ryx_sync::SyncStatus::error);
}

TEST_F(SessionTest, AnOversizedChangeFailsThePushAfterTheBatchesBeforeIt) {
    auto a = session();
    write(*a, "1", "small");
    // At 70000 characters this change is over the 65536 byte limit by itself, so splitting the
    // batch cannot help.
    write(*a, "2", std::string(70000, 'x'));
    std::string failure = failureOf(a->round());
    // Searching backwards from position 0 tests for a prefix, which leaves the exact byte count
    // open.
    EXPECT_EQ(failure.rfind("SyncHttpError(413 payload_too_large: one change is ", 0), 0u) << failure;
    EXPECT_NE(failure.find(" bytes, over 65536"), std::string::npos);
    // The small change was pushed before the failure and stays on the server, so a failed push may
    // be half done.
    EXPECT_EQ(server.db("todo").log.size(), 1u);
}

TEST_F(SessionTest, FollowsTheServerToANewEpoch) {
    auto a = session();
    write(*a, "1", "x");
    run(a->round());
    auto before = a->replica();
    server.newEpoch("todo");
    auto report = run(a->round());
    EXPECT_TRUE(report.newEpoch);
    // A new epoch brings a new replica object, so a pointer kept from before no longer refers to
    // the session's data. Callers have to ask the session again.
    EXPECT_NE(a->replica(), before);
    EXPECT_EQ(a->replica()->epoch(), 2);
    // The row belonged to the old epoch and is not carried over.
    EXPECT_EQ(titleOf(*a, "1"), "none");

    // An epoch that changes again within one pull is an error.
    server.failNext({"GET", "/entries", 200, R"({"epoch": 3, "entries": []})"});
    // The session is at epoch 2 here. The step to 3 is followed within the pull, and the step to 4
    // is the one refused.
    server.failNext({"GET", "/entries", 200, R"({"epoch": 4, "entries": []})"});
    EXPECT_EQ(failureOf(a->round()), "SyncHttpError(500 server_error: the epoch keeps changing)");
}

TEST_F(SessionTest, ReSignsInOnA401AndCarriesRetryAfter) {
    auto a = session();
    run(a->round());
    // The session still holds its old token, so its next request meets a 401 and it signs in again
    // within the same round. That makes two token requests in all.
    server.forgetTokens();
    run(a->round());
    EXPECT_EQ(a->status(), ryx_sync::SyncStatus::ok);
    EXPECT_EQ(server.requestCount("POST", "/token"), 2);

    // The body is plain text, not JSON, and becomes the error message as it stands.
    server.failNext({"GET", "/entries", 429, "slow down", {{"Retry-After", "120"}}});
    try {
        run(a->round());
        // Reached only if the round did not throw.
        ADD_FAILURE();
    } catch (const SyncHttpError& error) {
        EXPECT_EQ(error.status, 429);
        EXPECT_EQ(error.retryAfter, std::chrono::seconds(120));
        EXPECT_EQ(error.message, "slow down");
    }
}

TEST_F(SessionTest, OutOfOrderItemsAreNotedAndErasingBeginsANewEpoch) {
    auto a = session();
    run(a->round());
    // The replica is still at seq 0, so an entry with seq 0 does not move it on. As the page does
    // not claim that more follows, the round ends well with a note.
    server.failNext({"GET", "/entries", 200, R"({"epoch": 1, "entries": [{"seq": 0, "a": "x", "e": {}}]})"});
    auto report = run(a->round());
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0].rfind("the server sent an entry out of order: ", 0), 0u);

    write(*a, "1", "x");
    run(a->round());
    auto erased = run(a->erase());
    EXPECT_TRUE(erased.newEpoch);
    EXPECT_EQ(server.db("todo").epoch, 2);

    server.failNext({"POST", "/erase", 409, R"({"error": {"code": "conflict", "reason": "stale_epoch"}})"});
    run(a->erase()); // a stale epoch still runs the round
    EXPECT_EQ(a->status(), ryx_sync::SyncStatus::ok);
}

TEST_F(SessionTest, APageThatMovesNothingOnFailsThePullInsteadOfAskingAgain) {
    auto a = session();
    run(a->round());
    // The round above has already asked for the log, so the check below counts from here.
    const int asked = server.requestCount("GET", "/entries");
    // Were the pull to ask again, these answers would run out and the real log would end it well.
    for (int i = 0; i < 50; ++i)
        server.failNext(
            {"GET", "/entries", 200, R"({"epoch": 1, "more": true, "entries": [{"seq": 0, "a": "x", "e": {}}]})"});
    EXPECT_EQ(failureOf(a->pull()),
              "SyncHttpError(500 server_error: the log page after 0 says more entries follow but moves nothing on)");
    // One request more, not two: the pull gave up on the first page that claimed more without
    // advancing.
    EXPECT_EQ(server.requestCount("GET", "/entries"), asked + 1);
    EXPECT_EQ(a->status(), ryx_sync::SyncStatus::error);
    // One of the 50 answers was used; the other 49 would otherwise be served to the rounds below.
    server.clearFailures();

    // A page that is no JSON object is an error, not an empty page that ends the pull caught up.
    struct Broken {
        std::string body;
        std::string failure;
    };
    // Each body arrives with status 200, so the check of its shape has to catch it.
    const Broken broken[] = {
        {"<html>down</html>", "the log page is not a JSON object but no JSON"},
        {"", "the log page is not a JSON object but no JSON"},
        {"null", "the log page is not a JSON object but null"},
        {"[]", "the log page is not a JSON object but a list"},
        {"7", "the log page is not a JSON object but a single value"},
        {R"({"epoch": 1, "entries": {"seq": 1}})", "the log page's entries are not a list"},
    };
    for (const Broken& page : broken) {
        server.failNext({"GET", "/entries", 200, page.body});
        EXPECT_EQ(failureOf(a->round()), "SyncHttpError(500 server_error: " + page.failure + ")") << page.body;
        EXPECT_EQ(a->status(), ryx_sync::SyncStatus::error) << page.body;
    }
    // A page without entries is an empty page.
    server.failNext({"GET", "/entries", 200, R"({"epoch": 1})"});
    run(a->round());
    EXPECT_EQ(a->status(), ryx_sync::SyncStatus::ok);
}

TEST_F(SessionTest, AnEntryStampedFarAheadIsRefusedAndNoServerRaisesTheBoundPastItsCeiling) {
    // 3650 days are 315,360,000 s. In milliseconds that no longer fits 32 bits, hence the LL.
    const std::int64_t tenYears = 10LL * 365 * 24 * 3600 * 1000;
    auto key = ryx_sync::SyncInstallKey::generate();
    // This replica reads a time source ten years ahead, so what it writes before its first round
    // carries such a stamp.
    auto ahead = std::make_shared<Replica>(key.installId(), ReplicaSchema{}, 1,
                                           [=] { return ryx_sync::HlcClock::systemMillis() + tenYears; });
    auto b = std::make_shared<SyncSession>("com.example.todo", std::nullopt, server.baseUrl(), std::nullopt, "todo",
                                           key, false, ahead);
    write(*b, "1", "from the future"); // stamped before the server's time corrects b's clock
    run(b->round());
    EXPECT_EQ(titleOf(*b, "1"), "from the future"); // its own entry: it gave out that stamp itself

    // Each call pulls with a new install, so the entry is met afresh under the limits the server
    // has at that moment.
    auto refusedBy = [&](std::int64_t boundSeconds) {
        auto a = session();
        auto report = run(a->round());
        EXPECT_EQ(titleOf(*a, "1"), "none");
        EXPECT_EQ(report.pulled, 0);
        EXPECT_EQ(report.skipped, 1);
        const ryx_sync::Hlc& last = a->replica()->clock().last();
        // The refused stamp must not have pulled the local clock along, or this install would
        // stamp its own writes years ahead.
        EXPECT_LT(last.millis, ryx_sync::HlcClock::systemMillis() + 300'000) << last.toString();
        EXPECT_EQ(a->replica()->clock().maxDriftMillis(), boundSeconds * 1000);
        EXPECT_FALSE(report.notes.empty());
        // The refusal is the last note, as a note about the server's bound comes before it.
        const std::string& note = report.notes.back();
        // Only the first digits are compared because time passes between writing and pulling:
        // 315360000 and 315359998 both start with 3153.
        EXPECT_EQ(note.rfind("an entry by " + b->installId() + " is stamped 3153", 0), 0u) << note;
        EXPECT_NE(note.find(" s ahead of this device's clock, more than the " + std::to_string(boundSeconds) +
                            " s a clock follows: it is refused, not merged"),
                  std::string::npos)
            << note;
        return report.notes;
    };
    EXPECT_EQ(refusedBy(300).size(), 1u);
    // The server's own skew is the bound, up to the ceiling.
    server.limits["stamp_skew_seconds"] = 60;
    EXPECT_EQ(refusedBy(60).size(), 1u);
    // A server asking for ten years is refused: the bound stays the default, and the round says so.
    server.limits["stamp_skew_seconds"] = tenYears / 1000;
    auto notes = refusedBy(300);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "the server lets stamps run 315360000 s ahead, more than the 3600 s this install allows: it "
                        "keeps the 300 s bound");
}

TEST_F(SessionTest, AnUnreachableServerLeavesTheRoundOffline) {
    std::string base;
    {
        // The server lives only in this block, so its address is a real one on which nobody
        // listens any more.
        SyncTestServer gone;
        base = gone.baseUrl();
    }
    auto key = ryx_sync::SyncInstallKey::generate();
    auto s = std::make_shared<SyncSession>("app", std::nullopt, base, std::nullopt, "todo", key, false,
                                           std::make_shared<Replica>(key.installId(), ReplicaSchema{}));
    // An unreachable server does not throw: the round returns a report and the status tells of it.
    auto report = run(s->round());
    EXPECT_EQ(s->status(), ryx_sync::SyncStatus::offline);
    EXPECT_EQ(report.pulled, 0);
}

TEST_F(SessionTest, TheLiveLoopReconnectsAndBacksOff) {
    auto a = session();
    run(a->round());
    int opened = 0, unsupported = 0;
    std::vector<std::int64_t> heads;
    auto events = a->listen(
        [&](const std::string& name, const base::Value& data) {
            if (name == "head") heads.push_back(data.get("head").asInt());
        },
        [&] { ++opened; }, [&] { ++unsupported; });
    ryx_sync::testing::turnUntil(clock, [&] { return opened == 1; });
    // The first wait covers the client's callback, this one the server's count; dropping streams
    // later needs both sides connected.
    ryx_sync::testing::turnUntil(clock, [&] { return server.openStreams() == 1; });
    EXPECT_TRUE(events->live());

    auto b = session();
    write(*b, "1", "x");
    // The push by b moves the head to 1, and a hears of it over its stream without running a
    // round.
    run(b->round());
    ryx_sync::testing::turnUntil(clock, [&] { return !heads.empty(); });
    EXPECT_EQ(heads.back(), 1);

    // A stream that ends within a second of opening waits the back-off (1 s x 1.0 with this jitter).
    server.dropStreams();
    ryx_sync::testing::turnUntil(clock, [&] { return !events->live(); });
    // The back-off timer has to be set before time moves; otherwise the 999 ms would pass before
    // the wait had begun.
    ryx_sync::testing::turnUntil(clock, [&] { return clock.pendingCount() > 0; });
    EXPECT_EQ(opened, 1);
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(opened, 1);
    clock.advance(std::chrono::milliseconds(1));
    ryx_sync::testing::turnUntil(clock, [&] { return opened == 2; });

    // A stream that lived longer reconnects at once.
    clock.advance(std::chrono::seconds(5));
    server.dropStreams();
    ryx_sync::testing::turnUntil(clock, [&] { return opened == 3; });

    events->stop();
    EXPECT_FALSE(events->live());
    std::size_t seen = heads.size();
    server.notifyHead("todo");
    int turns = 0;
    // That nothing arrives cannot be waited for, so the loop is turned until this condition has
    // been asked 51 times, which gives a stray notice the chance to show up.
    ryx_sync::testing::turnUntil(clock, [&] { return ++turns > 50; });
    EXPECT_EQ(heads.size(), seen);
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(unsupported, 0);
}

TEST_F(SessionTest, TheLiveLoopWaitsTheBackOffAfterA401RightAfterSignIn) {
    auto a = session(); // no token yet: the loop signs in first
    server.failNext({"GET", "/events", 401, R"({"error": {"code": "unauthorized"}})"});
    int opened = 0;
    auto events = a->listen(
        nullptr, [&] { ++opened; }, nullptr);
    // Waits for the refused request and for the timer it leads to, so that the advance below
    // counts from the start of the wait.
    ryx_sync::testing::turnUntil(
        clock, [&] { return server.requestCount("GET", "/events") == 1 && clock.pendingCount() > 0; });
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(server.requestCount("GET", "/events"), 1);
    clock.advance(std::chrono::milliseconds(1));
    ryx_sync::testing::turnUntil(clock, [&] { return opened == 1; });

    // With a token from before, a 401 drops it and the loop signs in again at once.
    auto b = session();
    run(b->round());
    server.failNext({"GET", "/events", 401, R"({"error": {"code": "unauthorized"}})"});
    int bOpened = 0;
    auto bEvents = b->listen(
        nullptr, [&] { ++bOpened; }, nullptr);
    ryx_sync::testing::turnUntil(clock, [&] { return bOpened == 1; });
    // Two requests each: a was refused and came back after the wait, b was refused and came back
    // at once.
    EXPECT_EQ(server.requestCount("GET", "/events"), 4);

    // Failures in a row wait 1, 2 and 4 s (jitter fixed at the middle).
    auto c = session();
    run(c->round());
    for (int i = 0; i < 3; ++i) server.failNext({"GET", "/events", 500, "down"});
    int cOpened = 0;
    auto cEvents = c->listen(
        nullptr, [&] { ++cOpened; }, nullptr);
    // Taken before the loop turns again, so the first request of c is not yet counted.
    int asked = server.requestCount("GET", "/events");
    // Each pass lets one request fail, checks that nothing is sent up to the last millisecond,
    // then ends the wait. The third pass leads to the request that succeeds.
    for (int wait : {1000, 2000, 4000}) {
        ryx_sync::testing::turnUntil(clock, [&] { return server.requestCount("GET", "/events") == asked + 1; });
        ++asked;
        ryx_sync::testing::turnUntil(clock, [&] { return clock.pendingCount() > 0; });
        clock.advance(std::chrono::milliseconds(wait - 1));
        EXPECT_EQ(server.requestCount("GET", "/events"), asked) << wait;
        clock.advance(std::chrono::milliseconds(1));
    }
    ryx_sync::testing::turnUntil(clock, [&] { return cOpened == 1; });
    // The callbacks refer to local counters, so the loops are stopped before the test returns.
    for (auto* e : {events.get(), bEvents.get(), cEvents.get()}) e->stop();
}

TEST_F(SessionTest, AServerWithoutLiveNoticesIsToldOnce) {
    // Here the server does not list the feature; in the second half it lists it but answers 404.
    // Both end in the same callback.
    server.features.erase("events");
    auto a = session();
    int unsupported = 0;
    auto events = a->listen(nullptr, nullptr, [&] { ++unsupported; });
    ryx_sync::testing::turnUntil(clock, [&] { return unsupported == 1; });

    server.features.insert("events");
    auto b = session();
    run(b->round());
    server.failNext({"GET", "/events", 404, "no"});
    int told = 0;
    auto other = b->listen(nullptr, nullptr, [&] { ++told; });
    ryx_sync::testing::turnUntil(clock, [&] { return told == 1; });
    EXPECT_FALSE(other->live());
}

} // namespace
