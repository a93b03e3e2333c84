#pragma once

// SyncSession: one install talking RYX Sync with one server about one database, for one replica.
// A round pulls the log until the install has caught up, pushes the pending entries if there are
// any, and pulls again so the pushed entries come back confirmed. Around that it keeps the install
// signed in, pages the log so page ends meet the snapshot period, offers and restores snapshots,
// follows the server to a new epoch, checks every pulled entry, re-issues refused pending entries,
// learns the server's time, and runs a live-notice loop of server-sent events.
//
// Loop thread only. The session must outlive the tasks it hands out; the live-notice loop holds
// the session until it is stopped.

#include "base/http.h"
#include "base/task.h"
#include "base/value.h"
#include "ryx_sync/src/core/replica.h"
#include "ryx_sync/src/sealed_entry.h"
#include "ryx_sync/src/sync_data_key.h"
#include "ryx_sync/src/sync_protocol.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ryx_sync {

enum class SyncStatus { idle, syncing, ok, offline, error };
std::string_view syncStatusName(SyncStatus status);

struct SyncRoundReport {
    int pulled = 0;
    int pushed = 0;
    int skipped = 0;
    bool restored = false;
    bool newEpoch = false;
    std::vector<std::string> notes; // the link turns each into a warning
};

/// The handle of a live-notice loop.
class SyncEvents {
public:
    bool stopped() const { return stopped_; }
    /// A stream is open.
    bool live() const { return live_; }
    /// Ends the loop; it calls nothing more.
    void stop();

private:
    friend class SyncSession;
    bool stopped_ = false;
    bool live_ = false;
    std::optional<base::HttpCancel> stream_;
    base::Timer sleep_;
    std::function<void()> wake_;
};

class SyncSession : public std::enable_shared_from_this<SyncSession> {
public:
    using OnEvent = std::function<void(const std::string& name, const base::Value& data)>;

    static constexpr std::chrono::seconds kRequestTimeout{30};
    static constexpr std::int64_t kBodyLimit = 8 * 1024 * 1024;
    static constexpr std::int64_t kPullLimit = 500;
    static constexpr std::int64_t kBatchEntries = 500;
    static constexpr std::int64_t kEntryBytes = 65536;
    static constexpr std::int64_t kBatchBytes = 1048576 - 4096;

    SyncSession(std::string appId, std::optional<std::string> syncKey, std::string base,
                std::optional<SyncDataKey> dataKey, std::string database, SyncInstallKey installKey, bool registered,
                std::shared_ptr<Replica> replica);
    ~SyncSession();

    base::Task<SyncRoundReport> round();
    base::Task<SyncRoundReport> pull();
    base::Task<SyncRoundReport> erase();

    base::Task<SyncDiscovery> discover();
    base::Task<SyncDuration> pollEvery();
    std::optional<SyncDuration> databasePace() const;

    /// Starts the live-notice loop without waiting for it.
    std::shared_ptr<SyncEvents> listen(OnEvent onEvent, std::function<void()> onOpen,
                                       std::function<void()> onUnsupported);

    base::Task<void> signIn();
    base::Task<void> registerInstall();

    std::string installId() const { return installKey_.installId(); }
    const SyncInstallKey& installKey() const { return installKey_; }
    SyncStatus status() const { return status_; }
    std::optional<std::chrono::system_clock::time_point> lastOk() const { return lastOk_; }
    bool registered() const { return registered_; }
    const std::shared_ptr<Replica>& replica() const { return replica_; }
    const std::string& database() const { return database_; }
    const std::optional<std::string>& accessToken() const { return accessToken_; }

    /// Draws the live-notice back-off jitter, in [0, 1); tests fix it.
    std::function<double()> jitter;

private:
    struct Answer {
        int status = 0;
        std::string body;
        base::HttpHeaders headers;
    };
    enum class Auth { none, app, bearer };
    struct Call {
        Call(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> query = {},
             std::optional<std::string> body = std::nullopt)
            : method(std::move(method)), path(std::move(path)), query(std::move(query)), body(std::move(body)) {}
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
        std::optional<std::string> body;
        std::int64_t limit = kBodyLimit;
    };

    base::Task<SyncRoundReport> runRound(bool pushToo);
    base::Task<void> pullPages(SyncRoundReport& report);
    base::Task<void> push(SyncRoundReport& report, bool reissued);
    base::Task<void> restoreSnapshot(SyncRoundReport& report);
    base::Task<void> maybeSnapshot(SyncRoundReport& report);
    bool newEpoch(const base::Value& page, SyncRoundReport& report);
    std::optional<SyncEntry> read(const base::Value& item, SyncRoundReport& report);
    /// Moves the replica's notes into the report.
    void takeReplicaNotes(SyncRoundReport& report);
    /// Sets the clock's drift bound from the server's "stamp_skew_seconds", refusing (with a note)
    /// one above the clock's ceiling.
    void takeDriftBound(const SyncDiscovery& discovery, SyncRoundReport& report);

    base::Task<Answer> send(Call call, Auth auth);
    base::Task<Answer> authed(Call call);
    void takeServerTime(const Answer& answer);
    SyncHttpError errorOf(const Answer& answer) const;
    std::string url(const Call& call) const;

    static base::Task<void> listenLoop(std::shared_ptr<SyncSession> self, std::shared_ptr<SyncEvents> events,
                                       OnEvent onEvent, std::function<void()> onOpen,
                                       std::function<void()> onUnsupported);

    std::string appId_;
    std::optional<std::string> syncKey_;
    std::string base_;
    std::optional<SyncDataKey> dataKey_;
    SyncDataKeys dataKeys_;
    std::string database_;
    SyncInstallKey installKey_;
    bool registered_ = false;
    std::shared_ptr<Replica> replica_;
    std::optional<std::string> accessToken_;
    std::optional<SyncDiscovery> discovery_;
    base::TimePoint discoveredAt_{0};
    std::optional<std::int64_t> pollSeconds_;
    std::int64_t snapshotSeq_ = 0;
    SyncStatus status_ = SyncStatus::idle;
    std::optional<std::int64_t> refusedSkew_; // the last "stamp_skew_seconds" refused, told once
    std::optional<std::chrono::system_clock::time_point> lastOk_;
};

} // namespace ryx_sync
