/*
 * Turns playing positions into the current chapter, cue and word by looking them up among
 * ascending start times. Both trackers take the same path: create registers the readings, start
 * launches one load, finishLoad stores and publishes its result, and later positions go through
 * timedIndexAt to an index from 1 that decides whether readings and events change. The pointer
 * load_ is both the started flag and the identity of the current load, so resetting it permits a
 * new start and makes a pending finishLoad drop its result. Positions are recorded even before a
 * load ends, so the item in effect is found once data arrives.
 */
#include "talvoapps/src/media/media_trackers.h"

#include "talvoapps/src/media/chapters/chapter_loader.h"
#include "talvoapps/src/media/cues/cue_loader.h"

#include "base/ascii.h"

#include <cmath>
#include <cstdlib>

namespace talvoapps {

namespace {

// The creator is a function-local static, so the reference returned here stays valid after the
// call and both trackers share one function object.
const MediaStateRegistry::Create& demandReading() {
    static const MediaStateRegistry::Create create = [](const base::Value& initial) -> RyxVariablePtr {
        return std::make_shared<DemandNotifier>(initial);
    };
    return create;
}

std::shared_ptr<DemandNotifier> registerDemand(const std::string& id, std::string_view name, base::Value initial,
                                               const void* owner) {
    RyxVariablePtr reading = MediaStateRegistry::registerReading(id, name, std::move(initial), demandReading(), owner);
    // The cast is unchecked at run time: it relies on the reading having been made by the creator
    // passed above, which builds a DemandNotifier.
    return std::static_pointer_cast<DemandNotifier>(reading);
}

// Index 0 stands for no current item, since real items count from 1.
base::Value noChapter() { return base::Value::map({{"index", 0}, {"title", ""}}); }
base::Value noCue() { return base::Value::map({{"index", 0}, {"id", ""}, {"text", ""}, {"speaking", false}}); }
// Unlike the map that apply publishes for a real word, this one carries no start or end.
base::Value noWord() { return base::Value::map({{"index", 0}, {"text", ""}}); }

// The dot after the event name matters in the prefix test: for "chapter", "@on.chapter.x" matches
// while "@on.chapters" does not. The "action-" form must match as a whole.
bool namesHandler(const std::vector<std::string>& names, std::string_view event) {
    const std::string action = "action-" + std::string(event);
    const std::string on = "@on." + std::string(event);
    for (const std::string& name : names)
        if (name == action || name == on || name.starts_with(on + ".")) return true;
    return false;
}

/// The target of a "chapter" or "cue" command over `count` items, none when it names nothing.
std::optional<std::int64_t> commandTarget(const std::optional<std::string>& argument, std::size_t current,
                                          std::size_t count, double position,
                                          base::FunctionRef<double(std::size_t)> startOf) {
    // An absent argument becomes "next", but one made only of blanks trims to an empty word and
    // names nothing. Case is ignored.
    const std::string word = base::toLowerAscii(base::trimAscii(argument.value_or("next")));
    const auto index = static_cast<std::int64_t>(current);
    // On the last item this gives count + 1, which both callers reject, so "next" does nothing
    // there.
    if (word == "next") return index + 1;
    if (word == "prev" || word == "previous") {
        if (current < 1) return std::nullopt;
        // More than 3 s into an item, going back restarts it. With item 2 starting at 60, position
        // 64 gives 2 and position 62 gives 1. Early in item 1 the result is 0, which the callers
        // reject.
        return position - startOf(current - 1) > 3 ? index : index - 1;
    }
    if (word == "first") return 1;
    if (word == "last") return static_cast<std::int64_t>(count);
    if (word.empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(word.c_str(), &end);
    // The whole word must be a number, so "3x" names nothing. strtod also accepts "inf" and "nan",
    // which isfinite turns away, and the 1e15 bound keeps the cast to a 64-bit integer in range.
    if (end != word.c_str() + word.size() || !std::isfinite(number) || std::fabs(number) > 1e15) return std::nullopt;
    // Halves round away from zero, so "2.5" selects item 3. Whether the item exists is left to the
    // callers.
    return static_cast<std::int64_t>(std::round(number));
}

base::Task<ChapterList> noChapters() { co_return ChapterList::empty(); }
base::Task<CueSetPtr> noCues() { co_return CueSet::none(); }

// For example, 12.3456789 becomes 12.345679.
double toMicrosecond(double seconds) { return std::round(seconds * 1e6) / 1e6; }

} // namespace

std::size_t timedIndexAt(std::size_t count, base::FunctionRef<double(std::size_t)> startOf, std::size_t hint,
                         double position, double slack) {
    if (count == 0) return 0;
    const double x = position + slack;
    // In normal playback the position stays in the hinted item or enters the next, so two or three
    // comparisons settle it. With starts 0, 10, 20, hint 1 and position 9.96, x is 10.01 and the
    // answer is 2. A jump backwards or further ahead falls through to the search.
    if (hint >= 1 && hint <= count && startOf(hint - 1) <= x) {
        if (hint == count || startOf(hint) > x) return hint;
        if (hint + 1 == count || startOf(hint + 1) > x) return hint + 1;
    } else if (hint == 0 && startOf(0) > x) {
        return 0;
    }
    // Starts below lo are at most x and those from hi on are greater, so lo ends as the count of
    // starts at or before x. Among equal starts the last one wins.
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (startOf(mid) > x) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

const std::vector<MediaChapter>& ChapterListResult::chapters() {
    // The list is recomputed only when the duration differs from the one it was made for.
    // Recomputing replaces the vector, so references from an earlier call then no longer hold.
    if (!computed_ || computedFor_ != duration_) {
        computed_ = list_.published(duration_);
        computedFor_ = duration_;
    }
    return *computed_;
}

// ---- Chapters

std::shared_ptr<MediaChapters> MediaChapters::create(std::optional<std::string> chapters, bool hasHandler,
                                                     MediaTrackerHooks hooks, std::string id, const void* owner,
                                                     std::string src) {
    std::shared_ptr<MediaChapters> tracker(new MediaChapters());
    tracker->id_ = std::move(id);
    tracker->owner_ = owner;
    tracker->chapters_ = std::move(chapters);
    tracker->hooks_ = std::move(hooks);
    tracker->src_ = std::move(src);
    tracker->eager_ = hasHandler;
    tracker->list_ = registerDemand(tracker->id_, "chapters", base::Value::list(), owner);
    tracker->current_ = registerDemand(tracker->id_, "chapter", noChapter(), owner);
    // The callbacks hold the tracker weakly because the tracker owns these readings; a shared
    // pointer here would form a cycle and neither would be freed.
    std::weak_ptr<MediaChapters> weak = tracker;
    for (const auto& reading : {tracker->list_, tracker->current_})
        reading->setOnDemand(
            [weak] {
                if (auto self = weak.lock()) self->start();
            },
            tracker.get());
    // Listeners may already be attached at this point, so they are checked for directly as well as
    // through the callback.
    if (tracker->eager_ || tracker->list_->hasListeners() || tracker->current_->hasListeners()) tracker->start();
    return tracker;
}

bool MediaChapters::hasHandler(const std::vector<std::string>& attributeNames) {
    return namesHandler(attributeNames, "chapter");
}

void MediaChapters::start() {
    // Repeated demands, from several listeners or commands, share the one load. After an off load
    // this also holds, since load_ stays set.
    if (disposed_ || load_) return;
    load_ = std::make_shared<SharedLoad<ChapterList>>();
    if (ChapterLoader::isOff(chapters_)) {
        // Off: a finished load that never brings chapters.
        load_->run(noChapters(), "chapters off");
        return;
    }
    load_->run(ChapterLoader::load(src_, chapters_), "chapters");
    // The load and source travel with the task so that finishLoad can tell whether they are still
    // the current ones when it resumes.
    base::spawn(finishLoad(weak_from_this(), load_, src_), "chapters loaded");
}

base::Task<void> MediaChapters::finishLoad(std::weak_ptr<MediaChapters> weak,
                                           std::shared_ptr<SharedLoad<ChapterList>> load, std::string src) {
    ChapterList list = co_await load->wait();
    std::shared_ptr<MediaChapters> self = weak.lock();
    // While the task waited, the tracker may have been destroyed, disposed or given another
    // source. Only the load that is still current may store its list.
    if (!self || self->disposed_ || self->load_ != load || self->src_ != src) co_return;
    self->result_.emplace(std::move(list));
    self->publish();
    // The chapter is looked up at the last recorded position and set directly, not through move,
    // so finishing a load fires no "chapter" event.
    self->index_ = self->at(self->position_);
    self->current_->setValue(self->mapOf(self->index_));
}

const std::vector<MediaChapter>& MediaChapters::chapters() {
    static const std::vector<MediaChapter> none;
    return result_ ? result_->chapters() : none;
}

std::size_t MediaChapters::at(double position) {
    const std::vector<MediaChapter>& list = chapters();
    return timedIndexAt(
        list.size(), [&](std::size_t i) { return list[i].start; }, index_, position);
}

void MediaChapters::publish() {
    result_->setDuration(duration_);
    base::ValueList maps;
    for (const MediaChapter& chapter : result_->chapters()) maps.push_back(chapter.toMap());
    list_->setValue(base::Value::list(std::move(maps)));
}

base::Value MediaChapters::mapOf(std::size_t index) {
    const std::vector<MediaChapter>& list = chapters();
    // Covers index 0 as well as an index beyond a list that became shorter when it was recomputed.
    if (index < 1 || index > list.size()) return noChapter();
    return list[index - 1].toMap();
}

void MediaChapters::move(std::size_t index) {
    // Position reports come far more often than chapter changes; without this test each one would
    // fire the event again.
    if (index == index_) return;
    index_ = index;
    const base::Value map = mapOf(index);
    current_->setValue(map);
    // Moving to index 0, before the first chapter, updates the reading but fires nothing.
    if (index >= 1 && hooks_.fire) hooks_.fire("chapter", map);
}

void MediaChapters::position(double seconds) {
    position_ = seconds;
    if (result_) move(at(seconds));
}

void MediaChapters::duration(double seconds) {
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(seconds > 0) || duration_ == seconds) return;
    duration_ = seconds;
    if (!result_) return;
    // The published chapters depend on the duration, so both the list and the current chapter's
    // map are set again. The index is kept and no event fires.
    publish();
    current_->setValue(mapOf(index_));
}

void MediaChapters::srcChanged(std::string src) {
    if (src == src_) return;
    src_ = std::move(src);
    // This must precede start, which returns at once while load_ is set. It also makes a load
    // still running for the old source fail the check in finishLoad.
    load_.reset();
    result_.reset();
    index_ = 0;
    list_->setValue(base::Value::list());
    current_->setValue(noChapter());
    if (eager_ || list_->hasListeners() || current_->hasListeners()) start();
}

void MediaChapters::dispose() {
    disposed_ = true;
    list_->clearOnDemand(this);
    current_->clearOnDemand(this);
}

base::Task<void> MediaChapters::command(std::optional<std::string> argument) {
    // The coroutine receives a shared pointer, which keeps the tracker alive while the command
    // waits for its load.
    return runCommand(shared_from_this(), std::move(argument));
}

base::Task<void> MediaChapters::runCommand(std::shared_ptr<MediaChapters> self, std::optional<std::string> argument) {
    self->start();
    std::shared_ptr<SharedLoad<ChapterList>> load = self->load_;
    if (load) {
        ChapterList loaded = co_await load->wait();
        (void)loaded;
    }
    if (self->disposed_) co_return;
    // Takes a copy, because the reference from chapters() is good only until the next call and the
    // seek hook may cause one.
    const std::vector<MediaChapter> list = self->chapters();
    if (list.empty()) co_return;
    const std::optional<std::int64_t> target = commandTarget(argument, self->index_, list.size(), self->position_,
                                                             [&](std::size_t i) { return list[i].start; });
    if (!target || *target < 1 || *target > static_cast<std::int64_t>(list.size())) co_return;
    const double start = list[static_cast<std::size_t>(*target) - 1].start;
    self->position_ = start;
    if (self->hooks_.seek) self->hooks_.seek(toMicrosecond(start));
    // Moves straight to the target, so the reading and event do not wait for the next position
    // report.
    self->move(static_cast<std::size_t>(*target));
}

// ---- Cues

std::shared_ptr<MediaCues> MediaCues::create(std::optional<std::string> cues, bool hasHandler, MediaTrackerHooks hooks,
                                             std::string id, const void* owner) {
    std::shared_ptr<MediaCues> tracker(new MediaCues());
    tracker->id_ = std::move(id);
    tracker->owner_ = owner;
    tracker->attribute_ = std::move(cues);
    tracker->hooks_ = std::move(hooks);
    tracker->eager_ = hasHandler;
    tracker->list_ = registerDemand(tracker->id_, "cues", base::Value::list(), owner);
    tracker->current_ = registerDemand(tracker->id_, "cue", noCue(), owner);
    tracker->word_ = registerDemand(tracker->id_, "word", noWord(), owner);
    std::weak_ptr<MediaCues> weak = tracker;
    for (const auto& reading : {tracker->list_, tracker->current_, tracker->word_})
        reading->setOnDemand(
            [weak] {
                if (auto self = weak.lock()) self->start();
            },
            tracker.get());
    if (tracker->eager_ || tracker->list_->hasListeners() || tracker->current_->hasListeners() ||
        tracker->word_->hasListeners())
        tracker->start();
    return tracker;
}

MediaCues::~MediaCues() = default;

bool MediaCues::hasHandler(const std::vector<std::string>& attributeNames) {
    return namesHandler(attributeNames, "cue");
}

void MediaCues::start() {
    if (disposed_ || load_) return;
    load_ = std::make_shared<SharedLoad<CueSetPtr>>();
    if (CueLoader::isOff(attribute_)) {
        load_->run(noCues(), "cues off");
        return;
    }
    load_->run(CueLoader::load(*attribute_), "cues");
    base::spawn(finishLoad(weak_from_this(), load_), "cues loaded");
}

base::Task<void> MediaCues::finishLoad(std::weak_ptr<MediaCues> weak, std::shared_ptr<SharedLoad<CueSetPtr>> load) {
    CueSetPtr cues = co_await load->wait();
    std::shared_ptr<MediaCues> self = weak.lock();
    if (!self || self->disposed_ || self->load_ != load) co_return;
    // A null result becomes the empty set, so set_ can be dereferenced everywhere without a test.
    self->set_ = cues ? std::move(cues) : CueSet::none();
    self->loaded_ = true;
    self->list_->setValue(self->set_->maps);
    // Applied quietly: the readings take the cue at the tracked position, but a cue that was
    // already under way fires no event.
    self->apply(self->tracked_, true);
    self->schedule();
}

void MediaCues::apply(double position, bool quiet, std::optional<std::size_t> to) {
    if (!loaded_) return;
    // A command passes its target in `to`, because a lookup could pick another cue: if cues 3 and
    // 4 both start at 12, the lookup gives 4 even when 3 was asked for.
    const std::size_t index =
        to ? *to
           : timedIndexAt(
                 set_->cues.size(), [&](std::size_t i) { return set_->cues[i].start; }, index_, position);
    const MediaCue* cue = index >= 1 && index <= set_->cues.size() ? &set_->cues[index - 1] : nullptr;
    // A cue stays current after its end until the next one starts. With cue 1 from 2 to 4 and cue
    // 2 at 6, position 5 gives index 1 with speaking false and no word.
    const bool speaking = cue && position < cue->end;
    std::size_t word = 0;
    if (speaking && !cue->words.empty())
        word = timedIndexAt(
            cue->words.size(), [&](std::size_t i) { return cue->words[i].start; }, index == index_ ? wordIndex_ : 0,
            position, 0.02);
    const bool cueChanged = index != index_;
    if (cueChanged || speaking != speaking_) {
        index_ = index;
        speaking_ = speaking;
        current_->setValue(cue ? cue->toMap(speaking) : noCue());
    }
    // The word number alone is not enough: going from word 1 of one cue to word 1 of the next
    // leaves it equal while the text differs.
    if (cueChanged || word != wordIndex_) {
        wordIndex_ = word;
        if (cue && word >= 1) {
            const CueWord& w = cue->words[word - 1];
            word_->setValue(base::Value::map(
                {{"index", static_cast<std::int64_t>(word)}, {"text", w.text}, {"start", w.start}, {"end", w.end}}));
        } else {
            word_->setValue(noWord());
        }
    }
    if (cueChanged && !quiet && cue && hooks_.fire) hooks_.fire("cue", cue->toMap(speaking));
}

std::optional<double> MediaCues::nextBoundary(double position) const {
    if (set_->cues.empty()) return std::nullopt;
    // A boundary within a millisecond counts as reached; otherwise the timer could be armed again
    // for the one it has just handled.
    const double y = position + 0.001;
    std::optional<double> candidate;
    if (index_ >= 1 && index_ <= set_->cues.size()) {
        const MediaCue& cue = set_->cues[index_ - 1];
        if (cue.end > y) candidate = cue.end;
        // wordIndex_ counts from 1, so as an index from 0 it is the word after the current one. In
        // a cue ending at 4 with words at 2, 2.5 and 3.1, position 2.5 yields 3.1.
        for (std::size_t i = wordIndex_; i < cue.words.size(); ++i) {
            const double start = cue.words[i].start;
            if (start > y) {
                if (!candidate || start < *candidate) candidate = start;
                break;
            }
        }
    }
    if (index_ < set_->cues.size()) {
        const double next = set_->cues[index_].start;
        if (next > y && (!candidate || next < *candidate)) return next;
    }
    return candidate;
}

void MediaCues::schedule() {
    timer_.cancel();
    if (disposed_ || !set_->hasWords || !playing_ || !(word_->hasListeners() || current_->hasListeners())) return;
    const std::optional<double> boundary = nextBoundary(tracked_);
    // The limit is measured from the last report, not the tracked position, so a chain of timers
    // cannot drift away from a stalled player. After a report at 10.0, a boundary at 10.3 is timed
    // but one at 10.5 waits for another report.
    if (!boundary || *boundary - reported_ > kAhead) return;
    // Media time is divided by the speed to get clock time: 0.3 s of media at speed 2 is a wait of
    // 0.15 s.
    const double wait = toMicrosecond((*boundary - tracked_) / speed_);
    std::weak_ptr<MediaCues> weak = weak_from_this();
    const double at = *boundary;
    timer_ = base::Timer::once(base::Duration(static_cast<std::int64_t>(std::llround(wait * 1e6))), [weak, at] {
        std::shared_ptr<MediaCues> self = weak.lock();
        if (!self || self->disposed_ || !self->playing_) return;
        // The timer stands in for a position report at the boundary, then arms the next one. It
        // leaves reported_ alone, which is what bounds the chain.
        self->tracked_ = at;
        self->apply(at);
        self->schedule();
    });
}

void MediaCues::position(double seconds) {
    reported_ = seconds;
    // A report slightly behind the tracked position is taken as lag, so a word already shown does
    // not flick back. With 10.3 tracked, a report of 10.25 keeps 10.3, while 9.8 is 0.5 s behind
    // and is adopted.
    if (!(seconds < tracked_ && tracked_ - seconds < kAhead)) tracked_ = seconds;
    if (!loaded_) return;
    apply(tracked_);
    schedule();
}

void MediaCues::speed(double value) {
    // Keeps speed_ above zero, which the division in schedule needs.
    if (!(value > 0) || value == speed_) return;
    speed_ = value;
    schedule();
}

void MediaCues::playing(bool value) {
    if (value == playing_) return;
    playing_ = value;
    schedule();
}

void MediaCues::resetReadings() {
    list_->setValue(base::Value::list());
    current_->setValue(noCue());
    word_->setValue(noWord());
}

void MediaCues::attrChanged(std::optional<std::string> cues) {
    if (cues == attribute_) return;
    attribute_ = std::move(cues);
    timer_.cancel();
    load_.reset();
    // The state returns to that of a tracker without data, except for the tracked and reported
    // positions, which stay so that the new cues are applied where playback is.
    loaded_ = false;
    set_ = CueSet::none();
    index_ = 0;
    speaking_ = false;
    wordIndex_ = 0;
    resetReadings();
    if (eager_ || list_->hasListeners() || current_->hasListeners() || word_->hasListeners()) start();
}

void MediaCues::dispose() {
    disposed_ = true;
    timer_.cancel();
    list_->clearOnDemand(this);
    current_->clearOnDemand(this);
    word_->clearOnDemand(this);
}

base::Task<void> MediaCues::command(std::optional<std::string> argument) {
    return runCommand(shared_from_this(), std::move(argument));
}

base::Task<void> MediaCues::runCommand(std::shared_ptr<MediaCues> self, std::optional<std::string> argument) {
    self->start();
    std::shared_ptr<SharedLoad<CueSetPtr>> load = self->load_;
    if (load) {
        CueSetPtr loaded = co_await load->wait();
        (void)loaded;
    }
    if (self->disposed_ || self->set_->cues.empty()) co_return;
    const std::vector<MediaCue>& cues = self->set_->cues;
    const std::optional<std::int64_t> target = commandTarget(argument, self->index_, cues.size(), self->tracked_,
                                                             [&](std::size_t i) { return cues[i].start; });
    if (!target || *target < 1 || *target > static_cast<std::int64_t>(cues.size())) co_return;
    const double start = cues[static_cast<std::size_t>(*target) - 1].start;
    if (self->hooks_.seek) self->hooks_.seek(toMicrosecond(start));
    // Both positions are overwritten directly. Going through position() would treat a backward
    // jump of less than 0.4 s as lag and keep the old place.
    self->reported_ = start;
    self->tracked_ = start;
    self->apply(start, false, static_cast<std::size_t>(*target));
    self->schedule();
}

} // namespace talvoapps
