#include "ryx_sync/src/sync_protocol.h"

#include "base/crypto.h"
#include "ryx_sync/src/sync_event_reader.h"

#include <gtest/gtest.h>

namespace {

using ryx_sync::SyncDiscovery;

TEST(SyncBaseFor, TakesHttpsAddressesAndLoopbackHttpOnlyWhereAllowed) {
    struct Case {
        const char* setting;
        std::optional<std::string> base;
    };
    for (const Case& c : std::initializer_list<Case>{
             {" off ", std::nullopt},
             {"", std::nullopt},
             {"on", ryx_sync::hostedSyncBase()},
             {"https://user:pw@Sync.Example.org:8443/base/?q=1#f", "https://sync.example.org:8443/base"},
             {"https://sync.example.org", "https://sync.example.org"},
             {"http://sync.example.org/x", std::nullopt},
             {"ftp://sync.example.org", std::nullopt},
             {"https:///path", std::nullopt},
             {"https://host:port/", std::nullopt},
             {"sync.example.org", std::nullopt},
         })
        EXPECT_EQ(ryx_sync::syncBaseFor(c.setting, {.loopbackHttp = true}), c.base) << c.setting;
    EXPECT_TRUE(ryx_sync::hostedSyncBase().ends_with("/sync/v2"));

    // Plain http reaches a loopback host only where the rules allow it.
    const ryx_sync::SyncAddressRules loopback{.loopbackHttp = true};
    EXPECT_EQ(ryx_sync::syncBaseFor("http://127.0.0.1:4000/", loopback), "http://127.0.0.1:4000");
    EXPECT_EQ(ryx_sync::syncBaseFor("http://localhost/s", loopback), "http://localhost/s");
    EXPECT_EQ(ryx_sync::syncBaseFor("http://[::1]:9/", loopback), "http://[::1]:9");
    EXPECT_EQ(ryx_sync::syncBaseFor("http://127.0.0.1:4000/", {}), std::nullopt);
    EXPECT_EQ(ryx_sync::syncBaseFor("http://10.0.0.1:4000/", loopback), std::nullopt);
#ifndef CORVANE_SYNC_LOOPBACK_HTTP
    // This build keeps its assertions, as a default release build does; that allows no plain http.
    EXPECT_EQ(ryx_sync::syncBaseFor("http://127.0.0.1:4000/"), std::nullopt);
#endif
    {
        auto allowed = ryx_sync::SyncAddressRules::current().scoped(loopback);
        EXPECT_EQ(ryx_sync::syncBaseFor("http://127.0.0.1:4000/"), "http://127.0.0.1:4000");
    }
}

TEST(SyncHttpError, ReadsErrorObjectsPlainBodiesAndRetryAfter) {
    const std::int64_t now = 1'700'000'000'000;
    auto plain = ryx_sync::syncErrorFrom(502, "Bad Gateway", std::nullopt, now);
    EXPECT_EQ(plain.status, 502);
    EXPECT_EQ(plain.code, "server_error");
    EXPECT_EQ(plain.message, "Bad Gateway");
    EXPECT_EQ(plain.error.size(), 0u);
    EXPECT_STREQ(plain.what(), "SyncHttpError(502 server_error: Bad Gateway)");

    auto object = ryx_sync::syncErrorFrom(
        409, R"({"error": {"code": "conflict", "message": "no", "reason": "stale_entry", "last_n": 40}})", "120", now);
    EXPECT_EQ(object.code, "conflict");
    EXPECT_EQ(object.reason(), "stale_entry");
    EXPECT_EQ(object.error.get("last_n").asInt(), 40);
    EXPECT_EQ(object.retryAfter, std::chrono::seconds(120));

    using ryx_sync::parseRetryAfter;
    EXPECT_EQ(parseRetryAfter("-5", now), std::chrono::seconds(0));
    EXPECT_EQ(parseRetryAfter(" ", now), std::nullopt);
    EXPECT_EQ(parseRetryAfter(std::nullopt, now), std::nullopt);
    EXPECT_EQ(parseRetryAfter("soon", now), std::nullopt);
    auto date = ryx_sync::parseHttpDate("Tue, 14 Nov 2023 22:13:30 GMT");
    ASSERT_TRUE(date);
    EXPECT_EQ(parseRetryAfter("Tue, 14 Nov 2023 22:13:30 GMT", *date - 10'000), std::chrono::seconds(10));
    EXPECT_EQ(parseRetryAfter("Tue, 14 Nov 2023 22:13:30 GMT", *date + 10'000), std::chrono::seconds(0));
    EXPECT_EQ(ryx_sync::parseHttpDate("Tuesday, 14-Nov-23 22:13:30 GMT"), date);
    EXPECT_EQ(ryx_sync::parseHttpDate("Tue Nov 14 22:13:30 2023"), date);
}

TEST(SyncDiscovery, ReadsOnlyRyxSyncAnswersAndBoundsThePoll) {
    auto discovery = SyncDiscovery::fromAnswer(
        200, R"({"protocol": "ryx-sync", "features": ["events", 5], "limits": {"poll_seconds": 3, "x": "y",
                 "snapshot_every": 250}})");
    EXPECT_TRUE(discovery.events());
    EXPECT_EQ(discovery.features.count("5"), 1u);
    EXPECT_EQ(discovery.limits.count("x"), 0u);
    EXPECT_EQ(discovery.poll(), std::chrono::seconds(10));
    EXPECT_EQ(discovery.withPoll(900).poll(), std::chrono::seconds(300));
    EXPECT_EQ(discovery.withPoll(45).poll(), std::chrono::seconds(45));
    EXPECT_EQ(discovery.limit("snapshot_every"), 250);
    EXPECT_EQ(discovery.limit("stamp_skew_seconds"), 300);

    for (auto [status, body] : std::initializer_list<std::pair<int, const char*>>{
             {200, R"({"protocol": "other", "features": ["events"]})"}, {200, "[1]"}, {404, "{}"}, {200, "x"}}) {
        auto empty = SyncDiscovery::fromAnswer(status, body);
        EXPECT_FALSE(empty.events());
        EXPECT_EQ(empty.poll(), std::chrono::seconds(30));
    }
    // A server naming a snapshot period of 0 or below gets the built-in one.
    EXPECT_EQ(
        SyncDiscovery::fromAnswer(200, R"({"protocol":"ryx-sync","limits":{"snapshot_every":0}})").snapshotEvery(),
        1000);
    EXPECT_EQ(
        SyncDiscovery::fromAnswer(200, R"({"protocol":"ryx-sync","limits":{"snapshot_every":-4}})").snapshotEvery(),
        1000);
}

TEST(SyncInstallKey, NamesAndSignsForTheInstall) {
    auto key = ryx_sync::SyncInstallKey::generate();
    EXPECT_EQ(key.installId().size(), 22u);
    EXPECT_EQ(key.signKey().size(), 43u);
    std::string message = ryx_sync::syncTokenMessage("app", key.installId(), "challenge");
    EXPECT_EQ(message, "ryx-sync/2 token\napp\n" + key.installId() + "\nchallenge");
    std::string signature = key.sign(message);
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_TRUE(base::ed25519Verify(*base::unb64u(key.signKey()), message, *base::unb64u(signature)));
    auto again = ryx_sync::SyncInstallKey::fromSeed(key.seed());
    EXPECT_EQ(again.installId(), key.installId());
    EXPECT_EQ(base::unb64u(key.installId())->size(), 16u); // 22 characters: "==" added before decoding
}

TEST(SyncEventReader, DeliversNamedDataLinesAndDropsOverlongLines) {
    std::vector<std::string> seen;
    ryx_sync::SyncEventReader reader([&](const std::string& name, const base::Value& data) {
        seen.push_back(name + " " + std::to_string(data.get("head").asInt()) + "/" + std::to_string(data.size()));
    });
    reader.feed("event: head\ndata: {\"head\": 12, \"epoch\": 1}\n\n");
    reader.feed("data: {\"head\": 1}\n"); // no name: ignored
    reader.feed("event:x\r\ndata: not json\r");
    reader.feed("\n: a comment\nid: 4\nretry: 5\ndata: {\"he");
    reader.feed("ad\": 3}\n\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"head 12/2", "x 0/0", "x 3/1"}));

    seen.clear();
    reader.feed("event: head\ndata: ");
    reader.feed(std::string(ryx_sync::SyncEventReader::kMaxLineBytes, ' '));
    reader.feed(std::string(1000, ' ') + "{\"head\": 9}\ndata: {\"head\": 10}\n");
    EXPECT_EQ(reader.droppedLines(), 1u);
    EXPECT_EQ(seen, std::vector<std::string>{"head 10/1"});

    reader.feed("data: {\"head\": 11}");
    reader.finish();
    EXPECT_EQ(seen.back(), "head 11/1");
}

} // namespace
