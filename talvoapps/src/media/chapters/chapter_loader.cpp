/*
 * Finds the chapters for a media source in inline text, a separate chapter file or the media
 * itself, and keeps the results in a bounded cache. A load first looks for its key; a miss decides
 * a plan, stores a shared load and starts it, and later callers with that key wait on the same
 * one. File and media references pass through one resolver, which applies the confinement rule and
 * sorts them into web address, file or asset before anything is opened. Errors end in a warning
 * and an empty list, and the failed entry is removed so that a later call tries again.
 */
#include "talvoapps/src/media/chapters/chapter_loader.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/media/chapters/chapter_formats.h"
#include "talvoapps/src/media/chapters/chapter_text.h"
#include "talvoapps/src/media/shared_load.h"

#include "base/ascii.h"
#include "base/http.h"
#include "base/log.h"
#include "base/lru_cache.h"

namespace talvoapps {

namespace {

using ChapterLoad = SharedLoad<ChapterList>;

struct ChapterCache {
    // Running loads sit here beside finished ones, which is how a second caller joins a load still
    // under way.
    base::LruCache<std::string, std::shared_ptr<ChapterLoad>> loads{ChapterLoader::kCacheSize};
    int uncached = 0;
};

ChapterCache& chapterCache() {
    static ChapterCache cache;
    // Being static, this registers the reset once, on first use. The reset replaces the whole
    // cache, so the entries and the counter go together.
    static const std::uint64_t joined = base::ResettableState::join("ChapterLoader", [] { cache = {}; });
    (void)joined;
    return cache;
}

/// What one uncached load reads, decided when it is asked for.
struct ChapterPlan {
    enum class Kind { none, inlineText, textFile, media, refused } kind = Kind::none;
    std::string text;             // the inline chapters
    std::optional<MediaWhere> at; // the chapter file or the media
    std::string refused;          // the reference that was refused
};

ChapterPlan planFor(const std::string& src, const std::string& chapters) {
    ChapterPlan plan;
    // Given chapters take precedence over the media. If their reference is refused, the plan is
    // refused too, with no fallback to chapters embedded in src.
    if (!chapters.empty()) {
        if (ChapterText::isInline(chapters)) {
            plan.kind = ChapterPlan::Kind::inlineText;
            plan.text = chapters;
            return plan;
        }
        plan.at = ChapterLoader::where(chapters);
        plan.kind = plan.at ? ChapterPlan::Kind::textFile : ChapterPlan::Kind::refused;
        plan.refused = chapters;
        return plan;
    }
    if (base::trimAscii(src).empty()) return plan;
    plan.at = ChapterLoader::where(src);
    plan.kind = plan.at ? ChapterPlan::Kind::media : ChapterPlan::Kind::refused;
    plan.refused = src;
    return plan;
}

base::Task<ChapterList> readMedia(MediaWhere at) {
    // Opening stays outside the try because a failed open leaves nothing to close.
    std::unique_ptr<ByteSource> source = co_await ChapterLoader::open(std::move(at));
    std::optional<ChapterList> list;
    std::string failure;
    try {
        list = co_await ChapterFormats::read(*source);
    } catch (const std::exception& error) {
        // The message is carried out of the handler because co_await isn't allowed inside one and
        // the source must be closed first. The error is then thrown again as a plain
        // base::Exception: the text survives, the type doesn't.
        failure = error.what();
    }
    co_await source->close();
    if (!list) throw base::Exception(failure);
    co_return std::move(*list);
}

base::Task<ChapterList> uncachedLoad(ChapterPlan plan) {
    switch (plan.kind) {
    case ChapterPlan::Kind::none: co_return ChapterList::empty();
    case ChapterPlan::Kind::refused:
        throw base::Exception(plan.refused + " is not reachable from a document loaded from the network");
    case ChapterPlan::Kind::inlineText: co_return ChapterText::inlineList(plan.text);
    case ChapterPlan::Kind::textFile: {
        // Reading the location without a check relies on planFor, which picks the textFile and
        // media kinds only when there is one.
        MediaText text = co_await ChapterLoader::readText(*plan.at);
        co_return ChapterText::file(text.text, text.base);
    }
    case ChapterPlan::Kind::media: break;
    }
    co_return co_await readMedia(*plan.at);
}

/// The load with its failure step: the key leaves the cache, the failure is reported, and the
/// load yields the empty list.
base::Task<ChapterList> guardedLoad(std::string key, std::string shown, ChapterPlan plan, const ChapterLoad* self) {
    std::string failure;
    try {
        ChapterList list = co_await uncachedLoad(std::move(plan));
        co_return list;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    ChapterCache& cache = chapterCache();
    // By now the key may have been evicted, reset or taken by a newer load, so the entry is erased
    // only if it is still this one. The raw pointer is only compared, never followed.
    if (const std::shared_ptr<ChapterLoad>* cached = cache.loads.peek(key); cached && cached->get() == self)
        cache.loads.erase(key);
    RyxWarnings::warn("media", "No chapters from " + shown + ": " + failure);
    base::logLine("[chapters] " + shown + ": " + failure);
    co_return ChapterList::empty();
}

// Taking the pointer by value keeps the load alive while a caller waits, even if the cache drops
// its entry meanwhile.
base::Task<ChapterList> awaitLoad(std::shared_ptr<ChapterLoad> load) { co_return co_await load->wait(); }

/// A web address may be fetched; what else is allowed depends on the document.
bool isWebAddress(std::string_view location) {
    return base::startsWithIgnoringAsciiCase(location, "http://") ||
           base::startsWithIgnoringAsciiCase(location, "https://");
}

} // namespace

base::Hook<ChapterLoader::Confinement>& ChapterLoader::confinement() {
    // Until it is replaced, the hook lets each reference through unchanged and treats the document
    // as local.
    static base::Hook<Confinement> hook(
        "ChapterLoader::confinement",
        Confinement{.confine = [](std::string_view reference) { return std::optional<std::string>(reference); },
                    .remote = [] { return false; }});
    return hook;
}

bool ChapterLoader::isOff(const std::optional<std::string>& chapters) {
    // An unset value isn't "off", and neither is an empty one; " OFF " is, since blanks and case
    // are ignored.
    if (!chapters) return false;
    const std::string word = base::toLowerAscii(base::trimAscii(*chapters));
    return word == "none" || word == "false" || word == "off" || word == "no";
}

std::optional<MediaWhere> ChapterLoader::where(std::string_view reference) {
    const Confinement& rule = confinement().get();
    // A rule without a remote function counts as local, and one without a confine function passes
    // the reference on as it stands.
    const bool remote = rule.remote && rule.remote();
    std::optional<std::string> confined =
        rule.confine ? rule.confine(base::trimAscii(reference)) : std::optional<std::string>(reference);
    if (!confined || confined->empty()) return std::nullopt;
    const RyxMediaSource resolved = NetworkManager::resolveMediaSrc(*confined);
    MediaWhere at;
    if (resolved.isNetwork) {
        if (!isWebAddress(resolved.path)) return std::nullopt; // blob: holds nothing to range-read
        at.kind = MediaWhere::Kind::url;
    } else if (resolved.path.starts_with('/')) {
        at.kind = MediaWhere::Kind::file;
    } else {
        // Whatever is neither a network address nor an absolute path is taken as an asset name.
        at.kind = MediaWhere::Kind::asset;
    }
    at.location = resolved.path;
    // A document from the network never reaches this computer's files or the app's assets.
    if (remote && at.kind != MediaWhere::Kind::url) return std::nullopt;
    return at;
}

base::Task<std::unique_ptr<ByteSource>> ChapterLoader::open(MediaWhere at) {
    switch (at.kind) {
    case MediaWhere::Kind::file: co_return openFileSource(at.location);
    case MediaWhere::Kind::url: co_return std::make_unique<HttpSource>(at.location);
    case MediaWhere::Kind::asset: break;
    }
    const auto& read = NetworkManager::services()->readAsset;
    // The asset reader may be unset, and then no asset can be opened. An asset is read whole into
    // memory, so the chunk cache and its fetch limit don't apply to it.
    if (!read) throw base::Exception("no asset " + at.location);
    base::Result<std::string> bytes = read(at.location);
    if (!bytes) throw base::Exception(bytes.error().message);
    co_return std::make_unique<MemorySource>(std::move(bytes).value());
}

base::Task<MediaText> ChapterLoader::readText(MediaWhere at) {
    MediaText out;
    if (at.kind == MediaWhere::Kind::file) {
        std::unique_ptr<FileSource> file = openFileSource(at.location);
        std::optional<std::string> bytes;
        std::string failure;
        bool limit = false;
        try {
            // The whole file is asked for in one read. One over 4 MiB needs at least 65 chunks, so
            // the source refuses it before reading a byte.
            bytes = co_await file->read(0, file->length().value_or(0));
        } catch (const ChapterReadLimit&) {
            limit = true;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        co_await file->close();
        // The limit has its own flag so that its type survives the close; other errors keep only
        // their message.
        if (limit) throw ChapterReadLimit();
        if (!bytes) throw base::Exception(failure);
        out.text = chapter_bytes::utf8(*bytes);
        co_return out;
    }
    if (at.kind == MediaWhere::Kind::asset) {
        const auto& read = NetworkManager::services()->readAsset;
        if (!read) throw base::Exception("no asset " + at.location);
        base::Result<std::string> bytes = read(at.location);
        if (!bytes) throw base::Exception(bytes.error().message);
        // The asset is already in memory, so this check doesn't save the read; it holds assets to
        // the same 4 MiB as files and web text.
        if (static_cast<std::int64_t>(bytes.value().size()) > ChapterReadLimit::kLimit) throw ChapterReadLimit();
        out.text = chapter_bytes::utf8(bytes.value());
        co_return out;
    }
    auto body = std::make_shared<std::string>();
    auto overLimit = std::make_shared<bool>(false);
    base::HttpCancel cancel;
    base::HttpRequest request;
    request.url = at.location;
    request.timeoutMs = kTimeoutMs;
    request.cancel = cancel;
    request.onChunk = [body, overLimit, cancel](std::string_view chunk) {
        if (*overLimit) return;
        body->append(chunk);
        // Exactly 4 MiB still passes. The chunk that crosses the limit is appended whole before
        // the request is cancelled, and later ones are ignored.
        if (static_cast<std::int64_t>(body->size()) > ChapterReadLimit::kLimit) {
            *overLimit = true;
            cancel.cancel();
        }
    };
    std::optional<base::HttpResponse> response;
    std::string failure;
    try {
        base::Task<base::HttpResponse> sending = base::fetch(std::move(request));
        response = co_await std::move(sending);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Tested first because cancelling can itself make the request fail, and that message would
    // hide the real reason.
    if (*overLimit) throw ChapterReadLimit();
    if (!response) throw base::Exception(failure);
    if (response->status != 200) throw base::Exception("HTTP " + std::to_string(response->status));
    out.text = chapter_bytes::utf8(*body);
    // Only text from the web gets a base address; for files and assets it keeps its default.
    out.base = at.location;
    co_return out;
}

base::Task<ChapterList> ChapterLoader::load(std::string src, std::optional<std::string> chapters) {
    const std::string trimmed(base::trimAscii(chapters.value_or("")));
    // Only the chapters part is trimmed. "a.txt" and " a.txt " share an entry for the same src,
    // while a src with extra blanks gets its own.
    const std::string key = trimmed + "|" + src;
    ChapterCache& cache = chapterCache();
    // This is a plain function, not a coroutine, so the lookup, the insert and the start all
    // happen during the call. Two calls in a row with the same key therefore share one load.
    if (std::shared_ptr<ChapterLoad>* found = cache.loads.find(key)) return awaitLoad(*found);
    const std::string shown = trimmed.empty() ? src : "chapters=\"" + trimmed + "\"";
    ++cache.uncached;
    auto load = std::make_shared<ChapterLoad>();
    // Kept before it starts, so that a load failing at once takes itself out again.
    cache.loads.insert(key, load);
    load->run(guardedLoad(key, shown, planFor(src, trimmed), load.get()), "chapter load");
    return awaitLoad(load);
}

// Counts the loads started since the last reset, failed ones included; calls answered from the
// cache don't add to it.
int ChapterLoader::uncachedLoads() { return chapterCache().uncached; }

} // namespace talvoapps
