#include "talvo_core/src/install/player_binaries.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "talvo_core/src/install/signed_manifest.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using talvo_core::PlayerBinary;
using talvo_core::PlayerFlavor;
using talvo_core::Players;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

TEST(PlayerBinary, PickLocalPlayerPrefersPinnedThenStampedAndNeverTheCache) {
    TempFolder folder;
    std::string pinned = folder.write("pinned/talvoapps-player.apk", "a");
    std::string plain = folder.write("build1/talvoapps-player.apk", "b");
    std::string stamped = folder.write("build2/talvoapps-player.apk", "c");
    folder.write("build2/talvoapps-player.apk.engine", "b246870\n");
    std::string cached = folder.write("cache/talvoapps-player.apk", "d");
    folder.write("cache/talvoapps-player.apk.engine", "b246870\n");
    std::vector<std::string> caches{folder / "cache"};

    EXPECT_EQ(talvo_core::pickLocalPlayer({cached, plain, stamped, pinned}, caches, folder / "pinned"), pinned);
    EXPECT_EQ(talvo_core::pickLocalPlayer({cached, plain, stamped}, caches, std::nullopt), stamped);
    EXPECT_EQ(talvo_core::pickLocalPlayer({plain, folder / "gone.apk"}, caches, std::nullopt), plain);
    EXPECT_EQ(talvo_core::pickLocalPlayer({cached}, caches, std::nullopt), std::nullopt);
    EXPECT_EQ(PlayerBinary::engineOf(stamped), "b246870");
    EXPECT_EQ(PlayerBinary::engineOf(plain), std::nullopt);
}

TEST(PlayerBinary, OnlyADevelopmentBuildLooksInTheWorkingFolder) {
    TempFolder folder;
    ScopedEnv pinned("RYX_PLAYER_DIR", folder / "pinned");
    ScopedEnv home("HOME", folder / "home");
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.mkdir("work"));
    std::string here = folder / "work/player/dist/talvoapps-player.apk";
    std::vector<std::string> development = PlayerBinary::candidates(PlayerFlavor::android, true);
    std::vector<std::string> release = PlayerBinary::candidates(PlayerFlavor::android, false);
    EXPECT_EQ(development.front(), folder / "pinned/talvoapps-player.apk");
    EXPECT_EQ(development.back(), folder / "home/.talvo/players/talvoapps-player.apk");
    EXPECT_NE(std::find(development.begin(), development.end(), here), development.end());
    EXPECT_EQ(std::find(release.begin(), release.end(), here), release.end());
    EXPECT_EQ(release.front(), development.front());
    EXPECT_EQ(release.back(), development.back());
    std::filesystem::current_path(before);
}

/// A loopback release service: a signed list naming one player, the player itself, and scripted
/// answers for the download tests.
class PlayerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("/rel/latest.json", [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            if (!listUp_) response.status = 503;
            response.body = list_;
        });
        server_.route("/rel/latest.json.sig",
                      [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
                          response.body = base::b64u(key_.sign(list_));
                      });
        server_.route("/rel/players/",
                      [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
                          ++downloads_;
                          response.serveBytes(request, player_, "application/octet-stream");
                      });
        server_.route("/flaky", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            ranges_.push_back(request.headers.get("range").value_or(""));
            std::string answer = answers_.at(std::min(ranges_.size(), answers_.size()) - 1);
            if (answer == "short") { // the connection gives out at byte 600, whatever was asked
                bool resumed = request.headers.has("range");
                response.status = 206;
                response.headers.add("Content-Range", resumed ? "bytes 600-600/1000" : "bytes 0-599/1000");
                response.body = resumed ? "" : body_.substr(0, 600);
            } else if (answer == "full") {
                response.body = body_;
            } else {
                response.serveBytes(request, body_, "application/octet-stream");
            }
        });
        ASSERT_TRUE(server_.listen(0).ok());
        setList(R"("players":{"talvoapps-player.apk":{"sha256":")" + base::sha256Hex(player_) +
                R"(","size":48200000.0,"engine":"b246870"}})");
    }
    void setList(const std::string& members) { list_ = R"({"kid":"p1","version":"1.0.0",)" + members + "}"; }
    Players players() {
        return Players(home_.path(), server_.baseUrl() + "/rel",
                       [this](const std::string& line) { log_.push_back(line); });
    }
    std::optional<std::string> ensure() { return base::runTask(players().ensure(PlayerFlavor::android)); }
    std::string cachePath() const { return home_ / ".talvo/players/talvoapps-player.apk"; }

    base::Ed25519Key key_ = base::Ed25519Key::generate();
    decltype(talvo_core::UpdateKeys::table)::Override keys_{
        talvo_core::UpdateKeys::table, [this] {
            return std::map<std::string, std::string>{{"p1", base::b64u(key_.publicKey)}};
        }};
    TempFolder home_;
    ScopedEnv homeEnv_{"HOME", home_.path()};
    ScopedEnv pinned_{"RYX_PLAYER_DIR", nullptr};
    base::HttpServer server_;
    std::string list_;
    bool listUp_ = true;
    std::string player_ = std::string(3000, 'p');
    int downloads_ = 0;
    std::string body_ = std::string(600, 'a') + std::string(400, 'b');
    std::vector<std::string> answers_;
    std::vector<std::string> ranges_;
    std::vector<std::string> log_;
};

TEST_F(PlayerServiceTest, EnsureDownloadsOnceThenReusesAndReplacesAStaleCopy) {
    EXPECT_EQ(ensure(), cachePath());
    EXPECT_EQ(base::readFile(cachePath()).value(), player_);
    EXPECT_EQ(base::readFile(cachePath() + ".engine").value(), "b246870\n");
    EXPECT_EQ(log_, (std::vector<std::string>{"Downloading the android player (48 MB, once)…"}));
    EXPECT_EQ(ensure(), cachePath());
    EXPECT_EQ(downloads_, 1);
    (void)base::writeFile(cachePath(), "stale");
    EXPECT_EQ(ensure(), cachePath());
    EXPECT_EQ(downloads_, 2);
    EXPECT_EQ(base::readFile(cachePath()).value(), player_);
    EXPECT_EQ(base::runTask(players().releaseSize(PlayerFlavor::android)), 48200000);
    EXPECT_EQ(base::runTask(players().releaseSize(PlayerFlavor::storeWear)), std::nullopt);
}

TEST_F(PlayerServiceTest, WithoutAUsableListTheCachedCopyIsUsedOrWhyIsLogged) {
    listUp_ = false;
    EXPECT_EQ(ensure(), std::nullopt);
    EXPECT_EQ(log_.back(), "Could not reach " + server_.baseUrl() + "/rel to get the player.");
    home_.write(".talvo/players/talvoapps-player.apk", "earlier");
    EXPECT_EQ(ensure(), cachePath());
    listUp_ = true;
    setList(R"("other":{})");
    EXPECT_EQ(ensure(), cachePath());
    EXPECT_EQ(log_.back(),
              "The release at " + server_.baseUrl() + "/rel names its players in a way this talvo does not read.");
    setList(R"("players":{})");
    EXPECT_EQ(ensure(), cachePath());
    EXPECT_EQ(log_.back(), "This release has no talvoapps-player.apk player.");
}

TEST_F(PlayerServiceTest, AMismatchedDownloadIsNeverKept) {
    setList(R"("players":{"talvoapps-player.apk":{"sha256":"00","size":3000}})");
    EXPECT_EQ(ensure(), std::nullopt);
    EXPECT_EQ(log_.back(), "The player download does not match its checksum; not using it.");
    EXPECT_FALSE(std::filesystem::exists(cachePath()));
}

TEST_F(PlayerServiceTest, ADroppedDownloadResumesFromWhereItStopped) {
    answers_ = {"short", "ranged"};
    std::vector<std::int64_t> progress;
    std::string bytes = base::runTask(talvo_core::downloadWithProgress(
        server_.baseUrl() + "/flaky", 4,
        [&](std::int64_t received, std::optional<std::int64_t>) { progress.push_back(received); }));
    EXPECT_EQ(bytes, body_);
    EXPECT_EQ(ranges_, (std::vector<std::string>{"", "bytes=600-"}));
    EXPECT_EQ(progress.back(), 1000);

    ranges_.clear();
    answers_ = {"short", "full"};
    EXPECT_EQ(base::runTask(talvo_core::downloadWithProgress(server_.baseUrl() + "/flaky")), body_);

    ranges_.clear();
    answers_ = {"short"};
    try {
        base::runTask(talvo_core::downloadWithProgress(server_.baseUrl() + "/flaky"));
        ADD_FAILURE() << "four short answers were taken";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "the connection closed at 600 of 1000 bytes (after 4 tries)");
    }
    EXPECT_EQ(ranges_.size(), 4u);
}

/// A loopback server that answers the first request with 200 and a length of 1000, sends 600 bytes
/// and drops the connection, and answers a later one from the Range it asks for.
class DroppingServer {
public:
    DroppingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~DroppingServer() {
        join();
        ::close(listener_);
    }
    /// Stops listening and waits for the serving thread, after which `ranges` may be read.
    void join() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/player"; }
    std::vector<std::string> ranges;
    const std::string body = std::string(600, 'a') + std::string(400, 'b');

private:
    void serve() {
        for (int exchange = 0; exchange < 2; ++exchange) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t read = ::recv(client, buffer, sizeof buffer, 0);
                if (read <= 0) break;
                request.append(buffer, static_cast<std::size_t>(read));
            }
            std::string lower = request;
            for (char& c : lower) c = static_cast<char>(std::tolower(c));
            std::size_t at = lower.find("range: bytes=");
            ranges.push_back(at == std::string::npos ? "" : request.substr(at + 13, request.find('\r', at) - at - 13));
            std::string answer = exchange == 0
                                     ? "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body.substr(0, 600)
                                     : "HTTP/1.1 206 Partial Content\r\nContent-Length: 400\r\nContent-Range: bytes "
                                       "600-999/1000\r\nConnection: close\r\n\r\n" +
                                           body.substr(600);
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(DownloadWithProgress, AStreamDroppedMidwayResumesWithARangeFromWhereItStopped) {
    DroppingServer server;
    EXPECT_EQ(base::runTask(talvo_core::downloadWithProgress(server.url())), server.body);
    server.join();
    EXPECT_EQ(server.ranges, (std::vector<std::string>{"", "600-"}));
}

TEST_F(PlayerServiceTest, ANotFoundFailsAtOnce) {
    try {
        base::runTask(talvo_core::downloadWithProgress(server_.baseUrl() + "/nothing-here"));
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("HTTP 404")) << error.what();
    }
}

} // namespace
