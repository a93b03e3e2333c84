#pragma once

// Chapter and cue tracking of an `<audio>` or `<video>` element with an id. Each tracker loads
// only when something needs it (an action of its event, a listener on one of its readings, or a
// command), publishes its readings under the element's id, follows the playing position the
// element feeds it, fires "chapter" or "cue" when the current item changes, and carries out the
// `chapter` and `cue` commands, which seek the player. The cue tracker times the next word or cue
// boundary on the clock while the media plays, never more than 0.4 s ahead of the last report.
//
// Loop thread only. Trackers are held by shared pointers; a load that finishes after `dispose`
// or after the source changed is dropped.

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/media/chapters/chapter_list.h"
#include "talvoapps/src/media/cues/cue_loader.h"
#include "talvoapps/src/media/cues/cue_text.h"
#include "talvoapps/src/media/shared_load.h"

#include "base/clock.h"
#include "base/function_ref.h"
#include "base/task.h"
#include "base/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

/// The number of items whose start is at most position + slack: the index from 1 of the item in
/// effect, 0 before the first. Starts must ascend; the hinted item and the two after it are tried
/// before a binary search.
std::size_t timedIndexAt(std::size_t count, base::FunctionRef<double(std::size_t)> startOf, std::size_t hint,
                         double position, double slack = 0.05);

/// Callbacks a media element gives its trackers.
struct MediaTrackerHooks {
    std::function<void(const std::string& event, const base::Value& data)> fire;
    std::function<void(double seconds)> seek;
};

/// The loaded chapter list and the published chapters computed for a duration.
class ChapterListResult {
public:
    explicit ChapterListResult(ChapterList list) : list_(std::move(list)) {}
    void setDuration(std::optional<double> duration) { duration_ = duration; }
    const std::vector<MediaChapter>& chapters();

private:
    ChapterList list_;
    std::optional<double> duration_;
    std::optional<std::vector<MediaChapter>> computed_;
    std::optional<double> computedFor_;
};

class MediaChapters : public std::enable_shared_from_this<MediaChapters> {
public:
    static std::shared_ptr<MediaChapters> create(std::optional<std::string> chapters, bool hasHandler,
                                                 MediaTrackerHooks hooks, std::string id, const void* owner,
                                                 std::string src);
    /// An attribute "action-chapter" or "@on.chapter", or one beginning "@on.chapter.".
    static bool hasHandler(const std::vector<std::string>& attributeNames);

    void start();
    void position(double seconds);
    void duration(double seconds);
    void srcChanged(std::string src);
    void dispose();
    /// "next" when absent, "prev"/"previous", "first", "last" or a number; awaits the load first.
    base::Task<void> command(std::optional<std::string> argument);

    /// The published chapters; empty before the load finishes. Held until the next call.
    const std::vector<MediaChapter>& chapters();
    std::size_t currentIndex() const { return index_; }

private:
    MediaChapters() = default;
    static base::Task<void> finishLoad(std::weak_ptr<MediaChapters> weak, std::shared_ptr<SharedLoad<ChapterList>> load,
                                       std::string src);
    static base::Task<void> runCommand(std::shared_ptr<MediaChapters> self, std::optional<std::string> argument);
    std::size_t at(double position);
    void publish();
    void move(std::size_t index);
    base::Value mapOf(std::size_t index);

    std::string id_;
    const void* owner_ = nullptr;
    std::optional<std::string> chapters_;
    MediaTrackerHooks hooks_;
    std::string src_;
    bool eager_ = false;
    std::shared_ptr<DemandNotifier> list_;
    std::shared_ptr<DemandNotifier> current_;
    std::shared_ptr<SharedLoad<ChapterList>> load_;
    std::optional<ChapterListResult> result_;
    double position_ = 0;
    std::optional<double> duration_;
    std::size_t index_ = 0;
    bool disposed_ = false;
};

class MediaCues : public std::enable_shared_from_this<MediaCues> {
public:
    static constexpr double kAhead = 0.4;

    static std::shared_ptr<MediaCues> create(std::optional<std::string> cues, bool hasHandler, MediaTrackerHooks hooks,
                                             std::string id, const void* owner);
    /// An attribute "action-cue" or "@on.cue", or one beginning "@on.cue.".
    static bool hasHandler(const std::vector<std::string>& attributeNames);
    ~MediaCues();

    void start();
    void position(double seconds);
    void speed(double value);
    void playing(bool value);
    void attrChanged(std::optional<std::string> cues);
    void dispose();
    base::Task<void> command(std::optional<std::string> argument);

    const std::vector<MediaCue>& cues() const { return set_->cues; }
    std::size_t currentIndex() const { return index_; }
    /// The tracked position: where cues are applied, possibly ahead of the last report.
    double trackedPosition() const { return tracked_; }

private:
    MediaCues() = default;
    static base::Task<void> finishLoad(std::weak_ptr<MediaCues> weak, std::shared_ptr<SharedLoad<CueSetPtr>> load);
    static base::Task<void> runCommand(std::shared_ptr<MediaCues> self, std::optional<std::string> argument);
    void apply(double position, bool quiet = false, std::optional<std::size_t> to = std::nullopt);
    std::optional<double> nextBoundary(double position) const;
    void schedule();
    void resetReadings();

    std::string id_;
    const void* owner_ = nullptr;
    MediaTrackerHooks hooks_;
    std::optional<std::string> attribute_;
    bool eager_ = false;
    std::shared_ptr<DemandNotifier> list_;
    std::shared_ptr<DemandNotifier> current_;
    std::shared_ptr<DemandNotifier> word_;
    std::shared_ptr<SharedLoad<CueSetPtr>> load_;
    bool loaded_ = false;
    CueSetPtr set_ = CueSet::none();
    double tracked_ = 0;
    double reported_ = 0;
    bool playing_ = false;
    double speed_ = 1;
    std::size_t index_ = 0;
    bool speaking_ = false;
    std::size_t wordIndex_ = 0;
    base::Timer timer_;
    bool disposed_ = false;
};

} // namespace talvoapps
