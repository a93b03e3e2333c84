#include "talvo_core/src/store/listings/listing_plan.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/log.h"
#include "base/processors.h"
#include "base/utf16.h"

#include <algorithm>
#include <exception>

namespace talvo_core {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kShortestCut = 57;
constexpr std::size_t kLongestWhole = 60;

// Hashes one picture file on a worker: whether it was read, whether it is a PNG, and its digest.
class DigestHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        base::Result<std::string> bytes = base::readFile(message.get("path").asString());
        if (!bytes.ok()) return base::Value::map({{"read", false}, {"png", false}, {"hex", ""}});
        const std::string hex =
            message.get("kind").asString() == "md5" ? base::md5Checksum(*bytes) : base::sha256Hex(*bytes);
        return base::Value::map({{"read", true}, {"png", bytes->starts_with(kPngSignature)}, {"hex", hex}});
    }
    bool freshReplies() const override { return true; }
};

base::Value textsJson(const std::vector<std::string>& texts) {
    const base::Value list = base::Value::list();
    for (const std::string& text : texts) list.push(text);
    return list;
}

} // namespace

std::string ListingChange::shortText(const std::optional<std::string>& text) {
    std::string flat = text.value_or("");
    for (char& c : flat)
        if (c == '\n') c = ' ';
    if (StoreListing::count(flat) <= kLongestWhole) return flat;
    std::size_t at = 0;
    for (std::size_t points = 0; points < kShortestCut && at < flat.size(); ++points)
        at += std::max<std::size_t>(1, base::decodeUtf8(flat, at).length);
    return flat.substr(0, at) + "...";
}

std::string ListingChange::toString() const {
    std::string line = locale ? *locale + " " : std::string();
    line += what + ": ";
    if (detail) return line + *detail;
    return line + "\"" + shortText(from) + "\" → \"" + shortText(to) + "\"";
}

base::Value ListingChange::toJson() const {
    const base::Value json = base::Value::map({{"what", what}});
    if (locale) json.set("locale", *locale);
    if (from) json.set("from", *from);
    if (to) json.set("to", *to);
    if (detail) json.set("detail", *detail);
    return json;
}

base::Value ListingPlan::toJson() const {
    const base::Value json = base::Value::map({{"store", store}, {"blocked", textsJson(blocked)}});
    if (!notes.empty()) json.set("notes", textsJson(notes));
    const base::Value list = base::Value::list();
    for (const ListingChange& change : changes) list.push(change.toJson());
    json.set("changes", list);
    return json;
}

struct FileDigests::Progress {
    std::vector<FileDigest> out;
    std::size_t left = 0;
    base::Completer<> done;
};

FileDigests::FileDigests(std::vector<std::string> files, Kind kind) : progress_(std::make_shared<Progress>()) {
    progress_->out.resize(files.size());
    progress_->left = files.size();
    if (files.empty()) {
        progress_->done.complete();
        return;
    }
    const std::size_t usable = static_cast<std::size_t>(std::max(1, base::usableProcessors()));
    const std::size_t count = std::min({files.size(), kMostWorkers, usable});
    for (std::size_t i = 0; i < count; ++i)
        workers_.push_back(base::Worker::start("ListingDigests", [] { return std::make_unique<DigestHandler>(); }));
    const char* kindName = kind == Kind::md5 ? "md5" : "sha256";
    for (std::size_t at = 0; at < files.size(); ++at) {
        const base::Value message = base::Value::map({{"path", files[at]}, {"kind", kindName}});
        std::shared_ptr<Progress> progress = progress_;
        workers_[at % count]->request(message, [progress, at](base::Result<base::Value> reply) {
            if (reply.ok()) {
                FileDigest& digest = progress->out[at];
                digest.read = reply->get("read").asBool();
                digest.png = reply->get("png").asBool();
                digest.hex = reply->get("hex").asString();
            }
            if (--progress->left == 0) progress->done.complete();
        });
    }
}

FileDigests::~FileDigests() {
    // The files not yet begun are dropped; each worker ends after the file it is on.
    for (const std::unique_ptr<base::Worker>& worker : workers_) worker->stopWithoutWaiting();
}

base::Task<std::vector<FileDigest>> FileDigests::results() {
    if (!progress_->done.isCompleted()) {
        base::Task<void> waiting = progress_->done.task();
        co_await std::move(waiting);
    }
    co_return progress_->out;
}

ListingUploader::~ListingUploader() = default;

base::Task<ListingResult> ListingUploader::apply(ListingPlan plan) { co_return co_await applySteps(std::move(plan)); }

base::Task<void> ListingUploader::finish() { co_return; }

base::Task<void> ListingUploader::abandon() { co_return; }

base::Task<ListingResult> ListingUploader::applySteps(ListingPlan plan) {
    ListingResult result;
    if (!plan.blocked.empty()) {
        result.message = plan.blocked.front();
        co_return result;
    }
    std::optional<std::string> failure;
    try {
        for (const ListingStep& step : plan.steps) {
            co_await step();
            ++result.done;
        }
        co_await finish();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure) {
        result.ok = true;
        co_return result;
    }
    try {
        co_await abandon();
    } catch (const std::exception& error) {
        base::log("Store", std::string("Discarding what the listing began failed: ") + error.what());
    }
    result.message = std::move(failure);
    co_return result;
}

} // namespace talvo_core
