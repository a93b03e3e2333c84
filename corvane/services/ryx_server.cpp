#include "corvane/services/ryx_server.h"

#include "base/crypto.h"
#include "base/error.h"
#include "base/http.h"
#include "talvo_core/src/preview_api.h"
#include "talvo_core/src/sync_data_key.h"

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

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void requireUtf8(std::string_view path) {
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
        throw base::Exception("A requested path is not UTF-8 once decoded.");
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
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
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

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Virtual, container, VM, VPN and tunnel interfaces: a phone cannot reach this computer there.
constexpr std::array<std::string_view, 18> kVirtualInterfaces = {
    "docker",  "br-",    "virbr", "veth", "vmnet", "vboxnet", "lxc",       "lxd", "cni",
    "flannel", "podman", "utun",  "tun",  "tap",   "wg",      "tailscale", "zt",  "vEthernet"};

/// The whole bytes of the open file when it is a regular file; none when it is not; throws when
/// it cannot be read. Closes `fd`.
std::optional<std::string> readRegularFile(int fd, const std::string& shownPath) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int reason = errno;
            ::close(fd);
            throw base::Exception("The file " + shownPath + " could not be read: " + std::strerror(reason) + ".");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return bytes;
}

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV; }

/// Opens `relative` below the folder `rootFd` for reading, the kernel keeping every step of the
/// resolution inside it; -1 with errno set otherwise (EXDEV for a link that leads out). Paths
/// without links take one call; a path through a link has its real name checked for the
/// data-key file.
int openBeneath(int rootFd, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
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
    if (rootFd_ >= 0) ::close(rootFd_);
}

base::Task<void> RyxServer::start(std::string folder, Reach reach) {
    base::Task<void> stopping = stop();
    co_await std::move(stopping);
    auto server = std::make_unique<base::HttpServer>();
    server->route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        handle(request, response);
    });
    if (reach == Reach::loopbackOnly) {
        if (base::Status bound = server->listen(0, base::HttpServer::Interfaces::loopback); !bound.ok())
            throw base::Exception(bound.error().message);
    } else if (!server->listen(kPhonePort, base::HttpServer::Interfaces::allIpv4).ok()) {
        if (base::Status bound = server->listen(0, base::HttpServer::Interfaces::allIpv4); !bound.ok())
            throw base::Exception(bound.error().message);
    }
    server_ = std::move(server);
    rootFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    root_ = std::move(folder);
    reach_ = reach;
    token_ = reach == Reach::network ? base::b64u(base::randomBytes(18)) : std::string();
    notifyListeners();
}

base::Task<void> RyxServer::stop() {
    if (server_) server_->close();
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
    if (rest.find_first_not_of('/') == std::string::npos) rest = "index.ryx";
    const fs::path root = fs::path(*root_).lexically_normal();
    const fs::path wanted = (root / rest).lexically_normal();
    if (!strictlyInside(wanted, root)) return std::nullopt;
    if (talvo_core::isSyncDataKeyFile(wanted.string())) return std::nullopt;
    return wanted.lexically_relative(root).string();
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

bool RyxServer::addressedToSelf(const base::HttpServerRequest& request) const {
    const std::optional<std::string> host = request.headers.get("Host");
    if (!host) return false;
    const std::string port = ":" + std::to_string(this->port().value_or(0));
    if (!host->ends_with(port)) return false;
    const std::string name = host->substr(0, host->size() - port.size());
    return name == "127.0.0.1" || (name.size() == 9 && startsWithNoCase(name, "localhost"));
}

void RyxServer::handle(const base::HttpServerRequest& request, base::HttpServerResponse& response) {
    if (!request.remoteAddress.empty() && !isLoopbackAddress(request.remoteAddress))
        lastRemote_ = std::chrono::system_clock::now();
    response.headers.set("Cache-Control", "no-store");
    auto notFound = [&response] {
        response.status = 404;
        response.contentType = "text/plain; charset=utf-8";
        response.body = kNotFound;
    };
    // The server hands the path over decoded once, with its dot segments folded.
    std::string_view path = request.path;
    if (reach_ == Reach::loopbackOnly) {
        if (!addressedToSelf(request)) {
            response.status = 403;
            response.body.clear();
            return;
        }
    } else {
        // "/TOKEN" or "/TOKEN/…"; anything else is not ours to answer.
        std::string_view rest = path;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const std::size_t slash = rest.find('/');
        if (token_.empty() || !sameText(rest.substr(0, slash), token_)) return notFound();
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    try {
        requireUtf8(path);
        const std::optional<std::string> relative = relativeFor(std::string(path));
        if (!relative || rootFd_ < 0) return notFound();
        int fd = openBeneath(rootFd_, *relative);
        if (fd < 0 && (errno == EXDEV || errno == ENOSYS || errno == EPERM)) {
            // An absolute link (which may still lead inside), a kernel without openat2, or a
            // sandbox that refuses it: the real path is checked by name.
            const std::optional<std::string> file = resolveDecoded(std::string(path));
            if (!file) return notFound();
            fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0 && isMissing(errno)) return notFound();
        if (fd < 0)
            throw base::Exception("The file " + *relative + " could not be opened: " + std::strerror(errno) + ".");
        std::optional<std::string> bytes = readRegularFile(fd, *relative);
        if (!bytes) return notFound();
        response.serveBytes(request, std::make_shared<const std::string>(std::move(*bytes)),
                            std::string(contentTypeOf(*relative)));
    } catch (const std::exception&) {
        response.status = 500;
        response.contentType = "text/plain; charset=utf-8";
        response.body.clear();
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
        const bool isVirtual = std::any_of(kVirtualInterfaces.begin(), kVirtualInterfaces.end(),
                                           [&](std::string_view prefix) { return startsWithNoCase(name, prefix); });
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
