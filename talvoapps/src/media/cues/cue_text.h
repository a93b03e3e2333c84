#pragma once

// Timed text of a media element (captions, lyrics, a transcript) in WebVTT or JSON, with optional
// timed words (WebVTT inline timestamps, JSON word lists), and the numbered cue list the element
// publishes.

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct CueWord {
    double start = 0;
    double end = 0;
    std::string text;
    bool operator==(const CueWord&) const = default;
};

struct RawCue {
    double start = 0;
    std::string text;
    std::optional<double> end;
    std::optional<std::string> id;
    std::vector<CueWord> words;
    bool operator==(const RawCue&) const = default;
};

struct MediaCue {
    int index = 0;  // from 1, in time order
    std::string id; // never empty
    double start = 0;
    double end = 0; // never before the start
    std::string text;
    std::vector<CueWord> words;
    bool operator==(const MediaCue&) const = default;
    /// "index", "id", "start", "end" (integers when whole), "text", and "speaking" when given.
    base::Value toMap(std::optional<bool> speaking = std::nullopt) const;
};

class CueText {
public:
    /// The text, without leading white space, begins "[", "{" or "WEBVTT".
    static bool isInline(std::string_view text);
    /// Throws `base::Exception` "not WebVTT or JSON" for other text, and the decoder's error for
    /// malformed JSON.
    static std::vector<RawCue> parse(std::string_view text);
    static std::vector<RawCue> vtt(std::string_view text);
    static std::vector<RawCue> json(const base::Value& value);
    /// Entities replaced ("&nbsp;", "&lt;", "&gt;", "&lrm;", "&rlm;", "&amp;", in that order) and white
    /// space folded.
    static std::string clean(std::string_view text);
};

/// Sorted, numbered cues, each ending at its own end when after its start, else at the next one's
/// start, else (the last) at its last word's end or its start; times to the millisecond.
std::vector<MediaCue> orderCues(std::vector<RawCue> cues);

} // namespace talvoapps
