// Cue and chapter texts on arbitrary text: WebVTT, JSON and plain chapter lists parse to ordered
// lists or fail with an error, and never crash.

#include "talvoapps/src/media/chapters/chapter_text.h"
#include "talvoapps/src/media/cues/cue_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const MediaCue& cue : orderCues(CueText::parse(text))) (void)cue.toMap(true);
    } catch (const std::exception&) {}
    try {
        (void)ChapterText::isInline(text);
        for (const MediaChapter& chapter : ChapterText::file(text, std::string("https://h.test/a/b.json")).published())
            (void)chapter.toMap();
    } catch (const std::exception&) {}
    try {
        (void)ChapterText::inlineList(text).published(60.0);
    } catch (const std::exception&) {}
    return 0;
}
