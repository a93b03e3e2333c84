#pragma once

// Loopback stand-ins for the stores, on `base::HttpServer` at 127.0.0.1 on a free port. Each
// records every request it gets and answers from a script the test fills in.
//
// `AscFake` speaks App Store Connect: it checks each request's ES256 token against the test's
// public key (header, claims, a lifetime of 1140 s) and answers 401 when it does not verify; the
// answers are queued per path, or a default per path. `AscFake` and `PlayFake` answer what no
// script answers from the records they are given (`holding`, store_records.h), so a failure can be
// scripted into a run against a store that keeps its writes.
//
// `PlayUploadFake` is Google Play's upload host, on a thread of its own and reading sockets itself,
// so that it can drop a connection in the middle of a piece and never holds a whole piece: it opens
// resumable sessions, takes pieces by Content-Range, answers 308 with the Range it holds, and ends
// with the bundle's "versionCode" and "sha256" of the bytes it took.

#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "base/jwt.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/tests/tools/raw_loopback_server.h"
#include "talvo_core/tests/tools/store_records.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvo_core::testing {

/// The folder of the stand-ins of Apple's tools (`xcrun`, `PlistBuddy`, …), for the front of PATH.
inline std::string appleToolFakes() {
    return std::string(base::testing::sourceDir()) + "/talvo_core/tests/fixtures/apple_tools";
}

/// The text of the failure of `task`, or "no failure".
template <typename T>
std::string failureOf(base::Task<T> task) {
    try {
        base::runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

/// A fixture base that runs store tasks to their end.
class StoreTaskTest : public ::testing::Test {
protected:
    template <typename T>
    T run(base::Task<T> task) {
        return base::runTask(std::move(task));
    }
    template <typename T>
    std::string failure(base::Task<T> task) {
        return failureOf(std::move(task));
    }
};

struct FakeAnswer {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
};

/// A Play token source handing out "access-<n>", each call a new one, or failing as the token
/// endpoint would when `refuse` is set.
class FakePlayTokens final : public talvo_core::PlayTokenSource {
public:
    bool refuse = false;
    int issued = 0;
    base::Task<std::string> accessToken() override {
        if (refuse) throw talvo_core::PlayAuthException("token exchange failed (400, invalid_grant)");
        co_return "access-" + std::to_string(++issued);
    }
    std::string label() const override { return "ship@proj"; }
};

/// A 200 answer with `body`.
inline FakeAnswer ok(std::string body) { return {200, std::move(body), {}}; }

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    base::HttpHeaders headers;
    std::string body;
    bool tokenVerified = false;
    base::Value claims;
    base::Value header;
};

/// A request as "METHOD path?query body": the query's names sorted, the body as sent.
inline std::string describeRequest(const RecordedRequest& request) {
    std::string text = request.method + " " + request.path;
    char separator = '?';
    for (const auto& [name, value] : request.query) {
        text += separator + name + "=" + value;
        separator = '&';
    }
    if (!request.body.empty()) text += " " + request.body;
    return text;
}

inline std::vector<std::string> describeRequests(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> lines;
    for (const RecordedRequest& request : requests) lines.push_back(describeRequest(request));
    return lines;
}

class AscFake {
public:
    explicit AscFake(std::string publicPem) : publicPem_(std::move(publicPem)) {
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            answer(request, response);
        });
        EXPECT_TRUE(server_.listen(0).ok());
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    /// Queues an answer for `path`, or for "METHOD path" (taken once); `always` answers whenever the
    /// queue is empty.
    void queue(const std::string& path, FakeAnswer answer) { queued_[path].push_back(std::move(answer)); }
    void always(const std::string& path, FakeAnswer answer) { always_[path] = std::move(answer); }
    /// Answers what no script answers from `records` (which must outlive the fake).
    void holding(AscRecords& records) { records_ = &records; }
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    /// Every request as "METHOD path?query body" (query names sorted, body as sent), in order.
    std::vector<std::string> calls() const { return describeRequests(requests_); }

private:
    void answer(const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        RecordedRequest record{request.method, request.path, request.query, request.headers, request.body};
        const std::string auth = request.headers.get("Authorization").value_or("");
        if (auth.starts_with("Bearer ")) {
            const std::string token = auth.substr(7);
            record.tokenVerified = base::jwtVerify(token, publicPem_, base::JwtAlgorithm::es256);
            const std::size_t first = token.find('.'), last = token.rfind('.');
            record.header = base::parseJson(base::unb64u(token.substr(0, first)).value_or("")).valueOr({});
            record.claims =
                base::parseJson(base::unb64u(token.substr(first + 1, last - first - 1)).value_or("")).valueOr({});
        }
        const bool tokenGood = record.tokenVerified && record.header.get("alg") == base::Value("ES256") &&
                               record.claims.get("aud") == base::Value("appstoreconnect-v1") &&
                               record.claims.get("exp").asInt() - record.claims.get("iat").asInt() == 1140;
        requests_.push_back(std::move(record));
        if (!tokenGood) {
            response.status = 401;
            response.body =
                R"({"errors":[{"status":"401","detail":"Authentication credentials are missing or invalid."}]})";
            return;
        }
        FakeAnswer scripted{404, R"({"errors":[{"detail":"No route."}]})", {}};
        // "METHOD path" scripts come before those of the path alone.
        bool found = false;
        for (const std::string& key : {request.method + " " + request.path, request.path}) {
            if (auto it = queued_.find(key); !found && it != queued_.end() && !it->second.empty()) {
                scripted = it->second.front();
                it->second.pop_front();
                found = true;
            }
        }
        for (const std::string& key : {request.method + " " + request.path, request.path}) {
            if (auto fallback = always_.find(key); !found && fallback != always_.end()) {
                scripted = fallback->second;
                found = true;
            }
        }
        if (!found && records_)
            if (auto held = records_->answer(request.method, request.path, request.query, request.body))
                scripted = {held->status, held->body, {}};
        response.status = scripted.status;
        response.body = scripted.body;
        response.contentType = "application/json";
        for (const auto& [name, value] : scripted.headers) response.headers.set(name, value);
    }

    std::string publicPem_;
    base::HttpServer server_;
    std::map<std::string, std::deque<FakeAnswer>> queued_;
    std::map<std::string, FakeAnswer> always_;
    AscRecords* records_ = nullptr;
    std::vector<RecordedRequest> requests_;
};

/// Google Play's API: answers are scripted per "METHOD path" (queued, then a default); a request
/// whose bearer token is not one of `acceptedTokens` gets 401.
class PlayFake {
public:
    PlayFake() {
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            RecordedRequest record{request.method, request.path, request.query, request.headers, request.body};
            requests_.push_back(record);
            response.contentType = "application/json";
            const std::string auth = request.headers.get("Authorization").value_or("");
            if (!auth.starts_with("Bearer access-")) {
                response.status = 401;
                response.body = R"({"error":{"code":401,"message":"Request had invalid authentication credentials."}})";
                return;
            }
            const std::string key = request.method + " " + request.path;
            FakeAnswer scripted{404, R"({"error":{"code":404,"message":"Not found: )" + key + R"("}})", {}};
            if (auto it = queued_.find(key); it != queued_.end() && !it->second.empty()) {
                scripted = it->second.front();
                it->second.pop_front();
            } else if (auto fallback = always_.find(key); fallback != always_.end()) {
                scripted = fallback->second;
            } else if (records_) {
                if (auto held = records_->answer(request.method, request.path, request.query, request.body))
                    scripted = {held->status, held->body, {}};
            }
            response.status = scripted.status;
            response.body = scripted.body;
        });
        EXPECT_TRUE(server_.listen(0).ok());
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    void queue(const std::string& methodAndPath, FakeAnswer answer) {
        queued_[methodAndPath].push_back(std::move(answer));
    }
    void always(const std::string& methodAndPath, FakeAnswer answer) { always_[methodAndPath] = std::move(answer); }
    /// Answers what no script answers from `records` (which must outlive the fake).
    void holding(PlayRecords& records) { records_ = &records; }
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    /// Every request as "METHOD path?query body", in order.
    std::vector<std::string> described() const { return describeRequests(requests_); }
    /// "METHOD path" of every request, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> calls;
        for (const auto& request : requests_) calls.push_back(request.method + " " + request.path);
        return calls;
    }

private:
    base::HttpServer server_;
    std::map<std::string, std::deque<FakeAnswer>> queued_;
    std::map<std::string, FakeAnswer> always_;
    PlayRecords* records_ = nullptr;
    std::vector<RecordedRequest> requests_;
};

/// The fields of a form-encoded body, in order.
inline std::vector<std::pair<std::string, std::string>> formFieldsOf(const std::string& body) {
    auto decode = [](std::string text) {
        for (char& c : text)
            if (c == '+') c = ' ';
        char* plain = g_uri_unescape_string(text.c_str(), nullptr);
        std::string out = plain ? plain : "";
        g_free(plain);
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(at, end - at);
        const std::size_t equals = part.find('=');
        fields.emplace_back(decode(part.substr(0, equals)),
                            equals == std::string::npos ? "" : decode(part.substr(equals + 1)));
        at = end + 1;
    }
    return fields;
}

/// Google's token endpoint: a jwt-bearer grant whose RS256 assertion verifies with the test's
/// public key and carries the expected claims, or a refresh grant of `refreshToken`, gets a new
/// access token "access-<n>"; anything else gets 400 "invalid_grant". `refuse` scripts the next
/// answer instead.
class GoogleTokenFake {
public:
    GoogleTokenFake(std::string publicPem, std::string refreshToken)
        : publicPem_(std::move(publicPem)), refreshToken_(std::move(refreshToken)) {
        server_.route("/token", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            answer(request, response);
        });
        EXPECT_TRUE(server_.listen(0).ok());
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/token"; }
    void refuse(FakeAnswer answer) { refusals_.push_back(std::move(answer)); }
    /// Takes `code` once in an "authorization_code" grant whose verifier hashes to `challenge`.
    void expectCode(const std::string& code, const std::string& challenge, const std::string& redirect) {
        codes_[code] = {challenge, redirect};
    }
    /// The "id_token" an authorization-code answer carries (none: no id token).
    void idToken(std::optional<std::string> token) { idToken_ = std::move(token); }
    const std::vector<std::vector<std::pair<std::string, std::string>>>& forms() const { return forms_; }
    const std::vector<base::Value>& claims() const { return claims_; }
    const std::vector<std::string>& assertions() const { return assertions_; }

private:
    void answer(const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        auto fields = formFieldsOf(request.body);
        forms_.push_back(fields);
        std::map<std::string, std::string> form(fields.begin(), fields.end());
        response.contentType = "application/json";
        if (!refusals_.empty()) {
            response.status = refusals_.front().status;
            response.body = refusals_.front().body;
            refusals_.pop_front();
            return;
        }
        bool good = request.method == "POST" &&
                    request.headers.get("Content-Type").value_or("").starts_with("application/x-www-form-urlencoded");
        if (form["grant_type"] == "urn:ietf:params:oauth:grant-type:jwt-bearer") {
            const std::string& token = form["assertion"];
            assertions_.push_back(token);
            const std::size_t first = token.find('.'), last = token.rfind('.');
            base::Value claims =
                base::parseJson(base::unb64u(token.substr(first + 1, last - first - 1)).value_or("")).valueOr({});
            claims_.push_back(claims);
            good = good && base::jwtVerify(token, publicPem_, base::JwtAlgorithm::rs256) &&
                   claims.get("exp").asInt() - claims.get("iat").asInt() == 3540;
        } else if (form["grant_type"] == "authorization_code") {
            // The code must be one the authorization fake gave, for this verifier and redirect.
            auto issued = codes_.find(form["code"]);
            good = good && issued != codes_.end() &&
                   base::b64u(base::sha256(form["code_verifier"])) == issued->second.challenge &&
                   form["redirect_uri"] == issued->second.redirect;
            if (good) codes_.erase(issued);
            if (good) {
                std::string body = R"({"access_token":"access-)" + std::to_string(++issued_) +
                                   R"(","expires_in":3599,"refresh_token":")" + refreshToken_ + "\"";
                if (idToken_) body += R"(,"id_token":")" + *idToken_ + "\"";
                response.body = body + "}";
                return;
            }
        } else {
            good = good && form["grant_type"] == "refresh_token" && form["refresh_token"] == refreshToken_;
        }
        if (!good) {
            response.status = 400;
            response.body = R"({"error":"invalid_grant","error_description":"Bad grant."})";
            return;
        }
        response.body = R"({"access_token":"access-)" + std::to_string(++issued_) + R"(","expires_in":3599})";
    }

    std::string publicPem_;
    std::string refreshToken_;
    base::HttpServer server_;
    std::deque<FakeAnswer> refusals_;
    struct IssuedCode {
        std::string challenge;
        std::string redirect;
    };
    std::map<std::string, IssuedCode> codes_;
    std::optional<std::string> idToken_;
    std::vector<std::vector<std::pair<std::string, std::string>>> forms_;
    std::vector<base::Value> claims_;
    std::vector<std::string> assertions_;
    int issued_ = 0;
};

/// What `PlayUploadFake` is told to do.
struct PlayUploadScript {
    std::optional<std::string> location;   // the session address given, else this server's
    std::optional<FakeAnswer> openAnswer;  // answers the session's opening instead
    std::optional<std::size_t> dropAt;     // resets the connection once this byte is reached
    int dropQuestions = 0;                 // resets this many "bytes */N" questions
    std::optional<std::string> sha256;     // reported instead of the bytes' own
    std::optional<FakeAnswer> pieceAnswer; // answers every piece instead
    std::int64_t versionCode = 42;
    bool keepBytes = true; // keeps what arrived, for `bytes()`
};

/// Google Play's upload host (see the header comment). The session address is on this server
/// unless `location` scripts another; `/plain` takes one whole PUT for comparison.
class PlayUploadFake {
public:
    struct Request {
        std::string method;
        std::string target;                         // path and query
        std::map<std::string, std::string> headers; // names in lower case
        std::size_t bodyBytes = 0;
    };
    using Script = PlayUploadScript;

    PlayUploadFake() : PlayUploadFake(PlayUploadScript()) {}
    explicit PlayUploadFake(Script script) : script_(std::move(script)) {
        socket_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PlayUploadFake() {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    PlayUploadFake(const PlayUploadFake&) = delete;
    PlayUploadFake& operator=(const PlayUploadFake&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload/androidpublisher/v3"; }
    std::string plainUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/plain"; }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string bytes() const {
        std::lock_guard lock(mutex_);
        return kept_;
    }
    std::size_t held() const { return held_; }
    int drops() const { return drops_; }

private:
    void serve() {
        while (true) {
            const int connection = ::accept(socket_, nullptr, nullptr);
            if (connection < 0) return;
            if (!exchange(connection)) {
                resetConnection(connection);
                ++drops_;
            }
            ::close(connection);
        }
    }

    static void answer(int connection, int status, const std::string& reason,
                       const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    }

    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // One request on `connection`; false to drop the connection unanswered.
    bool exchange(int connection) {
        std::string head;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return true;
            head.append(buffer, static_cast<std::size_t>(got));
            headEnd = head.find("\r\n\r\n");
        }
        std::string early = head.substr(headEnd + 4); // body bytes that came with the head
        head.resize(headEnd);
        Request request;
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const std::size_t space = line.find(' ');
        request.method = line.substr(0, space);
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        for (std::size_t at = lineEnd + 2; at < head.size() + 2 && lineEnd != std::string::npos;) {
            std::size_t end = head.find("\r\n", at);
            if (end == std::string::npos) end = head.size();
            const std::string field = head.substr(at, end - at);
            if (const std::size_t colon = field.find(':'); colon != std::string::npos) {
                std::string value = field.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                request.headers[lower(field.substr(0, colon))] = value;
            }
            at = end + 2;
        }
        const std::size_t length =
            request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        const std::size_t index = record(request);

        if (request.method == "POST") return open(connection, request, length, early);
        if (request.target == "/plain") return plain(connection, length, early, buffer, sizeof buffer, index);
        return piece(connection, request, length, early, buffer, sizeof buffer, index);
    }

    std::size_t record(const Request& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        return requests_.size() - 1;
    }
    void counted(std::size_t index, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        requests_[index].bodyBytes += bytes;
    }

    bool open(int connection, const Request& request, std::size_t length, std::string body) {
        char buffer[4096];
        while (body.size() < length) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return true;
            body.append(buffer, static_cast<std::size_t>(got));
        }
        if (script_.openAnswer) {
            answer(connection, script_.openAnswer->status, "Scripted", {}, script_.openAnswer->body);
            return true;
        }
        const auto auth = request.headers.find("authorization");
        if (auth == request.headers.end() || !auth->second.starts_with("Bearer access-")) {
            answer(connection, 401, "Unauthorized", {}, R"({"error":{"code":401,"message":"No token."}})");
            return true;
        }
        total_ =
            std::stoul(request.headers.count("x-upload-content-length") ? request.headers.at("x-upload-content-length")
                                                                        : std::string("0"));
        held_ = 0;
        digest_.emplace();
        const std::string location =
            script_.location.value_or("http://127.0.0.1:" + std::to_string(port_) + "/upload/session/1");
        answer(connection, 200, "OK", {{"Location", location}}, "");
        return true;
    }

    bool plain(int connection, std::size_t length, const std::string& early, char* buffer, std::size_t size,
               std::size_t index) {
        base::Sha256Digest digest;
        digest.update(early);
        std::size_t got = early.size();
        while (got < length) {
            const ssize_t n = ::recv(connection, buffer, size, 0);
            if (n <= 0) return true;
            digest.update(std::string_view(buffer, static_cast<std::size_t>(n)));
            got += static_cast<std::size_t>(n);
        }
        counted(index, got);
        answer(connection, 200, "OK", {{"Content-Type", "application/json"}},
               R"({"sha256":")" + base::hexOf(digest.finish()) + R"("})");
        return true;
    }

    // Takes the bytes of a piece from `start` on, as far as the drop point allows; false when the
    // connection is to be dropped.
    bool take(std::size_t start, std::string_view bytes, std::size_t index) {
        std::size_t skip = held_ > start ? held_ - start : 0; // bytes it already holds
        std::size_t from = std::min(skip, bytes.size());
        std::string_view fresh = bytes.substr(from);
        bool drop = false;
        if (script_.dropAt && !dropped_ && held_ + fresh.size() >= *script_.dropAt) {
            fresh = fresh.substr(0, *script_.dropAt - held_);
            drop = dropped_ = true;
        }
        digest_->update(fresh);
        held_ += fresh.size();
        counted(index, bytes.size());
        if (script_.keepBytes) {
            std::lock_guard lock(mutex_);
            kept_.append(fresh);
        }
        return !drop;
    }

    bool piece(int connection, const Request& request, std::size_t length, const std::string& early, char* buffer,
               std::size_t size, std::size_t index) {
        const std::string range = request.headers.count("content-range") ? request.headers.at("content-range") : "";
        if (!digest_ || request.method != "PUT" || !range.starts_with("bytes ")) {
            answer(connection, 400, "Bad Request", {}, R"({"error":{"code":400,"message":"Not an upload."}})");
            return true;
        }
        if (range.starts_with("bytes */")) {
            if (dropQuestions_ < script_.dropQuestions) {
                ++dropQuestions_;
                return false;
            }
            return state(connection);
        }
        const std::size_t start = std::stoul(range.substr(6));
        if (start > held_) {
            answer(connection, 400, "Bad Request", {}, R"({"error":{"code":400,"message":"A gap in the upload."}})");
            return true;
        }
        std::size_t position = start;
        std::size_t got = 0;
        if (!early.empty()) {
            if (!take(position, std::string_view(early).substr(0, length), index)) return false;
            position += std::min(early.size(), length);
            got += std::min(early.size(), length);
        }
        while (got < length) {
            const ssize_t n = ::recv(connection, buffer, std::min(size, length - got), 0);
            if (n <= 0) return true;
            if (!take(position, std::string_view(buffer, static_cast<std::size_t>(n)), index)) return false;
            position += static_cast<std::size_t>(n);
            got += static_cast<std::size_t>(n);
        }
        if (script_.pieceAnswer) {
            answer(connection, script_.pieceAnswer->status, "Scripted", {}, script_.pieceAnswer->body);
            return true;
        }
        return state(connection);
    }

    // 308 with the Range held, or the bundle once every byte is in.
    bool state(int connection) {
        if (held_ < total_) {
            std::vector<std::pair<std::string, std::string>> headers;
            if (held_ > 0) headers.emplace_back("Range", "bytes=0-" + std::to_string(held_ - 1));
            answer(connection, 308, "Resume Incomplete", headers, "");
            return true;
        }
        if (!sha_) sha_ = base::hexOf(digest_->finish());
        const std::string sha = script_.sha256.value_or(*sha_);
        answer(connection, 200, "OK", {{"Content-Type", "application/json"}},
               R"({"versionCode":)" + std::to_string(script_.versionCode) + R"(,"sha256":")" + sha + R"("})");
        return true;
    }

    Script script_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::string kept_;
    std::optional<base::Sha256Digest> digest_;
    std::optional<std::string> sha_;
    std::atomic<std::size_t> held_{0};
    std::size_t total_ = 0;
    bool dropped_ = false;
    int dropQuestions_ = 0;
    std::atomic<int> drops_{0};
};

} // namespace talvo_core::testing
