#include "talvo_core/src/store/listings/listing_plan.h"

#include "base/files.h"
#include "base/log.h"
#include "base/utf16.h"

#include <algorithm>
#include <exception>

namespace talvo_core {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kShortestCut = 57;
constexpr std::size_t kLongestWhole = 60;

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

FileDigests::FileDigests(std::vector<std::string> files, DigestOf digestOf) : work_(std::make_shared<Work>()) {
    work_->files = std::move(files);
    work_->digestOf = digestOf;
    work_->out.resize(work_->files.size());
    const std::size_t threads = std::min(work_->files.size(), kMostThreads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([work = work_] {
            for (std::size_t at = work->next++; at < work->files.size() && !work->stop; at = work->next++) {
                base::Result<std::string> bytes = base::readFile(work->files[at]);
                if (!bytes.ok()) continue;
                FileDigest& digest = work->out[at];
                digest.read = true;
                digest.png = bytes->starts_with(kPngSignature);
                digest.hex = work->digestOf(*bytes);
            }
        });
}

FileDigests::~FileDigests() {
    work_->stop = true;
    join();
}

void FileDigests::join() {
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

const std::vector<FileDigest>& FileDigests::results() {
    join();
    return work_->out;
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
