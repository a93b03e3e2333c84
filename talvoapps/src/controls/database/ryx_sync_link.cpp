#include "talvoapps/src/controls/database/ryx_sync_link.h"

#include "base/json.h"
#include "base/log.h"
#include "base/worker.h"
#include "ryx_sync/src/core/sync_error.h"
#include "ryx_sync/src/sync_session.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace talvoapps {

namespace {

using ryx_sync::SyncHttpError;
using ryx_sync::SyncOffline;
using SystemTime = std::chrono::system_clock::time_point;

// Fields that never sync: the row's own id, soft deletes, and what each install fills in itself.
const std::set<std::string, std::less<>>& neverSynced() {
    static const std::set<std::string, std::less<>> names = {"id", "deleted_at", "device", "created_by", "updated_by"};
    return names;
}

base::ValueMap syncedFields(const base::ValueMap& row) {
    base::ValueMap out;
    for (const auto& [name, value] : row)
        if (!neverSynced().count(name)) out.set(name, value);
    return out;
}

std::string isoUtc(SystemTime time) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis % 1000));
    return text;
}

// An ISO-8601 date-time in microseconds since the epoch ("Z", an offset, or none for UTC).
std::optional<std::int64_t> parseIsoMicros(std::string_view text) {
    std::tm parts{};
    std::string value(text);
    const char* rest = ::strptime(value.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (!rest) rest = ::strptime(value.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    if (!rest) return std::nullopt;
    std::int64_t micros = static_cast<std::int64_t>(::timegm(&parts)) * 1'000'000;
    if (*rest == '.') {
        std::int64_t scale = 100'000;
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest, scale /= 10) micros += (*rest - '0') * scale;
    }
    if (*rest == '+' || *rest == '-') {
        int hours = 0, minutes = 0;
        if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) < 1) return std::nullopt;
        std::int64_t offset = (hours * 60 + minutes) * 60'000'000LL;
        micros += *rest == '+' ? -offset : offset;
    } else if (*rest != 'Z' && *rest != '\0') {
        return std::nullopt;
    }
    return micros;
}

bool sameValue(const base::Value& a, const base::Value& b) {
    if (a == b || base::dumpJson(a) == base::dumpJson(b)) return true;
    auto text = [](const base::Value& v) { return v.isString() ? v.asString() : base::dumpJson(v); };
    return text(a) == text(b);
}

class StateEncoder final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override { return base::dumpJson(message); }
};

base::Worker& encoder() {
    static std::unique_ptr<base::Worker> worker =
        base::Worker::start("RYX Sync state", [] { return std::make_unique<StateEncoder>(); });
    return *worker;
}

std::string secondsText(RyxSyncLink::Duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

} // namespace

RyxSyncDatabase::~RyxSyncDatabase() = default;

std::string RyxSyncLink::utcText(std::chrono::system_clock::time_point time) { return isoUtc(time); }

RyxSyncLink::RyxSyncLink(std::shared_ptr<RyxSyncDatabase> database, std::string appId,
                         std::optional<std::string> syncKey, base::ValueNotifier<std::string>& syncAt, std::string base,
                         std::optional<ryx_sync::SyncDataKey> dataKey, std::optional<Duration> syncEvery,
                         base::ValueNotifier<std::string>& installId, base::ValueNotifier<std::string>& status)
    : database_(std::move(database)), appId_(std::move(appId)), syncKey_(std::move(syncKey)), syncAt_(syncAt),
      base_(std::move(base)), dataKey_(std::move(dataKey)), syncEvery_(syncEvery), installId_(installId),
      status_(status) {
    jitter = [generator = std::make_shared<std::minstd_rand>(std::random_device()())]() {
        return std::uniform_real_distribution<double>(0.0, 1.0)(*generator);
    };
}

RyxSyncLink::~RyxSyncLink() {
    if (notices_) notices_->stop();
    stopFollowingLifecycle();
}

std::shared_ptr<ryx_sync::Replica> RyxSyncLink::replica() const { return session_ ? session_->replica() : nullptr; }

RyxSyncLink::Duration RyxSyncLink::everyFloor(std::string_view base) {
    return ryx_sync::urlHost(base) == ryx_sync::urlHost(ryx_sync::hostedSyncBase()) ? Duration(5000) : Duration(1000);
}

RyxSyncLink::Duration RyxSyncLink::everyPace() const {
    Duration pace = std::max(syncEvery_.value_or(Duration(0)), everyFloor(base_));
    if (session_) {
        if (auto server = session_->databasePace()) pace = std::max(pace, *server);
    }
    return pace;
}

// ---- Opening and closing

base::Task<void> RyxSyncLink::open() {
    if (opened_) co_return;
    opened_ = true;
    auto self = shared_from_this();
    ryx_sync::SyncInstallKey key = co_await talvoapps::installKey(vault_, appId_);
    std::string me = key.installId();
    installId_.setValue(me);

    std::optional<std::string> saved = co_await database_->readSyncState();
    ryx_sync::ReplicaSchema schema = database_->syncSchema();
    std::shared_ptr<ryx_sync::Replica> replica;
    bool registered = false;
    if (saved) {
        try {
            auto parsed = base::parseJson(*saved);
            if (!parsed.ok()) throw ryx_sync::SyncFormatError(parsed.error().message);
            if (!parsed->isMap()) throw ryx_sync::SyncFormatError("the saved state is not an object");
            if (parsed->get("base").asString() == base_) {
                registered = parsed->get("registered").isString() && parsed->get("registered").asString() == me;
                auto rebuilt =
                    std::make_shared<ryx_sync::Replica>(ryx_sync::Replica::fromJson(parsed->get("replica"), schema));
                if (rebuilt->device() == me) replica = std::move(rebuilt);
            }
        } catch (const std::exception& error) {
            warnDatabase(std::string("RYX Sync: the saved copy could not be read (") + error.what() +
                         "); downloading again");
        }
    }
    adoptPending_ = !replica;
    if (!replica) replica = std::make_shared<ryx_sync::Replica>(me, schema, ryx_sync::freshFirstNumber());
    replica->reschema(schema);
    session_ = std::make_shared<ryx_sync::SyncSession>(appId_, syncKey_, base_, dataKey_, database_->name(), key,
                                                       registered, replica);
    if (adoptPending_) materializeMissing();
    else materializeAll();
    save(false);

    if (syncEvery_) {
        if (*syncEvery_ < Duration(5000)) {
            std::string text = "sync_every=\"" + secondsText(*syncEvery_) +
                               "s\" is under 5 s: every install asks the server that often";
            if (*syncEvery_ < everyFloor(base_))
                text += " (" + std::string(ryx_sync::kHostedServiceHost) + " takes " +
                        std::to_string(everyFloor(base_).count() / 1000) + " s at most)";
            warnDatabase(text + "; with live updates it adds nothing");
        }
        everyTick();
    }
    std::weak_ptr<RyxSyncLink> weak = self;
    lifecycleListener_ = RyxAppLifecycleNotices::listen([weak](RyxAppLifecycle state) {
        if (auto link = weak.lock()) link->didChangeAppLifecycleState(state);
    });
    roundSoon(Duration(0));
}

base::Task<void> RyxSyncLink::close() {
    auto self = shared_from_this();
    closed_ = true;
    soonTimer_.cancel();
    paceTimer_.cancel();
    retryTimer_.cancel();
    saveTimer_.cancel();
    unlisten();
    stopFollowingLifecycle();
    if (running_) {
        base::Completer<void> done;
        waiters_.push_back(done);
        co_await done.task();
    }
    if (session_) co_await writeStateNow();
}

void RyxSyncLink::stopFollowingLifecycle() {
    if (lifecycleListener_) RyxAppLifecycleNotices::stopListening(*lifecycleListener_);
    lifecycleListener_.reset();
}

// ---- Local writes

void RyxSyncLink::recordCreate(const std::string& model, const std::string& id, const base::ValueMap& row) {
    auto replica = this->replica();
    if (!replica) return;
    replica->create(model, syncedFields(row), id);
    replica->takeChanged();
    afterLocal();
}

void RyxSyncLink::recordUpdate(const std::string& model, const std::string& id, const base::ValueMap& changes) {
    auto replica = this->replica();
    if (!replica) return;
    replica->update(model, id, syncedFields(changes));
    replica->takeChanged();
    afterLocal();
}

void RyxSyncLink::recordDelete(const std::string& model, const std::string& id) {
    auto replica = this->replica();
    if (!replica) return;
    replica->deleteRow(model, id);
    replica->takeChanged();
    afterLocal();
}

void RyxSyncLink::afterLocal() {
    save(false);
    roundSoon(Duration(2000));
}

// ---- Scheduling

void RyxSyncLink::roundSoon(Duration delay) {
    if (closed_) return;
    if (notBefore_) {
        auto left = std::chrono::duration_cast<Duration>(*notBefore_ - wallNow());
        if (left > delay) delay = left;
    }
    std::weak_ptr<RyxSyncLink> weak = weak_from_this();
    soonTimer_ = base::Timer::once(delay, [weak] {
        if (auto self = weak.lock()) base::spawn(self->round(), "RYX Sync round");
    });
}

base::Task<void> RyxSyncLink::round() {
    if (closed_ || !session_) co_return;
    auto self = shared_from_this();
    base::Completer<void> done;
    waiters_.push_back(done);
    if (running_) {
        again_ = true;
    } else {
        running_ = true;
        base::spawn(runRound(), "RYX Sync round");
    }
    co_await done.task();
}

base::Task<void> RyxSyncLink::runRound() {
    auto self = shared_from_this();
    status_.setValue("syncing");
    try {
        auto session = session_;
        if (adoptPending_) {
            ryx_sync::SyncRoundReport report = co_await session->pull();
            // A fresh replica whose first pull failed ends the round here, and still retries and
            // listens below like every other round, so it is not left waiting for a local write.
            if (session->status() != ryx_sync::SyncStatus::ok) {
                co_await after(std::move(report));
            } else {
                co_await adopt();
                co_await after(co_await session_->round());
            }
        } else {
            co_await after(co_await session->round());
        }
    } catch (const SyncOffline&) {
        status_.setValue("offline");
    } catch (const SyncHttpError& error) {
        status_.setValue("error");
        warnDatabase(std::string("RYX Sync failed: ") + error.what());
        if (error.status == 429 || error.status == 503 || error.retryAfter) {
            Duration wait = error.retryAfter ? *error.retryAfter
                            : syncEvery_     ? everyPace()
                            : pollInterval_  ? *pollInterval_
                                             : Duration(kOfflinePoll);
            notBefore_ = wallNow() + wait;
        }
    } catch (const std::exception& error) {
        status_.setValue("error");
        warnDatabase(std::string("RYX Sync failed: ") + error.what());
    }
    retryOrSettle();
    listen();
    running_ = false;
    auto waiters = std::exchange(waiters_, {});
    for (auto& waiter : waiters) waiter.complete();
    if (again_ && !closed_) {
        again_ = false;
        roundSoon(Duration(0));
    }
}

base::Task<void> RyxSyncLink::after(ryx_sync::SyncRoundReport report) {
    for (const std::string& note : report.notes) warnDatabase("RYX Sync: " + note);
    if (adoptPending_) {
        materializeMissing();
    } else if (showAllPending_) {
        showAllPending_ = false;
        co_await showAllInChunks();
    } else if (report.newEpoch || report.restored) {
        showAllPending_ = false;
        co_await showAllInChunks();
    } else {
        materializeChanged();
    }
    save(true);
    status_.setValue(std::string(ryx_sync::syncStatusName(session_->status())));
    if (session_->status() == ryx_sync::SyncStatus::ok) {
        syncAt_.setValue(isoUtc(session_->lastOk().value_or(wallNow())));
        if (syncEvery_ && !closed_ && pacing_ != everyPace()) everyTick();
        listen();
    }
}

void RyxSyncLink::retryOrSettle() {
    const std::string& status = status_.value();
    if (status == "ok") {
        retryTimer_.cancel();
        backoff_.reset();
        notBefore_.reset();
        return;
    }
    if (closed_ || !foreground_ || (status != "offline" && status != "error")) return;
    Duration cap = syncEvery_ ? everyPace() : pollInterval_.value_or(Duration(kOfflinePoll));
    Duration step = backoff_ ? *backoff_ * 2 : Duration(kOfflineRetry);
    if (cap < step) step = cap;
    backoff_ = step;
    auto wait = Duration(static_cast<std::int64_t>(std::llround(step.count() * (0.8 + 0.4 * jitter()))));
    if (notBefore_) {
        auto left = std::chrono::duration_cast<Duration>(*notBefore_ - wallNow());
        if (left > wait) wait = Duration(static_cast<std::int64_t>(std::llround(left.count() * (1 + 0.2 * jitter()))));
    }
    std::weak_ptr<RyxSyncLink> weak = weak_from_this();
    retryTimer_ = base::Timer::once(wait, [weak] {
        if (auto self = weak.lock()) self->roundSoon(Duration(0));
    });
}

void RyxSyncLink::everyTick() {
    paceTimer_.cancel();
    pacing_ = everyPace();
    std::weak_ptr<RyxSyncLink> weak = weak_from_this();
    paceTimer_ = base::Timer::once(*pacing_, [weak] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        if (!self->notices_ || !self->notices_->live()) self->roundSoon(Duration(0));
        self->everyTick();
    });
}

void RyxSyncLink::listen() {
    if (closed_ || !foreground_) return;
    if (session_ && !notices_ && !noticesStarting_) {
        noticesStarting_ = true;
        base::spawn(startNotices(session_), "RYX Sync live notices");
    }
}

base::Task<void> RyxSyncLink::startNotices(std::shared_ptr<ryx_sync::SyncSession> session) {
    auto self = shared_from_this();
    std::optional<ryx_sync::SyncDiscovery> discovery;
    try {
        discovery = co_await session->discover();
    } catch (const std::exception&) {}
    noticesStarting_ = false;
    if (!discovery) {
        pollAt(Duration(kOfflinePoll));
        co_return;
    }
    if (closed_ || !foreground_ || session_ != session) co_return;
    if (!discovery->events()) {
        co_await pollEvery(session);
        co_return;
    }
    std::weak_ptr<RyxSyncLink> weak = weak_from_this();
    auto current = [weak, session]() -> std::shared_ptr<RyxSyncLink> {
        auto link = weak.lock();
        return link && !link->closed_ && link->session_ == session ? link : nullptr;
    };
    notices_ = session->listen(
        [current](const std::string& name, const base::Value& data) {
            auto link = current();
            if (!link || name != "head") return;
            std::int64_t head = data.get("head").asInt(0);
            std::int64_t epoch = data.get("epoch").asInt(0);
            auto replica = link->replica();
            if (replica->seq() < head || epoch != replica->epoch()) link->roundSoon(Duration(250));
        },
        [current] {
            if (auto link = current()) link->roundSoon(Duration(250));
        },
        [current, session] {
            if (auto link = current()) base::spawn(link->pollEvery(session), "RYX Sync poll");
        });
}

base::Task<void> RyxSyncLink::pollEvery(std::shared_ptr<ryx_sync::SyncSession> session) {
    auto self = shared_from_this();
    Duration interval(kOfflinePoll);
    try {
        interval = co_await session->pollEvery();
    } catch (const std::exception&) {}
    if (session_ == session) pollAt(interval);
}

void RyxSyncLink::pollAt(Duration interval) {
    if (syncEvery_ || closed_ || !foreground_) return;
    if (pollTimer_.isActive() && pollInterval_ == interval) return;
    pollTimer_.cancel();
    pollInterval_ = interval;
    std::weak_ptr<RyxSyncLink> weak = weak_from_this();
    pollTimer_ = base::Timer::periodic(interval, [weak] {
        if (auto self = weak.lock()) self->roundSoon(Duration(0));
    });
}

void RyxSyncLink::unlisten() {
    if (notices_) notices_->stop();
    notices_.reset();
    pollTimer_.cancel();
    pollInterval_.reset();
}

void RyxSyncLink::didChangeAppLifecycleState(RyxAppLifecycle state) {
    if (state == RyxAppLifecycle::resumed) {
        foreground_ = true;
        backoff_.reset();
        roundSoon(Duration(0));
    } else if (state == RyxAppLifecycle::paused) {
        foreground_ = false;
        unlisten();
        retryTimer_.cancel();
        if (session_) base::spawn(writeStateNow(), "RYX Sync state");
    }
}

// ---- Erase

base::Task<void> RyxSyncLink::erase() {
    if (!session_ || closed_) co_return;
    auto self = shared_from_this();
    if (running_) {
        base::Completer<void> done;
        waiters_.push_back(done);
        co_await done.task();
    }
    std::string remembered = status_.value();
    status_.setValue("syncing");
    std::optional<std::string> failure;
    bool offline = false, disabled = false;
    try {
        co_await after(co_await session_->erase());
    } catch (const SyncOffline&) {
        offline = true;
    } catch (const SyncHttpError& error) {
        if (error.code == "erase_disabled" || error.status == 404 || error.status == 405) disabled = true;
        else failure = error.what();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (offline) {
        status_.setValue("offline");
        warnDatabase("#db.sync.erase: the server is out of reach; nothing was erased");
    } else if (disabled) {
        status_.setValue(remembered);
        warnDatabase("#db.sync.erase: erasing is off for this app on the server (on " +
                     std::string(ryx_sync::kHostedServiceHost) + ", contact us to turn it on); nothing was erased");
    } else if (failure) {
        status_.setValue("error");
        warnDatabase("#db.sync.erase failed: " + *failure);
    }
}

// ---- Saving

base::Value RyxSyncLink::stateJson() const {
    base::ValueMap state{{"base", base_}, {"replica", session_->replica()->toJson()}};
    if (session_->registered()) state.set("registered", session_->installId());
    return base::Value::map(std::move(state));
}

base::Task<void> RyxSyncLink::writeStateNow() { co_await database_->writeSyncState(base::dumpJson(stateJson())); }

void RyxSyncLink::save(bool later) {
    if (savePending_ || !session_) return;
    savePending_ = true;
    std::weak_ptr<RyxSyncLink> weak = weak_from_this();
    saveTimer_ = base::Timer::once(later ? Duration(kSaveEvery) : Duration(0), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->savePending_ = false;
        if (!self->session_ || self->closed_) return;
        base::Value state = self->stateJson().deepCopy();
        encoder().request(state, [weak](base::Result<base::Value> text) {
            auto link = weak.lock();
            if (!link || !text.ok()) return;
            base::spawn(link->database_->writeSyncState(text->asString()), "RYX Sync state");
        });
    });
}

// ---- Writing merged rows back

std::optional<base::ValueMap> RyxSyncLink::rowWithAuthors(const std::string& model, const std::string& id) const {
    auto replica = this->replica();
    auto row = replica->row(model, id);
    if (!row) return std::nullopt;
    auto authors = replica->authors(model, id);
    row->set("created_by", authors ? authors->createdBy : "");
    row->set("updated_by", authors ? authors->updatedBy : "");
    return row;
}

std::vector<std::string> RyxSyncLink::modelsToShow(bool withDeclared) const {
    std::vector<std::string> models;
    std::set<std::string> seen;
    auto add = [&](const std::string& model) {
        if (seen.insert(model).second) models.push_back(model);
    };
    auto replica = this->replica();
    for (const auto& [model, rows] : replica->confirmed().models()) add(model);
    for (const auto& seed : replica->schema().seeds) add(seed.model);
    if (withDeclared)
        for (const std::string& model : database_->declaredModels()) add(model);
    return models;
}

void RyxSyncLink::materializeChanged() {
    ryx_sync::ChangedRows changed = replica()->takeChanged();
    if (changed.count(std::string(ryx_sync::Replica::kAllModels))) return materializeAll();
    for (const auto& [model, ids] : changed) {
        RyxSyncDatabase::Rows rows;
        for (const std::string& id : ids) rows.emplace_back(id, rowWithAuthors(model, id));
        database_->applySyncedRows(model, rows);
    }
}

void RyxSyncLink::materializeAll() {
    auto replica = this->replica();
    replica->takeChanged();
    std::map<std::string, std::vector<std::pair<std::string, base::ValueMap>>> all;
    for (const std::string& model : modelsToShow(true)) {
        auto& rows = all[model];
        for (const auto& [id, row] : replica->rows(model)) rows.emplace_back(id, *rowWithAuthors(model, id));
    }
    database_->replaceAllSyncedRows(all);
}

void RyxSyncLink::materializeMissing() {
    auto replica = this->replica();
    replica->takeChanged();
    std::set<std::string> have;
    for (const auto& [model, rows] : database_->liveRowsForSync())
        for (const auto& row : rows) {
            base::Value id = row.get("id");
            have.insert(model + "/" + (id.isString() ? id.asString() : base::dumpJson(id)));
        }
    for (const std::string& model : modelsToShow(false)) {
        RyxSyncDatabase::Rows rows;
        for (const auto& [id, row] : replica->rows(model))
            if (!have.count(model + "/" + id)) rows.emplace_back(id, rowWithAuthors(model, id));
        if (!rows.empty()) database_->applySyncedRows(model, rows);
    }
}

base::Task<void> RyxSyncLink::showAllInChunks() {
    auto self = shared_from_this();
    auto fixed = replica();
    fixed->takeChanged();
    auto stillHere = [&] { return !closed_ && session_ && session_->replica() == fixed; };
    for (const std::string& model : modelsToShow(true)) {
        std::vector<std::string> ids = fixed->ids(model);
        for (std::size_t start = 0; start < ids.size(); start += kChunk) {
            if (!stillHere()) co_return;
            RyxSyncDatabase::Rows rows;
            for (std::size_t i = start; i < std::min(ids.size(), start + kChunk); ++i)
                rows.emplace_back(ids[i], rowWithAuthors(model, ids[i]));
            database_->applySyncedRows(model, rows);
            co_await base::delay(base::Duration(0));
        }
        if (!stillHere()) co_return;
        std::set<std::string> present(ids.begin(), ids.end());
        RyxSyncDatabase::Rows gone;
        for (const std::string& id : database_->shownIds(model))
            if (!present.count(id)) gone.emplace_back(id, std::nullopt);
        if (!gone.empty()) database_->applySyncedRows(model, gone);
    }
}

base::Task<void> RyxSyncLink::adopt() {
    auto replica = this->replica();
    for (const auto& [model, rows] : database_->liveRowsForSync()) {
        for (const base::ValueMap& row : rows) {
            base::Value idValue = row.get("id");
            std::string id = idValue.isString() ? idValue.asString() : base::dumpJson(idValue);
            base::ValueMap fields = syncedFields(row);
            auto present = replica->row(model, id);
            if (!present) {
                replica->local({ryx_sync::SetOp{model, id, fields, true}});
                continue;
            }
            base::Value updated = row.get("updated_at");
            auto localMicros = updated.isString() ? parseIsoMicros(updated.asString()) : std::nullopt;
            if (!localMicros) continue;
            const ryx_sync::RowState* state = replica->visible().row(model, id);
            std::int64_t mergedMillis = state && state->writeStamp ? state->writeStamp->millis : 0;
            std::int64_t localMillis = *localMicros >= 0 ? *localMicros / 1000 : -((-*localMicros + 999) / 1000);
            if (mergedMillis >= localMillis) continue;
            base::ValueMap differing;
            for (const auto& [name, value] : fields)
                if (!sameValue(value, present->get(name))) differing.set(name, value);
            if (!differing.empty()) replica->update(model, id, differing);
        }
    }
    adoptPending_ = false;
    showAllPending_ = true;
    co_return;
}

} // namespace talvoapps
