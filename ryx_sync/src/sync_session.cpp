#include "ryx_sync/src/sync_session.h"

#include "base/clock.h"
#include "base/http.h"
#include "base/json.h"
#include "ryx_sync/src/core/sync_error.h"
#include "ryx_sync/src/core/sync_state.h"
#include "ryx_sync/src/sync_event_reader.h"

#include <glib.h>

#include <random>

namespace ryx_sync {

namespace {

constexpr auto kDiscoveryAge = std::chrono::minutes(60);
constexpr auto kFirstWait = std::chrono::seconds(1);
constexpr auto kLongestWait = std::chrono::seconds(30);
// A stream that ends sooner than this after opening counts as a failure, so a server that closes
// every stream at once is not called again in a tight loop.
constexpr auto kShortestStream = std::chrono::seconds(1);

std::int64_t unixMillisNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string textOf(const base::Value& value) { return value.isString() ? value.asString() : base::dumpJson(value); }

std::string percentEncoded(std::string_view text) {
    char* escaped = g_uri_escape_string(std::string(text).c_str(), nullptr, false);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

base::Value jsonObject(const std::string& body) {
    auto parsed = base::parseJson(body);
    return parsed.ok() && parsed->isMap() ? *parsed : base::Value::map();
}

/// A log page must be a JSON object whose "entries", when present, is a list: anything else (not
/// JSON, null, a list) is a broken answer, not an empty page that would end the pull as caught up.
base::Value logPage(const std::string& body) {
    auto parsed = base::parseJson(body);
    if (!parsed.ok() || !parsed->isMap()) {
        std::string_view what = !parsed.ok()       ? "no JSON"
                                : parsed->isNone() ? "null"
                                : parsed->isList() ? "a list"
                                                   : "a single value";
        throw SyncHttpError(500, "server_error", "the log page is not a JSON object but " + std::string(what));
    }
    base::Value entries = parsed->get("entries");
    if (!entries.isNone() && !entries.isList())
        throw SyncHttpError(500, "server_error", "the log page's entries are not a list");
    return *parsed;
}

} // namespace

std::string_view syncStatusName(SyncStatus status) {
    switch (status) {
    case SyncStatus::idle: return "idle";
    case SyncStatus::syncing: return "syncing";
    case SyncStatus::ok: return "ok";
    case SyncStatus::offline: return "offline";
    case SyncStatus::error: return "error";
    }
    return "idle";
}

void SyncEvents::stop() {
    stopped_ = true;
    live_ = false;
    if (stream_) stream_->cancel();
    sleep_.cancel();
    if (auto wake = std::exchange(wake_, {})) wake();
}

SyncSession::SyncSession(std::string appId, std::optional<std::string> syncKey, std::string base,
                         std::optional<SyncDataKey> dataKey, std::string database, SyncInstallKey installKey,
                         bool registered, std::shared_ptr<Replica> replica)
    : appId_(std::move(appId)), syncKey_(std::move(syncKey)), base_(std::move(base)), dataKey_(std::move(dataKey)),
      database_(std::move(database)), installKey_(std::move(installKey)), registered_(registered),
      replica_(std::move(replica)) {
    if (dataKey_) dataKeys_.emplace(dataKey_->kid(), *dataKey_);
    jitter = [generator = std::make_shared<std::minstd_rand>(std::random_device()())]() {
        return std::uniform_real_distribution<double>(0.0, 1.0)(*generator);
    };
}

SyncSession::~SyncSession() = default;

// ---- Requests

std::string SyncSession::url(const Call& call) const {
    std::string out = base_;
    if (!out.empty() && out.back() == '/') out.pop_back();
    out += call.path;
    for (std::size_t i = 0; i < call.query.size(); ++i)
        out += (i ? "&" : "?") + call.query[i].first + "=" + percentEncoded(call.query[i].second);
    return out;
}

base::Task<SyncSession::Answer> SyncSession::send(Call call, Auth auth) {
    base::HttpRequest request;
    request.method = call.method;
    request.url = url(call);
    request.timeoutMs = 0; // each wait is limited instead: for the head, then for every chunk
    request.idleTimeoutMs = std::chrono::milliseconds(kRequestTimeout).count();
    request.headers.add("Ryx-Sync-Version", "2");
    if (auth == Auth::app) {
        request.headers.add("Ryx-Sync-App", appId_);
        if (syncKey_) request.headers.add("Ryx-Sync-Key", *syncKey_);
    } else if (auth == Auth::bearer && accessToken_) {
        request.headers.add("Authorization", "Bearer " + *accessToken_);
    }
    if (call.body) {
        request.body = *call.body;
        request.contentType = "application/json";
    }
    struct Progress {
        std::string body;
        bool tooLarge = false;
    };
    auto progress = std::make_shared<Progress>();
    base::HttpCancel cancel;
    request.cancel = cancel;
    std::weak_ptr<Progress> weak = progress;
    std::int64_t limit = call.limit;
    request.onChunk = [weak, cancel, limit](std::string_view chunk) {
        auto state = weak.lock();
        if (!state) return;
        if (static_cast<std::int64_t>(state->body.size() + chunk.size()) > limit) {
            state->tooLarge = true;
            cancel.cancel();
            return;
        }
        state->body.append(chunk);
    };

    std::optional<std::string> failure;
    bool timedOut = false;
    base::HttpResponse response;
    try {
        response = co_await base::fetch(std::move(request));
    } catch (const base::HttpTimeout&) {
        timedOut = true;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (progress->tooLarge)
        throw SyncHttpError(413, "payload_too_large",
                            "the server sent more than " + std::to_string(limit) + " bytes for " + call.method + " " +
                                call.path);
    if (timedOut) throw SyncOffline("no answer within " + std::to_string(kRequestTimeout.count()) + " s");
    if (failure) throw SyncOffline(*failure);
    co_return Answer{response.status, std::move(progress->body), std::move(response.headers)};
}

SyncHttpError SyncSession::errorOf(const Answer& answer) const {
    auto retryAfter = answer.headers.get("retry-after");
    return syncErrorFrom(answer.status, answer.body,
                         retryAfter ? std::optional<std::string_view>(*retryAfter) : std::nullopt, unixMillisNow());
}

void SyncSession::takeServerTime(const Answer& answer) {
    auto date = answer.headers.get("date");
    if (!date) return;
    if (auto millis = parseHttpDate(*date))
        replica_->clock().setOffsetMillis(*millis - replica_->clock().deviceMillis());
}

base::Task<SyncSession::Answer> SyncSession::authed(Call call) {
    if (!accessToken_) co_await signIn();
    Answer answer = co_await send(call, Auth::bearer);
    if (answer.status == 401) {
        co_await signIn();
        answer = co_await send(call, Auth::bearer);
    }
    takeServerTime(answer);
    if (answer.status >= 400) throw errorOf(answer);
    co_return answer;
}

base::Task<void> SyncSession::registerInstall() {
    Call call("POST", "/installs");
    call.body = base::dumpJson(base::Value::map({{"sign_key", installKey_.signKey()}}));
    Answer answer = co_await send(std::move(call), Auth::app);
    if (answer.status != 200 && answer.status != 201) throw errorOf(answer);
    registered_ = true;
}

base::Task<void> SyncSession::signIn() {
    if (!registered_) co_await registerInstall();
    std::string id = installId();
    Call ask("POST", "/token/challenge");
    ask.body = base::dumpJson(base::Value::map({{"install_id", id}}));
    Answer challenge = co_await send(std::move(ask), Auth::app);
    if (challenge.status != 200) throw errorOf(challenge);
    std::string text = textOf(jsonObject(challenge.body).get("challenge"));
    std::string signature = installKey_.sign(syncTokenMessage(appId_, id, text));
    Call prove("POST", "/token");
    prove.body = base::dumpJson(base::Value::map({{"install_id", id}, {"challenge", text}, {"signature", signature}}));
    Answer token = co_await send(std::move(prove), Auth::app);
    if (token.status != 200) {
        SyncHttpError error = errorOf(token);
        if (error.code == "install_unknown") registered_ = false;
        throw error;
    }
    base::Value access = jsonObject(token.body).get("access_token");
    if (!access.isString()) throw SyncHttpError(500, "server_error", "the token answer has no access_token");
    accessToken_ = access.asString();
}

// ---- Discovery

base::Task<SyncDiscovery> SyncSession::discover() {
    base::TimePoint now = base::Clock::current().now();
    if (discovery_ && now - discoveredAt_ < kDiscoveryAge) co_return *discovery_;
    Answer answer = co_await send(Call{"GET", "/"}, Auth::none);
    discovery_ = SyncDiscovery::fromAnswer(answer.status, answer.body);
    discoveredAt_ = base::Clock::current().now();
    co_return *discovery_;
}

base::Task<SyncDuration> SyncSession::pollEvery() {
    SyncDiscovery discovery = co_await discover();
    co_return (pollSeconds_ ? discovery.withPoll(*pollSeconds_) : discovery).poll();
}

std::optional<SyncDuration> SyncSession::databasePace() const {
    if (!pollSeconds_) return std::nullopt;
    return SyncDuration(*pollSeconds_ * 1000);
}

// ---- Rounds

base::Task<SyncRoundReport> SyncSession::round() { return runRound(true); }

base::Task<SyncRoundReport> SyncSession::pull() { return runRound(false); }

void SyncSession::takeReplicaNotes(SyncRoundReport& report) {
    for (std::string& note : replica_->takeNotes()) report.notes.push_back(std::move(note));
}

void SyncSession::takeDriftBound(const SyncDiscovery& discovery, SyncRoundReport& report) {
    std::int64_t skew = discovery.limit("stamp_skew_seconds");
    std::int64_t bound = skew > 0 ? skew * 1000 : HlcClock::kDefaultMaxDriftMillis;
    if (bound > HlcClock::kMaxDriftCeilingMillis) {
        // Told once per value: every pull reads the bound again.
        if (refusedSkew_ != skew)
            report.notes.push_back("the server lets stamps run " + std::to_string(skew) + " s ahead, more than the " +
                                   std::to_string(HlcClock::kMaxDriftCeilingMillis / 1000) +
                                   " s this install allows: it keeps the " +
                                   std::to_string(HlcClock::kDefaultMaxDriftMillis / 1000) + " s bound");
        refusedSkew_ = skew;
        bound = HlcClock::kDefaultMaxDriftMillis;
    }
    replica_->clock().setMaxDriftMillis(bound);
}

base::Task<SyncRoundReport> SyncSession::runRound(bool pushToo) {
    SyncRoundReport report;
    status_ = SyncStatus::syncing;
    takeReplicaNotes(report);
    try {
        co_await pullPages(report);
        if (pushToo && !replica_->pending().empty()) {
            co_await push(report, false);
            co_await pullPages(report);
        }
    } catch (const SyncOffline&) {
        status_ = SyncStatus::offline;
        co_return report;
    } catch (...) {
        status_ = SyncStatus::error;
        throw;
    }
    status_ = SyncStatus::ok;
    lastOk_ = std::chrono::system_clock::now();
    co_return report;
}

bool SyncSession::newEpoch(const base::Value& page, SyncRoundReport& report) {
    base::Value named = page.get("epoch");
    std::int64_t epoch = named.isNumber() ? named.asInt() : 1;
    if (epoch == replica_->epoch()) return false;
    if (replica_->epoch() == 0) {
        replica_->setEpoch(epoch);
        return false;
    }
    auto fresh = std::make_shared<Replica>(replica_->device(), replica_->schema(), freshFirstNumber());
    fresh->setEpoch(epoch);
    fresh->clock().setOffsetMillis(replica_->clock().offsetMillis());
    replica_ = std::move(fresh);
    report.newEpoch = true;
    return true;
}

std::optional<SyncEntry> SyncSession::read(const base::Value& item, SyncRoundReport& report) {
    std::string author = textOf(item.get("a"));
    try {
        base::Value e = item.get("e");
        if (!e.isMap()) throw SyncFormatError("entry: not an object");
        if (isSealedEntry(e)) {
            if (dataKeys_.empty()) {
                report.notes.push_back("an entry by " + author + " is sealed and this install has no data key");
                return std::nullopt;
            }
            e = openEntry(e, dataKeys_, appId_, author, database_);
        } else if (dataKey_) {
            report.notes.push_back("an entry by " + author + " is plain in a sealed database");
            return std::nullopt;
        }
        SyncEntry entry = SyncEntry::fromJson(e, author);
        if (entry.h.device != author) {
            report.notes.push_back("an entry by " + author + " is stamped by " + entry.h.device);
            return std::nullopt;
        }
        return entry;
    } catch (const std::exception& error) {
        report.notes.push_back("an entry by " + author + " is not readable: " + error.what());
        return std::nullopt;
    }
}

base::Task<void> SyncSession::pullPages(SyncRoundReport& report) {
    bool metNewEpoch = false;
    bool restored = false;
    while (true) {
        SyncDiscovery discovery = co_await discover();
        std::int64_t every = discovery.snapshotEvery();
        takeDriftBound(discovery, report);
        std::int64_t seq = replica_->seq();
        std::int64_t rest = ((seq % every) + every) % every;
        std::int64_t limit = std::min(every - rest, kPullLimit);
        Call call{"GET",
                  "/dbs/" + database_ + "/entries",
                  {{"after", std::to_string(seq)}, {"limit", std::to_string(limit)}}};
        std::optional<Answer> answer;
        bool snapshotRequired = false;
        try {
            answer = co_await authed(call);
        } catch (const SyncHttpError& error) {
            if (error.code != "snapshot_required" || restored) throw;
            snapshotRequired = true;
        }
        if (snapshotRequired) {
            co_await restoreSnapshot(report);
            restored = true;
            continue;
        }
        base::Value page = logPage(answer->body);
        if (newEpoch(page, report)) {
            if (metNewEpoch) throw SyncHttpError(500, "server_error", "the epoch keeps changing");
            metNewEpoch = true;
            continue;
        }
        base::Value poll = page.get("poll_seconds");
        pollSeconds_ = poll.isNumber() ? std::optional<std::int64_t>(poll.asInt()) : std::nullopt;
        if (base::Value at = page.get("snapshot_seq"); at.isNumber()) snapshotSeq_ = at.asInt();

        std::vector<std::pair<std::int64_t, SyncEntry>> entries;
        std::int64_t cur = replica_->seq();
        base::Value items = page.get("entries");
        if (items.isList()) {
            for (const base::Value& item : *items.asList()) {
                base::Value s = item.get("seq");
                if (!item.isMap() || !s.isInt() || s.asInt() <= cur) {
                    report.notes.push_back("the server sent an entry out of order: " + base::dumpJson(item));
                    continue;
                }
                if (auto entry = read(item, report)) {
                    entries.emplace_back(s.asInt(), std::move(*entry));
                    ++report.pulled;
                } else {
                    ++report.skipped;
                }
                cur = s.asInt();
            }
        }
        int refused = replica_->applyLogPage(entries);
        report.pulled -= refused;
        report.skipped += refused;
        takeReplicaNotes(report);
        replica_->skipLog(cur);
        co_await base::delay(std::chrono::microseconds(0));
        if (replica_->seq() > 0 && replica_->seq() % every == 0) co_await maybeSnapshot(report);
        if (!page.get("more").asBool(false) || items.size() == 0) break;
        // A page that says more follows but moves nothing on would be asked for again at once,
        // forever: the pull fails instead, and the link backs off before the next round.
        if (replica_->seq() == seq)
            throw SyncHttpError(500, "server_error",
                                "the log page after " + std::to_string(seq) +
                                    " says more entries follow but moves nothing on");
    }
}

base::Task<void> SyncSession::push(SyncRoundReport& report, bool reissued) {
    std::vector<SyncEntry> pending = replica_->pending();
    std::string id = installId();
    std::vector<base::Value> batch;
    std::int64_t batchBytes = 0;
    std::int64_t firstN = 0, lastN = 0;
    std::optional<SyncHttpError> refused;

    auto sendBatch = [&]() -> base::Task<void> {
        if (batch.empty()) co_return;
        std::string batchId = id.substr(0, 8) + "-" + std::to_string(replica_->epoch()) + "-" + std::to_string(firstN) +
                              "-" + std::to_string(lastN);
        std::string body = base::dumpJson(base::Value::map(
            {{"batch_id", batchId}, {"epoch", replica_->epoch()}, {"entries", base::Value::list(batch)}}));
        try {
            co_await authed(Call{"POST", "/dbs/" + database_ + "/entries", {}, std::move(body)});
            report.pushed += static_cast<int>(batch.size());
        } catch (const SyncHttpError& error) {
            refused = error;
        }
        batch.clear();
        batchBytes = 0;
    };

    for (const SyncEntry& entry : pending) {
        base::Value json = entry.toJson();
        if (dataKey_) json = sealEntry(json, *dataKey_, appId_, id, database_);
        auto size = static_cast<std::int64_t>(base::dumpJson(json).size());
        if (size > kEntryBytes) {
            co_await sendBatch();
            if (refused) break;
            throw SyncHttpError(413, "payload_too_large",
                                "one change is " + std::to_string(size) + " bytes, over " +
                                    std::to_string(kEntryBytes));
        }
        if (!batch.empty() &&
            (batchBytes + size > kBatchBytes || static_cast<std::int64_t>(batch.size()) >= kBatchEntries)) {
            co_await sendBatch();
            if (refused) break;
        }
        if (batch.empty()) firstN = entry.n;
        lastN = entry.n;
        batch.push_back(std::move(json));
        batchBytes += size;
    }
    if (!refused) co_await sendBatch();
    if (!refused) co_return;

    std::optional<std::string> reason = refused->reason();
    if (reason == "stale_epoch") co_return;
    if ((reason == "stale_entry" || reason == "stamp_ahead") && !reissued) {
        base::Value lastKnown = refused->error.get("last_n");
        replica_->reissuePending(lastKnown.isNumber() ? std::optional<std::int64_t>(lastKnown.asInt()) : std::nullopt);
        co_await push(report, true);
        co_return;
    }
    throw *refused;
}

base::Task<void> SyncSession::restoreSnapshot(SyncRoundReport& report) {
    if (dataKey_) throw SyncHttpError(500, "server_error", "a snapshot of a sealed database");
    SyncDiscovery discovery = co_await discover();
    Call call{"GET", "/dbs/" + database_ + "/snapshot"};
    call.limit = discovery.limit("snapshot_bytes");
    Answer answer = co_await authed(call);
    std::int64_t headerSeq = -1;
    if (auto header = answer.headers.get("ryx-sync-seq")) {
        try {
            std::size_t used = 0;
            std::int64_t value = std::stoll(*header, &used);
            if (used == header->size()) headerSeq = value;
        } catch (const std::exception&) {}
    }
    base::Value snapshot = jsonObject(answer.body);
    base::Value bodySeq = snapshot.get("seq");
    if (!bodySeq.isNumber() || bodySeq.asInt() != headerSeq)
        throw SyncHttpError(500, "server_error",
                            "the snapshot says seq " + textOf(bodySeq) + ", the server " + std::to_string(headerSeq));
    if (headerSeq < replica_->seq())
        throw SyncHttpError(500, "server_error",
                            "the snapshot (seq " + std::to_string(headerSeq) + ") is behind this copy (seq " +
                                std::to_string(replica_->seq()) + ")");
    HlcClock& clock = replica_->clock();
    Hlc limit{clock.deviceMillis() + clock.offsetMillis() + clock.maxDriftMillis(), 0, ""};
    try {
        replica_->restore(snapshot, limit);
    } catch (const std::exception& error) {
        throw SyncHttpError(500, "server_error", std::string("the snapshot is not readable: ") + error.what());
    }
    report.restored = true;
}

base::Task<void> SyncSession::maybeSnapshot(SyncRoundReport& report) {
    std::int64_t seq = replica_->seq();
    if (dataKey_ || snapshotSeq_ >= seq) co_return;
    SyncDiscovery discovery = co_await discover();
    if (!discovery.features.count("client_snapshots")) co_return;
    Call call{"PUT",
              "/dbs/" + database_ + "/snapshot",
              {{"seq", std::to_string(seq)}, {"epoch", std::to_string(replica_->epoch())}},
              sortedJson(replica_->snapshot())};
    try {
        co_await authed(call);
    } catch (const SyncHttpError& error) {
        if (error.code != "conflict")
            report.notes.push_back(std::string("a snapshot offer was refused: ") + error.what());
    } catch (const std::exception& error) {
        report.notes.push_back(std::string("a snapshot offer failed: ") + error.what());
    }
}

base::Task<SyncRoundReport> SyncSession::erase() {
    Call call{
        "POST", "/dbs/" + database_ + "/erase", {}, base::dumpJson(base::Value::map({{"epoch", replica_->epoch()}}))};
    try {
        co_await authed(call);
    } catch (const SyncHttpError& error) {
        if (error.reason() != "stale_epoch") throw;
    }
    co_return co_await round();
}

// ---- Live notices

std::shared_ptr<SyncEvents> SyncSession::listen(OnEvent onEvent, std::function<void()> onOpen,
                                                std::function<void()> onUnsupported) {
    auto events = std::make_shared<SyncEvents>();
    base::spawn(listenLoop(shared_from_this(), events, std::move(onEvent), std::move(onOpen), std::move(onUnsupported)),
                "RYX Sync live notices");
    return events;
}

base::Task<void> SyncSession::listenLoop(std::shared_ptr<SyncSession> self, std::shared_ptr<SyncEvents> events,
                                         OnEvent onEvent, std::function<void()> onOpen,
                                         std::function<void()> onUnsupported) {
    base::Duration wait = kFirstWait;
    while (!events->stopped_) {
        bool failed = false;
        try {
            SyncDiscovery discovery = co_await self->discover();
            if (!discovery.events()) {
                if (!events->stopped_ && onUnsupported) onUnsupported();
                co_return;
            }
            if (events->stopped_) co_return;
            bool signedInNow = false;
            if (!self->accessToken_) {
                co_await self->signIn();
                signedInNow = true;
            }
            base::HttpRequest request;
            request.url = self->url(Call{"GET", "/dbs/" + self->database_ + "/events"});
            request.timeoutMs = 0;
            request.headers.add("Ryx-Sync-Version", "2");
            if (self->accessToken_) request.headers.add("Authorization", "Bearer " + *self->accessToken_);
            base::HttpCancel cancel;
            request.cancel = cancel;
            events->stream_ = cancel;
            auto reader =
                std::make_shared<SyncEventReader>([events, onEvent](const std::string& name, const base::Value& data) {
                    if (!events->stopped_ && onEvent) onEvent(name, data);
                });
            auto openedAt = std::make_shared<std::optional<base::TimePoint>>();
            request.onHead = [events, onOpen, openedAt](const base::HttpResponse& head) {
                if (head.status != 200) return;
                events->live_ = true;
                *openedAt = base::Clock::current().now();
                if (!events->stopped_ && onOpen) onOpen();
            };
            auto status = std::make_shared<int>(0);
            request.onChunk = [reader, status, openedAt](std::string_view chunk) {
                if (openedAt->has_value()) reader->feed(chunk);
            };
            base::HttpResponse response;
            std::optional<std::string> streamFailure;
            try {
                response = co_await base::fetch(std::move(request));
            } catch (const std::exception& error) {
                streamFailure = error.what();
            }
            events->live_ = false;
            events->stream_.reset();
            if (events->stopped_) co_return;
            bool opened = openedAt->has_value();
            if (opened) reader->finish();
            if (!opened && !streamFailure) {
                if (response.status == 404 || response.status == 405 || response.status == 501) {
                    if (!events->stopped_ && onUnsupported) onUnsupported();
                    co_return;
                }
                if (response.status == 401) {
                    self->accessToken_.reset();
                    // Refused right after a new sign-in: wait the back-off instead of asking again at once.
                    if (!signedInNow) continue;
                    throw SyncHttpError(401, "server_error", "events");
                }
                throw SyncHttpError(response.status, "server_error", "events");
            }
            if (!opened) throw SyncOffline(*streamFailure);
            if (base::Clock::current().now() - **openedAt < kShortestStream)
                throw SyncOffline("the stream ended at once");
            wait = kFirstWait;
            continue;
        } catch (const std::exception&) {
            failed = true;
        }
        if (!failed) continue;
        events->live_ = false;
        if (events->stopped_) co_return;
        double r = self->jitter ? self->jitter() : 0.5;
        auto pause = std::chrono::duration_cast<base::Duration>(wait * (0.8 + 0.4 * r));
        {
            base::Completer<void> woke;
            events->wake_ = [woke] { woke.complete(); };
            events->sleep_ = base::Timer::once(pause, [woke] { woke.complete(); });
            co_await woke.task();
            events->wake_ = {};
        }
        wait = std::min<base::Duration>(wait * 2, kLongestWait);
    }
}

} // namespace ryx_sync
