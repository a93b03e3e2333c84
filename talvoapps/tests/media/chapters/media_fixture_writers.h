/*
 * Builds container bytes in memory, from integer encoders up to whole files. Bodies are assembled
 * before their headers, since a header carries the size of what follows. Where a format stores
 * positions, as the MP4 sample table and the Matroska seek head do, they are computed from the
 * sizes of the parts written earlier, so the order of the parts and that arithmetic must change
 * together. Inputs are not checked: values too large for their field are cut off, and callers pass
 * ids and type codes of the right length.
 */
#pragma once

// Small writers of media containers for the chapter readers' tests, fuzz seeds and benchmarks:
// ID3v2 tags with CHAP and CTOC frames, Ogg pages, FLAC metadata blocks, MP4 boxes and Matroska
// elements. Each writes only what the readers look at.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps::fixtures {

// Most significant byte first, keeping the lowest `bytes` bytes: be(258, 2) gives 01 02, while
// higher bits are dropped without notice. `bytes` may be at most 8, the width of the value.
inline std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Least significant byte first, the order Vorbis comments use for their lengths.
inline std::string le32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Seven bits go in each byte, so the top bit stays clear and a size can't look like a sync
// pattern. 300 is 2 * 128 + 44 and becomes 00 00 02 2C. Only 28 bits fit.
inline std::string syncsafe(std::uint32_t value) {
    std::string out;
    for (int shift : {21, 14, 7, 0}) out += static_cast<char>((value >> shift) & 0x7F);
    return out;
}

// ---- ID3v2

struct Id3Frame {
    // Exactly four characters; it is written as given, without padding.
    std::string id;
    std::string body;
};

// Version 4 stores frame sizes syncsafe, version 3 as plain integers. The two agree below 128, so
// only larger bodies tell them apart: 200 bytes is 00 00 01 48 in version 4 and 00 00 00 C8 in
// version 3. The two zero bytes are the frame flags.
inline std::string id3Frames(int version, const std::vector<Id3Frame>& frames) {
    std::string out;
    for (const Id3Frame& frame : frames) {
        const auto size = static_cast<std::uint32_t>(frame.body.size());
        out += frame.id + (version == 4 ? syncsafe(size) : be(size, 4)) + std::string(2, '\0') + frame.body;
    }
    return out;
}

/// A whole tag; `flags` is the header's flags byte.
inline std::string id3Tag(int version, const std::vector<Id3Frame>& frames, int flags = 0, std::string padding = {}) {
    // Padding counts towards the tag's size. The flags only go into the header and don't change
    // the body, so a caller that sets the unsynchronisation bit must supply the bytes in that
    // form.
    const std::string body = id3Frames(version, frames) + padding;
    return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
           syncsafe(static_cast<std::uint32_t>(body.size())) + body;
}

/// A text frame body in Latin-1 (encoding 0).
inline std::string textBody(std::string_view text) { return std::string(1, '\0') + std::string(text); }

// `version` must match the enclosing tag's, because the sub-frames carry sizes of their own. The
// id ends in a NUL, the times are milliseconds, and the two all-ones fields are byte offsets
// marked as unused.
inline Id3Frame chap(std::string id, std::uint32_t startMs, std::uint32_t endMs, int version,
                     const std::vector<Id3Frame>& sub = {}) {
    return {"CHAP", id + '\0' + be(startMs, 4) + be(endMs, 4) + be(0xFFFFFFFF, 4) + be(0xFFFFFFFF, 4) +
                        id3Frames(version, sub)};
}

// The child count is a single byte, so at most 255 children can be described; each child id ends
// in a NUL.
inline Id3Frame ctoc(std::string id, int flags, const std::vector<std::string>& children) {
    std::string body = id + '\0' + static_cast<char>(flags) + static_cast<char>(children.size());
    for (const std::string& child : children) body += child + '\0';
    return {"CTOC", body};
}

/// The bytes as stored under unsynchronisation: a 0x00 after every 0xFF.
inline std::string unsynchronise(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        out += c;
        // The cast matters: where char is signed, a 0xFF byte compares as -1 and would never
        // match. An existing FF 00 becomes FF 00 00.
        if (static_cast<unsigned char>(c) == 0xFF) out += '\0';
    }
    return out;
}

// ---- Vorbis comments, Ogg, FLAC

inline std::string vorbisComments(const std::vector<std::string>& comments, std::string vendor = "fixture") {
    // Lengths count bytes, not characters. No framing bit follows the last comment, since Opus and
    // FLAC store the block without one.
    std::string out =
        le32(static_cast<std::uint32_t>(vendor.size())) + vendor + le32(static_cast<std::uint32_t>(comments.size()));
    for (const std::string& comment : comments) out += le32(static_cast<std::uint32_t>(comment.size())) + comment;
    return out;
}

/// Ogg pages carrying the packets, at most `segmentsPerPage` lacing values a page (so a packet may
/// run across pages).
inline std::string oggPages(const std::vector<std::string>& packets, int segmentsPerPage = 255) {
    std::vector<int> lacing;
    std::string data;
    for (const std::string& packet : packets) {
        std::size_t left = packet.size();
        // The test is >= and not >, because a packet ends at the first lacing value below 255. One
        // of 510 bytes gives 255, 255, 0; without the closing 0 the next packet would run into it.
        while (left >= 255) {
            lacing.push_back(255);
            left -= 255;
        }
        lacing.push_back(static_cast<int>(left));
        data += packet;
    }
    std::string out;
    std::size_t at = 0, used = 0;
    while (at < lacing.size()) {
        // segmentsPerPage must lie between 1 and 255: the count is stored in one byte, and with 0
        // the loop would not advance.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(segmentsPerPage), lacing.size() - at);
        // The 22 zero bytes cover version, page flags, granule position, serial number, sequence
        // number and checksum. A page that continues a packet is therefore not marked as such, and
        // checksums are not computed.
        std::string header = "OggS" + std::string(22, '\0') + static_cast<char>(count);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            header += static_cast<char>(lacing[at + i]);
            bytes += static_cast<std::size_t>(lacing[at + i]);
        }
        // The page's data is as long as the sum of its lacing values, so `used` stays in step with
        // `at` even when a packet is split.
        out += header + data.substr(used, bytes);
        used += bytes;
        at += count;
    }
    return out;
}

// The tags are the second packet, after a 19-byte head. A small segmentsPerPage spreads long
// comments over several pages.
inline std::string opusFile(const std::vector<std::string>& comments, int segmentsPerPage = 255) {
    return oggPages({"OpusHead" + std::string(11, '\1'), "OpusTags" + vorbisComments(comments), "audio"},
                    segmentsPerPage);
}

// The top bit of the first byte marks the last metadata block and the low seven bits hold the
// type, so a closing comment block starts with 0x84.
inline std::string flacBlock(int type, const std::string& body, bool last) {
    return std::string(1, static_cast<char>((last ? 0x80 : 0) | type)) + be(body.size(), 3) + body;
}

/// Stream information of `rate` Hz and `samples` samples.
inline std::string flacStreamInfo(std::uint32_t rate, std::uint64_t samples) {
    // Only the first 18 bytes of the block, up to the sample count; the checksum that normally
    // follows is left out.
    std::string info(18, '\0');
    // The rate takes 20 bits, bytes 10 and 11 and the upper half of byte 12: 1000 Hz is 0x003E8
    // and is stored as 00 3E 80. The sample count takes 36 bits, the lower half of byte 13 and the
    // four bytes after it.
    info[10] = static_cast<char>(rate >> 12);
    info[11] = static_cast<char>(rate >> 4);
    info[12] = static_cast<char>((rate & 0x0F) << 4);
    info[13] = static_cast<char>((samples >> 32) & 0x0F);
    const std::string low = be(samples & 0xFFFFFFFF, 4);
    info.replace(14, 4, low);
    return info;
}

inline std::string flacFile(std::uint32_t rate, std::uint64_t samples, const std::vector<std::string>* comments) {
    // Exactly one block may carry the last flag, so stream information has it only when no comment
    // block follows. A null pointer leaves that block out, while an empty list still writes one.
    std::string out = "fLaC" + flacBlock(0, flacStreamInfo(rate, samples), comments == nullptr);
    if (comments) out += flacBlock(4, vorbisComments(*comments), true);
    return out + "frames";
}

// ---- MP4

inline std::string box(std::string_view type, std::string_view body) {
    // The size includes the 8 bytes of size and type, so a 4-byte body makes a box of size 12.
    return be(body.size() + 8, 4) + std::string(type) + std::string(body);
}

// The version byte and three zero flag bytes come before the body and are counted in the box's
// size.
inline std::string fullBox(std::string_view type, int version, std::string_view body) {
    return box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + std::string(body));
}

struct Mp4Track {
    std::uint32_t id = 1;
    std::string handler = "soun";
    std::uint32_t timescale = 1000;
    // Ids of the tracks that hold this track's chapter titles; when empty, no tref box is written.
    std::vector<std::uint32_t> chapterRefs;
    // In units of `timescale`, matched by position with `samples`; the two should be equally long,
    // which the writer doesn't check.
    std::vector<std::uint32_t> durations; // per sample
    std::vector<std::string> samples;     // stored in mdat
    std::string sampleFormat = "mp4a";
};

/// A text track sample: a 16-bit length and the text.
inline std::string textSample(std::string_view text) { return be(text.size(), 2) + std::string(text); }

/// An MP4 of ftyp, mdat (holding every track's samples, `padding` bytes before them) and moov.
/// `mvhdVersion` 1 writes 64-bit fields; `nero` adds a chpl list of (100 ns start, title).
inline std::string mp4File(std::vector<Mp4Track> tracks, std::uint32_t timescale, std::uint64_t duration,
                           const std::vector<std::pair<std::uint64_t, std::string>>* nero = nullptr,
                           int mvhdVersion = 0) {
    // The length is given explicitly because the literal contains NUL bytes, at which a plain
    // conversion would stop.
    const std::string ftyp = box("ftyp", std::string("M4B \0\0\0\0M4B isom", 16));
    std::string mdatBody;
    std::vector<std::vector<std::uint32_t>> offsets(tracks.size());
    // Sample offsets count from the start of the file, so they include ftyp and the 8-byte header
    // of mdat. With this 24-byte ftyp the first sample lies at 32. Putting anything between the
    // two boxes would shift each offset.
    const std::size_t mdatStart = ftyp.size() + 8;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (const std::string& sample : tracks[t].samples) {
            offsets[t].push_back(static_cast<std::uint32_t>(mdatStart + mdatBody.size()));
            mdatBody += sample;
        }
    std::string moovBody;
    // Version 1 widens the two dates and the duration to 64 bits; the timescale stays at 32.
    if (mvhdVersion == 1)
        moovBody +=
            fullBox("mvhd", 1, be(0, 8) + be(0, 8) + be(timescale, 4) + be(duration, 8) + std::string(80, '\0'));
    else
        moovBody +=
            fullBox("mvhd", 0, be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4) + std::string(80, '\0'));
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const Mp4Track& track = tracks[t];
        std::string trak = fullBox("tkhd", 0, be(0, 4) + be(0, 4) + be(track.id, 4) + std::string(68, '\0'));
        if (!track.chapterRefs.empty()) {
            std::string ids;
            for (std::uint32_t ref : track.chapterRefs) ids += be(ref, 4);
            trak += box("tref", box("chap", ids));
        }
        // One run per sample, each with a count of 1; equal durations are not merged.
        std::string stts = be(track.durations.size(), 4);
        for (std::uint32_t d : track.durations) stts += be(1, 4) + be(d, 4);
        // The leading 0 says there is no common sample size, so a size for each sample follows.
        std::string stsz = be(0, 4) + be(track.samples.size(), 4);
        for (const std::string& sample : track.samples) stsz += be(sample.size(), 4);
        // Each sample is a chunk of its own, as the single stsc entry below declares, so chunk
        // offsets serve as sample offsets.
        std::string stco = be(offsets[t].size(), 4);
        for (std::uint32_t offset : offsets[t]) stco += be(offset, 4);
        // One entry of 16 bytes: its size, the four-character format and eight zero bytes.
        const std::string stsd = be(1, 4) + be(16, 4) + track.sampleFormat + std::string(8, '\0');
        const std::string stbl = box("stbl", fullBox("stsd", 0, stsd) + fullBox("stts", 0, stts) +
                                                 fullBox("stsc", 0, be(1, 4) + be(1, 4) + be(1, 4) + be(1, 4)) +
                                                 fullBox("stsz", 0, stsz) + fullBox("stco", 0, stco));
        const std::string mdia = box(
            "mdia", fullBox("mdhd", 0, be(0, 4) + be(0, 4) + be(track.timescale, 4) + be(0, 4) + std::string(4, '\0')) +
                        fullBox("hdlr", 0, be(0, 4) + track.handler + std::string(13, '\0')) + box("minf", stbl));
        trak += mdia;
        moovBody += box("trak", trak);
    }
    if (nero) {
        // The entry count and each title length are single bytes, so neither may exceed 255. One
        // second is 10,000,000 units.
        std::string chpl = std::string(4, '\0') + static_cast<char>(nero->size());
        for (const auto& [start, title] : *nero) chpl += be(start, 8) + static_cast<char>(title.size()) + title;
        moovBody += box("udta", box("chpl", chpl));
    }
    return ftyp + box("mdat", mdatBody) + box("moov", moovBody);
}

// ---- Matroska

/// An EBML element: the id's bytes as given, a size of `sizeLength` bytes (8 by default), the data.
inline std::string ebml(std::uint32_t id, std::string_view data, int sizeLength = 8) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || !out.empty()) out += static_cast<char>((id >> shift) & 0xFF);
    // The length marker is the bit just above the 7 * sizeLength value bits. In one byte, size 5
    // becomes 0x85; in eight bytes the first is 01. One byte can state at most 126, because 127
    // would set all value bits and read as unknown size.
    const std::uint64_t marker = std::uint64_t{1} << (7 * sizeLength);
    out += be(marker | data.size(), sizeLength);
    return out + std::string(data);
}

// Integers take a full 8 bytes, leading zeros included, which keeps the element's length
// independent of the value.
inline std::string ebmlUint(std::uint32_t id, std::uint64_t value) { return ebml(id, be(value, 8), 1); }

/// An element of unknown size: every value bit of a one-byte size set.
inline std::string ebmlUnknown(std::uint32_t id, std::string_view data) {
    std::string out = ebml(id, "", 1);
    // The empty element ends in its size byte, 0x80, which is replaced here; the data appended
    // afterwards is not counted anywhere.
    out.back() = static_cast<char>(0xFF);
    return out + std::string(data);
}

struct MkvAtom {
    // Nanoseconds, whatever scale the segment uses for its duration. An unset time leaves its
    // element out instead of writing 0.
    std::optional<std::uint64_t> startNs;
    std::optional<std::uint64_t> endNs;
    std::vector<std::string> titles; // one ChapterDisplay each
    bool hidden = false;
};

inline std::string mkvChapters(const std::vector<MkvAtom>& atoms) {
    std::string edition;
    for (const MkvAtom& atom : atoms) {
        std::string body;
        if (atom.startNs) body += ebmlUint(0x91, *atom.startNs);
        if (atom.endNs) body += ebmlUint(0x92, *atom.endNs);
        if (atom.hidden) body += ebmlUint(0x98, 1);
        // Each title gets a display element of its own, with the language "eng".
        for (const std::string& title : atom.titles) body += ebml(0x80, ebml(0x85, title) + ebml(0x437C, "eng"));
        edition += ebml(0xB6, body);
    }
    return ebml(0x1043A770, ebml(0x45B9, edition));
}

/// EBML header and a segment: Info (scale, an 8-byte or 4-byte float duration), an optional seek
/// head pointing at the chapters, clusters of `clusterBytes`, and the chapters after them (or
/// before them when `chaptersFirst`).
inline std::string mkvFile(const std::vector<MkvAtom>& atoms, double duration, bool seekHead,
                           std::size_t clusterBytes = 64, bool chaptersFirst = false, bool floatDuration = false,
                           std::uint64_t scale = 1000000) {
    const std::string header = ebml(0x1A45DFA3, ebml(0x4282, "matroska"));
    std::string durationBytes;
    if (floatDuration) {
        const auto f = static_cast<float>(duration);
        std::uint32_t bits;
        // memcpy takes the float's bit pattern; a cast would convert the number instead. A reader
        // tells the two widths apart by the element's data size.
        std::memcpy(&bits, &f, 4);
        durationBytes = be(bits, 4);
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &duration, 8);
        durationBytes = be(bits, 8);
    }
    // The duration is in units of `scale` nanoseconds: at the default, 120000 means 120 s.
    const std::string info = ebml(0x1549A966, ebmlUint(0x2AD7B1, scale) + ebml(0x4489, durationBytes));
    const std::string chapters = mkvChapters(atoms);
    const std::string cluster = ebml(0x1F43B675, std::string(clusterBytes, 'x'));
    // The seek head has a fixed size, so the chapters' position is known before it is written.
    auto seekHeadFor = [](std::uint64_t position) {
        return ebml(0x114D9B74, ebml(0x4DBB, ebml(0x53AB, be(0x1043A770, 4), 1) + ebml(0x53AC, be(position, 8), 1)));
    };
    // The position field is 8 bytes wide for any value, so measuring with 0 gives the final size.
    const std::size_t seekSize = seekHeadFor(0).size();
    std::string body;
    // In this layout no seek head is written, even if `seekHead` is set.
    if (chaptersFirst) {
        body = info + chapters + cluster;
    } else {
        // Counted from the start of the segment's data, so the EBML header and the segment's own
        // id and size are left out.
        const std::uint64_t position = (seekHead ? seekSize : 0) + info.size() + cluster.size();
        body = (seekHead ? seekHeadFor(position) : std::string()) + info + cluster + chapters;
    }
    return header + ebml(0x18538067, body);
}

} // namespace talvoapps::fixtures
