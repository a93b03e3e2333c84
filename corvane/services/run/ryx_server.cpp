#include "corvane/services/run/ryx_server.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/error.h"
#include "base/files.h"
#include "base/http_file_server.h"
#include "talvo_core/src/preview/preview_api.h"
#include "talvo_core/src/project/sync_data_key.h"

#include <glib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/openat2.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotFound = "not found";

bool isUtf8(std::string_view text) {
    // GLib's check refuses overlong forms, surrogates and code points past U+10FFFF.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

void requireUtf8(std::string_view path) {
    if (!isUtf8(path)) throw base::Exception("A requested path is not UTF-8 once decoded.");
}

/// The path decoded as a URI component: "%XX" escapes only ("+" stays), and the result must be
/// UTF-8. Throws on a malformed escape.
std::string decodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? base::hexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? base::hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw base::Exception("The path " + std::string(text) + " has a malformed escape.");
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    requireUtf8(out);
    return out;
}

/// Whether `path` lies strictly inside `root` (both normalised, absolute).
bool strictlyInside(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (rootEnd != root.end()) {
        // A root written with a trailing "/" ends in an empty element.
        if (!(std::next(rootEnd) == root.end() && rootEnd->empty())) return false;
    }
    for (auto rest = pathAt; rest != path.end(); ++rest)
        if (!rest->empty()) return true;
    return false;
}

bool isLoopbackAddress(std::string_view address) {
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// Virtual, container, VM, VPN and tunnel interfaces: a phone cannot reach this computer there.
constexpr std::array<std::string_view, 18> kVirtualInterfaces = {
    "docker",  "br-",    "virbr", "veth", "vmnet", "vboxnet", "lxc",       "lxd", "cni",
    "flannel", "podman", "utun",  "tun",  "tap",   "wg",      "tailscale", "zt",  "vEthernet"};

/// The size of the open file when it is a regular file other than the data-key file of `folder`
/// (or of a folder above it) under any name: a hard link of it is the key all the same. None (and
/// `fd` closed) otherwise.
std::optional<std::int64_t> servableFileSize(int fd, const std::string& folder) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_nlink < 2 || !base::isFileNamedInOrAbove(info, folder, talvo_core::SyncDataKey::kFileName)))
        return static_cast<std::int64_t>(info.st_size);
    ::close(fd);
    return std::nullopt;
}

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV; }

/// Opens `relative` below the folder `rootFd` for reading, the kernel keeping every step of the
/// resolution inside it; -1 with errno set otherwise (EXDEV for a link that leads out). Paths
/// without links take one call; a path through a link has its real name checked for the
/// data-key file.
int openBeneath(int rootFd, const std::string& relative) {
    open_how how{};
    // Non-blocking: opening a FIFO or a device must not hold the server's one thread.
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
    if (fd >= 0 || errno != ELOOP) return fd;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
    if (fd < 0) return fd;
    char real[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), real, sizeof real - 1);
    if (length < 0 || talvo_core::isSyncDataKeyFile(std::string_view(real, static_cast<std::size_t>(length)))) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

} // namespace

RyxServer::RyxServer() = default;
RyxServer::~RyxServer() {
    // The server's thread reads the members below: it ends before any of them goes.
    if (server_) server_->stop();
    if (rootFd_ >= 0) ::close(rootFd_);
}

base::Task<void> RyxServer::start(std::string folder, Reach reach) {
    base::Task<void> stopping = stop();
    co_await std::move(stopping);
    base::HttpFileServer::Options options;
    options.fixedHeaders = "Cache-Control: no-store\r\n";
    // One phone (or one page's burst of images) cannot hold every connection of the server.
    options.maxConnectionsPerAddress = kConnectionsPerAddress;
    auto server = std::make_unique<base::HttpFileServer>(std::move(options));
    using Interfaces = base::HttpFileServer::Interfaces;
    if (reach == Reach::loopbackOnly) {
        if (base::Status bound = server->listen(0, Interfaces::loopback); !bound.ok())
            throw base::Exception(bound.error().message);
    } else if (!server->listen(kPhonePort, Interfaces::allIpv4).ok()) {
        if (base::Status bound = server->listen(0, Interfaces::allIpv4); !bound.ok())
            throw base::Exception(bound.error().message);
    }
    // Everything the handler reads is set before the server's thread starts and cleared only after
    // `stop` has joined it.
    server_ = std::move(server);
    rootFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    root_ = std::move(folder);
    reach_ = reach;
    token_ = reach == Reach::network ? base::b64u(base::randomBytes(18)) : std::string();
    server_->serve(
        [this](const base::HttpFileRequest& request, base::HttpFileReply& reply) { handle(request, reply); });
    notifyListeners();
}

base::Task<void> RyxServer::stop() {
    if (server_) server_->stop();
    server_.reset();
    if (rootFd_ >= 0) ::close(rootFd_);
    rootFd_ = -1;
    root_.reset();
    token_.clear();
    notifyListeners();
    co_return;
}

std::optional<std::uint16_t> RyxServer::port() const {
    if (!server_) return std::nullopt;
    return server_->port();
}

std::optional<std::chrono::system_clock::time_point> RyxServer::lastRemoteRequest() const {
    const std::chrono::system_clock::rep ticks = lastRemote_.load(std::memory_order_relaxed);
    if (ticks == 0) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(ticks));
}

std::string RyxServer::urlFor(std::string_view relativePath, std::string_view host) const {
    std::string url = "http://" + std::string(host) + ":" + std::to_string(port().value_or(0)) + "/";
    if (!token_.empty()) url += token_ + "/";
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relativePath.find('/', start);
        url += talvo_core::uriComponent(
            relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        url += '/';
        start = slash + 1;
    }
    return url;
}

std::optional<std::string> RyxServer::resolve(std::string_view requestPath) const {
    if (!root_) return std::nullopt;
    return resolveDecoded(decodeComponent(requestPath));
}

std::optional<std::string> RyxServer::relativeFor(std::string rest) const {
    if (!root_) return std::nullopt;
    rest.erase(0, rest.find_first_not_of('/'));
    if (rest.empty()) rest = "index.ryx";
    // The folding of the joined path's "." and ".." segments, done on the part below the folder:
    // climbing above it, or ending at the folder itself, is outside. Like a normalised path, the
    // result keeps a closing "/" when the last segment named a folder.
    std::string relative;
    relative.reserve(rest.size());
    std::string_view left = rest;
    bool endsInFolder = false;
    while (!left.empty()) {
        const std::size_t slash = left.find('/');
        const std::string_view segment = left.substr(0, slash);
        left = slash == std::string_view::npos ? std::string_view() : left.substr(slash + 1);
        endsInFolder = segment.empty() || segment == "." || segment == ".." || slash != std::string_view::npos;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (relative.empty()) return std::nullopt;
            const std::size_t cut = relative.rfind('/');
            relative.erase(cut == std::string::npos ? 0 : cut);
            continue;
        }
        if (!relative.empty()) relative += '/';
        relative.append(segment);
    }
    if (relative.empty()) return std::nullopt;
    if (endsInFolder) relative += '/';
    if (talvo_core::isSyncDataKeyFile(relative)) return std::nullopt;
    return relative;
}

std::optional<std::string> RyxServer::resolveDecoded(std::string rest) const {
    const std::optional<std::string> relative = relativeFor(std::move(rest));
    if (!relative) return std::nullopt;
    // The same on the real path: a link in the folder may lead anywhere, or to the data-key file.
    std::error_code error;
    const fs::path realRoot = fs::canonical(*root_, error);
    if (error) return std::nullopt;
    const fs::path real = fs::weakly_canonical(realRoot / *relative, error);
    if (error || !strictlyInside(real, realRoot)) return std::nullopt;
    if (talvo_core::isSyncDataKeyFile(real.string())) return std::nullopt;
    return real.string();
}

std::string_view RyxServer::contentTypeOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (extension == ".ryx" || extension == ".html" || extension == ".htm") return "text/html; charset=utf-8";
    if (extension == ".json") return "application/json; charset=utf-8";
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

bool RyxServer::addressedToSelf(const base::HttpFileRequest& request) const {
    // A request line in absolute form names the host itself, and the Host header does not count.
    std::optional<std::string_view> host = request.head.header("Host");
    const std::string_view target = request.head.target;
    if (base::startsWithIgnoringAsciiCase(target, "http://")) {
        const std::string_view authority = target.substr(7, target.find_first_of("/?#", 7) - 7);
        host = authority;
    }
    if (!host) return false;
    const std::string port = ":" + std::to_string(this->port().value_or(0));
    if (!host->ends_with(port)) return false;
    const std::string_view name = host->substr(0, host->size() - port.size());
    return name == "127.0.0.1" || (name.size() == 9 && base::startsWithIgnoringAsciiCase(name, "localhost"));
}

void RyxServer::handle(const base::HttpFileRequest& request, base::HttpFileReply& reply) {
    if (!request.remoteAddress.empty() && !isLoopbackAddress(request.remoteAddress))
        lastRemote_.store(std::chrono::system_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    auto notFound = [&reply] {
        reply.status = 404;
        reply.body = kNotFound;
    };
    // The server hands the path over decoded once, with its dot segments folded.
    std::string_view path = request.head.path;
    // A client without the right host or token keeps no connection open: only the program's own
    // clients hold the server's places.
    if (reach_ == Reach::loopbackOnly) {
        if (!addressedToSelf(request)) {
            reply.status = 403;
            reply.closeConnection = true;
            return;
        }
    } else {
        // "/TOKEN" or "/TOKEN/…"; anything else is not ours to answer.
        std::string_view rest = path;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const std::size_t slash = rest.find('/');
        if (token_.empty() || !sameText(rest.substr(0, slash), token_)) {
            reply.closeConnection = true;
            return notFound();
        }
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (request.head.method != "GET" && request.head.method != "HEAD") {
        reply.status = 405;
        reply.extraHeaders = "Allow: GET, HEAD\r\n";
        return;
    }
    if (!isUtf8(path)) {
        reply.status = 400;
        return;
    }
    try {
        const std::optional<std::string> relative = relativeFor(std::string(path));
        if (!relative || rootFd_ < 0) return notFound();
        int fd = openBeneath(rootFd_, *relative);
        if (fd < 0 && (errno == EXDEV || errno == ENOSYS || errno == EPERM)) {
            // An absolute link (which may still lead inside), a kernel without openat2, or a
            // sandbox that refuses it: the real path is checked by name.
            const std::optional<std::string> file = resolveDecoded(std::string(path));
            if (!file) return notFound();
            fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        }
        if (fd < 0 && isMissing(errno)) return notFound();
        if (fd < 0)
            throw base::Exception("The file " + *relative + " could not be opened: " + std::strerror(errno) + ".");
        const std::optional<std::int64_t> size = servableFileSize(fd, *root_);
        if (!size) return notFound();
        reply.sendFile(fd, *size, contentTypeOf(*relative));
    } catch (const std::exception&) {
        reply.status = 500;
        reply.body.clear();
    }
}

bool RyxServer::isPrivateAddress(std::string_view address) {
    if (address.starts_with("10.") || address.starts_with("192.168.")) return true;
    if (!address.starts_with("172.")) return false;
    std::string_view rest = address.substr(4);
    int n = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(rest[digits])))
        n = n * 10 + (rest[digits++] - '0');
    return digits > 0 && digits < rest.size() && rest[digits] == '.' && n >= 16 && n <= 31;
}

std::optional<std::string> RyxServer::pickLanAddress(const InterfaceAddresses& addresses) {
    std::optional<std::string> firstPrivate;
    std::optional<std::string> firstOther;
    for (const auto& [name, address] : addresses) {
        if (address.starts_with("169.254.")) continue;
        const bool isVirtual =
            std::any_of(kVirtualInterfaces.begin(), kVirtualInterfaces.end(),
                        [&](std::string_view prefix) { return base::startsWithIgnoringAsciiCase(name, prefix); });
        if (isVirtual) continue;
        if (name == "en0") return address;
        if (isPrivateAddress(address)) {
            if (!firstPrivate) firstPrivate = address;
        } else if (!firstOther) {
            firstOther = address;
        }
    }
    return firstPrivate ? firstPrivate : firstOther;
}

RyxServer::InterfaceAddresses RyxServer::systemInterfaces() {
    InterfaceAddresses found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        const std::string_view shown(text);
        if (shown.starts_with("127.") || shown.starts_with("169.254.")) continue;
        found.emplace_back(entry->ifa_name ? entry->ifa_name : "", std::string(shown));
    }
    ::freeifaddrs(list);
    return found;
}

std::optional<std::string> RyxServer::lanAddress(const std::function<InterfaceAddresses()>& list) {
    return pickLanAddress(list ? list() : systemInterfaces());
}

} // namespace corvane
