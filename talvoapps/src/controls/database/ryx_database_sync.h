#pragma once

// RyxDatabaseSync: the app database's bridge to database sync — the identity it syncs under,
// opening and closing the link (`RyxSyncLink`), the sync status texts, and the link's view of the
// database: the schema, the live rows, the synced rows applied to memory and file, and the link's
// saved state. A part of `RyxDatabase`, which owns it; the link holds the database through it.
//
// UI thread only.

#include "talvoapps/src/controls/database/ryx_database_model.h"
#include "talvoapps/src/controls/database/ryx_sync_link.h"

#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxDatabase;
class RyxPending;

class RyxDatabaseSync final : public RyxSyncDatabase {
public:
    using Text = base::ValueNotifier<std::string>;

    explicit RyxDatabaseSync(RyxDatabase& database);
    ~RyxDatabaseSync() override;
    RyxDatabaseSync(const RyxDatabaseSync&) = delete;
    RyxDatabaseSync& operator=(const RyxDatabaseSync&) = delete;

    /// (app id, whether the app declared it or the host supplied it).
    static std::pair<std::string, bool> appId();

    const std::shared_ptr<RyxSyncLink>& link() const { return link_; }
    /// Opens the link in the background once the rows are loaded; without one the seeds are
    /// applied locally.
    void startOpening(std::set<std::string> createdTables);
    /// Completes when the link's start has settled (at once when none was started).
    base::Task<void> started();
    /// Closes the link, if one is open.
    base::Task<void> close();
    /// Forgets the link's start (the file it synced was wiped).
    void forgetStart() { starting_.reset(); }
    /// Closes the link for a new identity or sync setting; reopening the database opens it again.
    base::Task<void> closeForRelink();
    /// The seed rows of tables just made, applied without a link.
    void seedWithoutLink(const std::set<std::string>& createdTables);
    /// `_syncIdFor`: the text id of a row moving to text ids.
    std::string syncIdFor(const RyxModel& model, const base::ValueMap& row, const base::ValueList& rows) const;

    Text& status() { return status_; }
    Text& at() { return at_; }

    // The link's view of the database.
    std::string name() const override;
    ryx_sync::ReplicaSchema syncSchema() override;
    std::vector<std::string> declaredModels() override;
    std::map<std::string, std::vector<Row>> liveRowsForSync() override;
    void applySyncedRows(const std::string& model, const RyxSyncDatabase::Rows& rows) override;
    void replaceAllSyncedRows(const std::map<std::string, std::vector<std::pair<std::string, Row>>>& rows) override;
    std::vector<std::string> shownIds(const std::string& model) override;
    base::Task<std::optional<std::string>> readSyncState() override;
    base::Task<void> writeSyncState(std::string text) override;

private:
    struct Identity {
        std::string appId;
        std::optional<std::string> syncKey;
        std::optional<ryx_sync::SyncDataKey> dataKey;
    };

    base::Task<void> open(std::set<std::string> createdTables);
    Identity identity() const;
    base::MapPtr rowFromSync(const RyxModel& model, const std::string& id, const Row& synced) const;

    RyxDatabase& database_;
    std::shared_ptr<RyxSyncLink> link_;
    std::shared_ptr<RyxPending> starting_;
    Text status_{"idle"};
    Text at_;
};

} // namespace talvoapps
