#pragma once

// CueLoader: a media element's `cues` attribute to its cue list, once per distinct value: the cues
// themselves, or a file, an app asset or a web address holding them (read as chapter files are,
// within 4 MiB). Cached process-wide (16 entries, least recently used first out) and shared while
// pending; a failed load becomes an empty list, one "media" warning and a "[cues] " line, and is
// not kept.

#include "talvoapps/src/media/cues/cue_text.h"

#include "base/task.h"

#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

class CueLoader {
public:
    static constexpr std::size_t kCacheSize = 16;

    static base::Task<std::vector<MediaCue>> load(std::string cues);
    /// Absent or blank, or "none", "false", "off", "no" (trimmed, any case).
    static bool isOff(const std::optional<std::string>& cues);
};

} // namespace talvoapps
