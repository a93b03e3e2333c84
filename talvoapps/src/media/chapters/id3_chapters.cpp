/*
 * Walks the frames of an ID3v2 tag at the start of the source, collecting CHAP frames by element
 * id and a child order from CTOC frames. The result follows that order when there is one, else the
 * order in which the chapters were first met. Frame reads go through `Id3Ranges`, so the walk is
 * the same over the source and over a decoded copy. Headers cut short throw, while a frame that is
 * empty or overruns the tag ends the walk and keeps what was found.
 */
#include "talvoapps/src/media/chapters/chapter_formats.h"

#include "base/ascii.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace talvoapps::chapter_readers {

namespace {

using namespace chapter_bytes;

/// Ranges of a tag: from the source, or from the whole body read at once and de-unsynchronised.
struct Id3Ranges {
    ByteSource& source;
    // When set, offsets count from the start of the tag body instead of the start of the source.
    std::optional<std::string> buffer;

    base::Task<std::string> at(std::int64_t offset, std::int64_t count) {
        if (!buffer) co_return co_await source.read(offset, count);
        const auto size = static_cast<std::int64_t>(buffer->size());
        if (offset < 0 || offset >= size || count < 1) co_return std::string();
        co_return buffer->substr(static_cast<std::size_t>(offset),
                                 static_cast<std::size_t>(std::min(count, size - offset)));
    }
};

/// Drops every 0x00 that directly follows a 0xFF.
std::string unsynchronised(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Looks at the stored byte before, not at the output, so FF 00 00 becomes FF 00: the
        // second zero follows a zero and stays.
        if (stored[i] == '\0' && i > 0 && static_cast<unsigned char>(stored[i - 1]) == 0xFF) continue;
        out += stored[i];
    }
    return out;
}

// `next` is never past the end of the bytes, so callers may pass it to `substr` without a check.
struct Terminated {
    std::string_view text;
    std::size_t next;
};

/// A zero-terminated text of a frame in its encoding (two zero bytes at an even distance for
/// UTF-16, else one).
Terminated terminated(std::string_view bytes, std::size_t start, int encoding) {
    if (start >= bytes.size()) return {{}, bytes.size()};
    if (encoding == 1 || encoding == 2) {
        // Steps in whole code units from `start`. In 41 00 00 01 the two zeros belong to different
        // units and do not end the text.
        for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') return {bytes.substr(start, i - start), i + 2};
        return {bytes.substr(start), bytes.size()};
    }
    const std::size_t zero = bytes.find('\0', start);
    if (zero == std::string_view::npos) return {bytes.substr(start), bytes.size()};
    return {bytes.substr(start, zero - start), std::min(zero + 1, bytes.size())};
}

std::string frameText(std::string_view bytes, int encoding) {
    if (encoding == 0) return latin1(bytes);
    if (encoding == 1 || encoding == 2) return utf16(bytes);
    return utf8(bytes);
}

/// The Latin-1 text from `start` to its zero byte, and the offset after the zero (past the end
/// when there is none).
std::pair<std::string, std::size_t> latin1Id(std::string_view body, std::size_t start) {
    const std::size_t zero = body.find('\0', start);
    if (zero == std::string_view::npos) return {latin1(body.substr(std::min(start, body.size()))), body.size() + 1};
    return {latin1(body.substr(start, zero - start)), zero + 1};
}

// Version 4 stores seven bits per byte, version 3 eight: the bytes 00 00 02 01 mean 257 in version
// 4 and 513 in version 3.
std::uint32_t frameSize(std::string_view bytes, std::size_t at, int version) {
    return version == 4 ? syncsafe(bytes, at) : u32(bytes, at);
}

std::optional<std::pair<std::string, RawChapter>> chapFrame(std::string_view body, int version) {
    auto [id, p] = latin1Id(body, 0);
    // Sixteen bytes follow the id: start and end in milliseconds, then two byte offsets that are
    // skipped. An id without its zero gives a `p` past the end and also fails here.
    if (p + 16 > body.size()) return std::nullopt;
    RawChapter chapter;
    chapter.start = u32(body, p) / 1000.0;
    const std::uint32_t end = u32(body, p + 4);
    // All bits set means that no end time is given.
    if (end != 0xFFFFFFFFu) chapter.end = end / 1000.0;
    std::size_t q = p + 16;
    while (q + 10 <= body.size()) {
        const std::string sub = ascii(body, q, q + 4);
        const std::uint32_t size = frameSize(body, q + 4, version);
        // The loop condition keeps the subtraction from wrapping, and refusing size 0 guarantees
        // that `data[0]` below exists.
        if (size == 0 || size > body.size() - q - 10) break;
        const std::string_view data = body.substr(q + 10, size);
        const int encoding = static_cast<unsigned char>(data[0]);
        if (sub == "TIT2") {
            chapter.title = frameText(terminated(data, 1, encoding).text, encoding);
        } else if (sub == "WXXX") {
            // The description is in the frame's encoding, but the link after it is read as
            // Latin-1, so the two need separate steps.
            const std::size_t next = terminated(data, 1, encoding).next;
            std::string link = latin1(data.substr(next));
            std::erase(link, '\0');
            link = std::string(base::trimAscii(link));
            if (!link.empty()) chapter.link = std::move(link);
        } else if (sub == "APIC" && !chapter.image) {
            auto [mime, k] = latin1Id(data, 1);
            std::string_view picture;
            // `k` is at the picture type byte, so the description starts at `k + 1` and the
            // picture after its terminator.
            if (k < data.size()) picture = data.substr(terminated(data, k + 1, encoding).next);
            chapter.image = imageUri(mime, picture);
        }
        q += 10 + size;
    }
    return std::make_pair(std::move(id), std::move(chapter));
}

struct TableOfContents {
    bool ordered = false;
    std::vector<std::string> children;
};

std::optional<TableOfContents> ctocFrame(std::string_view body) {
    auto [id, p] = latin1Id(body, 0);
    (void)id;
    if (p + 2 > body.size()) return std::nullopt;
    TableOfContents toc;
    toc.ordered = (static_cast<unsigned char>(body[p]) & 1) != 0;
    const unsigned count = static_cast<unsigned char>(body[p + 1]);
    std::size_t q = p + 2;
    // The count is only an upper bound: a body that ends early gives fewer children.
    while (toc.children.size() < count && q < body.size()) {
        auto [child, next] = latin1Id(body, q);
        toc.children.push_back(std::move(child));
        q = next;
    }
    return toc;
}

} // namespace

// The stored size leaves out the ten header bytes and the ten footer bytes flagged by 0x10: a size
// of 257 ends at 267, or at 277 with a footer.
std::int64_t id3TagEnd(std::string_view header) {
    std::int64_t end = static_cast<std::int64_t>(syncsafe(header, 6)) + 10;
    if (header.size() > 5 && (static_cast<unsigned char>(header[5]) & 0x10)) end += 10;
    return end;
}

base::Task<ChapterList> readId3(ByteSource& source) {
    const std::string header = co_await source.read(0, 10);
    if (header.size() < 10) throw base::Exception("the ID3v2 header is cut short");
    const int version = static_cast<unsigned char>(header[3]);
    if (version != 3 && version != 4) co_return ChapterList::empty();
    const int flags = static_cast<unsigned char>(header[5]);
    const std::int64_t tagSize = syncsafe(header, 6);
    Id3Ranges ranges{source, std::nullopt};
    std::int64_t base = 10;
    std::int64_t end = tagSize + 10;
    if (flags & 0x80) {
        // Dropped bytes shift everything after them, so file offsets no longer fit and the whole
        // body has to be decoded before the walk.
        const std::string stored = co_await source.read(10, tagSize);
        ranges.buffer = unsynchronised(stored);
        base = 0;
        end = static_cast<std::int64_t>(ranges.buffer->size());
    }
    std::int64_t position = base;
    if (flags & 0x40) {
        const std::string extended = co_await ranges.at(base, 4);
        if (extended.size() < 4) throw base::Exception("the ID3v2 extended header is cut short");
        // The version 4 size counts its own four bytes and the version 3 size does not: a stored 6
        // skips 6 or 10 bytes.
        position += version == 4 ? syncsafe(extended, 0) : static_cast<std::int64_t>(u32(extended, 0)) + 4;
    }
    std::map<std::string, std::size_t> places; // element id → place in `chapters`
    std::vector<RawChapter> chapters;
    std::vector<std::string> ids;
    std::vector<std::string> order;
    bool orderFromOrdered = false;
    while (position + 10 <= end) {
        const std::string frame = co_await ranges.at(position, 10);
        if (frame.size() < 10) throw base::Exception("an ID3v2 frame header is cut short");
        // A zero where an id should begin marks padding, so no more frames follow.
        if (frame[0] == '\0') break;
        const std::string id = ascii(frame, 0, 4);
        const std::int64_t size = frameSize(frame, 4, version);
        if (size == 0 || position + 10 + size > end) break;
        if (id == "CHAP" || id == "CTOC") {
            const std::string body = co_await ranges.at(position + 10, size);
            if (id == "CHAP") {
                if (auto chap = chapFrame(body, version)) {
                    // `chapters.size()` is the place the new chapter is about to take. A repeated
                    // id keeps its first place, but its content is replaced by the later frame.
                    auto [place, added] = places.try_emplace(chap->first, chapters.size());
                    if (added) {
                        chapters.push_back(std::move(chap->second));
                        ids.push_back(chap->first);
                    } else {
                        chapters[place->second] = std::move(chap->second);
                    }
                }
            } else if (auto toc = ctocFrame(body)) {
                // An ordered table beats an unordered one wherever it stands; between equals the
                // later one wins.
                if (toc->ordered || !orderFromOrdered) {
                    order = std::move(toc->children);
                    orderFromOrdered = orderFromOrdered || toc->ordered;
                }
            }
        }
        // Bodies of other frames are never requested, unless the whole tag was buffered.
        position += 10 + size;
    }
    if (chapters.empty()) co_return ChapterList::empty();
    ChapterList list;
    if (!order.empty()) {
        // Children that name no known chapter are passed over, and chapters that no child names
        // are left out. Entries are copied because a child may occur twice.
        for (const std::string& child : order)
            if (auto found = places.find(child); found != places.end())
                list.chapters.push_back(chapters[found->second]);
    } else {
        list.chapters = std::move(chapters);
    }
    co_return list;
}

} // namespace talvoapps::chapter_readers
