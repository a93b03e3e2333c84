// Chapter reads of large media: a 2 GB sparse MP4 (mdat first, then a moov with a 60-chapter text
// track and a Nero list) and a 2 GB Matroska file (chapters after the clusters, reached through the
// seek head), each from a file and over loopback Range requests. Counters: bytes fetched and
// requests per read.

#include "talvoapps/src/media/byte_source.h"
#include "talvoapps/src/media/chapters/chapter_formats.h"
#include "talvoapps/tests/media/chapters/media_fixture_writers.h"

#include "base/http_file_server.h"
#include "base/task.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace talvoapps;
using namespace talvoapps::fixtures;

// Writes two files that are almost all hole, once per process, and times ChapterFormats::read() on
// them through either a file source or an HttpSource. The size fields and offsets are computed as
// if the media data were there, and writeSparse() then puts the chapter data at exactly the place
// they name, so these sums must change together with the layout. readChapters() is the shared
// runner: it opens a new source in each pass, so no pass profits from what an earlier source had
// fetched.
constexpr std::uint64_t kMediaBytes = 2ULL * 1000 * 1000 * 1000;

/// Writes `head`, leaves a hole so the file reaches `holeEnd`, then writes `tail`.
void writeSparse(const std::filesystem::path& path, const std::string& head, std::uint64_t holeEnd,
                 const std::string& tail) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    // Seeking past the end and then writing leaves a gap that reads as zeros and, where the file
    // system supports sparse files, takes no disk blocks. The seek alone does not lengthen the
    // file, so `tail` must not be empty.
    out.seekp(static_cast<std::streamoff>(holeEnd));
    out << tail;
}

std::filesystem::path mp4Path() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "corvane-bench-2gb.m4b";
        // The audio track names track 2 as its chapter track, which has to match the id of `text`
        // below.
        Mp4Track audio{.id = 1, .chapterRefs = {2}, .durations = {1000}, .samples = {"aa"}};
        Mp4Track text{.id = 2, .handler = "text", .timescale = 1000, .sampleFormat = "text"};
        std::vector<std::pair<std::uint64_t, std::string>> nero;
        for (int i = 0; i < 60; ++i) {
            // 60000 ticks at a timescale of 1000 are 60 s, so 60 chapters fill the 3600000 ticks
            // given to mp4File().
            text.durations.push_back(60000);
            text.samples.push_back(textSample("Chapter number " + std::to_string(i + 1)));
            // Nero starts count in 100 ns units: 600000000 of them are 60 s, so both lists put
            // chapter 2 at one minute.
            nero.emplace_back(static_cast<std::uint64_t>(i) * 600000000ULL, "Nero " + std::to_string(i + 1));
        }
        const std::string small = mp4File({audio, text}, 1000, 3600000, &nero);
        // The samples stay at the start of the mdat; the mdat grows to about 2 GB of hole.
        const std::size_t mdat = small.find("mdat") - 4;
        // A box starts with its four-byte size and then its name, so the box begins 4 bytes before
        // the name found.
        const std::size_t moov = small.find("moov") - 4;
        std::string head = small.substr(0, moov);
        // Makes the mdat end at byte 2,000,000,000: if it starts at 32, its size is 1,999,999,968.
        // That is below 2^32, so it fits the four-byte field.
        const std::uint64_t mdatSize = kMediaBytes - mdat;
        // Overwriting the size in place moves no byte of the samples, so the offsets to them stay
        // right.
        head.replace(mdat, 4, be(mdatSize, 4));
        writeSparse(file, head, mdat + mdatSize, small.substr(moov));
        return file;
    }();
    return path;
}

std::filesystem::path mkvPath() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "corvane-bench-2gb.mkv";
        std::vector<MkvAtom> atoms;
        for (int i = 0; i < 60; ++i)
            atoms.push_back({.startNs = static_cast<std::uint64_t>(i) * 60'000'000'000ULL,
                             .titles = {"Part " + std::to_string(i + 1)}});
        const std::string header = ebml(0x1A45DFA3, ebml(0x4282, "matroska"));
        const std::string info =
            ebml(0x1549A966, ebmlUint(0x2AD7B1, 1000000) + ebml(0x4489, be(0x414B774000000000ULL, 8)));
        const std::string chapters = mkvChapters(atoms);
        const std::uint64_t clusterData = kMediaBytes;
        // An eight-byte EBML size has 1 as its first byte and the value in the low 56 bits:
        // 2,000,000,000 is written as 01 00 00 00 77 35 94 00.
        const std::string clusterHeader = be(0x1F43B675, 4) + be((std::uint64_t{1} << 56) | clusterData, 8);
        // The position always takes eight bytes, so the seek head has the same length whatever it
        // points to.
        auto seekHead = [](std::uint64_t position) {
            return ebml(0x114D9B74,
                        ebml(0x4DBB, ebml(0x53AB, be(0x1043A770, 4), 1) + ebml(0x53AC, be(position, 8), 1)));
        };
        // The seek head holds a position that depends on its own length, so a trial with 0
        // supplies that length. Positions count from the start of the segment's content, which is
        // why `header` and the segment's own header are not added.
        const std::uint64_t chaptersAt = seekHead(0).size() + info.size() + clusterHeader.size() + clusterData;
        // The order here must be the one summed in `chaptersAt`.
        const std::string segmentBody = seekHead(chaptersAt) + info + clusterHeader;
        // The size covers the hole and the chapters too, although neither is part of `head`.
        const std::uint64_t segmentSize = segmentBody.size() + clusterData + chapters.size();
        const std::string head =
            header + be(0x18538067, 4) + be((std::uint64_t{1} << 56) | segmentSize, 8) + segmentBody;
        writeSparse(file, head, head.size() + clusterData, chapters);
        return file;
    }();
    return path;
}

/// A loopback server of the two files, honouring Range.
base::HttpFileServer& fileServer() {
    static base::HttpFileServer* server = [] {
        auto* made = new base::HttpFileServer();
        if (!made->listen(0).ok()) std::abort();
        made->serve([](const base::HttpFileRequest& request, base::HttpFileReply& reply) {
            // Any path but /book.m4b gets the Matroska file.
            const std::filesystem::path& path = request.head.path == "/book.m4b" ? mp4Path() : mkvPath();
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            reply.sendFile(fd, static_cast<std::int64_t>(std::filesystem::file_size(path)), "application/octet-stream");
        });
        return made;
    }();
    return *server;
}

void readChapters(benchmark::State& state, const std::filesystem::path& path, const std::string& name, bool http) {
    const std::string url = "http://127.0.0.1:" + std::to_string(fileServer().port()) + "/" + name;
    std::int64_t fetched = 0;
    int requests = 0;
    std::size_t chapters = 0;
    for (auto _ : state) {
        std::unique_ptr<ChunkedSource> source;
        // A borrowed view of the source for its request count; `source` owns the object, so the
        // pointer is good only within this pass.
        HttpSource* remote = nullptr;
        if (http) {
            auto made = std::make_unique<HttpSource>(url);
            remote = made.get();
            source = std::move(made);
        } else {
            source = openFileSource(path.string());
        }
        const ChapterList list = base::runTask(ChapterFormats::read(*source));
        chapters = list.chapters.size();
        // Overwritten in each pass, so the counters describe the last read and not a sum.
        fetched = source->fetched();
        requests = remote ? remote->requests() : 0;
        base::runTask(source->close());
    }
    // Checked once after the loop. Both MP4 lists hold 60 entries, so the count does not tell
    // which of them was read.
    if (chapters != 60) state.SkipWithError("expected 60 chapters");
    state.counters["fetched_bytes"] = static_cast<double>(fetched);
    state.counters["requests"] = requests;
}

// The path argument is evaluated before the call, so the file is written before timing starts.
void BM_Mp4ChaptersFromFile(benchmark::State& state) { readChapters(state, mp4Path(), "book.m4b", false); }
void BM_Mp4ChaptersOverHttp(benchmark::State& state) { readChapters(state, mp4Path(), "book.m4b", true); }
void BM_MkvChaptersFromFile(benchmark::State& state) { readChapters(state, mkvPath(), "book.mkv", false); }
void BM_MkvChaptersOverHttp(benchmark::State& state) { readChapters(state, mkvPath(), "book.mkv", true); }
BENCHMARK(BM_Mp4ChaptersFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp4ChaptersOverHttp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MkvChaptersFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MkvChaptersOverHttp)->Unit(benchmark::kMillisecond);

} // namespace
