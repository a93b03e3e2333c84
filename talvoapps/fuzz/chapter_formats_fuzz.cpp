// The container readers on arbitrary bytes: every input reads to a chapter list or fails with an
// error, within the source's fetch limit, and never crashes or hangs. The bytes are read once from
// memory and once through the chunked source that file and HTTP reads use.

#include "talvoapps/src/media/byte_source.h"
#include "talvoapps/src/media/chapters/chapter_formats.h"

#include "base/task.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace talvoapps;

namespace {

/// The bytes behind the chunk cache, as a file or a server gives them.
class ChunkedBytes final : public ChunkedSource {
public:
    explicit ChunkedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::optional<std::int64_t> length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    base::Task<void> close() override { co_return; }

protected:
    base::Task<std::string> fetch(std::int64_t start, std::int64_t end) override {
        const auto size = static_cast<std::int64_t>(bytes_.size());
        if (start >= size) co_return std::string();
        co_return bytes_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(end, size) - start));
    }

private:
    std::string bytes_;
};

void readAll(ByteSource& source) {
    try {
        const ChapterList list = base::runTask(ChapterFormats::read(source));
        for (const MediaChapter& chapter : list.published(list.duration)) (void)chapter.toMap();
    } catch (const std::exception&) {
        // A failed read is an answer too.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MemorySource memory(bytes);
    readAll(memory);
    ChunkedBytes chunked(bytes);
    readAll(chunked);
    return 0;
}
