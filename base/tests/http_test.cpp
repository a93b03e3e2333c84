#include "base/http.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/tests/escaping_waiter.h"

#include <gtest/gtest.h>

namespace {

using base::HttpRequest;
using base::HttpServer;
using base::HttpServerRequest;
using base::HttpServerResponse;

struct HttpFixture : ::testing::Test {
    // Declared before the server, so open streams outlive it, as they may in the program.
    std::vector<std::shared_ptr<base::HttpStream>> held;
    HttpServer server;
    // Served from the one copy the test holds.
    std::shared_ptr<const std::string> shared = std::make_shared<const std::string>("0123456789");

    void SetUp() override {
        server.route("/file", [](const HttpServerRequest& request, HttpServerResponse& response) {
            response.serveBytes(request, "0123456789", "application/octet-stream");
        });
        server.route("/shared", [this](const HttpServerRequest& request, HttpServerResponse& response) {
            response.serveBytes(request, shared, "application/octet-stream");
        });
        server.route("/echo", [](const HttpServerRequest& request, HttpServerResponse& response) {
            response.status = 201;
            response.headers.add("X-Seen", request.headers.get("x-token").value_or("none"));
            response.body = request.method + " " + request.path + "?" +
                            (request.query.count("q") ? request.query.at("q") : "") + ":" + request.body;
        });
        server.route("/agent", [](const HttpServerRequest& request, HttpServerResponse& response) {
            response.body = request.headers.get("user-agent").value_or("none");
        });
        server.route("/stream", [](const HttpServerRequest&, HttpServerResponse& response) {
            response.contentType = "text/event-stream";
            auto stream = response.stream();
            // Written over several loop turns, as a live event source would.
            base::Loop::post([stream] {
                stream->write("data: one\n\n");
                base::Loop::post([stream] {
                    stream->write("data: two\n\n");
                    stream->close();
                });
            });
        });
        server.route("/never", [this](const HttpServerRequest&, HttpServerResponse& response) {
            // Keeps the exchange open without ever finishing the body.
            held.push_back(response.stream());
        });
        ASSERT_TRUE(server.listen(0).ok());
        ASSERT_GT(server.port(), 0);
    }

    std::string url(const std::string& path) const { return server.baseUrl() + path; }
};

TEST_F(HttpFixture, RangeRequestsGetPartialContent) {
    struct Row {
        std::optional<std::int64_t> start, end;
        int status;
        std::string body;
        std::string contentRange;
    };
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, 200, "0123456789", ""},
        {4, std::nullopt, 206, "456789", "bytes 4-9/10"},
        {2, 5, 206, "2345", "bytes 2-5/10"},
        {8, 40, 206, "89", "bytes 8-9/10"},
        {10, std::nullopt, 416, "", "bytes */10"},
    };
    for (const char* path : {"/file", "/shared"}) {
        for (const auto& row : rows) {
            HttpRequest request;
            request.url = url(path);
            request.rangeStart = row.start;
            request.rangeEnd = row.end;
            auto response = base::runTask(base::fetch(request));
            EXPECT_EQ(response.status, row.status) << path;
            EXPECT_EQ(response.body, row.body) << path;
            EXPECT_EQ(response.headers.get("content-range").value_or(""), row.contentRange) << path;
        }
    }
    EXPECT_EQ(*shared, "0123456789");
}

TEST_F(HttpFixture, PostSendsHeadersAndBodyAndErrorStatusIsAResponse) {
    HttpRequest request;
    request.method = "POST";
    request.url = url("/echo/sub?q=1");
    request.headers.add("X-Token", "abc");
    request.body = "payload";
    request.contentType = "text/plain";
    auto response = base::runTask(base::fetch(request));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "POST /echo/sub?1:payload");
    EXPECT_EQ(response.headers.get("X-SEEN").value_or(""), "abc");

    auto missing = base::runTask(base::httpGet(url("/nothing-here")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.isSuccess());
}

TEST_F(HttpFixture, RequestKeepsItsOwnUserAgent) {
    EXPECT_EQ(base::runTask(base::httpGet(url("/agent"))).body, "Corvane");
    HttpRequest request;
    request.url = url("/agent");
    request.headers.add("User-Agent", "font-cache/1.0");
    EXPECT_EQ(base::runTask(base::fetch(request)).body, "font-cache/1.0");
}

TEST_F(HttpFixture, StreamedChunksArriveInOrder) {
    std::string received;
    HttpRequest request;
    request.url = url("/stream");
    request.onChunk = [&](std::string_view chunk) { received.append(chunk); };
    auto response = base::runTask(base::fetch(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.get("Content-Type").value_or(""), "text/event-stream");
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(received, "data: one\n\ndata: two\n\n");
}

// Neither side lets an exception of any type unwind into libsoup or GIO.
TEST_F(HttpFixture, AThrowingHandlerAnswersInternalErrorAndTheServerCarriesOn) {
    server.route("/throws", [this](const HttpServerRequest& request, HttpServerResponse& response) {
        response.serveBytes(request, shared, "application/octet-stream"); // dropped with the failure
        throw 7;
    });
    base::LogCapture capture;
    HttpRequest request;
    request.url = url("/throws");
    auto response = base::runTask(base::fetch(request));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "internal error");
    EXPECT_TRUE(capture.contains("[HttpServer] GET /throws failed: An unknown failure occurred."))
        << capture.lines().size();
    request.url = url("/agent");
    EXPECT_EQ(base::runTask(base::fetch(request)).status, 200);
}

TEST_F(HttpFixture, AThrowingChunkReaderEndsTheRequestWithASentence) {
    HttpRequest request;
    request.url = url("/stream");
    request.onChunk = [](std::string_view) { throw 7; };
    try {
        base::runTask(base::fetch(request));
        FAIL() << "the chunk reader failed";
    } catch (const base::Exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The response of " + request.url + " could not be handled: An unknown failure occurred.");
    }
}

TEST_F(HttpFixture, TimeOutIsMeasuredOnTheCurrentClock) {
    base::FakeClock clock;
    base::ClockOverride useFake(clock);
    HttpRequest request;
    request.url = url("/never");
    request.timeoutMs = 200;
    try {
        base::runTask(base::fetch(request));
        FAIL() << "the request must time out";
    } catch (const base::Exception& error) {
        EXPECT_EQ(std::string(error.what()), "The request to " + request.url + " timed out after 200 ms.");
    }
}

TEST_F(HttpFixture, TimeOutsFailWithTheirKind) {
    base::FakeClock clock;
    base::ClockOverride useFake(clock);
    struct Case {
        std::int64_t timeoutMs;
        std::int64_t idleTimeoutMs;
        base::HttpTimeout::Kind kind;
        std::int64_t namedMs;
    };
    const Case cases[] = {
        {200, 0, base::HttpTimeout::Kind::exchange, 200},
        {0, 150, base::HttpTimeout::Kind::idle, 150},
        {500, 150, base::HttpTimeout::Kind::idle, 150},
        {100, 150, base::HttpTimeout::Kind::exchange, 100},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = url("/never");
        request.timeoutMs = c.timeoutMs;
        request.idleTimeoutMs = c.idleTimeoutMs;
        try {
            base::runTask(base::fetch(request));
            ADD_FAILURE() << "the request must time out";
        } catch (const base::HttpTimeout& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.timeoutMs << " " << c.idleTimeoutMs;
            EXPECT_EQ(std::string(error.what()),
                      "The request to " + request.url + " timed out after " + std::to_string(c.namedMs) + " ms.");
        }
    }
}

// Each chunk starts the idle wait again: a body that keeps coming outlasts the idle time-out, and
// the silence after a chunk ends it.
TEST_F(HttpFixture, IdleTimeOutWaitsFromTheLastChunk) {
    base::FakeClock clock;
    base::ClockOverride useFake(clock);
    for (bool silentAtTheEnd : {false, true}) {
        held.clear();
        std::string received;
        bool headSeen = false;
        std::optional<std::string> outcome; // "ok" or the failure
        std::optional<base::HttpTimeout::Kind> timedOut;
        HttpRequest request;
        request.url = url("/never");
        request.timeoutMs = 0;
        request.idleTimeoutMs = 200;
        request.onHead = [&](const base::HttpResponse&) { headSeen = true; };
        request.onChunk = [&](std::string_view chunk) { received.append(chunk); };
        base::spawn(
            [](HttpRequest request, std::optional<std::string>& outcome,
               std::optional<base::HttpTimeout::Kind>& timedOut) -> base::Task<void> {
                try {
                    co_await base::fetch(std::move(request));
                    outcome = "ok";
                } catch (const base::HttpTimeout& error) {
                    timedOut = error.kind();
                    outcome = error.what();
                }
            }(request, outcome, timedOut),
            "idle fetch");
        // The server holds the answer open; the head arrives once the first chunk is written.
        ASSERT_TRUE(base::Loop::runUntil([&] { return !held.empty(); }, 5000));
        for (const char* piece : {"one ", "two ", "three"}) {
            clock.advance(std::chrono::milliseconds(150));
            ASSERT_FALSE(outcome) << *outcome;
            const std::size_t before = received.size();
            ASSERT_TRUE(held.back()->write(piece));
            ASSERT_TRUE(base::Loop::runUntil([&] { return received.size() > before; }, 5000)) << piece;
        }
        EXPECT_TRUE(headSeen);
        EXPECT_EQ(received, "one two three");
        if (silentAtTheEnd) {
            clock.advance(std::chrono::milliseconds(199));
            base::Loop::runPending();
            EXPECT_FALSE(outcome);
            clock.advance(std::chrono::milliseconds(1));
            ASSERT_TRUE(base::Loop::runUntil([&] { return outcome.has_value(); }, 5000));
            EXPECT_EQ(timedOut, base::HttpTimeout::Kind::idle);
            EXPECT_EQ(*outcome, "The request to " + request.url + " timed out after 200 ms.");
        } else {
            held.back()->close();
            ASSERT_TRUE(base::Loop::runUntil([&] { return outcome.has_value(); }, 5000));
            EXPECT_EQ(*outcome, "ok");
        }
    }
}

TEST_F(HttpFixture, CancelEndsTheRequest) {
    HttpRequest request;
    request.url = url("/never");
    request.cancel = base::HttpCancel();
    auto cancel = *request.cancel;
    base::Loop::post([cancel] { cancel.cancel(); });
    EXPECT_THROW(base::runTask(base::fetch(request)), base::Exception);
}

TEST_F(HttpFixture, DestroyingTheWaitingTaskEndsTheExchange) {
    const std::size_t before = base::exchangesUnderWay();
    {
        HttpRequest request;
        request.url = url("/never");
        base::Task<base::HttpResponse> waiting = base::fetch(request);
        waiting.start();
        ASSERT_TRUE(base::Loop::runUntil([&] { return !held.empty(); }, 5000));
        EXPECT_EQ(base::exchangesUnderWay(), before + 1);
    }
    // The server never answers: only the cancel ends the exchange.
    EXPECT_TRUE(base::Loop::runUntil([&] { return base::exchangesUnderWay() == before; }, 5000));
}

TEST(Http, UnreachableHostFailsWithAReadableSentence) {
    std::uint16_t port;
    {
        HttpServer probe;
        ASSERT_TRUE(probe.listen(0).ok());
        port = probe.port();
    }
    try {
        base::runTask(base::httpGet("http://127.0.0.1:" + std::to_string(port) + "/"));
        FAIL() << "nothing listens there";
    } catch (const base::Exception& error) {
        std::string message = error.what();
        EXPECT_EQ(message.rfind("Could not reach 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << message;
    }
    try {
        base::runTask(base::httpGet("not a url"));
        FAIL();
    } catch (const base::Exception& error) {
        EXPECT_STREQ(error.what(), "The address not a url is not a valid URL.");
    }
}

// The waiter resumes inside libsoup's callbacks, after a failed send or the last chunk of a body:
// what its code throws there is reported and goes no further, and the next request still works.
TEST_F(HttpFixture, WhatTheWaiterThrowsOnResumingIsReportedAndTheClientCarriesOn) {
    std::uint16_t closedPort;
    {
        HttpServer probe;
        ASSERT_TRUE(probe.listen(0).ok());
        closedPort = probe.port();
    }
    struct Row {
        std::string url;
        std::string seen; // what the waiter got, and what is reported
        std::string line;
    };
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    const Row rows[] = {
        {refused, "Could not reach 127.0.0.1:" + std::to_string(closedPort),
         "[Http] A request's answer could not be handled: Could not reach 127.0.0.1:" + std::to_string(closedPort)},
        {url("/file"), "200 0123456789", "[Http] A request's body could not be handled: 200 0123456789"},
    };
    for (const Row& row : rows) {
        base::LogCapture capture;
        std::string seen;
        auto waiter = [&]() -> base::testing::EscapingWaiter {
            try {
                base::HttpResponse response = co_await base::httpGet(row.url);
                seen = std::to_string(response.status) + " " + response.body;
            } catch (const base::Exception& error) {
                seen = error.what();
            }
            throw base::Exception(seen);
        };
        base::testing::EscapingWaiter waiting = waiter();
        ASSERT_TRUE(base::Loop::runUntil([&] { return waiting.done(); }, 30000)) << row.url;
        EXPECT_EQ(seen.rfind(row.seen, 0), 0u) << seen;
        ASSERT_EQ(capture.lines().size(), 1u) << row.url;
        EXPECT_EQ(capture.lines()[0].rfind(row.line, 0), 0u) << capture.lines()[0];
    }
    EXPECT_EQ(base::runTask(base::httpGet(url("/agent"))).body, "Corvane");
}

} // namespace
