#include "talvo_core/src/project/run_sync.h"

#include "base/ascii.h"
#include "base/files.h"

#include <filesystem>

namespace talvo_core {

namespace {

namespace fs = std::filesystem;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Within one tag's text (up to its ">"), a `sync = "value"` attribute whose value is not "off".
bool tagSyncs(std::string_view tag) {
    for (std::size_t at = tag.find("sync"); at != std::string_view::npos; at = tag.find("sync", at + 1)) {
        if (at > 0 && base::isAsciiWordChar(tag[at - 1])) continue;
        std::size_t i = at + 4;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '"') continue;
        std::size_t close = tag.find('"', i + 1);
        if (close == std::string_view::npos) continue;
        if (tag.substr(i + 1, close - i - 1) != "off") return true;
    }
    return false;
}

bool folderUsesSync(const std::optional<std::string>& folder, const std::vector<std::string_view>& endings) {
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error)) return false;
    fs::recursive_directory_iterator it(*folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::string name = path.filename().string();
        bool skipped = name == "node_modules" || name == "vendor" || name == "build" || name.starts_with(".");
        if (skipped) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
        std::string text = path.string();
        bool matches = false;
        for (std::string_view ending : endings) matches = matches || text.ends_with(ending);
        if (!matches) continue;
        auto content = base::readFile(path);
        if (content.ok() && ryxTextUsesSync(*content)) return true;
    }
    return false;
}

} // namespace

std::string RunSync::toString() const {
    return "RunSync(appId: " + appId.value_or("") + ", syncKey: " + (syncKey ? "set" : "none") +
           ", dataKey: " + (dataKey ? "set" : "none") + ", why: " + why.value_or("") + ")";
}

bool ryxTextUsesSync(std::string_view original) {
    std::string text = base::toLowerAscii(original);
    for (std::size_t at = text.find("<database"); at != std::string::npos; at = text.find("<database", at + 1)) {
        std::size_t after = at + 9;
        if (after < text.size() && base::isAsciiWordChar(text[after])) continue;
        std::size_t close = text.find('>', after);
        if (tagSyncs(
                std::string_view(text).substr(after, close == std::string::npos ? std::string::npos : close - after)))
            return true;
    }
    return false;
}

bool ryxUsesSync(const std::optional<std::string>& appFolder, const std::optional<std::string>& markupFolder) {
    return folderUsesSync(appFolder, {".ryx"}) || folderUsesSync(markupFolder, {".ryx", ".blade.php"});
}

base::Task<RunSync> runSyncFor(std::optional<std::string> appId, DataKeyFunction dataKey, SyncKeyFunction syncKey,
                               bool usesSync) {
    RunSync decision;
    if (!appId) {
        if (usesSync)
            decision.why = "No RYX Sync: this app has no id in talvo.toml ([app] id = \"com.yourname.appname\"). The "
                           "app works, and keeps its data on this computer.";
        co_return decision;
    }
    decision.appId = appId;
    auto [key, whyNot] = co_await syncKey(*appId);
    decision.syncKey = key;
    if (!key && usesSync) {
        decision.notes.push_back(whyNot);
        decision.why = whyNot;
    }
    if (usesSync) {
        std::optional<SyncDataKeyResult> result = co_await dataKey();
        if (result && result->key) decision.dataKey = result->key->stamp();
        if (result && result->created)
            decision.notes.push_back("This app's sync key is in talvo-sync.key. Keep it with your project.");
        if (result && result->note) decision.notes.push_back(*result->note);
        if (result && result->problem) decision.notes.push_back(*result->problem);
        if (!decision.dataKey && !decision.why) {
            decision.why = result && result->problem ? *result->problem
                                                     : "No RYX Sync: this app has no data key, so nothing is sent to " +
                                                           std::string("talvo.app") + ".";
        }
    }
    co_return decision;
}

base::Task<RunSync> RunSyncCache::get(std::optional<std::string> appId, DataKeyFunction dataKey,
                                      SyncKeyFunction syncKey) {
    base::TimePoint now = base::Clock::current().now();
    auto found = entries_.find(appId);
    if (found != entries_.end()) {
        Entry entry = found->second;
        if (!entry.decision->has_value() && !entry.failure->has_value()) {
            base::Completer<void> done;
            entry.waiting->push_back(done);
            co_await done.task();
        }
        if (entry.failure->has_value()) throw base::Exception(**entry.failure);
        const RunSync& decision = **entry.decision;
        if (!appId || decision.syncKey || now - entry.askedAt < kRetryAge) co_return decision;
    }
    Entry entry;
    entry.askedAt = now;
    entries_[appId] = entry;
    try {
        *entry.decision = co_await runSyncFor(appId, std::move(dataKey), std::move(syncKey), true);
    } catch (const std::exception& error) {
        *entry.failure = error.what();
    }
    for (auto& waiter : *entry.waiting) waiter.complete();
    entry.waiting->clear();
    if (entry.failure->has_value()) throw base::Exception(**entry.failure);
    co_return **entry.decision;
}

} // namespace talvo_core
