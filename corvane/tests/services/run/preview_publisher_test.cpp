// The preview publisher against a loopback fake of the family's service (127.0.0.1) on a fake
// clock: bursts of saves, saves during an upload, the answers' texts, pairing and unticking it,
// the flag file, a 401 that unlinks, the token's transport check and a dropped upload.

#include "corvane/services/run/preview_publisher.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "talvo_core/src/preview/preview_account.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/tests/tools/raw_loopback_server.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The account's limits as the fake service gives them by default. `home.ryx` fits all three (a few
// dozen bytes, one file, extension `ryx`), so a publish in these tests is not stopped by a limit.
// The raw server of the last test sends the same text.
constexpr const char* kMe = R"({"limits":{"max_bytes":1000000,"max_files":50,"extensions":["ryx","png"]}})";

// Each test gets its own folder, token store, clock and loopback service. A test steers the
// service through `answers` and `during`, runs a publisher from `make()`, then reads back
// `requests` and the publisher's state. The publisher is handed a plain pointer to `store`, so it
// has to stay a local of the test and end before the fixture does.
class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("app/home.ryx", "<app><screen><text>Hi</text></screen></app>");
        // For each request the order is: record it, run its hook, then pick the answer. A hook
        // therefore runs while the publisher still waits for that answer, which is how the tests
        // place a save or an untick in the middle of an upload. A hook also sees its own request
        // already counted.
        server.route("/api/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            const std::string key = request.method + " " + request.path;
            requests.push_back(key);
            response.contentType = "application/json";
            if (auto hook = during.find(key); hook != during.end()) hook->second();
            auto scripted = answers.find(key);
            if (scripted != answers.end() && !scripted->second.empty()) {
                std::tie(response.status, response.body) = scripted->second.front();
                // Answers are used up from the front, but the last one stays and repeats. A single
                // scripted `waiting` thus serves any number of polls, and a single error meets
                // every retry.
                if (scripted->second.size() > 1) scripted->second.erase(scripted->second.begin());
                return;
            }
            // Without a script the service accepts a publish: the check reports no missing files,
            // and uploads are numbered 1, 2, 3 as they arrive. A scripted upload answer returns
            // earlier and uses up no number. A path that is not named here gives 404, so the
            // pairing, device and app list calls must be scripted by the test.
            if (key == "GET /api/cli/me") response.body = kMe;
            else if (key == "POST /api/preview/apps/shop/versions/check") response.body = R"({"missing":[]})";
            else if (key == "POST /api/preview/apps/shop/versions")
                response.body = R"({"number":)" + std::to_string(++versions) + "}";
            else response.status = 404;
        });
        // Port 0 lets the system pick a free port, so `server.baseUrl()` is useful only from here
        // on.
        ASSERT_TRUE(server.listen(0).ok());
    }

    // An empty `site` means the fixture's own server. The flag file and the token are not prepared
    // here: a test that needs them calls `writeFlag` and `link` itself. The request paths scripted
    // in the tests contain `shop`, which goes with the name given here and not with the folder
    // `app`, so change them together.
    std::unique_ptr<PreviewPublisher> make(std::string site = {}) {
        return std::make_unique<PreviewPublisher>(PreviewPublisher::Args{
            .dir = folder / "app",
            .name = "Shop",
            .entry = "home.ryx",
            .flagPath = folder / "state/preview.json",
            .store = &store,
            .site = site.empty() ? server.baseUrl() : site,
            .home = folder / "home",
            .hostName = "test-box",
            .timeoutMs = 0, // the fake clock would end every wait at once; loopback answers come quickly
        });
    }
    // Puts a token straight into the store, so a test about publishing need not go through pairing
    // first.
    void link() { base::runTask(talvo_core::PreviewAccount(store).save("tok-1")); }
    // Reads through a new account object over the same store, so the tests see what was really
    // saved or removed and not something the publisher remembers.
    std::optional<std::string> storedToken() { return base::runTask(talvo_core::PreviewAccount(store).token()); }
    void writeFlag(const std::string& json) { folder.write("state/preview.json", json); }
    // Compares the whole key, so an upload to `versions` is not mixed up with the `versions/check`
    // request before it.
    int count(const std::string& key) const {
        return static_cast<int>(std::count(requests.begin(), requests.end(), key));
    }
    // Counts upload requests that arrived, whatever they were answered.
    int uploads() const { return count("POST /api/preview/apps/shop/versions"); }
    // Moving the fake clock makes a delayed publish due, but its requests still need the loop to
    // turn. This turns it until the publisher is idle and fails if that takes too long. A fatal
    // assertion in a helper leaves only the helper, so the calling test carries on to its own
    // checks.
    void settle(PreviewPublisher& publisher) {
        ASSERT_TRUE(base::Loop::runUntil([&] { return !publisher.running(); }, 10000));
    }

    // Declared before `useClock`, which refers to it: members are destroyed in reverse order, so
    // the override ends while the clock still exists.
    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    talvo_core::testing::TempFolder folder;
    talvo_core::FileSecretStore store{folder / "credentials.json"};
    base::HttpServer server;
    std::vector<std::string> requests;
    std::map<std::string, std::vector<std::pair<int, std::string>>> answers;
    std::map<std::string, std::function<void()>> during;
    int versions = 0;
};

// The saves fall at 0, 4, ... 36 ms and the loop leaves the clock at 40. Each save restarts the 50
// ms wait, so the upload is due at 36 + 50 = 86 ms. Advancing by 45 reaches 85, one short of it,
// and the last millisecond sets it off.
TEST_F(PublisherTest, TenSavesWithin40MsGiveOneUploadFiftyMsAfterTheLast) {
    link();
    writeFlag(R"({"publish": true})");
    auto publisher = make();
    ASSERT_TRUE(publisher->enabled());
    for (int i = 0; i < 10; ++i) {
        publisher->saved();
        clock.advance(4ms);
    }
    clock.advance(45ms);
    EXPECT_EQ(uploads(), 0);
    clock.advance(1ms);
    settle(*publisher);
    EXPECT_EQ(uploads(), 1);
    EXPECT_EQ(publisher->state(), PublishState::published);
    EXPECT_EQ(publisher->message(), "Published: version 1 (Talvo Apps → My Apps)");
    // The limits are asked once and kept.
    publisher->saved();
    clock.advance(50ms);
    settle(*publisher);
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(count("GET /api/cli/me"), 1);
}

// Each of the three saves is followed by 60 ms, more than the 50 ms wait, so each comes due while
// the first upload is still unanswered. They must merge into one follow-up, and `publishNow`
// returns only after that one too, which is why the message already names version 2.
TEST_F(PublisherTest, ASaveDuringAnUploadGivesExactlyOneMoreAndUntickingGivesNone) {
    link();
    writeFlag(R"({"publish": true})");
    auto publisher = make();
    int saves = 0;
    during["POST /api/preview/apps/shop/versions"] = [&] {
        // The follow-up upload calls this hook as well. Without the guard it would save again and
        // each upload would ask for another.
        if (saves++ > 0) return;
        for (int i = 0; i < 3; ++i) {
            publisher->saved();
            clock.advance(60ms);
        }
    };
    base::runTask(publisher->publishNow());
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(publisher->message(), "Published: version 2 (Talvo Apps → My Apps)");

    during["POST /api/preview/apps/shop/versions"] = [&] {
        publisher->saved();
        clock.advance(60ms);
        // Spawned and not waited for, because the hook has to return before the upload it
        // interrupts can get its answer. That third upload still counts, since it had already
        // arrived, but the save made just before is dropped with the untick.
        base::spawn(publisher->setEnabled(false), "untick");
    };
    base::runTask(publisher->publishNow());
    EXPECT_EQ(uploads(), 3);
    EXPECT_FALSE(publisher->enabled());
    EXPECT_EQ(base::readFile(folder / "state/preview.json").value(), R"({"publish":false})");
}

// An answer without a number still counts as published, with `?` in its place. A service error
// becomes its message and hint joined by a space. A body that is not a JSON object is taken as a
// wrong address, even with status 200: the sentence opens with the bare host and later gives the
// full base address with its port.
TEST_F(PublisherTest, TheAnswersBecomeOneSentence) {
    link();
    writeFlag(R"({"publish": true})");
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"no number", 200, "{}", "Published: version ? (Talvo Apps → My Apps)"},
        {"a service error with a hint", 403,
         R"({"error":{"code":"quota","message":"Too many apps.","hint":"Remove one."}})", "Too many apps. Remove one."},
        {"not an object", 200, "[]",
         "127.0.0.1 did not answer like the talvoapps.com API. Is " + server.baseUrl() +
             " the right address (TALVO_SITE)?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        answers["POST /api/preview/apps/shop/versions"] = {{row.status, row.body}};
        auto publisher = make();
        base::runTask(publisher->publishNow());
        EXPECT_EQ(publisher->message(), row.message);
    }
}

// A service that cannot be reached is named once, whether linking or publishing meets it.
TEST_F(PublisherTest, AnUnreachableServiceIsSaidOnce) {
    // Listening and closing again yields an address whose port was just free, so a connection to
    // it should be refused at once.
    base::HttpServer closed;
    ASSERT_TRUE(closed.listen(0).ok());
    const std::string site = closed.baseUrl();
    closed.close();
    // True when the phrase occurs exactly once. It guards against one layer wrapping the text of
    // another that already says it.
    auto once = [](const std::string& message) {
        const std::size_t first = message.find("Could not reach ");
        return first != std::string::npos && message.find("Could not reach ", first + 1) == std::string::npos;
    };
    // No token is stored yet, so ticking goes into pairing. The second half stores one and meets
    // the same closed port by way of publishing.
    auto pairing = make(site);
    base::runTask(pairing->setEnabled(true));
    EXPECT_TRUE(once(pairing->message())) << pairing->message();

    link();
    writeFlag(R"({"publish": true})");
    auto publishing = make(site);
    base::runTask(publishing->publishNow());
    EXPECT_EQ(publishing->state(), PublishState::failed);
    EXPECT_TRUE(once(publishing->message())) << publishing->message();
}

// The 401 comes from the check, before any upload. The service's own text `No.` is replaced by the
// sentence about unlinking, and the token leaves the store. The second `publishNow` then finds no
// token and gives the other message, which shows that the unlinking lasts beyond the failed call.
TEST_F(PublisherTest, A401ForgetsTheTokenSoTheNextTickPairsAgain) {
    link();
    writeFlag(R"({"publish": true})");
    answers["POST /api/preview/apps/shop/versions/check"] = {
        {401, R"({"error":{"code":"unauthorized","message":"No."}})"}};
    auto publisher = make();
    base::runTask(publisher->publishNow());
    EXPECT_EQ(publisher->state(), PublishState::failed);
    EXPECT_EQ(publisher->message(), "This computer was unlinked: tick it again to link your phone.");
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(base::runTask(publisher->isLinked()));
    base::runTask(publisher->publishNow());
    EXPECT_EQ(publisher->message(), "Not linked to a phone yet.");
}

// The `text` element is never closed. The comparison starts in the middle of the message and stops
// before the line number, so it fixes the wording and the file name but not how the problems are
// counted or located.
TEST_F(PublisherTest, MarkupErrorsNameTheFirstProblemAndSendNothing) {
    link();
    writeFlag(R"({"publish": true})");
    folder.write("app/home.ryx", "<app><screen><text>Hi</screen>");
    auto publisher = make();
    base::runTask(publisher->publishNow());
    EXPECT_EQ(publisher->state(), PublishState::failed);
    EXPECT_NE(
        publisher->message().find("in the app: not published. The phone keeps the version it has. home.ryx, line "),
        std::string::npos)
        << publisher->message();
    EXPECT_EQ(uploads(), 0);
}

// The service would answer `waiting` for ever, so the untick sent during the first poll is what
// ends the pairing. Exactly one status request proves that polling stopped. The result is `off`
// with an empty message, because the user's own choice is not reported as a failure.
TEST_F(PublisherTest, UntickingDuringPairingEndsItOffWithoutAFailure) {
    answers["POST /api/pair/start"] = {{200, R"({"pairing_code":"AB-12","qr":"talvo:AB12","mac_secret":"m1"})"}};
    answers["POST /api/pair/status"] = {{200, R"({"state":"waiting"})"}};
    auto publisher = make();
    std::optional<std::string> shownCode;
    // The code is gone again once pairing ends, so the listener copies it while it is shown. The
    // handle has to stay in scope for the whole run to keep the listener attached.
    base::ListenerHandle listening(*publisher, [&] {
        if (publisher->code()) shownCode = publisher->code();
    });
    during["POST /api/pair/status"] = [&] { base::spawn(publisher->setEnabled(false), "untick"); };
    base::runTask(publisher->setEnabled(true));
    EXPECT_EQ(shownCode, "AB-12");
    EXPECT_EQ(publisher->state(), PublishState::off);
    EXPECT_EQ(publisher->message(), "");
    EXPECT_FALSE(publisher->enabled());
    EXPECT_FALSE(publisher->code());
    EXPECT_EQ(count("POST /api/pair/status"), 1);
    EXPECT_EQ(uploads(), 0);
}

// The start answer has no `qr` here, unlike the test above, and pairing still goes on to the
// status poll.
TEST_F(PublisherTest, ACodeThatRunsOutEndsAsExpired) {
    answers["POST /api/pair/start"] = {{200, R"({"pairing_code":"AB-12","mac_secret":"m1"})"}};
    answers["POST /api/pair/status"] = {{200, R"({"state":"expired"})"}};
    auto publisher = make();
    base::runTask(publisher->setEnabled(true));
    EXPECT_EQ(publisher->message(), PreviewPublisher::kExpired);
    EXPECT_EQ(publisher->state(), PublishState::failed);
}

// The whole path in one call of `setEnabled(true)`: a code, a phone that claims it, the user's
// yes, the token, then the first upload without a further tick. The listener plays the user and
// answers as soon as a phone name appears; `answered` stops it from answering again on later
// notifications.
TEST_F(PublisherTest, APhoneThatIsAllowedLinksAndTheAppIsPublished) {
    answers["POST /api/pair/start"] = {{200, R"({"pairing_code":"AB-12","mac_secret":"m1","owner":"existing"})"}};
    answers["POST /api/pair/status"] = {
        {200, R"({"state":"claimed","phone":{"name":"Ada's Pixel"},"words":"blue fox"})"}};
    answers["POST /api/pair/approve"] = {{200, R"({"token":"tok-new"})"}};
    auto publisher = make();
    bool answered = false;
    base::ListenerHandle listening(*publisher, [&] {
        if (publisher->phoneName() && !answered) {
            answered = true;
            publisher->decide(true);
            publisher->decide(false); // a second answer changes nothing
        }
    });
    base::runTask(publisher->setEnabled(true));
    EXPECT_TRUE(answered);
    EXPECT_EQ(storedToken(), "tok-new");
    EXPECT_EQ(uploads(), 1);
    EXPECT_EQ(publisher->state(), PublishState::published);
    EXPECT_FALSE(publisher->phoneName());
    publisher->decide(true); // no phone waits: ignored
}

// Only the JSON value `true` turns publishing on. A string, a number, another kind of document,
// broken JSON and a missing file all read as off.
TEST_F(PublisherTest, TheFlagFileAndTheSite) {
    struct Row {
        std::optional<std::string> text;
        bool enabled;
    };
    const std::vector<Row> rows = {{R"({"publish": true})", true},
                                   {R"({"publish": "yes"})", false},
                                   {R"({"publish": 1})", false},
                                   {"not json", false},
                                   {"[true]", false},
                                   {std::nullopt, false}};
    for (const Row& row : rows) {
        // Removes the file of the row before, so that the row without text really meets a missing
        // file. Removing a file that is not there is no error.
        std::filesystem::remove(folder / "state/preview.json");
        if (row.text) writeFlag(*row.text);
        EXPECT_EQ(make()->enabled(), row.enabled) << row.text.value_or("no file");
    }
    // Surrounding spaces and all trailing slashes are cut, so paths can be appended directly. A
    // value of blanks counts as unset and gives the default site.
    EXPECT_EQ(PreviewPublisher::siteFrom({{"TALVO_SITE", " https://staging.example.org// "}}),
              "https://staging.example.org");
    EXPECT_EQ(PreviewPublisher::siteFrom({{"TALVO_SITE", "   "}}), "https://talvoapps.com");
    EXPECT_EQ(PreviewPublisher::siteFrom({}), "https://talvoapps.com");
}

// The address belongs to a range reserved for documentation, so it stands for some other computer
// without naming a real one. The other tests cover the permitted side, since they send the token
// over plain http to the loopback server.
TEST_F(PublisherTest, TheTokenGoesOverPlainHttpOnlyToThisComputer) {
    link();
    writeFlag(R"({"publish": true})");
    auto publisher = make("http://192.0.2.1:8080");
    base::runTask(publisher->publishNow());
    EXPECT_EQ(publisher->state(), PublishState::failed);
    EXPECT_EQ(publisher->message(), "http://192.0.2.1:8080 is not an https address, so the account token is not sent "
                                    "there. Set TALVO_SITE to an https:// address (plain http works only for this "
                                    "computer).");
    EXPECT_TRUE(requests.empty());
}

// The service lists this computer first among the devices, yet it must be deleted last, so the
// test would notice an erase that simply followed the list. Afterwards the token, the flag and the
// linked state are all gone.
TEST_F(PublisherTest, EraseRemovesAppsThenOtherDevicesThenThisComputerAndForgets) {
    link();
    writeFlag(R"({"publish": true})");
    answers["GET /api/preview/apps"] = {{200, R"({"apps":[{"slug":"shop"},{"slug":"blog"}]})"}};
    answers["GET /api/pair/devices"] = {{200, R"({"devices":[{"id":"me","this":true},{"id":"ph"}]})"}};
    answers["DELETE /api/preview/apps/shop"] = {{200, "{}"}};
    answers["DELETE /api/preview/apps/blog"] = {{200, "{}"}};
    answers["DELETE /api/pair/devices/ph"] = {{200, "{}"}};
    answers["DELETE /api/pair/devices/me"] = {{200, "{}"}};
    auto publisher = make();
    auto linked = base::runTask(publisher->linked());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->apps.size(), 2u);
    // Drops the requests made by `linked()`, so the exact list below holds those of `erase()`
    // alone. It shows that `erase()` asks for the apps again and does not rely on the earlier
    // answer.
    requests.clear();
    base::runTask(publisher->erase());
    EXPECT_EQ(requests, (std::vector<std::string>{"GET /api/preview/apps", "DELETE /api/preview/apps/shop",
                                                  "DELETE /api/preview/apps/blog", "GET /api/pair/devices",
                                                  "DELETE /api/pair/devices/ph", "DELETE /api/pair/devices/me"}));
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(publisher->enabled());
    EXPECT_EQ(publisher->state(), PublishState::off);
    EXPECT_FALSE(base::runTask(publisher->linked()));
}

TEST_F(PublisherTest, AnUploadIsNeverSentTwiceAfterADroppedConnection) {
    link();
    writeFlag(R"({"publish": true})");
    // The service answers everything but the upload, whose connection it drops unanswered.
    std::atomic<int> sent{0};
    // The check answers that `home.ryx` is missing, so the publisher has a file to send.
    talvo_core::testing::RawLoopbackServer service([&](int connection, const std::string& request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        // The trailing space ends the path in the request line, so this matches the upload but not
        // `/versions/check`.
        if (line.find("/versions ") != std::string::npos) {
            ++sent;
            return false;
        }
        talvo_core::testing::RawLoopbackServer::answerJson(
            connection, line.find("/api/cli/me") != std::string::npos ? kMe : R"({"missing":["home.ryx"]})");
        return true;
    });
    auto publisher = make(service.baseUrl());
    base::runTask(publisher->publishNow());
    // A dropped connection does not tell whether the service took the upload, so sending it again
    // could create a second version.
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(publisher->state(), PublishState::failed);
    // `rfind` with position 0 tests for a prefix. The rest of the message is the connection error,
    // which is left open.
    EXPECT_EQ(publisher->message().rfind("Could not publish: ", 0), 0u) << publisher->message();
}

} // namespace
} // namespace corvane
