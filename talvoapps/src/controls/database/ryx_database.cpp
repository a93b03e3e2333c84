#include "talvoapps/src/controls/database/ryx_database.h"

// Sections: the instance and the engine's hooks; durations and times; declaration; loading;
// seeds; relations; variables, queries and the change step; the write chain, reopening and
// wiping.

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "ryx_sync/src/core/hlc.h"
#include "ryx_sync/src/sync_protocol.h"
#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/run_services.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unordered_set>

namespace talvoapps {

namespace {

std::string errorText(const std::exception& error) { return error.what(); }

/// The process-wide instance; a reset of the engine's state drops it.
std::shared_ptr<RyxDatabase>& current() {
    static std::shared_ptr<RyxDatabase> database;
    static const std::uint64_t joined = base::ResettableState::join("RyxDatabase", [] { database.reset(); });
    (void)joined;
    return database;
}

/// Loops and conditions read the current instance, whichever it is when they ask.
class InstanceRowSource final : public RyxRowSource {
public:
    bool hasModels() const override { return RyxDatabase::instance().hasModels(); }
    std::shared_ptr<base::Listenable> changeCounter() const override { return RyxDatabase::instance().changeCount(); }
    bool hasModel(std::string_view name) const override { return RyxDatabase::instance().model(name) != nullptr; }
    bool isMeModel(std::string_view name) const override {
        RyxModelPtr me = RyxDatabase::instance().meModel();
        return me && me->name == name;
    }
    std::shared_ptr<base::Listenable> tableVersion(std::string_view model) const override {
        return RyxDatabase::instance().tableVersion(model);
    }
    base::ValueList query(std::string_view model, std::optional<std::string_view> where,
                          const RyxQueryEngine::Options& options) const override {
        return RyxDatabase::instance().query(model, options.limit, options.order, options.resolver, where,
                                             options.offset);
    }
    RyxVariablePtr materializeVar(std::string_view name) const override {
        return RyxDatabase::instance().materializeVar(name);
    }
};

std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "," : "") + pieces[i];
    return out;
}

} // namespace

// ---- The instance and the engine's hooks

RyxDatabase::SyncIdentityTexts& RyxDatabase::syncIdentityTexts() {
    static SyncIdentityTexts texts;
    return texts;
}

RyxDatabase& RyxDatabase::instance() { return *shared(); }

std::shared_ptr<RyxDatabase> RyxDatabase::shared() {
    if (!current()) current() = std::make_shared<RyxDatabase>();
    return current();
}

void RyxDatabase::dropInstance() { current().reset(); }

base::Task<void> RyxDatabase::resetForScope() {
    std::shared_ptr<RyxDatabase> old = current();
    if (old) {
        old->backup_.stopTimers();
        co_await old->sync_.close();
        co_await old->writeChain_.idle();
        if (old->store_) {
            try {
                co_await old->store_->close();
            } catch (const std::exception&) {}
        }
    }
    current() = std::make_shared<RyxDatabase>();
}

void RyxDatabase::installEngineHooks() {
    RyxPageVariables::setRowSource(std::make_shared<InstanceRowSource>());
    TalvoRunHooks::hook().get().databaseVar = [](std::string_view name) { return instance().materializeVar(name); };
    RyxPathHooks::rowFieldWriter.set([](const base::MapPtr& row, std::string_view field, const base::Value& value) {
        return instance().writeRowField(row, field, value);
    });
    RyxRunServices& services = RyxRunServices::hook().get();
    services.modelFields = [](std::string_view modelName) -> std::optional<std::vector<std::string>> {
        RyxModelPtr model = instance().model(base::toLowerAscii(modelName));
        if (!model) return std::nullopt;
        std::vector<std::string> names;
        for (const RyxField& field : model->fields) names.push_back(field.name);
        return names;
    };
    services.isOwnRow = [](std::string_view modelName) {
        RyxModelPtr me = instance().meModel();
        return me && me->name == modelName;
    };
    services.handleCommand = [](const std::string& command, const std::optional<std::vector<std::string>>& arguments,
                                const std::optional<base::ValueMap>& formValues,
                                const std::function<RyxVariablePtr(std::string_view)>& lookup) {
        std::optional<std::string> args;
        if (arguments) args = joined(*arguments);
        instance().handleCommand(command, args, formValues, lookup);
    };
    services.handleMeCommand = [](const std::string& command, const std::optional<std::vector<std::string>>& arguments,
                                  const std::optional<base::ValueMap>& values) {
        std::optional<std::string> args;
        if (arguments) args = joined(*arguments);
        instance().handleMeCommand(command, args, values);
    };
}

RyxDatabase::RyxDatabase() {
    listeners_.emplace_back(writes_.installId(), [this] { refreshMe(); });
}

RyxDatabase::~RyxDatabase() = default;

// ---- Durations and times

std::optional<RyxDatabase::Duration> RyxDatabase::parseRyxDuration(std::string_view text) {
    std::string value = base::toLowerAscii(base::trimAscii(text));
    std::size_t at = 0;
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) ++at;
    if (at == 0) return std::nullopt;
    if (at < value.size() && value[at] == '.') {
        std::size_t fraction = ++at;
        while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) ++at;
        if (at == fraction) return std::nullopt;
    }
    const double number = std::strtod(value.substr(0, at).c_str(), nullptr);
    while (at < value.size() && base::isAsciiSpace(value[at])) ++at;
    const std::string unit = value.substr(at);
    auto seconds = [&](double factor) {
        return Duration(static_cast<std::int64_t>(std::round(number * factor)) * 1000);
    };
    if (unit == "ms") return Duration(static_cast<std::int64_t>(std::round(number)));
    if (unit.empty() || unit == "s") return Duration(static_cast<std::int64_t>(std::round(number * 1000)));
    if (unit == "m") return seconds(60);
    if (unit == "h") return seconds(3600);
    if (unit == "d") return seconds(86400);
    return std::nullopt;
}

std::optional<std::time_t> RyxDatabase::parseRowTime(const base::Value& value) {
    if (!value.isString()) return std::nullopt;
    std::tm parts{};
    const char* text = value.asString().c_str();
    const char* rest = ::strptime(text, "%Y-%m-%dT%H:%M:%S", &parts);
    if (!rest) rest = ::strptime(text, "%Y-%m-%d %H:%M:%S", &parts);
    if (!rest) rest = ::strptime(text, "%Y-%m-%d", &parts);
    if (!rest) return std::nullopt;
    return ::timegm(&parts);
}

std::map<std::string, std::string>& RyxDatabase::memorySeedVersions() {
    static std::map<std::string, std::string> versions;
    return versions;
}

// ---- Declaration

RyxModelPtr RyxDatabase::model(std::string_view modelName) const {
    for (const RyxModelPtr& candidate : models_)
        if (candidate->name == modelName) return candidate;
    return nullptr;
}

RyxModelPtr RyxDatabase::meModel() const {
    RyxModelPtr me = model("me");
    return me && me->isMe ? me : nullptr;
}

void RyxDatabase::registerSchemaElement(const RyxSchemaElement& element) {
    const std::string oldName = name_;
    const std::optional<std::string> oldSyncBase = syncBase_;
    const std::optional<Duration> oldSyncEvery = syncEvery_;
    std::map<std::string, std::set<std::string>> oldFields;
    for (const RyxModelPtr& registered : models_) {
        auto& names = oldFields[registered->name];
        for (const RyxField& field : registered->fields) names.insert(field.name);
    }

    if (auto newName = element.attribute("name")) {
        // The name becomes a file name beside the others: a path separator or NUL would leave the folder.
        if (newName->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            warnDatabase("<database name=\"" + *newName + "\">: a database name can't hold \"/\", \"\\\" or NUL; \"" +
                         name_ + "\" is kept");
        } else {
            name_ = *newName;
        }
    }
    if (auto version = element.attribute("version")) {
        std::string_view text = base::trimAscii(*version);
        std::int64_t parsed = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size()) version_ = parsed;
    }
    if (auto url = element.attribute({"backup_url", "backup-url"})) backupUrl_ = *url;
    if (auto url = element.attribute({"restore_url", "restore-url"})) restoreUrl_ = *url;
    if (auto url = element.attribute({"sync_url", "sync-url"})) syncUrl_ = *url;
    if (auto every = element.attribute({"backup_every", "backup-every"})) {
        backupEvery_ = parseRyxDuration(*every);
        if (!backupEvery_) warnDatabase("backup_every=\"" + *every + "\" — expected 30s / 5m / 1h / 1d style");
    }
    syncBase_.reset();
    if (auto sync = element.attribute("sync")) {
        std::string_view trimmed = base::trimAscii(*sync);
        if (!trimmed.empty() && trimmed != "off") {
            syncBase_ = ryx_sync::syncBaseFor(trimmed);
            if (!syncBase_)
                warnDatabase(
                    "sync=\"" + *sync +
                    "\": use \"on\", \"off\" or an https: URL (http: only for localhost, in debug builds); this "
                    "database stays on this device");
        }
    }
    if (auto every = element.attribute({"sync_every", "sync-every"})) {
        syncEvery_ = parseRyxDuration(*every);
        if (!syncEvery_) warnDatabase("sync_every=\"" + *every + "\" — expected 30s / 5m / 1h style");
    }
    backup_.startTimers();

    std::vector<const RyxSchemaElement*> mes = element.descendants("me");
    std::vector<const RyxSchemaElement*> modelElements = element.descendants("model");
    bool meModelDeclared = false;
    for (const RyxSchemaElement* candidate : modelElements)
        if (base::toLowerAscii(candidate->attribute("name").value_or("")) == "me") meModelDeclared = true;
    if (!mes.empty() && meModelDeclared)
        warnDatabase(
            "<me> and a <model name=\"me\"> in one database: the model is kept, <me> is ignored. Rename the model "
            "to use <me>.");
    else if (mes.size() > 1) warnDatabase("more than one <me>: the first is used.");
    for (const RyxSchemaElement* candidate : modelElements) registerModel(*candidate, false);
    if (!mes.empty() && !meModelDeclared) registerModel(*mes.front(), true);

    wireRelationships();
    for (const RyxModelPtr& registered : models_)
        registered->tombstones = syncUrl_.has_value() || syncBase_.has_value();
    std::weak_ptr<RyxDatabase> weak = weak_from_this();
    RyxPathHooks::relationResolver.set([weak](const base::MapPtr& row, std::string_view key) {
        auto database = weak.lock();
        return database ? database->resolveRelation(row, key) : std::nullopt;
    });

    if (!loaded_ && !loading_) return;
    const bool nameChanged = name_ != oldName;
    bool schemaChanged = false;
    for (const RyxModelPtr& registered : models_) {
        auto known = oldFields.find(registered->name);
        if (known == oldFields.end()) {
            schemaChanged = true;
            break;
        }
        for (const RyxField& field : registered->fields)
            if (!known->second.count(field.name)) schemaChanged = true;
    }
    const bool syncChanged = syncBase_ != oldSyncBase || (syncBase_ && syncEvery_ != oldSyncEvery);
    if (nameChanged || schemaChanged || syncChanged)
        base::spawn(reopen(nameChanged, syncChanged), "RyxDatabase reopen");
}

void RyxDatabase::registerModel(const RyxSchemaElement& element, bool isMe) {
    const std::string modelName = isMe ? "me" : base::toLowerAscii(element.attribute("name").value_or(""));
    if (modelName.empty()) {
        warnDatabase("<model> without a name — ignored");
        return;
    }
    auto built = std::make_shared<RyxModel>();
    built->name = modelName;
    built->isMe = isMe;
    built->timestamps = element.attribute("timestamps") != std::optional<std::string>("false");
    for (const RyxSchemaElement* fieldElement : element.descendants("field")) {
        RyxField field;
        field.name = base::toLowerAscii(fieldElement->attribute("name").value_or(""));
        if (field.name.empty()) {
            warnDatabase("<field> without a name in <model name=\"" + modelName + "\">");
            continue;
        }
        field.type = base::toLowerAscii(fieldElement->attribute("type").value_or("string"));
        field.defaultValue = fieldElement->attribute("default");
        if (!field.defaultValue && field.isCounter()) field.defaultValue = "0";
        field.required = fieldElement->attribute("required").has_value();
        field.references = fieldElement->attribute("references");
        if (auto local = fieldElement->attribute("local")) {
            std::string word = base::toLowerAscii(base::trimAscii(*local));
            field.local = word == "true" || word == "local" || word.empty();
        }
        bool replaced = false;
        for (RyxField& existing : built->fields) {
            if (existing.name != field.name) continue;
            existing = field;
            replaced = true;
        }
        if (!replaced) built->fields.push_back(std::move(field));
    }
    std::vector<const RyxSchemaElement*> seeds = element.descendants("seed");
    if (!seeds.empty()) {
        if (isMe) {
            warnDatabase("<me> takes no <seed>: a starter person would be nobody. Ignored.");
        } else {
            built->seeds = parseSeed(*seeds.front(), modelName);
            if (auto version = seeds.front()->attribute("version"); version && !base::trimAscii(*version).empty())
                built->seedVersion = std::string(base::trimAscii(*version));
            if (auto key = seeds.front()->attribute("key"); key && !base::trimAscii(*key).empty())
                built->seedKey = base::toLowerAscii(base::trimAscii(*key));
        }
    }
    std::function<void(const RyxSchemaElement&)> collect = [&](const RyxSchemaElement& parent) {
        for (const RyxSchemaElement& child : parent.children) {
            static const std::set<std::string, std::less<>> kFunctions = {"count", "sum", "min", "max", "avg"};
            std::string fn = child.name;
            if (child.name == "aggregate") fn = base::toLowerAscii(child.attribute({"fn", "type"}).value_or(""));
            if ((kFunctions.count(child.name) || child.name == "aggregate") && kFunctions.count(fn)) {
                RyxAggregate aggregate;
                aggregate.fn = fn;
                aggregate.name = base::toLowerAscii(child.attribute("name").value_or(""));
                const std::string tag = "<" + child.name;
                if (aggregate.name.empty()) {
                    warnDatabase(tag + "> without a name in <model name=\"" + modelName + "\">");
                } else if (aggregate.name == "count" || aggregate.name == "length") {
                    warnDatabase(tag + " name=\"" + aggregate.name + "\"> in <model name=\"" + modelName + "\"> — " +
                                 aggregate.name + " is the built-in row count; ignored");
                } else {
                    std::string of = base::toLowerAscii(child.attribute({"of", "field", "column"}).value_or(""));
                    if (fn != "count") aggregate.of = of;
                    aggregate.where = child.attribute("where");
                    if (fn != "count" && of.empty()) {
                        warnDatabase(tag + " name=\"" + aggregate.name + "\"> in <model name=\"" + modelName +
                                     "\"> needs of=\"<field>\"");
                    } else {
                        bool replaced = false;
                        for (RyxAggregate& existing : built->aggregates) {
                            if (existing.name != aggregate.name) continue;
                            existing = aggregate;
                            replaced = true;
                        }
                        if (!replaced) built->aggregates.push_back(std::move(aggregate));
                    }
                }
            }
            collect(child);
        }
    };
    collect(element);

    bool replaced = false;
    for (RyxModelPtr& existing : models_) {
        if (existing->name != modelName) continue;
        existing = built;
        replaced = true;
    }
    if (!replaced) models_.push_back(built);
    rows_.try_emplace(modelName);
}

// ---- Loading

RyxDatabase::Rows& RyxDatabase::tableOf(const std::string& modelName) { return rows_[modelName]; }

void RyxDatabase::appendRow(const std::string& modelName, const base::MapPtr& row) {
    const bool fitted = queryIndexFits(modelName);
    const bool idsFitted = idIndexFits(modelName);
    tableOf(modelName).push_back(row);
    if (fitted) appendedRow(modelName, row, true);
    if (idsFitted) idAppended(modelName, row, true);
}

void RyxDatabase::removeRows(const std::string& modelName, const Rows& removed, RowsLeave leave) {
    const bool fitted = queryIndexFits(modelName);
    if (leave == RowsLeave::asTombstones) {
        removedRows(modelName, removed, fitted);
        // Tombstones keep their ids and their places in the table.
        idsChanged(modelName);
        return;
    }
    Rows& table = tableOf(modelName);
    const bool idsFitted = idIndexFits(modelName);
    if (removed.size() == 1) {
        if (auto at = std::find(table.begin(), table.end(), removed.front()); at != table.end()) table.erase(at);
    } else {
        std::unordered_set<const base::ValueMap*> leaving;
        for (const base::MapPtr& row : removed) leaving.insert(row.get());
        std::erase_if(table, [&](const base::MapPtr& row) { return leaving.count(row.get()) > 0; });
    }
    removedRows(modelName, removed, fitted);
    idsRemoved(modelName, removed, idsFitted);
}

const RyxDatabase::Rows& RyxDatabase::rowsOf(std::string_view modelName) const {
    static const Rows kNone;
    auto found = rows_.find(modelName);
    return found == rows_.end() ? kNone : found->second;
}

bool RyxDatabase::idMatches(const base::Value& a, const base::Value& b) {
    if (a.isNone() || b.isNone()) return a.isNone() && b.isNone();
    // Two whole numbers or two texts match only when equal; other kinds match by their texts.
    if ((a.isInt() && b.isInt()) || (a.isString() && b.isString())) return a == b;
    return RyxExpression::text(a) == RyxExpression::text(b);
}

base::MapPtr RyxDatabase::findRow(std::string_view modelName, const base::Value& id) const {
    if (!id.isNone()) {
        IdIndex& index = idIndex(modelName);
        auto found = index.first.find(RyxExpression::text(id));
        if (found == index.first.end()) return nullptr;
        const base::Value* held = found->second->find("id");
        if (held && idMatches(*held, id)) return found->second;
        // A row whose id changed behind the index's back: read the table again.
        idIndexes_.erase(idIndexes_.find(modelName));
    }
    for (const base::MapPtr& row : rowsOf(modelName)) {
        const base::Value* held = row->find("id");
        if (idMatches(held ? *held : base::Value(), id)) return row;
    }
    return nullptr;
}

RyxDatabase::Rows RyxDatabase::rowsWithId(std::string_view modelName, const base::Value& id) const {
    Rows out;
    if (!id.isNone() && !idIndex(modelName).repeated) {
        if (base::MapPtr row = findRow(modelName, id)) out.push_back(std::move(row));
        return out;
    }
    for (const base::MapPtr& row : rowsOf(modelName)) {
        const base::Value* held = row->find("id");
        if (idMatches(held ? *held : base::Value(), id)) out.push_back(row);
    }
    return out;
}

bool RyxDatabase::idIndexFits(std::string_view modelName) const {
    auto found = idIndexes_.find(modelName);
    if (found == idIndexes_.end()) return false;
    const Rows& all = rowsOf(modelName);
    return found->second.size == all.size() && found->second.data == all.data();
}

RyxDatabase::IdIndex& RyxDatabase::idIndex(std::string_view modelName) const {
    auto found = idIndexes_.find(modelName);
    if (found == idIndexes_.end()) found = idIndexes_.emplace(std::string(modelName), IdIndex{}).first;
    IdIndex& index = found->second;
    const Rows& all = rowsOf(modelName);
    if (index.size == all.size() && index.data == all.data()) return index;
    index = IdIndex{};
    index.size = all.size();
    index.data = all.data();
    index.first.reserve(all.size());
    for (const base::MapPtr& row : all) {
        const base::Value* id = row->find("id");
        if (!id || id->isNone()) continue;
        if (!index.first.emplace(RyxExpression::text(*id), row).second) index.repeated = true;
    }
    return index;
}

void RyxDatabase::idAppended(const std::string& modelName, const base::MapPtr& row, bool fitted) {
    auto found = idIndexes_.find(modelName);
    if (!fitted || found == idIndexes_.end()) return;
    IdIndex& index = found->second;
    const base::Value* id = row->find("id");
    if (id && !id->isNone() && !index.first.emplace(RyxExpression::text(*id), row).second) index.repeated = true;
    const Rows& all = rowsOf(modelName);
    index.size = all.size();
    index.data = all.data();
    idsKeptAtBump_ = modelName;
}

void RyxDatabase::idsRemoved(const std::string& modelName, const Rows& removed, bool fitted) {
    auto found = idIndexes_.find(modelName);
    if (!fitted || found == idIndexes_.end()) return;
    IdIndex& index = found->second;
    if (index.repeated) {
        // Which row of a repeated id comes first now is the table's to say.
        idIndexes_.erase(found);
        return;
    }
    for (const base::MapPtr& row : removed) {
        const base::Value* id = row->find("id");
        if (!id || id->isNone()) continue;
        auto entry = index.first.find(RyxExpression::text(*id));
        if (entry != index.first.end() && entry->second == row) index.first.erase(entry);
    }
    const Rows& all = rowsOf(modelName);
    index.size = all.size();
    index.data = all.data();
    idsKeptAtBump_ = modelName;
}

void RyxDatabase::idsChanged(const std::string& modelName, const base::MapPtr& row,
                             const std::optional<base::Value>& before) {
    auto found = idIndexes_.find(modelName);
    if (found == idIndexes_.end() || !idIndexFits(modelName)) return;
    IdIndex& index = found->second;
    if (row && before) {
        const base::Value* id = row->find("id");
        if (index.repeated || !id || id->isNone() || before->isNone()) {
            idIndexes_.erase(found);
            return;
        }
        auto entry = index.first.find(RyxExpression::text(*before));
        if (entry != index.first.end() && entry->second == row) index.first.erase(entry);
        // Another row holding the new id may come before this one: the table decides then.
        if (!index.first.emplace(RyxExpression::text(*id), row).second) {
            idIndexes_.erase(found);
            return;
        }
    }
    idsKeptAtBump_ = modelName;
}

void RyxDatabase::buildStore() {
    store_ = std::make_unique<SqliteRyxStore>(name_);
    if (syncBase_) {
        std::weak_ptr<RyxDatabase> weak = weak_from_this();
        store_->syncIdFor = [weak](const RyxModel& model, const base::ValueMap& row, const base::ValueList& rows) {
            auto database = weak.lock();
            return database ? database->sync_.syncIdFor(model, row, rows) : newUuid();
        };
    }
}

base::Task<void> RyxDatabase::writesIdle() {
    auto self = shared_from_this();
    co_await writeChain_.idle();
}

base::Task<void> RyxDatabase::ensureLoaded() {
    auto self = shared_from_this();
    if (loaded_) co_return;
    if (!loading_) {
        loading_ = std::make_shared<RyxPending>();
        base::spawn(runLoad(loading_), "RyxDatabase load");
    }
    std::shared_ptr<RyxPending> pending = loading_;
    co_await pending->wait();
}

base::Task<void> RyxDatabase::runLoad(std::shared_ptr<RyxPending> pending) {
    auto self = shared_from_this();
    try {
        buildStore();
        if (!syncBase_ && !writes_.readingStarted()) writes_.startReadingInstallId();
        co_await backup_.maybeRestore();
        RyxLoadResult result = co_await store_->load(models_);
        if (syncUrl_) co_await backup_.ensureDeviceId();
        for (auto& [modelName, loadedRows] : result.rows) rows_[modelName] = std::move(loadedRows);
        loaded_ = true;
        if (!syncBase_) {
            for (const RyxModelPtr& seeded : models_) {
                if (seeded->seeds.empty() || !result.createdTables.count(seeded->name) ||
                    !tableOf(seeded->name).empty())
                    continue;
                for (const base::ValueMap& seed : seeded->seeds) writes_.insertRow(seeded, seed, std::nullopt, true);
            }
            co_await refreshSeeds(result.createdTables);
        } else {
            sync_.startOpening(result.createdTables);
        }
        for (const RyxModelPtr& loadedModel : models_) bump(loadedModel->name);
    } catch (const std::exception& error) {
        warnDatabase("Database load failed: " + errorText(error));
        loaded_ = true;
    }
    pending->succeed();
}

// ---- Seeds

std::vector<base::ValueMap> RyxDatabase::parseSeed(const RyxSchemaElement& seed, const std::string& modelName) {
    std::vector<base::ValueMap> rows;
    if (!seed.children.empty()) {
        for (const RyxSchemaElement& child : seed.children) {
            base::ValueMap row;
            for (const auto& [key, value] : child.attributes) row.set(base::toLowerAscii(key), value);
            rows.push_back(std::move(row));
        }
        return rows;
    }
    std::string_view text = base::trimAscii(seed.text);
    if (text.empty()) return rows;
    if (text.front() == '[' || text.front() == '{') {
        auto decoded = base::parseJson(text);
        if (!decoded) {
            warnDatabase("<seed> for \"" + modelName + "\": invalid JSON — " + decoded.error().message);
            return rows;
        }
        base::Value items = decoded.value();
        if (items.isMap()) items = base::Value::list({items});
        for (std::size_t i = 0; i < items.size(); ++i) {
            base::Value item = items.at(i);
            if (!item.isMap()) continue;
            base::ValueMap row;
            for (const auto& [key, value] : *item.asMap()) row.set(base::toLowerAscii(key), value);
            rows.push_back(std::move(row));
        }
        return rows;
    }
    std::vector<std::string> lines;
    for (std::string_view line : base::splitAt(text, '\n')) {
        std::string_view trimmed = base::trimAscii(line);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    if (lines.size() < 2) {
        warnDatabase("<seed> for \"" + modelName + "\": CSV needs a header line plus at least one row");
        return rows;
    }
    std::vector<std::string> header = ryxCsvSplit(lines.front());
    for (std::string& column : header) column = base::toLowerAscii(column);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells = ryxCsvSplit(lines[i]);
        base::ValueMap row;
        for (std::size_t c = 0; c < std::min(header.size(), cells.size()); ++c) row.set(header[c], cells[c]);
        rows.push_back(std::move(row));
    }
    return rows;
}

base::Task<void> RyxDatabase::refreshSeeds(std::set<std::string> createdTables) {
    auto self = shared_from_this();
    std::vector<RyxModelPtr> candidates;
    for (const RyxModelPtr& candidate : models_)
        if (candidate->seedVersion && !candidate->seeds.empty()) candidates.push_back(candidate);
    if (candidates.empty()) co_return;

    std::optional<std::filesystem::path> file;
    if (store_ && store_->path()) file = store_->path()->string() + ".seeds.json";
    std::map<std::string, std::string> record;
    if (file) {
        if (auto text = base::readFile(*file)) {
            if (auto decoded = base::parseJson(text.value()); decoded && decoded.value().isMap()) {
                for (const auto& [key, value] : *decoded.value().asMap())
                    if (value.isString()) record[key] = value.asString();
            }
        }
    } else {
        record = memorySeedVersions();
    }

    bool changed = false;
    for (const RyxModelPtr& seeded : candidates) {
        const std::string& version = *seeded->seedVersion;
        if (createdTables.count(seeded->name)) {
            if (record[seeded->name] != version) changed = true;
            record[seeded->name] = version;
            continue;
        }
        if (auto known = record.find(seeded->name); known != record.end() && known->second == version) continue;
        std::string key;
        if (seeded->seedKey) key = *seeded->seedKey;
        else if (seeded->seeds.front().contains("id")) key = "id";
        if (key.empty()) {
            warnDatabase("<seed version=\"" + version + "\"> for \"" + seeded->name +
                         "\" needs key=\"field\" (or an id in its rows) to refresh existing rows.");
            continue;
        }
        for (const base::ValueMap& seed : seeded->seeds) {
            const std::string wanted = RyxExpression::text(seed.get(key));
            base::MapPtr match;
            for (const base::MapPtr& row : tableOf(seeded->name)) {
                if (RyxExpression::text(row->get(key)) == wanted) {
                    match = row;
                    break;
                }
            }
            if (!match) {
                if (writes_.insertRow(seeded, seed, std::nullopt, true)) bump(seeded->name);
                continue;
            }
            base::ValueMap values;
            for (const auto& [column, value] : seed) {
                const RyxField* field = seeded->field(column);
                if (column == "id" || (field && field->local)) continue;
                values.set(column, value);
            }
            co_await writes_.update(seeded->name, match->get("id"), std::move(values));
        }
        record[seeded->name] = version;
        changed = true;
    }
    if (!changed) co_return;
    if (!file) {
        memorySeedVersions() = record;
        co_return;
    }
    base::ValueMap json;
    for (const auto& [key, value] : record) json.set(key, value);
    if (auto written = base::writeFileAtomic(*file, base::dumpJson(base::Value::map(std::move(json)))); !written)
        warnDatabase("Could not record seed versions: " + written.error().message);
}

// ---- Relations

void RyxDatabase::wireRelationships() {
    for (const RyxModelPtr& each : models_) {
        each->belongsTo.clear();
        each->hasMany.clear();
    }
    for (const RyxModelPtr& each : models_) {
        for (const RyxField& field : each->fields) {
            if (!field.references) continue;
            const std::string target = base::toLowerAscii(field.referencedModel());
            RyxModelPtr targetModel = model(target);
            if (!targetModel) {
                warnDatabase("references=\"" + *field.references + "\" on " + each->name + "." + field.name +
                             ": no model \"" + target + "\"");
                continue;
            }
            each->belongsTo[target] = {field.name, target};
            targetModel->hasMany[pluralizeRyx(each->name)] = {each->name, field.name};
        }
    }
}

std::optional<base::Value> RyxDatabase::resolveRelation(const base::MapPtr& row, std::string_view rawKey) const {
    if (!row) return std::nullopt;
    const base::Value modelName = row->get("_model");
    RyxModelPtr owner = modelName.isString() ? model(modelName.asString()) : nullptr;
    if (!owner) return std::nullopt;
    const std::string key = base::toLowerAscii(rawKey);
    auto copyOf = [](const base::MapPtr& source, std::string_view name) {
        auto out = std::make_shared<base::ValueMap>(*source);
        out->set("_model", std::string(name));
        return base::Value(out);
    };
    if (auto relation = owner->belongsTo.find(key); relation != owner->belongsTo.end()) {
        base::Value reference = row->get(relation->second.first);
        if (reference.isNone()) return base::Value();
        if (base::MapPtr target = findRow(relation->second.second, reference))
            return copyOf(target, relation->second.second);
        return base::Value();
    }
    RyxModelPtr me = meModel();
    if ((key == "owner" || key == "editor") && !owner->field(key) && me) {
        base::Value author = row->get(key == "owner" ? "created_by" : "updated_by");
        std::string authorText = author.isString() ? author.asString() : std::string();
        if (authorText.empty()) return base::Value();
        const std::string id = ryx_sync::seedRowId(name_, "me", authorText);
        for (const base::MapPtr& candidate : rowsOf("me")) {
            if (!idMatches(candidate->get("id"), id) || !candidate->get("deleted_at").isNone()) continue;
            base::Value out = copyOf(candidate, "me");
            out.set("exists", true);
            return out;
        }
        auto made = std::make_shared<base::ValueMap>();
        for (const RyxField& field : me->fields) {
            base::Value value = field.defaultValue ? field.coerce(*field.defaultValue) : base::Value();
            if (!field.defaultValue) {
                if (field.isCounter()) value = std::int64_t(0);
                else if (field.name == "name") value = "Someone";
                else value = "";
            }
            made->set(field.name, value);
        }
        made->set("created_by", authorText);
        made->set("exists", false);
        return base::Value(made);
    }
    if (auto relation = owner->hasMany.find(key); relation != owner->hasMany.end()) {
        base::ValueList children;
        const base::Value id = row->get("id");
        for (const base::MapPtr& child : rowsOf(relation->second.first)) {
            if (!child->get("deleted_at").isNone()) continue;
            if (idMatches(child->get(relation->second.second), id))
                children.push_back(copyOf(child, relation->second.first));
        }
        return base::Value::list(std::move(children));
    }
    return std::nullopt;
}

// ---- Variables, queries and the change step

RyxDatabase::Rows RyxDatabase::liveRows(std::string_view modelName) const {
    RyxModelPtr found = model(modelName);
    const Rows& all = rowsOf(modelName);
    if (!found || !found->tombstones) return all;
    Rows out;
    out.reserve(all.size());
    for (const base::MapPtr& row : all)
        if (row->get("deleted_at").isNone()) out.push_back(row);
    return out;
}

std::size_t RyxDatabase::liveRowCount(std::string_view modelName) const {
    RyxModelPtr found = model(modelName);
    const Rows& all = rowsOf(modelName);
    if (!found || !found->tombstones) return all.size();
    std::size_t count = 0;
    for (const base::MapPtr& row : all) count += row->get("deleted_at").isNone() ? 1 : 0;
    return count;
}

base::Value RyxDatabase::computeAggregate(const RyxModel& owner, const RyxAggregate& aggregate) const {
    return aggregate.compute(liveRows(owner.name), [&](std::string_view message) {
        warnDatabase("<" + aggregate.fn + " name=\"" + aggregate.name + "\"> on \"" + owner.name +
                     "\": " + std::string(message));
    });
}

RyxVariablePtr RyxDatabase::statusVar(Text& source) {
    auto found = statusVars_.find(&source);
    if (found != statusVars_.end()) return found->second;
    auto variable = std::make_shared<RyxVariable>(base::Value(source.value()));
    std::weak_ptr<RyxVariable> weak = variable;
    listeners_.emplace_back(source, [weak, &source] {
        if (auto alive = weak.lock()) alive->setValue(source.value());
    });
    statusVars_[&source] = variable;
    return variable;
}

RyxVariablePtr RyxDatabase::materializeVar(std::string_view name) {
    if (name == "me") {
        writes_.ensureMeId();
        return meVar();
    }
    if (name.starts_with("me.")) {
        writes_.ensureMeId();
        if (auto cached = meFieldVars_.find(name); cached != meFieldVars_.end()) return cached->second;
        std::vector<std::string> path = splitRyxPath(name.substr(3));
        auto variable = std::make_shared<PathNotifier>(meVar(), std::move(path));
        meFieldVars_[std::string(name)] = variable;
        return variable;
    }
    if (!name.starts_with("db.")) return nullptr;
    if (name == "db.backup.status") return statusVar(backup_.backupStatus());
    if (name == "db.backup.at") return statusVar(backup_.backupAt());
    if (name == "db.sync.status") return statusVar(sync_.status());
    if (name == "db.sync.at") return statusVar(sync_.at());
    if (name == "db.sync.me") return statusVar(writes_.installId());
    std::vector<std::string> parts = splitRyxPath(name);
    if (parts.size() != 3) return nullptr;
    RyxModelPtr owner = model(parts[1]);
    if (!owner) return nullptr;
    const RyxAggregate* aggregate = owner->aggregate(parts[2]);
    const bool count = parts[2] == "count" || parts[2] == "length";
    if (!count && !aggregate) return nullptr;
    const std::string key = "db." + owner->name + "." + (count ? std::string("count") : parts[2]);
    if (auto cached = aggregateVars_.find(key); cached != aggregateVars_.end()) return cached->second;
    base::spawn(ensureLoaded(), "RyxDatabase load");
    base::Value value = count ? base::Value(static_cast<std::int64_t>(liveRowCount(owner->name)))
                              : computeAggregate(*owner, *aggregate);
    auto variable = std::make_shared<RyxVariable>(std::move(value));
    aggregateVars_[key] = variable;
    return variable;
}

std::shared_ptr<RyxDatabase::Int> RyxDatabase::tableVersion(std::string_view modelName) {
    auto found = tableVersions_.find(modelName);
    if (found != tableVersions_.end()) return found->second;
    auto counter = std::make_shared<Int>(0);
    tableVersions_[std::string(modelName)] = counter;
    return counter;
}

void RyxDatabase::bump(std::string_view modelName) {
    // A table's query index goes with any change it did not take in itself.
    const bool keepIndex = indexKeptAtBump_ == modelName && queryIndexFits(modelName);
    indexKeptAtBump_.reset();
    const bool keepIds = idsKeptAtBump_ == modelName && idIndexFits(modelName);
    idsKeptAtBump_.reset();
    if (auto ids = idIndexes_.find(modelName); ids != idIndexes_.end() && !keepIds) idIndexes_.erase(ids);
    if (auto index = queryIndexes_.find(modelName); index != queryIndexes_.end() && !keepIndex)
        queryIndexes_.erase(index);
    auto counter = tableVersion(modelName);
    counter->setValue(counter->value() + 1);
    changeCount_->setValue(changeCount_->value() + 1);
    backup_.noteChange();
    if (!aggregateVars_.empty()) {
        const std::string prefix = "db." + std::string(modelName) + ".";
        if (auto count = aggregateVars_.find(prefix + "count"); count != aggregateVars_.end())
            count->second->setValue(static_cast<std::int64_t>(liveRowCount(modelName)));
        if (RyxModelPtr owner = model(modelName)) {
            for (const RyxAggregate& aggregate : owner->aggregates) {
                auto variable = aggregateVars_.find(prefix + aggregate.name);
                if (variable != aggregateVars_.end()) variable->second->setValue(computeAggregate(*owner, aggregate));
            }
        }
    }
    if (modelName == "me") refreshMe();
}

base::Value RyxDatabase::queryCopy(const RyxModel& owner, const base::Value& row, bool addMine) const {
    auto copy = std::make_shared<base::ValueMap>(*row.asMap());
    copy->set("_model", owner.name);
    if (addMine) {
        const std::string& me = writes_.installId().value();
        const base::Value author = copy->get("created_by");
        copy->set("mine", !me.empty() && author.isString() && author.asString() == me);
    }
    return base::Value(std::move(copy));
}

base::ValueList RyxDatabase::queryCopies(const RyxModel& owner, std::optional<std::int64_t> limit,
                                         std::optional<std::string> order, RyxQueryEngine::Resolver resolver,
                                         std::optional<std::string_view> where, std::optional<std::int64_t> offset) {
    const bool addMine = !owner.field("mine");
    base::ValueList copies;
    for (const base::MapPtr& row : liveRows(owner.name)) copies.push_back(queryCopy(owner, base::Value(row), addMine));
    RyxQueryEngine::Options options;
    options.order = std::move(order);
    options.limit = limit;
    options.offset = offset;
    options.resolver = std::move(resolver);
    const std::string name = owner.name;
    return RyxQueryEngine::apply(
        copies, [&](std::string_view message) { warnDatabase("where on \"" + name + "\": " + std::string(message)); },
        where, options);
}

RyxDatabase::QueryIndex& RyxDatabase::queryIndex(const RyxModel& owner) {
    const Rows& all = rowsOf(owner.name);
    QueryIndex& index = queryIndexes_[owner.name];
    if (index.size != all.size() || index.data != all.data()) {
        index = QueryIndex{};
        index.size = all.size();
        index.data = all.data();
        for (const base::MapPtr& row : liveRows(owner.name)) {
            index.live.emplace_back(row);
            index.maps.push_back(row.get());
        }
    }
    return index;
}

bool RyxDatabase::queryIndexFits(std::string_view modelName) const {
    auto found = queryIndexes_.find(modelName);
    if (found == queryIndexes_.end()) return false;
    const Rows& all = rowsOf(modelName);
    return found->second.size == all.size() && found->second.data == all.data();
}

void RyxDatabase::appendedRow(const std::string& modelName, const base::MapPtr& row, bool fitted) {
    auto found = queryIndexes_.find(modelName);
    if (!fitted || found == queryIndexes_.end()) return;
    QueryIndex& index = found->second;
    const Rows& all = rowsOf(modelName);
    index.size = all.size();
    index.data = all.data();
    index.live.emplace_back(row);
    index.maps.push_back(row.get());
    const std::size_t place = index.live.size() - 1;
    for (auto& [order, places] : index.orders) {
        const std::size_t at = RyxQueryEngine::placeInOrder(index.live, places, place, order);
        places.insert(places.begin() + static_cast<std::ptrdiff_t>(at), place);
    }
    indexKeptAtBump_ = modelName;
}

void RyxDatabase::changedRow(const std::string& modelName, const base::MapPtr& row) {
    auto found = queryIndexes_.find(modelName);
    if (found == queryIndexes_.end() || !queryIndexFits(modelName)) return;
    QueryIndex& index = found->second;
    auto live = std::find(index.maps.begin(), index.maps.end(), row.get());
    if (live == index.maps.end()) return;
    const auto place = static_cast<std::size_t>(live - index.maps.begin());
    for (auto& [order, places] : index.orders) {
        places.erase(std::find(places.begin(), places.end(), place));
        const std::size_t at = RyxQueryEngine::placeInOrder(index.live, places, place, order);
        places.insert(places.begin() + static_cast<std::ptrdiff_t>(at), place);
    }
    indexKeptAtBump_ = modelName;
}

void RyxDatabase::removedRows(const std::string& modelName, const Rows& removed, bool fitted) {
    auto found = queryIndexes_.find(modelName);
    if (!fitted || found == queryIndexes_.end() || removed.empty()) return;
    QueryIndex& index = found->second;
    // The places the rows leave, in order; a few rows are compared, more are looked up.
    std::vector<std::size_t> gone;
    constexpr std::size_t kFewRows = 8;
    if (removed.size() <= kFewRows) {
        for (const base::MapPtr& row : removed) {
            auto at = std::find(index.maps.begin(), index.maps.end(), row.get());
            if (at != index.maps.end()) gone.push_back(static_cast<std::size_t>(at - index.maps.begin()));
        }
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    } else {
        std::unordered_set<const base::ValueMap*> leaving;
        for (const base::MapPtr& row : removed) leaving.insert(row.get());
        for (std::size_t i = 0; i < index.maps.size(); ++i)
            if (leaving.count(index.maps[i])) gone.push_back(i);
    }
    if (gone.empty()) return;
    std::size_t kept = gone.front();
    for (std::size_t i = gone.front(), next = 0; i < index.live.size(); ++i) {
        if (next < gone.size() && gone[next] == i) {
            ++next;
            continue;
        }
        index.maps[kept] = index.maps[i];
        index.live[kept++] = std::move(index.live[i]);
    }
    index.live.resize(kept);
    index.maps.resize(kept);
    // Each place that stays moves down by the number of places gone before it.
    for (auto& [order, places] : index.orders) {
        std::size_t at = 0;
        if (gone.size() == 1) {
            const std::size_t left = gone.front();
            for (std::size_t place : places)
                if (place != left) places[at++] = place - (place > left ? 1 : 0);
        } else {
            for (std::size_t place : places) {
                const auto below = std::lower_bound(gone.begin(), gone.end(), place);
                if (below != gone.end() && *below == place) continue;
                places[at++] = place - static_cast<std::size_t>(below - gone.begin());
            }
        }
        places.resize(at);
    }
    const Rows& all = rowsOf(modelName);
    index.size = all.size();
    index.data = all.data();
    indexKeptAtBump_ = modelName;
}

base::ValueList RyxDatabase::query(std::string_view modelName, std::optional<std::int64_t> limit,
                                   std::optional<std::string> order, RyxQueryEngine::Resolver resolver,
                                   std::optional<std::string_view> where, std::optional<std::int64_t> offset) {
    RyxModelPtr owner = model(modelName);
    if (!owner) {
        warnDatabase("Query on unknown model \"" + std::string(modelName) + "\"");
        return {};
    }
    base::spawn(ensureLoaded(), "RyxDatabase load");
    // The rows are read where they are held and only those handed out are copied; the columns a
    // query adds to its copies ("_model", "mine") are read from a copy of each row looked at.
    const bool addMine = !owner->field("mine");
    auto added = [&](const std::vector<std::string>& columns) {
        return std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
            return column == "_model" || (addMine && column == "mine");
        });
    };
    auto blank = [](std::string_view text) { return RyxText::trim(text).empty(); };
    const bool ordered = order && !blank(*order);
    const bool filtered = where && !blank(*where);
    if ((ordered && added(RyxQueryEngine::orderColumns(*order))) || (limit && *limit == 0))
        return queryCopies(*owner, limit, std::move(order), std::move(resolver), where, offset);
    const bool copyToMatch = filtered && added(RyxQueryEngine::whereColumns(*where));
    auto matchable = [&](const base::Value& row) { return copyToMatch ? queryCopy(*owner, row, addMine) : row; };
    const std::string name = owner->name;
    // Each message of the where is reported once, however many rows meet it.
    std::set<std::string, std::less<>> reported;
    auto warn = [&](std::string_view message) {
        if (reported.find(message) != reported.end()) return;
        reported.emplace(message);
        warnDatabase("where on \"" + name + "\": " + std::string(message));
    };

    QueryIndex& index = queryIndex(*owner);
    const std::vector<std::size_t>* places = nullptr;
    if (ordered) {
        auto made = index.orders.find(*order);
        if (made == index.orders.end() && index.asked.count(*order)) {
            // A table keeps a few orders; a new one beyond them starts the set again.
            if (index.orders.size() >= kKeptOrders) index.orders.clear();
            made = index.orders.emplace(*order, RyxQueryEngine::orderOf(index.live, *order)).first;
        }
        if (made != index.orders.end()) places = &made->second;
        else index.asked.insert(*order);
    }
    if (ordered && !places) {
        // An order asked for the first time since the table changed: the matching rows are
        // sorted to the page alone.
        base::ValueList matching;
        if (filtered) {
            RyxQueryEngine::Condition condition(*where, resolver, warn);
            for (const base::Value& row : index.live)
                if (condition.matches(matchable(row))) matching.push_back(row);
        }
        RyxQueryEngine::Options options;
        options.order = std::move(order);
        options.limit = limit;
        options.offset = offset;
        base::ValueList page = RyxQueryEngine::apply(filtered ? matching : index.live, warn, std::nullopt, options);
        for (base::Value& row : page) row = queryCopy(*owner, row, addMine);
        return page;
    }

    // In the order's places (or the rows' own), until the page is full. A condition that warns
    // is read again over every row, so its warnings are those of the whole reading.
    std::size_t skip = offset && *offset > 0 ? static_cast<std::size_t>(*offset) : 0;
    const std::optional<std::size_t> wanted =
        limit && *limit >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(*limit)) : std::nullopt;
    bool warned = false;
    std::optional<RyxQueryEngine::Condition> condition;
    if (filtered) {
        condition.emplace(*where, resolver, [&warned](std::string_view) { warned = true; });
        // A where that is no condition matches no row, with its one message.
        if (auto failure = condition->constantFailure()) {
            if (!index.live.empty()) warn(*failure);
            return {};
        }
    }
    base::ValueList out;
    const std::size_t count = index.live.size();
    for (std::size_t i = 0; i < count && (!wanted || out.size() < *wanted); ++i) {
        const base::Value& row = index.live[places ? (*places)[i] : i];
        if (condition) {
            const bool passes = condition->matches(matchable(row));
            if (warned) {
                condition.reset();
                return queryCopies(*owner, limit, std::move(order), std::move(resolver), where, offset);
            }
            if (!passes) continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        out.push_back(queryCopy(*owner, row, addMine));
    }
    return out;
}

RyxVariablePtr RyxDatabase::meVar() {
    if (!meVar_) meVar_ = std::make_shared<RyxVariable>(base::Value::map(writes_.meMap()));
    return meVar_;
}

void RyxDatabase::refreshMe() {
    if (meVar_) meVar_->setValue(base::Value::map(writes_.meMap()));
}

namespace {

/// Hands `put` the columns a row is stored with, in order: the id, each declared field as SQL
/// holds it (with the field), then the system columns the model carries (with none). A field may
/// share a name with one before. A column stored as the row holds it comes as the row's own
/// value, the others as new ones.
template <typename Put>
void forEachSqlColumn(const RyxModel& owner, const base::ValueMap& row, Put put) {
    static const base::Value kNone;
    // A row made by an insert holds these columns in this order: each is looked for first just
    // after the one before.
    std::size_t next = 0;
    auto at = [&](std::string_view key) -> const base::Value& {
        if (next < row.size() && row.entryAt(next).first == key) return row.entryAt(next++).second;
        const base::Value* value = row.find(key);
        return value ? *value : kNone;
    };
    const RyxField* none = nullptr;
    put("id", none, at("id"));
    for (const RyxField& field : owner.fields) put(field.name, &field, field.toSql(at(field.name)));
    if (owner.timestamps) {
        put("created_at", none, at("created_at"));
        put("updated_at", none, at("updated_at"));
    }
    if (owner.tombstones) {
        put("deleted_at", none, at("deleted_at"));
        put("device", none, at("device"));
    }
    put("created_by", none, at("created_by"));
    put("updated_by", none, at("updated_by"));
}

} // namespace

base::ValueMap RyxDatabase::sqlValuesOf(const RyxModel& owner, const base::ValueMap& row) const {
    base::ValueMap sql;
    forEachSqlColumn(owner, row, [&](std::string_view name, const RyxField*, auto&& value) {
        sql.set(name, base::Value(std::forward<decltype(value)>(value)));
    });
    return sql;
}

RyxInsertShape RyxDatabase::insertShapeOf(const RyxModel& owner, bool replace) const {
    RyxInsertShape shape;
    std::vector<std::string_view> names;
    forEachSqlColumn(owner, base::ValueMap(), [&](std::string_view name, const RyxField* field, const base::Value&) {
        std::optional<std::size_t> place;
        if (field) place = static_cast<std::size_t>(field - owner.fields.data());
        auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end()) {
            shape.params[static_cast<std::size_t>(found - names.begin())].field = place;
            return;
        }
        names.push_back(name);
        shape.params.push_back({std::string(name), place});
    });
    shape.sql = SqliteRyxStore::insertStatement(owner, names, {}, replace).sql;
    return shape;
}

// ---- The write chain, reopening and wiping

namespace {

/// A batch of the write chain in the store's file: each write goes to the store's batch as it
/// joins, and is confirmed (its `then`) or warned about once the batch has committed. A database
/// let go meanwhile confirms and warns about nothing.
class StoreWriteBatch final : public RyxWriteChain::Batch {
public:
    StoreWriteBatch(std::weak_ptr<RyxDatabase> database, std::unique_ptr<SqliteRyxStore::Batch> batch)
        : database_(std::move(database)), batch_(std::move(batch)) {}

    void add(RyxWriteChain::Write&& write) override {
        if (!write.made && write.build) write.made = write.build();
        if (!write.made || write.made->statements.empty()) return;
        written_.push_back({std::move(write.what), std::move(write.then)});
        batch_->add(std::move(*write.made));
    }

    base::Task<void> end() override {
        std::vector<RyxWriteOutcome> outcomes;
        std::optional<std::string> failure;
        try {
            outcomes = co_await batch_->end();
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (database_.expired()) co_return;
        for (std::size_t k = 0; k < written_.size(); ++k) {
            const Written& write = written_[k];
            const std::string* error = failure ? &*failure : std::get_if<std::string>(&outcomes[k]);
            if (error) warnDatabase("Persist failed for " + write.what + ": " + *error);
            else if (write.then) write.then(std::get<std::int64_t>(outcomes[k]));
        }
    }

private:
    struct Written {
        std::string what;
        std::function<void(std::int64_t rowid)> then;
    };
    std::weak_ptr<RyxDatabase> database_;
    std::unique_ptr<SqliteRyxStore::Batch> batch_;
    std::vector<Written> written_;
};

} // namespace

std::shared_ptr<RyxWritesHost> RyxDatabase::sharedHost() {
    return std::shared_ptr<RyxWritesHost>(shared_from_this(), static_cast<RyxWritesHost*>(this));
}

const std::weak_ptr<RyxWritesHost>& RyxDatabase::weakHost() {
    // Made once the database is owned, and kept: a write takes a copy of it.
    if (weakHost_.expired())
        if (std::shared_ptr<RyxDatabase> self = weak_from_this().lock())
            weakHost_ = std::shared_ptr<RyxWritesHost>(std::move(self), static_cast<RyxWritesHost*>(this));
    return weakHost_;
}

void RyxDatabase::persist(std::string what, std::function<std::optional<RyxStoreWrite>()> build,
                          std::function<void(std::int64_t rowid)> then) {
    persistWrite({std::move(what), std::move(build), std::nullopt, std::move(then)});
}

void RyxDatabase::persist(std::string what, RyxStoreWrite made, std::function<void(std::int64_t rowid)> then) {
    persistWrite({std::move(what), {}, std::move(made), std::move(then)});
}

void RyxDatabase::persistWrite(RyxWriteChain::Write&& write) {
    if (!writeRunnerSet_) {
        writeRunnerSet_ = true;
        std::weak_ptr<RyxDatabase> weak = weak_from_this();
        writeChain_.setRunner([weak]() -> std::unique_ptr<RyxWriteChain::Batch> {
            auto database = weak.lock();
            if (!database || !database->store_) return nullptr;
            return std::make_unique<StoreWriteBatch>(weak, database->store_->batch());
        });
    }
    writeChain_.write(std::move(write));
}

base::Task<void> RyxDatabase::reopen(bool dropRows, bool closeLink) {
    auto self = shared_from_this();
    if (closeLink) co_await sync_.closeForRelink();
    std::weak_ptr<RyxDatabase> weak = self;
    co_await writeChain_.append([weak, dropRows]() -> base::Task<void> {
        auto database = weak.lock();
        if (!database) co_return;
        if (auto loading = database->loading_) co_await loading->wait();
        if (database->store_) {
            try {
                co_await database->store_->close();
            } catch (const std::exception&) {}
            database->store_.reset();
        }
        if (dropRows)
            for (auto& [table, rows] : database->rows_) rows.clear();
        database->loaded_ = false;
        database->loading_.reset();
        // Writes queued meanwhile wait behind this step, so they reach the reopened store.
        co_await database->ensureLoaded();
    });
    co_await ensureLoaded();
}

base::Task<void> RyxDatabase::wipe() {
    auto self = shared_from_this();
    co_await sync_.close();
    co_await writeChain_.idle();
    if (loading_) co_await loading_->wait();
    std::optional<std::filesystem::path> path = store_ ? store_->path() : std::nullopt;
    if (store_) {
        try {
            co_await store_->close();
        } catch (const std::exception&) {}
        store_.reset();
    }
    if (path) {
        static const std::array<std::string, 5> kSuffixes = {"", "-journal", "-wal", "-shm", ".device"};
        for (const std::string& suffix : kSuffixes) {
            std::filesystem::path file = path->string() + suffix;
            std::error_code error;
            if (!std::filesystem::exists(file, error)) continue;
            if (!std::filesystem::remove(file, error) && error)
                warnDatabase("Wipe could not delete " + file.string() + ": " + error.message());
        }
    }
    for (auto& [table, rows] : rows_) rows.clear();
    loaded_ = false;
    loading_.reset();
    sync_.forgetStart();
    backup_.forgetFile();
    try {
        co_await ensureLoaded();
    } catch (...) {
        backup_.restoreAgain();
        throw;
    }
    backup_.restoreAgain();
}

} // namespace talvoapps
