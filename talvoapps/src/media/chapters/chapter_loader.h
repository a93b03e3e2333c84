#pragma once

// ChapterLoader: a media element's `src` and `chapters` attribute to a `ChapterList`: from the
// chapter text the author gave (inline, or in a file, an app asset or at a web address it names),
// or else from the chapters embedded in the media file. Loads are cached process-wide by what was
// asked for (32 entries, least recently used first out) and shared while pending; a failed load
// becomes the empty list, one "media" warning and a "[chapters] " line, and is not kept.
//
// Where a reference points is decided when the load is asked for, inside the asking document:
// a document from the network reaches only what its pictures may (the `confine` hook), never a
// local file.

#include "talvoapps/src/media/byte_source.h"
#include "talvoapps/src/media/chapters/chapter_list.h"

#include "base/hook.h"
#include "base/task.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// Where a media or text reference points.
struct MediaWhere {
    enum class Kind { url, file, asset };
    Kind kind = Kind::asset;
    std::string location; // an address, an absolute path, or an asset name
};

/// A text resource and the address relative links in it resolve against.
struct MediaText {
    std::string text;
    std::optional<std::string> base;
};

class ChapterLoader {
public:
    static constexpr std::size_t kCacheSize = 32;
    static constexpr std::int64_t kTimeoutMs = 15000;

    /// The chapters of `src`, from `chapters` when it is not blank. Never fails.
    static base::Task<ChapterList> load(std::string src, std::optional<std::string> chapters);
    /// Absent is not off; "none", "false", "off" and "no" (trimmed, any case) are.
    static bool isOff(const std::optional<std::string>& chapters);

    /// Where a reference points, as the current document may use it; none when it is refused.
    static std::optional<MediaWhere> where(std::string_view reference);
    /// A byte source over what `where` names (a file, an asset's bytes, or HTTP ranges).
    static base::Task<std::unique_ptr<ByteSource>> open(MediaWhere where);
    /// A whole text resource, at most 4 MiB (`ChapterReadLimit` past that); a web address within
    /// 15 s, a status other than 200 failing with "HTTP <status>".
    static base::Task<MediaText> readText(MediaWhere where);

    /// The confinement of a reference in the current document: the reference as the document may
    /// use it, or none when it is refused. The engine fills it in with the pictures' rule; the
    /// default refuses nothing.
    struct Confinement {
        std::function<std::optional<std::string>(std::string_view reference)> confine;
        /// Whether the current document came from the network: then only web addresses pass.
        std::function<bool()> remote;
    };
    static base::Hook<Confinement>& confinement();

    /// Loads started so far that were not served from the cache (tests and benchmarks).
    static int uncachedLoads();
};

} // namespace talvoapps
