// The lean file server: the request-head parser on a table of good and bad heads (paths decoded
// once with their dot segments folded, limits, strict header lines), then the server over real
// loopback sockets: keep-alive and pipelined requests, file answers with ranges and HEAD, bodies
// dropped, failures answered and closed, the deadlines on a FakeClock, and stopping.

#include "base/http_file_server.h"

#include "base/clock.h"
#include "base/error.h"
#include "base/tests/loopback_socket.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::HttpFileReply;
using base::HttpFileRequest;
using base::HttpFileServer;
using base::HttpHeadParse;
using base::HttpRequestHead;
using State = HttpHeadParse::State;

TEST(HttpRequestHeadParse, TakesPlainRequestsAndRefusesEverythingElse) {
    struct Row {
        const char* label;
        std::string input;
        State state;
        int status;       // when bad
        const char* path; // when complete
        bool keepAlive;   // when complete
    };
    const std::string host = "Host: a\r\n";
    const Row rows[] = {
        {"plain", "GET / HTTP/1.1\r\n" + host + "\r\n", State::complete, 0, "/", true},
        {"bare line feeds", "GET /x HTTP/1.1\n" + host.substr(0, 7) + "\n\n", State::complete, 0, "/x", true},
        {"query and fragment cut, escapes decoded", "GET /a%20b?q=%zz#f HTTP/1.1\r\n" + host + "\r\n", State::complete,
         0, "/a b", true},
        {"dot segments folded", "GET /a/./b/../../../c HTTP/1.1\r\n" + host + "\r\n", State::complete, 0, "/c", true},
        {"escaped dots folded too", "GET /%2e%2E/x HTTP/1.1\r\n" + host + "\r\n", State::complete, 0, "/x", true},
        {"decoded once", "GET /a%2520 HTTP/1.1\r\n" + host + "\r\n", State::complete, 0, "/a%20", true},
        {"absolute form", "GET http://h:1/p?q HTTP/1.1\r\n" + host + "\r\n", State::complete, 0, "/p", true},
        {"empty lines before", "\r\n\r\nGET / HTTP/1.1\r\n" + host + "\r\n", State::complete, 0, "/", true},
        {"close", "GET / HTTP/1.1\r\n" + host + "Connection: Keep-Alive, Close\r\n\r\n", State::complete, 0, "/",
         false},
        {"1.0 closes", "GET / HTTP/1.0\r\n\r\n", State::complete, 0, "/", false},
        {"1.0 kept alive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", State::complete, 0, "/", true},
        {"head still coming", "GET / HTTP/1.1\r\n" + host, State::incomplete, 0, nullptr, true},
        {"request line still coming", "GET / HT", State::incomplete, 0, nullptr, true},
        {"half a line end", "GET / HTTP/1.1\r\n" + host + "\r", State::incomplete, 0, nullptr, true},
        {"escaped slash climbs again", "GET /..%2F..%2Fx HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"ends climbing", "GET /a%2F.. HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"malformed escape", "GET /%zz HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"cut escape", "GET /a%2 HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"escaped NUL", "GET /a%00 HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"not a path", "GET * HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"no host in the URL", "GET http:///x HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"raw byte above ASCII", "GET /\xc3\xa9 HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"two spaces", "GET  / HTTP/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"no version", "GET /\r\n" + host + "\r\n", State::bad, 400},
        {"lower-case version", "GET / http/1.1\r\n" + host + "\r\n", State::bad, 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n" + host + "\r\n", State::bad, 505},
        {"no host", "GET / HTTP/1.1\r\n\r\n", State::bad, 400},
        {"two hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", State::bad, 400},
        {"folded line", "GET / HTTP/1.1\r\n" + host + " more\r\n\r\n", State::bad, 400},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", State::bad, 400},
        {"no colon", "GET / HTTP/1.1\r\n" + host + "junk\r\n\r\n", State::bad, 400},
        {"control in a value", "GET / HTTP/1.1\r\n" + host + "X: a\x01z\r\n\r\n", State::bad, 400},
        {"carriage return inside", "GET / HTTP/1.1\r\n" + host + "X: a\rz\r\n\r\n", State::bad, 400},
        {"length not a number", "GET / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", State::bad, 400},
        {"two lengths", "GET / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", State::bad,
         400},
        {"length too large", "GET / HTTP/1.1\r\n" + host + "Content-Length: 99999999999\r\n\r\n", State::bad, 413},
        {"length past 64 bits", "GET / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n",
         State::bad, 400},
        {"chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", State::bad, 501},
        {"request line too long", "GET /" + std::string(9000, 'a'), State::bad, 414},
        {"head too large", "GET / HTTP/1.1\r\n" + host + "X: " + std::string(17000, 'a'), State::bad, 431},
        {"too many headers",
         "GET / HTTP/1.1\r\n" + host +
             [] {
                 std::string lines;
                 for (int i = 0; i < 100; ++i) lines += "X" + std::to_string(i) + ": v\r\n";
                 return lines;
             }() +
             "\r\n",
         State::bad, 431},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HttpRequestHead head;
        const HttpHeadParse parsed = base::parseHttpRequestHead(row.input, head);
        ASSERT_EQ(parsed.state, row.state);
        if (row.state == State::bad) {
            EXPECT_EQ(parsed.status, row.status);
        }
        if (row.state != State::complete) continue;
        EXPECT_EQ(head.path, row.path);
        EXPECT_EQ(head.keepAlive, row.keepAlive);
        EXPECT_EQ(parsed.consumed, row.input.size());
    }
}

TEST(HttpRequestHeadParse, ReportsWhereTheHeadEndsAndItsFields) {
    const std::string first = "POST /up HTTP/1.1\r\nhost: a:1\r\nContent-Length: 3\r\nX-Empty:\r\n\r\n";
    const std::string input = first + "abcGET / HTTP/1.1\r\n";
    HttpRequestHead head;
    const HttpHeadParse parsed = base::parseHttpRequestHead(input, head);
    ASSERT_EQ(parsed.state, State::complete);
    EXPECT_EQ(parsed.consumed, first.size());
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.contentLength, 3);
    EXPECT_EQ(head.header("HOST"), "a:1");
    EXPECT_EQ(head.header("x-empty"), "");
    EXPECT_FALSE(head.header("Range"));
}

TEST(HttpByteRange, ReadsOneRangeOfABody) {
    using base::parseByteRange;
    EXPECT_FALSE(parseByteRange("items=0-1", 10));
    EXPECT_FALSE(parseByteRange("bytes=0-1,3-4", 10)) << "several ranges: the whole body";
    EXPECT_FALSE(parseByteRange("bytes=5-2", 10));
    EXPECT_FALSE(parseByteRange("bytes=+1-2", 10));
    const auto middle = parseByteRange("bytes=2-4", 10);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->first, 2);
    EXPECT_EQ(middle->last, 4);
    EXPECT_EQ(parseByteRange("bytes=-3", 10)->first, 7);
    EXPECT_EQ(parseByteRange("bytes=8-", 10)->last, 9);
    EXPECT_EQ(parseByteRange("bytes=8-100", 10)->last, 9);
    const auto outside = parseByteRange("bytes=10-", 10);
    ASSERT_TRUE(outside);
    EXPECT_GT(outside->first, outside->last);
}

// --- Over sockets ---------------------------------------------------------------------------------

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    bool has(std::string_view line) const { return head.find(std::string(line) + "\r\n") != std::string::npos; }
};

/// A blocking client of one connection; reads give up after five seconds, so a fault fails the
/// test instead of hanging it.
class Client {
public:
    /// Connects from `source`, a loopback address, when given.
    explicit Client(std::uint16_t port, const std::string& source = {}) {
        const base::testing::LoopbackSocket made = base::testing::connectLoopback(port, source);
        fd_ = made.fd;
        connected_ = made.connected;
    }
    ~Client() { ::close(fd_); }

    bool connected() const { return connected_; }
    void send(std::string_view bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    /// The next answer; status 0 when the connection ended first.
    Answer read(bool headOnly = false) {
        Answer answer;
        std::size_t end;
        while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return answer;
        answer.head = buffered_.substr(0, end + 2);
        buffered_.erase(0, end + 4);
        answer.status = std::atoi(answer.head.substr(9, 3).c_str());
        std::size_t length = 0;
        if (const std::size_t at = answer.head.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(answer.head.substr(at + 16));
        if (headOnly) length = 0;
        while (buffered_.size() < length)
            if (!fill()) return Answer();
        answer.body = buffered_.substr(0, length);
        buffered_.erase(0, length);
        return answer;
    }
    /// True when the server closed the connection with nothing more to read.
    bool closedByServer() {
        char byte;
        if (!buffered_.empty()) return false;
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET); // a reset when the server left bytes unread
    }

private:
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffered_;
};

std::string get(std::string_view path, std::string_view extra = {}) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: here\r\n" + std::string(extra) + "\r\n";
}

class HttpFileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::filesystem::temp_directory_path() / ("http-file-server-test-" + std::to_string(::getpid()));
        std::ofstream(file_) << bytes_;
        large_ = file_.string() + ".large";
        std::ofstream(large_) << std::string(400 * 1024, 'z') << "end";
    }
    void TearDown() override {
        server_.reset();
        std::filesystem::remove(file_);
        std::filesystem::remove(large_);
    }

    void start(HttpFileServer::Options options = {}) {
        options.fixedHeaders = "Cache-Control: no-store\r\n";
        server_ = std::make_unique<HttpFileServer>(std::move(options));
        ASSERT_TRUE(server_->listen(0).ok());
        server_->serve([this](const HttpFileRequest& request, HttpFileReply& reply) {
            const std::string& path = request.head.path;
            if (path == "/file" || path == "/large") {
                const std::filesystem::path& which = path == "/file" ? file_ : large_;
                const int fd = ::open(which.c_str(), O_RDONLY | O_CLOEXEC);
                reply.sendFile(fd, static_cast<std::int64_t>(std::filesystem::file_size(which)), "image/png");
                return;
            }
            if (path == "/throw") throw std::runtime_error("no");
            if (path == "/missing") {
                reply.status = 404;
                reply.body = "not found";
                return;
            }
            reply.body = std::string(request.head.method) + " " + path + " from " + std::string(request.remoteAddress);
        });
    }

    std::filesystem::path file_;
    std::filesystem::path large_;
    const std::string bytes_ = "0123456789";
    std::unique_ptr<HttpFileServer> server_;
};

TEST_F(HttpFileServerTest, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
    start();
    Client client(server_->port());
    ASSERT_TRUE(client.connected());
    client.send(get("/a%20b"));
    Answer first = client.read();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "GET /a b from 127.0.0.1");
    EXPECT_TRUE(first.has("Content-Type: text/plain; charset=utf-8")) << first.head;
    EXPECT_TRUE(first.has("Cache-Control: no-store")) << first.head;
    EXPECT_FALSE(first.has("Connection: close"));

    // Two requests in one write, and a body that is read and dropped before the next request.
    client.send(get("/one") + "POST /two HTTP/1.1\r\nHost: here\r\nContent-Length: 5\r\n\r\nhello" + get("/missing"));
    EXPECT_EQ(client.read().body, "GET /one from 127.0.0.1");
    EXPECT_EQ(client.read().body, "POST /two from 127.0.0.1");
    const Answer missing = client.read();
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found");

    // A request split over several writes.
    client.send("GET /sp");
    client.send("lit HTTP/1.1\r\nHo");
    client.send("st: here\r\nConnection: close\r\n\r\n");
    const Answer last = client.read();
    EXPECT_EQ(last.body, "GET /split from 127.0.0.1");
    EXPECT_TRUE(last.has("Connection: close"));
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpFileServerTest, ServesFilesWholeInRangesAndByHead) {
    start();
    Client client(server_->port());
    client.send(get("/file"));
    const Answer whole = client.read();
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes_);
    EXPECT_TRUE(whole.has("Content-Type: image/png"));
    EXPECT_TRUE(whole.has("Accept-Ranges: bytes"));

    client.send(get("/file", "Range: bytes=2-4\r\n"));
    const Answer part = client.read();
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "234");
    EXPECT_TRUE(part.has("Content-Range: bytes 2-4/10")) << part.head;

    client.send(get("/file", "Range: bytes=20-\r\n"));
    const Answer outside = client.read();
    EXPECT_EQ(outside.status, 416);
    EXPECT_TRUE(outside.has("Content-Range: bytes */10")) << outside.head;

    client.send("HEAD /file HTTP/1.1\r\nHost: here\r\n\r\n");
    const Answer head = client.read(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.has("Content-Length: 10")) << head.head;

    // A large file goes out with sendfile, and the connection stays usable after it.
    client.send(get("/large") + get("/large", "Range: bytes=-3\r\n") + get("/file"));
    const Answer large = client.read();
    EXPECT_EQ(large.body.size(), 400u * 1024 + 3);
    EXPECT_TRUE(large.body.ends_with("zend"));
    EXPECT_EQ(client.read().body, "end");
    EXPECT_EQ(client.read().body, bytes_);
}

TEST_F(HttpFileServerTest, AnswersBadRequestsAndFailuresThenGoesOn) {
    start();
    const struct {
        std::string request;
        int status;
    } rows[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /%zz HTTP/1.1\r\nHost: here\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: here\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", 431},
        {"GET / HTTP/3.0\r\n\r\n", 505},
        {std::string("\0\0\0\xff\r\n\r\n", 8), 400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        Client client(server_->port());
        client.send(row.request);
        const Answer answer = client.read();
        EXPECT_EQ(answer.status, row.status);
        EXPECT_TRUE(answer.has("Connection: close")) << answer.head;
        EXPECT_TRUE(client.closedByServer());
    }
    Client client(server_->port());
    client.send(get("/throw"));
    EXPECT_EQ(client.read().status, 500);
    client.send(get("/after"));
    EXPECT_EQ(client.read().body, "GET /after from 127.0.0.1") << "a failing handler does not end the connection";
}

TEST_F(HttpFileServerTest, ClosesSlowAndIdleConnectionsByTheClock) {
    base::FakeClock clock;
    base::ClockOverride useFake(clock);
    HttpFileServer::Options options;
    options.headTimeout = std::chrono::seconds(10);
    options.idleTimeout = std::chrono::seconds(60);
    start(std::move(options));

    // Each step's partial head rides in one write behind a whole request, so the server has read
    // it by the time the answer of that request arrives.
    Client slow(server_->port());
    slow.send(get("/first") + "GET /slow HTTP/1.1\r\nHo");
    EXPECT_EQ(slow.read().body, "GET /first from 127.0.0.1");
    clock.advance(std::chrono::seconds(9));
    server_->checkTimeouts();
    slow.send("st: here\r\n\r\nGET /never HTTP/1.1\r\n");
    EXPECT_EQ(slow.read().body, "GET /slow from 127.0.0.1") << "inside the head's time";
    clock.advance(std::chrono::seconds(11));
    server_->checkTimeouts();
    EXPECT_TRUE(slow.closedByServer()) << "a head that never ends";

    Client idle(server_->port());
    idle.send(get("/once"));
    EXPECT_EQ(idle.read().status, 200);
    clock.advance(std::chrono::seconds(59));
    server_->checkTimeouts();
    idle.send(get("/twice"));
    EXPECT_EQ(idle.read().status, 200) << "idle for less than the limit";
    clock.advance(std::chrono::seconds(61));
    server_->checkTimeouts();
    EXPECT_TRUE(idle.closedByServer());
}

TEST_F(HttpFileServerTest, OneAddressHoldsNoMoreConnectionsThanItsShare) {
    HttpFileServer::Options options;
    options.maxConnectionsPerAddress = 3;
    start(std::move(options));
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Client>(server_->port()));
        held.back()->send(get("/held"));
        EXPECT_EQ(held.back()->read().status, 200);
    }
    Client extra(server_->port());
    ASSERT_TRUE(extra.connected()) << "the kernel takes it; the server closes it";
    EXPECT_TRUE(extra.closedByServer());
    EXPECT_EQ(server_->connectionCount(), 3u);

    // A connection that goes gives its place back to its address.
    held.pop_back();
    held.front()->send(get("/still"));
    EXPECT_EQ(held.front()->read().status, 200) << "the server has seen the close by its next answer";
    Client again(server_->port());
    again.send(get("/again"));
    EXPECT_EQ(again.read().body, "GET /again from 127.0.0.1");
}

// Idle connections, 64 from each of eight loopback addresses, fill the server. A client that brings
// a request is still served at once, from a full address and from a new one: the fake clock never
// moves, so no time-out frees its place; the longest held idle connection gives it up. The idle
// ones go after the short wait for a first byte.
TEST_F(HttpFileServerTest, IdleConnectionsShutNoClientOut) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    base::FakeClock clock;
    base::ClockOverride useFake(clock);
    HttpFileServer::Options options;
    options.maxConnections = 512;
    options.maxConnectionsPerAddress = 64;
    options.firstByteTimeout = std::chrono::seconds(3);
    start(std::move(options));
    // Waits, by a count of turns, until the server's thread has counted `wanted` connections.
    auto settles = [&](auto wanted) {
        for (long turn = 0; turn < 100'000'000 && !wanted(server_->connectionCount()); ++turn)
            std::this_thread::yield();
        return wanted(server_->connectionCount());
    };
    std::vector<std::unique_ptr<Client>> idle;
    for (int address = 1; address <= 8; ++address)
        for (int i = 0; i < 64; ++i)
            idle.push_back(std::make_unique<Client>(server_->port(), "127.0.0." + std::to_string(address)));
    ASSERT_TRUE(settles([](std::size_t n) { return n == 512; })) << server_->connectionCount();

    const base::TimePoint before = clock.now();
    std::vector<std::unique_ptr<Client>> served;
    for (const std::string from : {"127.0.0.1", "127.0.0.9"}) {
        served.push_back(std::make_unique<Client>(server_->port(), from));
        served.back()->send(get("/token"));
        EXPECT_EQ(served.back()->read().body, "GET /token from " + from);
        EXPECT_EQ(server_->connectionCount(), 512u);
    }
    EXPECT_EQ(clock.now(), before);
    EXPECT_TRUE(idle[0]->closedByServer()) << "the oldest of the full address";
    EXPECT_TRUE(idle[1]->closedByServer()) << "the oldest of all, for the new address";

    clock.advance(std::chrono::seconds(3));
    server_->checkTimeouts();
    EXPECT_TRUE(settles([](std::size_t n) { return n == 2; })) << server_->connectionCount();
    EXPECT_TRUE(idle.back()->closedByServer());
    served[0]->send(get("/again"));
    EXPECT_EQ(served[0]->read().status, 200) << "a connection that brought a request waits the idle time";
}

TEST_F(HttpFileServerTest, StoppingClosesConnectionsAndFreesThePort) {
    start();
    const std::uint16_t port = server_->port();
    Client open(port);
    open.send(get("/x"));
    EXPECT_EQ(open.read().status, 200);
    server_->stop();
    EXPECT_EQ(server_->port(), 0);
    EXPECT_TRUE(open.closedByServer());
    server_->stop(); // idempotent

    HttpFileServer again;
    EXPECT_TRUE(again.listen(port).ok()) << "the port is free";
    HttpFileServer taken;
    const base::Status refused = taken.listen(port);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("Could not listen on port " + std::to_string(port)), std::string::npos);
}

} // namespace
