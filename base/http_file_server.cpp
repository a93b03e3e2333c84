/*
 * Serves HTTP/1.x over TCP on Linux from one thread that waits in epoll and hands parsed requests
 * to a caller's handler. The socket path is accept, receive, handleBuffered, answer, flush: bytes
 * collect in a connection's buffer, the parser turns them into a head, the handler fills a reply,
 * and the reply is sent at once or when the socket takes more. listen must come before serve,
 * which starts the thread; stop ends and joins it. Connection state belongs to that thread, and
 * other threads reach it through atomics and an eventfd. A single deadline per connection, moved
 * at each stage, ends those that stall.
 */
#include "base/http_file_server.h"

#include "base/ascii.h"
#include "base/log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>

namespace base {

namespace {

// --- Request heads -------------------------------------------------------------------------------

constexpr bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr bool isToken(std::string_view text) {
    // all_of is true for an empty range, so emptiness has to be refused separately.
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Bytes from 0x80 up fail whether char is signed or not: they are negative in one case and above
// 0x7f in the other.
constexpr bool isVisibleAscii(char c) { return c > 0x20 && c < 0x7f; }

// A header value's bytes: visible characters, blanks and non-ASCII bytes; no other control.
constexpr bool isValueChar(char c) {
    // The cast makes the bytes from 0x80 up compare as large numbers; as a signed char they would
    // be negative and fail the lower bound.
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}

constexpr std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Drops the last segment written to `out`, with its "/".
void dropLastSegment(std::string& out) {
    const std::size_t slash = out.rfind('/');
    // With nothing left to drop, this erases an already empty string, so extra ".." segments stay
    // at the root instead of failing.
    out.erase(slash == std::string::npos ? 0 : slash);
}

// The folding of "." and ".." segments of a URI path (RFC 3986, 5.2.4).
std::string removeDotSegments(std::string_view in) {
    // Each turn either takes something off the front of `in` or moves a segment to `out`. For
    // "/a/b/../c", "/a" and "/b" are moved, "/../" becomes "/" while "/b" is dropped, and "/c"
    // follows, which gives "/a/c".
    std::string out;
    out.reserve(in.size());
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            // Three of the four characters go; the last "/" stays, as it begins the next segment.
            in.remove_prefix(3);
            dropLastSegment(out);
        } else if (in == "/..") {
            in = "/";
            dropLastSegment(out);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 because a segment carries its leading "/"; from 0 it would
            // find that one and move nothing, and the loop would not end.
            const std::size_t end = in.find('/', 1);
            const std::size_t length = end == std::string_view::npos ? in.size() : end;
            out.append(in.substr(0, length));
            in.remove_prefix(length);
        }
    }
    return out;
}

// Connection tokens of a header value, compared without regard to case.
bool listsToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // Without a comma, substr takes the rest of the value, so the last or only entry is
        // compared before the break below.
        if (equalsIgnoringAsciiCase(trimBlanks(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Nothing is counted as consumed, because the server closes the connection after a bad head and
// looks for no further request in it.
HttpHeadParse bad(int status) { return HttpHeadParse{HttpHeadParse::State::bad, status, 0}; }

// The request line "METHOD SP target SP HTTP/1.x".
bool parseRequestLine(std::string_view line, HttpRequestHead& head, int& status) {
    // Splits at the first two spaces. A third space ends up in the version, which then fails the
    // length test of 8 characters. `status` is written only for a well-formed version whose major
    // number is not 1, so the caller sets its default beforehand.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    head.method = line.substr(0, first);
    head.target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!isToken(head.method) || head.target.empty()) return false;
    if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return false;
    if (version[5] != '1') {
        status = 505;
        return false;
    }
    head.minorVersion = version[7] - '0';
    if (head.minorVersion > 1) head.minorVersion = 1; // a later 1.x is answered as 1.1
    return true;
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    std::int64_t value = 0;
    // from_chars would take a leading minus, so digits are checked first: "-5" and "+5" both give
    // nullopt.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond the 64-bit range is reported through `ec` and refused, not cut down to the
    // largest value.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// There are three outcomes. nullopt means the header is to be ignored and the whole file sent; a
// range with first above last, {1, 0} for instance, means it cannot be satisfied; otherwise both
// ends are inclusive. Several ranges in one header count as ignored.
std::optional<ByteRange> parseByteRange(std::string_view header, std::int64_t size) {
    constexpr std::string_view prefix = "bytes=";
    if (!header.starts_with(prefix)) return std::nullopt;
    const std::string_view spec = header.substr(prefix.size());
    if (spec.find(',') != std::string_view::npos) return std::nullopt;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);
    // The suffix form asks for the last bytes: "bytes=-300" of a 1000-byte file gives 700 to 999,
    // and "bytes=-5000" gives 0 to 999. For an empty file the result is {0, -1}, which again reads
    // as unsatisfiable.
    if (from.empty()) {
        const std::optional<std::int64_t> suffix = parseDecimal(to);
        if (!suffix) return std::nullopt;
        if (*suffix == 0) return ByteRange{1, 0};
        return ByteRange{std::max<std::int64_t>(0, size - *suffix), size - 1};
    }
    const std::optional<std::int64_t> first = parseDecimal(from);
    if (!first) return std::nullopt;
    std::int64_t last = size - 1;
    if (!to.empty()) {
        const std::optional<std::int64_t> end = parseDecimal(to);
        if (!end || *end < *first) return std::nullopt;
        // An end past the file is cut to its last byte: "bytes=990-2000" of 1000 bytes gives 990
        // to 999.
        last = std::min(*end, size - 1);
    }
    // Also catches every start in an empty file, since 0 >= 0.
    if (*first >= size) return ByteRange{1, 0};
    return ByteRange{*first, last};
}

namespace {

// `decodeRequestPath` into `out`, whose room is reused; false when the target is malformed.
bool decodePathInto(std::string_view target, std::string& out) {
    if (startsWithIgnoringAsciiCase(target, "http://")) {
        // The absolute form: the path follows the authority.
        const std::size_t slash = target.find_first_of("/?#", 7);
        if (slash == 7) return false; // no host
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        if (!target.starts_with('/')) target = "/";
    }
    if (!target.starts_with('/')) return false;
    // The query and the fragment are cut off here, before decoding, so an escaped "?" in the path
    // remains part of the name.
    target = target.substr(0, target.find_first_of("?#"));
    if (!std::all_of(target.begin(), target.end(), isVisibleAscii)) return false;
    // The test for "/." is wider than needed: "/.name" takes the longer way too and comes out
    // unchanged.
    if (target.find('%') == std::string_view::npos && target.find("/.") == std::string_view::npos) {
        out.assign(target); // nothing to decode or fold: the common case
        return true;
    }
    // Every escape must be well formed; an escaped dot counts as a dot for the folding, as the
    // escape of an unreserved character means that character.
    std::string plain;
    // First pass: check the escapes and turn only escaped dots into dots, leaving the others as
    // they are. "/a/%2e%2e/b" becomes "/a/../b" and folds to "/b", while "%2F" goes through the
    // folding as text and makes no new segment.
    plain.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            plain += target[i];
            continue;
        }
        const int high = i + 2 < target.size() ? base::hexDigitValue(target[i + 1]) : -1;
        const int low = i + 2 < target.size() ? base::hexDigitValue(target[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        if (high == 2 && low == 14) plain += '.';
        else plain.append(target.substr(i, 3));
        i += 2;
    }
    const std::string folded = removeDotSegments(plain);
    out.clear();
    // Second pass: decode what is left, exactly once. "%252e" comes out as "%2e" and is not
    // decoded again. The first pass has checked that two hex digits follow each "%", and folding
    // cuts only at slashes and whole dot segments, so reading two places ahead stays in range.
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded[i] != '%') {
            out += folded[i];
            continue;
        }
        const char byte =
            static_cast<char>(base::hexDigitValue(folded[i + 1]) * 16 + base::hexDigitValue(folded[i + 2]));
        // A zero byte would end the path early for system calls that take C strings, so the file
        // opened could differ from the path the handler looked at.
        if (byte == '\0') return false;
        out += byte;
        i += 2;
    }
    // An escaped "/" must not bring back the climbing that the folding removed.
    if (out.find("/../") != std::string::npos || out.ends_with("/..")) return false;
    if (out.empty()) out = "/";
    return true;
}

} // namespace

std::optional<std::string> decodeRequestPath(std::string_view target) {
    std::string path;
    if (!decodePathInto(target, path)) return std::nullopt;
    return path;
}

std::optional<std::string_view> HttpRequestHead::header(std::string_view name) const {
    // A linear search; when a name occurs more than once, the first one wins.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringAsciiCase(key, name)) return value;
    return std::nullopt;
}

void HttpRequestHead::clear() {
    method = {};
    target = {};
    path.clear();
    minorVersion = 1;
    headers.clear();
    contentLength = 0;
    keepAlive = true;
}

// Parsing starts from the beginning of `input` on each call and keeps no state between calls, so
// the caller passes the same bytes again with the new ones behind them. Limits are checked on
// unfinished lines as well, so an endless line is refused before its end arrives. On success,
// `consumed` covers the skipped empty lines and the closing empty line, but not the body.
HttpHeadParse parseHttpRequestHead(std::string_view input, HttpRequestHead& head, const HttpHeadLimits& limits) {
    head.clear();
    std::size_t at = 0;
    // Empty lines before a request are skipped (a client may send one after a body).
    while (at < input.size() && (input[at] == '\r' || input[at] == '\n')) {
        if (input[at] == '\r' && (at + 1 >= input.size() || input[at + 1] != '\n')) {
            // A "\r" as the last byte may still be followed by its "\n", so this is undecided and
            // not an error yet.
            if (at + 1 >= input.size()) return {};
            return bad(400);
        }
        at += input[at] == '\r' ? 2 : 1;
        // Bounds the empty lines too; they are not part of the head section, whose count starts at
        // `headStart`.
        if (at > limits.requestLine) return bad(400);
    }
    const std::size_t headStart = at;
    bool requestLine = true;
    bool sawHost = false;
    bool sawLength = false;
    std::optional<std::string_view> connection;
    while (true) {
        const std::size_t end = input.find('\n', at);
        const std::size_t lineLimit = requestLine ? limits.requestLine : limits.headSection;
        if (end == std::string_view::npos) {
            // The extra 1 leaves room for a "\r" that may turn out to be part of the line ending.
            if (input.size() - at > lineLimit + 1) return bad(requestLine ? 414 : 431);
            if (input.size() - headStart > limits.headSection) return bad(431);
            return {};
        }
        std::string_view line = input.substr(at, end - at);
        // A line may end in "\n" alone. Any "\r" left after this one is refused below, so that no
        // other reader of the bytes could see a line end where this parser sees none.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (end + 1 - headStart > limits.headSection) return bad(requestLine ? 414 : 431);
        if (requestLine && line.size() > limits.requestLine) return bad(414);
        if (line.find('\r') != std::string_view::npos) return bad(400);
        at = end + 1;
        if (requestLine) {
            // Stays 400 unless parseRequestLine finds a major version it does not speak and sets
            // 505.
            int status = 400;
            if (!parseRequestLine(line, head, status)) return bad(status);
            requestLine = false;
            continue;
        }
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') return bad(400); // folded lines are obsolete
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return bad(400);
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        // The name is not trimmed, so a blank before the colon, as in "Host : x", fails the token
        // test.
        if (!isToken(name) || !std::all_of(value.begin(), value.end(), isValueChar)) return bad(400);
        if (head.headers.size() >= limits.headerCount) return bad(431);
        head.headers.emplace_back(name, value);
        if (equalsIgnoringAsciiCase(name, "Host")) {
            if (sawHost) return bad(400);
            sawHost = true;
        } else if (equalsIgnoringAsciiCase(name, "Content-Length")) {
            const std::optional<std::int64_t> length = parseDecimal(value);
            // Repeating the same length is accepted; two different ones would leave unclear where
            // the body ends and the next request begins.
            if (!length || (sawLength && *length != head.contentLength)) return bad(400);
            if (*length > limits.contentLength) return bad(413);
            sawLength = true;
            head.contentLength = *length;
        } else if (equalsIgnoringAsciiCase(name, "Transfer-Encoding")) {
            // Bodies are skipped by their Content-Length alone. With another framing the server
            // could not find the next request, so it refuses whether or not a length was given as
            // well.
            return bad(501);
        } else if (equalsIgnoringAsciiCase(name, "Connection")) {
            connection = value;
        }
    }
    // Only 1.1 demands a Host; a 1.0 request may come without one.
    if (head.minorVersion == 1 && !sawHost) return bad(400);
    if (!decodePathInto(head.target, head.path)) return bad(400);
    // The default depends on the version: 1.0 closes unless "keep-alive" is listed, 1.1 stays open
    // unless "close" is listed.
    if (head.minorVersion == 0) head.keepAlive = connection && listsToken(*connection, "keep-alive");
    else head.keepAlive = !(connection && listsToken(*connection, "close"));
    return HttpHeadParse{HttpHeadParse::State::complete, 0, at};
}

// Takes over `fd`: the server closes it after the answer or when the handler throws, and a second
// call closes the descriptor of the first. The body is emptied because a reply carries either a
// file or a text.
void HttpFileReply::sendFile(int fd, std::int64_t size, std::string_view type) {
    if (fileFd >= 0) ::close(fileFd);
    fileFd = fd;
    fileSize = size;
    contentType = type;
    body.clear();
}

// --- The server ----------------------------------------------------------------------------------

namespace {

// A file up to this size is read into the answer, which then goes out in one write; a larger one
// is sent from the page cache with sendfile, which spares copying it through this process twice
// (for a 32 KiB picture about half again as many requests a second).
constexpr std::int64_t kReadIntoAnswer = 16 * 1024;
// Also the most connections taken in one round, so a rush of new clients cannot hold up those
// already being served.
constexpr int kMaxEvents = 64;
constexpr Duration kCheckEvery = std::chrono::seconds(1);

std::string_view reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Unlisted codes get the phrase of a wider group: 429 is sent as "Bad Request" and 502 as
    // "Internal Server Error".
    default: return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

void appendNumber(std::string& out, std::int64_t value) {
    // A 64-bit number needs at most 20 characters with its sign, so the conversion cannot run out
    // of room and `ec` goes unchecked.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// One client and its answer in progress. It owns both descriptors and closes them when destroyed.
// epoll holds its plain address, so the object must not move and must outlive the round of events
// in which it was closed.
struct Connection {
    int fd = -1;
    std::string remote;
    std::vector<char> in; // received bytes; the first `inLength` are not handled yet
    std::size_t inLength = 0;
    std::int64_t toDrop = 0; // body bytes of the last request still to skip
    std::string out;         // the answer being written, from `outAt`
    std::size_t outAt = 0;
    int fileFd = -1; // a large body still to send, from `fileAt`
    off_t fileAt = 0;
    std::int64_t fileLeft = 0;
    bool closeAfter = false; // close once the answer is written
    // While set, epoll watches the socket for EPOLLOUT instead of EPOLLIN, so no further requests
    // are read from a client that is not taking its answer.
    bool waitsToWrite = false;
    bool answeredOne = false; // a whole request has arrived on it
    bool closed = false;      // closed while events of the same wait may still name it
    std::uint64_t number = 0; // the order of acceptance: the lowest was accepted first
    // One deadline serves several waits in turn: for the first byte, the rest of a head or body,
    // the next request, and room to write.
    TimePoint deadline{};
    HttpRequestHead head;

    ~Connection() {
        if (fileFd >= 0) ::close(fileFd);
        if (fd >= 0) ::close(fd);
    }
    bool writing() const { return outAt < out.size() || fileLeft > 0; }
};

} // namespace

// After serve, the maps, `retired` and the connections are used by the server thread alone and
// need no lock. Other threads set `stopping` or `checkNow` and then write to `wake`.
struct HttpFileServer::Impl {
    Options options;
    Handler handler;
    int listener = -1;
    int epoll = -1;
    int wake = -1; // an eventfd: stop or check the deadlines
    std::atomic<bool> stopping{false};
    std::atomic<bool> checkNow{false};
    std::atomic<std::size_t> connectionCount{0};
    std::thread thread;
    Clock* clock = nullptr;
    std::weak_ptr<void> clockAlive;
    // Keyed by the plain address, because that is what an epoll event carries and what close needs
    // to find the owner.
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;
    std::unordered_map<std::string, std::size_t> perAddress; // open connections by peer address
    std::uint64_t accepted = 0;
    // Connections closed during one round of events, freed after it: a later event of the round
    // may still point at one.
    std::vector<std::unique_ptr<Connection>> retired;
    TimePoint lastCheck{};

    // Tags told apart from connections in the epoll data.
    char listenerTag = 0;
    char wakeTag = 0;

    ~Impl() {
        if (listener >= 0) ::close(listener);
        if (epoll >= 0) ::close(epoll);
        if (wake >= 0) ::close(wake);
    }

    TimePoint now() {
        // The weak pointer tells when the clock has been destroyed, and it is asked before each
        // use. Deadlines taken from one clock mean nothing on another, hence the new ones for all
        // connections.
        if (clockAlive.expired() && clock != &RealClock::instance()) {
            // The clock of `listen` is gone (a test's): real time from here on, every deadline anew.
            clock = &RealClock::instance();
            clockAlive = clock->lifetime();
            const TimePoint at = clock->now();
            for (auto& [key, connection] : connections) connection->deadline = at + options.headTimeout;
        }
        return clock->now();
    }

    void run() {
        // SIGPIPE is blocked for this thread because sendfile, unlike send with MSG_NOSIGNAL, has
        // no flag against it; a client gone in the middle of a file would otherwise end the
        // process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        epoll_event events[kMaxEvents];
        lastCheck = now();
        while (!stopping.load(std::memory_order_acquire)) {
            // Without connections there are no deadlines to watch, so the wait is unlimited and
            // relies on the listener or `wake`. Otherwise it returns at least once a second.
            const int count = ::epoll_wait(epoll, events, kMaxEvents, connections.empty() ? -1 : 1000);
            // An interrupted wait has a count of -1, so the loop below runs zero times and the
            // round goes on to the deadlines.
            if (count < 0 && errno != EINTR) {
                log("HttpFileServer", "epoll_wait failed: " + std::string(std::strerror(errno)));
                break;
            }
            for (int i = 0; i < count; ++i) {
                void* tag = events[i].data.ptr;
                if (tag == &listenerTag) {
                    acceptAll();
                } else if (tag == &wakeTag) {
                    // Reading sets the eventfd back to zero; left unread, it would stay ready and
                    // each wait would return at once.
                    std::uint64_t value = 0;
                    (void)!::read(wake, &value, sizeof value);
                } else {
                    onEvent(static_cast<Connection*>(tag), events[i].events);
                }
            }
            retired.clear();
            const TimePoint at = now();
            // exchange takes the request and clears it in one step, so a checkTimeouts call
            // arriving just after it is kept for the next round.
            if (checkNow.exchange(false) || at - lastCheck >= kCheckEvery) closeOverdue(at);
            retired.clear();
        }
        // Destroying the connections closes their sockets and any files still being sent,
        // including answers only partly written.
        connections.clear();
        perAddress.clear();
        connectionCount.store(0);
    }

    void acceptAll() {
        // Leaving after this many loses nothing: epoll reports the listener again as long as
        // clients wait in its queue.
        for (int n = 0; n < kMaxEvents; ++n) {
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const int fd =
                ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return; // EAGAIN, or out of descriptors: the backlog waits for the next round
            }
            char text[INET_ADDRSTRLEN] = {};
            std::string remote;
            if (peer.sin_family == AF_INET && ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) remote = text;
            // Done before the connection is created, so a refused client costs no buffer. It is
            // closed without an answer.
            if (!makeRoomFor(remote)) {
                ::close(fd);
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto connection = std::make_unique<Connection>();
            connection->fd = fd;
            connection->remote = std::move(remote);
            // The buffer never grows. It holds the largest head section allowed and 4096 bytes
            // beyond it; a head that fills it without ending is answered 431 in handleBuffered.
            connection->in.resize(options.limits.headSection + 4096);
            connection->number = ++accepted;
            // Runs until the first bytes arrive; receive then replaces it with the head's own
            // deadline.
            connection->deadline = now() + options.firstByteTimeout;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = connection.get();
            // On failure the unique_ptr closes the socket, and nothing has been counted yet that
            // would need undoing.
            if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) continue;
            Connection* key = connection.get();
            if (options.maxConnectionsPerAddress > 0) ++perAddress[connection->remote];
            connections.emplace(key, std::move(connection));
            connectionCount.store(connections.size(), std::memory_order_relaxed);
        }
    }

    // Whether a connection from `remote` may be taken, closing one to make room when the server or
    // the address holds its share: the longest held of those that never brought a whole request
    // (idle or trickling a head), so that idle connections can shut no client out. False when every
    // connection in the way is serving requests.
    bool makeRoomFor(const std::string& remote) {
        // When the address is full, only its own connections may be closed for the newcomer. If
        // the server is full as well, closing that one makes room on both counts.
        const bool addressFull = options.maxConnectionsPerAddress > 0 && [&] {
            auto held = perAddress.find(remote);
            return held != perAddress.end() && held->second >= options.maxConnectionsPerAddress;
        }();
        if (!addressFull && connections.size() < options.maxConnections) return true;
        Connection* oldest = nullptr;
        for (auto& [key, connection] : connections) {
            if (connection->answeredOne || connection->writing() || (addressFull && connection->remote != remote))
                continue;
            if (!oldest || connection->number < oldest->number) oldest = key;
        }
        // The newcomer is turned away rather than cutting off a client that has already sent a
        // whole request or is being answered.
        if (!oldest) return false;
        close(oldest);
        return true;
    }

    // Closes the descriptors at once but keeps the object in `retired` until the round is over,
    // with `closed` set so that later events naming it are ignored. Callers must not go on using
    // the connection as an open one.
    void close(Connection* connection) {
        if (connection->closed) return;
        connection->closed = true;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
        if (options.maxConnectionsPerAddress > 0) {
            auto held = perAddress.find(connection->remote);
            // Entries are erased at zero, so the map holds only addresses with open connections
            // and does not grow with each client ever seen.
            if (held != perAddress.end() && --held->second == 0) perAddress.erase(held);
        }
        auto found = connections.find(connection);
        if (found != connections.end()) {
            if (connection->fileFd >= 0) ::close(connection->fileFd);
            ::close(connection->fd);
            // The destructor runs later and would otherwise close these numbers again, when they
            // may already belong to a new connection.
            connection->fileFd = connection->fd = -1;
            // Ownership moves out before the erase, which would destroy the object on the spot.
            retired.push_back(std::move(found->second));
            connections.erase(found);
        }
        connectionCount.store(connections.size(), std::memory_order_relaxed);
    }

    void closeOverdue(TimePoint at) {
        lastCheck = at;
        // Collected first and closed afterwards, since close erases from the map this loop walks
        // through.
        std::vector<Connection*> overdue;
        for (auto& [key, connection] : connections)
            if (connection->deadline <= at) overdue.push_back(key);
        for (Connection* connection : overdue) close(connection);
    }

    void onEvent(Connection* connection, std::uint32_t events) {
        if (connection->closed) return;
        if (events & (EPOLLERR | EPOLLHUP)) return close(connection);
        if (connection->waitsToWrite) {
            if (!(events & EPOLLOUT)) return;
            // An answer is resumed here in fixed order: send the rest, go back to reading, set the
            // next deadline, then look at the buffer. The deadline must be set anew because
            // waitToWrite had replaced it with the one for writing.
            if (!flush(*connection)) return close(connection);
            if (connection->writing()) return;
            if (!finishAnswer(*connection)) return close(connection);
            armNext(*connection);
            // Requests that came in behind the answered one are already in the buffer, and epoll
            // would not report those bytes again, so they have to be handled now.
            if (!handleBuffered(*connection)) return close(connection);
            return;
        }
        if (!(events & (EPOLLIN))) return;
        if (!receive(*connection)) return close(connection);
    }

    // Reads what arrived and answers every whole request in it; false to close.
    bool receive(Connection& connection) {
        // There is always room here: a full buffer is either consumed or answered with 431 before
        // the next read. With no room, recv would return 0, which the next test takes for the
        // client closing its side.
        const std::size_t room = connection.in.size() - connection.inLength;
        const ssize_t n = ::recv(connection.fd, connection.in.data() + connection.inLength, room, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Only the first bytes of a request start this deadline. Later ones do not extend it, so
        // sending a head byte by byte does not hold a connection longer.
        if (connection.inLength == 0 && connection.toDrop == 0) connection.deadline = now() + options.headTimeout;
        connection.inLength += static_cast<std::size_t>(n);
        return handleBuffered(connection);
    }

    // Answers the requests held in the buffer, one at a time, until one is incomplete or an
    // answer has to wait for the socket; false to close.
    bool handleBuffered(Connection& connection) {
        while (!connection.writing()) {
            // Bodies are not kept; the request was answered without waiting for its body. With a
            // length of 5000 and 1200 bytes buffered behind the head, those 1200 go now and 3800
            // remain for later reads.
            if (connection.toDrop > 0) {
                const auto dropped = static_cast<std::size_t>(
                    std::min<std::int64_t>(connection.toDrop, static_cast<std::int64_t>(connection.inLength)));
                consume(connection, dropped);
                connection.toDrop -= static_cast<std::int64_t>(dropped);
                if (connection.toDrop > 0) return true;
            }
            if (connection.inLength == 0) return true;
            const std::string_view input(connection.in.data(), connection.inLength);
            const HttpHeadParse parsed = parseHttpRequestHead(input, connection.head, options.limits);
            if (parsed.state == HttpHeadParse::State::incomplete) {
                if (connection.inLength >= connection.in.size()) return answerBad(connection, 431);
                return true;
            }
            if (parsed.state == HttpHeadParse::State::bad) return answerBad(connection, parsed.status);
            connection.answeredOne = true;
            // The handler must run before consume, which moves the buffer that the head was parsed
            // from. After it, only the length and the keep-alive flag are read from the head.
            answer(connection);
            consume(connection, parsed.consumed);
            connection.toDrop = connection.head.contentLength;
            if (!connection.head.keepAlive) connection.closeAfter = true;
            // The next deadline runs from before the answer goes out: whoever has read the answer
            // knows that it is set.
            armNext(connection);
            if (!flush(connection)) return false;
            // The rest of the answer waits for EPOLLOUT, and onEvent carries on from there,
            // including requests still in the buffer.
            if (connection.writing()) return true;
            if (!finishAnswer(connection)) return false;
        }
        return true;
    }

    void consume(Connection& connection, std::size_t bytes) {
        if (bytes >= connection.inLength) {
            connection.inLength = 0;
            return;
        }
        // The unread bytes move to the front because receive appends at `inLength` and the parser
        // reads from the start. memmove is needed as the two areas may overlap.
        std::memmove(connection.in.data(), connection.in.data() + bytes, connection.inLength - bytes);
        connection.inLength -= bytes;
    }

    // After an answer has gone out: close, or wait for the next request. False to close.
    bool finishAnswer(Connection& connection) {
        if (connection.closeAfter) return false;
        if (connection.waitsToWrite) {
            connection.waitsToWrite = false;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = &connection;
            ::epoll_ctl(epoll, EPOLL_CTL_MOD, connection.fd, &event);
        }
        connection.out.clear();
        connection.outAt = 0;
        return true;
    }

    // The deadline for what comes after an answer: the rest of a request already begun, or the
    // next one.
    void armNext(Connection& connection) {
        // A body still to be dropped counts as a request begun, so it gets the shorter-lived head
        // deadline rule and not the idle one.
        const bool begun = connection.inLength > 0 || connection.toDrop > 0;
        connection.deadline = now() + (begun ? options.headTimeout : options.idleTimeout);
    }

    bool answerBad(Connection& connection, int status) {
        // After a malformed head there is no telling where another request would start, so the
        // remaining bytes are dropped and the connection ends with this answer.
        connection.inLength = 0;
        connection.closeAfter = true;
        connection.out.clear();
        connection.outAt = 0;
        appendHead(connection.out, status, "text/plain; charset=utf-8", 0, false, true, {});
        // True only when part of the answer still has to wait for the socket; onEvent then closes
        // after the rest. An answer sent whole returns false, and the caller closes right away.
        return flush(connection) && connection.writing();
    }

    void appendHead(std::string& out, int status, std::string_view type, std::int64_t length, bool ranges, bool closing,
                    std::string_view contentRange, std::string_view extraHeaders = {}) const {
        out += "HTTP/1.1 ";
        appendNumber(out, status);
        out += ' ';
        out += reasonOf(status);
        out += "\r\nServer: Corvane\r\nContent-Type: ";
        out += type;
        out += "\r\nContent-Length: ";
        appendNumber(out, length);
        out += "\r\n";
        // Both header texts are inserted as they are, so each line in them must bring its own
        // "\r\n".
        out += options.fixedHeaders;
        out += extraHeaders;
        if (ranges) out += "Accept-Ranges: bytes\r\n";
        if (!contentRange.empty()) {
            out += "Content-Range: ";
            out += contentRange;
            out += "\r\n";
        }
        if (closing) out += "Connection: close\r\n";
        out += "\r\n";
    }

    // Runs the handler for the parsed request and puts its answer in `out`.
    void answer(Connection& connection) {
        HttpFileReply reply;
        const HttpFileRequest request{connection.head, connection.remote};
        // An exception leaving here would end run and with it the service for all clients; caught,
        // it costs this one request a 500.
        try {
            handler(request, reply);
        } catch (const std::exception& failure) {
            log("HttpFileServer",
                std::string(connection.head.method) + " " + connection.head.path + " failed: " + failure.what());
            // The handler may have handed over a file before it threw; the descriptor is closed
            // before the reply is replaced by an empty one.
            if (reply.fileFd >= 0) ::close(reply.fileFd);
            reply = HttpFileReply();
            reply.status = 500;
        } catch (...) {
            if (reply.fileFd >= 0) ::close(reply.fileFd);
            reply = HttpFileReply();
            reply.status = 500;
        }
        if (reply.closeConnection) connection.closeAfter = true;
        // handleBuffered copies a false `keepAlive` into `closeAfter` only after this, so both are
        // tested for the Connection header to be right.
        const bool closing = connection.closeAfter || !connection.head.keepAlive;
        const bool headOnly = connection.head.method == "HEAD";
        connection.out.clear();
        connection.outAt = 0;
        if (reply.fileFd < 0) {
            appendHead(connection.out, reply.status, reply.contentType, static_cast<std::int64_t>(reply.body.size()),
                       false, closing, {}, reply.extraHeaders);
            // A HEAD answer states the length of the body without sending it.
            if (!headOnly) connection.out += reply.body;
            return;
        }
        answerFile(connection, reply, closing, headOnly);
    }

    void answerFile(Connection& connection, HttpFileReply& reply, bool closing, bool headOnly) {
        const int fd = reply.fileFd;
        // From here on `fd` is owned by this method: each way out either closes it or passes it to
        // the connection.
        reply.fileFd = -1;
        const std::int64_t size = reply.fileSize;
        std::int64_t first = 0;
        std::int64_t length = size;
        int status = reply.status;
        std::string contentRange;
        if (const std::optional<std::string_view> header = connection.head.header("Range")) {
            if (const std::optional<ByteRange> range = parseByteRange(*header, size)) {
                if (range->first > range->last) {
                    ::close(fd);
                    contentRange = "bytes */" + std::to_string(size);
                    appendHead(connection.out, 416, reply.contentType, 0, true, closing, contentRange);
                    return;
                }
                status = 206;
                first = range->first;
                // Both ends are inclusive: "bytes=0-99" is 100 bytes.
                length = range->last - range->first + 1;
                contentRange = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                               std::to_string(size);
            }
        }
        appendHead(connection.out, status, reply.contentType, length, true, closing, contentRange);
        if (headOnly || length == 0) {
            ::close(fd);
            return;
        }
        if (length > kReadIntoAnswer) {
            connection.fileFd = fd;
            connection.fileAt = static_cast<off_t>(first);
            connection.fileLeft = length;
            return;
        }
        // The body is read in right behind the head, so both leave in one send. If the reading
        // falls short, the unsent head can still be replaced by a 500, which is no longer possible
        // for a large file once its head is out.
        const std::size_t headLength = connection.out.size();
        connection.out.resize(headLength + static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(length)) {
            const ssize_t n = ::pread(fd, connection.out.data() + headLength + done,
                                      static_cast<std::size_t>(length) - done, static_cast<off_t>(first) + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (done == static_cast<std::size_t>(length)) return;
        // The file shrank or could not be read: nothing of it has gone out yet.
        connection.out.clear();
        appendHead(connection.out, 500, "text/plain; charset=utf-8", 0, false, closing, {});
    }

    // Writes what it can of the answer; false when the connection failed.
    bool flush(Connection& connection) {
        bool progressed = false;
        while (connection.outAt < connection.out.size()) {
            // With a file to follow, MSG_MORE holds back a partly filled packet so that the head
            // can share it with the first bytes of the file.
            const int more = connection.fileLeft > 0 ? MSG_MORE : 0;
            const ssize_t n = ::send(connection.fd, connection.out.data() + connection.outAt,
                                     connection.out.size() - connection.outAt, MSG_NOSIGNAL | more);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return waitToWrite(connection, progressed);
            if (n < 0) return false;
            connection.outAt += static_cast<std::size_t>(n);
            progressed = true;
        }
        while (connection.fileLeft > 0) {
            // sendfile advances `fileAt` itself; only the remaining count is kept by hand.
            const ssize_t n = ::sendfile(connection.fd, connection.fileFd, &connection.fileAt,
                                         static_cast<std::size_t>(connection.fileLeft));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return waitToWrite(connection, progressed);
            // The head has already promised a length, so closing the connection is the only way
            // left to show that the body is cut short.
            if (n <= 0) return false; // a failure, or a file that shrank under the answer
            connection.fileLeft -= n;
            progressed = true;
        }
        if (connection.fileFd >= 0) {
            ::close(connection.fileFd);
            connection.fileFd = -1;
        }
        return true;
    }

    bool waitToWrite(Connection& connection, bool progressed) {
        // The deadline is set at the first wait and moved only when bytes have gone out since, so
        // a slow reader may take its time while one that reads nothing is closed.
        if (progressed || !connection.waitsToWrite) connection.deadline = now() + options.writeTimeout;
        if (connection.waitsToWrite) return true;
        connection.waitsToWrite = true;
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.ptr = &connection;
        return ::epoll_ctl(epoll, EPOLL_CTL_MOD, connection.fd, &event) == 0;
    }
};

HttpFileServer::HttpFileServer() : HttpFileServer(Options()) {}

HttpFileServer::HttpFileServer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

// The thread works on Impl by reference, so it must be joined before `impl_` is destroyed.
HttpFileServer::~HttpFileServer() { stop(); }

// Opens the port without serving yet: clients that connect before serve wait in the kernel's
// queue. The listener is stored only after each step has worked, so a failed call leaves the
// server as it was and can be repeated.
Status HttpFileServer::listen(std::uint16_t port, Interfaces interfaces) {
    auto failure = [port](std::string_view what) {
        return Error("Could not listen on port " + std::to_string(port) + ": " + std::string(what) + ".");
    };
    if (impl_->listener >= 0) return failure("the server listens already");
    // Non-blocking, because acceptAll keeps accepting until there is nothing left and must not
    // hang there.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(interfaces == Interfaces::loopback ? INADDR_LOOPBACK : INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 511) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since close may overwrite errno.
        const int reason = errno;
        ::close(fd);
        return failure(std::strerror(reason));
    }
    impl_->listener = fd;
    // Read back from the socket, as port 0 lets the kernel choose one.
    port_ = ntohs(address.sin_port);
    return {};
}

void HttpFileServer::serve(Handler handler) {
    Impl& impl = *impl_;
    // Does nothing without a listener or while the thread is running.
    if (impl.listener < 0 || impl.thread.joinable()) return;
    impl.handler = std::move(handler);
    // Handler, clock and descriptors are set before the thread starts, which makes them visible to
    // it without a lock.
    impl.clock = &Clock::current();
    impl.clockAlive = impl.clock->lifetime();
    impl.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    impl.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &impl.listenerTag;
    ::epoll_ctl(impl.epoll, EPOLL_CTL_ADD, impl.listener, &event);
    event.data.ptr = &impl.wakeTag;
    ::epoll_ctl(impl.epoll, EPOLL_CTL_ADD, impl.wake, &event);
    impl.thread = std::thread([&impl] {
        try {
            impl.run();
        } catch (const std::exception& failure) {
            log("HttpFileServer", std::string("The server stopped: ") + failure.what());
        }
    });
}

void HttpFileServer::stop() {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) {
        // The flag goes before the wake-up, so the loop finds it set when the write ends its wait;
        // without the write, a server with no clients would sleep on.
        impl.stopping.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        (void)!::write(impl.wake, &one, sizeof one);
        impl.thread.join();
    }
    // Closed only after the join, because the loop accepts on this descriptor. The -1 keeps ~Impl
    // from closing it twice and makes a repeated stop harmless.
    if (impl.listener >= 0) ::close(impl.listener);
    impl.listener = -1;
    port_ = 0;
}

void HttpFileServer::checkTimeouts() {
    if (impl_->wake < 0) return;
    // The request is stored before the wake-up so that the woken round sees it. The check itself
    // happens on the server thread, and this call does not wait for it.
    impl_->checkNow.store(true);
    const std::uint64_t one = 1;
    (void)!::write(impl_->wake, &one, sizeof one);
}

std::size_t HttpFileServer::connectionCount() const { return impl_->connectionCount.load(); }

} // namespace base
