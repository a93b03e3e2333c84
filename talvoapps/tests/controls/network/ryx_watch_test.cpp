#include "talvoapps/src/controls/network/ryx_watch.h"

#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/assembly/network_test_support.h"

#include "base/clock.h"
#include "base/loop.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using std::chrono::milliseconds;

class RyxWatchTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        server127.route("/version", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            ++polls;
            if (!etag.empty()) {
                response.headers.add("ETag", etag);
                if (request.headers.get("if-none-match") == etag) {
                    response.status = 304;
                    return;
                }
            }
            if (!pace.empty()) response.headers.add("talvo-watch-interval", pace);
            response.body = version;
        });
        RyxWatch::reloadCurrent().set([this]() -> base::Task<void> {
            ++reloads;
            co_return;
        });
    }
    void TearDown() override {
        RyxWatch::instance().reset();
        NetworkTest::TearDown();
    }

    /// Lets the loopback exchange of the polls asked for so far finish.
    void settle(int expectedPolls) {
        EXPECT_TRUE(base::Loop::runUntil([&] { return polls >= expectedPolls && !busy(); }, 5000))
            << "polls: " << polls;
    }
    static bool busy() { return base::spawnedCount() > 0; }

    void watch(std::optional<std::string> interval = std::nullopt) {
        RyxWatch::instance().noticeHeader("/version", url127("/app/page"), std::move(interval));
    }

    base::FakeClock clock;
    base::ClockOverride useFake{clock};
    std::string version = "v1";
    std::string etag;
    std::string pace;
    int polls = 0;
    int reloads = 0;
};

TEST_F(RyxWatchTest, ReadsIntervals) {
    struct Case {
        std::optional<std::string> text;
        std::optional<milliseconds> pace;
    };
    for (const Case& c : {
             Case{"0.5", milliseconds(500)},
             Case{" 10 ", milliseconds(10000)},
             Case{"0", milliseconds(0)},
             Case{"0.01", milliseconds(100)},
             Case{"-1", std::nullopt},
             Case{"abc", std::nullopt},
             Case{"NaN", std::nullopt},
             Case{"inf", std::nullopt},
             Case{"", std::nullopt},
             Case{std::nullopt, std::nullopt},
         }) {
        EXPECT_EQ(RyxWatch::parsePace(c.text), c.pace) << c.text.value_or("(none)");
    }
}

TEST_F(RyxWatchTest, PollsTheNamedAddressAndReloadsOnAChange) {
    watch();
    EXPECT_EQ(RyxWatch::instance().url(), url127("/version"));
    EXPECT_EQ(RyxWatch::instance().every(), milliseconds(2000));
    settle(1);
    EXPECT_EQ(reloads, 0); // the first answer is the baseline
    clock.advance(milliseconds(2000));
    settle(2);
    EXPECT_EQ(reloads, 0); // the same body
    version = "v2";
    clock.advance(milliseconds(2000));
    settle(3);
    EXPECT_EQ(reloads, 1);
}

TEST_F(RyxWatchTest, FollowsEntityTags) {
    etag = "\"a\"";
    watch();
    settle(1);
    clock.advance(milliseconds(2000));
    settle(2);
    EXPECT_EQ(seen.size(), 0u); // the watch route records nothing else
    EXPECT_EQ(reloads, 0);      // 304
    etag = "\"b\"";
    clock.advance(milliseconds(2000));
    settle(3);
    EXPECT_EQ(reloads, 1);
}

TEST_F(RyxWatchTest, TheServerMovesAndStopsTheTimer) {
    watch("0.5");
    EXPECT_EQ(RyxWatch::instance().every(), milliseconds(500));
    settle(1);
    clock.advance(milliseconds(500));
    settle(2);

    pace = "10";
    clock.advance(milliseconds(500));
    settle(3);
    EXPECT_EQ(RyxWatch::instance().every(), milliseconds(10000));
    clock.advance(milliseconds(9000));
    base::Loop::runPending();
    EXPECT_EQ(polls, 3); // moved without polling at once
    clock.advance(milliseconds(1000));
    settle(4);

    watch("0");
    EXPECT_FALSE(RyxWatch::instance().polling());
}

TEST_F(RyxWatchTest, PausesInTheBackgroundAndStopsWhenTheHostSwitchesApps) {
    watch();
    settle(1);
    RyxWatch::instance().didChangeAppLifecycleState(RyxAppLifecycle::paused);
    EXPECT_FALSE(RyxWatch::instance().polling());
    clock.advance(milliseconds(10000));
    base::Loop::runPending();
    EXPECT_EQ(polls, 1);
    RyxWatch::instance().didChangeAppLifecycleState(RyxAppLifecycle::resumed);
    settle(2); // at once

    NetworkManager::setBaseUrl(urlLocalhost("/"));
    EXPECT_EQ(RyxWatch::instance().url(), std::nullopt);
    EXPECT_FALSE(RyxWatch::instance().polling());
    watch();
    settle(3);
    NetworkManager::runFromFiles(folder.string());
    EXPECT_FALSE(RyxWatch::instance().polling());
    clock.advance(milliseconds(10000));
    base::Loop::runPending();
    EXPECT_EQ(polls, 3);
}

TEST_F(RyxWatchTest, APageAnswerStartsTheWatch) {
    server127.route("/app/watched", [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        response.headers.add("talvo-watch", "/version");
        response.headers.add("talvo-watch-interval", "3");
        response.body = "<text>page</text>";
    });
    NetworkManager::baseUrl = url127("/app/");
    base::spawn(NetworkManager::get("watched"), "get");
    settle(1);
    EXPECT_EQ(RyxWatch::instance().url(), url127("/version"));
    EXPECT_EQ(RyxWatch::instance().every(), milliseconds(3000));
}

} // namespace
} // namespace talvoapps
