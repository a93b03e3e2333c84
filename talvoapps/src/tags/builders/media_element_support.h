#pragma once

// What the audio and video elements share: reading their flags, whole-second readings, the seek
// argument, the serial queue of set-up and load operations, giving a player its resolved source,
// and disposing of a player that is no longer wanted. Loop thread only.

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/media/audio_player.h"
#include "talvoapps/src/media/media_trackers.h"
#include "talvoapps/src/tags/builders/element_commands.h"

#include "base/task.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps::MediaElements {

/// The first set-up of a player starts this long after the element is made.
inline constexpr std::chrono::milliseconds kStartDelay{100};

/// The attribute is exactly "true".
bool exactlyTrue(const TagAttributes& attributes, std::string_view name);
/// The attribute is absent or exactly "true".
bool absentOrTrue(const TagAttributes& attributes, std::string_view name);
/// Seconds truncated; 0 for negative or non-finite times.
std::int64_t wholeSeconds(double seconds);
/// Where "+N", "-N" (relative to `position`) or "N" seeks, N taken to the nearest millisecond;
/// none when N does not read as a number.
std::optional<double> seekTarget(std::string_view argument, double position);
std::vector<std::string> attributeNames(const TagAttributes& attributes);

/// Stops and disposes of the player, ignoring its failures.
void disposeQuietly(const AudioPlayerPtr& player);
/// Resolves `src` through the network layer and gives it to the player as an address, a file or
/// an app asset; completes when the player has taken it.
base::Task<void> setSource(AudioPlayerPtr player, std::string src);

/// Plays, logging a failure to start as "<prefix>Play failed: …".
base::Task<void> playLogged(AudioPlayerPtr player, std::string logPrefix);

/// What the audio and video elements' cores share: the attributes, the disposed mark, the state
/// they draw in (none once disposed), the start timer, the lifecycle listener, the command slot
/// and the chapter and cue trackers.
class MediaElementCore {
public:
    /// The element's state as the core sees it: whether it is mounted, and a rebuild after a change.
    struct View {
        std::function<bool()> mounted;
        std::function<void(const std::function<void()>& change)> rebuild;
        std::function<toolkit::BuildContext&()> context;
    };

    TagAttributes attributes;
    bool disposed = false;
    std::optional<View> view; // none once disposed
    base::Timer startTimer;
    int lifecycleListener = 0;
    ElementCommandSlot commands;
    std::vector<RyxVariablePtr> readings;
    std::shared_ptr<MediaChapters> chapters;
    std::shared_ptr<MediaCues> cues;

    bool mounted() const { return view && view->mounted(); }
    /// Fires an element event from the element's context (with data through `TagEvents::fire`);
    /// nothing while unmounted.
    void fire(const std::string& name, const base::ValueMap* data = nullptr);
    /// Applies `change` and, while mounted, rebuilds.
    void redraw(const std::function<void()>& change = {});
    /// Makes both trackers for the id with the element's attributes; `src` for the chapters.
    void makeTrackers(const std::string& id, const std::string& src, MediaTrackerHooks hooks);
    /// Disposes of both trackers and hands back every reading of the id.
    void releaseState(const std::string& id);
    /// The readings of the id, in order, registered with this core as owner.
    void registerReadings(const std::string& id, const std::vector<std::pair<std::string, base::Value>>& initial);
    /// Sets the reading at `index` when it exists.
    void setReading(std::size_t index, base::Value value);
    /// Marks disposed, forgets the view, cancels the timer, stops following the lifecycle and
    /// releases commands, trackers and readings under the current id.
    void disposeCommon();
};

/// Operations run one after another; one whose turn comes after `skip` answers true is skipped,
/// and a failing one is logged with the prefix ("[Audio] Enqueued operation failed: …").
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    using Operation = std::function<base::Task<void>()>;
    SerialQueue(std::string logPrefix, std::function<bool()> skip)
        : logPrefix_(std::move(logPrefix)), skip_(std::move(skip)) {}

    void enqueue(Operation operation);

private:
    static base::Task<void> drain(std::shared_ptr<SerialQueue> self);

    std::string logPrefix_;
    std::function<bool()> skip_;
    std::deque<Operation> operations_;
    bool draining_ = false;
};

} // namespace talvoapps::MediaElements
