#pragma once

// A loopback RYX Sync server for the tests: registration, Ed25519 challenge checks, one log per
// database with sequence numbers and epochs, snapshots, erase, "head" live notices, and failures
// injected on demand. It keeps entries exactly as pushed, so a sealed database's log holds only
// ciphertext.

#include "base/http.h"
#include "base/value.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ryx_sync::testing {

class SyncTestServer {
public:
    struct LogItem {
        std::int64_t seq = 0;
        std::string author;
        base::Value entry;
    };
    struct Failure {
        std::string method;
        std::string pathSuffix; // matched against the end of the request path
        int status = 500;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Db {
        std::int64_t epoch = 1;
        std::vector<LogItem> log;
        std::optional<base::Value> snapshot;
        std::int64_t snapshotSeq = 0;
    };

    SyncTestServer();
    ~SyncTestServer();

    std::string baseUrl() const;

    // What the server offers.
    std::set<std::string> features = {"events", "client_snapshots"};
    std::map<std::string, std::int64_t> limits;
    std::optional<std::int64_t> pagePollSeconds;

    /// Answers the next request of `method` whose path ends with `pathSuffix` with this failure.
    void failNext(Failure failure) { failures_.push_back(std::move(failure)); }
    /// Drops the failures not yet answered.
    void clearFailures() { failures_.clear(); }
    /// Begins a new epoch of `db`: its log and snapshot are gone.
    void newEpoch(const std::string& db);
    /// Sends a "head" event to every open stream of `db`.
    void notifyHead(const std::string& db);
    /// Ends every open event stream.
    void dropStreams();
    /// Drops every access token, so the next authorized request is answered 401.
    void forgetTokens() { tokens_.clear(); }

    Db& db(const std::string& name) { return dbs_[name]; }
    int requestCount(const std::string& method, const std::string& pathSuffix) const;
    std::size_t openStreams() const;
    const std::vector<std::string>& requestLog() const { return requests_; }

private:
    void handle(const base::HttpServerRequest& request, base::HttpServerResponse& response);
    void handleDb(const std::string& db, const std::string& action, const std::string& installId,
                  const base::HttpServerRequest& request, base::HttpServerResponse& response);
    static void error(base::HttpServerResponse& response, int status, base::Value error);

    base::HttpServer server_;
    std::map<std::string, std::string> installs_;   // install id -> public key
    std::map<std::string, std::string> challenges_; // install id -> challenge
    std::map<std::string, std::string> tokens_;     // token -> install id
    std::map<std::string, Db> dbs_;
    std::deque<Failure> failures_;
    std::vector<std::string> requests_; // "METHOD path"
    std::vector<std::pair<std::string, std::shared_ptr<base::HttpStream>>> streams_;
    int nextToken_ = 1;
};

} // namespace ryx_sync::testing
