#include "corvane/services/program/feedback.h"

#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/log.h"
#include "base/task.h"
#include "base/value.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::FeedbackEntry;
using corvane::FeedbackHistory;
using corvane::FeedbackMessage;
using corvane::FeedbackOutbox;
using corvane::FeedbackService;
using corvane::SendOutcome;

class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/app/feedback",
                     [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
                         posted.push_back(request.body);
                         deviceIds.push_back(request.headers.get("X-Device-Id").value_or(""));
                         response.status = refuse.contains(static_cast<int>(posted.size())) ? 500 : 200;
                     });
        ASSERT_TRUE(server.listen(0).ok());
        service = std::make_unique<FeedbackService>(server.baseUrl() + "/app/feedback",
                                                    std::map<std::string, std::string>{{"X-Device-Id", "dev-1"}},
                                                    FeedbackOutbox((temp / "support" / "feedback-outbox").string()));
    }

    static FeedbackMessage message(const std::string& id, const std::string& text, int minute = 0) {
        FeedbackMessage out;
        out.clientId = id;
        out.message = text;
        out.installId = "install-1";
        out.writtenAt = FeedbackMessage::Time(std::chrono::minutes(29'000'000 + minute));
        return out;
    }
    std::string clientIdOf(const std::string& body) const {
        return base::parseJson(body).value().get("client_id").asString();
    }

    corvane::testing::TempFolder temp;
    base::HttpServer server;
    std::vector<std::string> posted;
    std::vector<std::string> deviceIds;
    std::set<int> refuse;
    std::unique_ptr<FeedbackService> service;
};

TEST_F(FeedbackTest, QueuedWhileDownAndSentByALaterFlush) {
    const std::string address = server.baseUrl();
    server.close();
    EXPECT_EQ(base::runTask(service->send(message("m1", "Hello"))), SendOutcome::queued);
    EXPECT_TRUE(fs::exists(temp / "support" / "feedback-outbox" / "m1.json"));
    auto history = base::runTask(service->history().list());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].sent);

    ASSERT_TRUE(server.listen(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)))).ok());
    EXPECT_EQ(base::runTask(service->flush()), 1);
    EXPECT_FALSE(fs::exists(temp / "support" / "feedback-outbox" / "m1.json"));
    EXPECT_TRUE(base::runTask(service->history().list())[0].sent);
    EXPECT_EQ(deviceIds, std::vector<std::string>{"dev-1"});
    EXPECT_EQ(base::runTask(service->outbox().count()), 0);
}

TEST_F(FeedbackTest, ARefusedMessageStopsTheFlush) {
    for (int i = 1; i <= 3; ++i) base::runTask(service->outbox().put(message("m" + std::to_string(i), "x", i)));
    refuse = {2};
    EXPECT_EQ(base::runTask(service->flush()), 1);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(clientIdOf(posted[0]), "m1");
    EXPECT_EQ(clientIdOf(posted[1]), "m2");
    EXPECT_EQ(base::runTask(service->outbox().count()), 2);
}

TEST_F(FeedbackTest, TwoOverlappingFlushesPostEachMessageOnce) {
    base::runTask(service->outbox().put(message("m1", "x", 1)));
    base::runTask(service->outbox().put(message("m2", "y", 2)));
    auto both = [](FeedbackService& feedback) -> base::Task<std::pair<int, int>> {
        // The first runs until it waits on its post; the second starts while it waits.
        base::Completer<int> firstDone;
        base::spawn(
            [](FeedbackService& service, base::Completer<int> done) -> base::Task<void> {
                done.complete(co_await service.flush());
            }(feedback, firstDone),
            "first flush");
        const int second = co_await feedback.flush();
        const int first = co_await firstDone.task();
        co_return std::pair{first, second};
    };
    auto [first, second] = base::runTask(both(*service));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(FeedbackTest, OptionalKeysAreLeftOutAndTheHistoryKeepsOneEntryPerId) {
    FeedbackMessage plain = message("m1", "Hi");
    base::ValueMap json = plain.toJson();
    EXPECT_FALSE(json.contains("email"));
    EXPECT_FALSE(json.contains("screenshot"));
    EXPECT_FALSE(json.contains("app_id"));
    EXPECT_EQ(json.get("platform").asString(), "linux");
    EXPECT_EQ(json.get("client_version").asString(), "1.0.0+102");
    plain.email = "me@example.com";
    plain.screenshot = std::string("\x89PNG", 4);
    json = plain.toJson();
    EXPECT_EQ(json.get("email").asString(), "me@example.com");
    EXPECT_EQ(json.get("screenshot").asString(), "iVBORw==");
    EXPECT_EQ(FeedbackMessage::fromJson(json)->screenshot, std::string("\x89PNG", 4));

    base::runTask(service->send(message("same", "first")));
    base::runTask(service->send(message("same", "second")));
    auto history = base::runTask(service->history().list());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].message, "second");
    EXPECT_TRUE(history[0].sent);
}

// The history keeps what it last read or wrote, and reads the file again once someone else has
// changed it.
TEST_F(FeedbackTest, TheHistoryReadsAgainWhenAnotherWriterChangedIt) {
    base::runTask(service->send(message("m1", "mine")));
    ASSERT_EQ(base::runTask(service->history().list()).size(), 1u);
    FeedbackHistory other(service->outbox().historyFile());
    FeedbackEntry theirs;
    theirs.clientId = "m2";
    theirs.message = "theirs";
    theirs.writtenAt = std::chrono::time_point_cast<FeedbackMessage::Time::duration>(std::chrono::system_clock::now() +
                                                                                     std::chrono::hours(1));
    base::runTask(other.add(theirs));
    const std::vector<FeedbackEntry> seen = base::runTask(service->history().list());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, "theirs");
    base::runTask(service->history().markSent("m2"));
    EXPECT_TRUE(base::runTask(other.list())[1].sent);
}

// Adds keep each entry's written text and write only the new one anew: whatever order the adds
// come in, a fresh reader of the file sees exactly the writer's thread, oldest first.
TEST_F(FeedbackTest, TheWrittenHistoryReadsBackAsTheWriterKeptIt) {
    const std::string file = service->outbox().historyFile();
    FeedbackHistory writer(file);
    auto entry = [](const std::string& id, int minute, const std::string& text) {
        FeedbackEntry made;
        made.clientId = id;
        made.message = text;
        made.writtenAt = FeedbackMessage::Time(std::chrono::minutes(29'000'000 + minute));
        return made;
    };
    auto ids = [](const std::vector<FeedbackEntry>& entries) {
        std::string text;
        for (const FeedbackEntry& e : entries) text += e.clientId + (e.sent ? "+" : "") + ":" + e.message + " ";
        return text;
    };
    base::runTask(writer.add(entry("a", 10, "first")));
    base::runTask(writer.add(entry("b", 30, "third")));
    base::runTask(writer.add(entry("c", 20, "second, \"quoted\" ✓")));
    base::runTask(writer.add(entry("d", 20, "same minute as c")));
    base::runTask(writer.add(entry("a", 40, "first again, now last")));
    base::runTask(writer.markSent("c"));
    const std::string expected = "c+:second, \"quoted\" ✓ d:same minute as c b:third a:first again, now last ";
    EXPECT_EQ(ids(base::runTask(writer.list())), expected);
    FeedbackHistory reader(file);
    EXPECT_EQ(ids(base::runTask(reader.list())), expected);
    ASSERT_TRUE(base::parseJson(base::readFile(file).valueOr("")).ok());
}

TEST_F(FeedbackTest, TheOutboxSkipsOtherAndDamagedFiles) {
    base::runTask(service->outbox().put(message("m1", "x")));
    ASSERT_TRUE(base::writeFile(temp / "support" / "feedback-outbox" / "notes.txt", "hello").ok());
    ASSERT_TRUE(base::writeFile(temp / "support" / "feedback-outbox" / "bad.json", "{").ok());
    EXPECT_EQ(base::runTask(service->outbox().count()), 1);
    EXPECT_EQ(base::runTask(service->flush()), 1);
    EXPECT_TRUE(fs::exists(temp / "support" / "feedback-outbox" / "bad.json"));
}

TEST_F(FeedbackTest, ADamagedHistoryIsMovedAsideBeforeTheNextSendWritesANewOne) {
    const fs::path history = service->outbox().historyFile();
    for (const char* damaged : {"{\"not\": \"a list\"}", "[{\"client_id\":", "not json"}) {
        fs::create_directories(history.parent_path());
        fs::remove(history.string() + ".damaged");
        ASSERT_TRUE(base::writeFile(history, damaged).ok());
        base::LogCapture log;
        EXPECT_TRUE(base::runTask(service->history().list()).empty());
        EXPECT_EQ(base::readFile(history.string() + ".damaged").valueOr(""), damaged);
        EXPECT_TRUE(log.contains("[Feedback] The feedback history could not be read"));
        base::runTask(service->send(message("m1", "after")));
        ASSERT_EQ(base::runTask(service->history().list()).size(), 1u);
        EXPECT_EQ(base::readFile(history.string() + ".damaged").valueOr(""), damaged) << "the old thread is kept";
        fs::remove(history);
    }
}

} // namespace
