#pragma once

// The build sync decision: whether a run, the preview or a store build syncs its databases through
// the hosted sync service, and with which app id, sync key and data key stamp; and whether an
// app's markup declares a synced database at all.

#include "base/clock.h"
#include "base/task.h"
#include "talvo_core/src/project/sync_data_key.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

struct RunSync {
    std::optional<std::string> appId;
    std::optional<std::string> syncKey;
    std::optional<std::string> dataKey; // the data key's stamp
    std::vector<std::string> notes;
    std::optional<std::string> why; // why the run does not sync

    /// Never shows the key values.
    std::string toString() const;
};

/// Whether markup text declares a `<database ... sync="...">` whose value is not "off".
bool ryxTextUsesSync(std::string_view text);
/// Whether a markup file of the app folder (".ryx"), or else of the second folder (".ryx",
/// ".blade.php"), declares a synced database; dependency, build and hidden folders are skipped.
bool ryxUsesSync(const std::optional<std::string>& appFolder, const std::optional<std::string>& markupFolder);

using DataKeyFunction = std::function<base::Task<std::optional<SyncDataKeyResult>>()>;
/// The sync key of an app id, or none with the sentence that says why.
using SyncKeyFunction = std::function<base::Task<std::pair<std::optional<std::string>, std::string>>(std::string)>;

base::Task<RunSync> runSyncFor(std::optional<std::string> appId, DataKeyFunction dataKey, SyncKeyFunction syncKey,
                               bool usesSync);

/// The IDE controller's cache of decisions for the live preview: a decision with a sync key stands
/// for the run; one without is asked again after 60 s. Loop thread only.
class RunSyncCache {
public:
    static constexpr std::chrono::seconds kRetryAge{60};

    base::Task<RunSync> get(std::optional<std::string> appId, DataKeyFunction dataKey, SyncKeyFunction syncKey);

private:
    struct Entry {
        std::shared_ptr<std::optional<RunSync>> decision = std::make_shared<std::optional<RunSync>>();
        std::shared_ptr<std::vector<base::Completer<void>>> waiting =
            std::make_shared<std::vector<base::Completer<void>>>();
        std::shared_ptr<std::optional<std::string>> failure = std::make_shared<std::optional<std::string>>();
        base::TimePoint askedAt{0};
    };
    std::map<std::optional<std::string>, Entry> entries_;
};

} // namespace talvo_core
