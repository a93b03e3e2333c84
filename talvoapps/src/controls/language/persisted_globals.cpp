#include "talvoapps/src/controls/language/persisted_globals.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/notifier.h"

#include <unordered_set>

namespace talvoapps {

namespace {

constexpr std::string_view kComponent = "PersistedGlobals";
constexpr int kMaxStoredDepth = 256;

struct Tracked {
    RyxVariablePtr variable;
    base::ListenerId listener = 0;
};

bool storableAt(const base::Value& value, int depth, std::unordered_set<const void*>& open) {
    switch (value.kind()) {
    case base::Value::Kind::boolean:
    case base::Value::Kind::integer:
    case base::Value::Kind::number:
    case base::Value::Kind::string: return true;
    case base::Value::Kind::none:
        return depth > 0; // none inside a list or map is JSON null; none itself is nothing to store
    case base::Value::Kind::list:
    case base::Value::Kind::map: break;
    }
    if (depth >= kMaxStoredDepth) return false;
    const void* identity =
        value.isList() ? static_cast<const void*>(value.asList().get()) : static_cast<const void*>(value.asMap().get());
    if (!open.insert(identity).second) return false; // a list or map that holds itself
    bool ok = true;
    if (value.isList()) {
        for (const auto& item : *value.asList()) {
            if (!(ok = storableAt(item, depth + 1, open))) break;
        }
    } else {
        for (const auto& [key, item] : *value.asMap()) {
            if (!(ok = storableAt(item, depth + 1, open))) break;
        }
    }
    open.erase(identity);
    return ok;
}

std::map<std::string, std::unique_ptr<PersistedGlobals>>& instances() {
    static std::map<std::string, std::unique_ptr<PersistedGlobals>> map;
    return map;
}

} // namespace

struct PersistedGlobals::Impl {
    std::map<std::string, Tracked, std::less<>> tracked;
    std::optional<base::Value> saved;          // a map; empty until the file has been read
    std::optional<std::filesystem::path> file; // remembered once found
    base::Timer saveTimer;
    bool pending = false;
};

PersistedGlobals::PersistedGlobals(RyxScope scope) : scope_(std::move(scope)), impl_(std::make_unique<Impl>()) {}

PersistedGlobals::~PersistedGlobals() {
    if (impl_->pending) {
        impl_->saveTimer.cancel();
        impl_->pending = false;
        // Nothing is reported from here: at exit the warning list and the log may be gone already.
        if (auto file = impl_->file ? impl_->file : findFile(Report::no)) (void)writeTo(*file, Report::no);
    }
    for (auto& [name, entry] : impl_->tracked) entry.variable->removeListener(entry.listener);
}

PersistedGlobals& PersistedGlobals::forScope(const RyxScope& scope) {
    auto& map = instances();
    auto found = map.find(scope.id);
    if (found == map.end()) found = map.emplace(scope.id, std::make_unique<PersistedGlobals>(scope)).first;
    return *found->second;
}

void PersistedGlobals::flushAll() {
    for (auto& [id, globals] : instances()) {
        if (globals->hasPendingSave()) (void)globals->flush();
    }
}

void PersistedGlobals::track(const std::map<std::string, RyxVariablePtr, std::less<>>& variables) {
    for (const auto& [name, variable] : variables) {
        if (!variable) continue;
        auto found = impl_->tracked.find(name);
        if (found != impl_->tracked.end()) {
            if (found->second.variable == variable) continue;
            found->second.variable->removeListener(found->second.listener);
            impl_->tracked.erase(found);
        }
        auto listener = variable->addListener([this] { scheduleSave(); });
        impl_->tracked.emplace(name, Tracked{variable, listener});
    }
    if (!impl_->saved) load();
    for (const auto& [name, variable] : variables) {
        if (!variable || !hasSaved(name)) continue;
        auto saved = savedValue(name);
        if (!deepEquals(variable->value(), saved)) variable->setValue(std::move(saved));
    }
}

bool PersistedGlobals::hasSaved(std::string_view name) { return impl_->saved && impl_->saved->contains(name); }

base::Value PersistedGlobals::savedValue(std::string_view name) {
    if (!impl_->saved) return {};
    // A copy: the caller may change the list or map it gets.
    return impl_->saved->get(name).deepCopy();
}

base::Status PersistedGlobals::flush() {
    impl_->saveTimer.cancel();
    impl_->pending = false;
    auto file = impl_->file ? impl_->file : findFile();
    if (!file) {
        base::Error error("The storage folder of the app is not available, so its globals were not saved.");
        RyxWarnings::warn(RyxWarningKind::storage, error.message);
        return error;
    }
    return writeTo(*file);
}

bool PersistedGlobals::hasPendingSave() const { return impl_->pending; }

bool PersistedGlobals::storable(const base::Value& value) {
    std::unordered_set<const void*> open;
    return storableAt(value, 0, open);
}

void PersistedGlobals::load() {
    impl_->saved = base::Value::map();
    auto file = findFile();
    if (!file) return;
    std::error_code error;
    if (!std::filesystem::exists(*file, error)) return;
    auto text = base::readFile(*file);
    if (!text) {
        base::log(kComponent, text.error().message);
        return;
    }
    auto json = base::parseJson(*text);
    if (!json || !json->isMap()) {
        base::log(kComponent, "The file " + file->string() + " holds no JSON object; starting with no saved values.");
        return;
    }
    impl_->saved = std::move(json).value();
}

void PersistedGlobals::scheduleSave() {
    impl_->pending = true;
    impl_->saveTimer = base::Timer::once(kSaveDelay, [this] { (void)flush(); });
}

base::Status PersistedGlobals::writeTo(const std::filesystem::path& file, Report report) {
    if (!impl_->saved) impl_->saved = base::Value::map();
    auto& saved = *impl_->saved;
    // Names no longer tracked, and names whose value cannot be stored now, keep their earlier value.
    for (const auto& [name, entry] : impl_->tracked) {
        const auto& value = entry.variable->value();
        if (storable(value)) saved.set(name, value.deepCopy());
    }
    auto written = base::writeFileAtomic(file, base::dumpJson(saved));
    if (!written && report == Report::yes) {
        RyxWarnings::warn(RyxWarningKind::storage, "Could not save the persisted globals: " + written.error().message);
        base::log(kComponent, written.error().message);
    }
    return written;
}

std::optional<std::filesystem::path> PersistedGlobals::findFile(Report report) {
    if (impl_->file) return impl_->file;
    auto directory = RyxScope::directory(scope_);
    if (!directory) {
        if (report == Report::yes) base::log(kComponent, directory.error().message);
        return std::nullopt;
    }
    impl_->file = *directory / kFileName;
    return impl_->file;
}

} // namespace talvoapps
