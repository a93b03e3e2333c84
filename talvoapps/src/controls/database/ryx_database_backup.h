#pragma once

// RyxDatabaseBackup: the app database's file exchanges with the app's own server — the backup
// (on command and every "backup_every"), the restore of a missing file at load, the whole-file
// peer sync over "sync_url" (on command and every "sync_every") and the device id the rows carry.
// A part of `RyxDatabase`, which owns it.
//
// UI thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

class RyxDatabase;

class RyxDatabaseBackup {
public:
    using Text = base::ValueNotifier<std::string>;
    using Rows = std::vector<base::MapPtr>;

    explicit RyxDatabaseBackup(RyxDatabase& database) : database_(database) {}
    RyxDatabaseBackup(const RyxDatabaseBackup&) = delete;
    RyxDatabaseBackup& operator=(const RyxDatabaseBackup&) = delete;

    /// (Re)starts the backup and whole-file sync timers for the declared settings.
    void startTimers();
    void stopTimers();
    bool backupTimerActive() const { return backupTimer_.isActive(); }
    bool fileSyncTimerActive() const { return fileSyncTimer_.isActive(); }

    base::Task<bool> backupNow(bool force);
    /// The whole-file peer sync: the peers' files merged in, then this device's file sent.
    base::Task<bool> syncNow();
    /// Downloads the restore file when the database has no file yet (skipped while wiping).
    base::Task<void> maybeRestore();
    /// Merges the peers' files (all but `skip`) into the rows; true when a row changed.
    base::Task<bool> pullPeers(std::optional<std::string> skip);
    static bool peerWins(const base::ValueMap& peer, const base::ValueMap& local);

    base::Task<std::string> ensureDeviceId();
    const std::optional<std::string>& deviceId() const { return deviceId_; }

    /// A row changed: the next backup and file sync send it.
    void noteChange() { changedSinceBackup_ = changedSinceFileSync_ = true; }
    bool changedSinceBackup() const { return changedSinceBackup_; }
    bool changedSinceFileSync() const { return changedSinceFileSync_; }
    /// The file was wiped: nothing to send, a new device id, and no restore until it is loaded again.
    void forgetFile();
    void restoreAgain() { restoreSkipped_ = false; }

    Text& backupStatus() { return backupStatus_; }
    Text& backupAt() { return backupAt_; }

private:
    enum class FileSync : std::uint8_t { idle, running };

    void startBackupTimer();
    void startSyncTimer();
    static base::Task<std::optional<std::string>> defaultByteFetch(std::string url);
    bool mergePeerRows(const std::map<std::string, Rows>& peerRows);
    base::Task<std::vector<std::string>> listFiles(std::string url);
    base::Task<void> putFile(std::string url, std::filesystem::path file);

    RyxDatabase& database_;
    base::Timer backupTimer_;
    bool changedSinceBackup_ = false;
    Text backupStatus_{"idle"};
    Text backupAt_;
    base::Timer fileSyncTimer_;
    bool changedSinceFileSync_ = false;
    FileSync fileSync_ = FileSync::idle;
    std::optional<std::string> deviceId_;
    bool restoreSkipped_ = false;
};

} // namespace talvoapps
