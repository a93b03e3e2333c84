/*
 * Turns caption text into a numbered cue list in two stages. CueText::parse chooses the WebVTT or
 * JSON reader by how the text begins, and both readers return RawCue values in source order, with
 * ends and ids that may be missing. orderCues then sorts them, settles the missing ends and ids,
 * and makes the MediaCue values that toMap converts for publishing. No state is kept between
 * calls.
 */
#include "talvoapps/src/media/cues/cue_text.h"

#include "talvoapps/src/media/chapters/chapter_list.h"
#include "talvoapps/src/media/chapters/chapter_text.h"

#include "base/ascii.h"
#include "base/json.h"

#include <algorithm>

namespace talvoapps {

namespace {

// The search goes on after the inserted text, so a replacement is not searched again. `from` must
// not be empty: an empty needle matches everywhere and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

std::vector<CueWord> wordsOf(const base::Value& value, std::optional<double> cueEnd) {
    std::vector<CueWord> words;
    if (!value.isList()) return words;
    struct Timed {
        double start;
        std::optional<double> end;
        std::string text;
    };
    std::vector<Timed> timed;
    for (const base::Value& item : *value.asList()) {
        std::optional<double> start, end;
        base::Value text;
        if (item.isList() && item.size() >= 3) {
            start = jsonTime(item.at(0));
            end = jsonTime(item.at(1));
            text = item.at(2);
        } else if (item.isMap()) {
            start = jsonTime(memberOr(item, "start", "startTime"));
            end = jsonTime(memberOr(item, "end", "endTime"));
            text = memberOr(item, "text", "word");
        } else {
            continue;
        }
        if (!start) continue;
        timed.push_back({*start, end, jsonText(text)});
    }
    // Words with equal starts keep their source order. Sorting comes before the loop below because
    // a missing end is taken from the next word's start.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const Timed& word = timed[i];
        // Words starting at 1 and 2 without ends, in a cue ending at 4, run from 1 to 2 and from 2
        // to 4. Without a cue end, the last one ends where it starts.
        double end = word.start;
        if (word.end && *word.end > word.start) end = *word.end;
        else if (i + 1 < timed.size()) end = timed[i + 1].start;
        else if (cueEnd) end = *cueEnd;
        words.push_back({word.start, end, std::string(base::trimAscii(word.text))});
    }
    return words;
}

} // namespace

// The timed words are not part of the map.
base::Value MediaCue::toMap(std::optional<bool> speaking) const {
    base::ValueMap map;
    map.set("index", index);
    map.set("id", id);
    map.set("start", timeValue(start));
    map.set("end", timeValue(end));
    map.set("text", text);
    if (speaking) map.set("speaking", *speaking);
    return base::Value::map(std::move(map));
}

bool CueText::isInline(std::string_view text) {
    const std::string_view rest = base::trimAsciiLeft(text);
    return rest.starts_with('[') || rest.starts_with('{') || rest.starts_with("WEBVTT");
}

std::vector<RawCue> CueText::parse(std::string_view text) {
    const std::string body = withoutLeadingMarks(text);
    if (body.starts_with("WEBVTT")) return vtt(body);
    if (body.starts_with('{') || body.starts_with('[')) {
        base::Result<base::Value> decoded = base::parseJson(body);
        if (!decoded) throw base::Exception(decoded.error().message);
        return json(decoded.value());
    }
    throw base::Exception("not WebVTT or JSON");
}

std::string CueText::clean(std::string_view text) {
    std::string out(text);
    replaceAll(out, "&nbsp;", " ");
    replaceAll(out, "&lt;", "<");
    replaceAll(out, "&gt;", ">");
    replaceAll(out, "&lrm;", "");
    replaceAll(out, "&rlm;", "");
    // Replaced last so that text is unescaped once: "&amp;lt;" becomes "&lt;" and not "<".
    replaceAll(out, "&amp;", "&");
    std::string folded;
    folded.reserve(out.size());
    // White space is only remembered here, and one space is written when another character
    // follows. Leading and trailing runs thus vanish: "  a   b " becomes "a b".
    bool space = false;
    for (char c : out) {
        if (base::isAsciiSpace(c)) {
            space = true;
            continue;
        }
        if (space && !folded.empty()) folded += ' ';
        space = false;
        folded += c;
    }
    return folded;
}

std::vector<RawCue> CueText::vtt(std::string_view text) {
    std::vector<RawCue> cues;
    for (const VttBlock& block : vttBlocks(text)) {
        RawCue cue;
        cue.start = block.start;
        cue.end = block.end;
        cue.id = block.id;
        const std::string& payload = block.payload;
        const double start = block.start;
        // Segments cut at the tags; an inline timestamp starts a new one.
        struct Segment {
            double start;
            std::string text;
        };
        // The first segment starts with the cue, so segments.back() exists before a tag is met. In
        // a cue starting at 1, a tag that reads as the time 2 puts the text after it in a second
        // segment starting at 2; a tag that reads as no time is just cut out.
        std::vector<Segment> segments{{start, {}}};
        std::size_t at = 0;
        while (at < payload.size()) {
            const std::size_t open = payload.find('<', at);
            const std::size_t close = open == std::string::npos ? std::string::npos : payload.find('>', open + 1);
            // A "<" that is never closed is kept as text, with all that follows it.
            if (close == std::string::npos) {
                segments.back().text += payload.substr(at);
                break;
            }
            segments.back().text += payload.substr(at, open - at);
            if (const std::optional<double> stamp = parseChapterTime(payload.substr(open + 1, close - open - 1)))
                segments.push_back({*stamp, {}});
            at = close + 1;
        }
        std::vector<std::pair<double, std::string>> cleaned;
        for (const Segment& segment : segments) cleaned.emplace_back(segment.start, clean(segment.text));
        // Without a time tag there is one segment, which would only repeat the whole cue as a
        // word.
        if (cleaned.size() >= 2) {
            for (std::size_t i = 0; i < cleaned.size(); ++i) {
                if (cleaned[i].second.empty()) continue;
                // Empty segments make no word and end none: "a" at 1, nothing at 2 and "b" at 3
                // make "a" run from 1 to 3. The last word takes the cue's end, or its own start
                // when there is none.
                double end = cleaned[i].first;
                std::size_t next = i + 1;
                while (next < cleaned.size() && cleaned[next].second.empty()) ++next;
                if (next < cleaned.size()) end = cleaned[next].first;
                else if (cue.end) end = *cue.end;
                cue.words.push_back({cleaned[i].first, end, cleaned[i].second});
            }
        }
        for (const auto& [time, piece] : cleaned) {
            if (piece.empty()) continue;
            if (!cue.text.empty()) cue.text += ' ';
            cue.text += piece;
        }
        cues.push_back(std::move(cue));
    }
    return cues;
}

std::vector<RawCue> CueText::json(const base::Value& value) {
    // The list may stand alone or under "cues"; when neither is a list, the result is empty rather
    // than an error.
    const base::Value items = value.isMap() ? value.get("cues") : value;
    std::vector<RawCue> cues;
    if (!items.isList()) return cues;
    for (const base::Value& item : *items.asList()) {
        RawCue cue;
        if (item.isList() && item.size() >= 3) {
            const std::optional<double> start = jsonTime(item.at(0));
            if (!start) continue;
            cue.start = *start;
            cue.end = jsonTime(item.at(1));
            cue.text = std::string(base::trimAscii(jsonText(item.at(2))));
            if (item.size() >= 4) cue.words = wordsOf(item.at(3), cue.end);
        } else if (item.isMap()) {
            const std::optional<double> start = jsonTime(memberOr(item, "start", "startTime"));
            if (!start) continue;
            cue.start = *start;
            cue.end = jsonTime(memberOr(item, "end", "endTime"));
            // A missing id stays unset, which lets orderCues use the cue's number instead.
            if (const base::Value id = item.get("id"); !id.isNone()) cue.id = jsonText(id);
            cue.text = std::string(base::trimAscii(jsonText(item.get("text"))));
            cue.words = wordsOf(item.get("words"), cue.end);
        } else {
            continue;
        }
        cues.push_back(std::move(cue));
    }
    return cues;
}

std::vector<MediaCue> orderCues(std::vector<RawCue> cues) {
    std::stable_sort(cues.begin(), cues.end(), [](const RawCue& a, const RawCue& b) { return a.start < b.start; });
    std::vector<MediaCue> out;
    out.reserve(cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        RawCue& raw = cues[i];
        // Ends are worked out from unrounded times. Cues given at 3 and 1, both without an end,
        // become 1 to 3 and then 3 to the end of its last word.
        double end = raw.start;
        if (raw.end && *raw.end > raw.start) end = *raw.end;
        else if (i + 1 < cues.size()) end = cues[i + 1].start;
        else if (!raw.words.empty()) end = raw.words.back().end;
        // Word times are not checked against their cue: a last word ending at 2 in a cue starting
        // at 5 would otherwise put the end before the start.
        if (end < raw.start) end = raw.start;
        MediaCue cue;
        cue.index = static_cast<int>(i) + 1;
        cue.id = raw.id ? std::string(base::trimAscii(*raw.id)) : std::string();
        if (cue.id.empty()) cue.id = std::to_string(i + 1);
        cue.start = roundToMillisecond(raw.start);
        cue.end = roundToMillisecond(end);
        // Moved only now, because the end above may still need raw.words.
        cue.text = std::move(raw.text);
        cue.words = std::move(raw.words);
        out.push_back(std::move(cue));
    }
    return out;
}

} // namespace talvoapps
