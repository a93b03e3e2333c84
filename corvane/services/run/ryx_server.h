#pragma once

// RyxServer: a small HTTP file server of one folder of markup files and assets, for phones on the
// network and for the in-program preview on the loopback interface.
//
// It serves "index.ryx" for the bare path, never anything outside its folder (containment is
// checked on the real path, so a link that leads out answers 404) and never the app's data-key
// file, under any name (a hard link is known by its device and inode), and tells clients not to cache. It sends no
// cross-origin header: nothing that reads it is a browser page of another origin. The loopback server answers only
// requests addressed to its own host and port, so a web page cannot reach it through a rebound name. The server for
// phones listens on every interface, and a fresh unguessable token, the first segment of every path it hands out
// (`urlFor`), guards each start: a request without it answers 404. Requests are answered on a thread of the server's
// own (`base::HttpFileServer`), so that a phone loading an app, or many of them, never holds up the program's loop.

#include "base/notifier.h"
#include "base/task.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class HttpFileServer;
struct HttpFileRequest;
struct HttpFileReply;
} // namespace base

namespace corvane {

class RyxServer final : public base::ChangeNotifier {
public:
    /// The port the server for phones asks for first.
    static constexpr std::uint16_t kPhonePort = 47320;
    /// Open connections one address may hold; the server holds 512 in all.
    static constexpr std::size_t kConnectionsPerAddress = 64;

    enum class Reach { network, loopbackOnly };
    /// (interface name, IPv4 address) in the system's order.
    using InterfaceAddresses = std::vector<std::pair<std::string, std::string>>;

    RyxServer();
    ~RyxServer() override;

    /// Stops a running server, then serves `folder`: on the loopback interface at a free port, or
    /// on every IPv4 interface at `kPhonePort` (any free port when that one is taken). Notifies.
    base::Task<void> start(std::string folder, Reach reach = Reach::network);
    /// Closes the listening socket and its open connections; notifies.
    base::Task<void> stop();

    /// The folder being served; none while stopped.
    const std::optional<std::string>& root() const { return root_; }
    /// The bound port; none while stopped.
    std::optional<std::uint16_t> port() const;
    /// "http://" + host + ":" + port + "/" + the path's segments percent-encoded, joined by "/";
    /// on the network the start's token comes first. Only while running.
    std::string urlFor(std::string_view relativePath, std::string_view host) const;
    /// The local time of the last request from another machine; none until one arrives.
    std::optional<std::chrono::system_clock::time_point> lastRemoteRequest() const;

    /// The file to serve for a request path (still percent-encoded, without the token), or none
    /// (stopped, outside the folder or its real path, the data-key file). A malformed escape, or
    /// one that decodes to text that is not UTF-8, throws `base::Exception`.
    std::optional<std::string> resolve(std::string_view requestPath) const;

    /// The Content-Type of a served file by its extension, compared as written.
    static std::string_view contentTypeOf(std::string_view path);
    /// The address a phone on the same network should use; none when there is none.
    static std::optional<std::string> lanAddress(const std::function<InterfaceAddresses()>& list = systemInterfaces);
    /// The choice inside `lanAddress`: "en0" at once, else the first private address, else the first
    /// other one; bridges, containers, VMs and tunnels never.
    static std::optional<std::string> pickLanAddress(const InterfaceAddresses& addresses);
    /// The system's interfaces with their IPv4 addresses, loopback and link-local ones left out.
    static InterfaceAddresses systemInterfaces();
    /// 10/8, 172.16/12 and 192.168/16.
    static bool isPrivateAddress(std::string_view address);

private:
    /// The path below the folder a decoded request path names, checked on its text alone.
    std::optional<std::string> relativeFor(std::string path) const;
    /// `resolve` of a path decoded already.
    std::optional<std::string> resolveDecoded(std::string path) const;
    /// Answers one request, on the server's thread: it reads only what `start` set before serving.
    void handle(const base::HttpFileRequest& request, base::HttpFileReply& reply);
    bool addressedToSelf(const base::HttpFileRequest& request) const;

    std::unique_ptr<base::HttpFileServer> server_;
    std::optional<std::string> root_;
    int rootFd_ = -1; // the served folder, opened at start
    Reach reach_ = Reach::network;
    std::string token_; // the first path segment on the network; empty on loopback
    std::atomic<std::chrono::system_clock::rep> lastRemote_{0}; // since the epoch; 0 for none
};

} // namespace corvane
