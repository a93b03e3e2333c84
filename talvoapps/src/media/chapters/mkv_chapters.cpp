/*
 * Finds chapters and the duration by stepping from element header to element header, reading
 * bodies only for the fields it uses. `readMkv` skips top-level elements up to the segment;
 * `readSegment` then lists the segment's children as far as the first cluster and takes the
 * chapters from that list or, failing that, from the place the seek head names. Only the first
 * edition and its direct atoms are used. An element header that cannot be read ends the current
 * walk without throwing.
 */
#include "talvoapps/src/media/chapters/chapter_formats.h"

#include <bit>
#include <cstring>
#include <vector>

namespace talvoapps::chapter_readers {

namespace {

using namespace chapter_bytes;

// Far beyond real file sizes, yet half the signed 64-bit range, so small additions to it do not
// overflow. `elementAt` refuses offsets from here on.
constexpr std::int64_t kUnknownEnd = std::int64_t{1} << 62;
constexpr std::uint32_t kSegment = 0x18538067, kCluster = 0x1F43B675, kInfo = 0x1549A966, kChapters = 0x1043A770,
                        kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC,
                        kTimestampScale = 0x2AD7B1, kDuration = 0x4489, kEdition = 0x45B9, kAtom = 0xB6,
                        kTimeStart = 0x91, kTimeEnd = 0x92, kHidden = 0x98, kDisplay = 0x80, kString = 0x85;

struct Ebml {
    std::uint32_t id = 0;
    std::int64_t dataStart = 0;
    std::optional<std::int64_t> size; // none for an unknown size
    std::int64_t end() const { return size ? dataStart + *size : kUnknownEnd; }
};

/// The length of a variable-length integer from its first byte; 0 for a zero byte.
int vlen(unsigned char first) { return first == 0 ? 0 : std::countl_zero(first) + 1; }

base::Task<std::optional<Ebml>> elementAt(ByteSource& source, std::int64_t offset) {
    if (offset >= kUnknownEnd) co_return std::nullopt;
    // Twelve bytes cover the longest header accepted: a four-byte id and an eight-byte size.
    const std::string header = co_await source.read(offset, 12);
    if (header.empty()) co_return std::nullopt;
    const int n = vlen(static_cast<unsigned char>(header[0]));
    if (n < 1 || n > 4 || static_cast<int>(header.size()) < n + 1) co_return std::nullopt;
    Ebml element;
    // The id keeps its length marker bits, which is how the constants above are written.
    for (int i = 0; i < n; ++i) element.id = element.id << 8 | static_cast<unsigned char>(header[i]);
    const int k = vlen(static_cast<unsigned char>(header[n]));
    if (k == 0 || static_cast<int>(header.size()) < n + k) co_return std::nullopt;
    // Strips the length marker: 0x85 has `k` 1 and mask 0x7F, giving 5; 0x40 0x02 has `k` 2 and
    // mask 0x3F, giving 2.
    const unsigned mask = 0xFFu >> k;
    const unsigned masked = static_cast<unsigned char>(header[n]) & mask;
    std::uint64_t value = masked;
    // A size whose value bits are all ones, such as the single byte 0xFF, means unknown, so it
    // must not be taken as a number.
    bool allOnes = masked == mask;
    for (int i = 1; i < k; ++i) {
        const auto byte = static_cast<unsigned char>(header[n + i]);
        value = value << 8 | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    element.dataStart = offset + n + k;
    // The size is limited to what is left before `kUnknownEnd`, which keeps later position sums in
    // range.
    if (!allOnes)
        element.size = static_cast<std::int64_t>(std::min<std::uint64_t>(value, kUnknownEnd - element.dataStart));
    co_return element;
}

base::Task<std::vector<Ebml>> elementChildren(ByteSource& source, const Ebml& parent,
                                              std::optional<std::uint32_t> stopAt) {
    std::vector<Ebml> children;
    // A parent of unknown size is read to the end of the source, or until no header is found when
    // the length is unknown too.
    const std::int64_t end = parent.size ? parent.end() : source.length().value_or(kUnknownEnd);
    std::int64_t position = parent.dataStart;
    while (position < end) {
        const std::optional<Ebml> child = co_await elementAt(source, position);
        if (!child) break;
        // Added before the stop tests, so the `stopAt` element or a child of unknown size is still
        // the last entry.
        children.push_back(*child);
        if (stopAt && child->id == *stopAt) break;
        // Without a size there is no way to tell where the next sibling begins.
        if (!child->size) break;
        // Always moves forward, even for an empty child, because the header itself takes at least
        // two bytes.
        position = child->end();
    }
    co_return children;
}

base::Task<std::string> dataOf(ByteSource& source, const Ebml& element, std::int64_t most) {
    if (!element.size) co_return std::string();
    co_return co_await source.read(element.dataStart, std::min(*element.size, most));
}

/// The data as an unsigned big-endian integer (a valid one has at most 8 bytes).
base::Task<std::uint64_t> uintOf(ByteSource& source, const Ebml& element) {
    // An element of unknown size or without data reads as 0, and of a longer one only the first
    // eight bytes count.
    const std::string data = co_await dataOf(source, element, 8);
    std::uint64_t value = 0;
    for (char c : data) value = value << 8 | static_cast<unsigned char>(c);
    co_return value;
}

base::Task<ChapterList> readSegment(ByteSource& source, const Ebml& segment) {
    std::optional<std::uint64_t> scale;
    std::optional<double> rawDuration;
    std::optional<Ebml> chapters;
    std::optional<std::int64_t> chaptersAt;
    // Stopping at the first cluster avoids stepping through the media data; chapters stored behind
    // it are reached through the seek head.
    const std::vector<Ebml> children = co_await elementChildren(source, segment, kCluster);
    for (const Ebml& child : children) {
        if (child.id == kInfo) {
            const std::vector<Ebml> info = co_await elementChildren(source, child, std::nullopt);
            for (const Ebml& field : info) {
                if (field.id == kTimestampScale) {
                    scale = co_await uintOf(source, field);
                } else if (field.id == kDuration && field.size && (*field.size == 4 || *field.size == 8)) {
                    const std::string data = co_await dataOf(source, field, 8);
                    // The length is tested again because a read at the end of the source may
                    // return less than the element declares.
                    if (data.size() == 4) {
                        rawDuration = std::bit_cast<float>(u32(data, 0));
                    } else if (data.size() == 8) {
                        rawDuration = std::bit_cast<double>(u64(data, 0));
                    }
                }
            }
        } else if (child.id == kChapters) {
            chapters = child;
        } else if (child.id == kSeekHead) {
            const std::vector<Ebml> seeks = co_await elementChildren(source, child, std::nullopt);
            for (const Ebml& seek : seeks) {
                if (seek.id != kSeek) continue;
                std::optional<std::uint64_t> id, position;
                const std::vector<Ebml> fields = co_await elementChildren(source, seek, std::nullopt);
                for (const Ebml& field : fields) {
                    if (field.id == kSeekId) id = co_await uintOf(source, field);
                    else if (field.id == kSeekPosition) position = co_await uintOf(source, field);
                }
                // Seek positions count from the start of the segment's data: with data at 48, a
                // position of 1000 means offset 1048. The bound is tested first so that the sum
                // cannot overflow.
                if (id == kChapters && position &&
                    *position < static_cast<std::uint64_t>(kUnknownEnd - segment.dataStart))
                    chaptersAt = segment.dataStart + static_cast<std::int64_t>(*position);
            }
        }
    }
    if (!chapters && chaptersAt) {
        const std::optional<Ebml> found = co_await elementAt(source, *chaptersAt);
        // The id is checked because a seek entry may point at something else.
        if (found && found->id == kChapters) chapters = found;
    }
    std::optional<double> duration;
    // Worked out only now because the scale may come after the duration. The default scale is
    // 1000000 ns per tick, so 90500 ticks give 90.5 s.
    if (rawDuration) duration = *rawDuration * static_cast<double>(scale.value_or(1000000)) / 1e9;
    ChapterList list{.chapters = {}, .duration = duration};
    // The duration is still returned when there are no chapters.
    if (!chapters) co_return list;
    const std::vector<Ebml> editions = co_await elementChildren(source, *chapters, std::nullopt);
    const Ebml* edition = nullptr;
    for (const Ebml& candidate : editions)
        if (candidate.id == kEdition) {
            // Points into `editions`, which must stay alive and unchanged while `edition` is used.
            edition = &candidate;
            break;
        }
    if (!edition) co_return list;
    const std::vector<Ebml> atoms = co_await elementChildren(source, *edition, std::nullopt);
    for (const Ebml& atom : atoms) {
        if (atom.id != kAtom) continue;
        std::optional<double> start, end;
        bool hidden = false;
        std::string title;
        // Atoms nested in this one appear among its fields but match no case below, so they add no
        // chapters.
        const std::vector<Ebml> fields = co_await elementChildren(source, atom, std::nullopt);
        for (const Ebml& field : fields) {
            if (field.id == kTimeStart) {
                const std::uint64_t value = co_await uintOf(source, field);
                // Chapter times are in nanoseconds whatever the timestamp scale: 90000000000 gives
                // 90 s.
                start = static_cast<double>(value) / 1e9;
            } else if (field.id == kTimeEnd) {
                const std::uint64_t value = co_await uintOf(source, field);
                end = static_cast<double>(value) / 1e9;
            } else if (field.id == kHidden) {
                const std::uint64_t value = co_await uintOf(source, field);
                hidden = value == 1;
            } else if (field.id == kDisplay && title.empty()) {
                // Later displays are read only while the title is still empty, so the first one
                // with text wins.
                const std::vector<Ebml> display = co_await elementChildren(source, field, std::nullopt);
                for (const Ebml& text : display) {
                    if (text.id != kString) continue;
                    const std::string data = co_await dataOf(source, text, ChapterReadLimit::kLimit);
                    title = utf8(data);
                }
            }
        }
        // An atom at time 0 is kept; only a missing start or the hidden flag drops it.
        if (!start || hidden) continue;
        list.chapters.push_back(RawChapter{.start = *start, .title = std::move(title), .end = end});
    }
    co_return list;
}

} // namespace

base::Task<ChapterList> readMkv(ByteSource& source) {
    std::int64_t position = 0;
    while (true) {
        const std::optional<Ebml> element = co_await elementAt(source, position);
        if (!element) co_return ChapterList::empty();
        if (element->id == kSegment) co_return co_await readSegment(source, *element);
        // An element of unknown size before the segment cannot be stepped over, so the search ends
        // with no chapters.
        if (!element->size) co_return ChapterList::empty();
        position = element->end();
    }
}

} // namespace talvoapps::chapter_readers
