#pragma once

// Loopback stand-ins for the stores, on `base::HttpServer` at 127.0.0.1 on a free port. Each
// records every request it gets and answers from a script the test fills in.
//
// `AscFake` speaks App Store Connect: it checks each request's ES256 token against the test's
// public key (header, claims, a lifetime of 1140 s) and answers 401 when it does not verify; the
// answers are queued per path, or a default per path.

#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "base/jwt.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace talvo_core::testing {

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

class AscFake {
public:
    explicit AscFake(std::string publicPem) : publicPem_(std::move(publicPem)) {
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            answer(request, response);
        });
        EXPECT_TRUE(server_.listen(0).ok());
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    /// Queues an answer for `path` (taken once); `always` answers whenever the queue is empty.
    void queue(const std::string& path, FakeAnswer answer) { queued_[path].push_back(std::move(answer)); }
    void always(const std::string& path, FakeAnswer answer) { always_[path] = std::move(answer); }
    const std::vector<RecordedRequest>& requests() const { return requests_; }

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
        if (auto it = queued_.find(request.path); it != queued_.end() && !it->second.empty()) {
            scripted = it->second.front();
            it->second.pop_front();
        } else if (auto fallback = always_.find(request.path); fallback != always_.end()) {
            scripted = fallback->second;
        }
        response.status = scripted.status;
        response.body = scripted.body;
        response.contentType = "application/json";
        for (const auto& [name, value] : scripted.headers) response.headers.set(name, value);
    }

    std::string publicPem_;
    base::HttpServer server_;
    std::map<std::string, std::deque<FakeAnswer>> queued_;
    std::map<std::string, FakeAnswer> always_;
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
    const std::vector<RecordedRequest>& requests() const { return requests_; }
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
    std::vector<std::vector<std::pair<std::string, std::string>>> forms_;
    std::vector<base::Value> claims_;
    std::vector<std::string> assertions_;
    int issued_ = 0;
};

} // namespace talvo_core::testing
