/*
 * Turns a `cues` value into a cue list that all users of the same value share. `CueLoader::load`
 * trims the value to a key and joins the cached load, or starts a new one through `guardedCues`,
 * which calls `uncachedCues` and turns an exception into a warning and the empty set. Callers
 * therefore wait for a list and needn't handle a failed read or parse themselves.
 */
#include "talvoapps/src/media/cues/cue_loader.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/media/chapters/chapter_loader.h"
#include "talvoapps/src/media/shared_load.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/lru_cache.h"
#include "base/utf16.h"

namespace talvoapps {

namespace {

using CueList = CueSetPtr;
using CueLoad = SharedLoad<CueSetPtr>;

base::LruCache<std::string, std::shared_ptr<CueLoad>>& cueCache() {
    static base::LruCache<std::string, std::shared_ptr<CueLoad>> cache(CueLoader::kCacheSize);
    // A static, so the cache registers for resets just once.
    static const std::uint64_t joined = base::ResettableState::join("CueLoader", [] { cache.clear(); });
    (void)joined;
    return cache;
}

/// The key as a warning shows it: its first 80 characters and "…" when longer.
std::string shownCueSource(const std::string& key) {
    if (base::utf16Length(key) <= 80) return key;
    std::string out;
    std::size_t at = 0;
    // Moves at least one byte each time, so malformed UTF-8 can't stall it, and cuts only between
    // decoded characters.
    for (int n = 0; n < 80 && at < key.size(); ++n) at += std::max<std::size_t>(base::decodeUtf8(key, at).length, 1);
    return key.substr(0, at) + "…";
}

base::Task<CueList> uncachedCues(std::string key, std::optional<MediaWhere> at) {
    if (CueText::isInline(key)) co_return CueSet::of(orderCues(CueText::parse(key)));
    if (!at) throw base::Exception(key + " is not reachable from a document loaded from the network");
    MediaText text = co_await ChapterLoader::readText(*at);
    co_return CueSet::of(orderCues(CueText::parse(text.text)));
}

// `self` is only compared, never followed; it tells this load apart from another under the same
// key.
base::Task<CueList> guardedCues(std::string key, std::optional<MediaWhere> at, const CueLoad* self) {
    std::string failure;
    try {
        CueList cues = co_await uncachedCues(key, std::move(at));
        co_return cues;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    auto& cache = cueCache();
    // The entry may have been evicted and replaced while this load ran, so it is removed only if
    // it is still this one.
    if (const std::shared_ptr<CueLoad>* cached = cache.peek(key); cached && cached->get() == self) cache.erase(key);
    const std::string shown = shownCueSource(key);
    RyxWarnings::warn("media", "No cues from cues=\"" + shown + "\": " + failure);
    base::logLine("[cues] " + shown + ": " + failure);
    co_return CueSet::none();
}

// Holding the pointer in the coroutine keeps the load alive even when the cache drops it during
// the wait.
base::Task<CueList> awaitCues(std::shared_ptr<CueLoad> load) { co_return co_await load->wait(); }

} // namespace

bool CueLoader::isOff(const std::optional<std::string>& cues) {
    if (!cues) return true;
    const std::string word = base::toLowerAscii(base::trimAscii(*cues));
    return word.empty() || word == "none" || word == "false" || word == "off" || word == "no";
}

CueSetPtr CueSet::of(std::vector<MediaCue> cues) {
    auto set = std::make_shared<CueSet>();
    base::ValueList maps;
    maps.reserve(cues.size());
    for (const MediaCue& cue : cues) {
        set->hasWords = set->hasWords || !cue.words.empty();
        maps.push_back(cue.toMap());
    }
    // The maps are built from `cues` before the list is moved into the set.
    set->maps = base::Value::list(std::move(maps));
    set->cues = std::move(cues);
    return set;
}

const CueSetPtr& CueSet::none() {
    static const CueSetPtr empty = of({});
    return empty;
}

base::Task<CueSetPtr> CueLoader::load(std::string cues) {
    const std::string key(base::trimAscii(cues));
    auto& cache = cueCache();
    if (std::shared_ptr<CueLoad>* found = cache.find(key)) return awaitCues(*found);
    std::optional<MediaWhere> at;
    if (!CueText::isInline(key)) at = ChapterLoader::where(key);
    auto load = std::make_shared<CueLoad>();
    // Inserted before it runs, so that a load that fails at once finds its own entry to remove
    // instead of being cached afterwards.
    cache.insert(key, load);
    load->run(guardedCues(key, std::move(at), load.get()), "cue load");
    return awaitCues(load);
}

} // namespace talvoapps
