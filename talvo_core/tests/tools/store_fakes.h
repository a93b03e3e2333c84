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

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace talvo_core::testing {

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

} // namespace talvo_core::testing
