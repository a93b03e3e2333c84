#include "ryx_sync/tests/tools/sync_test_server.h"

#include "base/crypto.h"
#include "base/json.h"
#include "ryx_sync/src/sync_protocol.h"

#include <algorithm>

namespace ryx_sync::testing {

namespace {

base::Value bodyOf(const base::HttpServerRequest& request) {
    auto parsed = base::parseJson(request.body);
    return parsed.ok() ? *parsed : base::Value::map();
}

void json(base::HttpServerResponse& response, int status, const base::Value& value) {
    response.status = status;
    response.contentType = "application/json";
    response.body = base::dumpJson(value);
}

std::int64_t queryInt(const base::HttpServerRequest& request, const std::string& key, std::int64_t fallback) {
    auto it = request.query.find(key);
    if (it == request.query.end()) return fallback;
    try {
        return std::stoll(it->second);
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

SyncTestServer::SyncTestServer() {
    server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        handle(request, response);
    });
    if (!server_.listen(0).ok()) throw std::runtime_error("the test sync server could not listen");
}

SyncTestServer::~SyncTestServer() {
    dropStreams();
    server_.close();
}

std::string SyncTestServer::baseUrl() const { return server_.baseUrl() + "/sync/v2/"; }

void SyncTestServer::error(base::HttpServerResponse& response, int status, base::Value error) {
    json(response, status, base::Value::map({{"error", std::move(error)}}));
}

int SyncTestServer::requestCount(const std::string& method, const std::string& pathSuffix) const {
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const std::string& line) {
        return line.starts_with(method + " ") && line.ends_with(pathSuffix);
    }));
}

std::size_t SyncTestServer::openStreams() const {
    return static_cast<std::size_t>(
        std::count_if(streams_.begin(), streams_.end(), [](const auto& s) { return s.second->isOpen(); }));
}

void SyncTestServer::newEpoch(const std::string& name) {
    Db& target = dbs_[name];
    target.epoch += 1;
    target.log.clear();
    target.snapshot.reset();
    target.snapshotSeq = 0;
}

void SyncTestServer::notifyHead(const std::string& name) {
    const Db& target = dbs_[name];
    std::int64_t head = target.log.empty() ? 0 : target.log.back().seq;
    std::string event =
        "event: head\ndata: " + base::dumpJson(base::Value::map({{"head", head}, {"epoch", target.epoch}})) + "\n\n";
    for (auto& [db, stream] : streams_)
        if (db == name && stream->isOpen()) stream->write(event);
}

void SyncTestServer::dropStreams() {
    for (auto& [db, stream] : streams_) stream->close();
    streams_.clear();
}

void SyncTestServer::handle(const base::HttpServerRequest& request, base::HttpServerResponse& response) {
    const std::string prefix = "/sync/v2";
    std::string path = request.path.starts_with(prefix) ? request.path.substr(prefix.size()) : request.path;
    if (path.empty()) path = "/";
    requests_.push_back(request.method + " " + path);

    auto failure = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) {
        return f.method == request.method && path.ends_with(f.pathSuffix);
    });
    if (failure != failures_.end()) {
        response.status = failure->status;
        response.body = failure->body;
        for (const auto& [name, value] : failure->headers) response.headers.add(name, value);
        failures_.erase(failure);
        return;
    }
    if (request.headers.get("ryx-sync-version") != "2")
        return error(response, 400, base::Value::map({{"code", "version"}}));

    base::Value body = bodyOf(request);
    if (path == "/" && request.method == "GET") {
        base::ValueList featureList;
        for (const std::string& feature : features) featureList.push_back(feature);
        base::ValueMap limitMap;
        for (const auto& [name, value] : limits) limitMap.set(name, value);
        return json(response, 200,
                    base::Value::map({{"protocol", "ryx-sync"},
                                      {"features", base::Value::list(std::move(featureList))},
                                      {"limits", base::Value::map(std::move(limitMap))}}));
    }
    if (path == "/installs" && request.method == "POST") {
        auto key = base::unb64u(body.get("sign_key").asString());
        if (!key || key->size() != 32) return error(response, 400, base::Value::map({{"code", "bad_key"}}));
        installs_[syncInstallId(*key)] = *key;
        return json(response, 201, base::Value::map());
    }
    if (path == "/token/challenge" && request.method == "POST") {
        std::string id = body.get("install_id").asString();
        std::string challenge = base::b64u(base::randomBytes(18));
        challenges_[id] = challenge;
        return json(response, 200, base::Value::map({{"challenge", challenge}}));
    }
    if (path == "/token" && request.method == "POST") {
        std::string id = body.get("install_id").asString();
        auto install = installs_.find(id);
        if (install == installs_.end())
            return error(response, 401, base::Value::map({{"code", "install_unknown"}, {"message", "register first"}}));
        auto challenge = challenges_.find(id);
        std::string app = request.headers.get("ryx-sync-app").value_or("");
        auto signature = base::unb64u(body.get("signature").asString());
        if (challenge == challenges_.end() || challenge->second != body.get("challenge").asString() || !signature ||
            !base::ed25519Verify(install->second, syncTokenMessage(app, id, challenge->second), *signature))
            return error(response, 401, base::Value::map({{"code", "bad_signature"}, {"message", "signature"}}));
        challenges_.erase(challenge);
        std::string token = "token-" + std::to_string(nextToken_++);
        tokens_[token] = id;
        return json(response, 200, base::Value::map({{"access_token", token}}));
    }
    if (path.starts_with("/dbs/")) {
        std::string rest = path.substr(5);
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) return error(response, 404, base::Value::map({{"code", "not_found"}}));
        std::string authorization = request.headers.get("authorization").value_or("");
        auto token = authorization.starts_with("Bearer ") ? tokens_.find(authorization.substr(7)) : tokens_.end();
        if (token == tokens_.end()) return error(response, 401, base::Value::map({{"code", "unauthorized"}}));
        return handleDb(rest.substr(0, slash), rest.substr(slash + 1), token->second, request, response);
    }
    error(response, 404, base::Value::map({{"code", "not_found"}}));
}

void SyncTestServer::handleDb(const std::string& name, const std::string& action, const std::string& installId,
                              const base::HttpServerRequest& request, base::HttpServerResponse& response) {
    Db& target = dbs_[name];
    base::Value body = bodyOf(request);
    if (action == "entries" && request.method == "GET") {
        std::int64_t after = queryInt(request, "after", 0);
        std::int64_t limit = std::clamp<std::int64_t>(queryInt(request, "limit", 500), 1, 500);
        base::ValueList items;
        bool more = false;
        for (const LogItem& item : target.log) {
            if (item.seq <= after) continue;
            if (static_cast<std::int64_t>(items.size()) == limit) {
                more = true;
                break;
            }
            items.push_back(base::Value::map({{"seq", item.seq}, {"a", item.author}, {"e", item.entry}}));
        }
        base::ValueMap page{{"epoch", target.epoch}, {"entries", base::Value::list(std::move(items))}, {"more", more}};
        if (pagePollSeconds) page.set("poll_seconds", *pagePollSeconds);
        if (target.snapshot) page.set("snapshot_seq", target.snapshotSeq);
        return json(response, 200, base::Value::map(std::move(page)));
    }
    if (action == "entries" && request.method == "POST") {
        if (body.get("epoch").asInt() != target.epoch)
            return error(response, 409, base::Value::map({{"code", "conflict"}, {"reason", "stale_epoch"}}));
        std::int64_t lastN = 0;
        for (const LogItem& item : target.log)
            if (item.author == installId) lastN = std::max(lastN, item.entry.get("n").asInt());
        base::Value entries = body.get("entries");
        for (const base::Value& entry : *entries.asList()) {
            if (entry.get("n").asInt() <= lastN)
                return error(response, 409,
                             base::Value::map({{"code", "conflict"}, {"reason", "stale_entry"}, {"last_n", lastN}}));
        }
        for (const base::Value& entry : *entries.asList()) {
            std::int64_t seq = target.log.empty() ? 1 : target.log.back().seq + 1;
            target.log.push_back(LogItem{seq, installId, entry});
        }
        json(response, 200, base::Value::map({{"accepted", static_cast<std::int64_t>(entries.size())}}));
        notifyHead(name);
        return;
    }
    if (action == "snapshot" && request.method == "GET") {
        if (!target.snapshot) return error(response, 404, base::Value::map({{"code", "no_snapshot"}}));
        response.headers.add("ryx-sync-seq", std::to_string(target.snapshotSeq));
        return json(response, 200, *target.snapshot);
    }
    if (action == "snapshot" && request.method == "PUT") {
        std::int64_t seq = queryInt(request, "seq", 0);
        if (seq <= target.snapshotSeq) return error(response, 409, base::Value::map({{"code", "conflict"}}));
        target.snapshot = body;
        target.snapshotSeq = seq;
        return json(response, 200, base::Value::map());
    }
    if (action == "erase" && request.method == "POST") {
        if (body.get("epoch").asInt() != target.epoch)
            return error(response, 409, base::Value::map({{"code", "conflict"}, {"reason", "stale_epoch"}}));
        newEpoch(name);
        return json(response, 200, base::Value::map());
    }
    if (action == "events" && request.method == "GET") {
        response.contentType = "text/event-stream";
        auto stream = response.stream();
        stream->write(": open\n\n"); // sends the head at once, as event servers do
        streams_.emplace_back(name, stream);
        return;
    }
    error(response, 404, base::Value::map({{"code", "not_found"}}));
}

} // namespace ryx_sync::testing
