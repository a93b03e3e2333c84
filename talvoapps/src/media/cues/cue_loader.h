#pragma once

// CueLoader: a media element's `cues` attribute to its cue list, once per distinct value: the cues
// themselves, or a file, an app asset or a web address holding them (read as chapter files are,
// within 4 MiB). Cached process-wide (16 entries, least recently used first out) and shared while
// pending; a failed load becomes an empty list, one "media" warning and a "[cues] " line, and is
// not kept. Each distinct value's cues and their published maps are made once and shared.

#include "talvoapps/src/media/cues/cue_text.h"

#include "base/task.h"
#include "base/value.h"

#include <memory>

#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

/// A loaded cue list with its published form, made once and shared by every element that shows
/// the same cues.
struct CueSet {
    std::vector<MediaCue> cues;
    base::Value maps; ///< the list of `MediaCue::toMap`
    bool hasWords = false;

    static std::shared_ptr<const CueSet> of(std::vector<MediaCue> cues);
    /// The one empty set.
    static const std::shared_ptr<const CueSet>& none();
};
using CueSetPtr = std::shared_ptr<const CueSet>;

class CueLoader {
public:
    static constexpr std::size_t kCacheSize = 16;

    static base::Task<CueSetPtr> load(std::string cues);
    /// Absent or blank, or "none", "false", "off", "no" (trimmed, any case).
    static bool isOff(const std::optional<std::string>& cues);
};

} // namespace talvoapps
