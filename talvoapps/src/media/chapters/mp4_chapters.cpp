/*
 * Finds the chapters of an MP4 by walking its tree of boxes, fetching box headers first and a
 * box's contents only when they are needed. `readMp4` locates the first `moov`, gathers the
 * duration, the tracks and the `udta` box from its children, and only then looks for chapters. A
 * text track that another track names through `tref`/`chap` comes first; `samplesOf` turns its
 * tables into times and file positions, and each sample becomes a chapter. The `chpl` list inside
 * `udta` is the fallback when that gives nothing. A malformed box header just ends a list of
 * boxes, while a required field that is cut short throws.
 */
#include "talvoapps/src/media/chapters/chapter_formats.h"

#include <algorithm>
#include <set>
#include <vector>

namespace talvoapps::chapter_readers {

namespace {

using namespace chapter_bytes;

// Stands in for the end of a source that can't tell its length, and caps 64-bit sizes and chunk
// offsets so that they stay positive as signed numbers.
constexpr std::int64_t kUnknownLength = std::int64_t{1} << 62;
// Bounds the times, sizes and chunks taken from one track, so a huge count in a table can't make
// these lists grow without limit.
constexpr std::size_t kMostSamples = 10000;

// Where a box lies in the source, not its contents. Positions are absolute and `size` includes the
// header: a box at 100 with an 8-byte header and size 24 has its body at 108 and ends at 124.
struct Mp4Box {
    std::string type;
    std::int64_t start = 0;
    std::int64_t header = 8;
    std::int64_t size = 0;
    std::int64_t bodyStart() const { return start + header; }
    std::int64_t end() const { return start + size; }
};

// What one `trak` says about itself. The sample tables are kept as locations only, so their bytes
// are read just for the tracks `chapterTrack` picks.
struct Mp4Track {
    std::uint32_t id = 0;
    // Ids of the tracks that hold this track's chapters.
    std::vector<std::uint32_t> chapterRefs;
    std::string handler;
    std::uint32_t timescale = 0;
    std::optional<Mp4Box> stts, stsc, stsz, stco, co64, stsd;
};

// One sample of a track: its start in seconds and its absolute place in the source.
struct Mp4Sample {
    double time = 0;
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

/// A fixed field past what arrived: the box is cut short.
void need(std::string_view bytes, std::size_t count, const char* what) {
    // Nothing in the MP4 reader catches this, so one short table ends the whole read and the
    // `chpl` fallback isn't tried.
    if (bytes.size() < count) throw base::Exception(std::string("the MP4 ") + what + " box is cut short");
}

// Lists the sibling boxes between two positions by reading each header and jumping over the body.
// A box that claims to reach past `end` is still listed, and the loop stops after it.
base::Task<std::vector<Mp4Box>> boxesIn(ByteSource& source, std::int64_t position, std::int64_t end) {
    std::vector<Mp4Box> boxes;
    while (end - position >= 8) {
        // Sixteen bytes cover both header forms: size and type, then the optional 64-bit size.
        // Near the end of the source 8 bytes are still enough for the short form.
        const std::string header = co_await source.read(position, 16);
        if (header.size() < 8) break;
        Mp4Box box;
        box.start = position;
        const std::uint32_t size32 = u32(header, 0);
        std::uint64_t size = size32;
        // A size of 1 means the real size follows the type as 64 bits, and 0 means the box runs to
        // the end of its parent. If the 64-bit size is missing, the size stays 1 and the check
        // below ends the list.
        if (size32 == 1 && header.size() == 16) {
            box.header = 16;
            size = u64(header, 8);
        } else if (size32 == 0) {
            size = static_cast<std::uint64_t>(end - position);
        }
        // Each step therefore moves at least 8 bytes forward; a size smaller than the header would
        // stall the loop or put the next box inside this one.
        if (size < static_cast<std::uint64_t>(box.header)) break;
        box.size = static_cast<std::int64_t>(std::min<std::uint64_t>(size, kUnknownLength));
        box.type = ascii(header, 4, 8);
        boxes.push_back(box);
        // The box itself is kept, but the position after it would pass the cap, so nothing more is
        // looked for.
        if (box.size > kUnknownLength - position) break;
        position += box.size;
    }
    co_return boxes;
}

base::Task<std::vector<Mp4Box>> boxChildren(ByteSource& source, const Mp4Box& box) {
    co_return co_await boxesIn(source, box.bodyStart(), box.end());
}

// Gives the first child of that type, or nothing when there is none.
base::Task<std::optional<Mp4Box>> childOf(ByteSource& source, const Mp4Box& box, std::string type) {
    const std::vector<Mp4Box> children = co_await boxChildren(source, box);
    for (const Mp4Box& child : children)
        if (child.type == type) co_return child;
    co_return std::nullopt;
}

// The result may be shorter than the box claims when the source ends early, which is why callers
// check the length before reading fields.
base::Task<std::string> bodyOf(ByteSource& source, const Mp4Box& box) {
    co_return co_await source.read(box.bodyStart(), box.size - box.header);
}

// Collects everything in one pass, whatever order the children come in. Parts that are absent keep
// their defaults; a timescale left at 0 later makes `samplesOf` return no samples.
base::Task<Mp4Track> trackOf(ByteSource& source, const Mp4Box& trak) {
    Mp4Track track;
    const std::vector<Mp4Box> children = co_await boxChildren(source, trak);
    for (const Mp4Box& child : children) {
        if (child.type == "tkhd") {
            const std::string head = co_await source.read(child.bodyStart(), 24);
            need(head, 1, "tkhd");
            // Version 1 stores the two dates before the id as 64-bit values, which moves the id
            // from byte 12 (4 + 4 + 4) to byte 20 (4 + 8 + 8).
            const bool wide = head[0] == 1;
            need(head, wide ? 24 : 16, "tkhd");
            track.id = u32(head, wide ? 20 : 12);
        } else if (child.type == "tref") {
            const std::optional<Mp4Box> chap = co_await childOf(source, child, "chap");
            if (chap) {
                const std::string ids = co_await bodyOf(source, *chap);
                track.chapterRefs.clear();
                // A trailing partial id is dropped: a body of 10 bytes gives two ids.
                for (std::size_t i = 0; i + 4 <= ids.size(); i += 4) track.chapterRefs.push_back(u32(ids, i));
            }
        } else if (child.type == "mdia") {
            const std::vector<Mp4Box> media = co_await boxChildren(source, child);
            for (const Mp4Box& part : media) {
                if (part.type == "mdhd") {
                    const std::string head = co_await source.read(part.bodyStart(), 24);
                    need(head, 1, "mdhd");
                    const bool wide = head[0] == 1;
                    need(head, wide ? 24 : 16, "mdhd");
                    // Same layout shift as in `tkhd`: two dates precede the timescale, in 32 or 64
                    // bits each.
                    track.timescale = u32(head, wide ? 20 : 12);
                } else if (part.type == "hdlr") {
                    // The handler type follows 4 bytes of version and flags and 4 more bytes.
                    const std::string handler = co_await source.read(part.bodyStart() + 8, 4);
                    need(handler, 4, "hdlr");
                    track.handler = handler;
                } else if (part.type == "minf") {
                    const std::optional<Mp4Box> stbl = co_await childOf(source, part, "stbl");
                    if (!stbl) continue;
                    const std::vector<Mp4Box> tables = co_await boxChildren(source, *stbl);
                    for (const Mp4Box& table : tables) {
                        if (table.type == "stts") track.stts = table;
                        else if (table.type == "stsc") track.stsc = table;
                        else if (table.type == "stsz") track.stsz = table;
                        else if (table.type == "stco") track.stco = table;
                        else if (table.type == "co64") track.co64 = table;
                        else if (table.type == "stsd") track.stsd = table;
                    }
                }
            }
        }
    }
    co_return track;
}

/// The number of samples in chunk `n` (from 1): that of the last entry in list order whose first
/// chunk is at most `n`, 1 when none is.
class SamplesPerChunk {
public:
    // Each entry is (first chunk, samples per chunk) and holds until a later one takes over: with
    // (1,3), (5,2), chunks 1 to 4 have 3 samples and chunks from 5 on have 2. With the list
    // reversed, (5,2), (1,3), chunk 6 gets 3, since (1,3) is the last entry in the list that
    // starts at or before it.
    explicit SamplesPerChunk(std::vector<std::pair<std::uint32_t, std::uint32_t>> entries) {
        // Sorted by first chunk, with the latest list place among the entries so far.
        for (std::size_t i = 0; i < entries.size(); ++i) sorted_.push_back({entries[i].first, i});
        std::stable_sort(sorted_.begin(), sorted_.end());
        std::size_t latest = 0;
        // A running maximum, so that `of` needs one binary search instead of a scan over the
        // entries for every chunk.
        for (std::size_t i = 0; i < sorted_.size(); ++i) {
            latest = i == 0 ? sorted_[i].second : std::max(latest, sorted_[i].second);
            latestUpTo_.push_back(latest);
        }
        entries_ = std::move(entries);
    }
    std::uint32_t of(std::uint32_t chunk) const {
        // Pairing the chunk with `SIZE_MAX` puts entries that start exactly at this chunk before
        // the found position, so they count as reached.
        auto past = std::upper_bound(sorted_.begin(), sorted_.end(), std::make_pair(chunk, SIZE_MAX));
        if (past == sorted_.begin()) return 1;
        return entries_[latestUpTo_[static_cast<std::size_t>(past - sorted_.begin()) - 1]].second;
    }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries_;
    // Pairs of first chunk and index into `entries_`.
    std::vector<std::pair<std::uint32_t, std::size_t>> sorted_;
    // For each place in `sorted_`, the greatest index into `entries_` seen up to and including
    // that place.
    std::vector<std::size_t> latestUpTo_;
};

// Joins four tables into one list: `stts` gives times, `stsz` sizes, `stco` or `co64` the chunk
// positions, and `stsc` how many samples each chunk holds. A missing table or a zero timescale,
// which is the divisor for times, gives an empty list.
base::Task<std::vector<Mp4Sample>> samplesOf(ByteSource& source, const Mp4Track& track) {
    std::vector<Mp4Sample> samples;
    if (!track.stts || !track.stsz || !track.stsc || (!track.stco && !track.co64) || track.timescale < 1)
        co_return samples;
    const std::string stts = co_await bodyOf(source, *track.stts);
    need(stts, 8, "stts");
    std::vector<double> times;
    const std::uint32_t timeEntries = u32(stts, 4);
    // Summed in whole ticks and divided only when stored, so rounding doesn't build up. With
    // timescale 1000, the entries (2, 5000), (1, 3000) give starts of 0, 5 and 10 seconds.
    std::uint64_t running = 0;
    for (std::uint32_t e = 0; e < timeEntries && times.size() < kMostSamples; ++e) {
        // Checked entry by entry, so a table that is short past the sample limit still works.
        need(stts, 8 + 8 * (static_cast<std::size_t>(e) + 1), "stts");
        const std::uint32_t count = u32(stts, 8 + 8 * e);
        const std::uint32_t delta = u32(stts, 12 + 8 * e);
        for (std::uint32_t j = 0; j < count && times.size() < kMostSamples; ++j) {
            times.push_back(static_cast<double>(running) / track.timescale);
            running += delta;
        }
    }
    const std::string stsz = co_await bodyOf(source, *track.stsz);
    need(stsz, 12, "stsz");
    // A nonzero value is the size of every sample, and no list of sizes is then read.
    const std::uint32_t common = u32(stsz, 4);
    const std::size_t sizeCount = std::min<std::size_t>(u32(stsz, 8), kMostSamples);
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < sizeCount; ++i) {
        if (common == 0) need(stsz, 16 + 4 * i, "stsz");
        sizes.push_back(common != 0 ? common : u32(stsz, 12 + 4 * i));
    }
    // `co64` wins when a track has both tables.
    const bool wide = track.co64.has_value();
    const std::string offsets = co_await bodyOf(source, wide ? *track.co64 : *track.stco);
    need(offsets, 8, wide ? "co64" : "stco");
    const std::size_t chunkCount = std::min<std::size_t>(u32(offsets, 4), kMostSamples);
    std::vector<std::int64_t> chunks;
    for (std::size_t i = 0; i < chunkCount; ++i) {
        need(offsets, wide ? 16 + 8 * i : 12 + 4 * i, wide ? "co64" : "stco");
        chunks.push_back(
            wide ? static_cast<std::int64_t>(std::min<std::uint64_t>(u64(offsets, 8 + 8 * i), kUnknownLength))
                 : u32(offsets, 8 + 4 * i));
    }
    const std::string stsc = co_await bodyOf(source, *track.stsc);
    need(stsc, 8, "stsc");
    const std::uint32_t stscEntries = u32(stsc, 4);
    // The full length is checked before `reserve`, so the count can't ask for more memory than the
    // bytes read justify.
    need(stsc, 8 + 12 * static_cast<std::size_t>(stscEntries), "stsc");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    entries.reserve(stscEntries);
    for (std::uint32_t e = 0; e < stscEntries; ++e) entries.emplace_back(u32(stsc, 8 + 12 * e), u32(stsc, 12 + 12 * e));
    const SamplesPerChunk perChunk(std::move(entries));
    std::size_t next = 0;
    // Chunks count from 1 in `stsc` but from 0 here, hence `c + 1`.
    for (std::size_t c = 0; c < chunks.size() && next < sizes.size(); ++c) {
        const std::uint32_t inChunk = perChunk.of(static_cast<std::uint32_t>(c + 1));
        std::int64_t offset = chunks[c];
        // Samples lie back to back in a chunk: sizes 20 and 30 in a chunk at 1000 start at 1000
        // and 1020. `next` runs on across chunks, as times and sizes are listed for the whole
        // track.
        for (std::uint32_t k = 0; k < inChunk && next < sizes.size(); ++k, ++next) {
            samples.push_back({next < times.size() ? times[next] : 0, offset, sizes[next]});
            offset += sizes[next];
        }
    }
    co_return samples;
}

// The format code of the first entry sits at byte 12, after version and flags, the entry count and
// the entry's size. Only still-image formats have a result; with any other, chapters go without
// pictures.
base::Task<std::optional<std::string>> videoMimeOf(ByteSource& source, const Mp4Track& track) {
    if (!track.stsd) co_return std::nullopt;
    const std::string format = co_await source.read(track.stsd->bodyStart() + 12, 4);
    if (format == "jpeg" || format == "mjpa" || format == "mjpg") co_return std::string("image/jpeg");
    if (format == "png ") co_return std::string("image/png");
    co_return std::nullopt;
}

base::Task<std::vector<RawChapter>> chapterTrack(ByteSource& source, const std::vector<Mp4Track>& tracks) {
    std::vector<RawChapter> chapters;
    std::set<std::uint32_t> named;
    for (const Mp4Track& track : tracks) named.insert(track.chapterRefs.begin(), track.chapterRefs.end());
    if (named.empty()) co_return chapters;
    // These point into `tracks`, which must outlive every await below.
    const Mp4Track* text = nullptr;
    const Mp4Track* pictures = nullptr;
    for (const Mp4Track& track : tracks) {
        if (!named.contains(track.id)) continue;
        // The first named track of each kind is taken; later ones are ignored.
        if (!text && (track.handler == "text" || track.handler == "sbtl")) text = &track;
        if (!pictures && track.handler == "vide") pictures = &track;
    }
    if (!text) co_return chapters;
    const std::vector<Mp4Sample> samples = co_await samplesOf(source, *text);
    for (const Mp4Sample& sample : samples) {
        RawChapter chapter;
        chapter.start = sample.time;
        if (sample.size >= 2) {
            // The text is at most 65535 bytes after its length.
            const std::string data = co_await source.read(sample.offset, std::min<std::int64_t>(sample.size, 65537));
            // The text's own length is limited to what the sample can hold: a 10-byte sample that
            // claims 20 bytes of text gives at most 8.
            const std::int64_t length = std::clamp<std::int64_t>(u16(data, 0), 0, sample.size - 2);
            const std::string_view bytes =
                std::string_view(data).substr(std::min<std::size_t>(2, data.size()), static_cast<std::size_t>(length));
            const auto first = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
            // A leading pair of FE and FF bytes marks UTF-16. Neither byte can occur in valid
            // UTF-8, so a plain title isn't mistaken for it.
            const bool wide =
                bytes.size() >= 2 && (first(0) == 0xFE || first(0) == 0xFF) && (first(1) == 0xFE || first(1) == 0xFF);
            chapter.title = wide ? utf16(bytes) : utf8(bytes);
        }
        // A sample too small for text still makes a chapter, with its start and no title.
        chapters.push_back(std::move(chapter));
    }
    if (!pictures || chapters.empty()) co_return chapters;
    const std::vector<Mp4Sample> frames = co_await samplesOf(source, *pictures);
    const std::optional<std::string> mime = co_await videoMimeOf(source, *pictures);
    if (frames.empty() || !mime) co_return chapters;
    for (RawChapter& chapter : chapters) {
        // Takes the last listed frame that starts no later than the chapter, or the first frame
        // when none does. The extra millisecond absorbs rounding between the two tracks'
        // timescales: a chapter at 9.9995 gets the frame at 10.
        const Mp4Sample* frame = &frames.front();
        for (const Mp4Sample& candidate : frames)
            if (candidate.time <= chapter.start + 0.001) frame = &candidate;
        // A larger picture is skipped, and the chapter stays without one.
        if (frame->size > 262144) continue;
        const std::string bytes = co_await source.read(frame->offset, frame->size);
        chapter.image = imageUri(*mime, bytes);
    }
    co_return chapters;
}

// Each entry is an 8-byte start in units of 100 ns, a length byte and the title, so 50000000 is 5
// seconds and a 3-byte title makes a 12-byte entry. A list that is cut short keeps the chapters
// before the cut instead of throwing.
ChapterList neroList(std::string_view body, std::optional<double> duration) {
    ChapterList list;
    list.duration = duration;
    if (body.size() < 5) return list;
    const bool wide = body[0] == 1;
    // The count is at byte 8 in version 1 and at byte 4 otherwise; a version 1 body too short to
    // reach it counts as empty.
    const unsigned count = static_cast<unsigned char>(wide ? (body.size() > 8 ? body[8] : 0) : body[4]);
    std::size_t position = wide ? 9 : 5;
    for (unsigned k = 0; k < count; ++k) {
        if (position + 9 > body.size()) break;
        const double start = static_cast<double>(u64(body, position)) / 1e7;
        const std::size_t length = static_cast<unsigned char>(body[position + 8]);
        if (position + 9 + length > body.size()) break;
        list.chapters.push_back(RawChapter{.start = start, .title = utf8(body.substr(position + 9, length))});
        position += 9 + length;
    }
    return list;
}

} // namespace

base::Task<ChapterList> readMp4(ByteSource& source) {
    const std::int64_t end = source.length().value_or(kUnknownLength);
    const std::vector<Mp4Box> top = co_await boxesIn(source, 0, end);
    const Mp4Box* movie = nullptr;
    for (const Mp4Box& box : top)
        if (box.type == "moov") {
            movie = &box;
            break;
        }
    if (!movie) co_return ChapterList::empty();
    std::optional<double> duration;
    std::vector<Mp4Track> tracks;
    std::optional<Mp4Box> userData;
    const std::vector<Mp4Box> children = co_await boxChildren(source, *movie);
    for (const Mp4Box& child : children) {
        if (child.type == "mvhd") {
            const std::string body = co_await bodyOf(source, child);
            need(body, 1, "mvhd");
            // Version 1 widens the dates and the duration but not the timescale, so the fields sit
            // at 20 and 24 instead of 12 and 16.
            const bool wide = body[0] == 1;
            need(body, wide ? 32 : 20, "mvhd");
            const std::uint32_t timescale = u32(body, wide ? 20 : 12);
            const std::uint64_t length = wide ? u64(body, 24) : u32(body, 16);
            if (timescale != 0) duration = static_cast<double>(length) / timescale;
        } else if (child.type == "trak") {
            Mp4Track track = co_await trackOf(source, child);
            tracks.push_back(std::move(track));
        } else if (child.type == "udta") {
            userData = child;
        }
    }
    // Waits until all children are read, because a track may name one that comes after it.
    std::vector<RawChapter> fromTrack = co_await chapterTrack(source, tracks);
    if (!fromTrack.empty()) co_return ChapterList{.chapters = std::move(fromTrack), .duration = duration};
    if (userData) {
        const std::optional<Mp4Box> nero = co_await childOf(source, *userData, "chpl");
        if (nero) {
            const std::string body = co_await bodyOf(source, *nero);
            co_return neroList(body, duration);
        }
    }
    // The duration is still reported when there are no chapters.
    co_return ChapterList{.chapters = {}, .duration = duration};
}

} // namespace talvoapps::chapter_readers
