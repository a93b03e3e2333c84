// The file server over real loopback sockets: what each request path answers (the bare path,
// folders, traversal written plainly and escaped, malformed escapes, links that lead out, the
// data-key file, content types), the headers, the loopback server's own-host rule, the phone
// server's per-start token and its fallback from a taken port; then the choice of the network
// address from a given interface list.

#include "corvane/services/run/ryx_server.h"

#include "base/files.h"
#include "base/http.h"
#include "base/tests/loopback_socket.h"
#include "corvane/tests/test_support.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    bool hasHeader(std::string_view line) const { return head.find(std::string(line) + "\r\n") != std::string::npos; }
    bool mentions(std::string_view name) const { return head.find(std::string(name) + ":") != std::string::npos; }
};

/// One request written byte for byte (so the client rewrites nothing), read to the end.
base::Task<std::string> exchange(std::uint16_t port, std::string request) {
    base::Completer<std::string> done;
    std::thread([port, request, done] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return done.fail(base::Error("no connection"));
        }
        (void)!::write(fd, request.data(), request.size());
        std::string out;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        done.complete(std::move(out));
    }).detach();
    co_return co_await done.task();
}

Answer parse(const std::string& raw) {
    Answer answer;
    const std::size_t split = raw.find("\r\n\r\n");
    answer.head = raw.substr(0, split == std::string::npos ? raw.size() : split + 2);
    answer.body = split == std::string::npos ? "" : raw.substr(split + 4);
    if (raw.size() > 12) answer.status = std::stoi(raw.substr(9, 3));
    return answer;
}

/// A request of `method` for `target`, as written, with the Host header given (the server's own
/// address by default).
Answer ask(std::uint16_t port, const std::string& method, const std::string& target,
           std::optional<std::string> host = std::nullopt) {
    const std::string hostLine = host.value_or("127.0.0.1:" + std::to_string(port));
    return parse(base::runTask(
        exchange(port, method + " " + target + " HTTP/1.1\r\nHost: " + hostLine + "\r\nConnection: close\r\n\r\n")));
}

Answer get(std::uint16_t port, const std::string& path, std::optional<std::string> host = std::nullopt) {
    return ask(port, "GET", path, std::move(host));
}

/// A connection to the server on 127.0.0.1, made from `source` when one is given; a failed bind or
/// connect fails the test.
int connectTo(std::uint16_t port, const std::string& source = {}) {
    const base::testing::LoopbackSocket made = base::testing::connectLoopback(port, source);
    EXPECT_TRUE(made.bound) << source;
    EXPECT_TRUE(made.connected);
    return made.fd;
}

class RyxServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("index.ryx", "<app>index</app>");
        write("home.ryx", "<app>home</app>");
        write("my screen.ryx", "<screen/>");
        write("sub/index.ryx", "<app>sub</app>");
        write("sub/talvo-sync.key", "secret");
        write("talvo-sync.key", "secret");
        write("talvo-sync.key.bak", "kept");
        write("pic.PNG", "png");
        write("logo.png", "png");
        write("page.htm", "<p>");
        write("data.json", "{}");
        write("notes", "plain");
        ASSERT_TRUE(base::writeFile(outside / "secret.txt", "outside").ok());
        fs::create_symlink(outside / "secret.txt", app / "out.ryx");
        fs::create_directory_symlink(outside.path(), app / "outdir");
        fs::create_symlink(app / "talvo-sync.key", app / "key.ryx");
        fs::create_symlink(app / "home.ryx", app / "alias.ryx");
        ASSERT_EQ(::mkfifo((app / "pipe.ryx").c_str(), 0600), 0);
    }
    void TearDown() override { base::runTask(server.stop()); }

    void write(const std::string& path, const std::string& text) {
        ASSERT_TRUE(base::ensureDirectory((app / path).parent_path()).ok());
        ASSERT_TRUE(base::writeFile(app / path, text).ok());
    }
    void startLoopback() {
        base::runTask(server.start(app.string(), RyxServer::Reach::loopbackOnly));
        ASSERT_TRUE(server.port());
    }

    TempFolder app;
    TempFolder outside;
    RyxServer server;
};

TEST_F(RyxServerTest, EachPathAnswersWhatTheFolderHolds) {
    startLoopback();
    struct Row {
        const char* path;
        int status;
        const char* body; // none: not checked
        const char* type;
    };
    const Row rows[] = {
        {"/", 200, "<app>index</app>", "text/html; charset=utf-8"},
        {"/home.ryx?x=1", 200, "<app>home</app>", "text/html; charset=utf-8"},
        {"/my%20screen.ryx", 200, "<screen/>", nullptr},
        {"/sub/", 404, "not found", nullptr},                     // no index file for sub-folders
        {"/sub", 404, "not found", nullptr},                      // a folder
        {"/missing.ryx", 404, "not found", nullptr},              //
        {"/../secret.txt", 404, "not found", nullptr},            // climbs out, written plainly
        {"/sub/../../secret.txt", 404, "not found", nullptr},     //
        {"/%2e%2e/%2e%2e/secret.txt", 404, "not found", nullptr}, // escaped
        {"/..%5C..%5Csecret.txt", 404, "not found", nullptr},     // a backslash is no separator here
        {"/..%2F..%2Fsecret.txt", 400, nullptr, nullptr},         // the HTTP layer refuses it first
        {"/%FF.ryx", 400, "", nullptr},                           // an escape that is not UTF-8
        {"/%C0%AF.ryx", 400, "", nullptr},                        // an overlong "/"
        {"/%ED%A0%80.ryx", 400, "", nullptr},                     // a surrogate
        {"/pipe.ryx", 404, "not found", nullptr},                 // a FIFO: never opened to wait
        {"/out.ryx", 404, "not found", nullptr},                  // a link out of the folder
        {"/outdir/secret.txt", 404, "not found", nullptr},        // a folder link out
        {"/key.ryx", 404, "not found", nullptr},                  // a link to the data-key file
        {"/alias.ryx", 200, "<app>home</app>", nullptr},          // a link that stays inside
        {"/talvo-sync.key", 404, "not found", nullptr},           //
        {"/sub/talvo-sync.key", 404, "not found", nullptr},       // in any sub-folder
        {"/talvo-sync.key.bak", 200, "kept", nullptr},            // only begins with the name
        {"/pic.PNG", 200, "png", "application/octet-stream"},     // capitals are not a picture
        {"/logo.png", 200, "png", "image/png"},
        {"/page.htm", 200, "<p>", "text/html; charset=utf-8"},
        {"/data.json", 200, "{}", "application/json; charset=utf-8"},
        {"/notes", 200, "plain", "application/octet-stream"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Answer answer = get(*server.port(), row.path);
        EXPECT_EQ(answer.status, row.status);
        if (row.body) {
            EXPECT_EQ(answer.body, row.body);
        }
        if (row.type) {
            EXPECT_TRUE(answer.hasHeader(std::string("Content-Type: ") + row.type)) << answer.head;
        }
        if (row.status != 400) {
            EXPECT_TRUE(answer.hasHeader("Cache-Control: no-store")) << answer.head;
        }
        EXPECT_FALSE(answer.mentions("Access-Control-Allow-Origin")) << answer.head;
    }
    EXPECT_FALSE(server.lastRemoteRequest()) << "loopback requests are not from another machine";
}

TEST_F(RyxServerTest, ResolveDecodesOnceAndRefusesMalformedEscapes) {
    EXPECT_EQ(server.resolve("/"), std::nullopt) << "stopped";
    startLoopback();
    const std::string real = fs::canonical(app.path()).string();
    EXPECT_EQ(server.resolve(""), real + "/index.ryx");
    EXPECT_EQ(server.resolve("///"), real + "/index.ryx");
    EXPECT_EQ(server.resolve("/a%2520b"), real + "/a%20b") << "decoded once";
    EXPECT_EQ(server.resolve("/sub/./../home.ryx"), real + "/home.ryx");
    EXPECT_EQ(server.resolve("/.."), std::nullopt) << "the folder itself is not inside it";
    EXPECT_EQ(server.resolve("/sub\\talvo-sync.key"), std::nullopt);
    EXPECT_THROW(server.resolve("/%zz"), base::Exception);
    EXPECT_THROW(server.resolve("/a%2"), base::Exception);
}

// A hard link of the data-key file under another name is the key: known by device and inode, in
// the served folder or the one above it (where the key sits beside talvo.toml).
TEST_F(RyxServerTest, AHardLinkOfTheKeyIsNotServedUnderAnyName) {
    fs::create_hard_link(app / "talvo-sync.key", app / "innocent.json");
    fs::create_directories(app / "files");
    fs::create_hard_link(app / "talvo-sync.key", app / "files" / "notes.ryx");
    fs::create_hard_link(app / "home.ryx", app / "files" / "home-too.ryx");
    base::runTask(server.start((app / "files").string(), RyxServer::Reach::loopbackOnly));
    ASSERT_TRUE(server.port());
    EXPECT_EQ(get(*server.port(), "/notes.ryx").status, 404) << "the key of the folder above";
    EXPECT_EQ(get(*server.port(), "/home-too.ryx").body, "<app>home</app>") << "another linked file is served";
    startLoopback();
    EXPECT_EQ(get(*server.port(), "/innocent.json").status, 404);
    EXPECT_EQ(get(*server.port(), "/files/notes.ryx").status, 404);
    EXPECT_EQ(get(*server.port(), "/files/home-too.ryx").status, 200);
}

TEST_F(RyxServerTest, TheLoopbackServerAnswersOnlyItsOwnHost) {
    startLoopback();
    const std::string port = std::to_string(*server.port());
    EXPECT_EQ(get(*server.port(), "/", "localhost:" + port).status, 200);
    EXPECT_EQ(get(*server.port(), "/", "rebound.example:" + port).status, 403);
    EXPECT_EQ(get(*server.port(), "/", "127.0.0.1:1").status, 403);
    EXPECT_NE(get(*server.port(), "/", "").status, 200) << "no host";
}

TEST_F(RyxServerTest, AnAbsoluteRequestLineNamesTheHostThatIsChecked) {
    startLoopback();
    const std::string port = std::to_string(*server.port());
    EXPECT_EQ(get(*server.port(), "http://rebound.example:" + port + "/home.ryx").status, 403)
        << "the Host header names the server, the request line another host";
    EXPECT_EQ(get(*server.port(), "http://127.0.0.1:" + port + "/home.ryx", "rebound.example:" + port).status, 200);
    EXPECT_EQ(get(*server.port(), "HTTP://LOCALHOST:" + port + "/home.ryx").status, 200);
    EXPECT_EQ(get(*server.port(), "http://127.0.0.1:" + port + "@rebound.example:" + port + "/").status, 403);
}

TEST_F(RyxServerTest, OnlyGetAndHeadReadAFile) {
    startLoopback();
    const Answer head = ask(*server.port(), "HEAD", "/home.ryx");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
        SCOPED_TRACE(method);
        const Answer answer = ask(*server.port(), method, "/home.ryx");
        EXPECT_EQ(answer.status, 405);
        EXPECT_TRUE(answer.hasHeader("Allow: GET, HEAD")) << answer.head;
        EXPECT_EQ(answer.body.find("home"), std::string::npos);
    }
}

TEST_F(RyxServerTest, OneAddressCannotHoldEveryConnection) {
    startLoopback();
    auto connect = [&] { return connectTo(*server.port()); };
    std::vector<int> idle;
    for (std::size_t i = 0; i < RyxServer::kConnectionsPerAddress; ++i) idle.push_back(connect());
    // Past its share, the address's next connection takes the place of its longest idle one.
    const int extra = connect();
    const std::string first =
        "GET /home.ryx HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*server.port()) + "\r\nConnection: close\r\n\r\n";
    (void)!::send(extra, first.data(), first.size(), MSG_NOSIGNAL);
    char status[12] = {};
    EXPECT_EQ(::recv(extra, status, sizeof status, MSG_WAITALL), 12);
    EXPECT_EQ(std::string(status, 12), "HTTP/1.1 200");
    ::close(extra);
    char byte;
    EXPECT_EQ(::recv(idle.front(), &byte, 1, 0), 0) << "the longest idle connection made way";
    ::close(idle.front());
    idle.erase(idle.begin());
    ::close(idle.back());
    idle.pop_back();
    // An answer on a held connection comes after the server has seen the close before it.
    const std::string request =
        "GET /home.ryx HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*server.port()) + "\r\nConnection: close\r\n\r\n";
    (void)!::send(idle.front(), request.data(), request.size(), MSG_NOSIGNAL);
    char head[12] = {};
    EXPECT_EQ(::recv(idle.front(), head, sizeof head, MSG_WAITALL), 12);
    EXPECT_EQ(std::string(head, 12), "HTTP/1.1 200");
    EXPECT_EQ(get(*server.port(), "/home.ryx").status, 200) << "a place freed is taken again";
    for (int fd : idle) ::close(fd);
}

// 512 idle connections, 64 from each of eight loopback addresses, fill the phone server: a phone
// with the start's token is still served, from a full address and from a new one, and a client
// without it keeps no connection. The reads are bounded by the socket's own limit, not timed.
TEST_F(RyxServerTest, IdleConnectionsNeverShutThePhoneWithTheTokenOut) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    base::runTask(server.start(app.string()));
    ASSERT_TRUE(server.port());
    auto connectFrom = [&](const std::string& source) { return connectTo(*server.port(), source); };
    // The head of the answer to `path` on a fresh connection from `source`, and whether the server
    // closed that connection after it.
    auto askFrom = [&](const std::string& source, const std::string& path) {
        const int fd = connectFrom(source);
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: phone\r\n\r\n";
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string got;
        char chunk[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.append(chunk, static_cast<std::size_t>(n));
        }
        const bool closed = got.find("Connection: close\r\n") != std::string::npos;
        ::close(fd);
        return std::make_pair(got.substr(0, 12), closed);
    };
    std::vector<int> idle;
    for (int address = 1; address <= 8; ++address)
        for (std::size_t i = 0; i < RyxServer::kConnectionsPerAddress; ++i)
            idle.push_back(connectFrom("127.0.0." + std::to_string(address)));

    const std::string url = server.urlFor("home.ryx", "127.0.0.1");
    const std::string path = url.substr(url.find('/', 7));
    for (const std::string from : {"127.0.0.1", "127.0.0.9"}) {
        SCOPED_TRACE(from);
        const auto [head, closed] = askFrom(from, path);
        EXPECT_EQ(head, "HTTP/1.1 200");
        EXPECT_FALSE(closed) << "the phone keeps its connection";
    }
    const auto [head, closed] = askFrom("127.0.0.10", "/home.ryx");
    EXPECT_EQ(head, "HTTP/1.1 404");
    EXPECT_TRUE(closed) << "a client without the token holds no place";
    for (int fd : idle) ::close(fd);
}

TEST_F(RyxServerTest, PhoneAddressesCarryThisStartsTokenAndATakenPortFallsBack) {
    // Port 47320 held by someone else (by this blocker, or by whoever already holds it).
    base::HttpServer blocker;
    (void)blocker.listen(RyxServer::kPhonePort, base::HttpServer::Interfaces::allIpv4);
    int notified = 0;
    base::ListenerHandle listening(server, [&] { ++notified; });
    base::runTask(server.start(app.string()));
    ASSERT_TRUE(server.port());
    EXPECT_NE(*server.port(), RyxServer::kPhonePort);
    EXPECT_GE(notified, 1);

    const std::string url = server.urlFor("my screen.ryx", "127.0.0.1");
    const std::string prefix = "http://127.0.0.1:" + std::to_string(*server.port()) + "/";
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    const std::string rest = url.substr(prefix.size());
    const std::string token = rest.substr(0, rest.find('/'));
    EXPECT_GE(token.size(), 20u) << "unguessable";
    EXPECT_EQ(rest.substr(token.size()), "/my%20screen.ryx");

    EXPECT_EQ(get(*server.port(), "/" + rest).body, "<screen/>");
    EXPECT_EQ(get(*server.port(), "/" + token + "/").body, "<app>index</app>");
    EXPECT_EQ(get(*server.port(), "/" + token).body, "<app>index</app>");
    EXPECT_EQ(get(*server.port(), "/").status, 404) << "no token";
    EXPECT_EQ(get(*server.port(), "/home.ryx").status, 404);
    EXPECT_EQ(get(*server.port(), "/" + token + "x/home.ryx").status, 404);
    EXPECT_EQ(get(*server.port(), "/" + token + "/talvo-sync.key").status, 404);
    EXPECT_EQ(get(*server.port(), "/" + token + "/%2e%2e/%2e%2e/secret.txt").status, 404);
    EXPECT_EQ(get(*server.port(), "/" + token + "/..%2F..%2Fsecret.txt").body.find("outside"), std::string::npos);

    // Another start, another token: the old addresses stop working.
    base::runTask(server.start(app.string()));
    EXPECT_EQ(get(*server.port(), "/" + rest).status, 404);
    EXPECT_TRUE(server.urlFor("a/b c.ryx", "10.0.0.2").ends_with("/a/b%20c.ryx"));

    base::runTask(server.stop());
    EXPECT_FALSE(server.port());
    EXPECT_FALSE(server.root());
}

TEST(RyxServerLan, ThePhoneAddressIsAPrivateOneOfARealInterface) {
    using List = RyxServer::InterfaceAddresses;
    struct Row {
        const char* label;
        List addresses;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"private wins over a public one listed first",
         {{"eth1", "8.8.4.4"}, {"wlan0", "192.168.1.20"}},
         "192.168.1.20"},
        {"a bridge's is never chosen, a public one is",
         {{"docker0", "172.17.0.1"}, {"br-5f2a", "172.18.0.1"}, {"eth0", "203.0.113.7"}},
         "203.0.113.7"},
        {"VPNs and tunnels are never chosen",
         {{"wg0", "10.8.0.2"}, {"tun0", "10.9.0.2"}, {"Tailscale0", "100.64.0.1"}, {"VETHernet1", "10.0.0.9"}},
         std::nullopt},
        {"en0 wins at once", {{"wlan0", "192.168.1.20"}, {"en0", "8.8.8.8"}}, "8.8.8.8"},
        {"link-local is skipped", {{"eth0", "169.254.3.4"}}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
        {"172.32 is not private", {{"eth0", "172.32.0.4"}, {"eth1", "172.16.0.4"}}, "172.16.0.4"},
        {"172.31 is", {{"eth0", "172.32.0.4"}, {"eth1", "172.31.255.1"}}, "172.31.255.1"},
        {"10/8", {{"eth0", "11.0.0.1"}, {"eth1", "10.1.2.3"}}, "10.1.2.3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(RyxServer::pickLanAddress(row.addresses), row.expected);
        EXPECT_EQ(RyxServer::lanAddress([&] { return row.addresses; }), row.expected);
    }
    EXPECT_FALSE(RyxServer::isPrivateAddress("172.3.0.1"));
    EXPECT_FALSE(RyxServer::isPrivateAddress("172.1600.0.1"));
    EXPECT_FALSE(RyxServer::isPrivateAddress("192.169.0.1"));
}

} // namespace
} // namespace corvane
